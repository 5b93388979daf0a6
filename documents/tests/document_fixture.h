/*
 * Builds the packets, class definitions and canned server replies that the document tests run on.
 * DocPacket turns test rows and a shape into a client dataset packet with labelled columns and a
 * nested LINES part, and DocLevel describes one level of the class. The fixture's constructor
 * registers handlers that read its members when they are called, so a test changes Levels, Units,
 * Shape or Rows before the call that should see the change. An open reaches the fake as a data
 * request, which stores the answer of Rows in NextPacket; the record request then returns that
 * packet. Commands reads the recorded data requests back as text.
 */
#pragma once
// Documents over a fake server: a class "ls_doc" (OID 1000200, two levels
// with a live script each) whose provider answers every open with the rows
// the test chooses. The main rows have ID, OID, NAME, S_S, S_CR, S_LOCK,
// S_MDT, ARC, DOCDATE and the table part LINES (ID, DOC_ID, QTY, NOTE);
// every column carries a display label with a descriptor.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "documents/document.h"
#include "documents/documents_unit.h"
#include "documents/tests/script_il.h"
#include "packet_engine/attributes.h"
#include "packet_engine/engine_interfaces.h"
#include "packet_engine/type_words.h"
#include "platform/db/object_fields.h"
#include "platform/strfunc.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_lib_support.h"
#include "session/document_services.h"
#include "session/session_unit.h"
#include "session/tests/doc_def_packets.h"
#include "session/tests/session_fixture.h"

// The descriptor "[1[" + Kind and then tokens 3.. as given (missing ones
// empty).
inline std::string Desc(const std::string& Kind, const std::map<int, std::string>& Tokens = {}) {
  // Starting at 2 means that no tokens add no brackets: Desc("S") is "[1[S", while a lone token 7
  // with "1" gives "[1[S[[[[[1", with tokens 3 to 6 left empty to keep the positions.
  int last = 2;
  for (const auto& [n, v] : Tokens) last = std::max(last, n);
  std::string s = "[1[" + Kind;
  for (int i = 3; i <= last; ++i) {
    auto it = Tokens.find(i);
    s += "[" + (it == Tokens.end() ? std::string() : it->second);
  }
  return s;
}

// A column's DISPLAYLABEL attribute, as the server sends it.
inline void PutLabel(TClientDataSet& DS, TField* Field, const std::string& Label) {
  // The encoded value loses its first two bytes and one trailing NUL before it is stored, because
  // the length argument has to cover the label text alone. A failed ASSERT leaves only this
  // helper, so the caller goes on building the packet.
  TAttrInfos items;
  AddAttrFromVariant(items, 0, "DISPLAYLABEL", false, false, Variant(Label));
  std::string bytes = items.front().Value;
  if (bytes.size() >= 2) bytes.erase(0, 2);
  if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  ASSERT_EQ(DS.DSBase()->AddOptParameter(static_cast<uint32_t>(Field->FieldNo()), "DISPLAYLABEL",
                                         items.front().Type, static_cast<uint32_t>(bytes.size()), bytes.data()),
            0u);
}

// Tests fill this by position, as in {12, "0", 1, "U1", Null, Null, {}}, so a new field belongs at
// the end.
struct TDocRow {
  int Id;
  std::string Name;
  int State = 1;
  std::string Creator = "U1";
  Variant Lock = Variant::Null();
  Variant Arc = Variant::Null();
  std::vector<int> Lines;  // QTY of each line
};

// InheritedFrom, HasCalcFields, QtyDesc and NoteRequired act on the LINES part; the other members
// act on the main rows.
struct TDocPacketShape {
  std::string RootEntity = "ls_doc";
  std::string InheritedFrom = "A,B";
  bool HasCalcFields = false;
  TFieldType DateType = ftDate;
  std::string QtyDesc = Desc("N");
  std::string NameDesc = Desc("S");
  bool NoteRequired = false;
  bool WithAccessLevel = false;
  // Written to the rows only when WithAccessLevel has also added the S_ACCESSLEVEL column.
  int AccessLevel = 2;
};

// The order of steps is fixed: the field definitions come before CreateDataSet, the labels after
// it because they need the created fields, then the rows, and the change log is merged last.
inline Variant DocPacket(const std::vector<TDocRow>& Rows, const TDocPacketShape& Shape = {}) {
  TClientDataSet ds(nullptr);
  TFieldDefs* d = ds.FieldDefs();
  d->Add("ID", ftInteger);
  d->Add("OID", ftInteger);
  d->Add("NAME", ftString, 50);
  d->Add("S_S", ftInteger);
  d->Add("S_CR", ftString, 20);
  d->Add("S_LOCK", ftString, 20);
  d->Add("S_MDT", ftString, 30);
  d->Add("ARC", ftString, 20);
  d->Add("S_FLOWOID", ftString, 20);
  d->Add("DOCDATE", Shape.DateType);
  if (Shape.WithAccessLevel) d->Add("S_ACCESSLEVEL", ftInteger);
  // The child definitions must be complete before the outer CreateDataSet, which creates the
  // nested dataset along with the main one.
  TFieldDefs* lines = d->Add("LINES", ftDataSet)->ChildDefs();
  lines->Add("ID", ftInteger);
  lines->Add("DOC_ID", ftInteger);
  lines->Add("QTY", ftInteger);
  lines->Add("NOTE", ftString, 30);
  ds.CreateDataSet();
  ds.SetOptionalParam("RootEntityLabel", Variant(Shape.RootEntity));
  ds.SetOptionalParam("IDField", Variant("ID"));
  const std::map<std::string, std::string> labels = {
      {"ID", "ID" + Desc("I")},        {"OID", "OID" + Desc("I", {{17, "5"}})},
      {"NAME", RU("Название") + Shape.NameDesc}, {"S_S", "State" + Desc("I")},
      {"S_CR", "Creator" + Desc("S")}, {"DOCDATE", RU("Дата") + Desc("D")},
      {"S_FLOWOID", "Flow" + Desc("S", {{7, "1"}})}};
  for (const auto& [name, label] : labels) PutLabel(ds, ds.FieldByName(name), label);
  auto* part = static_cast<TClientDataSet*>(static_cast<TDataSetField*>(ds.FieldByName("LINES"))->NestedDataSet());
  part->SetOptionalParam("IDField", Variant("ID"));
  part->SetOptionalParam("MasterField", Variant("ID"));
  part->SetOptionalParam("DetailField", Variant("DOC_ID"));
  part->SetOptionalParam("EntityName", Variant(RU("Строки")));
  part->SetOptionalParam("Tag", Variant(7));
  if (!Shape.InheritedFrom.empty()) part->SetOptionalParam("InheritedFrom", Variant(Shape.InheritedFrom));
  if (Shape.HasCalcFields) part->SetOptionalParam("HasCalcFields", Variant(1));
  PutLabel(*part, part->FieldByName("QTY"), "Qty" + Shape.QtyDesc);
  PutLabel(*part, part->FieldByName("NOTE"), "Note" + Desc("S"));
  PutLabel(*part, part->FieldByName("ID"), "ID" + Desc("I"));
  PutLabel(*part, part->FieldByName("DOC_ID"), "Doc" + Desc("I"));
  for (const TDocRow& r : Rows) {
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(r.Id);
    // Kept apart from the ID so that a test can tell the two columns from each other: row 12 has
    // OID 1012.
    ds.FieldByName("OID")->SetAsInteger(r.Id + 1000);
    ds.FieldByName("NAME")->SetAsString(r.Name);
    ds.FieldByName("S_S")->SetAsInteger(r.State);
    ds.FieldByName("S_CR")->SetAsString(r.Creator);
    ds.FieldByName("S_LOCK")->SetValue(r.Lock);
    ds.FieldByName("S_MDT")->SetAsString("2025-12-01 10:00");
    ds.FieldByName("ARC")->SetValue(r.Arc);
    ds.FieldByName("DOCDATE")->SetAsDateTime(45000);
    if (Shape.WithAccessLevel) ds.FieldByName("S_ACCESSLEVEL")->SetAsInteger(Shape.AccessLevel);
    ds.Post();
    int n = 0;
    for (int q : r.Lines) {
      // The master row is already posted and still current, so the nested row is attached to it.
      part->Append();
      part->FieldByName("ID")->SetAsInteger(r.Id * 100 + ++n);
      part->FieldByName("DOC_ID")->SetAsInteger(r.Id);
      part->FieldByName("QTY")->SetAsInteger(q);
      part->Post();
    }
  }
  // Turns the appended rows into original data. Without it they would travel as pending inserts,
  // and tests that look at ChangeCount would start from a wrong number.
  ds.MergeChangeLog();
  // Set only after the rows are posted, since they leave NOTE empty and Post checks required
  // fields.
  if (Shape.NoteRequired) part->FieldByName("NOTE")->SetRequired(true);
  return ds.Data();
}

// One level of the class; Live: the unit OID of its live script ('' none).
inline TDefLevel DocLevel(const std::string& Label, int OID, const std::string& Live) {
  // State 1, the default of TDocRow, is writable and state 2 carries READONLY. TIMEFIELD names
  // DOCDATE, and SHORT_NAME builds the short name from the NAME column.
  TDefLevel l;
  l.Values = {{"LABEL", Variant(Label)},     {"OID", Variant(OID)},
              {"ARC", Variant("ARC_DOC")},   {"NAME", Variant(RU("Документы"))},
              {"DATAOBJECT", Variant("DOC")}, {"SHORT_NAME", Variant("<NAME>")},
              {"TIMEFIELD", Variant("DOCDATE")}};
  // Without a script the key is left out altogether, not sent as an empty value.
  if (!Live.empty()) l.Values["LIVESCRIPT"] = Variant(Live);
  l.States = {{{"OID", Variant(1)}, {"NAME", Variant("Draft")}},
              {{"OID", Variant(2)}, {"NAME", Variant("Closed")}, {"READONLY", Variant(1)}}};
  return l;
}

struct DocumentFixture : SessionFixture {
  // The class: the levels as GetDOCdef sends them (nearest first).
  std::vector<TDefLevel> Levels = {DocLevel("ls_doc", 1000200, ""), DocLevel("ls_base", 1000100, "")};
  // Unit texts by the reference the server is asked for ("#" + OID).
  std::map<std::string, std::string> Units;
  // What the provider answers: the rows an open command selects.
  std::function<Variant(const Variant& Command)> Rows;
  // Carries the packet from AS_DataRequest to AS_GetRecords and stays in place until another
  // request replaces it.
  Variant NextPacket;
  // The reply to the plain text command LOCK, which leaves NextPacket untouched.
  Variant LockReply = Variant::Null();
  std::map<std::string, std::string> Access;  // "ARC\\action" -> "0"/"1"; others "1"
  bool ReadOnlyUser = false;
  std::string Marks;
  TDocPacketShape Shape;

  // LogIn comes last so that server calls made during the login already find their handlers.
  DocumentFixture() {
    StartScriptLibrary();
    StartSessionUnit();
    StartDocumentsUnit();
    session = std::make_unique<TestSession>(net);  // with the document layer's global script
    // Lets scripts leave a trace that C++ can check: Mark('before') followed by Mark('after')
    // makes Marks "before;after;".
    RequireDocumentServices().AddScriptFunction(session->GlobalScript(), "procedure Mark(const S: string)",
                                                [this](std::vector<Variant>& a) {
                                                  Marks += VarToStr(a.at(0)) + ";";
                                                  return Variant();
                                                });
    Server().OnInfo("SPFULLINFO", [](const std::vector<Variant>&) {
      return Variant("0|0|U1|User One|SQLite|APP|admin");
    });
    Server().OnInfo("USERREADONLY", [this](const std::vector<Variant>&) { return Variant(ReadOnlyUser ? 1 : 0); });
    Server().OnInfo("CHECKACCESS3", [this](const std::vector<Variant>& a) {
      // The second argument is itself an array whose first two elements form the key of Access. A
      // key that is not in the map is granted.
      const Variant args = a.at(1);
      const std::string key = VarToStr(VarArrayGet(args, {0})) + "\\" + VarToStr(VarArrayGet(args, {1}));
      auto it = Access.find(key);
      return Variant(it == Access.end() ? "1" : it->second);
    });
    Server().On("GetUsersNames", [](std::vector<Variant>&) {
      return VarArrayOf({VarArrayOf({Variant("U2"), Variant("User Two")})});
    });
    Server().On("GetDOCdef", [this](std::vector<Variant>&) { return DocDefPacket(Levels); });
    Server().On("GetUnitSource", [this](std::vector<Variant>& a) {
      // The reference comes as "#1000201". The "#" is part of the key in Units but is cut off for
      // the reply, which carries "1000201" and the name "u1000201". An unknown reference gets
      // Null.
      const std::string ref = VarToStr(VarDeref(a.at(0)));
      auto it = Units.find(ref);
      if (it == Units.end()) return Variant::Null();
      return VarArrayOf({Variant(ref.substr(1)), Variant("u" + ref.substr(1)), Variant(it->second), Variant(),
                         Variant("1")});
    });
    Server().On("GetDoc", [](std::vector<Variant>&) { return Variant("DOCPRV"); });
    Server().On("CheckRight", [](std::vector<Variant>&) { return Variant(1); });
    Server().On("FreeProvider", [](std::vector<Variant>&) { return Variant(); });
    Server().On("AS_DataRequest", [this](std::vector<Variant>& a) {
      const Variant cmd = VarDeref(a.at(1));
      // The array test comes first because open commands arrive as arrays and only plain ones can
      // be compared as text.
      if (!VarIsArray(cmd) && VarToStr(cmd) == "LOCK") return LockReply;
      // With Rows set to an empty function the previous packet is kept and served again.
      if (Rows) NextPacket = Rows(cmd);
      return Variant::Null();
    });
    Server().On("AS_GetRecords", [this](std::vector<Variant>& a) {
      // Writes 1 through the caller's by-reference argument, however many rows the packet holds.
      VarRefAssign(a[2], Variant(1));
      return NextPacket;
    });
    // One row with ID 12 and two lines, QTY 3 and 4, whatever the command asks for. Shape is read
    // on each request, so a test can alter it after construction.
    Rows = [this](const Variant&) { return DocPacket({{12, "Twelve", 1, "U1", Variant::Null(), Variant::Null(), {3, 4}}}, Shape); };
    LogIn();
  }

  // The document comes back closed and belongs to the caller. It uses the fixture's session, so it
  // must be destroyed before the fixture is.
  std::unique_ptr<TDocument> NewDoc(const std::string& Class = "ls_doc", TDateTime Date = 46000) {
    return std::make_unique<TDocument>(nullptr, Class, Date, nullptr, session.get());
  }

  // The data requests the provider got, each as text ("OPENIDS 12,15").
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const FakeCall& c : Server().CallsOf("AS_DataRequest")) {
      const Variant v = c.Values.at(1);
      if (!VarIsArray(v)) {
        out.push_back(VarToStr(v));
        continue;
      }
      std::string s;
      for (int32_t i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i) {
        // The command word is followed by a blank and later elements by a bar: the elements
        // OPENPARENT, 1000100, 7 and 55 become "OPENPARENT 1000100|7|55".
        if (i > VarArrayLowBound(v, 1)) s += i == VarArrayLowBound(v, 1) + 1 ? " " : "|";
        // A nested array is shown only as a marker, so tests on OPENATTRS see that an array was
        // sent but not its contents.
        s += VarIsArray(VarArrayGet(v, {i})) ? "[array]" : VarToStr(VarArrayGet(v, {i}));
      }
      out.push_back(s);
    }
    return out;
  }
};
