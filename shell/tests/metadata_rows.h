/*
 * Builds in-memory datasets of metadata rows for tests, so no server is needed to supply them. A
 * test fills MDRow values, directly or through the builder functions at the end, and
 * MetadataDataSet declares the columns, creates the dataset and copies every row into it by column
 * name. The builders put their arguments into the numbered PARAM and PARAMS columns, whose meaning
 * changes with ITEMTYPE, so a test can leave the slot numbers to them. The column declarations and
 * the copying loop have to stay in step, including the condition on the optional columns.
 */
#pragma once
// DEF_METADATA-shaped rows for the metadata model's tests: one MDRow per
// structure item, in a client dataset with the optional columns or
// without them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_dataset/client_dataset.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/db_types.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"

// The builders fill this aggregate with designated initializers, which C++ accepts only in
// declaration order, so moving a field breaks them. A field that is not named keeps its default
// here. PARENTOID 0 stands for "no parent"; a dataset that needs a Null there gets it afterwards.
struct MDRow {
  int64_t OID = 0;
  int64_t PARENTOID = 0;
  int ITEMTYPE = 0;
  int ITEMINDEX = 0;
  std::string ITEMNAME = "";
  std::string ITEMSCHEMA = "dbo";
  int PARAM1 = 0, PARAM2 = 0, PARAM3 = 0, PARAM4 = 0, PARAM5 = 0;
  std::string PARAMS1 = "", PARAMS2 = "", PARAMS3 = "", PARAMS4 = "", PARAMS5 = "", PARAMM = "";
  std::string ITEMLONGMSS = "", ITEMLONGORA = "";
  int ONLYSERV = 0;
  std::string VERSION = "";
  int CUST_MF_FLAG = 0;
  std::string CUST_MF_FILTER = "";
};

// The rows come out in the order given, all posted. The cursor is not moved back to the start, so
// a caller that scans begins with First. With optional false, the values of ONLYSERV, VERSION,
// CUST_MF_FLAG and CUST_MF_FILTER in the rows are dropped without notice.
inline std::unique_ptr<TClientDataSet> MetadataDataSet(const std::vector<MDRow>& rows, bool optional = true) {
  RegisterDataSetClasses();
  InitPacketEngine();
  auto ds = std::make_unique<TClientDataSet>(nullptr);
  TFieldDefs& d = *ds->FieldDefs();
  d.Add("OID", ftLargeint);
  d.Add("PARENTOID", ftLargeint);
  d.Add("ITEMTYPE", ftInteger);
  d.Add("ITEMINDEX", ftInteger);
  d.Add("ITEMNAME", ftString, 100);
  d.Add("ITEMSCHEMA", ftString, 30);
  for (int i = 1; i <= 5; ++i) d.Add("PARAM" + std::to_string(i), ftInteger);
  for (int i = 1; i <= 5; ++i) d.Add("PARAMS" + std::to_string(i), ftString, 255);
  d.Add("PARAMM", ftString, 1000);
  d.Add("ITEMLONGMSS", ftMemo);
  d.Add("ITEMLONGORA", ftMemo);
  if (optional) {
    d.Add("ONLYSERV", ftInteger);
    d.Add("VERSION", ftString, 50);
    d.Add("CUST_MF_FLAG", ftInteger);
    d.Add("CUST_MF_FILTER", ftString, 255);
  }
  // The dataset is created from the definitions collected above, so a new column has to be added
  // before this call.
  ds->CreateDataSet();
  for (const MDRow& r : rows) {
    ds->Append();
    auto set = [&](const char* name, const std::string& v) { ds->FieldByName(name)->SetAsString(v); };
    // Integer columns are written through the 64-bit setter too, which lets one helper serve both
    // the large OIDs and the small numbers.
    auto num = [&](const char* name, int64_t v) { ds->FieldByName(name)->SetAsLargeInt(v); };
    num("OID", r.OID);
    num("PARENTOID", r.PARENTOID);
    num("ITEMTYPE", r.ITEMTYPE);
    num("ITEMINDEX", r.ITEMINDEX);
    set("ITEMNAME", r.ITEMNAME);
    set("ITEMSCHEMA", r.ITEMSCHEMA);
    // The arrays are zero-based and the column names one-based: p[0] goes to PARAM1 and p[4] to
    // PARAM5. The string array holds pointers into r, which outlives the iteration.
    const int p[] = {r.PARAM1, r.PARAM2, r.PARAM3, r.PARAM4, r.PARAM5};
    const std::string* ps[] = {&r.PARAMS1, &r.PARAMS2, &r.PARAMS3, &r.PARAMS4, &r.PARAMS5};
    for (int i = 0; i < 5; ++i) {
      num(("PARAM" + std::to_string(i + 1)).c_str(), p[i]);
      set(("PARAMS" + std::to_string(i + 1)).c_str(), *ps[i]);
    }
    set("PARAMM", r.PARAMM);
    set("ITEMLONGMSS", r.ITEMLONGMSS);
    set("ITEMLONGORA", r.ITEMLONGORA);
    if (optional) {
      num("ONLYSERV", r.ONLYSERV);
      set("VERSION", r.VERSION);
      num("CUST_MF_FLAG", r.CUST_MF_FLAG);
      set("CUST_MF_FILTER", r.CUST_MF_FILTER);
    }
    ds->Post();
  }
  return ds;
}

// Short forms of the rows the tests use most.
inline MDRow TableRow(int64_t oid, const std::string& name, int type = 1) {
  return MDRow{.OID = oid, .ITEMTYPE = type, .ITEMNAME = name};
}
inline MDRow ColumnRow(int64_t oid, int64_t table, const std::string& tableName, const std::string& name,
                       int dataType, int length = 0, int scale = 0, int identity = 0, int notNull = 0,
                       const std::string& def = "") {
  // The column's position is derived from its OID: 1000011 % 1000 gives ITEMINDEX 11, so columns
  // numbered upwards within a table also sort that way.
  return MDRow{.OID = oid, .PARENTOID = table, .ITEMTYPE = 2, .ITEMINDEX = int(oid % 1000), .ITEMNAME = name,
               .PARAM1 = dataType, .PARAM2 = length, .PARAM3 = scale, .PARAM4 = identity, .PARAM5 = notNull,
               .PARAMS1 = tableName, .PARAMS5 = def};
}
// A key names its columns in PARAMM and its table in PARAMS1, as an index does, but its flags sit
// in PARAM1 and PARAM3, while an index keeps uniqueness in PARAM2.
inline MDRow KeyRow(int64_t oid, int64_t table, const std::string& tableName, const std::string& name,
                    const std::string& fields, int primary = 1, int clustered = 1) {
  return MDRow{.OID = oid, .PARENTOID = table, .ITEMTYPE = 5, .ITEMNAME = name, .PARAM1 = primary,
               .PARAM3 = clustered, .PARAMS1 = tableName, .PARAMM = fields};
}
inline MDRow IndexRow(int64_t oid, int64_t table, const std::string& tableName, const std::string& name,
                      const std::string& fields, int unique = 0, const std::string& tablespace = "",
                      const std::string& alternate = "") {
  return MDRow{.OID = oid, .PARENTOID = table, .ITEMTYPE = 3, .ITEMNAME = name, .PARAM2 = unique,
               .PARAMS1 = tableName, .PARAMS2 = tablespace, .PARAMS5 = alternate, .PARAMM = fields};
}
// PARENTOID stays 0, so a foreign key is a root row; it finds its table through the name in
// PARAMS1 and not through an OID.
inline MDRow ForeignKeyRow(int64_t oid, const std::string& name, const std::string& table, const std::string& ref,
                           const std::string& fields, const std::string& refFields, int cascadeUpdate = 0,
                           int cascadeDelete = 0) {
  return MDRow{.OID = oid, .ITEMTYPE = 4, .ITEMNAME = name, .PARAM1 = cascadeUpdate, .PARAM2 = cascadeDelete,
               .PARAMS1 = table, .PARAMS2 = ref, .PARAMS3 = fields, .PARAMS4 = refFields};
}
inline MDRow ScriptRow(int64_t oid, int itemType, const std::string& name, const std::string& mss,
                       const std::string& ora, const std::string& version = "") {
  return MDRow{.OID = oid, .ITEMTYPE = itemType, .ITEMNAME = name, .ITEMLONGMSS = mss, .ITEMLONGORA = ora,
               .VERSION = version};
}
