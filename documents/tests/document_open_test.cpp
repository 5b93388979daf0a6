// Opening a document and its binding: the open commands as the provider gets
// them, the table parts and attribute lookups, identity on a closed, an open
// and a new document, field descriptors, temporary identifiers, the date
// rule and the required-attribute check.
#include <gmock/gmock.h>

#include "documents/tests/document_fixture.h"
#include "foundation/language_dictionary.h"
#include "platform/db/data_source.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct DocumentOpen : DocumentFixture {};

}  // namespace

TEST_F(DocumentOpen, OpenByIDSendsTheNumbersOnlyAndRefusesAnythingElse) {
  auto doc = NewDoc();
  // Blanks around the numbers are dropped. The result is 1 although two IDs are asked for, because
  // the fake answers with its single default row.
  EXPECT_EQ(doc->OpenByID(" 12 , 15 "), 1);
  EXPECT_THAT(Commands(), ElementsAre("OPENIDS 12,15"));
  // A wrong separator, no text, blanks alone and words beside a number: each must fail before a
  // command leaves the client.
  for (const std::string bad : {"12;15", "", "   ", "12 OR 1=1"}) {
    SCOPED_TRACE(bad);
    // The text has one %s in its Russian part and one in its English part, which is why the
    // argument is passed twice.
    const std::string expected =
        Format(LocalizeMessage(RU("Неверный вызов TDocument.OpenByID. Аргумент: %s [EN=Wrong call TDocument.OpenByID. "
                                  "Parameter: %s")),
               {bad, bad});
    EXPECT_EQ(ErrorOf([&] { doc->OpenByID(bad); }), expected);
    EXPECT_FALSE(doc->Data()->Active()) << "the document stays closed";
  }
  EXPECT_EQ(Commands().size(), 1u) << "nothing sent for a refused argument";
}

TEST_F(DocumentOpen, EmptyOpenByAttrsFiresBeforeOpenOnly) {
  Units["#1000201"] = IL(
      "procedure S_OnBeforeOpen(AsNew: Boolean); begin Mark('before'); end;\r\n"
      "procedure S_OnAfterOpen(AsNew: Boolean); begin Mark('after'); end;\r\nbegin end.");
  // The level holds the bare OID while the server is asked for "#1000201", so this value and the
  // key in Units have to agree.
  Levels[0].Values["LIVESCRIPT"] = Variant("1000201");
  Rows = [this](const Variant&) { return DocPacket({}, Shape); };
  auto doc = NewDoc();
  // With no rows the open returns 0 and S_OnBeforeOpen has already run, but S_OnAfterOpen is
  // skipped. The document then reports state 0 and does not count as new.
  EXPECT_EQ(doc->OpenByAttrs(VarArrayOf({Variant("NAME"), Variant("x")})), 0);
  EXPECT_TRUE(doc->IsEmpty());
  EXPECT_EQ(Marks, "before;");
  EXPECT_EQ(doc->State(), 0);
  EXPECT_FALSE(doc->IsNew());
  EXPECT_THAT(Commands(), ElementsAre("OPENATTRS [array]"));
}

TEST_F(DocumentOpen, TheOtherOpensSendTheirCommands) {
  auto doc = NewDoc();
  doc->OpenBy("NAME", "Twelve");
  EXPECT_EQ(doc->Data()->PacketRecords(), 100);
  doc->OpenByParent("1000100", "7", "55");
  EXPECT_EQ(doc->Data()->PacketRecords(), 100) << "kept for later opens";
  // Refresh sends NEEDREFRESH alone; neither of the earlier open commands is repeated in the
  // expected list.
  doc->Refresh();
  // The option name is matched in any letter case, and the value picks the _ON or the _OFF
  // command.
  doc->SetOptions("dochistory", Variant(true));
  doc->SetOptions("DocHistory", Variant(false));
  doc->SetOptions("propogatechanges", Variant(false));
  // This name has no command of its own, so nothing for it appears between PROPOGATECHANGES_OFF
  // and the last entry of the list.
  doc->SetOptions("other", Variant(true));
  // An option that goes out as a command does not read back through Options.
  EXPECT_TRUE(VarIsEmpty(doc->Options("DOCHISTORY")));
  doc->SetSaveHistoryDateField("LINES", "D");
  EXPECT_THAT(Commands(), ElementsAre("OPENATTR NAME|Twelve", "OPENPARENT 1000100|7|55", "NEEDREFRESH",
                                      "DOCHISTORY_ON", "DOCHISTORY_OFF", "PROPOGATECHANGES_OFF",
                                      "SETSAVEHISTORYDATEFIELD LINES|D"));
}

TEST_F(DocumentOpen, TablePartsAndAttributeLookups) {
  auto doc = NewDoc();
  doc->OpenByID("12");
  // The main dataset answers to "main" in any letter case and to the class label as well as to a
  // part's own name lookup.
  EXPECT_EQ(doc->Table("main"), doc->Data());
  EXPECT_EQ(doc->Table("MAIN"), doc->Data());
  EXPECT_EQ(doc->Table("ls_doc"), doc->Data());
  TDataSet* lines = doc->Table("LINES");
  EXPECT_NE(lines, doc->Data());
  EXPECT_EQ(doc->DataSource("B")->DataSet(), lines) << "InheritedFrom A,B is found under B";
  // The list is matched by whole names: "A,B" answers to A and to B but not to AB.
  EXPECT_EQ(doc->DataSource("A")->DataSet(), lines);
  EXPECT_EQ(doc->DataSource("AB"), nullptr);
  // Table raises an error for an unknown name, whereas DataSource above returns null for one.
  EXPECT_EQ(ErrorOf([&] { doc->Table("NOPART"); }),
            Format(LocalizeMessage(RU("Набор данных \"%s\" в документе не найден.[L=ss_datasetnotfound")),
                   {std::string("NOPART")}));

  // AttrExists answers false for a missing part as well as for a missing attribute, while F below
  // raises a different error for a missing part, for a name with two dots and for a missing
  // attribute.
  EXPECT_TRUE(doc->AttrExists("NAME"));
  EXPECT_TRUE(doc->AttrExists("LINES.QTY"));
  EXPECT_FALSE(doc->AttrExists("NOPART.QTY"));
  EXPECT_FALSE(doc->AttrExists("LINES.NOPE"));
  EXPECT_EQ(ErrorOf([&] { doc->F("NOPART.QTY"); }),
            Format(LocalizeMessage(RU("Сущность \"%s\" в документе не найдена.[L=ss_entitynotfound")),
                   {std::string("NOPART")}));
  EXPECT_EQ(ErrorOf([&] { doc->F("A.B.C"); }), RU("Неверное обращение к атрибуту документа \"A.B.C\"."));
  EXPECT_EQ(ErrorOf([&] { doc->F("NOPE"); }),
            Format(LocalizeMessage(RU("Атрибут \"%s\" в документе не найден.[L=ss_attrnotfound")),
                   {std::string("NOPE")}));
  EXPECT_EQ(doc->A("LINES.QTY").AsInteger(), 3);
  EXPECT_EQ(VarToStr(doc->A("NAME")), "Twelve");

  // The field that holds the nested dataset is hidden, and takes its caption from the part's
  // EntityName and its tag from the part's Tag parameter.
  TField* part = doc->Data()->FieldByName("LINES");
  EXPECT_FALSE(part->Visible());
  EXPECT_EQ(part->DisplayLabel(), RU("Строки"));
  EXPECT_EQ(part->Tag(), 7);
}

TEST_F(DocumentOpen, IdentityOfClosedOpenAndNewDocuments) {
  Levels[0].Values["AUTOTIME"] = Variant(1);
  auto doc = NewDoc("ls_doc", 45356.77);  // 2024-03-05 18:30
  // The time of day is cut off the date given to the constructor.
  EXPECT_EQ(doc->DocDate(), 45356.0);
  // A closed document already knows its class from the definition, but anything that depends on a
  // row is blank: state 0, an empty short name and a session count of -1.
  EXPECT_EQ(doc->DocOID(), "1000200");
  EXPECT_EQ(doc->DocLabel(), "ls_doc");
  EXPECT_EQ(doc->State(), 0);
  EXPECT_EQ(doc->ShortName(), "");
  EXPECT_EQ(doc->DocsInSessionCount(), -1);

  doc->OpenByID("12");
  EXPECT_EQ(doc->DocID(), "12");
  EXPECT_EQ(doc->ShortName(), "Twelve");
  EXPECT_EQ(doc->State(), 1);
  EXPECT_FALSE(doc->IsNew());
  EXPECT_EQ(doc->DocsInSessionCount(), 1);
  // The open row's DOCDATE, 45000, wins over the date 45356 passed to the constructor.
  EXPECT_EQ(doc->Date(), 45000.0) << "the class's time attribute";
  EXPECT_EQ(session->FindOpenDocument("1000200\\12"), doc.get()) << "indexed by class OID and ID";

  Rows = [this](const Variant&) { return DocPacket({}, Shape); };
  // The first document goes before its successor is made, so the null lookup below can only mean
  // that its destructor removed the entry.
  doc.reset();
  EXPECT_EQ(session->FindOpenDocument("1000200\\12"), nullptr) << "a destroyed document leaves the index";
  doc = NewDoc("ls_doc", 45356.77);
  doc->AddNew(nullptr);
  EXPECT_TRUE(doc->IsNew());
  EXPECT_TRUE(doc->InEdit());
  // Temporary identifiers run downwards in one sequence shared by the main row and its parts: ID
  // takes -1, OID -2 and the first line -3.
  EXPECT_EQ(doc->A("ID").AsInteger(), -1);
  EXPECT_EQ(doc->A("OID").AsInteger(), -2);
  // A new document has no NAME yet, so the short name is made of the class caption and the
  // localized word for "new".
  EXPECT_EQ(doc->ShortName(), RU("Документы: ") + LocalizeMessage(RU("Новый[L=ss_new")));
  EXPECT_EQ(doc->DocFlowOID(), "-1");
  EXPECT_EQ(doc->A("DOCDATE").AsDouble(), 45356.0) << "a new document takes the document date";
  TDataSet* lines = doc->Table("LINES");
  lines->Append();
  EXPECT_EQ(lines->FieldByName("ID")->AsInteger(), -3);
  // The line is linked through the master's temporary ID. The field is read-only, so the link
  // cannot be changed by an ordinary edit.
  EXPECT_EQ(lines->FieldByName("DOC_ID")->AsInteger(), -1) << "the master's ID";
  EXPECT_TRUE(lines->FieldByName("DOC_ID")->ReadOnly());
  // The stored value is the temporary -2, but the user sees the placeholder text.
  EXPECT_EQ(doc->Data()->FieldByName("OID")->DisplayText(), RU("<Авто>"));
}

TEST_F(DocumentOpen, FieldDescriptorsSetModesTagsAndCalculatedAttributes) {
  // Token 7 is the mode and token 17 the tag, so NAME gets mode 2 and tag 9. The shape must be set
  // before the open, since the labels travel inside the packet.
  Shape.NameDesc = Desc("S", {{7, "2"}, {12, "1"}, {15, "1"}, {17, "9"}, {21, "1"}});
  // Token 8 of kind E lists value and text pairs, with a bar inside a pair and a tilde between
  // pairs; the first line's QTY of 3 is therefore displayed as "three".
  Shape.QtyDesc = Desc("E", {{7, "1"}, {8, "3|three~4|four"}});
  auto doc = NewDoc();
  doc->OpenByID("12");
  TField* name = doc->F("NAME");
  EXPECT_TRUE(name->ReadOnly()) << "mode 2 outside an open as new";
  EXPECT_EQ(name->Tag(), 9);
  EXPECT_EQ(name->CopyFlag(), 1);
  EXPECT_EQ(name->AttrFullName(), "NAME");
  EXPECT_EQ(name->DisplayLabel(), RU("Название"));
  TField* qty = doc->F("LINES.QTY");
  EXPECT_TRUE(qty->ReadOnly());
  EXPECT_EQ(qty->AttrFullName(), "LINES.QTY");
  EXPECT_EQ(qty->DisplayText(), "three");
  EXPECT_EQ(doc->F("OID")->Tag(), 5);
  // OID is read-only even though its descriptor holds only the tag and no mode.
  EXPECT_TRUE(doc->F("OID")->ReadOnly());
  EXPECT_TRUE(doc->F("S_FLOWOID")->ReadOnly()) << "mode 1";

  Rows = [this](const Variant&) {
    TDocRow row{12, "0", 1, "U1", Variant::Null(), Variant::Null(), {}};
    return DocPacket({row}, Shape);
  };
  // Reopening the same document fetches a new packet, so the row named "0" replaces "Twelve".
  doc->OpenByID("12");
  EXPECT_EQ(doc->F("NAME")->DisplayText(), RU("<Авто>")) << "token 15: a text \"0\" shows <Авто>";

  Rows = [this](const Variant&) { return DocPacket({}, Shape); };
  doc = NewDoc();
  doc->AddNew(nullptr);
  EXPECT_FALSE(doc->F("NAME")->ReadOnly()) << "mode 2 is writable in a document opened as new";
}

TEST_F(DocumentOpen, ATimeTypedDateFieldIsRefusedForNewDocuments) {
  // AddNew writes the document date into DOCDATE, which a field that holds only a time cannot
  // take. The packet has no rows, so the fixture itself never writes a date to that field.
  Levels[0].Values["AUTOTIME"] = Variant(1);
  Shape.DateType = ftTime;
  Rows = [this](const Variant&) { return DocPacket({}, Shape); };
  auto doc = NewDoc();
  EXPECT_EQ(ErrorOf([&] { doc->AddNew(nullptr); }), RU("Поле даты документа неверного типа."));
}

TEST_F(DocumentOpen, AddNewOnAnOpenDocumentAppendsARowInEditMode) {
  auto doc = NewDoc();
  doc->OpenByID("12");
  ASSERT_FALSE(doc->InEdit());
  doc->AddNew(nullptr);
  EXPECT_TRUE(doc->InEdit());
  // The appended row gets the temporary -1 even though the saved row 12 is already loaded.
  EXPECT_EQ(doc->A("ID").AsInteger(), -1);
  EXPECT_TRUE(doc->IsNew());
  EXPECT_THAT(Commands(), ElementsAre("OPENIDS 12")) << "no reopen";
}

TEST_F(DocumentOpen, TwoMissingRequiredAttributesAreNamedInOneWarning) {
  auto doc = NewDoc();
  doc->OpenByID("12");
  // The document must be in edit mode before rows can be added to its parts.
  doc->Edit(false, false);
  TDataSet* lines = doc->Table("LINES");
  ASSERT_NE(dynamic_cast<TDocumentDataset*>(lines), nullptr) << "table parts are document datasets";
  TField* note = lines->FieldByName("NOTE");
  TField* qty = lines->FieldByName("QTY");
  note->SetRequired(true);
  qty->SetRequired(true);
  lines->Append();
  // A text of blanks alone counts as having no value.
  note->SetAsString("  ");
  // The names are display labels in field order, so Qty comes before Note although NOTE was made
  // required first. The "#W" prefix marks the message as a warning.
  const std::string expected = "#W" + Format(LocalizeMessage(RU("Атрибуты %s должны иметь значение.[L=ss_attrsempty")),
                                             {"\"Qty\"\r\n\"Note\""});
  EXPECT_EQ(ErrorOf([&] { lines->Post(); }), expected);
  EXPECT_EQ(lines->State(), dsInsert) << "the row stays in insert state";
  EXPECT_EQ(note->HiliteMode(), 1);
  qty->SetAsInteger(1);
  // The row is still in insert state, so one more value is enough to post it again; with a single
  // name left, the singular wording is used.
  EXPECT_EQ(ErrorOf([&] { lines->Post(); }),
            "#W" + Format(LocalizeMessage(RU("Атрибут %s должен иметь значение.[L=ss_attrempty")), {"\"Note\""}));
}

TEST_F(DocumentOpen, GetDocumentAtFlagsAndBlankKeys) {
  session->Time->NowValue = 46000;
  Variant sent;
  Server().OnInfo("GETDOCUMENTAT", [&](const std::vector<Variant>& a) {
    sent = a.at(1);
    return VarArrayOf({VarArrayOf({Variant("NAME"), Variant("x"), Variant(1)})});
  });
  GetDocumentAt(*session, "ls_doc", "NAME", "ID", Variant(12), 46000, gdaSilentMode | gdaWithDeleted);
  // Element 2 carries the flags meant for the server: 2 for deleted rows and, further down, 1 for
  // the rights check. Silent mode is not part of the number.
  EXPECT_EQ(VarArrayGet(sent, {2}).AsInteger(), 2);
  EXPECT_EQ(VarToStr(VarArrayGet(sent, {0})), "ls_doc");
  EXPECT_EQ(VarToStr(VarArrayGet(sent, {5})), "12");
  GetDocumentAt(*session, "ls_doc", "NAME", "ID", Variant(12), 46000, gdaCheckRigth);
  EXPECT_EQ(VarArrayGet(sent, {2}).AsInteger(), 1);
  const size_t calls = Server().CallsOf("GetInfo GETDOCUMENTAT").size();
  // A blank key value or a blank attribute name gives Null without a server call, but a blank
  // class, tested below, raises an error.
  EXPECT_TRUE(VarIsNull(GetDocumentAt(*session, "ls_doc", "NAME", "ID", Variant(""), 46000, 0)));
  EXPECT_TRUE(VarIsNull(GetDocumentAt(*session, "ls_doc", " ", "ID", Variant(1), 46000, 0)));
  EXPECT_EQ(Server().CallsOf("GetInfo GETDOCUMENTAT").size(), calls) << "a blank key sends nothing";
  EXPECT_EQ(ErrorOf([&] { GetDocumentAt(*session, " ", "NAME", "ID", Variant(1), 46000, 0); }),
            RU("GetDocumentAt: Пустой идентификатор класса."));
  // Replaces the handler with one that throws. Silent mode turns the failure into Null; without it
  // the same exception text reaches the caller.
  Server().OnInfo("GETDOCUMENTAT", [](const std::vector<Variant>&) -> Variant { throw Exception("boom"); });
  EXPECT_TRUE(VarIsNull(GetDocumentAt(*session, "ls_doc", "NAME", "ID", Variant(1), 46000, gdaSilentMode)));
  EXPECT_EQ(ErrorOf([&] { GetDocumentAt(*session, "ls_doc", "NAME", "ID", Variant(1), 46000, 0); }), "boom");
}

TEST_F(DocumentOpen, TheSessionsDocumentServiceOpensAndReportsErrors) {
  IJ3DocumentServices& services = RequireDocumentServices();
  std::unique_ptr<IJ3Document> doc = services.CreateDocument("ls_doc", 46000.5, session.get());
  EXPECT_EQ(doc->OpenBy("NAME", Variant("Twelve")), 1);
  EXPECT_FALSE(doc->IsEmpty());
  EXPECT_EQ(doc->DocID(), "12");
  EXPECT_EQ(doc->DocLabel(), "ls_doc");
  EXPECT_EQ(doc->ShortName(), "Twelve");
  EXPECT_EQ(VarToStr(doc->A("NAME")), "Twelve");
  EXPECT_NE(doc->MainDataSet(), nullptr);

  auto own = NewDoc();
  own->OpenByID("12");
  TJ3DocErrorInfo info;
  // Caught by hand because GetDocErrorInfo needs the exception object itself, while ErrorOf hands
  // back only the text.
  try {
    own->F("NOPE");
    FAIL();
  } catch (const std::exception& e) {
    ASSERT_TRUE(services.GetDocErrorInfo(e, info));
  }
  EXPECT_EQ(info.ClassCaption, RU("Документы"));
  EXPECT_EQ(info.ClassOID, "1000200");
  EXPECT_EQ(info.DocID, "12");
  EXPECT_EQ(info.DocShortName, "Twelve");
  // An exception that did not come from a document is reported as false, which tells the caller
  // that there is nothing to read in info.
  EXPECT_FALSE(services.GetDocErrorInfo(Exception("plain"), info));

  // Without a document the message is kept as given, prefix included, and the class details stay
  // empty.
  EDocException orphan("#Egone", nullptr);
  EXPECT_EQ(orphan.Message(), "#Egone");
  EXPECT_EQ(orphan.ClassCaption, "");
}
