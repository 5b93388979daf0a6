#pragma once
// TFileVersionInfo: reads a file's version information (fixed numbers,
// translations and string values such as ProductVersion). Files on this
// system carry no version resource, except the program's own file, whose
// information comes from the build (the product version in the form
// major.minor.release.build). One global instance describes the program.
#include <map>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/types.h"

// The fixed part of a version resource, 52 bytes as the system lays it out.
struct TVSFixedFileInfo {
  Cardinal dwSignature;
  Cardinal dwStrucVersion;
  Cardinal dwFileVersionMS;
  Cardinal dwFileVersionLS;
  Cardinal dwProductVersionMS;
  Cardinal dwProductVersionLS;
  Cardinal dwFileFlagsMask;
  Cardinal dwFileFlags;
  Cardinal dwFileOS;
  Cardinal dwFileType;
  Cardinal dwFileSubtype;
  Cardinal dwFileDateMS;
  Cardinal dwFileDateLS;
};
static_assert(sizeof(TVSFixedFileInfo) == 52);

struct TVersionTranslation {
  Word Language;  // language identifier, 0x0419 for Russian
  Word CharSet;   // code page
};

// A file's version resource: the fixed record, the translations, and the
// string values under their keys "\StringFileInfo\<lang><cp>\<Name>"
// (4 lower-case hexadecimal digits each).
struct TVersionResource {
  TVSFixedFileInfo Fixed{};
  std::vector<TVersionTranslation> Translations;
  std::map<std::string, std::string> Values;
};

// The resource of the program's own file, from the build's version.
TVersionResource ProgramVersionResource();

class TFileVersionInfo : public TComponent {
  ZARVO_CLASS(TFileVersionInfo, TComponent)
  // Reads the program's own file.
  explicit TFileVersionInfo(TComponent* AOwner);
  ~TFileVersionInfo() override;

  const std::string& FileName() const { return FFileName; }
  // '' names the program's own file. Reads the information at once, except
  // at design time, when the name is only stored.
  void SetFileName(const std::string& Value);

  bool HaveInfo() const { return FHaveInfo; }
  Integer NumTranslations() const { return static_cast<Integer>(FTranslations.size()); }
  // -1 without info or translations; a value out of range stores -1.
  Integer CurrentTranslation() const { return FHaveInfo ? FCurrentTranslation : -1; }
  void SetCurrentTranslation(Integer Value);
  // Of the current translation; 0 without one.
  Word LanguageCode() const;
  Word CharSetCode() const;
  // The language's name ("Russian"); '' without info.
  std::string Language() const;
  // The code page's name ("1251 (ANSI - Cyrillic)", "1200 (Unicode UTF-16
  // LE)", "%d (Unknown Code Page)"); '' without info.
  std::string CharSet() const;

  Cardinal FileOS() const { return FFixed.dwFileOS; }
  Cardinal FileType() const { return FFixed.dwFileType; }
  Cardinal FileSubType() const { return FFixed.dwFileSubtype; }
  Cardinal FileFlagsMask() const { return FFixed.dwFileFlagsMask; }
  Cardinal FileFlags() const { return FFixed.dwFileFlags; }
  // "%d.%d.%d.%d": high and low word of the most, then the least significant part.
  std::string FileVersionNumberStr() const;
  std::string ProductVersionNumberStr() const;

  // The string value of that name in the current translation; '' without
  // info or when missing.
  std::string StringValue(const std::string& Name) const;
  std::string Comments() const { return StringValue("Comments"); }
  std::string CompanyName() const { return StringValue("CompanyName"); }
  std::string FileDescription() const { return StringValue("FileDescription"); }
  std::string FileVersion() const { return StringValue("FileVersion"); }
  std::string InternalName() const { return StringValue("InternalName"); }
  std::string LegalCopyright() const { return StringValue("LegalCopyright"); }
  std::string LegalTrademarks() const { return StringValue("LegalTrademarks"); }
  std::string OriginalFileName() const { return StringValue("OriginalFilename"); }
  std::string PrivateBuild() const { return StringValue("PrivateBuild"); }
  std::string ProductName() const { return StringValue("ProductName"); }
  std::string ProductVersion() const { return StringValue("ProductVersion"); }
  std::string SpecialBuild() const { return StringValue("SpecialBuild"); }

 protected:
  virtual void ClearInfo();
  virtual void ReadInfo();
  // The version resource of the file; false when it has none. The base
  // knows only the program's own file.
  virtual bool LoadVersionResource(const std::string& AFileName, TVersionResource& Resource);

 private:
  std::string FFileName;
  bool FHaveInfo = false;
  TVSFixedFileInfo FFixed{};
  std::vector<TVersionTranslation> FTranslations;
  std::map<std::string, std::string> FValues;
  Integer FCurrentTranslation = -1;
};

// The version information of the program's own file, made on first use and
// kept for the life of the process.
TFileVersionInfo& ProgramVersionInfo();
