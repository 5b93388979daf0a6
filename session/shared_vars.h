#pragma once
// TSharedVars: named Variant values shared between scripts (the session's
// J3Globals, a document's V). Names ignore letter case, Cyrillic included;
// entries keep the order in which they were first set.
#include <string>

#include "platform/string_list.h"
#include "platform/variant.h"

class TSharedVars : public TObject {
  ZARVO_CLASS(TSharedVars, TObject)
  TSharedVars();
  ~TSharedVars() override;
  TSharedVars(const TSharedVars&) = delete;
  TSharedVars& operator=(const TSharedVars&) = delete;

  // A copy of the value; Null when the name is absent.
  Variant GetValue(const std::string& Name) const;
  // Overwrites the value in place, or appends the name with a copy of Value.
  void SetValue(const std::string& Name, const Variant& Value);
  // An absent name is ignored.
  void Delete(const std::string& Name);
  void Clear();

  Integer Count() const { return FNames.Count(); }
  std::string Names(Integer Index) const { return FNames[Index]; }

 private:
  TStringList FNames{true};  // owns one value holder per name
};
