// Every input of the ASN.1 reader's and the time-stamp reply reader's
// committed fuzz corpora replays here.
#include "fuzz/corpus_replay.h"

extern "C" int Asn1ReaderFuzzTestOneInput(const uint8_t* data, size_t size);
extern "C" int TspReplyFuzzTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, Asn1Reader) { EXPECT_GT(ReplayFuzzCorpus("asn1_reader", Asn1ReaderFuzzTestOneInput), 0u); }
TEST(FuzzCorpus, TspReply) { EXPECT_GT(ReplayFuzzCorpus("tsp_reply", TspReplyFuzzTestOneInput), 0u); }
