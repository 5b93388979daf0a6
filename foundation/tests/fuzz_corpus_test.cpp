// Every input of the committed corpora of the SQL tokenizer's and the
// encoding detection's fuzz targets replays here.
#include "fuzz/corpus_replay.h"

extern "C" int SqlTokenizerFuzzTestOneInput(const uint8_t* data, size_t size);
extern "C" int EncodingFuzzTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, SqlTokenizer) {
  EXPECT_GT(ReplayFuzzCorpus("sql_tokenizer", SqlTokenizerFuzzTestOneInput), 0u);
}
TEST(FuzzCorpus, EncodingDetection) {
  EXPECT_GT(ReplayFuzzCorpus("encoding_detect", EncodingFuzzTestOneInput), 0u);
}
