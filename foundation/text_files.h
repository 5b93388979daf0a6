#pragma once
// Conversion of text files between encodings.
#include <string>

// Writes OutFileName (created or replaced) as the Windows-1251 form of the
// UTF-8 file InFileName. A leading byte-order mark is dropped; characters
// the code page lacks and invalid sequences become "?"; line breaks pass
// through. A missing input raises EFOpenError before anything is created.
void FileUtf8ToAnsi(const std::string& InFileName, const std::string& OutFileName);
