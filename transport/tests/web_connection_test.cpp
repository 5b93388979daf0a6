// The HTTP library is loaded at the first web connection: a library that
// cannot be loaded is a clear error at opening, and the next opening tries
// again. (The web connection's exchanges are tested end to end in tests/.)
#include "transport/web_connection.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/curl_library.h"

namespace {

std::string OpeningError(TWebConnection& Connection) {
  try {
    Connection.Open();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "(opened)";
}

}  // namespace

TEST(WebConnectionLibrary, LoadedAtFirstOpenWithAClearErrorWhenMissing) {
  TWebConnection connection(nullptr);
  // Port 9 of loopback: nothing listens, the request fails fast.
  connection.SetURL("https://127.0.0.1:9/zarvo");
  connection.SetServerName("J3.AppServer");
  SetHttpLibraryFileName("libzarvo-no-such-http-library.so");
  const std::string missing = OpeningError(connection);
  EXPECT_EQ(missing.rfind("Cannot load the HTTP library libzarvo-no-such-http-library.so: ", 0), 0u) << missing;
  EXPECT_FALSE(connection.Connected());

  SetHttpLibraryFileName("libcurl.so.4");
  const std::string refused = OpeningError(connection);
  EXPECT_EQ(refused.find("Cannot load"), std::string::npos) << refused;
  EXPECT_NE(refused, "(opened)");
}

TEST(WebConnectionSettings, TheDefaultAgentIsTheSystemsOwnName) {
  TWebConnection connection(nullptr);
  EXPECT_EQ(connection.Agent(), "Zarvo");
}
