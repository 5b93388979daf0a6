/*
 * Carries connection settings between a TJ3ConnectionParams object and three stores (the registry,
 * an INI file and an XML element), and publishes them to scripts. Each load and its save must
 * agree on the key names, and the stores hold different subsets: AppName goes only to the
 * registry, and the XML form has no URL, HTTP or proxy settings. The registry and INI saves first
 * pass the target file through MakeOwnerOnly when a secret will be written, and only then write
 * values. The XML save just fills the document in memory.
 */
#include "session/connection_params.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/xml_dom.h"
#include "foundation/xml_utils.h"
#include "platform/ini_files.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/registry.h"
#include "platform/rtti_publish.h"
#include "platform/text.h"

namespace {

constexpr char kConnection[] = "Connection";
constexpr char kLogin[] = "Login";

// Numbers outside 1 to 3 fall back to spcIP: 7 gives spcIP, and so does 0, which is its own value.
// The range relies on the enum staying contiguous, with spcLocalHost last.
TJ3ConnectionType StoredType(Integer value) {
  return value >= spcDCOM && value <= spcLocalHost ? static_cast<TJ3ConnectionType>(value) : spcIP;
}

// Password is not counted because no save writes it; these three are the values that pass through
// the secret helpers below.
bool HoldsSecret(const TJ3ConnectionParams& p) {
  return !p.HPassword.empty() || !p.IISPass.empty() || !p.ProxyPass.empty();
}

// Before a secret goes into the file at sysPath: creates it readable and
// writable by its owner only, or takes every right of others from an
// existing one (the writers keep a file's permission bits when they
// replace it). Refuses with EFCreateError when it cannot, and for anything
// but a regular file (a pipe must not block us).
void MakeOwnerOnly(const std::string& sysPath) {
  auto fail = [&sysPath](int error) {
    throw EFCreateError("Cannot create file \"" + Utf8ToAnsi(sysPath) + "\". " +
                        Utf8ToAnsi(std::strerror(error)));
  };
  // Without O_TRUNC an existing file keeps its contents. The mode 0600 applies only when the file
  // is created, so an existing one needs the check further down. O_NONBLOCK makes opening a pipe
  // that has no reader fail at once instead of waiting.
  const int fd =
      open(sysPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) fail(errno);
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  // fstat succeeded here and left no error behind, so errno is set by hand to give fail something
  // to report.
  if (ok && !S_ISREG(st.st_mode)) {
    ok = false;
    errno = EINVAL;
  }
  // Mode 0644 has 044 in the group and other bits, so it becomes 0600; a file already at 0600
  // skips fchmod. The mask 07700 keeps the owner's rights and the special bits.
  if (ok && (st.st_mode & 077) != 0) ok = fchmod(fd, st.st_mode & 07700) == 0;
  // Saved before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  if (!ok) fail(error);
}

}  // namespace

// The names stand in the order of the enum values, so spcWEB (2) is the third; a new type must be
// added in both places. The static keeps the returned pointer valid.
const TEnumType* J3ConnectionTypeInfo() {
  static const TEnumType type{"TJ3ConnectionType", {"spcIP", "spcDCOM", "spcWEB", "spcLocalHost"}};
  return &type;
}

// Copies the secrets too, including Password, and AllowUnencrypted, which no load sets. A new
// field has to be added here by hand or copies will lack it.
void TJ3ConnectionParams::Assign(TPersistent* Source) {
  if (!Source || !Source->Is<TJ3ConnectionParams>()) return TPersistent::Assign(Source);
  const auto& s = *static_cast<TJ3ConnectionParams*>(Source);
  ConnectionType = s.ConnectionType;
  Host = s.Host;
  Port = s.Port;
  Url = s.Url;
  IISUser = s.IISUser;
  IISPass = s.IISPass;
  Proxy = s.Proxy;
  ProxyPass = s.ProxyPass;
  Intercept = s.Intercept;
  Org = s.Org;
  HttpPort = s.HttpPort;
  UserName = s.UserName;
  Password = s.Password;
  HPassword = s.HPassword;
  WindowsUser = s.WindowsUser;
  AppCode = s.AppCode;
  AppName = s.AppName;
  AppId = s.AppId;
  AllowUnencrypted = s.AllowUnencrypted;
}

void TJ3ConnectionParams::LoadFromRegistry(TRegistry& Registry) {
  ConnectionType =
      Registry.ValueExists("ConnType") ? StoredType(Registry.ReadInteger("ConnType")) : spcIP;
  // An absent value leaves the target alone, so loading into a used object can mix old and new
  // settings; a fresh object keeps its port "211".
  auto read = [&Registry](const char* name, std::string& target) {
    if (Registry.ValueExists(name)) target = Registry.ReadString(name);
  };
  read("Host", Host);
  read("Port", Port);
  read("URL", Url);
  read("Intercept", Intercept);
  read("IISUser", IISUser);
  read("IISPass", IISPass);
  read("Proxy", Proxy);
  read("ProxyPass", ProxyPass);
  read("Org", Org);
  read("HttpPort", HttpPort);
  read("UserName", UserName);
  read("HPass", HPassword);
  if (Registry.ValueExists("WindowsUser")) WindowsUser = Registry.ReadBool("WindowsUser");
  read("AppCode", AppCode);
  read("AppName", AppName);
}

void TJ3ConnectionParams::SaveToRegistry(TRegistry& Registry, bool SavePasswords) {
  // Comes before the first write, so a refusal throws while the stored values are still unchanged.
  // If all the secrets are empty, the file's rights are left as they are.
  if (SavePasswords && HoldsSecret(*this)) {
    const std::string store = TRegistry::StoreFileName();
    std::string dir;
    // Opening with O_CREAT makes the file but not its directory, hence this step. The cut keeps
    // the final slash: "/a/b/store" gives "/a/b/". If the path cannot be converted, the step is
    // skipped and MakeOwnerOnly reports a missing directory.
    if (TrySysPathToAnsi(store.substr(0, store.rfind('/') + 1), dir)) ForceDirectories(dir);
    MakeOwnerOnly(store);
  }
  // With SavePasswords even an empty secret is written, which replaces an older one. Without it a
  // value left by an earlier save is deleted, so it cannot outlive the choice.
  auto secret = [&Registry, SavePasswords](const char* name, const std::string& value) {
    if (SavePasswords)
      Registry.WriteString(name, value);
    else if (Registry.ValueExists(name))
      Registry.DeleteValue(name);
  };
  Registry.WriteInteger("ConnType", ConnectionType);
  Registry.WriteString("Host", Host);
  Registry.WriteString("URL", Url);
  Registry.WriteString("Intercept", Intercept);
  Registry.WriteString("IISUser", IISUser);
  secret("IISPass", IISPass);
  Registry.WriteString("Port", Port);
  Registry.WriteString("Proxy", Proxy);
  secret("ProxyPass", ProxyPass);
  Registry.WriteString("Org", Org);
  Registry.WriteString("HttpPort", HttpPort);
  Registry.WriteString("UserName", UserName);
  secret("HPass", HPassword);
  Registry.WriteBool("WindowsUser", WindowsUser);
  Registry.WriteString("AppCode", AppCode);
  Registry.WriteString("AppName", AppName);
}

// Unlike the registry load, this overwrites every property it reads, with the default when the key
// is absent. AppName, AppId, Agent and Password are not read and keep their values.
void TJ3ConnectionParams::LoadFromIni(TCustomIniFile& Ini) {
  ConnectionType = StoredType(Ini.ReadInteger(kConnection, "ConnType", spcIP));
  Host = Ini.ReadString(kConnection, "Host", "");
  Port = Ini.ReadString(kConnection, "Port", "211");
  Url = Ini.ReadString(kConnection, "URL", "");
  Intercept = Ini.ReadString(kConnection, "Intercept", "");
  IISUser = Ini.ReadString(kConnection, "IISUser", "");
  IISPass = Ini.ReadString(kConnection, "IISPass", "");
  Proxy = Ini.ReadString(kConnection, "Proxy", "");
  ProxyPass = Ini.ReadString(kConnection, "ProxyPass", "");
  Org = Ini.ReadString(kConnection, "Org", "");
  HttpPort = Ini.ReadString(kConnection, "HttpPort", "");
  UserName = Ini.ReadString(kLogin, "UserName", "");
  HPassword = Ini.ReadString(kLogin, "HPass", "");
  AppCode = Ini.ReadString(kLogin, "AppCode", "");
  WindowsUser = Ini.ReadBool(kLogin, "WindowsUser", false);
}

void TJ3ConnectionParams::SaveToIni(TCustomIniFile& Ini, bool SavePasswords) {
  // The INI file's directory must already exist, as only the file itself can be created here.
  if (SavePasswords && HoldsSecret(*this)) MakeOwnerOnly(ToSysPath(Ini.FileName()));
  // Follows the registry save's rule for secrets, with the section as an extra argument because
  // HPass lives under Login and the other two under Connection.
  auto secret = [&Ini, SavePasswords](const char* section, const char* key,
                                      const std::string& value) {
    if (SavePasswords)
      Ini.WriteString(section, key, value);
    else if (Ini.ValueExists(section, key))
      Ini.DeleteKey(section, key);
  };
  Ini.WriteInteger(kConnection, "ConnType", ConnectionType);
  Ini.WriteString(kConnection, "Host", Host);
  Ini.WriteString(kConnection, "Port", Port);
  Ini.WriteString(kConnection, "URL", Url);
  Ini.WriteString(kConnection, "Intercept", Intercept);
  Ini.WriteString(kConnection, "IISUser", IISUser);
  secret(kConnection, "IISPass", IISPass);
  Ini.WriteString(kConnection, "Proxy", Proxy);
  secret(kConnection, "ProxyPass", ProxyPass);
  Ini.WriteString(kConnection, "Org", Org);
  Ini.WriteString(kConnection, "HttpPort", HttpPort);
  Ini.WriteString(kLogin, "UserName", UserName);
  secret(kLogin, "HPass", HPassword);
  Ini.WriteString(kLogin, "AppCode", AppCode);
  Ini.WriteBool(kLogin, "WindowsUser", WindowsUser);
}

void TJ3ConnectionParams::LoadFromXML(const TXmlDocument& Document) {
  const TXmlElement root = Document.DocumentElement();
  // Any other root, or none, leaves every property as it was, and the caller gets no sign of it.
  if (!root || root.NodeName() != "connection") return;
  // Taken as is: a number outside the known types makes the session refuse to connect.
  ConnectionType =
      static_cast<TJ3ConnectionType>(StrToIntDef(XmlGetAttrString(root, "type"), ConnectionType));
  Host = XmlGetAttrString(root, "host");
  Intercept = XmlGetAttrString(root, "intercept");
  // An absent port gives empty text here, not the "211" that the INI load falls back to.
  Port = XmlGetAttrString(root, "port");
  Org = XmlGetAttrString(root, "org");
  UserName = XmlGetAttrString(root, "user");
  HPassword = XmlGetAttrString(root, "pass");
  // Only the exact text "1" counts as true. SaveToXML leaves the attribute out for false, and its
  // absence reads back as false.
  WindowsUser = XmlGetAttrString(root, "windows-user") == "1";
  AppCode = XmlGetAttrString(root, "app");
}

void TJ3ConnectionParams::SaveToXML(TXmlDocument& Document, bool SavePasswords) {
  // Both checks precede the creation of the root, so a refused document stays unchanged.
  if (!Document) throw Exception("No XML document to save the connection to");
  if (Document.DocumentElement())
    throw Exception("Only one top level element is allowed in an XML document.");
  const TXmlElement root = Document.CreateDocumentElement("connection");
  XmlSetAttrString(root, "type", std::to_string(ConnectionType));
  XmlSetAttrString(root, "host", Host);
  XmlSetAttrString(root, "intercept", Intercept);
  XmlSetAttrString(root, "port", Port);
  XmlSetAttrString(root, "org", Org);
  XmlSetAttrString(root, "user", UserName);
  // The root is new, so there is no old "pass" to remove; leaving it out makes a later load set
  // HPassword to empty text.
  if (SavePasswords) XmlSetAttrString(root, "pass", HPassword);
  if (WindowsUser) XmlSetAttrString(root, "windows-user", "1");
  XmlSetAttrString(root, "app", AppCode);
}

void PublishConnectionParams() {
  // Later calls return at once, so the properties are published a single time.
  static bool done = false;
  if (done) return;
  done = true;
  using P = TJ3ConnectionParams;
  // A published string property backed by a field; secrets read as ''.
  auto text = [](std::string P::*field, bool secret = false) {
    // The member pointer lets one getter and setter pair serve any string field. For a secret only
    // the getter differs: after a script sets HPassword to "x" it reads back '', while the field
    // holds "x" and a save can store it.
    return std::make_pair([field, secret](P& p) { return secret ? std::string() : p.*field; },
                          [field](P& p, std::string v) { p.*field = std::move(v); });
  };
  auto add = [](TPublisher<P>& pub, const char* name, auto accessors) -> TPublisher<P>& {
    return pub.String(name, accessors.first, accessors.second);
  };
  TPublisher<P> pub = Publish<P>();
  add(pub, "Agent", text(&P::Agent));
  add(pub, "AppCode", text(&P::AppCode));
  add(pub, "AppId", text(&P::AppId));
  add(pub, "AppName", text(&P::AppName));
  // The value travels as its number, which must match the position of the name in
  // J3ConnectionTypeInfo: 2 for spcWEB.
  pub.Enumeration(
      "ConnectionType", J3ConnectionTypeInfo(),
      [](P& p) { return static_cast<Integer>(p.ConnectionType); },
      [](P& p, Integer v) { p.ConnectionType = static_cast<TJ3ConnectionType>(v); });
  add(pub, "Host", text(&P::Host));
  add(pub, "HPassword", text(&P::HPassword, true));
  add(pub, "HttpPort", text(&P::HttpPort));
  add(pub, "IISPass", text(&P::IISPass, true));
  add(pub, "IISUser", text(&P::IISUser));
  add(pub, "Intercept", text(&P::Intercept));
  pub.Boolean(
      "WindowsUser", [](P& p) { return p.WindowsUser; }, [](P& p, bool v) { p.WindowsUser = v; });
  add(pub, "Org", text(&P::Org));
  add(pub, "Password", text(&P::Password, true));
  add(pub, "Port", text(&P::Port));
  add(pub, "Proxy", text(&P::Proxy));
  add(pub, "ProxyPass", text(&P::ProxyPass, true));
  add(pub, "Url", text(&P::Url));
  add(pub, "UserName", text(&P::UserName));
}
