// Every input of the ASN.1 reader's committed fuzz corpus replays here.
#include "fuzz/corpus_replay.h"

extern "C" int Asn1ReaderFuzzTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, Asn1Reader) { EXPECT_GT(ReplayFuzzCorpus("asn1_reader", Asn1ReaderFuzzTestOneInput), 0u); }
