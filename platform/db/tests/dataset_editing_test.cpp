/*
 * Exercises the editing cycle of a dataset on an in-memory descendant: entering edit or insert
 * mode, changing fields, then posting, cancelling or moving away. Most tests start from the rows
 * of FillPeople, Anna, Boris and Vera, and check the state, the current record and the stored rows
 * after each step. Refusals are checked by exception type and usually by message as well. The
 * steps within a test build on each other, so their order matters.
 */
#include "dataset_fixture.h"
#include "platform/db/db_consts.h"

TEST(DataSetEditing, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  // Moves to Boris, so that the inserted row has to land between Anna and Boris.
  ds.Next();
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  ds.FieldByName("NAME")->SetAsString("Inna");
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Inna");
  ds.Append();
  EXPECT_TRUE(ds.Eof()) << "appending stands past the last record";
  ds.FieldByName("NAME")->SetAsString("Zoya");
  ds.Post();
  EXPECT_EQ(Column(ds, "NAME"), (Strings{"Anna", "Inna", "Boris", "Vera", "Zoya"}));

  // With no rows there is no current record to insert before, yet the insert must still produce
  // the only row.
  TMemDataSet empty(nullptr);
  FillPeople(empty, false);
  empty.Insert();
  empty.FieldByName("ID")->SetAsInteger(7);
  empty.Post();
  EXPECT_EQ(empty.RecordCount(), 1);
  EXPECT_EQ(empty.FieldByName("ID")->AsInteger(), 7);
}

TEST(DataSetEditing, EditPostAndCancel) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.Edit();
  ds.FieldByName("AGE")->SetAsInteger(31);
  EXPECT_TRUE(ds.Modified());
  // During the edit the old value is still the stored 30, while the new value is already 31.
  EXPECT_EQ(ds.FieldByName("AGE")->OldValue().AsInteger(), 30);
  EXPECT_EQ(ds.FieldByName("AGE")->NewValue().AsInteger(), 31);
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("AGE")->AsInteger(), 30);
  ds.Edit();
  ds.FieldByName("AGE")->SetAsInteger(32);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("AGE")->AsInteger(), 32);
  // Posting makes 32 the stored value, so the old value follows it and no longer gives 30.
  EXPECT_EQ(ds.FieldByName("AGE")->OldValue().AsInteger(), 32);
  ds.Append();
  EXPECT_TRUE(VarIsNull(ds.FieldByName("AGE")->OldValue())) << "a new record has no old value";
  ds.Cancel();
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(DataSetEditing, MovingPostsAModifiedRecordAndDropsAnUntouchedOne) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("Anya");
  // Moving away posts the changed name; First then comes back to the same row to read it.
  ds.Next();
  ds.First();
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Anya");
  ds.Append();
  ds.First();  // nothing was typed: the new record goes away
  EXPECT_EQ(ds.RecordCount(), 3);
  // The handler writes a field of the new record, yet the record must still count as untouched, so
  // the move below drops it and the count stays 3.
  ds.OnNewRecord = [](TDataSet* d) { d->FieldByName("AGE")->SetAsInteger(18); };
  ds.Append();
  EXPECT_EQ(ds.FieldByName("AGE")->AsInteger(), 18);
  EXPECT_FALSE(ds.Modified()) << "defaults set by OnNewRecord are no change of the user's";
  ds.First();
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(DataSetEditing, EditOfAnEmptyDatasetInserts) {
  TMemDataSet ds(nullptr);
  FillPeople(ds, false);
  ds.Edit();
  EXPECT_EQ(ds.State(), dsInsert);
}

TEST(DataSetEditing, DeleteRemovesTheCurrentRecordAndMovesToTheNext) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.Next();
  // Removes Boris, so Vera moves up. Deleting her, the last row, leaves no next record, and Anna
  // becomes current.
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Vera");
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Anna") << "the last one gone, the new last is current";
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  try {
    ds.Delete();
    // Reached only when Delete raises nothing; an exception of another type is not caught here and
    // fails the test too.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), SDataSetEmpty);
  }
  ds.Append();
  ds.Delete();  // deleting a new record cancels it
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_TRUE(ds.IsEmpty());
}

TEST(DataSetEditing, AppendRecordInsertRecordAndSetFields) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  // The unassigned Variant skips AGE, which therefore stays null in the new row.
  ds.InsertRecord({0, "Gleb", Variant()});
  EXPECT_EQ(Column(ds, "NAME"), (Strings{"Gleb", "Anna", "Boris", "Vera"}));
  ds.First();
  EXPECT_TRUE(ds.FieldByName("AGE")->IsNull()) << "Empty leaves a field alone";
  ds.Edit();
  // Unassigned entries leave ID and NAME alone, while Null() is a value and empties AGE.
  // ClearFields then empties the whole record, and Cancel must bring "Gleb" back.
  ds.SetFields({Variant(), Variant(), Null()});
  ds.ClearFields();
  EXPECT_TRUE(ds.FieldByName("NAME")->IsNull());
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Gleb");
  ds.Edit();
  ds.ClearFields();
  ds.FieldByName("NAME")->SetAsString("Lev");
  ds.Post();
  EXPECT_EQ(Column(ds, "NAME"), (Strings{"Lev", "Anna", "Boris", "Vera"}));
  ds.First();
  try {
    // The post above ended the edit, so writing several fields at once is refused just like a
    // single write.
    ds.SetFields({1});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), SNotEditing);
  }
}

TEST(DataSetEditing, WritesNeedEditModeAWritableFieldAndAWritableDataset) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("ID", ftInteger).ReadOnly = true;
  ds.AddColumn("NAME", ftString);
  ds.Open();
  // The unassigned first value skips the read-only ID, so the row can be appended.
  ds.AppendRecord({Variant(), "a"});
  try {
    ds.FieldByName("NAME")->SetAsString("b");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), SNotEditing);
  }
  // Edit mode rules out the SNotEditing refusal, so the next error can come only from the
  // read-only field.
  ds.Edit();
  try {
    ds.FieldByName("ID")->SetAsInteger(1);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Field 'ID' cannot be modified");
  }
  // Ends the edit first, so the dataset is browsing when it becomes read-only and the final state
  // check shows that no refused call changed it.
  ds.Cancel();
  ds.SetReadOnly(true);
  for (auto op :
       std::vector<std::function<void()>>{[&] { ds.Edit(); }, [&] { ds.Append(); }, [&] { ds.Insert(); }}) {
    try {
      op();
      FAIL();
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), SDataSetReadOnly);
    }
  }
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST(DataSetEditing, RequiredFieldsAreCheckedWhenPosting) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("ID", ftInteger, 0, true);
  ds.AddColumn("NAME", ftString);
  ds.Open();
  // The label differs from the field name, which proves that the message uses the label.
  ds.FieldByName("ID")->SetDisplayLabel(RU("Номер"));
  ds.Append();
  ds.FieldByName("NAME")->SetAsString("x");
  try {
    ds.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Field '" + RU("Номер") + "' must have a value");
  }
  EXPECT_EQ(ds.State(), dsInsert) << "a refused post leaves the record being edited";
  ds.FieldByName("ID")->SetAsInteger(1);
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(DataSetEditing, OnValidateSeesTheNewValueAndCanRefuseIt) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  TField* age = ds.FieldByName("AGE");
  std::vector<Integer> seen;
  age->OnValidate = [&](TField* f) {
    // Recorded before the check throws, so the refused -1 appears in the list as well.
    seen.push_back(f->AsInteger());
    if (f->AsInteger() < 0) throw EDatabaseError("negative");
  };
  int changes = 0;
  age->OnChange = [&](TField*) { ++changes; };
  ds.Edit();
  age->SetAsInteger(40);
  EXPECT_THROW(age->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(age->AsInteger(), 40) << "a refused value is not stored";
  EXPECT_EQ(seen, (std::vector<Integer>{40, -1}));
  // Only the accepted 40 fires OnChange; the refused value does not.
  EXPECT_EQ(changes, 1);
  age->Clear();
  // A null field reads as the integer 0, which also passes the handler's check for negatives.
  EXPECT_EQ(seen.back(), 0) << "OnValidate of a clear sees a null value";
  EXPECT_TRUE(age->IsNull());
}

TEST(DataSetEditing, ErrorEventsCanRetryOrAbort) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("ID", ftInteger, 0, true);
  ds.Open();
  ds.Append();
  int calls = 0;
  ds.OnPostError = [&](TDataSet* d, Exception& e, TDataAction& action) {
    ++calls;
    EXPECT_EQ(std::string(e.what()), "Field 'ID' must have a value");
    if (calls == 1) {
      // Repairs the cause before asking for a retry. The second attempt succeeds without another
      // error, so calls stays at 1.
      d->FieldByName("ID")->SetAsInteger(5);
      action = daRetry;
    }
  };
  ds.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
  ds.Append();
  // The new record has no ID again, so posting fails; daAbort turns the failure into EAbort and
  // leaves the record in insert mode.
  ds.OnPostError = [](TDataSet*, Exception&, TDataAction& action) { action = daAbort; };
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(ds.State(), dsInsert);
}

TEST(DataSetEditing, PostOutsideEditModeRefuses) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  try {
    ds.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), SNotEditing);
  }
  ds.Cancel();  // nothing to cancel: nothing happens
  EXPECT_EQ(ds.State(), dsBrowse);
}
