/*
 * Builds in memory the packet a server would send for a document class, so tests can state only
 * the values they care about. The column tables fix the layout, a client dataset is created from
 * them, and each level is written as one row followed by the rows of its three nested datasets.
 * The finished dataset is returned as a single Variant.
 */
#pragma once
// GetDOCdef packets for tests: a row per class level with its nested state,
// method and environment rows. Columns a row does not name are Null.
#include <map>
#include <string>
#include <vector>

#include "client_dataset/client_dataset.h"
#include "platform/db/object_fields.h"
#include "platform/variant.h"

using TDefRow = std::map<std::string, Variant>;

// Map keys are column names and have to match the tables in DocDefPacket. The position of a level
// in the vector becomes its row order in the packet, and the same goes for the rows in each part.
struct TDefLevel {
  TDefRow Values;
  std::vector<TDefRow> States, Methods, Environment;
};

// An empty list of levels still gives a packet with the full column layout and no rows.
inline Variant DocDefPacket(const std::vector<TDefLevel>& Levels) {
  struct Column {
    const char* Name;
    TFieldType Type;
  };
  const std::vector<Column> level = {
      {"LABEL", ftString},      {"OID", ftInteger},        {"VERSION", ftString},
      {"ARC", ftString},        {"NAME", ftString},        {"OVER_NAME", ftString},
      {"LOCKONEDIT", ftInteger}, {"DATAOBJECT", ftString}, {"NEWDOCNAME", ftString},
      {"NODIRECTADD", ftInteger}, {"NODIRECTDEL", ftInteger}, {"AUTOTIME", ftInteger},
      {"SHORT_NAME", ftString}, {"TIMEFIELD", ftString},   {"ENDTIMEFIELD", ftString},
      {"LIVESCRIPT", ftString}, {"EDITFORM", ftString},    {"DEFAULTARC", ftString},
      {"MAINFILTER", ftString}, {"TIMEPERIOD", ftInteger}, {"PICKTIMEMODE", ftInteger},
      {"ALLOWREADONLY", ftInteger}, {"CLIENTSCRIPT", ftString}, {"NODELETEDST", ftInteger}};
  // OVER_OID is a string in this table but an integer in the two below, so one value cannot simply
  // be reused across the three parts.
  const std::vector<Column> state = {
      {"OVER_OID", ftString},  {"OID", ftInteger},      {"NAME", ftString},
      {"OVER_NAME", ftString}, {"DEFAULTARC", ftString}, {"STATECOLOR", ftString},
      {"EDITFORM", ftString},  {"READONLY", ftInteger},  {"DISABLED", ftInteger},
      {"NODIRECTDEL", ftInteger}, {"FIN_STATE", ftInteger}};
  const std::vector<Column> method = {
      {"OVER_OID", ftInteger}, {"OID", ftInteger},       {"LABEL", ftString},
      {"DOC_OID", ftString},   {"NAME", ftString},       {"OVER_NAME", ftString},
      {"S_FROM", ftInteger},   {"S_TO", ftInteger},      {"INTERN", ftInteger},
      {"HIDDEN", ftInteger},   {"PROC_NAME", ftString},  {"PROC_OID", ftString},
      {"ICONTYPE", ftInteger}, {"DISABLED", ftInteger},  {"SORTORD", ftInteger},
      {"SHCUT", ftString}};
  const std::vector<Column> env = {
      {"OVER_OID", ftInteger}, {"OID", ftInteger},      {"LABEL", ftString},
      {"NAME", ftString},      {"OVER_NAME", ftString}, {"DISABLED", ftInteger},
      {"RELTYPE", ftInteger},  {"OBJECTOID", ftString}, {"LIST_DOC", ftInteger},
      {"INSTATE", ftInteger},  {"SORTORD", ftInteger},  {"OBJECTOID2", ftString},
      {"SHCUT", ftString},     {"PNAME", ftString},     {"TIMEPERIOD", ftInteger},
      {"QUERY_OID", ftString}};
  TClientDataSet ds(nullptr);
  // String columns get room for 100 characters; the other types take size 0 because their type
  // already fixes the width.
  auto add = [](TFieldDefs* defs, const std::vector<Column>& columns) {
    for (const Column& c : columns) defs->Add(c.Name, c.Type, c.Type == ftString ? 100 : 0);
  };
  add(ds.FieldDefs(), level);
  // Nested columns must be declared through ChildDefs before CreateDataSet, which builds the
  // fields from these definitions.
  add(ds.FieldDefs()->Add("DEF_DOC_STATE", ftDataSet)->ChildDefs(), state);
  add(ds.FieldDefs()->Add("DEF_DOC_FLOW", ftDataSet)->ChildDefs(), method);
  add(ds.FieldDefs()->Add("DEF_DOC_ENV", ftDataSet)->ChildDefs(), env);
  ds.CreateDataSet();
  auto fill = [](TDataSet& target, const TDefRow& row) {
    for (const auto& [name, value] : row) target.FieldByName(name)->SetValue(value);
  };
  // Gives the nested dataset behind a column of the level row that is current at that moment, so
  // it is used only after the level has been added.
  auto nested = [&](const char* name) {
    return static_cast<TDataSetField*>(ds.FieldByName(name))->NestedDataSet();
  };
  for (const TDefLevel& l : Levels) {
    ds.Append();
    fill(ds, l.Values);
    // The level is posted before its nested rows are added, and it stays the current record, so
    // they attach to it and not to an earlier level.
    ds.Post();
    const std::pair<const char*, const std::vector<TDefRow>*> parts[] = {
        {"DEF_DOC_STATE", &l.States}, {"DEF_DOC_FLOW", &l.Methods}, {"DEF_DOC_ENV", &l.Environment}};
    for (const auto& [name, rows] : parts) {
      TDataSet* n = nested(name);
      for (const TDefRow& r : *rows) {
        n->Append();
        fill(*n, r);
        n->Post();
      }
    }
    // Completes any edit the nested rows may have left open on the level before the next Append or
    // the final read of the data.
    ds.CheckBrowseMode();
  }
  return ds.Data();
}
