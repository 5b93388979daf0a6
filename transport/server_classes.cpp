/*
 * Keeps the creatable classes in one vector, searched from the front with identifiers compared by
 * SameText. Registering replaces or appends an entry, lookups point into the vector itself, and
 * the check-key test also filters the ProgID list.
 */
#include "transport/server_classes.h"

#include <algorithm>

#include "platform/strfunc.h"

namespace {

// Built on the first call, so a registration made during static initialisation still finds a
// constructed table.
std::vector<TServerClass>& Classes() {
  static std::vector<TServerClass> classes;
  return classes;
}

}  // namespace

void RegisterServerClass(TServerClass cls) {
  auto& classes = Classes();
  for (auto& c : classes)
    if (SameText(c.ClassID, cls.ClassID)) {
      // Overwriting in place keeps the class's position in the ProgID list.
      c = std::move(cls);
      return;
    }
  classes.push_back(std::move(cls));
}

void UnregisterServerClass(const std::string& classId) {
  auto& classes = Classes();
  classes.erase(std::remove_if(classes.begin(), classes.end(),
                               [&](const TServerClass& c) { return SameText(c.ClassID, classId); }),
                classes.end());
}

// The pointer holds only until the next registration or removal, which may move the entries.
const TServerClass* FindServerClassByID(const std::string& classId) {
  for (const auto& c : Classes())
    if (SameText(c.ClassID, classId)) return &c;
  return nullptr;
}

const TServerClass* FindServerClassByProgID(const std::string& progId) {
  for (const auto& c : Classes())
    if (SameText(c.ProgID, progId)) return &c;
  return nullptr;
}

bool ServerClassAllows(const TServerClass& cls, const std::string& checkKey) {
  if (checkKey.empty()) return true;
  return std::any_of(cls.CheckKeys.begin(), cls.CheckKeys.end(),
                     [&](const std::string& k) { return SameText(k, checkKey); });
}

std::vector<std::string> ServerClassProgIDs(const std::string& checkKey) {
  std::vector<std::string> ids;
  for (const auto& c : Classes())
    if (ServerClassAllows(c, checkKey)) ids.push_back(c.ProgID);
  return ids;
}
