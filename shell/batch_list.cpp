// The batch list "zarvo.rdf" and the configuration and SQL script files it
// names (the commands "RDF" and "XCF", and batch mode). Every processed file
// leaves a report beside it: a configuration file always, an SQL script
// file only when it ran through. The list and the SQL files are read as
// the platform reads text lines (CR, LF and CR LF each end a line); a name
// in them may separate folders with "\", as written on Windows.
#include "foundation/file_utils.h"
#include "foundation/language_dictionary.h"
#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/file_bytes.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "shell/command_processor.h"
#include "shell/config_importer.h"

namespace {

constexpr const char* kBatchListName = "zarvo.rdf";

// The name without its extension (Cut characters) and with the report's.
// A name no longer than that keeps all of it, so that no report is named
// by its extension alone.
std::string ReportFileName(const std::string& FileName, size_t Cut, const char* Suffix) {
  if (FileName.size() <= Cut) return FileName + ".rep";
  return FileName.substr(0, FileName.size() - Cut) + Suffix;
}

std::string NotFoundLine(const std::string& Name) { return "File \"" + Name + "\" NOT FOUND!!!"; }

// Text lines; a file that cannot be read raises.
TDDLLines FileLines(const std::string& FileName) {
  std::string bytes;
  if (!ReadFileBytes(ToSysPath(FileName), bytes)) throw EFOpenError("Cannot open file \"" + FileName + "\"");
  return TConfigImporter::TextLines(bytes);
}

}  // namespace

bool TJ3CommandProcessor::AskContinue(const std::string& Message) {
  std::string text = Message;
  for (size_t at; (at = text.find('\r')) != std::string::npos;) text.replace(at, 1, "\n");
  Console().WriteLn();
  WriteOem(text + " (Y/N):", false);
  std::string answer;
  if (!Prompt("", false, answer)) return false;
  return UpperCase(Trim(answer)) == "Y";
}

void TJ3CommandProcessor::LoadXcf(std::string& FileName, bool Silent) {
  if (!Silent) {
    if (!Prompt("XCF file:", false, FileName) || FileName.empty()) return;
    FileName = SystemPath(FileName);
    std::string answer;
    // The end of input chooses nothing: no import runs.
    if (!Prompt("OnlyLog (Y/N):", false, answer)) return;
    OnlyLog = UpperCase(answer) == "Y";
  }
  TConfigImporter importer(&Session());
  importer.AskContinue = [this](const std::string& Message) { return AskContinue(Message); };
  struct TReportAtEnd {
    TConfigImporter& I;
    const std::string& Name;
    ~TReportAtEnd() {
      try {
        I.OperationLog().SaveToFile(ReportFileName(Name, 4, ".rep"));
      } catch (const std::exception&) {
        // The import's own error, when there is one, matters more.
      }
    }
  } report{importer, FileName};
  try {
    importer.Import(FileName, OnlyLog ? 3 : 1, nullptr, 7);
  } catch (const Exception& E) {
    const std::string stack = GetServerExceptionStack();
    importer.LogText("CRITICAL ERROR: " + LocalizeMessage(E.Message()) + "\r\n" + stack, okError);
    BatchFailed = true;
    throw;
  }
  if (importer.Canceled || importer.ErrorCount() > 0) BatchFailed = true;
}

void TJ3CommandProcessor::ProcessRdf() {
  TConsole& out = Console();
  const std::string dir = GetCurrentDir() + "/";
  const std::string list = dir + kBatchListName;
  if (!FileExists(list)) {
    out.WriteLn(NotFoundLine(list));
    BatchFailed = true;
    return;
  }
  out.WriteLn("RDF FileName: " + list);
  bool asked = false;
  for (const TDDLLine& line : FileLines(list)) {
    // A list written on Windows names sub folders with "\".
    std::string name = dir + SystemPath(line.Text);
    const std::string ext = ExtractFileExt(name);
    const std::string kind = Trim(UpperCase(ext.empty() ? ext : ext.substr(1)));
    if (!FileExists(name)) {
      out.WriteLn(NotFoundLine(name));
      BatchFailed = true;
      return;
    }
    if (kind != "XCF" && kind != "SQL") {
      out.WriteLn("Unsupported file format \"" + kind + "\"");
      continue;
    }
    // Asked once, at the first file that can change the database.
    if (!asked) {
      asked = true;
      if (BatchMode) {
        OnlyLog = BatchArgument(ParamStr(5)) == "Y";
        out.WriteLn(std::string("OnlyLog (Y/N): ") + (OnlyLog ? "Y" : "N"));
      } else {
        std::string answer;
        if (!Prompt("OnlyLog (Y/N):", false, answer)) return;  // the end of input ends the run
        OnlyLog = UpperCase(answer) == "Y";
      }
    }
    if (kind == "XCF") {
      LoadXcf(name, true);
      continue;
    }
    TConfigImporter importer(&Session());
    // Log-only runs write the script into the report instead of sending it.
    importer.RunScriptFile(FileLines(name), OnlyLog ? 3 : 1);
    importer.OperationLog().SaveToFile(ReportFileName(name, 3, "rep"));
  }
}
