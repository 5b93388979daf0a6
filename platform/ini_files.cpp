/*
 * Turns INI text into an ordered model of sections and lines, looks up and edits keys in it, and
 * serializes it back with untouched lines as they were. Bytes go through DecodeFile and
 * Document::Parse on the way in, and through Serialize and an atomic file write on the way out.
 * The typed reads and writes of the base class convert to and from text and rely on the virtual
 * ReadString and WriteString. TIniFile builds a new Document for each call and saves it after a
 * change, while TMemIniFile keeps one Document whose edits stay in memory until UpdateFile.
 */
#include "platform/ini_files.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/date_time.h"
#include "platform/file_bytes.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/string_list.h"
#include "platform/text.h"

namespace ini_detail {

// One line of the file. Lines keep their own text until changed, so that
// comments, blank lines and spacing survive a rewrite.
struct Line {
  // Line text without its line end; it is no longer used for output once Changed is set.
  std::string Raw;
  std::string Key;  // trimmed, for key lines
  std::string Value;
  // False for comments, blank lines and text without '='; such lines are written back but no
  // lookup matches them.
  bool IsKey = false;
  bool Changed = false;  // written as Key=Value

  // A changed line loses its original spacing: " a = 1" set to 2 comes out as "a=2".
  std::string Text() const { return Changed ? Key + "=" + Value : Raw; }
};

// Header is kept apart from Name so that "[ Main ] ; note" is found as "Main" yet written back
// exactly as it was read.
struct Section {
  std::string Name;
  std::string Header;  // the header line as read
  std::vector<Line> Lines;
};

// The parsed file. Sections that appear more than once are one section:
// reads see the keys of all of them, the first occurrence of a key wins.
struct Document {
  // Key lines found here are kept on a rewrite, but Find, Keys, Write and Delete search Sections
  // only, so they cannot be read or changed by name.
  std::vector<Line> Preamble;  // lines before the first section
  std::vector<Section> Sections;
  // Parse leaves this flag alone, so it survives a reload or a clear of the content.
  bool CaseSensitive = false;

  bool Same(const std::string& a, const std::string& b) const {
    return CaseSensitive ? a == b : AnsiUpperCase(a) == AnsiUpperCase(b);
  }

  // Replaces the whole content. Lines split at LF and lose one CR before it, so both LF and CR LF
  // files are accepted. A final line end adds no empty line: "a\r\n" gives one line, "a\r\n\r\n"
  // gives two.
  void Parse(const std::string& text) {
    Preamble.clear();
    Sections.clear();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string raw = text.substr(pos, end - pos);
      // For a last line without LF this passes the end of the text, which ends the loop.
      pos = end + 1;
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      AddLine(std::move(raw));
    }
  }

  // Sorts a line by its trimmed text while storing the untrimmed one. A '[' without a ']' is no
  // header, so "[a=1" becomes a key line with the key "[a".
  void AddLine(std::string raw) {
    const std::string t = Trim(raw);
    if (!t.empty() && t[0] == '[' && t.find(']') != std::string::npos) {
      // In "[Main]" the ']' is at 5, so 4 characters are taken from position 1. Text after the
      // bracket survives only in Header.
      Sections.push_back({Trim(t.substr(1, t.find(']') - 1)), raw, {}});
      return;
    }
    Line line;
    line.Raw = std::move(raw);
    // The first '=' divides the line, so "k = a=b" has the key "k" and the value "a=b".
    const size_t eq = t.find('=');
    if (!t.empty() && t[0] != ';' && eq != std::string::npos) {
      line.IsKey = true;
      line.Key = Trim(t.substr(0, eq));
      line.Value = Trim(t.substr(eq + 1));
    }
    (Sections.empty() ? Preamble : Sections.back().Lines).push_back(std::move(line));
  }

  // Each line gets CR LF, the last one too, so a file read with bare LF ends changes its line ends
  // on the first save.
  std::string Serialize() const {
    std::string out;
    for (const Line& l : Preamble) out += l.Text() + "\r\n";
    for (const Section& s : Sections) {
      out += s.Header + "\r\n";
      for (const Line& l : s.Lines) out += l.Text() + "\r\n";
    }
    return out;
  }

  // The pointer leads into this document's vectors: it is valid only while the document lives and
  // is not changed. Null means no such key.
  const Line* Find(const std::string& section, const std::string& key) const {
    for (const Section& s : Sections)
      if (Same(s.Name, section))
        for (const Line& l : s.Lines)
          if (l.IsKey && Same(l.Key, key)) return &l;
    return nullptr;
  }

  // Keys come in file order with duplicates included; the pointers have the same lifetime as the
  // one from Find.
  std::vector<const Line*> Keys(const std::string& section) const {
    std::vector<const Line*> keys;
    for (const Section& s : Sections)
      if (Same(s.Name, section))
        for (const Line& l : s.Lines)
          if (l.IsKey) keys.push_back(&l);
    return keys;
  }

  // A repeated section is listed once, in the spelling of its first occurrence. Sections without
  // keys are listed too.
  std::vector<std::string> SectionNames() const {
    std::vector<std::string> names;
    for (const Section& s : Sections) {
      bool seen = false;
      for (const std::string& n : names) seen = seen || Same(n, s.Name);
      if (!seen) names.push_back(s.Name);
    }
    return names;
  }

  // Updates the first match in file order, the same line Find returns, so the next read sees the
  // new value. Later duplicates of the key stay as they are.
  void Write(const std::string& section, const std::string& key, const std::string& value) {
    for (Section& s : Sections)
      if (Same(s.Name, section))
        for (Line& l : s.Lines)
          if (l.IsKey && Same(l.Key, key)) {
            // The key takes the caller's spelling, which may differ in letter case from the one in
            // the file.
            l.Key = key;
            l.Value = value;
            l.Changed = true;
            return;
          }
    Line line;
    line.IsKey = true;
    line.Key = key;
    line.Value = value;
    line.Changed = true;
    // A new key goes into the first section of that name, even when the name occurs again further
    // down.
    for (Section& s : Sections)
      if (Same(s.Name, section)) {
        // After the section's last non-blank line, before the blank lines
        // that part it from the next one.
        size_t at = s.Lines.size();
        while (at > 0 && Trim(s.Lines[at - 1].Text()).empty()) --at;
        // With the lines "a=1", "" and "", the position falls from 3 to 1 and the new key lands
        // right after "a=1".
        s.Lines.insert(s.Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        return;
      }
    // The separating blank line is stored at the end of whatever precedes the new section. In an
    // empty document nothing is added, so the file starts with the header itself.
    const std::vector<Line>& last = Sections.empty() ? Preamble : Sections.back().Lines;
    if (!last.empty() && !Trim(last.back().Text()).empty()) {
      Line blank;
      (Sections.empty() ? Preamble : Sections.back().Lines).push_back(blank);
    } else if (last.empty() && !Sections.empty()) {
      // An empty last section still gets its blank line before the next.
      Sections.back().Lines.push_back(Line());
    }
    Sections.push_back({section, "[" + section + "]", {}});
    Sections.back().Lines.push_back(std::move(line));
  }

  // Removes each section of that name along with its comments and blank lines. Going backwards
  // keeps the remaining indexes valid. The result tells TIniFile whether a save is needed.
  bool Erase(const std::string& section) {
    const size_t before = Sections.size();
    for (size_t i = Sections.size(); i-- > 0;)
      if (Same(Sections[i].Name, section))
        Sections.erase(Sections.begin() + static_cast<std::ptrdiff_t>(i));
    return Sections.size() != before;
  }

  // Duplicates go too; if only the first were removed, the next one would become visible to Find
  // and the key would seem to remain.
  bool Delete(const std::string& section, const std::string& key) {
    bool any = false;
    for (Section& s : Sections)
      if (Same(s.Name, section))
        for (size_t i = s.Lines.size(); i-- > 0;)
          if (s.Lines[i].IsKey && Same(s.Lines[i].Key, key)) {
            s.Lines.erase(s.Lines.begin() + static_cast<std::ptrdiff_t>(i));
            any = true;
          }
    return any;
  }
};

}  // namespace ini_detail

using ini_detail::Document;

namespace {

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Names and values that would read back as something else are refused.
void CheckWritable(const std::string& section, const std::string& key,
                   const std::string& value) {
  // AddLine ends the name at the first ']', so "a]b" would read back as "a".
  if (HasLineBreak(section) || section.find(']') != std::string::npos)
    throw EIniFileException("Invalid section name for an INI file: '" + section + "'");
  // A key "a=b" would come back as the key "a", and one starting with ';' as a comment. A leading
  // '[' would make a header as soon as the line held a ']'.
  if (HasLineBreak(key) || key.find('=') != std::string::npos ||
      (!key.empty() && (key[0] == ';' || key[0] == '[')))
    throw EIniFileException("Invalid key name for an INI file: '" + key + "'");
  // Callers pass the value untrimmed, so a line break at its very end is refused as well. An '='
  // is fine here, since only the first one in a line divides it.
  if (HasLineBreak(value))
    throw EIniFileException("A value with a line break cannot be written to an INI file: '" +
                            key + "'");
}

// The file's text in Windows-1251; a byte-order mark tells another form.
std::string DecodeFile(const std::string& fileName, const std::string& bytes) {
  auto refuse = [&] {
    throw EIniFileException("The file " + fileName +
                            " holds characters that Windows-1251 cannot hold");
  };
  // compare clips the range to the string's length, so a file shorter than the mark simply does
  // not match.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    std::string ansi;
    if (!TryUtf8ToAnsi(std::string_view(bytes).substr(3), ansi)) refuse();
    return ansi;
  }
  const bool le = bytes.compare(0, 2, "\xFF\xFE") == 0, be = bytes.compare(0, 2, "\xFE\xFF") == 0;
  if (le || be) {
    // UTF-16 units take two bytes each, so an odd length means the text is cut off.
    if (bytes.size() % 2 != 0) refuse();
    std::u16string wide;
    // Starts after the two-byte mark. The bytes 41 00 give 0x0041 in little-endian order, and 00
    // 41 gives the same in big-endian.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const unsigned char a = static_cast<unsigned char>(bytes[i]);
      const unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
      wide.push_back(static_cast<char16_t>(le ? a | (b << 8) : (a << 8) | b));
    }
    std::string ansi = WideToAnsi(wide);
    // Converting back reveals a loss: a character without a Windows-1251 code does not return as
    // itself.
    if (AnsiToWide(ansi) != wide) refuse();
    return ansi;
  }
  // Without a mark the bytes are taken as Windows-1251 with no check.
  return bytes;
}

// An empty name, or a read that returns false, gives an empty document. Decoding comes before
// Parse, so when it throws, the document keeps its former content.
void LoadDocument(const std::string& fileName, Document& doc) {
  std::string bytes;
  if (fileName.empty() || !ReadFileBytes(ToSysPath(fileName), bytes)) {
    doc.Parse(std::string());
    return;
  }
  doc.Parse(DecodeFile(fileName, bytes));
}

// A name that cannot be converted to a system path is reported with the same exception as a failed
// write. An empty name ends in that exception too.
void SaveDocument(const std::string& fileName, const Document& doc) {
  std::string sys;
  try {
    sys = ToSysPath(fileName);
  } catch (const EConvertError&) {
    throw EIniFileException("Unable to write to " + fileName);
  }
  if (fileName.empty() || !WriteFileAtomically(sys, doc.Serialize()))
    throw EIniFileException("Unable to write to " + fileName);
}

std::vector<std::string> KeyNames(const Document& doc, const std::string& section) {
  std::vector<std::string> names;
  for (const ini_detail::Line* l : doc.Keys(Trim(section))) names.push_back(l->Key);
  return names;
}

// A typed value: the default when the key is missing, empty or unreadable.
template <class T, class TryParse>
T ReadParsed(TCustomIniFile& ini, const std::string& section, const std::string& ident,
             T defaultValue, TryParse tryParse) {
  // The empty default makes a missing key and an empty value look alike.
  const std::string s = ini.ReadString(section, ident, "");
  // Set only by a successful tryParse, so it must not be read before that call returns true.
  T value;
  return !s.empty() && tryParse(s, value) ? value : defaultValue;
}

// Strips one pair only: 'ab' in quotes has length 4 and yields the 2 characters from position 1. A
// lone quote character is shorter than 2 and stays.
std::string Unquoted(const std::string& v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

// --- TCustomIniFile: the typed reads and writes over the string ones.

TCustomIniFile::TCustomIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
TCustomIniFile::~TCustomIniFile() = default;

Integer TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                    Integer defaultValue) {
  // A missing key gives empty text, which StrToIntDef answers with the default. "0x1F" becomes
  // "$1F" and reads as 31.
  std::string s = ReadString(section, ident, "");
  // "0x" is read as the platform's '$' hexadecimal prefix.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  // The 32-bit rules of StrToIntDef apply: "$FFFFFFFF" gives -1, while decimal 2147483648 does not
  // fit and gives the default.
  return StrToIntDef(s, defaultValue);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident,
                                  Integer value) {
  WriteString(section, ident, IntToStr(value));
}

// Words such as "true" are no number and therefore give the default.
bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident,
                              bool defaultValue) {
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const std::string& section, const std::string& ident,
                                 double defaultValue) {
  return ReadParsed(*this, section, ident, defaultValue,
                    [](const std::string& s, double& v) { return TryStrToFloat(s, v); });
}

// The text follows the global format settings at the time of the call, so a file written under one
// decimal separator may give defaults when read under another.
void TCustomIniFile::WriteFloat(const std::string& section, const std::string& ident,
                                double value) {
  WriteString(section, ident, FloatToStr(value));
}

TDateTime TCustomIniFile::ReadDate(const std::string& section, const std::string& ident,
                                   TDateTime defaultValue) {
  return ReadParsed(*this, section, ident, defaultValue,
                    [](const std::string& s, TDateTime& v) { return TryStrToDate(s, v); });
}

void TCustomIniFile::WriteDate(const std::string& section, const std::string& ident,
                               TDateTime value) {
  WriteString(section, ident, DateToStr(value));
}

TDateTime TCustomIniFile::ReadDateTime(const std::string& section, const std::string& ident,
                                       TDateTime defaultValue) {
  return ReadParsed(*this, section, ident, defaultValue,
                    [](const std::string& s, TDateTime& v) { return TryStrToDateTime(s, v); });
}

void TCustomIniFile::WriteDateTime(const std::string& section, const std::string& ident,
                                   TDateTime value) {
  WriteString(section, ident, DateTimeToStr(value));
}

TDateTime TCustomIniFile::ReadTime(const std::string& section, const std::string& ident,
                                   TDateTime defaultValue) {
  return ReadParsed(*this, section, ident, defaultValue,
                    [](const std::string& s, TDateTime& v) { return TryStrToTime(s, v); });
}

void TCustomIniFile::WriteTime(const std::string& section, const std::string& ident,
                               TDateTime value) {
  WriteString(section, ident, TimeToStr(value));
}

// A section that holds only comments or blank lines counts as absent here, although ReadSections
// lists it.
bool TCustomIniFile::SectionExists(const std::string& section) {
  TStringList keys;
  ReadSection(section, keys);
  return keys.Count() > 0;
}

// General version built on the key list; both classes below replace it with a direct Find, which
// follows the document's own case rule.
bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident) {
  TStringList keys;
  ReadSection(section, keys);
  return keys.IndexOf(Trim(ident)) >= 0;
}

// --- TIniFile.

TIniFile::TIniFile(std::string fileName) : TCustomIniFile(std::move(fileName)) {}

// The new Document starts with CaseSensitive false, so this class ignores letter case throughout.
Document TIniFile::Load() const {
  Document doc;
  LoadDocument(FFileName, doc);
  return doc;
}

void TIniFile::Save(const Document& doc) const { SaveDocument(FFileName, doc); }

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) {
  // The document must stay in a local variable, because the line found below points into it.
  const Document doc = Load();
  const ini_detail::Line* l = doc.Find(Trim(section), Trim(ident));
  return l ? Unquoted(l->Value) : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
  // Checked before the file is touched, so a refused name or value leaves it unchanged.
  CheckWritable(Trim(section), Trim(ident), value);
  Document doc = Load();
  // The value is trimmed because AddLine would trim it on the next read anyway.
  doc.Write(Trim(section), Trim(ident), Trim(value));
  Save(doc);
}

void TIniFile::ReadSection(const std::string& section, TStrings& strings) {
  FillStrings(strings, KeyNames(Load(), section));
}

void TIniFile::ReadSections(TStrings& strings) { FillStrings(strings, Load().SectionNames()); }

// Quotes are removed as in ReadString, so both give the same value for a key.
void TIniFile::ReadSectionValues(const std::string& section, TStrings& strings) {
  const Document doc = Load();
  std::vector<std::string> lines;
  for (const ini_detail::Line* l : doc.Keys(Trim(section)))
    lines.push_back(l->Key + "=" + Unquoted(l->Value));
  FillStrings(strings, lines);
}

void TIniFile::EraseSection(const std::string& section) {
  Document doc = Load();
  // Saving only after a real removal avoids rewriting the file, or creating a missing one, for
  // nothing.
  if (doc.Erase(Trim(section))) Save(doc);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  Document doc = Load();
  if (doc.Delete(Trim(section), Trim(ident))) Save(doc);
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) {
  return Load().Find(Trim(section), Trim(ident)) != nullptr;
}

// --- TMemIniFile.

TMemIniFile::TMemIniFile(std::string fileName)
    : TCustomIniFile(std::move(fileName)), FDoc(std::make_unique<Document>()) {
  // The file name is already set by the base constructor. A file that cannot be decoded makes
  // construction fail with the exception.
  LoadDocument(FFileName, *FDoc);
}

// Defined here because unique_ptr needs the complete Document to delete it, and the header only
// declares that type.
TMemIniFile::~TMemIniFile() = default;

std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& defaultValue) {
  const ini_detail::Line* l = FDoc->Find(Trim(section), Trim(ident));
  // Quotes around a value are returned as they stand, unlike in TIniFile::ReadString.
  return l ? l->Value : defaultValue;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  // Checking at this point makes the offending call throw, rather than a later UpdateFile.
  CheckWritable(Trim(section), Trim(ident), value);
  FDoc->Write(Trim(section), Trim(ident), Trim(value));
}

void TMemIniFile::ReadSection(const std::string& section, TStrings& strings) {
  FillStrings(strings, KeyNames(*FDoc, section));
}

void TMemIniFile::ReadSections(TStrings& strings) { FillStrings(strings, FDoc->SectionNames()); }

// Values keep their quotes here, in line with this class's ReadString.
void TMemIniFile::ReadSectionValues(const std::string& section, TStrings& strings) {
  std::vector<std::string> lines;
  for (const ini_detail::Line* l : FDoc->Keys(Trim(section))) lines.push_back(l->Key + "=" + l->Value);
  FillStrings(strings, lines);
}

void TMemIniFile::EraseSection(const std::string& section) { FDoc->Erase(Trim(section)); }

void TMemIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  FDoc->Delete(Trim(section), Trim(ident));
}

bool TMemIniFile::ValueExists(const std::string& section, const std::string& ident) {
  return FDoc->Find(Trim(section), Trim(ident)) != nullptr;
}

// Writes on each call, whether or not anything changed. If it throws, the content in memory is
// still there for another attempt.
void TMemIniFile::UpdateFile() { SaveDocument(FFileName, *FDoc); }

// Empties only the memory; the file keeps its content until UpdateFile, and the name and case
// setting remain.
void TMemIniFile::Clear() { FDoc->Parse(std::string()); }

// Follows the order of Serialize, so the list matches what UpdateFile would write.
void TMemIniFile::GetStrings(TStrings& strings) {
  std::vector<std::string> lines;
  for (const ini_detail::Line& l : FDoc->Preamble) lines.push_back(l.Text());
  for (const ini_detail::Section& s : FDoc->Sections) {
    lines.push_back(s.Header);
    for (const ini_detail::Line& l : s.Lines) lines.push_back(l.Text());
  }
  FillStrings(strings, lines);
}

// Replaces the content by joining the list into one text and parsing it like a file, without the
// checks of WriteString.
void TMemIniFile::SetStrings(const TStrings& strings) {
  std::string text;
  for (int i = 0; i < strings.Count(); ++i) {
    const std::string line = strings[i];
    // A list line may hold line breaks of its own: each part is a file line.
    text += line + "\n";
  }
  // Parse splits at LF alone, so CR LF and a single CR are both turned into LF first: "a\rb"
  // becomes two lines, "a\r\nb" also two and not three.
  std::string normalized;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalized += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalized += text[i];
    }
  }
  FDoc->Parse(normalized);
}

// With reload, edits not yet saved are dropped. Without it, the present content goes to the new
// file at the next UpdateFile. The name changes first, so it stays changed even if loading throws.
void TMemIniFile::Rename(const std::string& fileName, bool reload) {
  FFileName = fileName;
  if (reload) LoadDocument(FFileName, *FDoc);
}

bool TMemIniFile::CaseSensitive() const { return FDoc->CaseSensitive; }

// Takes effect at the next lookup with no new parse, since names are stored as read and compared
// through Same.
void TMemIniFile::SetCaseSensitive(bool value) { FDoc->CaseSensitive = value; }
