#pragma once
// For fuzz targets that read files: a folder of the process's own under the
// temporary folder, made once and removed at exit, and a writer of bytes.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline const std::string& FuzzScratchDir() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zarvo-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    static struct Cleanup {
      std::string Dir;
      ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
      }
    } cleanup{tmpl};
    return tmpl;
  }();
  return dir;
}

inline void WriteFuzzFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  if (!out) std::abort();
}
