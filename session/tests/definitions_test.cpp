/*
 * Checks the base objects for server definitions and the tree of view levels built from them. The
 * key shown for a definition falls back from name to label to OID, and assignment copies what
 * source and target have in common. Levels are linked to a parent at the moment they are added, so
 * the order of additions decides the shape of the tree.
 */
#include "session/definitions.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

TEST(Definitions, DisplayKeys) {
  struct {
    Integer oid;
    const char* label;
    const char* name;  // null: an unnamed definition
    const char* key;
  } cases[] = {
      {42, "", nullptr, "42"}, {42, "ss_users", nullptr, "ss_users"}, {-1, "", nullptr, "-1"},
      {0, "", nullptr, "0"},   {7, "lbl", "State1", "State1"},        {7, "lbl", "", "lbl"},
      {7, "", "", "7"},
  };
  for (const auto& c : cases) {
    TCustomNamedDefObject named;
    TCustomDefObject plain;
    // Both operands are lvalues, so this binds to one of the two objects without slicing. A null
    // name picks the unnamed class; an empty name picks the named class and tests its fallback to
    // the label.
    TCustomDefObject& def = c.name ? named : plain;
    def.OID = c.oid;
    def.Label = c.label;
    if (c.name) named.Name = c.name;
    // Through the base: the key is virtual.
    EXPECT_EQ(def.DisplayKey(), c.key) << c.oid << " " << c.label;
  }
}

TEST(Definitions, Assign) {
  TCustomNamedDefObject source;
  source.OID = 5;
  source.Label = "lbl";
  source.Name = "Name";
  TCustomDefObject plain;
  plain.Assign(&source);
  EXPECT_EQ(plain.OID, 5);
  EXPECT_EQ(plain.Label, "lbl");

  TCustomNamedDefObject named;
  named.Name = "kept";
  named.Assign(&plain);  // an unnamed source leaves the name
  EXPECT_EQ(named.OID, 5);
  EXPECT_EQ(named.Name, "kept");
  named.Assign(&source);
  EXPECT_EQ(named.Name, "Name");

  TPersistent other;
  EXPECT_THROW(plain.Assign(&other), EConvertError);
  EXPECT_THROW(named.Assign(&other), EConvertError);
  // A null source is reported with the same error as a source of a foreign class.
  EXPECT_THROW(named.Assign(nullptr), EConvertError);
}

namespace {

// The name is set after the level has been added, so a level cannot become its own parent by name.
TViewLevelDef* Level(TViewDef& view, const std::string& name, const std::string& parent) {
  TViewLevelDef* level = AddViewLevel(view, parent);
  level->Name = name;
  return level;
}

}  // namespace

// The orphan asks for "later" two additions before that level exists. It keeps the wanted name in
// ParentName but stays without a parent, and is still listed in view.Levels in order of addition.
TEST(Definitions, ViewLevels) {
  TViewDef view;
  TViewLevelDef* root = Level(view, "root", "");
  TViewLevelDef* orphan = Level(view, "orphan", "later");
  TViewLevelDef* child = Level(view, "child", "root");
  TViewLevelDef* later = Level(view, "later", "");

  EXPECT_EQ(root->Parent, nullptr);
  EXPECT_TRUE(root->Active);
  EXPECT_EQ(root->Owner, &view);
  EXPECT_EQ(child->Parent, root);
  ASSERT_EQ(root->Children.Count(), 1);
  EXPECT_EQ(root->Children.Items(0), child);
  // A parent that came later does not re-link the orphan.
  EXPECT_EQ(orphan->Parent, nullptr);
  EXPECT_EQ(orphan->ParentName, "later");
  EXPECT_EQ(later->Children.Count(), 0);

  ASSERT_EQ(view.Levels.Count(), 4);
  EXPECT_EQ(view.Levels.Items(1), orphan);
  EXPECT_EQ(FindViewLevel(view, "later"), later);
  EXPECT_EQ(FindViewLevel(view, "ROOT"), nullptr);  // exact case
  EXPECT_EQ(FindViewLevel(view, "absent"), nullptr);
  // Four levels have indexes 0 to 3, so 4 is the first invalid one.
  EXPECT_THROW(view.Levels.Items(4), EListError);
}

// Both the link to a parent and the search by name take the earliest match, so the second twin
// gets no children and cannot be found by name.
TEST(Definitions, ChildrenAttachToTheFirstOfEqualNames) {
  TViewDef view;
  TViewLevelDef* first = Level(view, "twin", "");
  TViewLevelDef* second = Level(view, "twin", "");
  TViewLevelDef* child = Level(view, "c", "twin");
  EXPECT_EQ(child->Parent, first);
  EXPECT_EQ(first->Children.Count(), 1);
  EXPECT_EQ(second->Children.Count(), 0);
  EXPECT_EQ(FindViewLevel(view, "twin"), first);
}
