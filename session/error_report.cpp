// The diagnostic text that goes with an error: the message, where and on
// what it happened, the exception's class and address, the document or
// script it came from, and the server's own stack text.
#include <unistd.h>

#include <climits>
#include <typeinfo>

#include "foundation/file_version_info.h"
#include "foundation/language_dictionary.h"
#include "foundation/system_info.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "session/document_services.h"
#include "session/script_errors.h"
#include "session/session.h"

namespace {

constexpr char kCRLF[] = "\r\n";

std::string RunningProgramPath() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the path is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path;
  // A path that cannot be converted is kept as its raw bytes.
  if (!TryUtf8ToAnsi(std::string_view(buffer, size_t(n)), path)) path = std::string(buffer, size_t(n));
  return path;
}

// Platform exceptions give their own class name; for others typeid gives an implementation-defined
// name, which may be mangled.
std::string ClassNameOf(const std::exception& E) {
  if (auto* e = dynamic_cast<const Exception*>(&E)) return e->ClassName();
  return typeid(E).name();
}

std::string MessageOf(const std::exception& E) { return LocalizeMessage(E.what()); }

}  // namespace

// Text grows one statement at a time, and each right side is evaluated before it is appended. If a
// step throws, its own line is missing, the lines before it stay and the later ones are not
// reached.
void TJ3Session::BuildErrorReport(const std::exception& E, std::string& Text) {
  Text.clear();
  try {
    Text += MessageOf(E) + "== " + DateTimeToStr(Clock().Now()) + " ==" + kCRLF;
    Text += RunningProgramPath() + kCRLF;
    Text += "Client Version: " + ProgramVersionInfo().ProductVersionNumberStr() + kCRLF;
    Text += "Server Version: " + SPVersion() + kCRLF;
    Text += "CPU: " + GetCPUVendor() + kCRLF;
    Text += "OS: " + GetOSName() + kCRLF;
    Text += "User: " + LoginName() + kCRLF;
    Text += "Computer: " + GetComputerNameCached() + kCRLF;
    Text += "Application: " + AppCode() + kCRLF;
    Text += "Server: " + ConnectionInfoText() + kCRLF;
    Text += "DBMS: " + GetDbmsText() + kCRLF;
    Text += GetMemoryStatusText();
    Text += GetGDIStatusText() + kCRLF;

    TJ3ScriptErrorInfo script;
    // The script reader is asked first and the document services only when it declines, so at most
    // one of isScript and isDoc is true. Either source may be unregistered, hence the null tests.
    const bool isScript = ScriptErrors() && ScriptErrors()->GetScriptErrorInfo(E, script);
    IJ3DocumentServices* services = DocumentServices();
    TJ3DocErrorInfo doc;
    const bool isDoc = !isScript && services && services->GetDocErrorInfo(E, doc);
    // The object's own address, not that of its std::exception part.
    const std::string address = Format("%p", {dynamic_cast<const void*>(&E)});
    Text += kCRLF + ClassNameOf(E);
    if (isScript)
      Text += "(" + script.CauseClassName + ") at address " + address;
    else
      Text += " at " + address;
    Text += std::string(kCRLF) + MessageOf(E) + kCRLF;
    // A document error without a class OID gets no document and class lines, but its call stack is
    // still written below.
    if (isDoc && !doc.ClassOID.empty()) {
      Text += std::string(kCRLF) + LocalizeMessage(RU("Документ: [EN=Document: ")) +
              doc.DocShortName + " (ID:" + doc.DocID + ")" + kCRLF;
      Text += LocalizeMessage(RU("Класс: [EN=Class: ")) + doc.ClassCaption + " (OID:" +
              doc.ClassOID + ")" + kCRLF;
    }
    if (isScript) Text += std::string("Call stack") + kCRLF + script.Location + kCRLF;
    if (isDoc) Text += std::string("Call stack") + kCRLF + doc.StackText + kCRLF;
    // Without registered services this adds only the line breaks.
    Text += std::string(kCRLF) + (services ? services->GetExceptionStackText(E) : std::string()) +
            kCRLF;
    // The server is asked last and only while connected, so a failing request costs nothing but
    // its own text.
    if (IsConnected()) Text += std::string(kCRLF) + VarToStr(GetInfo("EXCEPTIONSTACK"));
  } catch (...) {
    // The report never raises; what was built stands.
  }
}
