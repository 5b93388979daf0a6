#pragma once
// Definitions that the session reads from the server and caches: objects
// with an OID and a label (and a name), script unit definitions, and the
// tree of levels of a hierarchical view.
#include <memory>
#include <string>

#include "platform/lists.h"
#include "platform/persistent.h"
#include "platform/types.h"

class TCustomDefObject : public TPersistent {
  ZARVO_CLASS(TCustomDefObject, TPersistent)
  TCustomDefObject() = default;

  Integer OID = 0;
  std::string Label;

  // The label, or when it is empty the OID in decimal.
  virtual std::string DisplayKey() const;
  // From another definition: OID and label. Anything else is refused as the
  // platform refuses it.
  void Assign(TPersistent* Source) override;
};

class TCustomNamedDefObject : public TCustomDefObject {
  ZARVO_CLASS(TCustomNamedDefObject, TCustomDefObject)
  TCustomNamedDefObject() = default;

  std::string Name;

  // The name, or when it is empty the inherited key.
  std::string DisplayKey() const override;
  // The base assign, and the name when Source is a named definition too.
  void Assign(TPersistent* Source) override;
};

// One script unit as the session caches it (the text is the unit in the
// script engine's XML form).
class TUnitDef : public TObject {
  ZARVO_CLASS(TUnitDef, TObject)
  std::string OID;
  std::string Label;
  std::string Version;
  std::string Text;
};

class TViewDef;
class TViewLevelDef;

// A list of view levels; whether it frees its levels is chosen at creation.
class TViewLevelDefs : public TObject {
  ZARVO_CLASS(TViewLevelDefs, TObject)
  explicit TViewLevelDefs(bool AOwnsObjects) : FItems(AOwnsObjects) {}

  Integer Count() const { return FItems.Count(); }
  // A bad index raises EListError.
  TViewLevelDef* Items(Integer Index) const;
  Integer Add(TViewLevelDef* Level);

 private:
  TObjectList FItems;
};

// One level of a hierarchical view. Levels are made by AddViewLevel and
// belong to their view.
class TViewLevelDef : public TObject {
  ZARVO_CLASS(TViewLevelDef, TObject)
  TViewLevelDef(TViewDef* AOwner, std::string AParentName)
      : ParentName(std::move(AParentName)), Owner(AOwner) {}

  std::string Name;
  TViewLevelDef* Parent = nullptr;  // none for a top level
  std::string ParentName;           // as given when the level was made
  TViewLevelDefs Children{false};   // the levels whose parent this is
  TViewDef* Owner;
  // True when made; what it means is up to the builders of the view.
  bool Active = true;

  // Filled by whoever builds the view.
  std::string Caption;
  std::string TableName;
  std::string KeyField;
  std::string ParentKeyField;
  std::string OrderBy;
  std::string ClassLabel;
};

// A hierarchical view: its levels in the order they were made.
class TViewDef : public TObject {
  ZARVO_CLASS(TViewDef, TObject)
  TViewDef() = default;

  std::string Name;
  TViewLevelDefs Levels{true};
};

// Makes a level of View with that parent name. When the name is not empty
// and a level of that name (exact case, the first one) is already in the
// view, that level becomes the parent and takes the new one as a child; a
// parent added later does not re-link it.
TViewLevelDef* AddViewLevel(TViewDef& View, const std::string& ParentName);
// The first level of the view with that name (exact case); null when none.
TViewLevelDef* FindViewLevel(const TViewDef& View, const std::string& Name);
