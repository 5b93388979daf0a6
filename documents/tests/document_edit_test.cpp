// Edit mode, locks, rights and deleting over a fake server: what each check
// leaves of edit mode, which lock commands go out and when, the view-only
// guard, state changes and the three forms of Delete.
#include <gmock/gmock.h>

#include "documents/tests/document_fixture.h"
#include "foundation/language_dictionary.h"

namespace {

using ::testing::ElementsAre;

// Expected messages are built through LocalizeMessage, the dictionary lookup, so the tests compare
// with whatever the current language yields instead of one fixed wording.
struct DocumentEdit : DocumentFixture {
  // The notice, an empty line, then one line each for the holder and the time. The "#E" prefix is
  // left to the caller.
  std::string LockMessage(const std::string& User, const std::string& Time) {
    return LocalizeMessage(RU("Документ редактируется другим пользователем.[L=ss_doceditotheruser")) + "\r\n\r\n" +
           LocalizeMessage(RU("Пользователь[L=ss_user")) + ": " + User + "\r\n" +
           LocalizeMessage(RU("Заблокировано[L=ss_blocked")) + ": " + Time;
  }
  // Counts exact matches only: "LOCK" does not count "UNLOCK", and a command with arguments must
  // be given in full.
  size_t Count(const std::string& Command) {
    const auto all = Commands();
    return static_cast<size_t>(std::count(all.begin(), all.end(), Command));
  }
  // A near-level unit whose S_OnDelete answers Allow; S_AfterDelete marks the ID.
  void UseDeleteUnit(bool Allow) {
    // Both procedures leave a mark, so Marks tells whether the script was asked and which rows
    // were reported afterwards, in order.
    Units["#1000201"] = IL(std::string("function S_OnDelete: Boolean; begin Mark('del'); Result := ") +
                           (Allow ? "True" : "False") +
                           "; end;\r\nprocedure S_AfterDelete(ID: string); begin Mark('after:' + ID); end;\r\n"
                           "begin end.");
    Levels[0].Values["LIVESCRIPT"] = Variant("1000201");
  }
  // This refusal carries "#I" where the others in these tests carry "#E"; the prefix is part of
  // the comparison.
  std::string ViewOnly() {
    return "#I" + LocalizeMessage(RU("Документ открыт только для просмотра.[L=ss_doconlyview"));
  }
};

}  // namespace

TEST_F(DocumentEdit, AServerLockHeldByAnotherUserLeavesTheDocumentReadOnly) {
  Levels[0].Values["LOCKONEDIT"] = Variant(1);
  // The reply names the holder and the time, and both must come back unchanged from LockUser and
  // LockTime and inside the message Delete raises.
  LockReply = VarArrayOf({Variant(1), Variant("User Two"), Variant("2025-12-01 09:00")});
  auto doc = NewDoc();
  doc->OpenByID("12");
  EXPECT_FALSE(doc->Edit(false, false));
  EXPECT_FALSE(doc->InEdit());
  EXPECT_EQ(doc->LockUser(), "User Two");
  EXPECT_EQ(doc->LockTime(), "2025-12-01 09:00");
  EXPECT_EQ(ErrorOf([&] { doc->Delete(); }), "#E" + LockMessage("User Two", "2025-12-01 09:00"));
  EXPECT_EQ(doc->Data()->RecordCount(), 1) << "nothing deleted";
  // The document is destroyed before counting, because the destructor is one of the places that
  // release a lock.
  doc.reset();
  EXPECT_EQ(Count("UNLOCK"), 0u) << "a lock never granted is not released";
}

// Three locks are granted and each is ended in another way, so the final count of three shows that
// no path forgets its release or makes it twice.
TEST_F(DocumentEdit, AGrantedLockIsReleasedOnCancelReopenAndDestroy) {
  Levels[0].Values["LOCKONEDIT"] = Variant(1);
  auto doc = NewDoc();
  doc->OpenByID("12");
  ASSERT_TRUE(doc->Edit(false, false));
  doc->CancelEdit();
  EXPECT_FALSE(doc->InEdit());
  EXPECT_THAT(Commands(), ElementsAre("OPENIDS 12", "LOCK", "UNLOCK"));

  ASSERT_TRUE(doc->Edit(false, false));
  // Opening again while editing gives the lock back first: UNLOCK must stand before the second
  // OPENIDS in the command list.
  doc->OpenByID("12");
  EXPECT_FALSE(doc->InEdit());
  EXPECT_THAT(Commands(), ElementsAre("OPENIDS 12", "LOCK", "UNLOCK", "LOCK", "UNLOCK", "OPENIDS 12"));

  ASSERT_TRUE(doc->Edit(false, false));
  doc.reset();
  EXPECT_EQ(Count("UNLOCK"), 3u) << "destroyed in edit mode";
}

// Here the lock comes from the row's own data, not from a LOCK command. The same row is served
// twice, held first by U2 and then by U1, the user of the session; only the holder changes the
// outcome.
TEST_F(DocumentEdit, ALockRecordedOnTheRowBlocksOthersButNotItsHolder) {
  Rows = [this](const Variant&) {
    return DocPacket({{12, "x", 1, "U1", Variant("U2"), Variant::Null(), {}}}, Shape);
  };
  auto doc = NewDoc();
  doc->OpenByID("12");
  EXPECT_FALSE(doc->Edit(false, false));
  // The row stores the code U2, while LockUser gives the display name.
  EXPECT_EQ(doc->LockUser(), "User Two");
  EXPECT_EQ(doc->LockTime(), "2025-12-01 10:00");

  Rows = [this](const Variant&) {
    return DocPacket({{12, "x", 1, "U1", Variant("U1"), Variant::Null(), {}}}, Shape);
  };
  doc->OpenByID("12");
  EXPECT_TRUE(doc->Edit(false, false)) << "the user's own S_LOCK";
  EXPECT_EQ(Count("LOCK"), 0u) << "a class without LOCKONEDIT asks no server lock";
}

// Each case changes one condition against the first, which allows everything. The rights keys
// start with the row's Arc value, so "77\\-2" set to "0" touches only rows with Arc 77. Losing
// edit access alone does not make ReadOnlyByRights true; losing view access as well does.
TEST_F(DocumentEdit, RightsAccessLevelAndStatesDecideEditMode) {
  struct Case {
    const char* Name;
    std::map<std::string, std::string> Access;
    int State;
    Variant Arc;
    bool WithAccessLevel;
    bool Edits;
    bool ReadOnlyByRights;
  };
  const Case cases[] = {
      {"all allowed", {}, 1, Variant::Null(), false, true, false},
      {"no edit access to the row", {{"77\\-2", "0"}}, 1, Variant("77"), false, false, false},
      {"no view access to the row", {{"77\\-2", "0"}, {"77\\-1", "0"}}, 1, Variant("77"), false,
       false, true},
      {"read-only state", {}, 2, Variant::Null(), false, false, false},
      {"access level below 2", {}, 1, Variant::Null(), true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Access = c.Access;
    Shape.WithAccessLevel = c.WithAccessLevel;
    // This level is set in every case but matters only where WithAccessLevel puts it into the
    // packet; 1 is just below the 2 that editing needs.
    Shape.AccessLevel = 1;
    const TDocRow row{12, "x", c.State, "U1", Variant::Null(), c.Arc, {}};
    Rows = [this, row](const Variant&) { return DocPacket({row}, Shape); };
    // Without this the access answers of one case would be reused by the next, and the changed
    // Access map would go unread.
    session->ClearCaches();  // a fresh definition has an empty access cache
    auto doc = NewDoc();
    doc->OpenByID("12");
    EXPECT_EQ(doc->ReadOnlyByRights(), c.ReadOnlyByRights);
    if (c.Edits) {
      EXPECT_TRUE(doc->Edit(false, false));
    } else {
      // The result is not checked here; the refusal shows in Delete answering False and in InEdit
      // afterwards.
      doc->Edit(false, false);
      EXPECT_FALSE(doc->Delete()) << "Delete stops when Edit refuses";
    }
    EXPECT_EQ(doc->InEdit(), c.Edits);
    // Holds for every case: the refused ones must not lose the row, and the permitted one never
    // calls Delete.
    EXPECT_EQ(doc->Data()->RecordCount(), 1);
  }
}

// A right missing for the class as a whole raises an error, unlike the denial for a single row in
// the cases above, where Edit just leaves the document out of edit mode.
TEST_F(DocumentEdit, AMissingEditRightRaisesTheDefinitionsMessage) {
  Access = {{"ARC_DOC\\-2", "0"}};
  auto doc = NewDoc();
  doc->OpenByID("12");
  EXPECT_EQ(ErrorOf([&] { doc->Edit(false, false); }),
            RU("#EУ Вас нет прав для редактирования документов \"Документы\"."));
  EXPECT_FALSE(doc->InEdit());
}

TEST_F(DocumentEdit, AReadOnlyUserEditsOnlyClassesThatAllowIt) {
  ReadOnlyUser = true;
  const std::string refused = RU("#EУ Вас не достаточно прав для изменения данных[L=ss_no_right");
  auto doc = NewDoc();
  doc->OpenByID("12");
  EXPECT_EQ(ErrorOf([&] { doc->Edit(false, false); }), refused);
  // Adding is refused with the same text as editing, so a read-only user cannot get round the
  // check through a new document.
  EXPECT_EQ(ErrorOf([&] { doc->AddNew(nullptr); }), refused);
  EXPECT_FALSE(doc->InEdit());
  doc.reset();
  // The class definition is cached in the session, so it has to be dropped for the ALLOWREADONLY
  // value set next to be read.
  session->ClearCaches();
  Levels[0].Values["ALLOWREADONLY"] = Variant(1);
  doc = NewDoc();
  doc->OpenByID("12");
  EXPECT_TRUE(doc->Edit(false, false));
}

TEST_F(DocumentEdit, ChangesOutsideEditModeAreRefusedBeforeAnyEvent) {
  // The handler marks every attribute change it sees, so an empty Marks later proves that the
  // refusal came before the event.
  Units["#1000201"] = IL("procedure S_OnAttChange(Name: string; F: Variant); begin Mark('att:' + Name); end;\r\nbegin end.");
  Levels[0].Values["LIVESCRIPT"] = Variant("1000201");
  auto doc = NewDoc();
  doc->OpenByID("12");
  EXPECT_EQ(ErrorOf([&] { doc->SetA("NAME", Variant("new")); }), ViewOnly());
  // Puts the dataset into its edit state directly, past the document's own Edit; the write through
  // the field must be refused all the same.
  doc->Data()->Edit();
  EXPECT_EQ(ErrorOf([&] { doc->F("NAME")->SetAsString("direct"); }), ViewOnly());
  EXPECT_EQ(doc->Data()->State(), dsBrowse) << "the pending change is cancelled";
  EXPECT_EQ(VarToStr(doc->A("NAME")), "Twelve");
  EXPECT_EQ(Marks, "");

  ASSERT_TRUE(doc->Edit(false, false));
  // The row already holds "Twelve". No event may fire either, which is why the list of marks below
  // starts with S_FLOWOID.
  doc->SetA("NAME", Variant("Twelve"));
  EXPECT_EQ(doc->Data()->State(), dsBrowse) << "an equal value changes nothing";
  doc->SetA("S_FLOWOID", Variant("9"));
  EXPECT_EQ(VarToStr(doc->A("S_FLOWOID")), "9") << "SetA writes a read-only attribute";
  EXPECT_TRUE(doc->F("S_FLOWOID")->ReadOnly());
  doc->SetA("LINES.QTY", Variant(8));
  EXPECT_EQ(Marks, "att:S_FLOWOID;att:LINES.QTY;");
  // Edit mode alone does not permit a state change; the document must also be inside a flow
  // method.
  EXPECT_EQ(ErrorOf([&] { doc->SetState(2); }),
            RU("#EСмена состояния документа возможна только в методах документооборота."));
}

// The script answers False: the question itself is marked, the row stays and S_AfterDelete is not
// called.
TEST_F(DocumentEdit, DeleteMarksRemovesOrAsksTheScript) {
  UseDeleteUnit(false);
  auto doc = NewDoc();
  doc->OpenByID("12");
  EXPECT_FALSE(doc->Delete());
  EXPECT_EQ(Marks, "del;");
  EXPECT_FALSE(doc->InMethod());
  EXPECT_EQ(doc->Data()->RecordCount(), 1);
  // The refused delete must leave nothing behind that would let a state change through, so
  // SetState fails as it does on an untouched document.
  EXPECT_EQ(ErrorOf([&] { doc->SetState(3); }),
            RU("#EСмена состояния документа возможна только в методах документооборота."));
}

// Row 12 is in state 1 and row 15 already in state -1. The plain Delete asks the script for 12 and
// moves it to -1, but removes 15 outright; S_AfterDelete hears of both.
TEST_F(DocumentEdit, DeleteWithAndWithoutStates) {
  Rows = [this](const Variant&) {
    return DocPacket({{12, "a", 1, "U1", Variant::Null(), Variant::Null(), {}},
                      {15, "b", -1, "U1", Variant::Null(), Variant::Null(), {}}},
                     Shape);
  };
  UseDeleteUnit(true);
  auto doc = NewDoc();
  doc->OpenByID("12,15");
  EXPECT_TRUE(doc->Delete());
  EXPECT_EQ(Marks, "del;after:12;after:15;") << "a row in state -1 goes without S_OnDelete";
  ASSERT_EQ(doc->Data()->RecordCount(), 1) << "the row in state -1 is removed";
  doc->Data()->First();
  EXPECT_EQ(doc->A("S_S").AsInteger(), -1) << "the other is marked";
  EXPECT_EQ(VarToStr(doc->A("S_FLOWOID")), "-2");
  EXPECT_EQ(doc->FlowOID(), "");

  Marks.clear();
  // Opening again brings both rows back from the fake server. With both flags set, 12 is removed
  // instead of marked and 15 is not reached, so one record is left, as before but for another
  // reason.
  doc->OpenByID("12,15");
  EXPECT_TRUE(doc->Delete(true, true));
  EXPECT_EQ(Marks, "del;after:12;");
  EXPECT_EQ(doc->Data()->RecordCount(), 1) << "WithoutState removes; OnlyOne stops";
}
