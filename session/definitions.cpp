/*
 * Implements display keys and copying for cached definitions, and builds the level tree of a view.
 * The view's list owns every level added to it, while Parent and Children are plain links.
 */
#include "session/definitions.h"

std::string TCustomDefObject::DisplayKey() const {
  return Label.empty() ? std::to_string(OID) : Label;
}

void TCustomDefObject::Assign(TPersistent* Source) {
  if (!Source || !Source->Is<TCustomDefObject>()) return TPersistent::Assign(Source);
  auto* other = static_cast<TCustomDefObject*>(Source);
  OID = other->OID;
  Label = other->Label;
}

// With Name and Label empty and OID 42, the key is "42".
std::string TCustomNamedDefObject::DisplayKey() const {
  return Name.empty() ? TCustomDefObject::DisplayKey() : Name;
}

void TCustomNamedDefObject::Assign(TPersistent* Source) {
  // Runs first because it refuses null and foreign sources before Source is used below.
  TCustomDefObject::Assign(Source);
  if (Source->Is<TCustomNamedDefObject>()) Name = static_cast<TCustomNamedDefObject*>(Source)->Name;
}

TViewLevelDef* TViewLevelDefs::Items(Integer Index) const {
  return static_cast<TViewLevelDef*>(FItems.Items(Index));
}

Integer TViewLevelDefs::Add(TViewLevelDef* Level) { return FItems.Add(Level); }

TViewLevelDef* AddViewLevel(TViewDef& View, const std::string& ParentName) {
  TViewLevelDef* parent = ParentName.empty() ? nullptr : FindViewLevel(View, ParentName);
  auto owned = std::make_unique<TViewLevelDef>(&View, ParentName);
  TViewLevelDef* level = owned.get();
  View.Levels.Add(level);  // the view owns it from here on
  // Released only after Add returns, so a throwing Add still frees the level.
  owned.release();
  if (parent) {
    level->Parent = parent;
    parent->Children.Add(level);
  }
  return level;
}

TViewLevelDef* FindViewLevel(const TViewDef& View, const std::string& Name) {
  // AddViewLevel leaves Name empty, so a level can be found as a parent only after its builder
  // names it.
  for (Integer i = 0; i < View.Levels.Count(); ++i)
    if (View.Levels.Items(i)->Name == Name) return View.Levels.Items(i);
  return nullptr;
}
