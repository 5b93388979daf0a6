#pragma once
// XML files to text and text to files, for scripts. Readers take local files
// only (a URL is no file name here) and keep whitespace; writers create or
// replace the file with exactly the bytes the text gives.
#include <string>

// The file's XML as the DOM writes it; "" when it cannot be read or parsed.
std::string XmlFileToUtf8(const std::string& fileName);
std::string XmlFileToAnsi(const std::string& fileName);
// The same, raising EXmlException with the reason and
// "(Ошибка XML, строка " line ", позиция " column ")".
std::u16string XmlFileToWide(const std::string& fileName);

void XmlUtf8ToFile(const std::string& fileName, const std::string& utf8Xml, bool withBOM = true);
void XmlWideToFile(const std::string& fileName, const std::u16string& xml);  // UTF-16LE, no BOM
void XmlAnsiToFile(const std::string& fileName, const std::string& ansiXml);
