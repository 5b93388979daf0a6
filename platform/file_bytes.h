#pragma once
// Whole-file reads and atomic replacement, for the small files that the
// key-value store and the INI files keep. Paths are in the OS form
// (ToSysPath of platform/os.h); messages show them in Windows-1251.
#include <string>

// Reads the file into data. False when it does not exist; EFOpenError when it
// cannot be read, is not a regular file or is larger than maxSize bytes.
bool ReadFileBytes(const std::string& sysPath, std::string& data,
                   size_t maxSize = 64u << 20);

// Replaces the file by data through a temporary file in the same folder and
// a rename, so a reader sees the old or the new content, never a part. An
// existing file keeps its permission bits. False on failure, errno set.
bool WriteFileAtomically(const std::string& sysPath, const std::string& data);
