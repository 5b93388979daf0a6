#pragma once
// The database classes for scripts: fields and their kinds, field lists and
// definitions, data sources, datasets, parameters, with the enumerations and
// sets their members use, registered once in the global script after the
// standard classes (category "DB"). Besides the platform's members there are
// the short forms scripts use: FBN (FieldByName), FF (FindField), FValue,
// FValueIfExists, AsLargeInt, AsBase64, HiliteControls, NestedDataSet.
//
// Members the platform publishes (rtti.h) come first and shadow a member of
// the same name registered here (TDataSet Active, Filter, Filtered and
// FilterOptions; FilterOptions is a bit mask: 1 case-insensitive, 2 no
// partial compare). Events are served by the adapters of
// script_event_adapters.h.
//
// Rules chosen here (tested in tests/script_lib_database_classes_test.cpp):
//   | case                                  | behaviour                                     |
//   | Locate options that are no array      | no options                                    |
//   | FieldDefs.Add with ftInteger          | an ftLargeint definition                      |
//   | AsInteger := Null                     | stores 0                                      |
#include "platform/object.h"

class TfsDatabaseClasses : public TObject {
  ZARVO_CLASS(TfsDatabaseClasses, TObject)
  TfsDatabaseClasses();
  ~TfsDatabaseClasses() override;
  TfsDatabaseClasses(const TfsDatabaseClasses&) = delete;
  TfsDatabaseClasses& operator=(const TfsDatabaseClasses&) = delete;
};
