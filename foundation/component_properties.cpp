/*
 * Files the scriptable properties of four classes with the platform's run-time type information,
 * so that they can be read and written by name. Each entry pairs a property name with accessors:
 * for a plain data field they are generated from FieldOf, while Headers and SSLOptions go through
 * methods of THTTPRequest. Enumeration and set properties also point to a type description that
 * lists their element names. PublishFoundationComponents does all the filing in one pass.
 */
#include "foundation/component_properties.h"

#include "foundation/comm_port.h"
#include "foundation/file_utils.h"
#include "foundation/http_request.h"
#include "platform/rtti.h"
#include "platform/rtti_publish.h"

namespace {

// A public field of C as a published property's getter and setter.
template <class C, class V, V C::*Field>
struct FieldOf {
  // The member pointer is a template argument, so each field gets its own pair of plain static
  // functions whose addresses can be handed over without any stored state. Get returns a copy; a
  // change reaches the object only through Set.
  static V Get(C& c) { return c.*Field; }
  static void Set(C& c, V v) { c.*Field = std::move(v); }
};
// Expands to two arguments, getter then setter. Type must be the field's declared type, since the
// member pointer has to match it: StopBits is named with Byte even though it is filed through
// Integer.
#define ZARVO_FIELD(Cls, Type, Name) &FieldOf<Cls, Type, &Cls::Name>::Get, &FieldOf<Cls, Type, &Cls::Name>::Set
// Getter alone, for the response properties, which are filed without a setter.
#define ZARVO_READ(Cls, Type, Name) &FieldOf<Cls, Type, &Cls::Name>::Get

const TEnumType* FileOperationType() {
  // The static object is built on the first call and lives until the program ends, so the pointer
  // stays good after registration. Names are listed without values, so only their order can tie
  // them to the enumerators.
  static const TEnumType type{"TFileOperation", {"foCopy", "foDelete", "foMove", "foRename"}};
  return &type;
}
const TEnumType* FileOperFlagType() {
  // These name the elements of a set: the Options property passes this type for its elements and
  // the set's own type name beside it.
  static const TEnumType type{
      "TFileOperFlag",
      {"flAllowUndo", "flConfirmMouse", "flFilesOnly", "flMultiDest", "flNoConfirmation",
       "flNoConfirmMkDir", "flRenameOnCollision", "flSilent", "flSimpleProgress", "flNoErrorUI"}};
  return &type;
}
const TEnumType* SSLVersionType() {
  static const TEnumType type{"TSSLVersion",
                              {"sslvSSLv2", "sslvSSLv23", "sslvSSLv3", "sslvTLSv1", "sslvTLSv1_1",
                               "sslvTLSv1_2"}};
  return &type;
}

}  // namespace

void PublishFoundationComponents() {
  // Raised before the first Publish, so a call made during or after the filing returns without
  // filing a name twice.
  static bool done = false;
  if (done) return;
  done = true;
  // Setting any of these is a bare field store and does not touch a port that is already open. The
  // Byte fields share the Integer kind and carry "Byte" as their type name.
  Publish<TCommPort>()
      .String("Port", ZARVO_FIELD(TCommPort, std::string, Port))
      .Integer("BaudRate", ZARVO_FIELD(TCommPort, Integer, BaudRate))
      .Integer("StopBits", ZARVO_FIELD(TCommPort, Byte, StopBits), "Byte")
      .Integer("Parity", ZARVO_FIELD(TCommPort, Byte, Parity), "Byte")
      .Integer("ByteSize", ZARVO_FIELD(TCommPort, Byte, ByteSize), "Byte");
  Publish<TShellOperation>()
      .Enumeration("Operation", FileOperationType(), ZARVO_FIELD(TShellOperation, TFileOperation, Operation))
      .Set("Options", "TFileOperFlags", FileOperFlagType(),
           ZARVO_FIELD(TShellOperation, TFileOperFlags, Options))
      .String("Source", ZARVO_FIELD(TShellOperation, std::string, Source))
      .String("Destination", ZARVO_FIELD(TShellOperation, std::string, Destination))
      .String("ProgressTitle", ZARVO_FIELD(TShellOperation, std::string, ProgressTitle));
  // THTTPRequest exposes an object of this class as SSLOptions, and these entries make names such
  // as CertFile reachable on it.
  Publish<TSSLOptions>()
      .String("CertFile", ZARVO_FIELD(TSSLOptions, std::string, CertFile))
      .String("RootCertFile", ZARVO_FIELD(TSSLOptions, std::string, RootCertFile))
      .String("VerifyDirs", ZARVO_FIELD(TSSLOptions, std::string, VerifyDirs))
      .String("DHParamsFile", ZARVO_FIELD(TSSLOptions, std::string, DHParamsFile))
      .String("KeyFile", ZARVO_FIELD(TSSLOptions, std::string, KeyFile))
      .Enumeration("Method", SSLVersionType(), ZARVO_FIELD(TSSLOptions, TSSLVersion, Method))
      .String("Password", ZARVO_FIELD(TSSLOptions, std::string, Password));
  Publish<THTTPRequest>()
      .String("Url", ZARVO_FIELD(THTTPRequest, std::string, Url))
      .String("Protocol", ZARVO_FIELD(THTTPRequest, std::string, Protocol))
      .String("ContentType", ZARVO_FIELD(THTTPRequest, std::string, ContentType))
      .String("Charset", ZARVO_FIELD(THTTPRequest, std::string, Charset))
      .Boolean("EncodeData", ZARVO_FIELD(THTTPRequest, bool, EncodeData))
      .Class<TStrings>("Headers", &THTTPRequest::Headers, &THTTPRequest::SetHeaders)
      .String("LoginName", ZARVO_FIELD(THTTPRequest, std::string, LoginName))
      .String("LoginPassword", ZARVO_FIELD(THTTPRequest, std::string, LoginPassword))
      .String("ProxyServer", ZARVO_FIELD(THTTPRequest, std::string, ProxyServer))
      .Integer("ProxyPort", ZARVO_FIELD(THTTPRequest, Integer, ProxyPort))
      .String("ProxyLogin", ZARVO_FIELD(THTTPRequest, std::string, ProxyLogin))
      .String("ProxyPassword", ZARVO_FIELD(THTTPRequest, std::string, ProxyPassword))
      .Integer("Timeout", ZARVO_FIELD(THTTPRequest, Integer, Timeout))
      .Boolean("UseSSL", ZARVO_FIELD(THTTPRequest, bool, UseSSL))
      .Class<TSSLOptions>("SSLOptions", &THTTPRequest::SSLOptions, &THTTPRequest::SetSSLOptions)
      .WideString("Response", ZARVO_READ(THTTPRequest, std::u16string, Response))
      .String("ResponseData", ZARVO_READ(THTTPRequest, std::string, ResponseData))
      .Integer("ResponseCode", ZARVO_READ(THTTPRequest, Integer, ResponseCode))
      .String("ResponseText", ZARVO_READ(THTTPRequest, std::string, ResponseText))
      .Event<TNotifyEvent>("OnSuccess", "TNotifyEvent", ZARVO_FIELD(THTTPRequest, TNotifyEvent, OnSuccess))
      .Event<TNotifyEvent>("OnError", "TNotifyEvent", ZARVO_FIELD(THTTPRequest, TNotifyEvent, OnError));
}
