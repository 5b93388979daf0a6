#include "foundation/language_dictionary.h"

#include <unistd.h>

#include <climits>

#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/string_list.h"
#include "platform/text.h"

namespace {

TDictionaryServerLoader& ServerLoader() {
  static TDictionaryServerLoader loader;
  return loader;
}

// The folder of the running program with a trailing "/"; '' when its path
// cannot be told or held in the code page.
std::string ProgramDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string ansi;
  if (n <= 0 || !TrySysPathToAnsi(std::string(buf, static_cast<size_t>(n)), ansi)) return {};
  return ExtractFilePath(ansi);
}

}  // namespace

void SetDictionaryServerLoader(TDictionaryServerLoader Loader) { ServerLoader() = std::move(Loader); }

void TLanguageDictionary::Clear() { FItems.Clear(); }

void TLanguageDictionary::Add(const std::string& Label, const std::string& Caption) {
  FItems.SetValues(Label, Caption);
}

bool TLanguageDictionary::Find(const std::string& Label, std::string& Caption) const {
  return FItems.TryGetValue(Label, Caption);
}

void TLanguageDictionary::LoadFromRows(const TDictionaryRows& Rows) {
  Clear();
  for (const auto& [label, caption] : Rows) Add(label, caption);
}

bool ReadDictionaryRows(TDataSet* DataSet, TDictionaryRows& Rows) {
  if (!DataSet || !DataSet->Active()) return false;
  TField* label = DataSet->FindField("LABEL");
  TField* caption = DataSet->FindField("CAPTION");
  if (!label || !caption) return false;
  for (; !DataSet->Eof(); DataSet->Next()) Rows.emplace_back(label->AsString(), caption->AsString());
  return true;
}

void TLanguageDictionary::LoadFromDataSet(TDataSet* DataSet) {
  // Read everything first, so that a failing read changes nothing.
  TDictionaryRows rows;
  if (ReadDictionaryRows(DataSet, rows)) LoadFromRows(rows);
}

void TLanguageDictionary::LoadFromStrings(const TStrings* Lines) {
  Clear();
  if (!Lines) return;
  for (Integer i = 0; i < Lines->Count(); ++i) {
    const std::string line = Lines->Strings(i);
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      Add(line, "");
    else
      Add(line.substr(0, eq), line.substr(eq + 1));
  }
}

void TLanguageDictionary::Load(TObject* Session, const std::string& Lang) {
  if (!Lang.empty()) FLanguage = Lang;
  if (Session && ServerLoader()) {
    TDictionaryRows rows;
    bool connected = false;
    try {
      connected = ServerLoader()(Session, FLanguage, rows);
    } catch (...) {
      return;  // a connected session that failed: keep what we have
    }
    if (connected) {
      LoadFromRows(rows);
      return;
    }
  }
  // The language names a file; it must not lead out of the folder.
  if (FLanguage.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return;
  std::string dir = ProgramDirectory();
  if (dir.empty()) return;
  std::string fileName = dir + "locale/" + FLanguage + ".lng";
  if (!FileExists(fileName)) return;
  TStringList lines;
  lines.LoadFromFile(fileName);
  LoadFromStrings(&lines);
}

TLanguageDictionary& LanguageDictionary() {
  static TLanguageDictionary dictionary;
  return dictionary;
}

std::string LocalizeMessage(const std::string& Msg) { return LocalizeMessage(Msg, LanguageDictionary()); }

std::string LocalizeMessage(const std::string& Msg, const TLanguageDictionary& dict) {
  std::string result = Msg, tail;
  const std::string marker = "[" + dict.Language() + "=";
  size_t p = result.find(marker);
  if (p != std::string::npos) {
    result.erase(0, p + marker.size());
  } else if ((p = result.find("[L=")) != std::string::npos) {
    const size_t labelStart = p + 3;
    std::string label = result.substr(labelStart);
    label = label.substr(0, label.find('['));
    std::string caption;
    if (dict.Find(label, caption)) return caption;
    label = label.substr(0, label.find(' '));
    // What follows the label inside its own marker: the parameters. (Not the
    // label's first occurrence anywhere, which may lie in the message text.)
    tail = result.substr(labelStart + label.size(), 100);
  }
  return result.substr(0, result.find('[')) + tail;
}
