// Every input of the committed corpus of the request interpreter's fuzz
// target replays here, the recorded session's requests among them.
#include "fuzz/corpus_replay.h"

extern "C" int ServerRequestFuzzTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, ServerRequests) {
  EXPECT_GT(ReplayFuzzCorpus("server_request", ServerRequestFuzzTestOneInput), 0u);
}
