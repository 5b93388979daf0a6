// One test per rule of the rules table in platform/db/dataset.h.
#include "dataset_fixture.h"
#include "platform/db/blob_fields.h"
#include "platform/db/data_source.h"
#include "platform/db/db_consts.h"
#include "platform/db/object_fields.h"
#include "platform/variant_array.h"

namespace {
// Turns a raised error into its text so that a test can compare the exact message. Only Exception
// and its descendants are caught; anything else escapes and fails the test. The "(no error)"
// result lets a test require success as well.
std::string ErrorOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

// NAME string, AGE integer, FULL calculated (NAME + AGE); counts OnCalcFields.
struct CalcPeople {
  TMemDataSet ds{nullptr};
  int Calcs = 0;
  CalcPeople() {
    ds.AddColumn("NAME", ftString, 20);
    ds.AddColumn("AGE", ftInteger);
    for (const char* n : {"NAME", "AGE"}) {
      // The two field classes are different pointer types, so one branch is cast to TField* to
      // give the conditional a common type.
      TField* f = n[0] == 'N' ? static_cast<TField*>(new TStringField(&ds)) : new TIntegerField(&ds);
      f->SetFieldName(n);
      f->SetDataSet(&ds);
    }
    auto* full = new TStringField(&ds);
    full->SetFieldName("FULL");
    // Wide enough for the longest result: 20 characters of NAME and at most 11 of a 32-bit AGE
    // with its sign.
    full->SetSize(40);
    full->SetFieldKind(fkCalculated);
    full->SetDataSet(&ds);
    // The handler captures this, so a CalcPeople must stay where it was constructed; a copy would
    // still count into the first object.
    ds.OnCalcFields = [this](TDataSet* d) {
      ++Calcs;
      d->FieldByName("FULL")->SetAsString(d->FieldByName("NAME")->AsString() +
                                          d->FieldByName("AGE")->AsString());
    };
    ds.Open();
    ds.AppendRecord({"a", 1});
    ds.AppendRecord({"b", 2});
    ds.AppendRecord({"c", 3});
  }
};
}  // namespace

TEST(DataSetRules, R1_MovesThatCannotMoveFireNoScrollEvents) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  EventLog log;
  log.Attach(ds);
  ds.Prior();  // at Bof
  ds.MoveBy(-3);
  EXPECT_TRUE(log.Take().empty());
  ds.Last();
  // Drains the events of Last itself, so that the next check sees only what Next adds.
  log.Take();
  ds.Next();  // at Eof
  EXPECT_TRUE(log.Take().empty());
  ds.Prior();
  EXPECT_EQ(log.Take(), (Strings{"BeforeScroll", "AfterScroll"}));
}

TEST(DataSetRules, R2_CancelLetsTheDescendantDropANewRecordToo) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.Append();
  ds.Cancel();
  // The counter must rise both for a new record and for an edited one, since a descendant may hold
  // state for either.
  EXPECT_EQ(ds.CancelCalls, 1);
  ds.Edit();
  ds.Cancel();
  EXPECT_EQ(ds.CancelCalls, 2);
}

TEST(DataSetRules, R3_DeleteOfAReadOnlyDatasetRefusesBeforeAnyEvent) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.SetReadOnly(true);
  EventLog log;
  log.Attach(ds);
  EXPECT_EQ(ErrorOf([&] { ds.Delete(); }), SDataSetReadOnly);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST(DataSetRules, R4_OnChangeSeesFreshCalculatedFieldsAndLinksHearLast) {
  CalcPeople p;
  TDataSource src(nullptr);
  src.SetDataSet(&p.ds);
  Strings order;
  // A call without a field reports a change wider than one field, such as the move by First; only
  // single-field changes are recorded here.
  src.OnDataChange = [&](TObject*, TField* f) {
    if (f) order.push_back("link");
  };
  // Reading FULL inside the handler proves the recalculation came first: with AGE changed from 1
  // to 7 it must already give "a7", not the old "a1".
  p.ds.FieldByName("AGE")->OnChange = [&](TField* f) {
    order.push_back("OnChange " + f->DataSet()->FieldByName("FULL")->AsString());
  };
  p.ds.First();
  p.ds.Edit();
  p.ds.FieldByName("AGE")->SetAsInteger(7);
  EXPECT_EQ(order, (Strings{"OnChange a7", "link"}));
  p.ds.Cancel();
}

TEST(DataSetRules, R5_NestedDatasetsFollowAMasterWhoseControlsAreDisabled) {
  TMemDataSet orders(nullptr);
  orders.AddColumn("NO", ftInteger);
  TMemDataSet::Column item;
  item.Name = "ITEM", item.Type = ftString, item.Size = 10;
  // The column's children describe the nested dataset, so each order carries its own set of ITEM
  // rows.
  orders.AddColumn("LINES", ftDataSet).Children = {item};
  orders.Open();
  TDataSet* lines = static_cast<TDataSetField*>(orders.FieldByName("LINES"))->NestedDataSet();
  for (int no = 1; no <= 3; ++no) {
    orders.Append();
    orders.FieldByName("NO")->SetAsInteger(no);
    // The line is added while its order is still being inserted, so it must be kept with that
    // order when the order is posted.
    lines->AppendRecord({"line" + IntToStr(no)});
    orders.Post();
  }
  orders.DisableControls();
  orders.First();
  Strings seen;
  // The nested dataset is fetched once and never repositioned by hand; moving the master alone
  // must bring up the matching lines, although linked controls hear nothing.
  while (!orders.Eof()) {
    seen.push_back(lines->FieldByName("ITEM")->AsString());
    orders.Next();
  }
  orders.EnableControls();
  EXPECT_EQ(seen, (Strings{"line1", "line2", "line3"}));
}

TEST(DataSetRules, R6_OnCalcFieldsCannotWriteDataFields) {
  CalcPeople p;
  std::string error;
  // The error is caught inside the handler, so First can finish the move. The dataset is not being
  // edited, and calculating gives no right to write AGE, which must still be 1 afterwards.
  p.ds.OnCalcFields = [&](TDataSet* d) { error = ErrorOf([&] { d->FieldByName("AGE")->SetAsInteger(9); }); };
  p.ds.First();
  EXPECT_EQ(error, SNotEditing);
  EXPECT_EQ(p.ds.FieldByName("AGE")->AsInteger(), 1);
}

TEST(DataSetRules, R7_ReadOnlyFieldsRefuseWritesExceptInTheFilter) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.FieldByName("ID")->SetReadOnly(true);
  ds.Edit();
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("ID")->SetAsInteger(5); }), "Field 'ID' cannot be modified");
  ds.Cancel();
  ds.Append();
  // Clearing counts as a write too, and a freshly appended record gets no exemption.
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("ID")->Clear(); }), "Field 'ID' cannot be modified");
  ds.Cancel();
  // The starting text tells a handler that was never called from one that wrote without an error;
  // switching the filter on is what runs it.
  std::string inFilter = "(not run)";
  ds.SetOnFilterRecord(
      [&](TDataSet* d, bool&) { inFilter = ErrorOf([&] { d->FieldByName("ID")->SetAsInteger(5); }); });
  ds.SetFiltered(true);
  EXPECT_EQ(inFilter, "(no error)");
}

TEST(DataSetRules, R8_LocateComparesTextsByOptionsAndOtherKindsAsVariants) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  EXPECT_TRUE(ds.Locate("NAME", "BOR", {loCaseInsensitive, loPartialKey}));
  EXPECT_FALSE(ds.Locate("AGE", 4, {loPartialKey})) << "no prefix matching of numbers (41)";
  EXPECT_TRUE(ds.Locate("AGE", "41", {}));
  // Text that cannot become a number raises instead of counting as not found. The cursor stays on
  // Vera, whom the search for "41" reached, so the edit below clears her AGE.
  EXPECT_THROW(ds.Locate("AGE", "old", {}), EVariantTypeCastError);
  ds.Edit();
  ds.FieldByName("AGE")->Clear();
  ds.Post();
  EXPECT_TRUE(ds.Locate("AGE", Variant(), {}));
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Vera");
}

TEST(DataSetRules, R9_KeyValuesMustMatchTheKeyFields) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  // Two key fields need an array of two values; neither a shorter array nor a single plain value
  // will do. For one key field, an array of one is accepted like the plain value.
  EXPECT_EQ(ErrorOf([&] { ds.Locate("ID;NAME", VarArrayOf({1}), {}); }), SFieldCountMismatch);
  EXPECT_EQ(ErrorOf([&] { ds.Lookup("ID;NAME", 1, "AGE"); }), SFieldCountMismatch);
  EXPECT_TRUE(ds.Locate("ID", VarArrayOf({2}), {}));
}

TEST(DataSetRules, R10_AFailingFilterIsWithdrawn) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.SetFilter("AGE > 26");
  ds.SetFiltered(true);
  // The first replacement fails while being parsed, the second when the handler raises. After
  // each, the earlier setting must be back: the old text still filters, and no handler stays
  // attached.
  EXPECT_THROW(ds.SetFilter("AGE >"), EDatabaseError);
  EXPECT_THROW(ds.SetOnFilterRecord([](TDataSet*, bool&) { throw EDatabaseError("refused"); }),
               EDatabaseError);
  EXPECT_EQ(ds.Filter(), "AGE > 26");
  EXPECT_FALSE(ds.OnFilterRecord());
  EXPECT_EQ(Column(ds, "NAME"), (Strings{"Anna", "Vera"}));
}

TEST(DataSetRules, R11_NullComparesFalse) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  ds.Edit();
  ds.FieldByName("AGE")->Clear();
  ds.Post();
  ds.SetFiltered(true);
  // Anna's AGE is Null, so she must be missing from every result, even for "<>", where treating
  // Null as merely different would let her in. IS NULL itself gives a plain true or false, so NOT
  // can reverse it.
  for (const char* text : {"AGE > 0", "AGE <> 30", "AGE < 100", "NOT (AGE IS NULL)"}) {
    ds.SetFilter(text);
    EXPECT_EQ(Column(ds, "NAME"), (Strings{"Boris", "Vera"})) << text;
  }
  ds.SetFilter("AGE IS NULL");
  EXPECT_EQ(Column(ds, "NAME"), (Strings{"Anna"}));
}

TEST(DataSetRules, R12_CalculatedFieldsNeedARecordBuffer) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("ID", ftInteger);
  auto* id = new TIntegerField(&ds);
  id->SetFieldName("ID");
  id->SetDataSet(&ds);
  auto* memo = new TMemoField(&ds);
  memo->SetFieldName("NOTE");
  memo->SetFieldKind(fkCalculated);
  memo->SetDataSet(&ds);
  // Setting the kind on a memo field goes through; the refusal comes at opening, and the dataset
  // must be left closed.
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Field 'NOTE' cannot be a calculated or lookup field");
  EXPECT_FALSE(ds.Active());
}

TEST(DataSetRules, R13_ANestedDatasetDiesWithTheFieldThatMadeIt) {
  TMemDataSet orders(nullptr);
  orders.AddColumn("LINES", ftDataSet);
  auto* field = new TDataSetField(&orders);
  field->SetFieldName("LINES");
  field->SetDataSet(&orders);
  orders.Open();
  // A handle is kept rather than the pointer, because the dataset is about to be destroyed and a
  // handle can still be asked about a dead object.
  int32_t handle = ObjectToHandle(field->NestedDataSet());
  EXPECT_NE(HandleToObject(handle), nullptr);
  orders.Close();
  EXPECT_NE(HandleToObject(handle), nullptr) << "a persistent field keeps its nested dataset";
  delete field;
  EXPECT_THROW(HandleToObject(handle), EInvalidCast);
}

TEST(DataSetRules, R14_OnCalcFieldsRunsOncePerFetchedRecord) {
  CalcPeople p;
  p.Calcs = 0;
  Column(p.ds, "NAME");
  EXPECT_EQ(p.Calcs, 3);
  p.ds.SetFilter("FULL <> 'b2'");
  p.ds.SetFiltered(true);
  // Reset only now, so that calculations made while the filter was being switched on are not
  // counted.
  p.Calcs = 0;
  // The filter needs FULL to judge a record and the reader needs it again for the result; a second
  // calculation for the two records that pass would make the count 5.
  EXPECT_EQ(Column(p.ds, "FULL"), (Strings{"a1", "c3"}));
  EXPECT_EQ(p.Calcs, 3) << "each record examined once, the filtered-out one included";
}

TEST(DataSetRules, R15_FindWithoutCriteriaMovesLikeNavigation) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Vera");
  EXPECT_TRUE(ds.FindPrior());
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Boris");
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Anna");
}

TEST(DataSetRules, R16_IntegerReadsOfWideValuesRaiseInsteadOfCutting) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("L", ftLargeint);
  ds.AddColumn("F", ftFloat);
  ds.AddColumn("B", ftBCD);
  ds.Open();
  // None of the three fits 32 bits. Cut to its low half, 5000000000 would read as 705032704 and
  // 3000000000 as -1294967296, wrong values with no sign of trouble.
  ds.AppendRecord({int64_t(5000000000), 3e9, Currency::FromInt64(3000000000)});
  for (const char* name : {"L", "F", "B"})
    EXPECT_EQ(ErrorOf([&] { ds.FieldByName(name)->AsInteger(); }),
              std::string(name[0] == 'L' ? "5000000000" : "3000000000") +
                  " is not a valid value for field '" + name +
                  "'. The allowed range is -2147483648 to 2147483647")
        << name;
  EXPECT_EQ(ds.FieldByName("L")->AsLargeInt(), 5000000000);
}

TEST(DataSetRules, R17_BooleanFieldsReadAsOneOrZero) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("B", ftBoolean);
  ds.Open();
  ds.Append();
  // Any nonzero number means true and is not remembered: 5 goes in and 1 comes out.
  ds.FieldByName("B")->SetAsInteger(5);
  EXPECT_TRUE(ds.FieldByName("B")->AsBoolean());
  EXPECT_EQ(ds.FieldByName("B")->AsInteger(), 1);
  ds.FieldByName("B")->SetAsInteger(0);
  EXPECT_EQ(ds.FieldByName("B")->AsInteger(), 0);
}

TEST(DataSetRules, R18_TimestampVariantsAreDates) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("TS", ftTimeStamp);
  ds.Open();
  ds.Append();
  // 45000.5 is a day count with half a day, exact in binary, so the time of day must survive as
  // well as the date.
  ds.FieldByName("TS")->SetAsVariant(VarFromDateTime(45000.5));
  Variant v = ds.FieldByName("TS")->AsVariant();
  EXPECT_EQ(VarType(v), varDate);
  EXPECT_DOUBLE_EQ(v.AsDouble(), 45000.5);
}

TEST(DataSetRules, R19_FMTBcdFormatsGoThroughDoubles) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("D", ftFMTBcd, 20);
  ds.Open();
  ds.Append();
  auto* d = static_cast<TFMTBCDField*>(ds.FieldByName("D"));
  d->SetAsString("0,12345678901234567891");
  EXPECT_EQ(d->DisplayText(), "0,12345678901234567891") << "exact without a format";
  // The field holds 20 decimals, but a double carries only about 17 significant digits. The
  // expected text is therefore made from the double, not from the digits stored.
  d->SetDisplayFormat("0.00000000000000000000");
  EXPECT_EQ(d->DisplayText(), FormatFloat("0.00000000000000000000", 0.12345678901234567891));
}

TEST(DataSetRules, R20_ChildFieldsAreFoundByFullName) {
  TMemDataSet ds(nullptr);
  TFieldDef* addr = ds.FieldDefs()->Add("ADDR", ftADT);
  addr->ChildDefs()->Add("CITY", ftString, 10);
  addr->CreateField(&ds);
  // In object view only ADDR counts as a top-level field. Its child answers to the dotted path, in
  // any letter case, but not to its bare name.
  ds.SetObjectView(true);
  EXPECT_EQ(ds.FieldCount(), 1);
  ASSERT_NE(ds.FindField("ADDR.CITY"), nullptr);
  EXPECT_EQ(ds.FindField("CITY"), nullptr);
  EXPECT_EQ(ds.FindField("addr.city")->FieldName(), "CITY");
}

TEST(DataSetRules, R21_StringSizesFitTheirRecordLength) {
  TStringField s(nullptr);
  s.SetSize(65534);
  EXPECT_EQ(ErrorOf([&] { s.SetSize(65535); }), SInvalidFieldSize);
  EXPECT_EQ(ErrorOf([&] { s.SetSize(-1); }), SInvalidFieldSize);
  TWideStringField w(nullptr);
  // Both limits come to the same 65534 bytes: that many one-byte characters, or 32767 of two bytes
  // each.
  w.SetSize(32767);
  EXPECT_EQ(ErrorOf([&] { w.SetSize(32768); }), SInvalidFieldSize);
  // The refused sizes must leave the last accepted one in place.
  EXPECT_EQ(s.Size(), 65534);
}
