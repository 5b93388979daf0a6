// Every input of the committed corpus of the stored connection parameters'
// fuzz target (INI and XML forms) replays here.
#include "fuzz/corpus_replay.h"

extern "C" int ConnectionParamsFuzzTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, ConnectionParams) {
  EXPECT_GT(ReplayFuzzCorpus("connection_params", ConnectionParamsFuzzTestOneInput), 0u);
}
