// The library's start-up and the life of the registrators in a session.
#include <gtest/gtest.h>

#include "documents/document.h"
#include "documents/import_doc.h"
#include "documents/mapped_xml_importer.h"
#include "documents/sax_parser.h"
#include "documents/xml_dataset_importer.h"
#include "foundation/comm_port.h"
#include "foundation/core_classes.h"
#include "foundation/http_request.h"
#include "platform/db/dbase_table.h"
#include "platform/rtti.h"
#include "script_library/security/soap_message.h"
#include "script_library/tests/script_library_fixture.h"
#include "script_library/tj3_cryptapi_rtti.h"
#include "script_library/tj3_rtti.h"
#include "session/session_registries.h"

using namespace scriptlib;

namespace {

// Checks what a session offers to scripts once the library has started: the registrators listed on
// it, the ability to compile and run script text, and the published members of the bound classes.
// The fixture's SetUp performs the start-up and then creates Session before each test body, so the
// first two tests use that session directly or through Eval and Error. The last test reads only
// class tables and runs no script.
class RegistratorsTest : public ScriptLibraryTest {};

// Order counts here, because the names are compared as a sequence. Only the last eight are taken,
// so a registrator standing in front of them does not disturb the result, while one added behind
// them does.
TEST_F(RegistratorsTest, EverySessionHasTheEightRegistratorsInOrder) {
  const char* expected[] = {"TJ3RTTI",      "TJ3ExpImpRTTI", "TJ3FileSystemRTTI", "TJ3DbfRTTI",
                            "TJ3RegExRTTI", "TJ3XmlRTTI",    "TJ3HttpRTTI",       "TJ3CryptAPIRTTI"};
  // SetUp has already made this call through StartLibrary, before it created Session.
  StartScriptLibraryUnit();  // again: nothing is listed twice
  std::vector<std::string> names;
  for (const auto& r : Session->Registrators()) names.push_back(r->ClassName());
  // The document binding's registrator, when linked, comes first.
  std::vector<std::string> tail(names.end() - std::min<size_t>(names.size(), 8), names.end());
  // With fewer than eight registrators the min above keeps the start iterator inside the vector,
  // and the comparison then fails on the shorter list.
  EXPECT_EQ(tail, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

TEST_F(RegistratorsTest, ScriptsRunUnderTheSessionScript) {
  // Eval wraps the expression in a function Test, so the 3 has passed through compiling, calling
  // and returning a result.
  EXPECT_EQ(Eval("1 + 2").AsInteger(), 3);
  // The assignment has no right-hand side. Error returns "(no error)" only when nothing is raised,
  // so this asks for a failure without fixing its wording.
  EXPECT_NE(Error("function Test: Variant; begin Result := ; end; begin end."), "(no error)");
}

// The published properties and events the classes list, which scripts
// reach through the engine's exposure of published members alone: each is
// in the class's table (its own or an ancestor's).
TEST_F(RegistratorsTest, EveryListedPublishedMemberIsPublished) {
  // Each row pairs a class with the member names a script may use on it. A name added to or
  // removed from a class has to be changed here as well.
  struct Row {
    TClassRef Class;
    std::vector<std::string> Names;
  } rows[] = {
      {TDocument::StaticClass(), {"AllowVisualEdit", "ShortName", "Name", "Tag"}},
      {TSAXParser::StaticClass(),
       {"XMLSource", "XMLString", "XMLStream", "PublicID", "SystemID", "UpdateLocation", "Line", "Column",
        "OnStartDocument", "OnEndDocument", "OnStartElement", "OnEndElement", "OnCharacters", "OnSkippedEntity",
        "OnError", "OnFatalError", "OnWarning", "OnnotationDecl", "OnunparsedEntityDecl", "OnelementDecl",
        "OnattributeDecl", "OninternalEntityDecl", "OnexternalEntityDecl", "OnStartDTD", "OnEndTDT",
        "OnStartEntity", "OnEndEntity", "OnStartCDATA", "OnEndCDATA", "OnComment"}},
      {TSAXParserEh::StaticClass(),
       {"XMLSource", "UpdateLocation", "PublicID", "SystemID", "Line", "Column", "DateFormat", "TimeFormat",
        "DateTimeFormat", "DateSeparator", "TimeSeparator", "RootNames", "ShowProgress", "FindRoot", "OnFindRoot",
        "NodeChain", "OnEvent", "FieldDefs"}},
      {TJ3SAXParser::StaticClass(),
       {"DateFormat", "DateSeparator", "DateTimeFormat", "TimeFormat", "TimeSeparator", "Session", "ShowProgress",
        "TransSize", "FieldDefs"}},
      {TJ3SAXParserRoot::StaticClass(), {"Parser", "Path"}},
      {TImportDoc::StaticClass(),
       {"Source", "Document", "SourceKey", "DestinationKey", "SaveDocAfterExec", "ProgressStep", "Progress",
        "ProgressMax", "Options", "EventKind", "OnNewDocument", "OnDeleteDocument", "OnUpdateDocument",
        "OnProgress"}},
      {TImportDocTableSource::StaticClass(), {"OnRecordFilter", "Table"}},
      {TCommPort::StaticClass(), {"Port", "BaudRate", "StopBits", "Parity", "ByteSize"}},
      {TSSLOptions::StaticClass(),
       {"CertFile", "RootCertFile", "VerifyDirs", "DHParamsFile", "KeyFile", "Method", "Password"}},
      {THTTPRequest::StaticClass(),
       {"Url", "Protocol", "ContentType", "Charset", "EncodeData", "Headers", "LoginName", "LoginPassword",
        "ProxyServer", "ProxyPort", "ProxyLogin", "ProxyPassword", "Timeout", "UseSSL", "SSLOptions", "Response",
        "ResponseCode", "ResponseText", "ResponseData", "OnSuccess", "OnError"}},
      {TDbf::StaticClass(), {"TableName", "FilePath", "OpenMode", "ReadOnly", "Active"}},
      {TRegExParser::StaticClass(), {"RegEx", "Options", "Replacement", "OnMatch"}},
      {TSoapMessage::StaticClass(),
       {"Actor", "Algorithm", "C14nUrl", "CanonicalizeDigest", "DigestMethodUrl", "DsigUrl", "IdName",
        "IsIncludeCertificate", "ReverseSignature", "SignatureMethodUrl", "SignReferences", "SignTransforms",
        "SoapEnvUrl", "TokenEncodingUrl", "TokenValueUrl", "WsseUrl", "WsuUrl", "XAdESProfile", "TSA",
        "TimeStampAlgorithm", "XAdESEntityProfile", "IsIncludeKeyInfo", "DataObjects"}},
  };
  // EXPECT lets the loops go on after a failure, so one run reports every missing member, each as
  // class name and member name.
  for (const Row& r : rows)
    for (const std::string& name : r.Names) EXPECT_NE(GetPropInfo(r.Class, name), nullptr) << r.Class->Name << "." << name;
}

}  // namespace
