/*
 * Gives a session's scripts their file, process, compression, Base64, HTTP and serial-port
 * routines. Each routine is a Pascal declaration paired with a lambda that reads the arguments
 * from the TJ3Call by position, calls the routine behind it and wraps the answer in a Variant.
 * Publish files the component properties and the port class, and Register then adds the types,
 * constants, functions and class methods to the script. Most routines need nothing from the
 * session; HTTPRequest, the web-service calls and SPOleObjectCall fetch it when the script calls
 * them.
 */
#include "script_library/tj3_filesystem_rtti.h"

#include "documents/script_binding.h"
#include "foundation/base64.h"
#include "foundation/comm_port.h"
#include "foundation/component_properties.h"
#include "foundation/file_utils.h"
#include "foundation/http_request.h"
#include "foundation/text_helpers.h"
#include "foundation/web_services.h"
#include "platform/class_registry.h"
#include "platform/os.h"
#include "platform/rtti.h"
#include "platform/streams.h"
#include "platform/string_list.h"
#include "script_engine/script_object.h"
#include "script_library/zlib_strings.h"
#include "session/session.h"

namespace {

// An object argument the routine cannot do without.
template <class T>
T* Needed(const TJ3Call& c, int Index) {
  // Index is the zero-based position of the argument. A missing object comes back as null and
  // raises here, before the routine behind the call can run with it.
  T* o = c.Obj<T>(Index);
  if (!o) throw EInvalidPointer("Invalid pointer operation");
  return o;
}

// A script procedure has no result, yet its lambda must still return a Variant; the unassigned one
// stands for that.
Variant Done() { return Variant(); }

}  // namespace

void TJ3FileSystemRTTI::Publish() {
  TJ3SessionRTTIRegistrator::Publish();
  // The published properties must be filed before Register hands TCommPort to the script, because
  // a class takes the properties it finds at that moment.
  PublishBeforeFirstLookup(&PublishFoundationComponents);
  // Register declares no constructor for the port. Scripts make one through TComponent's
  // constructor, which builds the class named in the call, so the class has to be registered by
  // name.
  RegisterClass<TCommPort>();
}

void TJ3FileSystemRTTI::Register() {
  TJ3SessionRTTIRegistrator::Register();
  // The binding is local, but the lambdas given to it run later, when a script calls them. They
  // may therefore capture this or plain values, never a reference to b, and this registrator must
  // live as long as the script can call them.
  TJ3Binding b(*ScriptOf(Session()));
  const std::string io = "ctIO";

  // Files and folders. Names may be written with "\" or "/".
  b.Function("function  FileExists(const Name: string): Boolean",
             [](const TJ3Call& c) { return BoolResult(FileExists(SystemPath(c.Str(0)))); }, io);
  b.Function("function  ValidFileName(const FileName: string): Boolean",
             [](const TJ3Call& c) { return BoolResult(ValidFileName(c.Str(0))); }, io);
  b.Function("function  DeleteFile(const FileName: string): Boolean",
             [](const TJ3Call& c) { return BoolResult(DeleteFile(SystemPath(c.Str(0)))); }, io);
  // The name goes in as the script wrote it. Only FileExists, DeleteFile, ForceDirectories and
  // RenameFile convert it with SystemPath here; for the others, accepting both separators is left
  // to the routine itself.
  b.Function("function  DirExists(const Name: string): Boolean",
             [](const TJ3Call& c) { return BoolResult(DirExists(c.Str(0))); }, io);
  b.Function("function  FileDateTime(const FileName: string): TDateTime",
             [](const TJ3Call& c) { return VarFromDateTime(FileDateTime(c.Str(0))); }, io);
  b.Function("function  GetTempDir: string", [](const TJ3Call&) { return StrResult(GetTempDir()); }, io);
  // A 64-bit value whatever the declaration says, so sizes past 2 GB stay exact.
  b.Function("function  GetFileSize(const FileName: string): Integer",
             [](const TJ3Call& c) { return Variant(int64_t(GetFileSize(c.Str(0)))); }, io);
  b.Function("procedure CopyFileEx(const FileName, DestName: string; OverwriteReadOnly, ShellDialog: Boolean)",
             [](const TJ3Call& c) {
               // Positions count names, not declaration groups: FileName and DestName share a
               // group but are 0 and 1, so OverwriteReadOnly is 2 and ShellDialog is 3.
               CopyFileEx(c.Str(0), c.Str(1), c.Bool(2), c.Bool(3));
               return Done();
             },
             io);
  b.Function("procedure MoveFileEx(const FileName, DestName: string; ShellDialog: Boolean)",
             [](const TJ3Call& c) {
               MoveFileEx(c.Str(0), c.Str(1), c.Bool(2));
               return Done();
             },
             io);
  b.Function("procedure ForceDirectories(const Dir: string)",
             [](const TJ3Call& c) {
               // Declared as a procedure, so a script learns of a failure only if the routine
               // raises.
               ForceDirectories(SystemPath(c.Str(0)));
               return Done();
             },
             io);
  b.Function("function  NormalDir(const DirName: string): string",
             [](const TJ3Call& c) { return StrResult(NormalDir(c.Str(0))); }, io);
  // Never onto an existing file: that answers False.
  b.Function("function  RenameFile(const OldName, NewName: string): Boolean",
             [](const TJ3Call& c) { return BoolResult(RenameFile(SystemPath(c.Str(0)), SystemPath(c.Str(1)))); },
             io);
  b.Function("function ExtractFileDir(const FileName:string):string",
             [](const TJ3Call& c) { return StrResult(ExtractNameDir(c.Str(0))); }, io);
  b.Function("function ExtractFilePath(const FileName:string):string",
             [](const TJ3Call& c) { return StrResult(ExtractNamePath(c.Str(0))); }, io);
  b.Function("function ExtractFileName(const FileName:string):string",
             [](const TJ3Call& c) { return StrResult(ExtractNameFile(c.Str(0))); }, io);
  b.Function("function ExtractFileExt(const FileName:string):string",
             [](const TJ3Call& c) { return StrResult(ExtractNameExt(c.Str(0))); }, io);
  b.Function("function ExtractFileDrive(const FileName:string):string",
             [](const TJ3Call& c) { return StrResult(ExtractNameDrive(c.Str(0))); }, io);

  // Programs. There are no windows: the four states are taken and ignored,
  // any other number is refused before anything starts.
  b.Script().AddType("THandle", fvtInt);
  // The order of the names fixes their numbers, from esNormal as 0 to esHidden as 3, and must
  // agree with what ExecStateOf accepts. The type is added before the two functions that name it.
  b.Enum("TExecState", "esNormal, esMinimized, esMaximized, esHidden");
  b.Function("function FileExecute(const FileName, Params, StartDir: string; InitialState: TExecState): THandle",
             [](const TJ3Call& c) {
               // ExecStateOf is evaluated as an argument, so a bad state, such as 4, raises before
               // the program is started. The handle goes back as an unsigned number: one with the
               // top bit set, 0x80000000, reads as 2147483648 and not as a negative value.
               return CardinalResult(FileExecute(c.Str(0), c.Str(1), c.Str(2), ExecStateOf(c.Int(3))));
             },
             io);
  b.Function(
      "function FileExecuteWait(const FileName, Params, StartDir: string; InitialState: TExecState): Integer",
      [](const TJ3Call& c) {
        return IntResult(FileExecuteWait(c.Str(0), c.Str(1), c.Str(2), ExecStateOf(c.Int(3))));
      },
      io);

  // Only the first entry spells out std::pair; it fixes the element type to which the other braced
  // entries convert. Each value is stored as one byte, so a constant added here must lie within 0
  // to 255: 256 would become 0.
  for (const auto& [name, value] : {std::pair{"faReadOnly", faReadOnly},
                                    {"faHidden", faHidden},
                                    {"faSysFile", faSysFile},
                                    {"faVolumeID", faVolumeID},
                                    {"faDirectory", faDirectory},
                                    {"faArchive", faArchive},
                                    {"faSymLink", faSymLink},
                                    {"faAnyFile", faAnyFile}})
    b.Const(name, "Integer", Variant(uint8_t(value)));

  b.Function("procedure ListDir(const Dir, Mask: string; Attr: Integer; Strings: TStrings)",
             [](const TJ3Call& c) {
               // The script supplies the list, and nothing is returned. Without a list, Needed
               // raises before the folder is read.
               ListDir(c.Str(0), c.Str(1), c.Int(2), Needed<TStrings>(c, 3));
               return Done();
             },
             io);
  b.Function("procedure FindAndRegisterDLL(const DllFileName: string)",
             [](const TJ3Call& c) {
               FindAndRegisterDLL(c.Str(0));
               return Done();
             },
             io);
  // The compressed result is binary data held in a string and may contain zero bytes. To carry it
  // as text, a script wraps it in EncodeBase64 and undoes the steps in reverse: DecodeBase64
  // first, then ZDecompressStr.
  b.Function("function ZCompressStr(const S: string): string;",
             [](const TJ3Call& c) { return StrResult(ZCompressStr(c.Str(0))); }, io);
  b.Function("function ZDecompressStr(const S: string): string;",
             [](const TJ3Call& c) { return StrResult(ZDecompressStr(c.Str(0))); }, io);
  b.Function("function EncodeBase64(const Value: string): string;",
             [](const TJ3Call& c) { return StrResult(EncodeBase64(c.Str(0))); }, io);
  b.Function("function DecodeBase64(const Value: string): string;",
             [](const TJ3Call& c) { return StrResult(DecodeBase64(c.Str(0))); }, io);
  // The stream is read with c.Obj and not with Needed, as in the two Base64 stream routines
  // further down, so a missing one reaches the routine as null instead of raising here.
  b.Function("function StreamWriteString(Stream: TStream; const S: string): Integer;",
             [](const TJ3Call& c) { return IntResult(StreamWriteString(c.Obj<TStream>(0), c.Str(1))); }, io);

  b.Class(TCommPort::StaticClass(), "TComponent")
      .Method("procedure StartWait(Strings: TStrings);",
              [](const TJ3Call& c) {
                // A null list raises before StartWait is entered, so the port's state is not
                // touched by such a call.
                c.Self<TCommPort>().StartWait(Needed<TStrings>(c, 0));
                return Done();
              })
      .Method("procedure Stop;", [](const TJ3Call& c) {
        c.Self<TCommPort>().Stop();
        return Done();
      });

  // A negative count returns at once rather than sleeping without end.
  b.Function("procedure Sleep(Milliseconds: Integer)",
             [](const TJ3Call& c) {
               Sleep(c.Int(0));
               return Done();
             },
             "ctOther");

  // HTTP and the server's calls. A var parameter is read first and written
  // back after the call, so a routine that leaves it alone keeps the
  // script's value.
  b.Function("function HTTPRequest(Request: THTTPRequest; const Data: WideString; RunOnServer: Boolean = False): "
             "Boolean",
             [this](const TJ3Call& c) {
               // The session is passed whatever RunOnServer says; the flag travels beside it and
               // the routine makes the choice.
               return BoolResult(HTTPRequest(Needed<THTTPRequest>(c, 0), c.Wide(1), Session(), c.Bool(2)));
             },
             io);
  b.Function("function HTTPSend(const Url, Protocol: string; const Data: WideString; var Response: WideString; "
             "const UserName: string = ''; const Password: string = ''; const ProxyHost: string = ''; const "
             "ProxyPort: string = ''; const ProxyUserName: string = ''; const ProxyPassword: string = ''): Boolean",
             [](const TJ3Call& c) {
               std::u16string response = c.Wide(3);
               // The two arguments after response are fixed here and out of a script's reach. The
               // optional strings follow in declaration order, from UserName at 4 to ProxyPassword
               // at 9, so a parameter inserted in the declaration shifts every later index.
               const bool ok = HTTPSend(c.Str(0), c.Str(1), c.Wide(2), response, "", nullptr, c.Str(4), c.Str(5),
                                        c.Str(6), c.Str(7), c.Str(8), c.Str(9));
               // Written back on False as well, so a script can look at whatever response holds
               // after a failed send. An exception skips this line and leaves the script's
               // variable as it was.
               c.SetVar(3, WideResult(response));
               return BoolResult(ok);
             },
             io);
  using TGet = Integer (*)(TObject*, const std::string&, std::string&, const std::string&, const std::string&,
                           const std::string&);
  using TPost = Integer (*)(TObject*, const std::string&, const std::string&, std::string&, const std::string&,
                            const std::string&, const std::string&);
  // Builds the handler for a GET routine, so that both variants share one argument layout: the URL
  // at 0, the var result at 1 and the proxy settings at 2 to 4. The routine pointer is captured by
  // value because the handler outlives this call of Register.
  const auto get = [this](TGet routine) {
    return [this, routine](const TJ3Call& c) {
      std::string result = c.Str(1);
      const Integer status = routine(Session(), c.Str(0), result, c.Str(2), c.Str(3), c.Str(4));
      // The result is stored whatever the status is; the status itself becomes the function's
      // value.
      c.SetVar(1, StrResult(result));
      return IntResult(status);
    };
  };
  // The POST counterpart of get. The extra aData at 1 moves the var result to 2 and the proxy
  // settings to 3 to 5, so the index given to SetVar must move with it.
  const auto post = [this](TPost routine) {
    return [this, routine](const TJ3Call& c) {
      std::string result = c.Str(2);
      const Integer status = routine(Session(), c.Str(0), c.Str(1), result, c.Str(3), c.Str(4), c.Str(5));
      c.SetVar(2, StrResult(result));
      return IntResult(status);
    };
  };
  b.Function("function WebServiceHTTPGet(const aURL:string; var aResult:string;const aProxy:string = '';const "
             "aProxyUser:string = '';const aProxyPass:string = ''):Integer",
             get(&WebServiceHTTPGet), io);
  b.Function("function WebServiceHTTPPost(const aURL,aData:string; var aResult:string;const aProxy:string = "
             "'';const aProxyUser:string = '';const aProxyPass:string = ''):Integer",
             post(&WebServiceHTTPPost), io);
  b.Function("function WebServiceHTTPGetSP(const aURL:string; var aResult:string;const aProxy:string = '';const "
             "aProxyUser:string = '';const aProxyPass:string = ''):Integer",
             get(&WebServiceHTTPGetSP), io);
  b.Function("function WebServiceHTTPPostSP(const aURL,aData:string; var aResult:string;const aProxy:string = "
             "'';const aProxyUser:string = '';const aProxyPass:string = ''):Integer",
             post(&WebServiceHTTPPostSP), io);
  // The Variant from the session is returned unconverted, since its type depends on the method
  // called.
  b.Function("function SPOleObjectCall(const Class, Method: string; const Params: Variant): Variant",
             [this](const TJ3Call& c) { return Session()->SPOleObjectCall(c.Str(0), c.Str(1), c.Var(2)); }, io);

  b.Function("function EncodeStreamBase64(Stream: TStream): string;",
             [](const TJ3Call& c) { return StrResult(EncodeStreamBase64(c.Obj<TStream>(0))); }, io);
  b.Function("procedure DecodeStreamBase64(const Value: string; Stream: TStream);",
             [](const TJ3Call& c) {
               // The stream is the second argument here, whereas StreamWriteString takes it first.
               DecodeStreamBase64(c.Str(0), c.Obj<TStream>(1));
               return Done();
             },
             io);
  b.Function("procedure FileUtf8ToAnsi(const InFileName, OutFileName: string)",
             [](const TJ3Call& c) {
               FileUtf8ToAnsi(c.Str(0), c.Str(1));
               return Done();
             },
             io);
}
