/*
 * Copies by double dispatch: the target asks the source to AssignTo it, and a source that cannot
 * hands back to the target's AssignError, which throws. Name paths are built by recursion through
 * GetOwner.
 */
#include "platform/persistent.h"

void TPersistent::Assign(TPersistent* Source) {
  // AssignError does not return, so the null Source is not dereferenced below.
  if (!Source) AssignError(nullptr);
  Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* Source) {
  std::string sourceName = Source ? Source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

TPersistent* TPersistent::GetOwner() { return nullptr; }

std::string TPersistent::GetNamePath() {
  std::string result = ClassName();
  if (TPersistent* owner = GetOwner()) {
    std::string ownerPath = owner->GetNamePath();
    // An owner with an empty path adds no leading dot.
    if (!ownerPath.empty()) result = ownerPath + "." + result;
  }
  return result;
}
