#pragma once
// INI files with the platform's semantics: sections and keys ignore letter
// case (Windows-1251 letters included), keys and values are trimmed, lines
// starting with ';' are comments and stay in the file, as does every line
// not changed. The file is Windows-1251 bytes with CR LF line ends; a file
// that starts with a UTF-8 or UTF-16 byte-order mark is read in that form and
// written back in Windows-1251. File names are converted at the OS edge.
//
// TIniFile reads the file at every call and writes every change at once;
// TMemIniFile reads it when created and writes it on UpdateFile. Both
// replace the file atomically. Names and values that would break the file's
// lines (a line break anywhere, '=' in a key, ']' in a section name, a key
// starting with ';' or '[') are refused with EIniFileException; a file that
// cannot be written raises EIniFileException "Unable to write to %s", one
// that exists but cannot be read EFOpenError. A missing file reads as empty;
// a name without a folder is taken in the current folder.
#include <memory>
#include <string>

#include "platform/exceptions.h"
#include "platform/types.h"

class TStrings;

ZARVO_EXCEPTION(EIniFileException, Exception)

namespace ini_detail {
struct Document;
}

class TCustomIniFile : public TObject {
  ZARVO_CLASS(TCustomIniFile, TObject)
  explicit TCustomIniFile(std::string fileName);
  ~TCustomIniFile() override;

  const std::string& FileName() const { return FFileName; }

  virtual std::string ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) = 0;
  virtual void WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) = 0;
  // Decimal, or hexadecimal with "0x" or "$"; text that is no number gives
  // the default.
  virtual Integer ReadInteger(const std::string& section, const std::string& ident,
                              Integer defaultValue);
  virtual void WriteInteger(const std::string& section, const std::string& ident, Integer value);
  // An integer: 0 is false, any other number true; no number gives the default.
  virtual bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue);
  virtual void WriteBool(const std::string& section, const std::string& ident, bool value);
  // Numbers, dates and times in the global format settings; text that does
  // not convert gives the default.
  virtual double ReadFloat(const std::string& section, const std::string& ident,
                           double defaultValue);
  virtual void WriteFloat(const std::string& section, const std::string& ident, double value);
  virtual TDateTime ReadDate(const std::string& section, const std::string& ident,
                             TDateTime defaultValue);
  virtual void WriteDate(const std::string& section, const std::string& ident, TDateTime value);
  virtual TDateTime ReadDateTime(const std::string& section, const std::string& ident,
                                 TDateTime defaultValue);
  virtual void WriteDateTime(const std::string& section, const std::string& ident,
                             TDateTime value);
  virtual TDateTime ReadTime(const std::string& section, const std::string& ident,
                             TDateTime defaultValue);
  virtual void WriteTime(const std::string& section, const std::string& ident, TDateTime value);

  // Each clears the list first: the keys of a section, the section names,
  // the "key=value" lines of a section.
  virtual void ReadSection(const std::string& section, TStrings& strings) = 0;
  virtual void ReadSections(TStrings& strings) = 0;
  virtual void ReadSectionValues(const std::string& section, TStrings& strings) = 0;
  virtual void EraseSection(const std::string& section) = 0;
  virtual void DeleteKey(const std::string& section, const std::string& ident) = 0;
  virtual void UpdateFile() = 0;

  // As the platform: a section exists when it has a key.
  bool SectionExists(const std::string& section);
  virtual bool ValueExists(const std::string& section, const std::string& ident);

 protected:
  std::string FFileName;
};

// Reads and writes the file at every call.
class TIniFile : public TCustomIniFile {
  ZARVO_CLASS(TIniFile, TCustomIniFile)
  explicit TIniFile(std::string fileName);

  // A value in matching quotes comes without them, as the platform's.
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& defaultValue) override;
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  void ReadSection(const std::string& section, TStrings& strings) override;
  void ReadSections(TStrings& strings) override;
  void ReadSectionValues(const std::string& section, TStrings& strings) override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  void UpdateFile() override {}  // every change is already in the file
  bool ValueExists(const std::string& section, const std::string& ident) override;

 private:
  ini_detail::Document Load() const;
  void Save(const ini_detail::Document& doc) const;
};

// Holds the file in memory; UpdateFile writes it.
class TMemIniFile : public TCustomIniFile {
  ZARVO_CLASS(TMemIniFile, TCustomIniFile)
  explicit TMemIniFile(std::string fileName);
  ~TMemIniFile() override;

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& defaultValue) override;
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  void ReadSection(const std::string& section, TStrings& strings) override;
  void ReadSections(TStrings& strings) override;
  void ReadSectionValues(const std::string& section, TStrings& strings) override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  void UpdateFile() override;
  bool ValueExists(const std::string& section, const std::string& ident) override;

  void Clear();
  // The whole content as lines, and back (the list's lines become the file's).
  void GetStrings(TStrings& strings);
  void SetStrings(const TStrings& strings);
  // Points the object at another file, reading it when reload is true.
  void Rename(const std::string& fileName, bool reload);
  bool CaseSensitive() const;
  void SetCaseSensitive(bool value);

 private:
  std::unique_ptr<ini_detail::Document> FDoc;
};
