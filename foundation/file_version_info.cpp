/*
 * Serves version information for one file from a resource assembled in code out of the build's
 * version constants. Outside design time, setting a file name drops the old state and calls
 * ReadInfo, which asks LoadVersionResource whether the name leads to the running program and, if
 * so, takes over its fixed numbers, translations and strings. String lookups depend on the current
 * translation, because TranslationKey builds the key both when values are stored and when they are
 * searched.
 */
#include "foundation/file_version_info.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/version.h"

namespace {

constexpr Word kRussian = 0x0419;
constexpr Word kCyrillicCodePage = 1251;

// \StringFileInfo\llllcccc\name: the language and the character set as
// four lower-case hexadecimal digits each.
std::string TranslationKey(const TVersionTranslation& t, const std::string& name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  static constexpr std::string_view kHead = "\\StringFileInfo\\";
  // With the language in the upper half, one loop writes both parts in order: 0x0419 and 1251
  // (0x04E3) make 0x041904E3, written as "041904e3".
  const uint32_t code = (uint32_t{t.Language} << 16) | t.CharSet;
  std::string key;
  key.reserve(kHead.size() + 9 + name.size());
  key += kHead;
  for (int shift = 28; shift >= 0; shift -= 4) key += kDigits[(code >> shift) & 0xF];
  key += '\\';
  key += name;
  return key;
}

// Four numbers of at most 16 bits each, joined by dots.
std::string VersionNumber(Cardinal ms, Cardinal ls) {
  return std::to_string(ms >> 16) + '.' + std::to_string(ms & 0xFFFF) + '.' + std::to_string(ls >> 16) + '.' +
         std::to_string(ls & 0xFFFF);
}

// Whether two names lead to the same file (links and relative names included).
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b && (a.empty() || a[0] == PathDelim)) return true;  // one absolute name
  if (ExpandFileName(a) == ExpandFileName(b)) return true;
  // Different expanded names can still be links to one file. An inode number is unique only within
  // its device, so both must match; if either stat fails, the files count as different.
  struct stat sa {}, sb {};
  return stat(ToSysPath(a).c_str(), &sa) == 0 && stat(ToSysPath(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

TVersionResource ProgramVersionResource() {
  TVersionResource res;
  TVSFixedFileInfo& f = res.Fixed;
  f.dwSignature = 0xFEEF04BD;
  f.dwStrucVersion = 0x00010000;
  // The low half is not masked, so the minor and build numbers must stay below 65536 to keep out
  // of the number above them.
  f.dwFileVersionMS = (ZARVO_VERSION_MAJOR << 16) | ZARVO_VERSION_MINOR;
  f.dwFileVersionLS = (ZARVO_VERSION_RELEASE << 16) | ZARVO_VERSION_BUILD;
  f.dwProductVersionMS = f.dwFileVersionMS;
  f.dwProductVersionLS = f.dwFileVersionLS;
  f.dwFileFlagsMask = 0x3F;
  f.dwFileOS = 0x00040004;  // the 32-bit NT system, as the program's own file always said
  f.dwFileType = 1;         // an application
  TVersionTranslation t{kRussian, kCyrillicCodePage};
  res.Translations.push_back(t);
  const std::pair<const char*, const char*> values[] = {
      {"CompanyName", "Zarvo"},
      {"FileDescription", "Zarvo shell"},
      {"FileVersion", ZARVO_VERSION_TEXT},
      {"InternalName", "ridovar"},
      {"OriginalFilename", "ridovar"},
      {"ProductName", "Zarvo"},
      {"ProductVersion", ZARVO_VERSION_TEXT},
  };
  // The keys use the same translation that was put in the list; with another one StringValue would
  // not find these entries.
  for (const auto& [name, value] : values) res.Values[TranslationKey(t, name)] = value;
  return res;
}

// The empty name makes a new component describe the program at once. During construction the
// virtual calls reach this class's own methods, so a derived loader takes effect only from a later
// SetFileName.
TFileVersionInfo::TFileVersionInfo(TComponent* AOwner) : TComponent(AOwner) { SetFileName(""); }

TFileVersionInfo::~TFileVersionInfo() = default;

void TFileVersionInfo::SetFileName(const std::string& Value) {
  if (ComponentState().Contains(csDesigning)) {
    FFileName = Value;
    return;
  }
  // The replacement is stored, so FileName() then returns the program's path and not an empty
  // string.
  FFileName = Value.empty() ? ParamStr(0) : Value;
  ClearInfo();
  ReadInfo();
}

void TFileVersionInfo::ClearInfo() { FHaveInfo = false; }

bool TFileVersionInfo::LoadVersionResource(const std::string& AFileName,
                                           TVersionResource& Resource) {
  if (AFileName.empty() || !SameFile(AFileName, ParamStr(0))) return false;
  Resource = ProgramVersionResource();
  return true;
}

void TFileVersionInfo::ReadInfo() {
  // Everything is reset before loading, so a file without a resource leaves zero numbers, no
  // strings and no translation from the previous file.
  FHaveInfo = false;
  FFixed = TVSFixedFileInfo{};
  FTranslations.clear();
  FValues.clear();
  FCurrentTranslation = -1;
  TVersionResource res;
  if (!LoadVersionResource(FFileName, res)) return;
  FHaveInfo = true;
  FFixed = res.Fixed;
  FTranslations = std::move(res.Translations);
  FValues = std::move(res.Values);
  // Must follow the move of the translations and the flag, since the range check counts the new
  // list; an empty list turns 0 into -1.
  SetCurrentTranslation(0);
}

void TFileVersionInfo::SetCurrentTranslation(Integer Value) {
  FCurrentTranslation = Value >= 0 && Value < NumTranslations() ? Value : -1;
}

Word TFileVersionInfo::LanguageCode() const {
  // CurrentTranslation() is -1 without info as well, so the list is indexed only with a checked
  // position.
  return CurrentTranslation() < 0 ? 0 : FTranslations[FCurrentTranslation].Language;
}

Word TFileVersionInfo::CharSetCode() const {
  return CurrentTranslation() < 0 ? 0 : FTranslations[FCurrentTranslation].CharSet;
}

std::string TFileVersionInfo::Language() const {
  if (!FHaveInfo) return {};
  // With info but no current translation the code is 0, which reads as "Language Neutral".
  switch (LanguageCode()) {
    case 0x0000: return "Language Neutral";
    case 0x0409: return "English (United States)";
    case 0x0419: return "Russian";
    case 0x0422: return "Ukrainian";
    case 0x0423: return "Belarusian";
    case 0x043F: return "Kazakh";
    default: return Format("Unknown language (%.4x)", {Integer(LanguageCode())});
  }
}

std::string TFileVersionInfo::CharSet() const {
  if (!FHaveInfo) return {};
  const Integer cp = CharSetCode();
  switch (cp) {
    case 1200: return Format("%d (Unicode UTF-16 LE)", {cp});
    case 1201: return Format("%d (Unicode UTF-16 BE)", {cp});
    case 12000: return Format("%d (Unicode UTF-32 LE)", {cp});
    case 12001: return Format("%d (Unicode UTF-32 BE)", {cp});
    case 866: return "866 (OEM - Russian)";
    case 1250: return "1250 (ANSI - Central Europe)";
    case 1251: return "1251 (ANSI - Cyrillic)";
    case 1252: return "1252 (ANSI - Latin I)";
    case 20866: return "20866 (Russian - KOI8)";
    case 65001: return "65001 (UTF-8)";
    default: return Format("%d (Unknown Code Page)", {cp});
  }
}

std::string TFileVersionInfo::FileVersionNumberStr() const {
  return VersionNumber(FFixed.dwFileVersionMS, FFixed.dwFileVersionLS);
}

std::string TFileVersionInfo::ProductVersionNumberStr() const {
  return VersionNumber(FFixed.dwProductVersionMS, FFixed.dwProductVersionLS);
}

std::string TFileVersionInfo::StringValue(const std::string& Name) const {
  if (CurrentTranslation() < 0) return {};
  auto it = FValues.find(TranslationKey(FTranslations[FCurrentTranslation], Name));
  return it == FValues.end() ? std::string() : it->second;
}

TFileVersionInfo& ProgramVersionInfo() {
  // Never freed: it lives to the end of the process, beyond other statics.
  static TFileVersionInfo* const info = new TFileVersionInfo(nullptr);
  return *info;
}
