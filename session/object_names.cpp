/*
 * Classifies object references by their leading characters, without looking anything up.
 */
#include "session/object_names.h"

#include <string_view>

#include "platform/strfunc.h"

namespace {

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// True means only that "#" led the trimmed text: " #12 " gives true and "12", "abc" gives false
// with the label "abc", and a blank text gives false with both outputs empty.
bool ParseOIDOrLabel(const std::string& Ref, std::string& Label, std::string& OIDText) {
  Label.clear();
  OIDText.clear();
  const std::string ref = Trim(Ref);
  if (ref.empty()) return false;
  if (ref[0] == '#') {
    OIDText = ref.substr(1);
    return true;
  }
  Label = ref;
  return false;
}

bool IsSystemObjectName(const std::string& Name) {
  static constexpr std::string_view kPrefixes[] = {"ss_",  "#ss_",  "@ss_",  "@#ss_",
                                                   "qor_", "#qor_", "@qor_", "@#qor_"};
  for (std::string_view p : kPrefixes)
    if (StartsWith(Name, p)) return true;
  return false;
}

bool GetSystemObjectName(const std::string& Name, std::string& Plain) {
  if (!IsSystemObjectName(Name)) return false;
  // The two-character mark is tested first; otherwise "@#ss_a" would lose only "@" and give
  // "#ss_a".
  if (StartsWith(Name, "@#"))
    Plain = Name.substr(2);
  else if (Name[0] == '#' || Name[0] == '@')
    Plain = Name.substr(1);
  else
    Plain = Name;
  return true;
}
