// A library loaded at its first use: the clear error when the file or a
// name is missing, the retry after a failure, and the binding once loaded.
#include <gtest/gtest.h>

#include <string>

#include "platform/shared_library.h"
#include "platform/tests/error_of.h"

namespace {

std::string LoadError(TSharedLibrary& Library, size_t Index) {
  return ErrorOf([&] { Library.Symbol(Index); });
}

TEST(SharedLibrary, AMissingFileIsAClearErrorAndTheNextCallTriesAgain) {
  TSharedLibrary zlib("the compression library", "libzarvo-missing.so.9", {"zlibVersion"});
  const std::string message = LoadError(zlib, 0);
  EXPECT_EQ(message.rfind("Cannot load the compression library libzarvo-missing.so.9: ", 0), 0u) << message;
  EXPECT_NE(message.find("libzarvo-missing.so.9"), std::string::npos);
  EXPECT_FALSE(zlib.IsLoaded());
  // Another file for the next call, which loads it.
  zlib.SetFileName("libz.so.1");
  using TVersion = const char* (*)();
  const std::string version = reinterpret_cast<TVersion>(zlib.Symbol(0))();
  EXPECT_FALSE(version.empty());
  EXPECT_TRUE(zlib.IsLoaded());
  // Loaded: the file stays.
  zlib.SetFileName("libzarvo-missing.so.9");
  EXPECT_EQ(zlib.FileName(), "libz.so.1");
  EXPECT_EQ(LoadError(zlib, 0), "(no error)");
}

TEST(SharedLibrary, AMissingNameIsAnErrorOfTheFirstCallWhateverItNeeds) {
  TSharedLibrary zlib("the compression library", "libz.so.1", {"zlibVersion", "zarvoNoSuchFunction"});
  EXPECT_EQ(LoadError(zlib, 0), "Cannot load the compression library libz.so.1: it has no zarvoNoSuchFunction");
  EXPECT_FALSE(zlib.IsLoaded());
}

}  // namespace
