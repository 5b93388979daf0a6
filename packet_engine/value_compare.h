#pragma once
// The one comparison of field values under every ordering of the engine.
// A missing value (null pointer) sorts before any present value. Strings
// compare by the table's locale (an LCID, mapped to an ICU collator).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TValueCompareOptions {
  uint32_t LCID = 1024;          // the table's locale; 1024 is the user default
  bool CaseInsensitive = false;  // strings and wide strings only
  int32_t CompareMode = 0;       // strings and bytes only (index_descriptors.h)
};

// -1, 0 or 1. size bounds both values (the field's length in the record):
// a string is read up to its NUL or size bytes, a wide string up to its
// byte-length prefix or size; fixed-size values need size bytes (a shorter
// size compares them as equal). SIZE_MAX means "as long as the type needs".
// Types without a rule compare as equal; a comparison never fails.
int CompareFieldValues(int32_t typeCode, const void* value1, const void* value2,
                       const TValueCompareOptions& options = {}, size_t size = SIZE_MAX);

// Locale comparison of Windows-1251 texts and of UTF-16 texts: -1, 0 or 1.
int CompareLocaleText(uint32_t lcid, std::string_view a, std::string_view b, bool ignoreCase);
int CompareLocaleText(uint32_t lcid, std::u16string_view a, std::u16string_view b, bool ignoreCase);

// The text as a compare mode makes it: mode 1 moves the character at the
// position (from 1) to the end, modes 2 and 3 pad on the left or right with
// the pad character up to the length; longer texts are not cut.
std::string ApplyCompareMode(std::string_view text, int32_t compareMode);

// The ICU locale that a table's LCID stands for ("ru" for 1049 and for the
// system and user defaults, which are Russian here).
std::string LocaleOfLCID(uint32_t lcid);
