/*
 * Keeps a tree of keys and typed values in one text file and offers it through TRegistry. A
 * TRegistry object holds only its root, the parts of its open key and a read-only flag. An
 * operation that needs data builds a Store, which parses the file, walks the tree from the root
 * and, after a change, writes the whole tree back. The tree is then discarded, so pointers into it
 * must not outlive the operation. Value reads and writes go through GetData and PutData, which
 * need an open key, and a missing key or value is found anew at each call.
 */
#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/file_bytes.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/string_list.h"
#include "platform/text.h"

// The store file, line by line:
//   ZARVO-REGISTRY 1
//   [HKEY_CURRENT_USER\Software\Zarvo]     a key, parts separated by '\'
//   "Host"=sz:"localhost"                  a string value
//   "Path"=expand:"%HOME%"                 an expandable string
//   "ConnType"=dword:00000001              a 32-bit integer, hexadecimal
//   "Pi"=hex:18,2d,44,54,fb,21,09,40       binary data
// Key parts escape '%' and control bytes as %HH; quoted names and strings
// escape '\', '"' and control bytes as \\, \" and \xHH. Text is Windows-1251.
// Lines starting with ';' and empty lines are ignored.

namespace {

// Must match the first significant line exactly. Save writes it and StoreReader refuses a file
// that begins with other text.
const char kHeader[] = "ZARVO-REGISTRY 1";

struct RootName {
  HKEY Key;
  const char* Name;
};
// The order matters within the program: an index here is also the index into Store::Roots, for
// reading, lookup and saving alike. The file refers to roots by name, not by index.
const RootName kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},     {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},   {HKEY_USERS, "HKEY_USERS"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
};

// Gives null for a key outside kRoots. TRegistry uses this as its test for a valid root before it
// loads the store.
const char* RootNameOf(HKEY key) {
  for (const RootName& r : kRoots)
    if (r.Key == key) return r.Name;
  return nullptr;
}

// The form used for comparing and ordering names. The spelling a name was made with is stored
// beside it, never replaced by the folded one.
std::string Fold(const std::string& name) { return AnsiUpperCase(name); }

// Data holds raw bytes whatever the type: text without a terminating zero, or an integer as
// exactly four bytes, lowest first. WriteKey relies on those four bytes being there.
struct RegValue {
  std::string Name;
  TRegDataType Type;
  std::string Data;
};

struct RegKey {
  std::string Name;
  // Held by pointer so that a RegKey keeps its address when siblings are inserted before it and
  // the vector shifts.
  std::vector<std::unique_ptr<RegKey>> SubKeys;  // in order of folded names
  std::vector<RegValue> Values;                  // in order of creation

  RegKey* Find(const std::string& name) {
    const std::string f = Fold(name);
    for (auto& k : SubKeys)
      if (Fold(k->Name) == f) return k.get();
    return nullptr;
  }
  // Returns the existing key when one matches without regard to case, keeping its first spelling,
  // so adding a whole path part by part creates just the missing tail.
  RegKey* Add(const std::string& name) {
    if (RegKey* k = Find(name)) return k;
    auto key = std::make_unique<RegKey>();
    key->Name = name;
    const std::string f = Fold(name);
    // The first sibling with a greater folded name is the insertion point, or the end when there
    // is none. With "Alpha" and "gamma" present, "Beta" goes before "gamma". This keeps SubKeys
    // sorted without a separate sort.
    auto at = std::find_if(SubKeys.begin(), SubKeys.end(),
                           [&](const std::unique_ptr<RegKey>& k) { return Fold(k->Name) > f; });
    return SubKeys.insert(at, std::move(key))->get();
  }
  // Erasing the pointer frees the whole subtree below the key.
  bool Remove(const std::string& name) {
    const std::string f = Fold(name);
    for (auto it = SubKeys.begin(); it != SubKeys.end(); ++it)
      if (Fold((*it)->Name) == f) {
        SubKeys.erase(it);
        return true;
      }
    return false;
  }
  // The pointer leads into the Values vector, so adding or erasing a value makes it invalid.
  RegValue* FindValue(const std::string& name) {
    const std::string f = Fold(name);
    for (RegValue& v : Values)
      if (Fold(v.Name) == f) return &v;
    return nullptr;
  }
};

// Takes an unsigned char because a negative char, such as a Cyrillic letter, would give a negative
// index after the shift.
std::string Hex2(unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  return std::string{digits[c >> 4], digits[c & 15]};
}

// The -1 for a character that is not a digit lets the parser test and convert with the same
// function.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes from 0x80 up are not control bytes here, so Cyrillic text goes into the file unescaped.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The counterpart of UnescapePart. '%' has to be escaped because it begins an escape: "50%" is
// written as "50%25". Escaping line breaks keeps a key on one line.
std::string EscapePart(const std::string& part) {
  std::string out;
  for (char c : part) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A backslash in a name (a file may hold one as %5C) would split the key.
    if (IsControl(u) || c == '%' || c == '\\') out += "%" + Hex2(u);
    else out += c;
  }
  return out;
}

// The counterpart of ReadQuoted. A line break inside a string becomes \x0a, since the reader
// splits the file into lines before it looks at quotes. A double quote is preceded by a backslash
// so that it does not end the text.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') out += {'\\', c};
    else if (IsControl(u)) out += "\\x" + Hex2(u);
    else out += c;
  }
  return out + "\"";
}

// The parser of the store file; every fault names the line.
class StoreReader {
 public:
  StoreReader(const std::string& fileName, const std::string& text)
      : FFileName(fileName), FText(text) {}

  // Fills the trees in roots, which must have one element for each entry of kRoots. An empty text,
  // or one with just comments, passes without a header and leaves the roots as they were.
  void Read(RegKey roots[]) {
    bool headerSeen = false;
    // The key that following value lines belong to. Each key line replaces it, and it is null
    // until the first one.
    RegKey* key = nullptr;
    size_t pos = 0;
    while (pos < FText.size()) {
      size_t end = FText.find('\n', pos);
      if (end == std::string::npos) end = FText.size();
      std::string line = FText.substr(pos, end - pos);
      pos = end + 1;
      // Counted before blank lines and comments are skipped, so the number in an error is the real
      // line of the file.
      ++FLine;
      // Accepts files saved with CR LF line ends. A carriage return belonging to a name or string
      // is written escaped, so none is lost here.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == ';') continue;
      if (!headerSeen) {
        if (line != kHeader) Fail("not a key-value store file");
        headerSeen = true;
      } else if (line[0] == '[') {
        key = ReadKeyLine(line, roots);
      } else if (line[0] == '"') {
        if (!key) Fail("a value outside a key");
        ReadValueLine(line, *key);
      } else {
        Fail("unexpected text");
      }
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw ERegistryException("The key-value store " + FFileName + " is damaged at line " +
                             std::to_string(FLine) + ": " + what);
  }

  RegKey* ReadKeyLine(const std::string& line, RegKey roots[]) {
    // The shortest line that passes has one character between the brackets. A ']' inside the path
    // is harmless, as just the last character closes it.
    if (line.size() < 3 || line.back() != ']') Fail("a key line without ']'");
    const std::string path = line.substr(1, line.size() - 2);
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t end = path.find('\\', start);
      if (end == std::string::npos) end = path.size();
      // Splitting comes before unescaping, so that a "%5C" inside a part becomes a backslash in
      // the name and not a separator.
      parts.push_back(UnescapePart(path.substr(start, end - start)));
      if (end == path.size()) break;
      start = end + 1;
    }
    int root = -1;
    // Root names are compared exactly, unlike the key names below them.
    for (size_t i = 0; i < sizeof kRoots / sizeof kRoots[0]; ++i)
      if (parts[0] == kRoots[i].Name) root = static_cast<int>(i);
    if (root < 0) Fail("an unknown root key");
    RegKey* key = &roots[root];
    for (size_t i = 1; i < parts.size(); ++i) {
      // Catches doubled and trailing backslashes, which the split turns into empty parts.
      if (parts[i].empty()) Fail("an empty key name");
      // Missing parents are made on the way, and a key listed twice leads to the same node, so its
      // values are merged.
      key = key->Add(parts[i]);
    }
    return key;
  }

  std::string UnescapePart(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '%') {
        out += s[i];
        continue;
      }
      // Both digits must lie inside the part; "%4" at its end is refused.
      if (i + 2 >= s.size() || HexDigit(s[i + 1]) < 0 || HexDigit(s[i + 2]) < 0)
        Fail("a bad escape in a key name");
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    }
    return out;
  }

  // A quoted text from pos; pos ends after the closing quote.
  std::string ReadQuoted(const std::string& line, size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') Fail("a quote expected");
    std::string out;
    for (++pos; pos < line.size(); ++pos) {
      const char c = line[pos];
      if (c == '"') {
        ++pos;
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      // A lone backslash at the end of the line leaves the loop and is reported as a text without
      // its end.
      if (++pos >= line.size()) break;
      if (line[pos] == '\\' || line[pos] == '"') {
        out += line[pos];
      } else if (line[pos] == 'x' && pos + 2 < line.size() && HexDigit(line[pos + 1]) >= 0 &&
                 HexDigit(line[pos + 2]) >= 0) {
        out += static_cast<char>(HexDigit(line[pos + 1]) * 16 + HexDigit(line[pos + 2]));
        pos += 2;
      } else {
        Fail("a bad escape in a quoted text");
      }
    }
    Fail("a quoted text without its end");
  }

  void ReadValueLine(const std::string& line, RegKey& key) {
    size_t pos = 0;
    RegValue value;
    value.Name = ReadQuoted(line, pos);
    if (pos >= line.size() || line[pos] != '=') Fail("'=' expected after a value name");
    ++pos;
    // The search starts after '=', so a colon inside the quoted name is not mistaken for the end
    // of the kind.
    const size_t colon = line.find(':', pos);
    if (colon == std::string::npos) Fail("a value without its kind");
    const std::string kind = line.substr(pos, colon - pos);
    pos = colon + 1;
    if (kind == "sz" || kind == "expand") {
      value.Type = kind == "sz" ? rdString : rdExpandString;
      value.Data = ReadQuoted(line, pos);
      if (pos != line.size()) Fail("text after a string value");
    } else if (kind == "dword") {
      const std::string digits = line.substr(pos);
      // Eight hexadecimal digits fill 32 bits, so this limit keeps the sum below from overflowing.
      // Shorter numbers are accepted: "1f" gives 1 * 16 + 15 = 31.
      if (digits.empty() || digits.size() > 8) Fail("a bad integer value");
      uint32_t v = 0;
      for (char c : digits) {
        if (HexDigit(c) < 0) Fail("a bad integer value");
        v = v * 16 + static_cast<uint32_t>(HexDigit(c));
      }
      value.Type = rdInteger;
      // Stores the lowest byte first, the layout ReadInteger and WriteKey expect: 00000102 becomes
      // the bytes 02 01 00 00.
      for (int i = 0; i < 4; ++i) value.Data += static_cast<char>((v >> (8 * i)) & 0xFF);
    } else if (kind == "hex") {
      value.Type = rdBinary;
      const std::string bytes = line.substr(pos);
      // Takes two digits a turn, then a comma if more follows. For "18,2d" i goes 0, 2, 3, 5 and
      // two bytes result. No digits at all give an empty value, while a trailing comma is an
      // error.
      for (size_t i = 0; i < bytes.size();) {
        if (i + 1 >= bytes.size() || HexDigit(bytes[i]) < 0 || HexDigit(bytes[i + 1]) < 0)
          Fail("bad binary data");
        value.Data += static_cast<char>(HexDigit(bytes[i]) * 16 + HexDigit(bytes[i + 1]));
        i += 2;
        if (i < bytes.size()) {
          if (bytes[i] != ',' || i + 1 == bytes.size()) Fail("bad binary data");
          ++i;
        }
      }
    } else {
      Fail("an unknown value kind");
    }
    // A repeated name within a key replaces the earlier value in its old place, spelling included,
    // so the later line wins and names stay unique.
    if (RegValue* old = key.FindValue(value.Name)) *old = std::move(value);
    else key.Values.push_back(std::move(value));
  }

  std::string FFileName;
  const std::string& FText;
  int FLine = 0;
};

// Writes a key, its values and then its subkeys, depth first. The path arrives already escaped. A
// key without values still gets its own line, otherwise an empty key would vanish at the next
// save.
void WriteKey(const std::string& path, const RegKey& key, std::string& out) {
  out += "[" + path + "]\n";
  for (const RegValue& v : key.Values) {
    out += Quote(v.Name) + "=";
    switch (v.Type) {
      case rdString:
      case rdExpandString:
        out += (v.Type == rdString ? "sz:" : "expand:") + Quote(v.Data);
        break;
      case rdInteger: {
        uint32_t n = 0;
        // Rebuilds the number from the highest byte down: 02 01 00 00 gives 0, 0, 1, then 1 * 256
        // + 2 = 258, written as dword:00000102.
        for (int i = 3; i >= 0; --i) n = n * 256 + static_cast<unsigned char>(v.Data[i]);
        char buf[16];
        snprintf(buf, sizeof buf, "dword:%08x", n);
        out += buf;
        break;
      }
      default: {
        out += "hex:";
        for (size_t i = 0; i < v.Data.size(); ++i)
          out += (i ? "," : "") + Hex2(static_cast<unsigned char>(v.Data[i]));
      }
    }
    out += "\n";
  }
  for (const auto& sub : key.SubKeys) WriteKey(path + "\\" + EscapePart(sub->Name), *sub, out);
}

// An empty HOME counts as unset; then the account entry of the effective user is asked, and /tmp
// is the last resort.
std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// Empty parts are dropped, so leading, trailing and doubled backslashes make no difference:
// "\Software\\Zarvo\" gives "Software" and "Zarvo". An empty key, or one of backslashes alone,
// gives no parts and thus means the starting key itself.
std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinKey(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "\\") + p;
  return out;
}

[[noreturn]] void GetDataFailed(const std::string& name) {
  throw ERegistryException("Failed to get data for '" + name + "'");
}

[[noreturn]] void InvalidType(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

}  // namespace

// The whole store, read from the file for one operation.
struct TRegistry::Store {
  RegKey Roots[sizeof kRoots / sizeof kRoots[0]];
  // Fixed when the store is loaded, so Save writes to the file that was read even if the
  // environment changes in between.
  std::string SysPath;

  // When ReadFileBytes returns false the roots stay empty, and the first change then writes a new
  // file. An open error is raised instead of being treated as empty, because a later Save would
  // replace the contents that could not be read.
  Store() : SysPath(StoreFileName()) {
    std::string text;
    try {
      if (!ReadFileBytes(SysPath, text)) return;
    } catch (const EFOpenError& e) {
      throw ERegistryException(e.Message());
    }
    StoreReader(Utf8ToAnsi(SysPath), text).Read(Roots);
  }

  RegKey* Root(HKEY key) {
    for (size_t i = 0; i < sizeof kRoots / sizeof kRoots[0]; ++i)
      if (kRoots[i].Key == key) return &Roots[i];
    return nullptr;
  }

  // Once a part is missing, key stays null through the remaining parts. An unknown root gives null
  // too, and an empty list of parts gives the root itself.
  RegKey* Find(HKEY root, const std::vector<std::string>& parts) {
    RegKey* key = Root(root);
    for (const std::string& p : parts)
      if (key) key = key->Find(p);
    return key;
  }

  void Save() {
    std::string out = std::string(kHeader) + "\n";
    // Roots with neither values nor subkeys get no line.
    for (size_t i = 0; i < sizeof kRoots / sizeof kRoots[0]; ++i)
      if (!Roots[i].Values.empty() || !Roots[i].SubKeys.empty())
        WriteKey(kRoots[i].Name, Roots[i], out);
    // The folder with its final slash. StoreFileName always puts a slash before the file name, so
    // rfind finds one.
    const std::string dir = SysPath.substr(0, SysPath.rfind('/') + 1);
    std::string ansiDir;
    // ForceDirectories is given the converted path. If the conversion fails this step is skipped,
    // and the write can then succeed just when the folder already exists.
    if (TrySysPathToAnsi(dir, ansiDir)) ForceDirectories(ansiDir);
    if (!WriteFileAtomically(SysPath, out))
      throw ERegistryException("Unable to write the key-value store " + Utf8ToAnsi(SysPath) +
                               ": " + std::strerror(errno));
  }
};

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

// The environment is read at each call, so a changed variable takes effect with the next
// operation. ZARVO_CONFIG_DIR is used as given, while a relative XDG_CONFIG_HOME is ignored.
std::string TRegistry::StoreFileName() {
  std::string dir;
  if (const char* d = std::getenv("ZARVO_CONFIG_DIR"); d && *d) {
    dir = d;
  } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
    dir = std::string(x) + "/zarvo";
  } else {
    dir = HomeDir() + "/.config/zarvo";
  }
  // Every branch above leaves dir non-empty, which back() needs. "/a" and "/a/" both lead to
  // "/a/registry.ini".
  if (dir.back() != '/') dir += '/';
  return dir + "registry.ini";
}

// The open key's parts are relative to the old root, so they cannot be kept. The new root is not
// checked here; an unknown one makes later opens return false.
void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  FRootKey = root;
}

std::vector<std::string> TRegistry::ResolvePath(const std::string& key) const {
  const bool relative = key.empty() || key[0] != '\\';
  // With "Software" open, "Zarvo" gives Software, Zarvo, while "\Zarvo" gives just Zarvo. An empty
  // key resolves to the open key.
  std::vector<std::string> parts = relative && FOpen ? FCurrentKey : std::vector<std::string>();
  for (std::string& p : SplitKey(key)) parts.push_back(std::move(p));
  return parts;
}

// The state changes after the lookup, and any save, has succeeded, so a failed open leaves the
// earlier key open with its own access mode.
bool TRegistry::Open(const std::string& key, bool canCreate, bool readOnly) {
  if (!RootNameOf(FRootKey)) return false;
  const std::vector<std::string> parts = ResolvePath(key);
  Store store;
  RegKey* found = store.Find(FRootKey, parts);
  if (!found) {
    // A path relative to a read-only key must not create anything below it. A path from the root
    // does not go through that key and is allowed.
    if (!canCreate || (FOpen && FReadOnly && (key.empty() || key[0] != '\\'))) return false;
    RegKey* k = store.Root(FRootKey);
    for (const std::string& p : parts) k = k->Add(p);
    store.Save();
  }
  FOpen = true;
  FReadOnly = readOnly;
  FCurrentKey = parts;
  FCurrentPath = JoinKey(parts);
  return true;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  return Open(key, canCreate, false);
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) { return Open(key, false, true); }

void TRegistry::CloseKey() {
  FOpen = false;
  FReadOnly = false;
  FCurrentKey.clear();
  FCurrentPath.clear();
}

// An existing key counts as success and the file is not rewritten. A path that resolves to the
// root is an error, as there is nothing to create.
bool TRegistry::CreateKey(const std::string& key) {
  const std::vector<std::string> parts = ResolvePath(key);
  if (!RootNameOf(FRootKey) || parts.empty() ||
      (FOpen && FReadOnly && (key.empty() || key[0] != '\\')))
    throw ERegistryException("Failed to create key " + key);
  Store store;
  if (store.Find(FRootKey, parts)) return true;
  RegKey* k = store.Root(FRootKey);
  for (const std::string& p : parts) k = k->Add(p);
  store.Save();
  return true;
}

bool TRegistry::KeyExists(const std::string& key) {
  if (!RootNameOf(FRootKey)) return false;
  Store store;
  return store.Find(FRootKey, ResolvePath(key)) != nullptr;
}

// An empty key names the open key itself. Deleting the open key does not close it: FOpen stays
// true, reads then find nothing, and PutData raises its error.
bool TRegistry::DeleteKey(const std::string& key) {
  const std::vector<std::string> parts = ResolvePath(key);
  if (!RootNameOf(FRootKey) || parts.empty()) return false;
  if (FOpen && FReadOnly && (key.empty() || key[0] != '\\')) return false;
  Store store;
  // The key is owned by its parent's list, so the search stops one level higher and the parent
  // does the removal. For Software, Zarvo it finds Software and removes "Zarvo".
  std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
  RegKey* parent = store.Find(FRootKey, parentParts);
  if (!parent || !parent->Remove(parts.back())) return false;
  store.Save();
  return true;
}

bool TRegistry::HasSubKeys() {
  TRegKeyInfo info;
  return GetKeyInfo(info) && info.NumSubKeys > 0;
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& info) {
  // Cleared first, so the caller sees zeros when the result is false.
  info = TRegKeyInfo();
  if (!FOpen) return false;
  Store store;
  RegKey* key = store.Find(FRootKey, FCurrentKey);
  if (!key) return false;
  info.NumSubKeys = static_cast<int>(key->SubKeys.size());
  info.NumValues = static_cast<int>(key->Values.size());
  // Lengths are in bytes, without terminating zeros.
  for (const auto& k : key->SubKeys)
    info.MaxSubKeyLen = std::max(info.MaxSubKeyLen, static_cast<int>(k->Name.size()));
  for (const RegValue& v : key->Values) {
    info.MaxValueLen = std::max(info.MaxValueLen, static_cast<int>(v.Name.size()));
    info.MaxDataLen = std::max(info.MaxDataLen, static_cast<int>(v.Data.size()));
  }
  return true;
}

// False covers three cases: no open key, an open key deleted since, and a missing value. type and
// data are then left unchanged.
bool TRegistry::GetData(const std::string& name, TRegDataType& type, std::string& data) {
  if (!FOpen) return false;
  Store store;
  RegKey* key = store.Find(FRootKey, FCurrentKey);
  RegValue* v = key ? key->FindValue(name) : nullptr;
  if (!v) return false;
  type = v->Type;
  data = v->Data;
  return true;
}

// The single way by which values are written. An existing value keeps its place and spelling but
// takes the new type, so writing a string over an integer changes its kind.
void TRegistry::PutData(const std::string& name, TRegDataType type, std::string data) {
  if (!FOpen || FReadOnly) throw ERegistryException("Failed to set data for '" + name + "'");
  Store store;
  RegKey* key = store.Find(FRootKey, FCurrentKey);
  // The open key was deleted meanwhile.
  if (!key) throw ERegistryException("Failed to set data for '" + name + "'");
  if (RegValue* v = key->FindValue(name)) {
    v->Type = type;
    v->Data = std::move(data);
  } else {
    key->Values.push_back({name, type, std::move(data)});
  }
  store.Save();
}

bool TRegistry::ValueExists(const std::string& name) {
  TRegDataType type;
  std::string data;
  return GetData(name, type, data);
}

// Unlike a write, a missing or read-only key gives false here, not an exception.
bool TRegistry::DeleteValue(const std::string& name) {
  if (!FOpen || FReadOnly) return false;
  Store store;
  RegKey* key = store.Find(FRootKey, FCurrentKey);
  if (!key) return false;
  const std::string f = Fold(name);
  for (auto it = key->Values.begin(); it != key->Values.end(); ++it)
    if (Fold(it->Name) == f) {
      key->Values.erase(it);
      store.Save();
      return true;
    }
  return false;
}

// Does nothing if the old name is missing or the new one is taken. A new spelling that differs
// just in case counts as taken. The copy is saved before the old value is removed, so a failed
// write leaves the original; the renamed value moves to the end of the order.
void TRegistry::RenameValue(const std::string& oldName, const std::string& newName) {
  TRegDataType type;
  std::string data;
  if (!GetData(oldName, type, data) || ValueExists(newName)) return;
  PutData(newName, type, data);
  DeleteValue(oldName);
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.RegData : rdUnknown;
}

int TRegistry::GetDataSize(const std::string& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.DataSize : -1;
}

bool TRegistry::GetDataInfo(const std::string& name, TRegDataInfo& info) {
  info = TRegDataInfo();
  TRegDataType type;
  std::string data;
  if (!GetData(name, type, data)) return false;
  // For the string "abc" the size is 3 + 1 = 4, and for an empty string 1. An integer gives 4.
  info.RegData = type;
  // Strings count their terminating zero, as the platform reports them.
  info.DataSize = static_cast<int>(data.size()) + (type == rdString || type == rdExpandString);
  return true;
}

std::vector<std::string> TRegistry::KeyNames() {
  std::vector<std::string> names;
  if (!FOpen) return names;
  Store store;
  if (RegKey* key = store.Find(FRootKey, FCurrentKey))
    for (const auto& k : key->SubKeys) names.push_back(k->Name);
  return names;
}

std::vector<std::string> TRegistry::ValueNames() {
  std::vector<std::string> names;
  if (!FOpen) return names;
  Store store;
  if (RegKey* key = store.Find(FRootKey, FCurrentKey))
    for (const RegValue& v : key->Values) names.push_back(v.Name);
  return names;
}

void TRegistry::GetKeyNames(TStrings& strings) { FillStrings(strings, KeyNames()); }

void TRegistry::GetValueNames(TStrings& strings) { FillStrings(strings, ValueNames()); }

std::string TRegistry::ReadString(const std::string& name) {
  TRegDataType type;
  std::string data;
  if (!GetData(name, type, data)) return std::string();
  // Expandable strings are returned as stored, with names such as %HOME% not replaced.
  if (type != rdString && type != rdExpandString) InvalidType(name);
  return data;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  PutData(name, rdString, value);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  PutData(name, rdExpandString, value);
}

Integer TRegistry::ReadInteger(const std::string& name) {
  TRegDataType type;
  std::string data;
  if (!GetData(name, type, data)) GetDataFailed(name);
  if (type != rdInteger || data.size() != 4) InvalidType(name);
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v * 256 + static_cast<unsigned char>(data[i]);
  // The four bytes are joined as an unsigned number and then reinterpreted, so FF FF FF FF reads
  // as -1.
  return static_cast<Integer>(v);
}

void TRegistry::WriteInteger(const std::string& name, Integer value) {
  const uint32_t v = static_cast<uint32_t>(value);
  std::string data;
  for (int i = 0; i < 4; ++i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
  PutData(name, rdInteger, data);
}

// Fails just as ReadInteger does for a missing value or one of another kind.
bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

void TRegistry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

double TRegistry::ReadFloat(const std::string& name) {
  double value;
  TRegDataType type;
  std::string data;
  if (!GetData(name, type, data)) GetDataFailed(name);
  // Binary data has no mark for floats, so the size is the one check that the bytes can be a
  // double.
  if (type != rdBinary || data.size() != sizeof value) InvalidType(name);
  // Copied byte by byte because the string's buffer need not be aligned for a double. The bytes
  // are in the machine's own order.
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

void TRegistry::WriteFloat(const std::string& name, double value) {
  WriteBinaryData(name, &value, sizeof value);
}

TDateTime TRegistry::ReadDateTime(const std::string& name) { return ReadFloat(name); }

void TRegistry::WriteDateTime(const std::string& name, TDateTime value) {
  WriteFloat(name, value);
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufSize) {
  TRegDataType type;
  std::string data;
  if (!GetData(name, type, data)) return 0;
  // Data larger than the buffer raises the type error and copies nothing. A missing value returns
  // 0, the same as an empty one; ValueExists tells them apart.
  if ((type != rdBinary && type != rdUnknown) || static_cast<int>(data.size()) > bufSize)
    InvalidType(name);
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return static_cast<int>(data.size());
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int bufSize) {
  if (bufSize < 0) throw ERegistryException("Failed to set data for '" + name + "'");
  const char* p = static_cast<const char*>(buffer);
  // A size of 0 stores an empty value without touching buffer, which may then be null.
  PutData(name, rdBinary, bufSize > 0 ? std::string(p, p + bufSize) : std::string());
}
