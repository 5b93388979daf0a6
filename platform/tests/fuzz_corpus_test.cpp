// Every input of the committed fuzz corpora of the platform's readers (Base64,
// date and number texts, INI files, the key-value store's file) replays here.
#include "fuzz/corpus_replay.h"

extern "C" int Base64FuzzTestOneInput(const uint8_t* data, size_t size);
extern "C" int DateNumberFuzzTestOneInput(const uint8_t* data, size_t size);
extern "C" int IniFileFuzzTestOneInput(const uint8_t* data, size_t size);
extern "C" int RegistryFileFuzzTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, Base64) { EXPECT_GT(ReplayFuzzCorpus("base64", Base64FuzzTestOneInput), 0u); }
TEST(FuzzCorpus, DateAndNumberTexts) {
  EXPECT_GT(ReplayFuzzCorpus("date_number", DateNumberFuzzTestOneInput), 0u);
}
TEST(FuzzCorpus, IniFiles) { EXPECT_GT(ReplayFuzzCorpus("ini_file", IniFileFuzzTestOneInput), 0u); }
TEST(FuzzCorpus, KeyValueStoreFiles) {
  EXPECT_GT(ReplayFuzzCorpus("registry_file", RegistryFileFuzzTestOneInput), 0u);
}
