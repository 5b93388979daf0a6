#pragma once
// TJ3ConnectionParams: everything needed to reach and log in to the
// application server (connection type and address, HTTP and proxy settings,
// interceptor, organisation, user, application), copied with Assign and
// stored in the key-value store, an INI file or an XML element.
//
// Secrets: Password is never stored. The stored password form (HPassword,
// "HPass") and the HTTP and proxy passwords are written only when the save
// is asked to with SavePasswords; otherwise they are left out and an old
// value in the target is removed. A file that receives a secret is made
// readable by its owner only before it is written.
#include <string>

#include "platform/persistent.h"
#include "platform/rtti.h"
#include "platform/types.h"

class TCustomIniFile;
class TRegistry;
class TXmlDocument;

enum TJ3ConnectionType : Byte {
  spcIP = 0,         // the socket transport to Host and Port
  spcDCOM = 1,       // the computer named by Host
  spcWEB = 2,        // HTTP to Url
  spcLocalHost = 3,  // the local computer
};
// Values above 3 can only come from an XML element; the session makes no
// connection for them.
const TEnumType* J3ConnectionTypeInfo();

class TJ3ConnectionParams : public TPersistent {
  ZARVO_CLASS(TJ3ConnectionParams, TPersistent)
  TJ3ConnectionParams() = default;

  std::string Agent;  // user agent of an HTTP connection
  std::string AppCode;
  std::string AppId;
  std::string AppName;
  TJ3ConnectionType ConnectionType = spcIP;
  std::string Host;       // server host (socket) or computer (DCOM)
  std::string HPassword;  // stored form of the password; only stored, never used
  std::string HttpPort;
  std::string IISPass;  // password of the HTTP connection
  std::string IISUser;
  std::string Intercept;  // name of the transport's data interceptor
  bool WindowsUser = false;
  std::string Org;       // organisation to switch to after login
  std::string Password;  // for the login response only
  std::string Port = "211";
  std::string Proxy;
  std::string ProxyPass;
  std::string Url;
  std::string UserName;
  // Whether login may go over a connection that agrees no key. Off unless
  // a caller turns it on; never stored or published.
  bool AllowUnencrypted = false;

  // From other parameters: every property but Agent. Anything else is
  // refused as the platform refuses it.
  void Assign(TPersistent* Source) override;

  // The caller opens the key; values missing there leave their property as
  // it is, except "ConnType", whose absence gives spcIP.
  virtual void LoadFromRegistry(TRegistry& Registry);
  virtual void SaveToRegistry(TRegistry& Registry, bool SavePasswords = false);
  // Sections "Connection" and "Login"; a missing key gives the empty text
  // (the port "211", the type spcIP, WindowsUser false).
  virtual void LoadFromIni(TCustomIniFile& Ini);
  virtual void SaveToIni(TCustomIniFile& Ini, bool SavePasswords = false);
  // The document element "connection" with one attribute per property
  // ("type", "host", "intercept", "port", "org", "user", "pass",
  // "windows-user", "app"). Loading reads only a root of exactly that name
  // (absent attributes read as '', a type that is no number keeps the
  // current one); saving makes that root and refuses a document that
  // already has one. The caller writes the document out (with "pass" in
  // it, to a file of its owner only).
  virtual void LoadFromXML(const TXmlDocument& Document);
  virtual void SaveToXML(TXmlDocument& Document, bool SavePasswords = false);
};

// Files the published properties (scripts see only these). The four
// secrets read as empty text there; they can be set.
void PublishConnectionParams();
