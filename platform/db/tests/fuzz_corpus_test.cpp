// Every input of the committed corpus of the filter expression's fuzz target
// replays here.
#include "fuzz/corpus_replay.h"

extern "C" int FilterFuzzTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, FilterExpressions) {
  EXPECT_GT(ReplayFuzzCorpus("filter_expression", FilterFuzzTestOneInput), 0u);
}
