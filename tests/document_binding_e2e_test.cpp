// Scripts reach documents over loopback: server units run through
// TJ3Session.RunScript against a real zarvo-appserver with the fixture
// classes, each session with its own document registrator; and the
// document operations scripts call (aggregates, the document behind a
// reference, attached files).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "documents/document.h"
#include "documents/document_script_binding.h"
#include "documents/document_templates.h"
#include "documents/documents_unit.h"
#include "documents/script_host.h"
#include "foundation/language_dictionary.h"
#include "doc_fixture_session.h"
#include "platform/db/data_source.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_lib_support.h"
#include "script_engine/script_tools.h"
#include "script_engine/script_xml.h"
#include "session/document_services.h"
#include "session/session_unit.h"

namespace {

using ::testing::HasSubstr;

// Rows that later expectations are worked out from. Documents 12 and 15 have S_S 1 and 40 has S_S
// -1, which the tests treat as deleted. The three lines of document 12 give a QTY sum of 2+3+0 = 5
// and a PRICE*QTY sum of 3+6+0 = 9. The 'free' line with its two zeros supplies the minimum of 0
// and the division by zero. Changing a figure here means recomputing the aggregate tests.
constexpr char kRows[] =
    "insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, KIND, DOC_DATE, ARC) values"
    " (12, 1012, 701, 1, 'u1', 'first', '12', 1, '2025-12-01', '10'),"
    " (15, 1015, 701, 1, 'u1', 'second', '15', 2, '2025-12-01', '10'),"
    " (40, 1040, 701, -1, 'u1', 'gone', '40', 1, '2025-12-01', '10');"
    "update FX_DOCS set S_ACCESSLEVEL = 2;"
    "insert into FX_LINES(ID, OID, DOC_ID, ITEM, QTY, PRICE) values (1, 2001, 12, 'tea', 2, 1.5),"
    " (2, 2002, 12, 'milk', 3, 2), (3, 2003, 12, 'free', 0, 0);"
    "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', -1, 1), ('10', -2, 1), ('10', -3, 1), ('10', -4, 1);";

// The unit every binding test runs: each routine answers one text.
constexpr char kUnit[] =
    "function ReadWrite: Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  Result := VarToStr(d.OpenByID('12')) + ':' + d.A['NAME'] + ':' + d.DocID + ':' + d.DocLabel + ':' + d.DocOID;\r\n"
    "  d.Edit;\r\n"
    "  d.A['NAME'] := 'renamed';\r\n"
    "  Result := Result + ':' + d.A['NAME'];\r\n"
    "  if d.InEdit then Result := Result + ':edit';\r\n"
    "  if d.XField = nil then Result := Result + ':nil';\r\n"
    "  if d.OwnerDoc = nil then Result := Result + ':root';\r\n"
    "  d.Free;\r\n"
    "end;\r\n"
    "function ByAttrs: Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  Result := VarToStr(d.OpenByAttrs([['NAME', 'second'], ['KIND', 2]])) + ':' + d.DocID;\r\n"
    "  d.Free;\r\n"
    "end;\r\n"
    "function Options: Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  d.OpenByID('12');\r\n"
    "  d.Options['DOCHISTORY'] := True;\r\n"
    "  if VarIsEmpty(d.Options['DOCHISTORY']) then Result := 'empty' else Result := 'set';\r\n"
    "  d.Free;\r\n"
    "end;\r\n"
    "function DeleteAll: Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  d.OpenByID('12,15');\r\n"
    "  d.Delete;\r\n"
    "  d.Table('MAIN').First;\r\n"
    "  Result := VarToStr(d.State);\r\n"
    "  d.Table('MAIN').Next;\r\n"
    "  Result := Result + ':' + VarToStr(d.State);\r\n"
    "  d.Free;\r\n"
    "end;\r\n"
    "function At(Flags: Integer): Variant;\r\n"
    "begin\r\n"
    "  case Flags of\r\n"
    "    0: Result := GetDocumentAt('fx_doc', 'NAME', 'ID', 40, 46000, []);\r\n"
    "    1: Result := GetDocumentAt('fx_doc', 'NAME', 'ID', 40, 46000, [gdaCheckRigth, gdaWithDeleted]);\r\n"
    "    2: Result := GetDocumentAt('no_such_class', 'NAME', 'ID', 40, 46000, [gdaSilentMode]);\r\n"
    "    3: Result := GetDocumentAt('no_such_class', 'NAME', 'ID', 40, 46000, []);\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function Mode(I: Integer): Variant;\r\n"
    "begin\r\n"
    "  case I of 0: Result := dagSum; 1: Result := dagAvg; 2: Result := dagMin; 3: Result := dagMax; end;\r\n"
    "end;\r\n"
    "function Agg(Mode: TDocAggMode; Expr, Link: string): Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  try\r\n"
    "    d.OpenByID('12');\r\n"
    "    Result := d.Aggregate(Mode, Expr, Link);\r\n"
    "  finally\r\n"
    "    d.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function EditState: Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  d.OpenByID('12,15');\r\n"
    "  d.Edit;\r\n"
    "  Result := VarToStr(d.DocsInSessionCount);\r\n"
    "  if d.InEdit then Result := Result + ':edit' else Result := Result + ':locked';\r\n"
    "  d.Free;\r\n"
    "end;\r\n"
    "function SaveNew: Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  d.AddNew(nil);\r\n"
    "  d.A['NAME'] := 'made by a script';\r\n"
    "  Result := d.Save;\r\n"
    "  d.Free;\r\n"
    "end;\r\n"
    "function Approve: Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  d.OpenByID('15');\r\n"
    "  Result := d.RunMethod('fx_approve', [1, 'a']);\r\n"
    "  Result := VarToStr(Result) + ':' + VarToStr(d.CallFunction('FixtureLevel', 5));\r\n"
    "  d.Free;\r\n"
    "end;\r\n"
    "function XDoc(Owner: TDocument): Variant;\r\n"
    "var x: TDocument;\r\n"
    "begin\r\n"
    "  x := Owner.GetXDocument('CLIENT_ID');\r\n"
    "  if x = Owner.GetXDocument('CLIENT_ID') then Result := x;\r\n"
    "end;\r\n"
    "function IDOf(X: TDocument): Variant;\r\n"
    "begin\r\n"
    "  Result := X.DocID;\r\n"
    "end;\r\n"
    "function SaveLog(Mode: Integer): Variant;\r\n"
    "var d: TDocument; L: TStringList;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  L := TStringList.Create;\r\n"
    "  try\r\n"
    "    L.Add('kept');\r\n"
    "    if Mode > 0 then begin\r\n"
    "      d.AddToSaveLog('#Ebad');\r\n"
    "      d.AddToSaveLog('#Wcareful');\r\n"
    "      d.AddToSaveLog('plain');\r\n"
    "    end;\r\n"
    "    if Mode = 2 then Result := d.GetSaveLog(L, False) else Result := d.GetSaveLog(L);\r\n"
    "    Result := VarToStr(Result) + ':' + L.Text;\r\n"
    "  finally\r\n"
    "    L.Free;\r\n"
    "    d.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function Stamp(ID: string; N: Integer; S: string): Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_outline', 46000, nil);\r\n"
    "  d.OpenByID(ID);\r\n"
    "  Result := d.RunMethod('fx_stamp', [N, S]);\r\n"
    "  d.Free;\r\n"
    "end;\r\n"
    "function Names: Variant;\r\n"
    "var d: TDocument;\r\n"
    "begin\r\n"
    "  d := TDocument.Create(nil, 'fx_doc', 46000, nil);\r\n"
    "  Result := '[' + d.ShortName + ']';\r\n"
    "  d.OpenByID('12');\r\n"
    "  Result := Result + d.ShortName;\r\n"
    "  if d.AllowVisualEdit then Result := Result + ':visual';\r\n"
    "  d.AllowVisualEdit := False;\r\n"
    "  if not d.AllowVisualEdit then Result := Result + ':plain';\r\n"
    "  d.Free;\r\n"
    "end;\r\n"
    "procedure SetVisual(D: TDocument; Value: Boolean);\r\n"
    "begin\r\n"
    "  D.AllowVisualEdit := Value;\r\n"
    "end;\r\n"
    "function FromTemplate(T: string): Variant;\r\n"
    "begin\r\n"
    "  CreateDocByTemplate2(T, 46000, nil);\r\n"
    "  Result := 'done';\r\n"
    "end;\r\n"
    "begin\r\n"
    "end.";

// The unit of fx_outline: marks the events its documents fire, stamps
// them in its flow method, and refuses the save of one named "refused".
constexpr char kOutlineUnit[] =
    "var Marks: string;\r\n"
    "procedure S_OnBeforeOpen(AsNew: Boolean); begin Marks := Marks + 'beforeopen;'; end;\r\n"
    "procedure S_OnAfterOpen(AsNew: Boolean);\r\n"
    "begin\r\n"
    "  if AsNew then Marks := Marks + 'afteropen:new;' else Marks := Marks + 'afteropen:false;';\r\n"
    "end;\r\n"
    "procedure S_OnNewRecord(DS: Variant); begin Marks := Marks + 'newrecord;'; end;\r\n"
    "procedure S_OnEditMode(IsNew: Boolean); begin Marks := Marks + 'editmode;'; end;\r\n"
    "procedure S_OnAttChange(Name: string; F: Variant); begin Marks := Marks + 'att;'; end;\r\n"
    "procedure S_OnDataChange(DS, F: Variant); begin Marks := Marks + 'datachange;'; end;\r\n"
    "procedure S_OnAfterAddNew; begin Marks := Marks + 'addnew;'; end;\r\n"
    "procedure S_OnAfterCopy; begin Marks := Marks + 'aftercopy;'; end;\r\n"
    "function S_OnBeforeSave: Boolean; begin Result := ContextDoc.A['NAME'] <> 'refused'; end;\r\n"
    "function TakeMarks: string; begin Result := Marks; Marks := ''; end;\r\n"
    "procedure FxStamp(N: Integer; S: String);\r\n"
    "begin\r\n"
    "  ContextDoc.A['NAME'] := 'stamp:' + IntToStr(N) + S;\r\n"
    "  if S = 'tmpl' then begin\r\n"
    "    CreateDocByTemplate('5004', ContextDoc);\r\n"
    "    if VarToStr(GetDocumentAt('fx_plain', 'NAME', 'NAME', 'in flow', 46000, [])) = '' then\r\n"
    "      ContextDoc.A['NAME'] := 'unsaved inside';\r\n"
    "  end;\r\n"
    "  ContextDoc.SetState(2);\r\n"
    "end;\r\n"
    "begin\r\n"
    "end.";

// Fixture of the binding tests. It keeps one provider open for the whole test, stores kUnit under
// the label ut_docs, and lets a test reach documents in two ways: through a routine of that unit
// with Run, or directly in C++ with Doc. Both work in the same Session, so a C++ document can be
// handed to a script and checked afterwards.
class DocumentBindingE2E : public DocFixtureSession {
 protected:
  // The order matters: the base creates the session and the fixture tables, Admin has to be set
  // before Sql can use it, and AddUnit stores its unit through Sql.
  void SetUp() override {
    DocFixtureSession::SetUp();
    Admin = Call("_NewProvider").AsString();
    Sql(kRows);
    AddUnit(*Session, 1000901, "ut_docs", kUnit);
  }
  // Gives back the provider taken in SetUp; it has to live until here because tests call Sql at
  // various points.
  void TearDown() override { Call("FreeProvider", {Variant(AnsiToWide(Admin))}); }

  // Hides the base's Sql, which takes and frees a provider on each call, and uses the one held in
  // Admin instead. Element 0 of the answer is 0 on success and element 3 holds the message. A
  // failed ASSERT leaves only this function, so the test is marked failed but its next statement
  // still runs.
  void Sql(const std::string& Text) {
    const Variant r = ExecSql(Admin, Text);
    ASSERT_EQ(VarArrayGet(r, {0}).AsInteger(), 0) << VarToStr(VarArrayGet(r, {3}));
  }
  // The unit's intermediate form, compiled under the session's script.
  void AddUnit(TJ3Session& S, int64_t OID, const std::string& Label, const std::string& Source) {
    // The script is built without an owner and then tied to S. The session has to be set before
    // compiling, since the sources name TDocument and other things the session's script supplies.
    TJ3Script script(nullptr);
    script.SetSession(&S);
    script.SetContext(nullptr, nullptr, nullptr);
    script.Lines()->SetText(Source);
    TfsXMLDocument il;
    // A source that does not compile stops here with the compiler's message and position, before
    // the stored unit is touched.
    ASSERT_TRUE(script.Compile(false, &il)) << script.ErrorMsg << " at " << script.ErrorPos;
    std::string text = il.SaveToString();
    // Doubles the single quotes so that the text can stand inside an SQL literal. The search
    // resumes at p + 2 to step over the pair just made: in a'b the quote at 1 becomes two at 1 and
    // 2, and the search goes on at 3. Resuming at p + 1 would find the inserted quote again and
    // never end.
    for (size_t p = text.find('\''); p != std::string::npos; p = text.find('\'', p + 2)) text.insert(p, 1, '\'');
    // Deleting first lets a test store a unit under an OID that is already taken, as the outline
    // tests may do with 802.
    Sql("delete from DEF_UNITS where OID = " + std::to_string(OID) + "; insert into DEF_UNITS(OID, LABEL, UNITTEXT, "
        "VERSION) values(" + std::to_string(OID) + ", '" + Label + "', '" + text + "', '1')");
  }
  // Runs a routine of kUnit in this session. Args is an array with one element per parameter; the
  // empty default suits the routines that take none.
  Variant Run(const std::string& Routine, const Variant& Args = Variant()) {
    return Session->RunScript("ut_docs", Routine, Args);
  }
  // A root document in this session, made with the same 46000 that kUnit passes. The caller owns
  // it, and as a local of the test body it is gone before the fixture's session is.
  std::unique_ptr<TDocument> Doc(const std::string& cls = "fx_doc") {
    return std::make_unique<TDocument>(nullptr, cls, 46000, nullptr, Session.get());
  }

  // Name of the provider that Sql runs its statements on, valid from SetUp to TearDown.
  std::string Admin;
};

}  // namespace

// The session builds its registrators from the global list, so both are checked: the live object
// in front, then the list after a repeated start.
TEST_F(DocumentBindingE2E, TheDocumentRegistratorComesFirstInEverySession) {
  ASSERT_FALSE(Session->Registrators().empty());
  EXPECT_EQ(std::string(Session->Registrators().front()->ClassName()), "TJ3DocumentRTTI");
  // The fixture has already started this unit once in SetUp, so this call is the second
  // registration attempt.
  StartDocumentsUnit();  // again: still listed once, first
  size_t listed = 0;
  for (const auto& r : SessionRTTIRegistrators()) listed += r.Class == TJ3DocumentRTTI::StaticClass();
  EXPECT_EQ(listed, 1u);
  EXPECT_EQ(SessionRTTIRegistrators().front().Class, TJ3DocumentRTTI::StaticClass());
}

TEST_F(DocumentBindingE2E, ScriptsOpenReadAndWriteDocuments) {
  // The fields in order: OpenByID's answer, NAME, DocID, DocLabel and DocOID, then the changed
  // NAME and the three flags. DocOID is 701, the row's DOC_OID, and not its own OID 1012. The edit
  // is dropped when the script frees the document without saving.
  EXPECT_EQ(VarToStr(Run("ReadWrite")), "1:first:12:fx_doc:701:renamed:edit:nil:root");
  // Both conditions have to hold: NAME 'second' and KIND 2 meet in row 15 alone.
  EXPECT_EQ(VarToStr(Run("ByAttrs")), "1:15");
  // The routine assigns True to the option and reads it straight back, so this pins that the
  // assignment does not show up in the value read.
  EXPECT_EQ(VarToStr(Run("Options")), "empty");
  EXPECT_EQ(VarToStr(Run("DeleteAll")), "-1:-1") << "both rows marked deleted, nothing saved";
  // The one row counted is 40, inserted with S_S -1; had the script's deletion reached the table,
  // the count would be 3.
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where S_S = -1"), "1");
  // Pins dagSum, dagAvg, dagMin and dagMax to 0, 1, 2 and 3. The aggregate tests pass these plain
  // numbers as the mode.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Run("Mode", VarArrayOf({Variant(i)})).AsInteger(), i);
}

// Reads the properties from a document the script makes itself, then writes one on a document made
// in C++.
TEST_F(DocumentBindingE2E, ScriptsSeeTheDocumentsPublishedProperties) {
  EXPECT_EQ(VarToStr(Run("Names")), "[]Document 12:visual:plain") << "empty while closed";
  auto doc = Doc();
  // ObjectToVariant passes the C++ object itself, so what the script assigns must be visible on
  // doc afterwards. Both values are tried, since a single one could match the initial state.
  Session->RunScript("ut_docs", "SetVisual", VarArrayOf({ObjectToVariant(doc.get()), Variant(false)}));
  EXPECT_FALSE(doc->AllowVisualEdit);
  Session->RunScript("ut_docs", "SetVisual", VarArrayOf({ObjectToVariant(doc.get()), Variant(true)}));
  EXPECT_TRUE(doc->AllowVisualEdit);
}

// The argument of At picks a branch of its case. 0 and 1 look for the deleted row 40 without and
// with gdaWithDeleted; 2 and 3 ask for an unknown class with and without gdaSilentMode.
TEST_F(DocumentBindingE2E, GetDocumentAtTakesTheScriptsFlags) {
  EXPECT_TRUE(VarIsNull(Run("At", VarArrayOf({Variant(0)})))) << "a deleted row is not seen";
  const Variant gone = Run("At", VarArrayOf({Variant(1)}));
  ASSERT_TRUE(VarIsArray(gone));
  // The answer is an array of entries, and the value stands at index 1 of the first entry.
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(gone, {0}), {1})), "gone");
  EXPECT_TRUE(VarIsNull(Run("At", VarArrayOf({Variant(2)})))) << "the silent mode swallows the error";
  // The same call as for 2 but without the silent flag, so the error has to come out through
  // RunScript.
  EXPECT_NE(ErrorOf([&] { Run("At", VarArrayOf({Variant(3)})); }), "");
}

// Each call opens document 12 afresh in the script, which is why the lines deleted near the end
// are gone for the last check.
TEST_F(DocumentBindingE2E, AggregatesOverATablePart) {
  // Calls the script's Agg with mode, expression and link; an empty Link leaves the table part
  // unrestricted.
  auto agg = [&](int Mode, const std::string& Expr, const std::string& Link = "") {
    return Run("Agg", VarArrayOf({Variant(Mode), Variant(Expr), Variant(Link)})).AsDouble();
  };
  EXPECT_DOUBLE_EQ(agg(0, "fx_lines.QTY"), 5);
  // Multiplied row by row and then summed: 1.5*2 + 2*3 + 0*0 = 9. Multiplying the two sums would
  // give 3.5*5 = 17.5.
  EXPECT_DOUBLE_EQ(agg(0, "fx_lines.PRICE*QTY"), 9);
  // The divisor is 3, so the line with QTY 0 counts as a row.
  EXPECT_DOUBLE_EQ(agg(1, "fx_lines.QTY"), 5.0 / 3);
  EXPECT_DOUBLE_EQ(agg(2, "fx_lines.QTY"), 0);
  EXPECT_DOUBLE_EQ(agg(3, "fx_lines.PRICE"), 2);
  // NUM of document 12 is the text '12', which the helper reads as a number.
  EXPECT_DOUBLE_EQ(agg(3, "NUM"), 12) << "no dot: the attribute, whatever the mode";
  // The link pairs a field of the main row with one of the lines: ID 12 equals DOC_ID 12 on all
  // three lines.
  EXPECT_DOUBLE_EQ(agg(0, "fx_lines.QTY", "ID|DOC_ID"), 5) << "every line belongs to the current row";
  // Here KIND, 1 in document 12, is compared with DOC_ID, which is 12 on the lines, so nothing is
  // summed.
  EXPECT_DOUBLE_EQ(agg(0, "fx_lines.QTY", "KIND|DOC_ID"), 0) << "KIND 1 matches no line";
  // Empties the table part for the last check, so this has to stay behind the others.
  Sql("delete from FX_LINES");
  EXPECT_DOUBLE_EQ(agg(2, "fx_lines.QTY"), 0) << "no rows: 0, not the largest double";
}

// Called in C++ rather than through the script, so the messages come straight from Aggregate. The
// first two quote the expression after its first dot, without the table name.
TEST_F(DocumentBindingE2E, AggregateRefusesBadExpressions) {
  auto doc = Doc();
  doc->OpenByID("12");
  EXPECT_THAT(ErrorOf([&] { doc->Aggregate(0, "fx_lines.PRICE*QTY*2", ""); }),
              HasSubstr(RU("Допускается только одна операция в функции Aggregate (\"PRICE*QTY*2\").")));
  EXPECT_THAT(ErrorOf([&] { doc->Aggregate(0, "fx_lines.PRICE.QTY", ""); }),
              HasSubstr(RU("Неверный вызов функции Aggregate (\"PRICE.QTY\").")));
  EXPECT_THAT(ErrorOf([&] { doc->Aggregate(0, "nolines.QTY", ""); }),
              HasSubstr(RU("Табличная часть \"nolines\" не найдена")));
  // PRICE/QTY is a single operation and so passes the syntax check; it fails while the rows are
  // computed, when the line 'free' gives 0/0.
  EXPECT_THAT(ErrorOf([&] { doc->Aggregate(0, "fx_lines.PRICE/QTY", ""); }), HasSubstr("division by zero"))
      << "the third line has QTY 0";
  // An unknown field has to raise as well; the wording is left open.
  EXPECT_NE(ErrorOf([&] { doc->Aggregate(0, "fx_lines.NOPE", ""); }), "");
}

// A second user logs in to the same server, so two sessions live side by side in one process and a
// mix-up of their registrators or documents would show.
TEST_F(DocumentBindingE2E, TwoSessionsEachHaveTheirOwnRegistratorAndDocuments) {
  AddUserToServer(Server.DatabaseFile(), "petrov", kPassword, {});
  auto other = LogInToServer(Server.Port(), "petrov", kPassword);
  ASSERT_FALSE(other->Registrators().empty());
  // Compares addresses: two sessions sharing one registrator object would make documents in the
  // wrong session.
  EXPECT_NE(other->Registrators().front().get(), Session->Registrators().front().get());
  EXPECT_EQ(other->Registrators().front()->Session(), other.get());
  // The other session's script makes its documents in that session: they
  // meet the lock this session holds.
  auto mine = Doc();
  mine->OpenByID("12");
  // Takes the edit on row 12 in the first session. It must still be held when the other session's
  // script runs on the next line.
  ASSERT_TRUE(mine->Edit(false, false));
  // EditState opens '12,15', hence the 2, and then tries to edit. The conflict on row 12 alone is
  // enough for it to answer locked. If the script's document had been made in the first session,
  // it would not meet a foreign lock.
  EXPECT_EQ(VarToStr(other->RunScript("ut_docs", "EditState", Variant())), "2:locked");
  mine->CancelEdit();
  // The same routine after the release: the count is unchanged and only the edit state differs,
  // which ties the refusal to the edit that was cancelled.
  EXPECT_EQ(VarToStr(other->RunScript("ut_docs", "EditState", Variant())), "2:edit");
}

TEST_F(DocumentBindingE2E, ScriptsSaveAndRunFlowMethods) {
  // kRows grants the actions -1 to -4 only; action 901 needs a row in both tables here, the second
  // one naming the user id 'u1'.
  Sql("insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', 901, 1);"
      "insert into SS_DOC_ACCESS(ARC, ACTION, DOCID, ALLOWED) values ('10', '901', 'u1', 1)");
  EXPECT_TRUE(Run("SaveNew").AsBoolean());
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where NAME = 'made by a script'"), "1");
  // The routine joins the two results with a colon, so nothing in front of it means that RunMethod
  // gave an empty value.
  EXPECT_EQ(VarToStr(Run("Approve")), ":fx_doc") << "RunMethod answers nothing; CallFunction the function's result";
  // Document 15 starts with S_S 1, so the 2 comes from the flow method and has reached the table.
  EXPECT_EQ(DataValue("select S_S from FX_DOCS where ID = 15"), "2");
}

// Follows one child from its creation through the save that frees it, using the handle a script
// would keep.
TEST_F(DocumentBindingE2E, TheDocumentBehindAReferenceIsOneChildUntilTheNextSave) {
  // Adds document 50 of class 702, points CLIENT_ID of 12 at it, and makes the field's label text
  // name the class by 702 instead of fx_plain.
  Sql("insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, ARC, S_ACCESSLEVEL) values"
      " (50, 1050, 702, 1, 'u1', 'client', '50', '10', 2); update FX_DOCS set CLIENT_ID = 50 where ID = 12;"
      "update ss_field_labels set DISPLAYLABEL = replace(DISPLAYLABEL, 'fx_plain', '702')"
      " where FIELD_NAME = 'CLIENT_ID'");
  auto doc = Doc();
  doc->OpenByID("12");
  ASSERT_TRUE(doc->Edit(false, false));
  const Variant self = ObjectToVariant(doc.get());
  const Variant held = Session->RunScript("ut_docs", "XDoc", VarArrayOf({self}));
  // XDoc asks for the child twice and sets its result only when both answers are the same object.
  // Two different children would therefore show up here as an empty value.
  ASSERT_FALSE(VarIsEmpty(held)) << "the second call answers the first child";
  EXPECT_EQ(VarToStr(Session->RunScript("ut_docs", "IDOf", VarArrayOf({held}))), "50");
  ASSERT_EQ(doc->Children().size(), 1u);
  // Changes the root so that the save has something to store; saving is what ends the children's
  // life.
  doc->SetA("NAME", Variant("touched"));
  ASSERT_TRUE(doc->Save());
  EXPECT_TRUE(doc->Children().empty()) << "freed after the save";
  // held still carries the old handle while its object is gone. The lookup has to fail cleanly
  // instead of reaching freed memory.
  EXPECT_THAT(ErrorOf([&] { Session->RunScript("ut_docs", "IDOf", VarArrayOf({held})); }),
              HasSubstr("the object does not exist"))
      << "the script's old child is refused by the handle table";
  const Variant fresh = Session->RunScript("ut_docs", "XDoc", VarArrayOf({self}));
  // The handles are compared as text. A handle given out again for the new child would let an old
  // script variable reach the wrong document.
  EXPECT_NE(VarToStr(fresh), VarToStr(held)) << "a new child after the save";
}

// The template class with its two parts, and templates 5001 (three rows:
// always, never, always with a context attribute), 5002 (a condition that
// is no Boolean), 5003 (an attribute expression that does not compile),
// 5004 (one fx_plain named "in flow"), 5005 (an fx_outline whose save its
// unit refuses) and 5006 (a condition and an expression calling the
// global script's FxAllowed and FxSuffix).
constexpr char kTemplates[] =
    "create table S_TMPL(ID integer primary key, OID varchar(20), DOC_OID integer, S_S integer, NAME varchar(40));"
    "create table S_SCHEMA2(ID integer primary key, OID varchar(20), TMPL_ID integer, EXECCONDITION varchar(200),"
    " CLASSOID varchar(20), FLOWAFTER varchar(20));"
    "create table S_SCHEMA2_T(ID integer primary key, OID bigint, SCHEMA_ID integer, ATTOID_PRESENTATIVE varchar(40),"
    " VALUETYPE integer, VALUESTR varchar(200), VALUEID varchar(40));"
    "insert into DEF_DOC(OID, PARENTOID, LABEL, NAME, DATAOBJECT, LOCKONEDIT, ALLOWREADONLY, AUTOTIME, SHORT_NAME, ARC)"
    " values(1003233, NULL, 'doc_template', 'Template', 's_doc_tmpl', 0, 0, 0, 'T', '10');"
    "insert into SS_DOC_ENTITY(LABEL, TABLE_NAME, ID_FIELD, PARENT_LABEL, MASTER_FIELD, DETAIL_FIELD, ORD, CAPTION)"
    " values('s_doc_tmpl', 'S_TMPL', 'ID', NULL, NULL, NULL, 0, 'Templates'),"
    " ('s_doc_schema2', 'S_SCHEMA2', 'ID', 's_doc_tmpl', 'ID', 'TMPL_ID', 1, 'Schema'),"
    " ('s_doc_schema2_t', 'S_SCHEMA2_T', 'ID', 's_doc_schema2', 'ID', 'SCHEMA_ID', 1, 'Values');"
    "insert into S_TMPL values (1, '5001', 1003233, 1, 'a'), (2, '5002', 1003233, 1, 'b'), (3, '5003', 1003233, 1, 'c'),"
    " (4, '5004', 1003233, 1, 'd'), (5, '5005', 1003233, 1, 'e'), (6, '5006', 1003233, 1, 'f');"
    "insert into S_SCHEMA2 values (1, '61', 1, '', '702', ''), (2, '62', 1, '1 = 2', '702', ''),"
    " (3, '63', 1, ' 2 > 1 ', '702', ''), (4, '64', 2, '''abc''', '702', ''), (5, '65', 3, '', '702', ''),"
    " (6, '66', 4, '', '702', ''), (7, '67', 5, '', '705', ''), (8, '68', 6, 'FxAllowed', '702', '');"
    "insert into S_SCHEMA2_T values (1, 1, 1, 'NAME', 1, 'from template', NULL),"
    " (2, 2, 1, 'NUM', 3, '''N'' + ''7''', NULL), (3, 3, 1, 'KIND', 1, 'x', '3'),"
    " (4, 4, 2, 'NAME', 1, 'never', NULL), (5, 5, 3, 'NAME', 1, 'third', NULL), (6, 6, 3, 'NUM', 2, 'NUM', NULL),"
    " (7, 7, 5, 'NUM', 3, '1 +', NULL), (8, 8, 1, 'CLIENT_ID', 1, 'x', '50'), (9, 9, 6, 'NAME', 1, 'in flow', NULL),"
    " (10, 10, 7, 'NAME', 1, 'refused', NULL), (11, 11, 8, 'NAME', 3, '''global '' + FxSuffix', NULL);";

// Runs the templates first without a context document, through the script, then with one, and last
// through a template stage. The later counts build on the documents made earlier in the test.
TEST_F(DocumentBindingE2E, TemplatesCreateTheirDocuments) {
  Sql(kTemplates);
  EXPECT_EQ(VarToStr(Run("FromTemplate", VarArrayOf({Variant("9999")}))), "done") << "no template: nothing";
  // Still the three documents of kRows, the deleted one included.
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS"), "3");

  EXPECT_EQ(VarToStr(Run("FromTemplate", VarArrayOf({Variant("5001")}))), "done");
  // NUM has VALUETYPE 3, so its text 'N' + '7' is evaluated to N7. KIND and CLIENT_ID carry the
  // text x next to a VALUEID, and the VALUEID wins: 3 and 50.
  EXPECT_EQ(DataValue("select NUM || ':' || KIND || ':' || CLIENT_ID from FX_DOCS where NAME = 'from template'"),
            "N7:3:50")
      << "an expression, and VALUEID for kind E and kind O attributes";
  // The second row of 5001 has the condition 1 = 2. The first has an empty condition and is
  // created, so an empty one counts as true.
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where NAME = 'never'"), "0");
  // This row's NUM has VALUETYPE 2, which takes the attribute named in VALUESTR from the context
  // document; DataValue shows a null field as the text NULL.
  EXPECT_EQ(DataValue("select NUM from FX_DOCS where NAME = 'third'"), "NULL")
      << "no context document: a context attribute is empty";

  // The condition compiles but yields a string. The message names the template's OID 5002 and the
  // schema row's OID 64, not the row's ID 4.
  EXPECT_THAT(ErrorOf([&] { Run("FromTemplate", VarArrayOf({Variant("5002")})); }),
              HasSubstr(RU("Выражение условия вернуло значение не логического типа в схеме 5002, строка 64.\r\n"
                           "Выражение: 'abc' ")));
  // The expression 1 + ends too early to compile; the message adds the attribute to the template
  // and row OIDs.
  EXPECT_THAT(ErrorOf([&] { Run("FromTemplate", VarArrayOf({Variant("5003")})); }),
              HasSubstr(RU("Ошибка при обработке атрибута в схеме 5003, строка 65, атрибут NUM.")));

  // With a context document outside a flow method each new document is saved at once.
  auto context = Doc();
  context->OpenByID("12");
  CreateDocByTemplate(*Session, "5001", context.get());
  // One document comes from the script's run above and one from this call.
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where NAME = 'from template'"), "2");
  // Two documents are named 'third' by now. The newest has the highest ID, and its NUM is that of
  // document 12.
  EXPECT_EQ(DataValue("select NUM from FX_DOCS where NAME = 'third' order by ID desc limit 1"), "12")
      << "the context document's attribute";
  // A document waiting for its context's save would still be listed among the children.
  EXPECT_TRUE(context->Children().empty());

  // A template stage names its template in the error.
  const std::string error = ErrorOf([&] { RunTemplateStage(*context, "5002"); });
  EXPECT_THAT(error, HasSubstr(RU("не логического типа в схеме 5002")));
  EXPECT_THAT(error, ::testing::EndsWith(RU(" (макет:5002)")));
}

// Needs no server: the two functions work on arrays alone. Both cases start from arrays with the
// bounds 1 to 2.
TEST(DocumentBindingArrays, ScriptArraysReachTheDocumentZeroBased) {
  Variant one = VarArrayCreate({1, 2}, varVariant);
  VarArrayPut(one, Variant(1), {1});
  VarArrayPut(one, Variant("a"), {2});
  const Variant copy = ZeroBasedCopy(one);
  EXPECT_EQ(VarArrayLowBound(copy, 1), 0);
  EXPECT_EQ(VarArrayHighBound(copy, 1), 1);
  // The second element moves from index 2 to index 1; the bounds shift while the order stays.
  EXPECT_EQ(VarToStr(VarArrayGet(copy, {1})), "a");
  EXPECT_TRUE(VarIsEmpty(ZeroBasedCopy(Variant(5)))) << "no array: an empty value";

  // The outer array counts from 1 and so does its first element, while the second already counts
  // from 0. Both levels have to come out zero-based, and the second must not be shifted once more.
  Variant outer = VarArrayCreate({1, 2}, varVariant);
  VarArrayPut(outer, one, {1});
  VarArrayPut(outer, VarArrayOf({Variant("CODE"), Variant(1)}), {2});
  const Variant rebuilt = ZeroBasedArrayOfArrays(outer);
  EXPECT_EQ(VarArrayLowBound(rebuilt, 1), 0);
  EXPECT_EQ(VarArrayLowBound(VarArrayGet(rebuilt, {0}), 1), 0);
  EXPECT_EQ(VarToStr(VarArrayGet(VarArrayGet(rebuilt, {1}), {0})), "CODE");
}

// Document 12 is copied with its three lines. Keys and numbering must be new while the content
// stays.
TEST_F(DocumentBindingE2E, ACopyTakesTheSourcesDataAsANewDocument) {
  auto copy = Doc();
  copy->CopyFromDocByID("12");
  EXPECT_TRUE(copy->IsNew());
  EXPECT_TRUE(copy->InEdit());
  EXPECT_EQ(copy->A("NAME").AsString(), "first");
  EXPECT_EQ(copy->A("S_S").AsInteger(), 1);
  EXPECT_EQ(copy->A("NUM").AsString(), "0") << "an automatically numbered attribute starts again";
  // New rows carry negative IDs until they are saved, so they cannot clash with the positive IDs
  // of stored rows.
  EXPECT_LT(copy->A("ID").AsInteger(), 0) << "a temporary ID";
  EXPECT_NE(copy->A("OID").AsString(), "1012");
  TDataSet* lines = copy->Table("fx_lines");
  EXPECT_EQ(lines->RecordCount(), 3);
  lines->First();
  EXPECT_EQ(lines->FieldByName("ITEM")->AsString(), "tea");
  // The copied lines must follow the new root's temporary ID; keeping 12 would attach them to the
  // source document.
  EXPECT_EQ(lines->FieldByName("DOC_ID")->AsString(), copy->A("ID").AsString()) << "linked to the new row";
  EXPECT_NE(lines->FieldByName("OID")->AsString(), "2001");
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS"), "3") << "nothing saved by the copy";
}

// kRows sets S_ACCESSLEVEL to 2, with which copying works in the other tests; 1 is not enough for
// it.
TEST_F(DocumentBindingE2E, ACopyNeedsTheRightToEditTheSource) {
  Sql("update FX_DOCS set S_ACCESSLEVEL = 1 where ID = 15");
  auto copy = Doc();
  // The expected text goes through LocalizeMessage too, so the test holds whatever wording the
  // dictionary supplies. The leading #E is the error mark also used in the save log.
  EXPECT_EQ(ErrorOf([&] { copy->CopyFromDocBy("NAME", "second"); }),
            "#E" + LocalizeMessage(RU("У Вас недостаточно прав для копирования исходного документа.[L=ss_norightstocopy")));
  // The refusal has to come before the copy opens its own data.
  EXPECT_FALSE(copy->Data()->Active()) << "nothing copied";
}

// File names come from a data row and may carry directories. The rows are built in memory, and
// each case appends one that becomes the current row DetachFile reads.
TEST_F(DocumentBindingE2E, DetachFileWritesOnlyInsideThePath) {
  const std::string dir = Server.DatabaseFile() + ".files";
  ASSERT_TRUE(ForceDirectories(dir));
  TClientDataSet files(nullptr);
  files.FieldDefs()->Add("NAME", ftString, 80);
  files.FieldDefs()->Add("DATA", ftBlob);
  files.CreateDataSet();
  TDataSource source(nullptr);
  source.SetDataSet(&files);
  auto doc = Doc();
  // Appends a row and leaves it current. The length 3 is given for the data because a zero byte
  // stands in the middle and would otherwise end the string after the first letter.
  auto row = [&](const std::string& Name) {
    files.Append();
    files.FieldByName("NAME")->SetAsString(Name);
    files.FieldByName("DATA")->SetAsString(std::string("a\0b", 3));
    files.Post();
  };
  // Taken literally, this name would leave dir by two levels; x.txt is what remains of it.
  row("../../x.txt");
  doc->DetachFile(&source, dir, "", true);
  EXPECT_TRUE(FileExists(dir + "/x.txt")) << "only the base name counts";
  EXPECT_FALSE(FileExists(dir + "/../../x.txt"));
  // Still the same row, and x.txt was written just before. With the last argument false an
  // existing file is refused, with true it is overwritten.
  EXPECT_EQ(ErrorOf([&] { doc->DetachFile(&source, dir, "", false); }),
            RU("Файл \"") + dir + "/x.txt" + RU("\" уже существует!"));
  // Backslashes have to count as separators on every platform, or the whole text would become one
  // file name. The path with a trailing slash in the next call must work as well.
  row("..\\..\\y.txt");
  doc->DetachFile(&source, dir + "/", "", true);
  EXPECT_TRUE(FileExists(dir + "/y.txt"));
  // Nothing follows the last slash, so no base name is left. The next case, two dots, is a base
  // name but names a directory; both are refused.
  row("/etc/");
  EXPECT_THAT(ErrorOf([&] { doc->DetachFile(&source, dir, "", true); }), HasSubstr(RU("Недопустимое имя файла")));
  row("..");
  EXPECT_THAT(ErrorOf([&] { doc->DetachFile(&source, dir, "", true); }), HasSubstr(RU("Недопустимое имя файла")));
  // The current row still holds the two dots refused above, so this passes because a given name
  // replaces the one in the row.
  doc->DetachFile(&source, dir, "given.bin", true);
  EXPECT_TRUE(FileExists(dir + "/given.bin"));
  // Attaching checks that the file exists first; the document here was never opened.
  EXPECT_EQ(ErrorOf([&] { doc->AttachFile(dir + "/missing.txt"); }),
            RU("Файл \"") + dir + "/missing.txt" + RU("\" не найден"));
}

// A category gets its data source once and keeps it: asking again in other letter case returns the
// same object, while the empty category has its own.
TEST_F(DocumentBindingE2E, OneFilesDataSourcePerCategoryWhateverTheCase) {
  auto doc = Doc();
  doc->OpenByID("12");
  TDataSource* scan = doc->GetFilesDatasource("Scan");
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(doc->GetFilesDatasource("SCAN"), scan);
  EXPECT_NE(doc->GetFilesDatasource(""), scan);
  EXPECT_TRUE(scan->DataSet()->Active());
}

TEST_F(DocumentBindingE2E, ACopyCopiesADeepReferenceAsAChild) {
  // The same document 50 as in the reference test, but the label text here also gains a 1 in front
  // of the class, and with it the copy takes the referenced document along.
  Sql("insert into FX_DOCS(ID, OID, DOC_OID, S_S, S_CR, NAME, NUM, ARC, S_ACCESSLEVEL) values"
      " (50, 1050, 702, 1, 'u1', 'client', '50', '10', 2); update FX_DOCS set CLIENT_ID = 50 where ID = 12;"
      "update ss_field_labels set DISPLAYLABEL = replace(DISPLAYLABEL, '[O[[fx_plain', '[O[1[702')"
      " where FIELD_NAME = 'CLIENT_ID'");
  auto copy = Doc();
  copy->CopyFromDocByID("12");
  ASSERT_EQ(copy->Children().size(), 1u) << "the referenced document copied as a child";
  TDocument* client = copy->Children().front();
  EXPECT_TRUE(client->IsNew());
  EXPECT_EQ(client->A("NAME").AsString(), "client");
  // Both documents are unsaved, so the reference can only hold the child's temporary ID. The save
  // below has to swap it for the real one.
  EXPECT_EQ(copy->A("CLIENT_ID").AsString(), client->DocID()) << "the child's temporary ID";

  // Saved together: the root names the child's row, inserted after it.
  ASSERT_TRUE(copy->Save());
  EXPECT_TRUE(copy->Children().empty());
  const std::string id = copy->A("ID").AsString();
  // 50 was the highest ID in the table, so a new row must lie above it; a temporary ID would be
  // negative, and unreadable text falls back to 0.
  ASSERT_GT(StrToInt64Def(id, 0), 50) << "the real ID came back";
  // Joins through the stored reference, so a CLIENT_ID left at a temporary value would find no
  // row. The last part, c.ID > 50, yields 1 and tells the new client from the original.
  EXPECT_EQ(DataValue("select c.NAME || ':' || c.DOC_OID || ':' || (c.ID > 50) from FX_DOCS d join FX_DOCS c"
                      " on c.ID = d.CLIENT_ID where d.ID = " + id),
            "client:702:1")
      << "the copy's reference holds the new client's real ID";
  // The document in memory has to take over the real ID too, or a later save would write the
  // temporary one again.
  EXPECT_EQ(copy->A("CLIENT_ID").AsString(), DataValue("select CLIENT_ID from FX_DOCS where ID = " + id))
      << "and so does the saved document";
  // The original client and its copy.
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where NAME = 'client'"), "2");

  // A temporary key that no row of the save stands for is refused, and nothing is stored.
  auto orphan = Doc();
  orphan->AddNew(nullptr);
  orphan->SetA("NAME", Variant("orphan"));
  // A negative value counts as a temporary key, and this save contains no new row with the key -99
  // to replace it with.
  orphan->SetA("CLIENT_ID", Variant(-99));
  EXPECT_THAT(ErrorOf([&] { orphan->Save(); }), HasSubstr("the temporary key -99 stands for no new row"));
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where NAME = 'orphan'"), "0");
}

// fx_outline: one document with a tree of nodes whose first row names a
// later one as its parent.
constexpr char kOutline[] =
    "insert into FX_OUTLINES(ID, OID, DOC_OID, S_S, S_CR, ARC, S_ACCESSLEVEL, DOC_DATE, NAME) values"
    " (7, 1107, 705, 1, 'u1', '10', 2, '2025-01-05', 'outline');"
    "insert into FX_NODES(ID, OID, DOC_ID, PARENT_ID, NAME) values (71, 3071, 7, 73, 'leaf'),"
    " (72, 3072, 7, NULL, 'root'), (73, 3073, 7, 72, 'branch');"
    "insert into SS_RIGHTS(ARC, ACTION, ALLOWED) values ('10', 902, 1);"
    "insert into SS_DOC_ACCESS(ARC, ACTION, DOCID, ALLOWED) values ('10', '902', 'u1', 1)";

// Checks three things on one copy: which events the unit sees, the date it gets, and the parent
// links between its nodes.
TEST_F(DocumentBindingE2E, ACopyOfATreeDatedWithTheWorkDateFiresOnlyTheCopyEvents) {
  AddUnit(*Session, 802, "fx_outline_unit", kOutlineUnit);
  Sql(kOutline);
  // Fixes the session's work date at 46100, which differs from the 46000 that Doc passes, so the
  // date check below can tell the two apart.
  Session->SetFixedWorkDate(true);
  Session->SetWorkDate(46100);
  auto copy = Doc("fx_outline");
  // Reading the marks also clears them. This drops whatever was recorded before the copy, and the
  // next call returns the copy's events alone.
  copy->CallFunction("TakeMarks", Variant());
  copy->CopyFromDocByID("7");
  // The after-copy event comes before the after-open one, which gets AsNew as False although the
  // copy is new. The unit also marks new records, edit mode and attribute changes; none of these
  // may fire for the copied data.
  EXPECT_EQ(VarToStr(copy->CallFunction("TakeMarks", Variant())), "aftercopy;afteropen:false;");
  EXPECT_DOUBLE_EQ(copy->A("DOC_DATE").AsDouble(), 46100) << "the class copies with the work date";
  EXPECT_EQ(copy->A("NAME").AsString(), "outline");

  // Each copied node names its copied parent by the new temporary ID.
  TDataSet* nodes = copy->Table("fx_nodes");
  // Keyed by name, because the IDs of the copies are not known in advance.
  std::map<std::string, std::pair<std::string, std::string>> byName;  // name -> (ID, PARENT_ID)
  for (nodes->First(); !nodes->Eof(); nodes->Next())
    byName[nodes->FieldByName("NAME")->AsString()] = {nodes->FieldByName("ID")->AsString(),
                                                      nodes->FieldByName("PARENT_ID")->AsString()};
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_LT(StrToInt64Def(byName["root"].first, 0), 0);
  // Node 71 is stored first but names 73, a later row, as its parent. Its link can only be
  // translated once the new ID of that row is known, so a single pass in row order would miss it.
  EXPECT_EQ(byName["leaf"].second, byName["branch"].first);
  EXPECT_EQ(byName["branch"].second, byName["root"].first);
  EXPECT_EQ(byName["root"].second, "");

  ASSERT_TRUE(copy->Save());
  const std::string id = copy->A("ID").AsString();
  // Day 46100, counted from 1899-12-30, is 2026-03-19; the source had 2025-01-05.
  EXPECT_EQ(DataValue("select DOC_DATE from FX_OUTLINES where ID = " + id), "2026-03-19");
  // The inner select sorts the nodes by name, which puts branch before leaf. The root has no
  // parent and drops out of the join, so it is counted separately below.
  EXPECT_EQ(DataValue("select group_concat(n.NAME || '>' || p.NAME, ' ') from (select * from FX_NODES order by NAME) n"
                      " join FX_NODES p on p.ID = n.PARENT_ID where n.DOC_ID = " + id),
            "branch>root leaf>branch")
      << "the stored links hold the new rows' real IDs";
  EXPECT_EQ(DataValue("select count(*) from FX_NODES where DOC_ID = " + id + " and PARENT_ID is null"), "1");
}

// The routine puts 'kept' into its list first, so the result shows whether GetSaveLog replaced the
// list or left it alone.
TEST_F(DocumentBindingE2E, ScriptsReadAndExtendTheSaveLog) {
  EXPECT_EQ(VarToStr(Run("SaveLog", VarArrayOf({Variant(0)}))), "False:kept\r\n") << "an empty log leaves Lines";
  // The log replaces 'kept', and the entries keep their order and their marks.
  EXPECT_EQ(VarToStr(Run("SaveLog", VarArrayOf({Variant(1)}))), "True:#Ebad\r\n#Wcareful\r\nplain\r\n");
  // False as the second argument filters out the entry marked #E; the answer stays True because
  // the log itself is not empty.
  EXPECT_EQ(VarToStr(Run("SaveLog", VarArrayOf({Variant(2)}))), "True:#Wcareful\r\nplain\r\n")
      << "errors left out, still answered";
}

// Runs the fx_stamp method on two outlines: 7 with plain arguments, 8 with 'tmpl', which makes the
// method create a document from template 5004. The rights for action 902 come with kOutline.
TEST_F(DocumentBindingE2E, AFlowMethodGetsTheScriptsArgumentsAndKeepsTemplateDocumentsUntilItsSave) {
  AddUnit(*Session, 802, "fx_outline_unit", kOutlineUnit);
  Sql(kOutline);
  Sql(kTemplates);
  Sql("insert into FX_OUTLINES(ID, OID, DOC_OID, S_S, S_CR, ARC, S_ACCESSLEVEL, NAME) values"
      " (8, 1108, 705, 1, 'u1', '10', 2, 'second')");
  EXPECT_TRUE(VarIsEmpty(Run("Stamp", VarArrayOf({Variant("7"), Variant(1), Variant("a")}))));
  // FxStamp builds the name from its arguments, 'stamp:' + 1 + a, and sets the state to 2; the
  // last colon comes from the query.
  EXPECT_EQ(DataValue("select NAME || ':' || S_S from FX_OUTLINES where ID = 7"), "stamp:1a:2");

  Run("Stamp", VarArrayOf({Variant("8"), Variant(2), Variant("tmpl")}));
  // The method first writes 'stamp:2tmpl' and replaces it only if a lookup for 'in flow' comes
  // back empty, so the name found here records what the database held while the method ran.
  EXPECT_EQ(DataValue("select NAME from FX_OUTLINES where ID = 8"), "unsaved inside")
      << "inside the method the template's document was not saved yet";
  // S_PARENTID is 8, so the new document was stored under its context document, whose ID was
  // already real.
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where NAME = 'in flow' and S_PARENTID = '8'"), "1")
      << "it was saved with its context document";
}

// Covers templates 5006, whose condition and value call functions of the global script, and 5005,
// whose document its own unit refuses.
TEST_F(DocumentBindingE2E, TemplateExpressionsSeeTheGlobalScriptAndARefusedSaveRaises) {
  AddUnit(*Session, 802, "fx_outline_unit", kOutlineUnit);
  Sql(kTemplates);
  // The functions are added to the global script of this session and have to be there before the
  // template runs, since its expressions are compiled against them.
  IJ3DocumentServices& services = RequireDocumentServices();
  services.AddScriptFunction(Session->GlobalScript(), "function FxAllowed: Boolean",
                             [](std::vector<Variant>&) { return Variant(true); });
  services.AddScriptFunction(Session->GlobalScript(), "function FxSuffix: string",
                             [](std::vector<Variant>&) { return Variant("G"); });
  Run("FromTemplate", VarArrayOf({Variant("5006")}));
  // The value is 'global ' followed by FxSuffix, which answers G. That the document exists at all
  // shows FxAllowed was accepted as the condition.
  EXPECT_EQ(DataValue("select count(*) from FX_DOCS where NAME = 'global G'"), "1");

  // S_OnBeforeSave in the outline unit answers False for the name 'refused'. CreateDocByTemplate2
  // returns nothing to the script, so the refusal has to arrive as an error; it names the
  // template, the schema row and the class.
  EXPECT_EQ(ErrorOf([&] { Run("FromTemplate", VarArrayOf({Variant("5005")})); }),
            RU("Документ по макету 5005 (строка 67, класс 705) не сохранён."));
  EXPECT_EQ(DataValue("select count(*) from FX_OUTLINES where NAME = 'refused'"), "0");
}

// The root is an existing row and its child a new one, so the save updates the first with a key
// that only the insert of the second provides.
TEST_F(DocumentBindingE2E, AnEditedDocumentMayNameANewChildDocument) {
  Sql("update ss_field_labels set DISPLAYLABEL = replace(DISPLAYLABEL, 'fx_plain', '702') where FIELD_NAME = 'CLIENT_ID'");
  auto doc = Doc();
  // Document 15 has no CLIENT_ID, so GetXDocument finds nothing to open and makes a child instead.
  doc->OpenByID("15");
  ASSERT_TRUE(doc->Edit(false, false));
  TDocument* client = doc->GetXDocument("CLIENT_ID");
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->IsNew()) << "a blank reference: a new child";
  client->SetA("NAME", Variant("new client"));
  // The child's temporary ID is stored in the reference by hand here; the save must recognise it
  // as the key of a row it inserts itself.
  doc->SetA("CLIENT_ID", Variant(client->DocID()));
  ASSERT_TRUE(doc->Save());
  EXPECT_EQ(DataValue("select c.NAME from FX_DOCS d join FX_DOCS c on c.ID = d.CLIENT_ID where d.ID = 15"),
            "new client");
  // As with the copy, the saved document in memory must hold the same real ID as the table.
  EXPECT_EQ(doc->A("CLIENT_ID").AsString(), DataValue("select CLIENT_ID from FX_DOCS where ID = 15"));
}
