// Every input of the block reader's committed fuzz corpus replays here.
#include "fuzz/corpus_replay.h"

extern "C" int BlockReaderFuzzTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, BlockReader) { EXPECT_GT(ReplayFuzzCorpus("block_reader", BlockReaderFuzzTestOneInput), 0u); }
