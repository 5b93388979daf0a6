// Fuzz target for INI files: any bytes are read as a file (in memory and
// at every call), every section and value is read, and what the in-memory
// form writes out reads back with the same sections and values.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "platform/exceptions.h"
#include "platform/ini_files.h"
#include "platform/string_list.h"

namespace {

std::vector<std::string> Contents(TCustomIniFile& ini) {
  std::vector<std::string> out;
  TStringList sections, values, keys;
  ini.ReadSections(sections);
  for (Integer i = 0; i < sections.Count() && i < 64; ++i) {
    const std::string section = sections[i];
    out.push_back("[" + section + "]");
    ini.ReadSectionValues(section, values);
    for (Integer k = 0; k < values.Count(); ++k) out.push_back(values[k]);
    ini.ReadSection(section, keys);
    for (Integer k = 0; k < keys.Count() && k < 64; ++k) {
      (void)ini.ReadInteger(section, keys[k], 0);
      (void)ini.ReadFloat(section, keys[k], 0);
      (void)ini.ReadDateTime(section, keys[k], 0);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = FuzzScratchDir() + "/in.ini";
  const std::string copy = FuzzScratchDir() + "/out.ini";
  WriteFuzzFile(file, data, size);
  std::vector<std::string> first;
  try {
    TIniFile direct(file);
    (void)Contents(direct);
    TMemIniFile ini(file);
    first = Contents(ini);
    ini.Rename(copy, false);
    ini.UpdateFile();
  } catch (const Exception&) {
    return 0;  // refused with a message: fine
  }
  TMemIniFile again(copy);
  if (Contents(again) != first) std::abort();
  return 0;
}
