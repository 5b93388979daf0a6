// TJ3CryptAPIRTTI from scripts over the tests' crypto home, the time stamp
// from a loopback authority, and scripts that sign XML which xmlsec1 then
// verifies.
#include <gtest/gtest.h>

#include "foundation/data_object.h"
#include "foundation/object_values.h"
#include "script_library/security/tests/crypto_fixture.h"
#include "script_library/security/tests/http_test_server.h"
#include "script_library/tests/script_library_fixture.h"

using namespace crypto_test;
using namespace scriptlib;

namespace {

// Put in front of each script, so that several Boolean results can be joined into one string such
// as "111" and compared at once.
const char* kBool = "function B(X: Boolean): string; begin if X then Result := '1' else Result := '0'; end;\r\n";

// Runs scripts in a session made anew for each test, on top of the crypto home that CryptoHome
// provides. Run and Error take the same arguments and both prepend kBool; Run gives the routine's
// result, Error the message of its failure.
class CryptApiRtti : public CryptoHome {
 protected:
  void SetUp() override {
    StartLibrary();
    Session = std::make_unique<TJ3Session>(nullptr);
  }
  // One source may hold many routines; the name picks the one to call, and args are its parameters
  // in order.
  Variant Run(const std::string& source, const std::string& routine = "Test", const std::vector<Variant>& args = {}) {
    return RunIn(Session.get(), kBool + source, routine, args);
  }
  std::string Error(const std::string& source, const std::string& routine = "Test",
                    const std::vector<Variant>& args = {}) {
    return ErrorIn(Session.get(), kBool + source, routine, args);
  }
  // xmlsec1's verdict on a file, with Alice's certificate as the key.
  bool XmlsecVerifies(const std::string& file, const std::string& args) {
    // Starts as a failure, so that only an exit code actually reported as 0 can pass.
    int rc = 1;
    // The tool's error output is merged into the captured text, so the test log shows why a
    // verification failed.
    std::string out = Shell("(xmlsec1 --verify --pubkey-cert-pem " + Dir + "/alice.pem " + args + " " + file + " 2>&1)", &rc);
    // Both the exit code and the word "OK" are required; otherwise the whole output is added to
    // the test's failure.
    if (rc == 0 && out.find("OK") != std::string::npos) return true;
    ADD_FAILURE() << out;
    return false;
  }
  std::unique_ptr<TJ3Session> Session;
};

TEST_F(CryptApiRtti, CertificatesAndProviders) {
  // Each routine covers one area and packs its findings into a single string, which the checks
  // below compare piece by piece. The objects a routine gets from the provider are freed before
  // the provider itself.
  const std::string source =
      "function Test(S: string): Variant;\r\n"
      "var p: TCryptoProvider; c: TCertificate;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  c := p.FindCertificate('', 'Alice Test', '');\r\n"
      "  Result := c.GetTextSignatureValue(S);\r\n"
      "  c.Free;\r\n"
      "  p.Free;\r\n"
      "end;\r\n"
      "function Props: Variant;\r\n"
      "var p: TCryptoProvider; c: TCertificate;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  c := p.FindCertificate('', 'Alice Test', '');\r\n"
      "  Result := c.IssuedTo + '|' + c.IssuedBy + '|' + c.Email + '|' + IntToStr(c.SignatureAlgorithmId) + '|' +\r\n"
      "    c.PrivateKey + '|' + B(c.Provider = p) + B(c.Context <> 0) + B(c.IsSecureEmail);\r\n"
      "  c.Free;\r\n"
      "  p.Free;\r\n"
      "end;\r\n"
      "function Context: Variant;\r\n"
      "var p: TCryptoProvider;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  p.AcquireContext;\r\n"
      "  Result := B(p.ContextAcquired) + '[' + p.ContextContainer + ']' + B(p.ContextLocal);\r\n"
      "  p.ReleaseContext;\r\n"
      "  Result := Result + B(p.ContextAcquired);\r\n"
      "  p.Free;\r\n"
      "end;\r\n"
      "function Stores: Variant;\r\n"
      "var p: TCryptoProvider; h: Integer;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  Result := IntToStr(p.OpenStore('NoSuchStore'));\r\n"
      "  p.CloseStore(0);\r\n"
      "  h := p.OpenStore('MY');\r\n"
      "  Result := Result + B(h <> 0);\r\n"
      "  p.CloseStore(h);\r\n"
      "  p.Free;\r\n"
      "end;\r\n"
      "function List: Variant;\r\n"
      "var p: TCryptoProvider; l: TCertificateList;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  l := p.GetCertificates('ROOT');\r\n"
      "  Result := IntToStr(l.Count) + ' ' + l[0].IssuedTo + ' ' + l.Items[0].Subject;\r\n"
      "  l.Free;\r\n"
      "  p.Free;\r\n"
      "end;\r\n"
      "procedure Assign;\r\n"
      "var p: TCryptoProvider; l: TCertificateList; c: TCertificate;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  c := p.FindCertificate('', 'Alice Test', '');\r\n"
      "  l := p.GetCertificates('MY');\r\n"
      "  try\r\n"
      "    l.Items[0] := c;\r\n"
      "  finally\r\n"
      "    l.Free; c.Free; p.Free;\r\n"
      "  end;\r\n"
      "end;\r\n"
      "function Api: Variant;\r\n"
      "var a: TCryptoAPI;\r\n"
      "begin\r\n"
      "  a := TCryptoAPI.Create(nil);\r\n"
      "  Result := IntToStr(a.ProviderCount) + ' ' + IntToStr(a.Providers[0].ProviderType) + ' ' + B(a.Provider[a.Providers[0].Name] = a.Providers[0]);\r\n"
      "  a.Free;\r\n"
      "end;\r\n"
      "begin end.";
  // The expected values come from the same certificate opened directly in C++, so no signature or
  // algorithm number has to be written into the test.
  TCryptoProvider rsa("", 1);
  auto alice = rsa.FindCertificate("", "Alice Test", "");
  ASSERT_TRUE(alice);
  const std::string text = "text to sign";
  // Comparing two separate signatures works only because the same key, text and algorithm give the
  // same bytes each time.
  EXPECT_EQ(VarToStr(Run(source, "Test", {text})),
            alice->GetTextSignatureValue(text, alice->SignatureAlgorithmId, ktKeyExchange));
  // The closing 111 stands for three checks: the certificate refers back to the provider that
  // found it, its context is not zero, and it is marked for secure e-mail.
  EXPECT_EQ(VarToStr(Run(source, "Props")), "Alice Test|Test CA|alice@example.org|" +
                                                std::to_string(alice->SignatureAlgorithmId) + "|alice|111");
  // Reads as: acquired, an empty container name in the brackets, not local, and no longer acquired
  // after ReleaseContext.
  EXPECT_EQ(VarToStr(Run(source, "Context")), "1[]00");
  // The 0 is the handle of a store that does not exist, which CloseStore then accepts without an
  // error; the 1 says that MY opened with a handle other than 0.
  EXPECT_EQ(VarToStr(Run(source, "Stores")), "01");
  // The name is read through l[0] and the subject through l.Items[0], so the default property and
  // the named one are both exercised.
  EXPECT_EQ(VarToStr(Run(source, "List")), "1 Test CA CN=Test CA, O=Zarvo Tests");
  // Items can be read but has no branch for writing. The script's finally block still frees its
  // objects, and the error passes through it to the caller.
  EXPECT_EQ(Error(source, "Assign"), RU("Свойство \"ITEMS\" для класса \"TCertificateList\" не реализовано."));
  const std::string api = VarToStr(Run(source, "Api"));
  // The count and type of providers are not fixed by the test, so only the end is compared: the 1
  // says that looking a provider up by its name gives the same object as looking it up by index.
  // The full text is printed on failure.
  EXPECT_EQ(api.substr(api.size() - 2), " 1") << api;
}

// A script opens a Cyrillic store by its name in another case.
TEST_F(CryptApiRtti, CyrillicStoreNamesOpenInAnyCase) {
  // The folder has only its first letter in upper case, while the scripts below ask for all upper
  // and all lower case, so an exact comparison of names would find neither.
  const std::string folder = Home + "/stores/" + AnsiToSysPath(RU("Личное"));
  // A store is a folder of certificate files here; the copied ca.cer is what makes the expected
  // answer "1 Test CA".
  Shell("mkdir -p '" + folder + "' && cp " + Home + "/stores/ROOT/ca.cer '" + folder + "/'");
  const std::string source =
      "function Test(Name: string): Variant;\r\n"
      "var p: TCryptoProvider; h: Integer; l: TCertificateList;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  h := p.OpenStore(Name);\r\n"
      "  p.CloseStore(h);\r\n"
      "  l := p.GetCertificates(Name);\r\n"
      "  Result := B(h <> 0) + ' ' + l[0].IssuedTo;\r\n"
      "  l.Free;\r\n"
      "  p.Free;\r\n"
      "end;\r\n"
      "begin end.";
  // RU converts the literal to the encoding scripts use, while the failure message keeps it as
  // written.
  for (const char* name : {"ЛИЧНОЕ", "личное"}) EXPECT_EQ(VarToStr(Run(source, "Test", {Variant(RU(name))})), "1 Test CA") << name;
  // Removed again so that the extra store is not left in the crypto home for later tests.
  Shell("rm -rf '" + folder + "'");
}

TEST_F(CryptApiRtti, EnvelopedMessagesOfDataObjects) {
  const std::string source =
      "function Sign(D: Variant): Variant;\r\n"
      "var p: TCryptoProvider; c: TCertificate;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  c := p.FindCertificate('', 'Alice Test', '');\r\n"
      "  Result := c.Sign(D, False, True);\r\n"
      "  c.Free; p.Free;\r\n"
      "end;\r\n"
      "function Verify(D: Variant): Variant;\r\n"
      "var p: TCryptoProvider; c: TCertificate;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  c := p.FindCertificate('', 'Alice Test', '');\r\n"
      "  Result := c.VerifyEnveloped(D);\r\n"
      "  c.Free; p.Free;\r\n"
      "end;\r\n"
      "begin end.";
  // The test owns this object; the script receives it only as a Variant and does not free it.
  std::unique_ptr<TDataObject> data(NewData("payload"));
  // The script hands back an object it does not free, so the test takes ownership here. The
  // pointer from the cast below only borrows it, and signedData has to live until Verify has run.
  std::unique_ptr<TObject> signedData(VarToObject(Run(source, "Sign", {ObjectToVar(data.get())})));
  auto* envelope = dynamic_cast<TDataObject*>(signedData.get());
  ASSERT_TRUE(envelope);
  // Only a rough check that the envelope holds much more than the seven characters of the payload;
  // the real proof is that Verify gives the payload back.
  EXPECT_GT(envelope->AsString().size(), 100u);
  std::unique_ptr<TObject> content(VarToObject(Run(source, "Verify", {ObjectToVar(envelope)})));
  // Asserted first, because the static_cast on the next line relies on it.
  ASSERT_TRUE(dynamic_cast<TDataObject*>(content.get()));
  EXPECT_EQ(static_cast<TDataObject*>(content.get())->AsString(), "payload");
  // Something that is no data object.
  EXPECT_NE(Error(source, "Verify", {Variant(12345)}), "(no error)");
}

TEST_F(CryptApiRtti, TimeStampFromALoopbackAuthority) {
  // The reply is computed from the request's body, so the stamp answers the query that was
  // actually sent.
  HttpTestServer tsa([](const std::string& body) { return std::make_pair(200, TsaReply(body)); });
  const std::string source =
      "function Test(Url, Hash: string): Variant;\r\n"
      "var q: TTSPQuery;\r\n"
      "begin\r\n"
      "  q := TTSPQuery.Create(nil);\r\n"
      "  q.Url := Url;\r\n"
      "  if q.GetTimeStamp(Hash, '1.3.14.3.2.26') then\r\n"
      "    Result := IntToStr(q.TSAStatus) + ' ' + B(Length(q.EncapsulatedTimeStamp) > 0) + ' ' + q.Asn1ResponseXml\r\n"
      "  else\r\n"
      "    Result := 'failed';\r\n"
      "  q.Free;\r\n"
      "end;\r\n"
      "begin end.";
  // Twenty bytes, the length of a SHA-1 digest, given ready made: the script passes them on
  // without hashing anything.
  const std::string hash(20, '\x5A');
  const std::string out = VarToStr(Run(source, "Test", {tsa.Url(), hash}));
  // Status 0, then 1 for a time stamp that is not empty, then the first character of the
  // response's XML.
  EXPECT_EQ(out.substr(0, 5), "0 1 <") << out;
  EXPECT_EQ(tsa.Requests(), 1);
}

// Replies that hold no status reach a script's try/except, from a time
// stamp asked for directly and from XAdES-T signing.
TEST_F(CryptApiRtti, BadTimeStampRepliesAreCaught) {
  // The handler captures this string by reference, so one server can give a different reply for
  // each case. It is declared before the server so that it outlives it, and it must be set before
  // the script runs.
  std::string reply;
  HttpTestServer tsa([&](const std::string&) { return std::make_pair(200, reply); });
  // Both routines catch the error inside the script and return its text, so the checks see exactly
  // what a script's author would see. In Sign the XAdES_T profile is what makes SignEntity ask for
  // a time stamp.
  const std::string source =
      "function Stamp(Url, Hash: string): Variant;\r\n"
      "var q: TTSPQuery;\r\n"
      "begin\r\n"
      "  q := TTSPQuery.Create(nil);\r\n"
      "  q.Url := Url;\r\n"
      "  try\r\n"
      "    q.GetTimeStamp(Hash, '1.3.14.3.2.26');\r\n"
      "    Result := 'status ' + IntToStr(q.TSAStatus);\r\n"
      "  except\r\n"
      "    Result := 'caught ' + ExceptionMessage;\r\n"
      "  end;\r\n"
      "  q.Free;\r\n"
      "end;\r\n"
      "function Sign(Url: string): Variant;\r\n"
      "var p: TCryptoProvider; c: TCertificate; m: TSoapMessage;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  c := p.FindCertificate('', 'Alice Test', '');\r\n"
      "  m := TSoapMessage.Create(nil);\r\n"
      "  m.BuildFromWide('<ns:Request xmlns:ns=\"urn:req\"><ns:Item>1</ns:Item></ns:Request>');\r\n"
      "  m.SignatureMethodUrl := 'http://www.w3.org/2000/09/xmldsig#rsa-sha1';\r\n"
      "  m.DigestMethodUrl := 'http://www.w3.org/2000/09/xmldsig#sha1';\r\n"
      "  m.Algorithm := 32772;\r\n"
      "  m.XAdESEntityProfile := XAdES_T;\r\n"
      "  m.TimeStampAlgorithm := '1.3.14.3.2.26';\r\n"
      "  m.TSA.Url := Url;\r\n"
      "  try\r\n"
      "    m.SignEntity(c, '/ns:Request');\r\n"
      "    Result := 'signed';\r\n"
      "  except\r\n"
      "    Result := 'caught ' + ExceptionMessage;\r\n"
      "  end;\r\n"
      "  m.Free; c.Free; p.Free;\r\n"
      "end;\r\n"
      "begin end.";
  // Common start of the messages for a status that was found but is not acceptable; each case adds
  // the offending value and the closing bracket.
  const std::string noStatus = "caught Parse error TSA response: PkiStatus is no status number (";
  // The replies carry explicit lengths because some contain zero bytes, at which a plain string
  // literal would end. The messages show how a bad number is reported: one of nine bytes as hex
  // digits, while 2147483649, which is too large for a signed 32-bit integer, and -2 appear in
  // decimal.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\x30\x0D\x30\x0B\x02\x09\x01\x02\x03\x04\x05\x06\x07\x08\x09", 15),
       noStatus + "010203040506070809)"},
      {std::string("\x30\x09\x30\x07\x02\x05\x00\x80\x00\x00\x01", 11), noStatus + "2147483649)"},
      {std::string("\x30\x05\x30\x03\x02\x01\xFE", 7), noStatus + "-2)"},
      {std::string("\x30\x05\x30\x03\x04\x01\x00", 7), "caught Parse error TSA response: can't find PkiStatus"},
      {std::string("\x30\x0A\x30\x08\x02\x01", 6), "caught Parse error TSA response: the reply is cut short"},
  };
  const std::string hash(20, '\x5A');
  for (const auto& [bytes, message] : cases) {
    reply = bytes;
    // The same text is expected from both routines: signing passes the time stamp's parse error on
    // unchanged.
    EXPECT_EQ(VarToStr(Run(source, "Stamp", {tsa.Url(), hash})), message);
    EXPECT_EQ(VarToStr(Run(source, "Sign", {tsa.Url()})), message);
  }
  // A reply that parses but reports a status other than success. Asked directly, GetTimeStamp
  // raises nothing and leaves the 2 in TSAStatus; signing cannot go on without a stamp and raises
  // an error of its own.
  reply = std::string("\x30\x05\x30\x03\x02\x01\x02", 7);
  EXPECT_EQ(VarToStr(Run(source, "Stamp", {tsa.Url(), hash})), "status 2");
  EXPECT_EQ(VarToStr(Run(source, "Sign", {tsa.Url()})), "caught Error on TSA response (PKI status: 2)");
}

// A script builds a request, signs it with a certificate it found and
// writes it; xmlsec1 verifies the file. The same with SignEntity and an
// XAdES-T time stamp from the loopback authority.
TEST_F(CryptApiRtti, ScriptSignedFilesVerify) {
  HttpTestServer tsa([](const std::string& body) { return std::make_pair(200, TsaReply(body)); });
  // Request builds the XML through the script's own DOM helpers, with a Cyrillic text in it, and
  // both signing routines start from that text. Settings are made after BuildFromWide and before
  // signing. Envelope writes its file without a byte order mark, Entity leaves the argument out.
  const std::string source =
      "function Request: WideString;\r\n"
      "var root, item: Variant;\r\n"
      "begin\r\n"
      "  root := XmlCreateRoot('ns:Request');\r\n"
      "  XmlSetAttrString(root, 'xmlns:ns', 'urn:req');\r\n"
      "  item := XmlCreateElement(root, 'ns:Item');\r\n"
      "  XmlSetAttrInteger(item, 'n', 1);\r\n"
      "  item.text := '" + RU("Товар") + "';\r\n"
      "  Result := root.xml;\r\n"
      "end;\r\n"
      "procedure Sha1(m: TSoapMessage);\r\n"
      "begin\r\n"
      "  m.SignatureMethodUrl := 'http://www.w3.org/2000/09/xmldsig#rsa-sha1';\r\n"
      "  m.DigestMethodUrl := 'http://www.w3.org/2000/09/xmldsig#sha1';\r\n"
      "  m.Algorithm := 32772;\r\n"
      "end;\r\n"
      "procedure Envelope(FileName: string);\r\n"
      "var p: TCryptoProvider; c: TCertificate; m: TSoapMessage;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  c := p.FindCertificate('', 'Alice Test', '');\r\n"
      "  m := TSoapMessage.Create(nil);\r\n"
      "  m.BuildFromWide(Request);\r\n"
      "  Sha1(m);\r\n"
      "  m.IdName := 'wsu:Id';\r\n"
      "  m.SignReferences.Add('body');\r\n"
      "  m.SignTransforms.Add(XmlC14nUrl);\r\n"
      "  m.Sign(c);\r\n"
      "  XmlUtf8ToFile(FileName, m.AsUtf8String, False);\r\n"
      "  m.Free; c.Free; p.Free;\r\n"
      "end;\r\n"
      "procedure Entity(FileName, Url: string);\r\n"
      "var p: TCryptoProvider; c: TCertificate; m: TSoapMessage;\r\n"
      "begin\r\n"
      "  p := TCryptoProvider.Create('', 1);\r\n"
      "  c := p.FindCertificate('', 'Alice Test', '');\r\n"
      "  m := TSoapMessage.Create(nil);\r\n"
      "  m.BuildFromWide(Request);\r\n"
      "  Sha1(m);\r\n"
      "  m.XAdESEntityProfile := XAdES_T;\r\n"
      "  m.TimeStampAlgorithm := '1.3.14.3.2.26';\r\n"
      "  m.TSA.Url := Url;\r\n"
      "  m.SignEntity(c, '/ns:Request');\r\n"
      "  XmlUtf8ToFile(FileName, m.AsUtf8String);\r\n"
      "  m.Free; c.Free; p.Free;\r\n"
      "end;\r\n"
      "begin end.";
  const std::string envelope = Dir + "/script_envelope.xml", entity = Dir + "/script_entity.xml";
  Run(source, "Envelope", {envelope});
  // xmlsec1 has to be told which attribute of which element is an ID, since the file has no DTD to
  // say so; without this it could not resolve the reference to the body.
  EXPECT_TRUE(XmlsecVerifies(envelope, "--id-attr:Id Body"));
  // The literal here is UTF-8, so finding it shows that the text survived the way from the
  // script's encoding into the file.
  EXPECT_NE(ReadFile(envelope).find("Товар"), std::string::npos);
  Run(source, "Entity", {entity, tsa.Url()});
  // Counted after both runs: the one request belongs to Entity, and signing the envelope asked for
  // no stamp.
  EXPECT_EQ(tsa.Requests(), 1);
  const std::string signedEntity = ReadFile(entity);
  // Entity calls XmlUtf8ToFile without its last argument, so the mark shows that the default of
  // True reached the handler.
  EXPECT_EQ(signedEntity.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(signedEntity.find("EncapsulatedTimeStamp"), std::string::npos);
  // The signature also refers to its own SignedProperties element, so that is the element whose Id
  // has to be declared here.
  EXPECT_TRUE(XmlsecVerifies(entity, "--id-attr:Id SignedProperties"));
}

}  // namespace
