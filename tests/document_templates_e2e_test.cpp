// An attribute row of a template that gives an empty value leaves the new
// document's attribute Null on the server, never a 0, an empty text, a zero
// date or False that could not be told from a real value: for every kind of
// attribute (text, integer, decimal, date, reference, enumeration, Boolean)
// and every way a template is applied (without a context document, with
// one, through a template stage). Each attribute first takes a constant, so
// that the empty row has a value to clear.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "documents/document.h"
#include "documents/document_templates.h"
#include "doc_fixture_session.h"

namespace {

// Each attribute with the kind it stands for and the constant it takes first
// (into VALUEID for the reference and the enumeration).
struct TKind {
  const char* Attr;
  const char* Constant;
};
const TKind kKinds[] = {{"NAME", "text"},   {"N_INT", "5"}, {"N_DEC", "7"},     {"D_DATE", "01.12.2025"},
                        {"CLIENT_ID", "50"}, {"KIND", "3"},  {"B_FLAG", "True"}};

// Template 7001 empties every attribute by a row of type 2 (a context
// attribute of the same name), 7002 by a row of a type that has no meaning
// (0); 7003 has the constants alone. Each creates one fx_plain document.
std::string Templates() {
  std::string sql =
      "alter table FX_DOCS add column N_INT integer; alter table FX_DOCS add column N_DEC decimal(12,2);"
      "alter table FX_DOCS add column D_DATE date; alter table FX_DOCS add column B_FLAG boolean;"
      "create table S_TMPL(ID integer primary key, OID varchar(20), DOC_OID integer, S_S integer);"
      "create table S_SCHEMA2(ID integer primary key, OID varchar(20), TMPL_ID integer, EXECCONDITION varchar(200),"
      " CLASSOID varchar(20), FLOWAFTER varchar(20));"
      "create table S_SCHEMA2_T(ID integer primary key, OID bigint, SCHEMA_ID integer,"
      " ATTOID_PRESENTATIVE varchar(40), VALUETYPE integer, VALUESTR varchar(200), VALUEID varchar(40));"
      "insert into DEF_DOC(OID, PARENTOID, LABEL, NAME, DATAOBJECT, LOCKONEDIT, ALLOWREADONLY, AUTOTIME, SHORT_NAME,"
      " ARC) values(1003233, NULL, 'doc_template', 'Template', 's_doc_tmpl', 0, 0, 0, 'T', '10');"
      "insert into SS_DOC_ENTITY(LABEL, TABLE_NAME, ID_FIELD, PARENT_LABEL, MASTER_FIELD, DETAIL_FIELD, ORD, CAPTION)"
      " values('s_doc_tmpl', 'S_TMPL', 'ID', NULL, NULL, NULL, 0, 'Templates'),"
      " ('s_doc_schema2', 'S_SCHEMA2', 'ID', 's_doc_tmpl', 'ID', 'TMPL_ID', 1, 'Schema'),"
      " ('s_doc_schema2_t', 'S_SCHEMA2_T', 'ID', 's_doc_schema2', 'ID', 'SCHEMA_ID', 1, 'Values');"
      "insert into ss_field_labels(TABLE_NAME, FIELD_NAME, DISPLAYLABEL) values('FX_DOCS', 'N_INT', 'Count[[N'),"
      " ('FX_DOCS', 'N_DEC', 'Amount[[N'), ('FX_DOCS', 'D_DATE', 'Day[[D'), ('FX_DOCS', 'B_FLAG', 'Flag[[L');"
      "insert into S_TMPL values (1, '7001', 1003233, 1), (2, '7002', 1003233, 1), (3, '7003', 1003233, 1);"
      "insert into S_SCHEMA2 values (1, '71', 1, '', '702', ''), (2, '72', 2, '', '702', ''),"
      " (3, '73', 3, '', '702', '');"
      "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', -1, 1), ('10', -2, 1), ('10', -3, 1), ('10', -4, 1);"
      // The context document: none of the attributes set.
      "insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NUM, S_ACCESSLEVEL) values (12, 1012, 702, 1, 'u1', '12', 2);";
  int id = 0;
  auto row = [&](int schema, const std::string& attr, int type, const std::string& str, const std::string& valueID) {
    const std::string n = std::to_string(++id);
    sql += "insert into S_SCHEMA2_T values (" + n + ", " + n + ", " + std::to_string(schema) + ", '" + attr + "', " +
           std::to_string(type) + ", " + str + ", " + valueID + ");";
  };
  for (int schema = 1; schema <= 3; ++schema)
    for (const TKind& k : kKinds) {
      const std::string attr = k.Attr, constant = "'" + std::string(k.Constant) + "'";
      if (attr == "CLIENT_ID" || attr == "KIND")
        row(schema, attr, 1, "'x'", constant);
      else
        row(schema, attr, 1, constant, "NULL");
      if (schema < 3) row(schema, attr, schema == 1 ? 2 : 0, "'" + attr + "'", "NULL");
    }
  return sql;
}

class DocumentTemplatesE2E : public DocFixtureSession {
 protected:
  void SetUp() override {
    DocFixtureSession::SetUp();
    Sql(Templates());
  }
  std::unique_ptr<TDocument> Context() {
    auto doc = std::make_unique<TDocument>(nullptr, "fx_plain", 46000, nullptr, Session.get());
    EXPECT_EQ(doc->OpenByID("12"), 1);
    return doc;
  }
};

}  // namespace

TEST_F(DocumentTemplatesE2E, AnEmptyValueIsStoredAsNullForEveryKindAndPath) {
  std::string columns;
  for (const TKind& k : kKinds) columns += std::string(columns.empty() ? "" : " || ',' || ") + "quote(" + k.Attr + ")";
  struct TPath {
    const char* Name;
    std::function<void()> Apply;
    const char* Stored = "NULL,NULL,NULL,NULL,NULL,NULL,NULL";
  };
  const TPath paths[] = {
      {"the constants alone", [&] { CreateDocByTemplate2(*Session, "7003", nullptr, 46000); },
       "'text',5,7,'2025-12-01',50,3,1"},
      {"without a context, a context attribute",
       [&] { CreateDocByTemplate2(*Session, "7001", nullptr, 46000); }},
      {"without a context, a row of no type", [&] { CreateDocByTemplate2(*Session, "7002", nullptr, 46000); }},
      {"with a context, its empty attribute", [&] { CreateDocByTemplate(*Session, "7001", Context().get()); }},
      {"with a context, a row of no type", [&] { CreateDocByTemplate(*Session, "7002", Context().get()); }},
      {"a template stage", [&] { RunTemplateStage(*Context(), "7002"); }},
  };
  for (const TPath& p : paths) {
    SCOPED_TRACE(p.Name);
    const std::string last = DataValue("select max(ID) from FX_DOCS");
    p.Apply();
    EXPECT_EQ(DataValue("select count(*) from FX_DOCS where ID > " + last), "1");
    EXPECT_EQ(DataValue("select " + columns + " from FX_DOCS where ID > " + last), p.Stored);
  }
}
