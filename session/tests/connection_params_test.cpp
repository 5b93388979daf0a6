/*
 * Checks how connection settings survive being copied, published as properties, and stored as INI,
 * registry values or an XML element. Most tests fill an object with distinct values, save it, then
 * look at the raw output or load it into a second object. Passwords get the closest look: they are
 * written only on request, the plain password not at all, and a file that receives one must end up
 * readable by its owner alone. The three stores treat missing and out-of-range values differently,
 * and the tests pin those differences. The file tests share a fixture that redirects the registry
 * store and fixes the umask.
 */
#include "session/connection_params.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "foundation/xml_dom.h"
#include "platform/exceptions.h"
#include "platform/ini_files.h"
#include "platform/os.h"
#include "platform/registry.h"
#include "platform/tests/scratch_folder.h"
#include "platform/text.h"

namespace {

// Values differ from the defaults and from one another, so a skipped or swapped field shows. Three
// of the passwords contain "secret" and the hashed one does not, which is why searches for leaks
// look for "HPass" separately.
void FillAll(TJ3ConnectionParams& p) {
  p.Agent = "agent";
  p.AppCode = "DRASK";
  p.AppId = "0F2B9C3E-1111-2222-3333-444455556666";
  p.AppName = RU("Учёт");
  p.ConnectionType = spcWEB;
  p.Host = "server01";
  p.HPassword = "hashed";
  p.HttpPort = "8080";
  p.IISPass = "iis-secret";
  p.IISUser = "iis";
  p.Intercept = "zlib";
  p.WindowsUser = true;
  p.Org = "17";
  p.Password = "plain-secret";
  p.Port = "2110";
  p.Proxy = "proxy:3128";
  p.ProxyPass = "proxy-secret";
  p.Url = "http://server01/j3";
  p.UserName = RU("Иванов");
}

// Keeps just the nine permission bits, so that results compare directly with octal values such as
// 0644. Takes a system path, not the converted form that IniName returns.
mode_t ModeOf(const std::string& sysPath) {
  struct stat st;
  EXPECT_EQ(stat(sysPath.c_str(), &st), 0) << sysPath;
  return st.st_mode & 0777;
}

// The store of the key-value registry in a scratch folder.
class ConnectionParamsTest : public ::testing::Test {
 protected:
  // Redirects the registry store into the scratch folder so the tests leave the real settings of
  // the user alone. The old value is copied into a string first, because setenv may invalidate the
  // pointer from getenv.
  void SetUp() override {
    const char* old = std::getenv("ZARVO_CONFIG_DIR");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    setenv("ZARVO_CONFIG_DIR", (FFolder.Path() + "cfg").c_str(), 1);
    // With mask 022 a new file asked for as 0666 becomes 0644, so the mode checks do not depend on
    // the umask of whoever runs the tests.
    FOldMask = umask(022);
  }
  // Environment and umask belong to the whole process and would leak into later tests. A variable
  // that was absent is unset again instead of being left empty.
  void TearDown() override {
    umask(FOldMask);
    if (FHadOld)
      setenv("ZARVO_CONFIG_DIR", FOld.c_str(), 1);
    else
      unsetenv("ZARVO_CONFIG_DIR");
  }
  std::string IniName() const { return FromSysPath(FFolder.Path()) + "conn.ini"; }
  std::unique_ptr<TRegistry> OpenKey() {
    auto reg = std::make_unique<TRegistry>();
    EXPECT_TRUE(reg->OpenKey("\\Software\\Zarvo\\Connection", true));
    return reg;
  }

  ScratchFolder FFolder;
  std::string FOld;
  // Tells a variable that was unset from one that was set to an empty text; FOld is empty in both
  // cases.
  bool FHadOld = false;
  mode_t FOldMask = 0;
};

}  // namespace

TEST(ConnectionParams, Defaults) {
  TJ3ConnectionParams p;
  EXPECT_EQ(p.ConnectionType, spcIP);
  EXPECT_EQ(p.Port, "211");
  EXPECT_EQ(p.Host, "");
  EXPECT_FALSE(p.WindowsUser);
}

// The target keeps its own Agent. The sixteen texts are walked through pointers to members, and
// the type and the Windows flag are checked separately; a new property has to be added here by
// hand.
TEST(ConnectionParams, AssignCopiesAllButAgent) {
  TJ3ConnectionParams source, target;
  FillAll(source);
  target.Agent = "mine";
  target.Assign(&source);
  EXPECT_EQ(target.Agent, "mine");
  const std::string TJ3ConnectionParams::*texts[] = {
      &TJ3ConnectionParams::AppCode,   &TJ3ConnectionParams::AppId,
      &TJ3ConnectionParams::AppName,   &TJ3ConnectionParams::Host,
      &TJ3ConnectionParams::HPassword, &TJ3ConnectionParams::HttpPort,
      &TJ3ConnectionParams::IISPass,   &TJ3ConnectionParams::IISUser,
      &TJ3ConnectionParams::Intercept, &TJ3ConnectionParams::Org,
      &TJ3ConnectionParams::Password,  &TJ3ConnectionParams::Port,
      &TJ3ConnectionParams::Proxy,     &TJ3ConnectionParams::ProxyPass,
      &TJ3ConnectionParams::Url,       &TJ3ConnectionParams::UserName};
  for (auto field : texts) {
    // Guards the comparison below: two empty fields would be equal even if nothing had been
    // copied.
    EXPECT_FALSE((source.*field).empty());
    EXPECT_EQ(target.*field, source.*field);
  }
  EXPECT_EQ(target.ConnectionType, spcWEB);
  EXPECT_TRUE(target.WindowsUser);
  TPersistent other;
  EXPECT_THROW(target.Assign(&other), EConvertError);
}

// Compares the file byte for byte, so key order, CRLF line ends and the blank line between
// sections are all part of the form. ConnType=2 is spcWEB written as a number.
TEST_F(ConnectionParamsTest, IniLayoutWithoutPasswords) {
  TJ3ConnectionParams p;
  FillAll(p);
  {
    TIniFile ini(IniName());
    p.SaveToIni(ini);
  }
  EXPECT_EQ(FFolder.Get("conn.ini"),
            "[Connection]\r\nConnType=2\r\nHost=server01\r\nPort=2110\r\n"
            "URL=http://server01/j3\r\nIntercept=zlib\r\nIISUser=iis\r\nProxy=proxy:3128\r\n"
            "Org=17\r\nHttpPort=8080\r\n\r\n"
            "[Login]\r\nUserName=" +
                RU("Иванов") + "\r\nAppCode=DRASK\r\nWindowsUser=1\r\n");
  EXPECT_EQ(ModeOf(FFolder.Path() + "conn.ini"), 0644u);  // no secret in it
}

// HPassword comes back from the file, but Password stays empty in the loaded object because it was
// not written even with the flag set.
TEST_F(ConnectionParamsTest, IniRoundTripWithPasswordsIsOwnerOnly) {
  TJ3ConnectionParams p, q;
  FillAll(p);
  {
    TIniFile ini(IniName());
    p.SaveToIni(ini, true);
    q.LoadFromIni(ini);
  }
  const std::string text = FFolder.Get("conn.ini");
  EXPECT_NE(text.find("IISPass=iis-secret\r\n"), std::string::npos);
  EXPECT_NE(text.find("ProxyPass=proxy-secret\r\n"), std::string::npos);
  EXPECT_NE(text.find("HPass=hashed\r\n"), std::string::npos);
  EXPECT_EQ(text.find("plain-secret"), std::string::npos);  // the password itself never
  EXPECT_EQ(ModeOf(FFolder.Path() + "conn.ini"), 0600u);
  EXPECT_EQ(q.ConnectionType, spcWEB);
  EXPECT_EQ(q.UserName, p.UserName);
  EXPECT_EQ(q.HPassword, "hashed");
  EXPECT_EQ(q.IISPass, "iis-secret");
  EXPECT_EQ(q.Password, "");
  EXPECT_TRUE(q.WindowsUser);
  EXPECT_EQ(q.AppName, "");  // not part of the INI form

  // Saved again without passwords: the old secrets leave the file.
  {
    TIniFile ini(IniName());
    p.SaveToIni(ini);
  }
  // "secret" catches the IIS and proxy passwords; the hashed one needs the search for its key on
  // the next line.
  EXPECT_EQ(FFolder.Get("conn.ini").find("secret"), std::string::npos);
  EXPECT_EQ(FFolder.Get("conn.ini").find("HPass"), std::string::npos);
}

// The flag alone does not tighten the mode: it takes a password that is not empty. A target that
// cannot be made private raises EFCreateError instead of receiving the secret.
TEST_F(ConnectionParamsTest, ExistingIniLosesOthersRightsBeforeASecret) {
  FFolder.Put("conn.ini", "; kept\r\n[Other]\r\nx=1\r\n");
  ASSERT_EQ(chmod((FFolder.Path() + "conn.ini").c_str(), 0664), 0);
  TJ3ConnectionParams p;
  p.HPassword = "hashed";
  // This class keeps changes in memory until UpdateFile, so the mode has to hold after the file is
  // written there, not just after SaveToIni returns.
  TMemIniFile ini(IniName());
  p.SaveToIni(ini, true);
  ini.UpdateFile();
  EXPECT_EQ(ModeOf(FFolder.Path() + "conn.ini"), 0600u);
  // The leading comment is eight bytes, six characters plus CR and LF, and must survive the
  // rewrite.
  EXPECT_EQ(FFolder.Get("conn.ini").substr(0, 8), "; kept\r\n");
  // Asked to save passwords that are all empty: nothing secret, nothing changed.
  FFolder.Put("plain.ini", "");
  ASSERT_EQ(chmod((FFolder.Path() + "plain.ini").c_str(), 0644), 0);
  TJ3ConnectionParams empty;
  TIniFile plain(FromSysPath(FFolder.Path()) + "plain.ini");
  empty.SaveToIni(plain, true);
  EXPECT_EQ(ModeOf(FFolder.Path() + "plain.ini"), 0644u);
  // A pipe is no file to keep a secret in (and must not block the save).
  ASSERT_EQ(mkfifo((FFolder.Path() + "pipe.ini").c_str(), 0644), 0);
  TIniFile pipe(FromSysPath(FFolder.Path()) + "pipe.ini");
  // Opening a pipe for writing normally waits for a reader, and none exists here, so the save has
  // to refuse it without such an open.
  EXPECT_THROW(p.SaveToIni(pipe, true), EFCreateError);
  // A folder that does not exist: refused before anything is written.
  TIniFile missing(FromSysPath(FFolder.Path()) + "no/such/conn.ini");
  EXPECT_THROW(p.SaveToIni(missing, true), EFCreateError);
}

// Loading from INI resets what the file lacks: the port goes from 2110 back to 211, strings become
// empty and the flag false. Properties outside the form, such as Agent and Password, keep their
// values.
TEST_F(ConnectionParamsTest, IniMissingKeys) {
  FFolder.Put("conn.ini", "[Connection]\r\nHost=h\r\nConnType=9\r\n");
  TJ3ConnectionParams p;
  FillAll(p);
  TIniFile ini(IniName());
  p.LoadFromIni(ini);
  EXPECT_EQ(p.Host, "h");
  EXPECT_EQ(p.Port, "211");            // missing port: the default
  EXPECT_EQ(p.ConnectionType, spcIP);  // 9 is no type
  EXPECT_EQ(p.Url, "");                // a missing string overwrites
  EXPECT_EQ(p.UserName, "");
  EXPECT_FALSE(p.WindowsUser);
  EXPECT_EQ(p.Agent, "agent");  // not part of the form
  EXPECT_EQ(p.Password, "plain-secret");

  FFolder.Put("conn.ini", "[Connection]\r\nConnType=3\r\n");
  // The same TIniFile object sees the replaced file, so the load reads current contents and not
  // those of the first load.
  p.LoadFromIni(ini);
  EXPECT_EQ(p.ConnectionType, spcLocalHost);
  FFolder.Put("conn.ini", "");
  p.LoadFromIni(ini);
  EXPECT_EQ(p.ConnectionType, spcIP);  // no "ConnType" at all
}

// The lists pin the names and their order, which differs from the INI form: URL comes before Port
// here, and AppName is stored too. Saving with passwords puts three more values at the end and
// narrows the store from 0644 to 0600.
TEST_F(ConnectionParamsTest, RegistryRoundTrip) {
  TJ3ConnectionParams p, q;
  FillAll(p);
  auto reg = OpenKey();
  p.SaveToRegistry(*reg);
  EXPECT_EQ(reg->ValueNames(),
            (std::vector<std::string>{"ConnType", "Host", "URL", "Intercept", "IISUser", "Port",
                                      "Proxy", "Org", "HttpPort", "UserName", "WindowsUser",
                                      "AppCode", "AppName"}));
  EXPECT_EQ(reg->GetDataType("ConnType"), rdInteger);
  EXPECT_EQ(reg->GetDataType("WindowsUser"), rdInteger);
  const std::string store = TRegistry::StoreFileName();
  EXPECT_EQ(ModeOf(store), 0644u);

  p.SaveToRegistry(*reg, true);
  EXPECT_EQ(reg->ValueNames(),
            (std::vector<std::string>{"ConnType", "Host", "URL", "Intercept", "IISUser", "Port",
                                      "Proxy", "Org", "HttpPort", "UserName", "WindowsUser",
                                      "AppCode", "AppName", "IISPass", "ProxyPass", "HPass"}));
  EXPECT_EQ(ModeOf(store), 0600u);
  q.LoadFromRegistry(*reg);
  EXPECT_EQ(q.ConnectionType, spcWEB);
  EXPECT_EQ(q.AppName, RU("Учёт"));
  EXPECT_EQ(q.HPassword, "hashed");
  EXPECT_EQ(q.ProxyPass, "proxy-secret");
  EXPECT_EQ(q.UserName, RU("Иванов"));
  EXPECT_TRUE(q.WindowsUser);
  EXPECT_EQ(q.Password, "");
  // Reads the raw store instead of asking the registry, so the plain password would be found under
  // whatever name it had been saved.
  std::string bytes;
  {
    std::ifstream in(store, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(bytes.find("plain-secret"), std::string::npos);

  p.SaveToRegistry(*reg);  // without passwords again: the secrets go
  EXPECT_FALSE(reg->ValueExists("HPass"));
  EXPECT_FALSE(reg->ValueExists("IISPass"));
}

// Unlike INI, a missing registry value leaves the property alone: Port stays 2110 and WindowsUser
// stays true. The type is the exception and falls back to spcIP, although FillAll had set spcWEB.
TEST_F(ConnectionParamsTest, RegistryMissingValuesKeepProperties) {
  auto reg = OpenKey();
  reg->WriteString("Host", "only-host");
  TJ3ConnectionParams p;
  FillAll(p);
  p.LoadFromRegistry(*reg);
  EXPECT_EQ(p.Host, "only-host");
  EXPECT_EQ(p.Port, "2110");           // missing: kept
  EXPECT_EQ(p.ConnectionType, spcIP);  // missing type: the socket
  EXPECT_TRUE(p.WindowsUser);
  reg->WriteInteger("ConnType", 1);
  p.LoadFromRegistry(*reg);
  EXPECT_EQ(p.ConnectionType, spcDCOM);
  // One past spcLocalHost, which is 3, so it is out of range and reads as spcIP.
  reg->WriteInteger("ConnType", 4);
  p.LoadFromRegistry(*reg);
  EXPECT_EQ(p.ConnectionType, spcIP);
  // Port is kept as text; an integer under that name raises instead of being converted.
  reg->WriteInteger("Port", 211);  // a value of the wrong kind is refused
  EXPECT_THROW(p.LoadFromRegistry(*reg), ERegistryException);
}

// Publishing has to come first, as the lookups by name rely on it. The four password properties
// can be written by name but read back as empty, though FillAll gave each a value.
TEST(ConnectionParams, PublishedPropertiesHideSecrets) {
  PublishConnectionParams();
  TJ3ConnectionParams p;
  FillAll(p);
  EXPECT_EQ(GetPropValue(&p, "Host").AsString(), "server01");
  EXPECT_EQ(GetPropValue(&p, "ConnectionType").AsString(), "spcWEB");
  EXPECT_TRUE(GetPropValue(&p, "WindowsUser").AsBoolean());
  for (const char* secret : {"Password", "HPassword", "IISPass", "ProxyPass"})
    EXPECT_EQ(GetPropValue(&p, secret).AsString(), "") << secret;
  SetPropValue(&p, "Password", "new");
  EXPECT_EQ(p.Password, "new");
  SetPropValue(&p, "ConnectionType", "spcLocalHost");
  EXPECT_EQ(p.ConnectionType, spcLocalHost);
  // Nineteen is the number of properties FillAll sets, the four hidden ones included.
  EXPECT_EQ(GetPropList(TJ3ConnectionParams::StaticClass()).size(), 19u);
}

// The element is a shorter form than the INI: URL, proxy, IIS user and HTTP port are left out. The
// pass attribute carries the hashed password, and only when asked for.
TEST(ConnectionParams, XmlElement) {
  TJ3ConnectionParams p;
  FillAll(p);
  TXmlDocument doc = TXmlDocument::Create();
  p.SaveToXML(doc);
  EXPECT_EQ(WideToAnsi(doc.Format("UTF-8", false)),
            "<connection type=\"2\" host=\"server01\" intercept=\"zlib\" port=\"2110\" org=\"17\" "
            "user=\"" +
                RU("Иванов") + "\" windows-user=\"1\" app=\"DRASK\"/>");
  EXPECT_THROW(p.SaveToXML(doc), Exception);  // one root only

  TXmlDocument withPass = TXmlDocument::Create();
  p.WindowsUser = false;
  p.SaveToXML(withPass, true);
  const std::string text = WideToAnsi(withPass.Format("UTF-8", false));
  EXPECT_NE(text.find(" pass=\"hashed\""), std::string::npos);
  EXPECT_EQ(text.find("windows-user"), std::string::npos);  // written only when true
  EXPECT_EQ(text.find("plain-secret"), std::string::npos);

  TJ3ConnectionParams q;
  // Values set beforehand show whether the load touches properties that have no attribute.
  q.Agent = "kept";
  q.Url = "kept";
  q.LoadFromXML(withPass);
  EXPECT_EQ(q.ConnectionType, spcWEB);
  EXPECT_EQ(q.HPassword, "hashed");
  EXPECT_EQ(q.UserName, RU("Иванов"));
  EXPECT_FALSE(q.WindowsUser);
  EXPECT_EQ(q.Url, "kept");  // not part of the form
}

// A root with another name, or none, changes nothing at all. Once the root matches, absent text
// attributes overwrite with empty strings, while a type that is not a number leaves spcWEB in
// place.
TEST(ConnectionParams, XmlLoadEdgeCases) {
  TJ3ConnectionParams p;
  FillAll(p);
  p.LoadFromXML(TXmlDocument::Parse(u"<Connection host=\"other\"/>"));  // name is exact
  EXPECT_EQ(p.Host, "server01");
  p.LoadFromXML(TXmlDocument::Create());  // no root at all
  EXPECT_EQ(p.Host, "server01");

  p.LoadFromXML(TXmlDocument::Parse(u"<connection type=\"x\" windows-user=\"true\"/>"));
  EXPECT_EQ(p.ConnectionType, spcWEB);  // no number: the type stays
  EXPECT_FALSE(p.WindowsUser);          // only "1" is true
  EXPECT_EQ(p.Host, "");                // absent attributes read as ''
  EXPECT_EQ(p.Port, "");
  p.LoadFromXML(TXmlDocument::Parse(u"<connection type=\"7\" windows-user=\"1\"/>"));
  // INI and registry turn an unknown number into spcIP, but the XML load stores it unchecked, so
  // code that switches on the type can meet a value outside the enum.
  EXPECT_EQ(static_cast<int>(p.ConnectionType), 7);  // taken as is
  EXPECT_TRUE(p.WindowsUser);
}
