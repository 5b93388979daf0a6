#pragma once
// A scratch folder for one test's data file, removed with the object.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/zarvo-appserver-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    Path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path;
};
