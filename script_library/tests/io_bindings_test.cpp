// The file, compression, HTTP and serial-port bindings as scripts call them,
// under an unconnected session's global script: compression round trips
// that zlib itself reads, the inflate cap, HTTPSend and the request class
// against a local HTTP server (handlers, streams), and a script reading a
// pseudo-terminal through TCommPort.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "foundation/tests/pty_pair.h"
#include "foundation/tests/raw_http_server.h"
#include "packet_engine/blob_codec.h"
#include "platform/os.h"
#include "platform/tests/scratch_folder.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "script_library/tests/script_library_fixture.h"
#include "script_library/zlib_strings.h"
#include "documents/script_binding.h"
#include "script_engine/script_object.h"

namespace {

using ::testing::HasSubstr;
using scriptlib::ScriptLibraryTest;

class IoBindings : public ScriptLibraryTest {};

// The file-system registrator's items in the session script: functions of
// "ctIO" but Sleep ("ctOther"), the file constants one byte wide.
TEST_F(IoBindings, TheFileSystemItemsAndTheirCategories) {
  TfsScript* script = ScriptOf(Session.get());
  // The list mixes functions, types and constants, since they share one name space in the script
  // and Find looks them all up the same way.
  const std::vector<std::string> expected = {
      "FileExists", "ValidFileName", "DeleteFile", "DirExists", "FileDateTime", "GetTempDir", "GetFileSize",
      "CopyFileEx", "MoveFileEx", "ForceDirectories", "NormalDir", "RenameFile", "ExtractFileDir",
      "ExtractFilePath", "ExtractFileName", "ExtractFileExt", "ExtractFileDrive", "THandle", "TExecState",
      "FileExecute", "FileExecuteWait", "faReadOnly", "faHidden", "faSysFile", "faVolumeID", "faDirectory",
      "faArchive", "faSymLink", "faAnyFile", "ListDir", "FindAndRegisterDLL", "ZCompressStr", "ZDecompressStr",
      "EncodeBase64", "DecodeBase64", "StreamWriteString", "TCommPort", "Sleep", "HTTPRequest", "HTTPSend",
      "WebServiceHTTPGet", "WebServiceHTTPPost", "WebServiceHTTPGetSP", "WebServiceHTTPPostSP",
      "SPOleObjectCall", "EncodeStreamBase64", "DecodeStreamBase64", "FileUtf8ToAnsi"};
  for (const std::string& name : expected) {
    TfsCustomVariable* item = script->Find(name);
    // Stops the test at the first missing name, unlike the category check below, which lets the
    // loop continue.
    ASSERT_NE(item, nullptr) << name;
    // Types and constants are not method helpers, so the cast gives null for them and only
    // functions have their category compared.
    if (auto* m = dynamic_cast<TfsMethodHelper*>(item)) {
      EXPECT_EQ(m->Category, name == "Sleep" ? "ctOther" : "ctIO") << name;
    }
  }
  // The type is checked as well as the presence of the name, because the file constants are meant
  // to be a byte and not a full Integer.
  EXPECT_EQ(Eval("faAnyFile").VarType(), varByte);
  EXPECT_EQ(Eval("esHidden").AsInteger(), 3);
  // A negative pause returns at once instead of sleeping without end.
  EXPECT_EQ(Run("function Test: Variant; begin Sleep(-1); Result := 1; end; begin end.").AsInteger(), 1);
}

// A script lists a folder holding a name Windows-1251 has no form for: the
// other names come as they are, that one with "?" for each such character.
TEST_F(IoBindings, ListDirShowsNamesOutsideTheCodePageWithQuestionMarks) {
  ScratchFolder dir;
  dir.Put("plain.txt", "");
  // RU gives the name in the script's code page. AnsiToSysPath turns it into the form the file
  // system uses, and FromSysPath below makes the opposite conversion for the folder's path.
  dir.Put(AnsiToSysPath(RU("итог.txt")), "");
  // The three bytes are the UTF-8 form of one character, so the script must see one "?" and not
  // three.
  dir.Put("\xE4\xB8\xAD.txt", "");  // a Chinese character
  const char source[] =
      "function Test(Dir: string): Variant;\r\n"
      "var s: TStringList;\r\n"
      "begin\r\n"
      "  s := TStringList.Create;\r\n"
      "  try ListDir(Dir, '*.txt', 0, s); Result := s.CommaText; finally s.Free; end;\r\n"
      "end;\r\n"
      "begin end.";
  // The expected names are in ascending order, not in the order the files were made: "?" comes
  // before "p", and the Cyrillic name comes last. None of them holds a space or comma, so
  // CommaText adds no quotes.
  EXPECT_EQ(VarToStr(Run(source, "Test", {Variant(FromSysPath(dir.Path()))})), "?.txt,plain.txt," + RU("итог.txt"));
}

const char kZlib[] =
    "function Z(S: string): string; begin Result := ZCompressStr(S); end;\r\n"
    "function U(S: string): string; begin Result := ZDecompressStr(S); end;\r\n"
    "begin end.";

// Calls zlib directly, so the output of ZCompressStr is judged without the library's own
// decompression. The result must fit the 64-byte buffer; longer data makes uncompress fail and
// gives "(not zlib)", so use short samples.
std::string Inflate(const std::string& z) {
  std::string out(64, '\0');
  // On entry len is the capacity of the buffer; uncompress replaces it with the number of bytes
  // written, and the resize below cuts the string to that.
  uLongf len = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(z.data()),
                 z.size()) != Z_OK)
    return "(not zlib)";
  out.resize(len);
  return out;
}

TEST_F(IoBindings, CompressionRoundTripsBytesThatZlibReads) {
  // The first sample is built with an explicit length of 5 because a plain literal would end at
  // its zero byte. It checks that strings pass through the script as raw bytes; the empty string
  // must also survive the round trip.
  for (const std::string& bytes : {std::string("a\0b\xff\x01", 5), std::string(), RU("Текст")}) {
    const std::string z = VarToStr(Run(kZlib, "Z", {Variant(bytes)}));
    EXPECT_EQ(Inflate(z), bytes);
    EXPECT_EQ(VarToStr(Run(kZlib, "U", {Variant(z)})), bytes);
  }
  // The first two bytes of a zlib stream, read as a big-endian number, must be divisible by 31.
  // "ab" is 0x6162 = 24930, which leaves 6, so the data is refused at the header.
  EXPECT_EQ(Error(kZlib, "U", {Variant("abc")}), "zlib: incorrect header check");
  std::string z = CompressBlob("damaged in the middle of its data");
  // The changed byte is in the middle, past the two-byte header, so the failure comes from the
  // data itself. Which zlib message results depends on the damage, so only the prefix is compared.
  z[z.size() / 2] ^= 0x55;
  EXPECT_THAT(Error(kZlib, "U", {Variant(z)}), HasSubstr("zlib: "));
}

TEST_F(IoBindings, AnInflationBombIsRefused) {
  // The default limit of 1 GB is checked before the test lowers it.
  EXPECT_EQ(ZDecompressLimit(), size_t(1) << 30);
  // The limit is not tied to a session or script, so the last line of this test has to restore it
  // for later tests. The checks between are EXPECT, which do not leave the function and so cannot
  // skip that line.
  SetZDecompressLimit(1 << 20);
  const std::string bomb = CompressBlob(std::string(2 << 20, '\0'));  // 2 MB in about 2 KB
  // Confirms that the input is small, so that the refusal below can only be due to the inflated
  // size: 2097152 bytes against a limit of 1048576.
  EXPECT_LT(bomb.size(), 4096u);
  EXPECT_EQ(Error(kZlib, "U", {Variant(bomb)}), "ZDecompressStr: the data inflates to more than 1048576 bytes");
  // Exactly 1048576 bytes are accepted: the limit is inclusive, and only data going beyond it is
  // refused.
  EXPECT_EQ(VarToStr(Run(kZlib, "U", {Variant(CompressBlob(std::string(1 << 20, 'x')))})).size(), 1u << 20);
  SetZDecompressLimit(kDefaultZDecompressLimit);
}

// Answers "seen METHOD PATH BODY", and 404 under /missing.
RawHttpServer::Answer Echo(const std::string& request) {
  // Cutting the request line at its last space drops the protocol version: "GET /a HTTP/1.1"
  // becomes "GET /a". With an empty body the answer is "seen GET /a " and keeps its trailing
  // space, which the expected texts below include.
  const std::string line = request.substr(0, request.find("\r\n"));
  // The body starts four bytes further on, after the blank line that ends the headers. The request
  // must contain that blank line.
  const size_t body = request.find("\r\n\r\n");
  const std::string text = "seen " + line.substr(0, line.rfind(' ')) + " " + request.substr(body + 4);
  // The leading space ties the match to the start of the path, so "/missing" deeper in a path
  // would not count.
  if (line.find(" /missing") != std::string::npos)
    return {RawHttpServer::Reply("HTTP/1.1 404 Not Found", "no page")};
  return {RawHttpServer::Reply("HTTP/1.1 200 OK", text)};
}

// R starts as 'before' so that the result shows whether HTTPSend replaced the var parameter, on
// failure as well as on success.
const char kSend[] =
    "function Send(Url, Method: string; Data: WideString): string;\r\n"
    "var R: WideString;\r\n"
    "begin\r\n"
    "  R := 'before';\r\n"
    "  if HTTPSend(Url, Method, Data, R) then Result := 'ok ' + R else Result := 'failed ' + R;\r\n"
    "end;\r\n"
    "begin end.";

TEST_F(IoBindings, HttpSendWritesTheAnswerBack) {
  RawHttpServer host(Echo);
  // The method is given in lower case, and the server must still receive "GET".
  EXPECT_EQ(VarToStr(Run(kSend, "Send", {Variant(host.Base() + "/a"), Variant("get"), Variant("")})),
            "ok seen GET /a ");
  // Data and R are WideString in the script, so the Cyrillic body also checks that the text comes
  // back unchanged after both conversions.
  EXPECT_EQ(VarToStr(Run(kSend, "Send", {Variant(host.Base() + "/b"), Variant("POST"), Variant(RU("тело"))})),
            "ok seen POST /b " + RU("тело"));
  // A 404 is not raised as an error: HTTPSend returns false and still stores the page's text in R.
  EXPECT_EQ(VarToStr(Run(kSend, "Send", {Variant(host.Base() + "/missing"), Variant("GET"), Variant("")})),
            "failed no page");
  // A method that HTTPSend does not support raises instead of returning false.
  EXPECT_EQ(Error(kSend, "Send", {Variant(host.Base()), Variant("PATCH"), Variant("")}),
            "Unsupported protocol 'PATCH'");
}

// The handlers are assigned by procedure name, as strings. Body is rewound before both SendStream
// calls, since writing or sending leaves its position at the end, and Answer is rewound before it
// is read. The last call passes Null to show that the answer stream may be omitted.
const char kRequest[] =
    "var Log: string;\r\n"
    "procedure Ok(Sender: TObject); begin Log := Log + 'success '; end;\r\n"
    "procedure Bad(Sender: TObject); begin Log := Log + 'error '; end;\r\n"
    "function Test(Base: string): string;\r\n"
    "var H: THTTPRequest; Body, Answer: TMemoryStream; S: string;\r\n"
    "begin\r\n"
    "  Log := '';\r\n"
    "  H := THTTPRequest.Create(nil);\r\n"
    "  try\r\n"
    "    H.OnSuccess := 'Ok';\r\n"
    "    H.OnError := 'Bad';\r\n"
    "    H.Url := Base + '/get';\r\n"
    "    if H.Get('') then Log := Log + H.Response + ' ';\r\n"
    "    H.Url := Base + '/post';\r\n"
    "    if H.Post('x') then Log := Log + H.Response + ' ';\r\n"
    "    H.Url := Base + '/missing';\r\n"
    "    if not H.Get('') then Log := Log + IntToStr(H.ResponseCode) + ' ';\r\n"
    "    H.Url := Base + '/stream';\r\n"
    "    Body := TMemoryStream.Create;\r\n"
    "    Body.Write('streamed', 8);\r\n"
    "    Body.Position := 0;\r\n"
    "    Answer := TMemoryStream.Create;\r\n"
    "    if H.SendStream(Body, Answer, 'POST') then begin\r\n"
    "      Answer.Position := 0;\r\n"
    "      Answer.Read(S, Answer.Size);\r\n"
    "      Log := Log + S + ' ';\r\n"
    "    end;\r\n"
    "    Body.Position := 0;\r\n"
    "    if H.SendStream(Body, Null, 'POST') then Log := Log + 'no-stream ';\r\n"
    "    Body.Free;\r\n"
    "    Answer.Free;\r\n"
    "  finally\r\n"
    "    H.Free;\r\n"
    "  end;\r\n"
    "  Result := Log;\r\n"
    "end;\r\n"
    "begin end.";

TEST_F(IoBindings, TheRequestsSettingsArePublished) {
  // No request is sent here. The defaults are visible in the result: Method 3, EncodeData True and
  // ResponseCode 0. The line break before the final 0 comes from Headers.Text, which ends its
  // lines with one.
  EXPECT_EQ(VarToStr(Run("function Test: Variant; var H: THTTPRequest;\r\n"
                         "begin\r\n"
                         "  H := THTTPRequest.Create(nil);\r\n"
                         "  H.SSLOptions.RootCertFile := 'ca.pem';\r\n"
                         "  H.Headers.Add('X-One: 1');\r\n"
                         "  Result := H.SSLOptions.RootCertFile + ' ' + VarToStr(H.SSLOptions.Method) + ' ' +\r\n"
                         "    VarToStr(H.EncodeData) + ' ' + H.Headers.Text + VarToStr(H.ResponseCode);\r\n"
                         "  H.Free;\r\n"
                         "end;\r\n"
                         "begin end.")),
            "ca.pem 3 True X-One: 1\r\n0");
}

TEST_F(IoBindings, TheRequestClassRunsTheScriptsHandlers) {
  RawHttpServer host(Echo);
  // A handler writes its word before the call returns, so "success" precedes the answer it belongs
  // to. The double space after "/get" is the echo's own trailing space plus the one the script
  // adds. The missing page gives "error" and then its code, 404, with no "success".
  EXPECT_EQ(VarToStr(Run(kRequest, "Test", {Variant(host.Base())})),
            "success seen GET /get  success seen POST /post x error 404 success seen POST /stream streamed "
            "success no-stream ");
}

TEST_F(IoBindings, AScriptReadsTheSerialPortUntilStop) {
  PtyPair pty;
  // The script is compiled once and kept, because Port and Lines are script globals that have to
  // survive from Start to Done. It is declared after pty, so it is destroyed first, while the
  // terminal still exists.
  std::unique_ptr<TJ3Script> script = CompileScriptText(Session.get(),
                                                        "var Port: TCommPort; Lines: TStringList;\r\n"
                                                        "procedure Start(Device: string);\r\n"
                                                        "begin\r\n"
                                                        "  Lines := TStringList.Create;\r\n"
                                                        "  Port := TCommPort.Create(nil);\r\n"
                                                        "  Port.Port := Device;\r\n"
                                                        "  Port.StartWait(Lines);\r\n"
                                                        "end;\r\n"
                                                        "function Read: string; begin Result := Lines.Text; end;\r\n"
                                                        "procedure Finish; begin Port.Stop; end;\r\n"
                                                        "procedure Done; begin Port.Free; Lines.Free; end;\r\n"
                                                        "begin end.");
  script->CallLoadedFunction("script", "Start", {Variant(pty.Slave())});
  pty.Send("123");
  // Keeps handling messages for 100 ms while the port is being read. The 5 ms wait keeps the loop
  // from spinning when there is nothing to handle.
  const auto pump = [] {
    for (UInt64 until = GetTickCount64() + 100; GetTickCount64() < until;) {
      ProcessMessages();
      WaitForMessages(5);
    }
  };
  pump();
  // The received "123" is one item of Lines; the line break is added by Text.
  EXPECT_EQ(VarToStr(script->CallLoadedFunction("script", "Read", {})), "123\r\n");
  script->CallLoadedFunction("script", "Finish", {});
  // The second text gets the same pumping time as the first, so its absence below means that
  // reading has stopped and not that it was checked too early.
  pty.Send("456");
  pump();
  EXPECT_EQ(VarToStr(script->CallLoadedFunction("script", "Read", {})), "123\r\n");  // nothing read after Stop
  // Done frees Port before Lines, because StartWait gave the port that list to fill.
  script->CallLoadedFunction("script", "Done", {});
}

}  // namespace
