/*
 * Exercises TRegistry against a real store file, registry.ini, in a scratch folder that the
 * fixture selects through the ZARVO_CONFIG_DIR environment variable. Some tests write through one
 * TRegistry object and read through another, so the values have to pass through the shared store.
 * Others put hand-made text in the file first and check how it is parsed or which damage is
 * reported. The variable must be set before a registry object is used, and it is put back after
 * each test.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/string_list.h"
#include "platform/text.h"
#include "scratch_folder.h"

namespace {

// Points the store at a scratch folder for the test.
class RegistryTest : public ::testing::Test {
 protected:
  // The old value is copied into FOld before setenv, because the pointer from getenv may no longer
  // be valid once the variable changes. FHadOld tells a variable that was unset from one that was
  // set to an empty text.
  void SetUp() override {
    const char* old = std::getenv("ZARVO_CONFIG_DIR");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    setenv("ZARVO_CONFIG_DIR", (FFolder.Path() + "cfg").c_str(), 1);
  }
  // An unset variable has to be removed again, as setting it to an empty text would leave the
  // process in a different state.
  void TearDown() override {
    if (FHadOld) setenv("ZARVO_CONFIG_DIR", FOld.c_str(), 1);
    else unsetenv("ZARVO_CONFIG_DIR");
  }
  std::string StoreText() const { return FFolder.Get("cfg/registry.ini"); }
  // Replaces the whole store with the given text. The folder is created first because no TRegistry
  // may have written there yet.
  void PutStore(const std::string& text) const {
    std::filesystem::create_directories(FFolder.Path() + "cfg");
    FFolder.Put("cfg/registry.ini", text);
  }

  // GoogleTest builds a new fixture for each test, so the folder exists before SetUp uses its path
  // and stays until after TearDown.
  ScratchFolder FFolder;
  std::string FOld;
  bool FHadOld = false;
};

// Catches only ERegistryException. An exception of another type leaves this function and fails the
// test instead of being compared as text.
template <class Fn>
std::string ErrorOf(Fn fn) {
  try {
    fn();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return "no error";
}

TEST_F(RegistryTest, WriteReopenReadBack) {
  EXPECT_EQ(TRegistry::StoreFileName(), FFolder.Path() + "cfg/registry.ini");
  {
    // The inner block ends the writer's life before the second object reads, so what is read below
    // cannot come from the writer itself.
    TRegistry reg;
    // With false as second argument a missing key is reported by the result and is not created;
    // true creates the whole path.
    EXPECT_FALSE(reg.OpenKey("Software\\Zarvo\\Connection", false));  // no such key yet
    ASSERT_TRUE(reg.OpenKey("Software\\Zarvo\\Connection", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Zarvo\\Connection");
    reg.WriteString("Host", RU("сервер \"главный\" C:\\base"));
    reg.WriteInteger("ConnType", -2);
    reg.WriteBool("WindowsUser", true);
    reg.WriteFloat("Ratio", 1.25);
    reg.WriteExpandString("Dir", "%HOME%");
    reg.WriteString(RU("Параметр"), "line1\r\nline2\t\x01");
    const unsigned char blob[] = {0, 1, 0xFF};
    reg.WriteBinaryData("Blob", blob, 3);
  }
  // Another object sees it all, through any letter case and an absolute path.
  TRegistry reg;
  // The leading backslash makes the path start at the root key, and letter case is ignored in key
  // and value names alike.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\zarvo\\CONNECTION"));
  EXPECT_EQ(reg.ReadString("host"), RU("сервер \"главный\" C:\\base"));
  EXPECT_EQ(reg.ReadInteger("CONNTYPE"), -2);
  EXPECT_TRUE(reg.ReadBool("WindowsUser"));
  EXPECT_EQ(reg.ReadFloat("Ratio"), 1.25);
  // An expand string is handed back as stored; ReadString does not replace %HOME%.
  EXPECT_EQ(reg.ReadString("Dir"), "%HOME%");
  EXPECT_EQ(reg.GetDataType("Dir"), rdExpandString);
  EXPECT_EQ(reg.ReadString(RU("пАРАМЕТР")), "line1\r\nline2\t\x01");
  unsigned char buf[8] = {};
  EXPECT_EQ(reg.ReadBinaryData("Blob", buf, sizeof buf), 3);
  EXPECT_EQ(buf[2], 0xFF);
  // The size of a text counts one byte more than its characters, while a missing value gives -1,
  // which keeps it apart from an empty one.
  EXPECT_EQ(reg.GetDataSize("Host"), static_cast<int>(RU("сервер \"главный\" C:\\base").size()) + 1);
  EXPECT_EQ(reg.GetDataSize("missing"), -1);

  // The file holds one readable line per value and no temporary file is left.
  const std::string text = StoreText();
  EXPECT_EQ(text.rfind("ZARVO-REGISTRY 1\n", 0), 0u);
  // Integers are stored as 32-bit two's complement in hexadecimal, so -2 becomes fffffffe.
  EXPECT_NE(text.find("\"ConnType\"=dword:fffffffe\n"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path() + "cfg"), {}), 1);
}

TEST_F(RegistryTest, KeysAndValuesListedAndDeleted) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Zarvo", true));
  // CreateKey leaves the open key as it is, so the three names become siblings. "gamma\\deep" also
  // creates gamma on the way, and the listing below shows gamma but not its subkey.
  for (const char* key : {"beta", "Alpha", "gamma\\deep"}) ASSERT_TRUE(reg.CreateKey(key));
  reg.WriteString("z", "1");
  reg.WriteString("a", "2");
  reg.WriteString("Z", "3");  // the same value as "z"

  TStringList names;
  reg.GetKeyNames(names);
  EXPECT_EQ(names.CommaText(), "Alpha,beta,gamma");
  // The list is replaced, not added to: the key names from the call above are gone. Writing "Z"
  // changed the data of "z" but kept its first spelling and its place.
  reg.GetValueNames(names);
  EXPECT_EQ(names.CommaText(), "z,a");  // in order of creation
  EXPECT_EQ(reg.ReadString("z"), "3");
  EXPECT_TRUE(reg.HasSubKeys());
  EXPECT_TRUE(reg.KeyExists("GAMMA\\Deep"));
  EXPECT_TRUE(reg.KeyExists("\\software\\zarvo\\alpha"));
  EXPECT_FALSE(reg.KeyExists("delta"));

  // A relative open goes below the open key.
  ASSERT_TRUE(reg.OpenKey("gamma", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Zarvo\\gamma");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Zarvo", false));

  EXPECT_TRUE(reg.DeleteValue("Z"));
  EXPECT_FALSE(reg.DeleteValue("Z"));
  EXPECT_FALSE(reg.ValueExists("z"));
  EXPECT_TRUE(reg.DeleteKey("Gamma"));  // with its subkey
  EXPECT_FALSE(reg.KeyExists("gamma\\deep"));
  EXPECT_FALSE(reg.DeleteKey("gamma"));
  reg.GetKeyNames(names);
  EXPECT_EQ(names.CommaText(), "Alpha,beta");

  // The roots are separate trees.
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.HasCurrentKey());
  EXPECT_FALSE(reg.KeyExists("Software\\Zarvo"));
}

TEST_F(RegistryTest, ErrorsCarryThePlatformTexts) {
  TRegistry reg;
  // No key is open yet, so there is nowhere to put the value.
  EXPECT_EQ(ErrorOf([&] { reg.WriteString("Host", "x"); }), "Failed to set data for 'Host'");
  ASSERT_TRUE(reg.OpenKey("Software\\Zarvo", true));
  reg.WriteString("Host", "x");
  reg.WriteInteger("Port", 211);
  EXPECT_EQ(reg.ReadString("Missing"), "");  // as the platform: no error
  EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("Missing"); }), "Failed to get data for 'Missing'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadBool("Host"); }), "Invalid data type for 'Host'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadString("Port"); }), "Invalid data type for 'Port'");
  EXPECT_EQ(ErrorOf([&] { reg.ReadFloat("Port"); }), "Invalid data type for 'Port'");
  unsigned char small[1];
  reg.WriteBinaryData("Blob", "ab", 2);
  // A buffer of one byte for two bytes of data raises an error; the data is not cut to fit.
  EXPECT_EQ(ErrorOf([&] { reg.ReadBinaryData("Blob", small, 1); }), "Invalid data type for 'Blob'");

  TRegistry reader;
  ASSERT_TRUE(reader.OpenKeyReadOnly("Software\\Zarvo"));
  // On a key opened for reading, a write raises while a delete only returns false. The value stays
  // 211 either way.
  EXPECT_EQ(ErrorOf([&] { reader.WriteInteger("Port", 1); }), "Failed to set data for 'Port'");
  EXPECT_FALSE(reader.DeleteValue("Port"));
  EXPECT_EQ(reg.ReadInteger("Port"), 211);

  // A key deleted by another object cannot take values any more.
  TRegistry other;
  EXPECT_TRUE(other.DeleteKey("Software\\Zarvo"));
  EXPECT_EQ(ErrorOf([&] { reg.WriteString("Host", "y"); }), "Failed to set data for 'Host'");
}

TEST_F(RegistryTest, DamagedStoreGivesAClearError) {
  const struct {
    const char* Text;
    const char* Fault;
  } cases[] = {
      {"something else\n", "line 1: not a key-value store file"},
      {"ZARVO-REGISTRY 1\n\"a\"=sz:\"x\"\n", "line 2: a value outside a key"},
      {"ZARVO-REGISTRY 1\n[HKEY_NOWHERE\\x]\n", "line 2: an unknown root key"},
      {"ZARVO-REGISTRY 1\n[HKEY_CURRENT_USER\\a\n", "line 2: a key line without ']'"},
      {"ZARVO-REGISTRY 1\n[HKEY_CURRENT_USER\\a]\n\"v\"=sz:\"open\n", "line 3: a quoted text without its end"},
      {"ZARVO-REGISTRY 1\n[HKEY_CURRENT_USER\\a]\n\"v\"=dword:12345678Z\n", "line 3: a bad integer value"},
      {"ZARVO-REGISTRY 1\n[HKEY_CURRENT_USER\\a]\n\"v\"=hex:0,\n", "line 3: bad binary data"},
      {"ZARVO-REGISTRY 1\n[HKEY_CURRENT_USER\\a]\n\"v\"=qword:1\n", "line 3: an unknown value kind"},
      {"ZARVO-REGISTRY 1\n[HKEY_CURRENT_USER\\%zz]\n", "line 2: a bad escape in a key name"},
      {"ZARVO-REGISTRY 1\n[HKEY_CURRENT_USER\\a]\n\"v\"=sz:\"\\q\"\n", "line 3: a bad escape in a quoted text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    PutStore(c.Text);
    TRegistry reg;
    const std::string error = ErrorOf([&] { reg.OpenKey("a", false); });
    EXPECT_NE(error.find("registry.ini is damaged at " + std::string(c.Fault)), std::string::npos)
        << error;
  }
  // Not a file at all.
  std::filesystem::remove(FFolder.Path() + "cfg/registry.ini");
  // A directory takes the file's name, so the store exists but cannot be opened. The file left by
  // the last row must be removed first, or the directory could not be created.
  std::filesystem::create_directories(FFolder.Path() + "cfg/registry.ini");
  TRegistry reg;
  EXPECT_NE(ErrorOf([&] { reg.KeyExists("a"); }).find("Cannot open file"), std::string::npos);
}

// A key name may hold a backslash only in the file (as %5C): a change
// elsewhere writes it back the same, not as a key below another.
TEST_F(RegistryTest, AnEscapedBackslashInAKeyNameSurvivesAWrite) {
  PutStore("ZARVO-REGISTRY 1\n[HKEY_CURRENT_USER\\a%5Cb]\n\"v\"=sz:\"1\"\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("x", true));
  reg.WriteString("y", "2");
  // The escape is written back with lower-case digits, %5c for the %5C that was read.
  EXPECT_NE(StoreText().find("[HKEY_CURRENT_USER\\a%5cb]"), std::string::npos) << StoreText();
  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly("\\"));
  EXPECT_EQ(again.KeyNames(), (std::vector<std::string>{"a\\b", "x"}));
}

TEST_F(RegistryTest, HandWrittenStoreIsRead) {
  PutStore(
      "ZARVO-REGISTRY 1\r\n; a comment\r\n\r\n[HKEY_CURRENT_USER\\Software\\A%25B]\r\n"
      "\"Name\"=sz:\"q\\\"\\\\\\x0a\"\r\n\"N\"=dword:1f\r\n\"\"=hex:\r\n");
  TRegistry reg;
  // %25 in a key line stands for a percent sign, so "A%25B" is opened as "a%b". Windows line ends,
  // blank lines and lines starting with a semicolon are accepted.
  ASSERT_TRUE(reg.OpenKey("Software\\a%b", false));
  EXPECT_EQ(reg.ReadString("name"), "q\"\\\n");
  EXPECT_EQ(reg.ReadInteger("N"), 31);
  // Size 0 means the value is there but empty; a missing one would give -1.
  EXPECT_EQ(reg.GetDataSize(""), 0);  // the default value, empty binary
}

}  // namespace
