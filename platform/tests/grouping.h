#pragma once
// Expected number texts write the no-break space that groups thousands under
// the Russian settings as "_".
#include <algorithm>
#include <string>

inline std::string Nb(std::string s) {
  std::replace(s.begin(), s.end(), '_', '\xA0');
  return s;
}
