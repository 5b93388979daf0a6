#pragma once
// Shared helpers of the dataset tests: a people table in memory and an
// event recorder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_dataset.h"
#include "platform/db/dataset.h"
#include "platform/db/field_kinds.h"
#include "platform/text.h"

// ID integer, NAME string(20), AGE integer; rows (1, Anna, 30), (2, Boris,
// 25), (3, Vera, 41) unless Rows is false.
inline void FillPeople(TMemDataSet& ds, bool Rows = true) {
  ds.AddColumn("ID", ftInteger);
  ds.AddColumn("NAME", ftString, 20);
  ds.AddColumn("AGE", ftInteger);
  ds.Open();
  if (!Rows) return;
  ds.AppendRecord({1, "Anna", 30});
  ds.AppendRecord({2, "Boris", 25});
  ds.AppendRecord({3, "Vera", 41});
  ds.First();
}

// The values of one field over all records, from the first.
inline std::vector<std::string> Column(TDataSet& ds, const std::string& name) {
  std::vector<std::string> out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName(name)->AsString());
    ds.Next();
  }
  return out;
}

// Records the dataset events by name, in order.
struct EventLog {
  std::vector<std::string> Events;
  void Attach(TDataSet& ds) {
    auto rec = [this](const char* name) { return [this, name](TDataSet*) { Events.push_back(name); }; };
    ds.BeforeOpen = rec("BeforeOpen");
    ds.AfterOpen = rec("AfterOpen");
    ds.BeforeClose = rec("BeforeClose");
    ds.AfterClose = rec("AfterClose");
    ds.BeforeInsert = rec("BeforeInsert");
    ds.AfterInsert = rec("AfterInsert");
    ds.BeforeEdit = rec("BeforeEdit");
    ds.AfterEdit = rec("AfterEdit");
    ds.BeforePost = rec("BeforePost");
    ds.AfterPost = rec("AfterPost");
    ds.BeforeCancel = rec("BeforeCancel");
    ds.AfterCancel = rec("AfterCancel");
    ds.BeforeDelete = rec("BeforeDelete");
    ds.AfterDelete = rec("AfterDelete");
    ds.BeforeScroll = rec("BeforeScroll");
    ds.AfterScroll = rec("AfterScroll");
    ds.OnNewRecord = rec("OnNewRecord");
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(Events);
    return out;
  }
};

using Strings = std::vector<std::string>;
