/*
 * Reads XML files into text through the DOM and writes text back out as bytes. The three readers
 * share LoadFile, which parses the file and formats it again, so scripts get the DOM's text and
 * not the file's own bytes. The UTF-8 and ANSI readers turn its exceptions into an empty string,
 * while the wide reader lets them through. The writers differ only in encoding, do not parse what
 * they are given and end in SaveBytes.
 */
#include "script_library/security/xml_files.h"

#include "foundation/xml_dom.h"
#include "platform/os.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "script_library/security/xml_errors.h"

namespace {

std::u16string LoadFile(const std::string& fileName) {
  if (!FileExists(fileName)) {
    throw EXmlException("The system cannot find the file specified.\r\n" + RU("(Ошибка XML, строка ") + "0" +
                        RU(", позиция ") + "0)");
  }
  std::string bytes;
  {
    TFileStream file(fileName, fmOpenRead);
    bytes.resize(size_t(file.Size()));
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), Int64(bytes.size()));
  }
  try {
    return TXmlDocument::ParseBytes(bytes, true).Format("UTF-8", false);
  } catch (const EXmlParseError& e) {
    throw EXmlException(e.Reason + "\r\n" + RU("(Ошибка XML, строка ") + std::to_string(e.Line) + RU(", позиция ") +
                        std::to_string(e.Column) + ")");
  }
}

void SaveBytes(const std::string& fileName, const std::string& bytes) {
  TFileStream file(fileName, fmCreate);
  if (!bytes.empty()) file.WriteBuffer(bytes.data(), Int64(bytes.size()));
}

}  // namespace

std::u16string XmlFileToWide(const std::string& fileName) { return LoadFile(fileName); }

std::string XmlFileToUtf8(const std::string& fileName) {
  try {
    return WideToUtf8(LoadFile(fileName));
  } catch (const Exception&) {
    return {};
  }
}

std::string XmlFileToAnsi(const std::string& fileName) {
  try {
    return WideToAnsi(LoadFile(fileName));
  } catch (const Exception&) {
    return {};
  }
}

void XmlUtf8ToFile(const std::string& fileName, const std::string& utf8Xml, bool withBOM) {
  SaveBytes(fileName, (withBOM ? std::string("\xEF\xBB\xBF") : std::string()) + utf8Xml);
}

void XmlWideToFile(const std::string& fileName, const std::u16string& xml) {
  std::string bytes;
  bytes.reserve(xml.size() * 2);
  // Low byte first, so U+0422 is written as 22 04; surrogates go out unit by unit.
  for (char16_t c : xml) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  SaveBytes(fileName, bytes);
}

void XmlAnsiToFile(const std::string& fileName, const std::string& ansiXml) { SaveBytes(fileName, ansiXml); }
