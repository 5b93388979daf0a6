/*
 * Checks what fields do with values: how each kind converts, formats, refuses and clears them, and
 * how fields are attached to a dataset, computed, looked up and found by name. The KindsFixture
 * tests share one open dataset holding an unposted record, write through one accessor and read
 * back through another. The later tests build their own datasets, because they depend on the order
 * in which columns are added, fields attached and the dataset opened. Expected texts assume
 * Russian settings: a decimal comma, day.month.year dates and Windows-1251 strings.
 */
#include "dataset_fixture.h"
#include "platform/db/blob_fields.h"
#include "platform/db/data_source.h"
#include "platform/date_time.h"
#include "platform/db/db_consts.h"
#include "platform/number_format.h"
#include "platform/db/object_fields.h"
#include "platform/streams.h"
#include "platform/strfunc.h"
#include "platform/string_list.h"
#include "platform/variant_array.h"
#include "platform/tests/error_of.h"

namespace {

// A dataset with one column of every kind, in edit state on its one record.
class KindsFixture : public ::testing::Test {
 protected:
  // The columns must be added before Open, which makes one default field for each of them. Append
  // then leaves a new record in edit state, so the tests can write at once and start from null
  // values.
  void SetUp() override {
    ds.AddColumn("S", ftString, 10);
    ds.AddColumn("W", ftWideString, 10);
    ds.AddColumn("I", ftInteger);
    ds.AddColumn("SI", ftSmallint);
    ds.AddColumn("WD", ftWord);
    ds.AddColumn("L", ftLargeint);
    ds.AddColumn("F", ftFloat);
    ds.AddColumn("C", ftCurrency);
    ds.AddColumn("B", ftBoolean);
    ds.AddColumn("D", ftDate);
    ds.AddColumn("T", ftTime);
    ds.AddColumn("DT", ftDateTime);
    ds.AddColumn("TS", ftTimeStamp);
    // For these two kinds the size is the number of decimals and Precision counts all digits. BCD
    // therefore has room for 10 - 2 = 8 digits before the comma, and FMT for 13 - 3 = 10; the
    // out-of-range cases below rely on this.
    ds.AddColumn("BCD", ftBCD, 2).Precision = 10;
    ds.AddColumn("FMT", ftFMTBcd, 3).Precision = 13;
    ds.AddColumn("BY", ftBytes, 4);
    ds.AddColumn("VB", ftVarBytes, 6);
    ds.AddColumn("BL", ftBlob);
    ds.AddColumn("M", ftMemo);
    ds.AddColumn("V", ftVariant);
    ds.AddColumn("G", ftGuid);
    ds.Open();
    ds.Append();
  }
  TField* F(const char* name) { return ds.FieldByName(name); }
  // ConversionsFollowTheKind compares with the "(no error)" marker to tell success from failure,
  // so the two spellings must stay equal.
  std::string Error(const std::function<void()>& op) {
    try {
      op();
    } catch (const Exception& e) {
      return e.what();
    }
    return "(no error)";
  }
  TMemDataSet ds{nullptr};
};

}  // namespace

TEST_F(KindsFixture, DefaultFieldsHaveTheKindsOfTheirDefinitions) {
  const std::vector<std::pair<const char*, TClassRef>> kinds = {
      {"S", TStringField::StaticClass()},        {"W", TWideStringField::StaticClass()},
      {"I", TIntegerField::StaticClass()},       {"SI", TSmallintField::StaticClass()},
      {"WD", TWordField::StaticClass()},         {"L", TLargeintField::StaticClass()},
      {"F", TFloatField::StaticClass()},         {"C", TCurrencyField::StaticClass()},
      {"B", TBooleanField::StaticClass()},       {"D", TDateField::StaticClass()},
      {"T", TTimeField::StaticClass()},          {"DT", TDateTimeField::StaticClass()},
      {"TS", TSQLTimeStampField::StaticClass()}, {"BCD", TBCDField::StaticClass()},
      {"FMT", TFMTBCDField::StaticClass()},      {"BY", TBytesField::StaticClass()},
      {"VB", TVarBytesField::StaticClass()},     {"BL", TBlobField::StaticClass()},
      {"M", TMemoField::StaticClass()},          {"V", TVariantField::StaticClass()},
      {"G", TGuidField::StaticClass()}};
  // Stops the test when SetUp gains a column that has no row in the table, which the loop alone
  // would not notice.
  ASSERT_EQ(ds.FieldCount(), static_cast<Integer>(kinds.size()));
  for (const auto& [name, cls] : kinds) {
    EXPECT_EQ(F(name)->ClassType(), cls) << name;
    EXPECT_EQ(F(name)->DataType(), ds.FieldDefs()->Find(name)->DataType()) << name;
    EXPECT_TRUE(F(name)->IsNull()) << name;
    EXPECT_EQ(F(name)->FieldNo(), ds.FieldDefs()->Find(name)->FieldNo()) << name;
  }
  // Both sizes include room for a terminator: 10 + 1 = 11 bytes for S, and (10 + 1) * 2 = 22 for W
  // with its two-byte characters.
  EXPECT_EQ(F("S")->DataSize(), 11);
  EXPECT_EQ(F("W")->DataSize(), 22);
  EXPECT_EQ(F("BCD")->Size(), 2);
  EXPECT_EQ(static_cast<TBCDField*>(F("BCD"))->Precision(), 10);
  EXPECT_EQ(F("I")->Alignment(), taRightJustify);
  EXPECT_EQ(F("S")->Alignment(), taLeftJustify);
}

// Each case writes through one accessor and reads the text back (or the
// error); the global settings are the Russian ones ("," decimals).
TEST_F(KindsFixture, ConversionsFollowTheKind) {
  struct Case {
    const char* Field;
    std::function<void(TField*)> Write;
    std::function<std::string(TField*)> Read;
    std::string Expected;
  };
  auto str = [](TField* f) { return f->AsString(); };
  // Less obvious rows: floats go to integers by rounding halves to the even number, so 2.5 gives 2
  // and 3.5 gives 4. Text too long for S, W or VB is cut without an error, while BY pads short
  // text with zero bytes to its full 4. Booleans accept the start of a word in either case, such
  // as t or FA. D drops the time and T drops the date, so a day plus 0.75 reads 18:00:00. An empty
  // string makes an integer null. A character outside Windows-1251 reads as a question mark.
  const std::vector<Case> cases = {
      {"S", [](TField* f) { f->SetAsString("hello world!"); }, str, "hello worl"},
      {"S", [](TField* f) { f->SetAsFloat(1.5); }, str, "1,5"},
      {"S", [](TField* f) { f->SetAsBoolean(true); }, str, "True"},
      {"S", [](TField* f) { f->SetAsString("yes"); },
       [](TField* f) { return std::string(f->AsBoolean() ? "T" : "F"); }, "T"},
      {"S", [](TField* f) { f->SetAsString("42"); }, [](TField* f) { return IntToStr(f->AsInteger() + 1); },
       "43"},
      {"S", [](TField* f) { f->SetAsString(RU("Привет")); }, str, RU("Привет")},
      {"I", [](TField* f) { f->SetAsString("12"); }, str, "12"},
      {"I", [](TField* f) { f->SetAsString("x"); }, str, "'x' is not a valid integer value for field 'I'"},
      {"I", [](TField* f) { f->SetAsFloat(2.5); }, str, "2"},
      {"I", [](TField* f) { f->SetAsFloat(3.5); }, str, "4"},
      {"I", [](TField* f) { f->SetAsString(""); },
       [](TField* f) { return std::string(f->IsNull() ? "null" : "value"); }, "null"},
      {"I", [](TField* f) { f->SetAsInteger(1); },
       [](TField* f) { return std::string(f->AsBoolean() ? "T" : "F"); },
       "Cannot access field 'I' as type Boolean"},
      {"SI", [](TField* f) { f->SetAsInteger(40000); }, str,
       "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"WD", [](TField* f) { f->SetAsInteger(-1); }, str,
       "-1 is not a valid value for field 'WD'. The allowed range is 0 to 65535"},
      {"WD", [](TField* f) { f->SetAsInteger(65535); }, str, "65535"},
      {"L", [](TField* f) { f->SetAsString("5000000000"); }, str, "5000000000"},
      {"L", [](TField* f) { f->SetAsLargeInt(5000000000); },
       [](TField* f) { return IntToStr(f->AsInteger()); },
       "5000000000 is not a valid value for field 'L'. The allowed range is -2147483648 to 2147483647"},
      {"F", [](TField* f) { f->SetAsString("1,25"); }, str, "1,25"},
      {"F", [](TField* f) { f->SetAsString("1.25"); }, str,
       "'1.25' is not a valid floating point value for field 'F'"},
      {"F", [](TField* f) { f->SetAsFloat(2.5); }, [](TField* f) { return IntToStr(f->AsInteger()); }, "2"},
      {"C", [](TField* f) { f->SetAsCurrency(Currency::FromRaw(12345)); }, str, "1,2345"},
      {"B", [](TField* f) { f->SetAsString("t"); }, str, "True"},
      {"B", [](TField* f) { f->SetAsString("FA"); }, str, "False"},
      {"B", [](TField* f) { f->SetAsString("maybe"); }, str,
       "'maybe' is not a valid boolean value for field 'B'"},
      {"B", [](TField* f) { f->SetAsBoolean(true); }, [](TField* f) { return IntToStr(f->AsInteger()); },
       "1"},
      {"D", [](TField* f) { f->SetAsString("15.01.2024"); }, str, "15.01.2024"},
      {"D", [](TField* f) { f->SetAsDateTime(EncodeDate(2024, 1, 15) + 0.5); },
       [](TField* f) { return FloatToStr(f->AsDateTime() - EncodeDate(2024, 1, 15)); }, "0"},
      {"D", [](TField* f) { f->SetAsString("31.02.2024"); }, str, "'31.02.2024' is not a valid date"},
      {"T", [](TField* f) { f->SetAsDateTime(EncodeDate(2024, 1, 15) + 0.75); }, str, "18:00:00"},
      {"DT", [](TField* f) { f->SetAsString("15.01.2024 13:45:10"); }, str, "15.01.2024 13:45:10"},
      {"DT", [](TField* f) { f->SetAsDateTime(EncodeDate(2024, 1, 15)); }, str, "15.01.2024"},
      {"TS", [](TField* f) { f->SetAsDateTime(EncodeDateTime(2024, 1, 15, 13, 45, 10, 0)); },
       [](TField* f) {
         // The parts are read one by one, so the case checks the split into year, month, day and
         // hour rather than the field's text format.
         TSQLTimeStamp ts = f->AsSQLTimeStamp();
         return IntToStr(ts.Year) + "-" + IntToStr(ts.Month) + "-" + IntToStr(ts.Day) + " " +
                IntToStr(ts.Hour);
       },
       "2024-1-15 13"},
      {"BCD", [](TField* f) { f->SetAsString("12,345"); }, str, "12,35"},
      {"BCD", [](TField* f) { f->SetAsString("123456789,5"); }, str, "Value of field 'BCD' is out of range"},
      {"FMT", [](TField* f) { f->SetAsString("1234567,12345"); }, str, "1234567,123"},
      {"FMT", [](TField* f) { f->SetAsString("100000000000"); }, str, "Value of field 'FMT' is out of range"},
      {"FMT", [](TField* f) { f->SetAsString("2147483648"); },
       [](TField* f) { return IntToStr(f->AsInteger()); }, "Value 2147483648 is too large to type integer"},
      {"FMT", [](TField* f) { f->SetAsString("2147483647"); },
       [](TField* f) { return IntToStr(f->AsInteger()); }, "2147483647"},
      {"BY", [](TField* f) { f->SetAsString("ab"); }, str, std::string("ab\0\0", 4)},
      {"VB", [](TField* f) { f->SetAsString("abcdefgh"); }, str, "abcdef"},
      {"BL", [](TField* f) { f->SetAsString(std::string("\0\1\2\xFF", 4)); }, str,
       std::string("\0\1\2\xFF", 4)},
      {"BL", [](TField* f) { f->SetAsString("abc"); },
       [](TField* f) { return IntToStr(static_cast<TBlobField*>(f)->BlobSize()); }, "3"},
      {"M", [](TField* f) { f->SetAsString(RU("строка\r\nдве")); }, str, RU("строка\r\nдве")},
      {"V", [](TField* f) { f->SetAsInteger(5); }, str, "5"},
      {"W", [](TField* f) { f->SetAsWideString(u"\u041F\u4E2Dxyz"); }, str, RU("П") + "?xyz"},
      {"W", [](TField* f) { f->SetAsString("0123456789AB"); }, str, "0123456789"},
  };
  for (const Case& c : cases) {
    TField* field = F(c.Field);
    std::string got = Error([&] {
      // The cases share one record, so each starts from null; otherwise a refused write would
      // leave the previous case's value behind.
      field->Clear();
      c.Write(field);
    });
    if (got == "(no error)") {
      std::string read;
      // A read can be refused too: L holds 5000000000 without trouble but cannot return it as a
      // 32-bit integer. Expected is therefore compared with the write error, the read error or the
      // text, whichever comes first.
      got = Error([&] { read = c.Read(field); });
      if (got == "(no error)") got = read;
    }
    EXPECT_EQ(got, c.Expected) << c.Field;
  }
}

TEST_F(KindsFixture, VariantFormsHaveTheKindsTypes) {
  F("S")->SetAsString("x");
  F("W")->SetAsString("x");
  F("I")->SetAsInteger(1);
  F("SI")->SetAsInteger(1);
  F("L")->SetAsInteger(1);
  F("F")->SetAsFloat(1);
  F("C")->SetAsFloat(1);
  F("B")->SetAsBoolean(true);
  F("D")->SetAsDateTime(1);
  F("TS")->SetAsDateTime(1);
  F("BCD")->SetAsFloat(1);
  F("FMT")->SetAsFloat(1);
  F("BY")->SetAsString("a");
  F("BL")->SetAsString("a");
  F("M")->SetAsString("a");
  // The variant type does not always mirror the field kind: SI widens to varInteger, C gives a
  // double while BCD gives a currency, and TS gives a plain date. Byte kinds and blobs give an
  // array of bytes, but a memo gives a string. DT is the one field here that was not set above, so
  // it stands for the null case.
  const std::vector<std::pair<const char*, TVarType>> types = {{"S", varString},
                                                               {"W", varOleStr},
                                                               {"I", varInteger},
                                                               {"SI", varInteger},
                                                               {"L", varInt64},
                                                               {"F", varDouble},
                                                               {"C", varDouble},
                                                               {"B", varBoolean},
                                                               {"D", varDate},
                                                               {"TS", varDate},
                                                               {"BCD", varCurrency},
                                                               {"FMT", varFMTBcd},
                                                               {"BY", varArray | varByte},
                                                               {"BL", varArray | varByte},
                                                               {"M", varString},
                                                               {"DT", varNull}};
  for (const auto& [name, type] : types) EXPECT_EQ(VarType(F(name)->AsVariant()), type) << name;

  // Bounds 0 to 2 make three bytes, and only the first is set. VB takes its length from the array,
  // so it reads back as 3 bytes, not its full 6.
  Variant bytes = VarArrayCreate({0, 2}, varByte);
  VarArrayPut(bytes, 7, {0});
  F("VB")->SetAsVariant(bytes);
  EXPECT_EQ(F("VB")->AsString(), std::string("\7\0\0", 3));
  Variant arr = VarArrayOf({1, "two"});
  F("V")->SetAsVariant(arr);
  EXPECT_EQ(VarArrayHighBound(F("V")->AsVariant(), 1), 1);
  // A byte field takes an array but refuses a plain number.
  EXPECT_EQ(Error([&] { F("BY")->SetAsVariant(5); }), "Invalid variant type or size for field 'BY'");
}

TEST_F(KindsFixture, AVariantConversionErrorNamesTheValueAndTheField) {
  F("I")->SetDisplayLabel("Amount");
  // The message uses the display label once one is set; SI below has none, so its field name
  // appears.
  EXPECT_EQ(Error([&] { F("I")->SetAsVariant("abc"); }), "Invalid value 'abc' for field 'Amount'");
  EXPECT_TRUE(F("I")->IsNull()) << "the field keeps its value";
  // 1e12 does not fit an integer, so the Variant conversion itself fails and its error is
  // reworded. The 40000 used further down converts well and fails only at the Smallint range
  // check, whose own message must come through.
  EXPECT_EQ(Error([&] { F("SI")->SetAsVariant(1e12); }), "Invalid value '1000000000000' for field 'SI'");
  // A value is stored first, so that the null seen afterwards can only come from assigning Null.
  F("I")->SetAsVariant(7);
  F("I")->SetAsVariant(Null());
  EXPECT_TRUE(F("I")->IsNull()) << "Null clears";
  // errors that are not Variant conversions pass unchanged
  EXPECT_EQ(Error([&] { F("SI")->SetAsVariant(40000); }),
            "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
}

TEST_F(KindsFixture, BlobsGiveTheirBytesAsBase64AndTakeThemBack) {
  auto* blob = static_cast<TBlobField*>(F("BL"));
  // The display text tells null from filled by letter case alone: (Blob) while null and (BLOB)
  // with data, and likewise (Memo) and (MEMO).
  EXPECT_EQ(blob->DisplayText(), "(Blob)");
  blob->SetAsBase64("AAEC/w==");
  EXPECT_EQ(blob->AsString(), std::string("\0\1\2\xFF", 4));
  EXPECT_EQ(blob->AsBase64(), "AAEC/w==");
  // These cover empty input and endings with two, one and no padding characters. The last one set
  // stays in the field for the check after Post.
  for (const char* text : {"", "QQ==", "QUI=", "QUJD", "0J/RgNC40LLQtdGC"}) {
    blob->SetAsBase64(text);
    EXPECT_EQ(blob->AsBase64(), text);
  }
  EXPECT_EQ(blob->DisplayText(), "(BLOB)");
  EXPECT_EQ(F("M")->DisplayText(), "(Memo)");
  F("M")->SetAsString("x");
  EXPECT_EQ(F("M")->DisplayText(), "(MEMO)");
  // Post ends the edit state: the bytes must survive it, and a later write must be refused.
  ds.Post();
  EXPECT_EQ(blob->AsString(), AnsiToUtf8(RU("Привет"))) << "the bytes of the last text";
  EXPECT_EQ(Error([&] { blob->SetAsString("z"); }), SNotEditing);
}

TEST_F(KindsFixture, BlobsLoadAndSaveThroughStreams) {
  auto* blob = static_cast<TBlobField*>(F("BL"));
  // The explicit length 13 keeps the zero byte inside the text; without it the string would end
  // after payload.
  TStringStream in(std::string("payload\0bytes", 13));
  // Moves away from the start so that a load beginning at the current position would lose the
  // first five bytes and fail.
  in.SetPosition(5);
  blob->LoadFromStream(&in);
  EXPECT_EQ(blob->AsString(), std::string("payload\0bytes", 13)) << "the whole stream, from its start";
  TStringStream out;
  blob->SaveToStream(&out);
  EXPECT_EQ(out.DataString(), blob->AsString());
  EXPECT_THROW(blob->LoadFromStream(nullptr), EInvalidPointer);
}

// A field's text appended to a line is its AsString, for every kind, null
// or set, with display formats that AsString does not use.
TEST_F(KindsFixture, AppendedTextIsAsStringForEveryKind) {
  // Starting from a non-empty line proves that AppendAsString adds to the text instead of
  // replacing it. The second argument only names the pass in failure messages.
  auto check = [&](const char* when) {
    for (Integer i = 0; i < ds.Fields()->Count(); ++i) {
      TField& f = *(*ds.Fields())[i];
      std::string line = "prefix|";
      f.AppendAsString(line);
      EXPECT_EQ(line, "prefix|" + f.AsString()) << f.FieldName() << " " << when;
      // String fields have one more way out, AsStringValue, which must carry the same text and be
      // of type varString even when the field is null.
      if (auto* text = dynamic_cast<TStringField*>(&f)) {
        const Variant value = text->AsStringValue();
        EXPECT_EQ(value.VarType(), varString) << f.FieldName() << " " << when;
        EXPECT_EQ(value.AsString(), f.AsString()) << f.FieldName() << " " << when;
      }
    }
  };
  check("null");
  F("S")->SetAsString("0123456789");  // the whole width
  F("I")->SetAsInteger(-5);
  F("F")->SetAsFloat(0.25);
  F("B")->SetAsBoolean(true);
  F("D")->SetAsDateTime(EncodeDate(1941, 2, 2));
  F("T")->SetAsDateTime(EncodeTime(1, 2, 3, 0));
  F("DT")->SetAsDateTime(EncodeDate(2026, 2, 2) + EncodeTime(1, 1, 7, 0));
  F("TS")->SetAsDateTime(EncodeDate(2026, 2, 2));
  F("G")->SetAsString("{6A3F0C52-94B1-4E7D-B2C8-1D5E9F70A3B4}");
  F("M")->SetAsString(RU("текст"));
  // If either path used the display format, DT would come out as the year alone and the two texts
  // would differ.
  static_cast<TDateTimeField*>(F("DT"))->SetDisplayFormat("yyyy");
  check("set");
  // S held its whole width a moment ago, so leftovers of the longer value would show up here. The
  // leading blanks and the tab are part of the value.
  F("S")->SetAsString(RU("  ёж\t"));
  F("DT")->SetAsDateTime(EncodeDate(2026, 2, 2));  // no time of day
  check("short");
}

TEST_F(KindsFixture, TextsUseFormatsAndHandlers) {
  auto* f = static_cast<TFloatField*>(F("F"));
  f->SetAsFloat(1234.5);
  EXPECT_EQ(f->DisplayText(), "1234,5");
  f->SetDisplayFormat("#,##0.00");
  // DisplayText follows the display format and Text the edit format, so one value gives two texts.
  // The byte A0 is the no-break space that the Russian settings put between thousands.
  f->SetEditFormat("0.0");
  EXPECT_EQ(f->DisplayText(), "1" + std::string("\xA0") + "234,50");
  EXPECT_EQ(f->Text(), "1234,5");
  auto* c = static_cast<TFloatField*>(F("C"));
  c->SetAsFloat(2.5);
  // The expected text is built from the same global settings the field uses, so the check does not
  // depend on the currency sign. Text leaves the sign out and keeps two decimals.
  EXPECT_EQ(c->DisplayText(), FloatToStrF(2.5, ffCurrency, 15, FormatSettings().CurrencyDecimals));
  EXPECT_EQ(c->Text(), "2,50");
  auto* d = static_cast<TDateTimeField*>(F("D"));
  d->SetAsDateTime(EncodeDate(2024, 3, 5));
  d->SetDisplayFormat("yyyy-mm-dd");
  EXPECT_EQ(d->DisplayText(), "2024-03-05");
  EXPECT_EQ(d->Text(), "05.03.2024");
  auto* b = static_cast<TBooleanField*>(F("B"));
  // The text for true comes first and the one for false second. They replace True and False in
  // AsString, and SetText accepts the start of either word in any letter case.
  b->SetDisplayValues(RU("Да;Нет"));
  b->SetAsBoolean(false);
  EXPECT_EQ(b->AsString(), RU("Нет"));
  b->SetText(RU("д"));
  EXPECT_TRUE(b->AsBoolean());

  TField* s = F("S");
  // The handler can call AsString because AsString does not go through OnGetText; if it did, this
  // would recurse without end.
  s->OnGetText = [](TField* sender, std::string& text, bool display) {
    text = (display ? "[" : "<") + sender->AsString() + (display ? "]" : ">");
  };
  // With this handler set, SetText leaves the storing to it, so the handler must write the value
  // itself.
  s->OnSetText = [](TField* sender, const std::string& text) { sender->SetAsString(UpperCase(text)); };
  s->SetText("abc");
  EXPECT_EQ(s->AsString(), "ABC");
  EXPECT_EQ(s->DisplayText(), "[ABC]");
  EXPECT_EQ(s->Text(), "<ABC>");
  // Records the text each call hands to the handler: already formatted for display in the first
  // call and for editing in the second.
  std::vector<std::string> offered;
  f->OnGetText = [&](TField*, std::string& text, bool display) {
    offered.push_back(text);
    if (display) text = "shown";
  };
  EXPECT_EQ(f->DisplayText(), "shown");
  EXPECT_EQ(f->Text(), "1234,5") << "a handler that assigns nothing leaves the field's own text";
  EXPECT_EQ(offered, (std::vector<std::string>{"1" + std::string("\xA0") + "234,50", "1234,5"}));
}

TEST_F(KindsFixture, LabelsWidthsAndFlags) {
  TField* s = F("S");
  EXPECT_EQ(s->DisplayName(), "S");
  s->SetDisplayLabel(RU("Имя"));
  EXPECT_EQ(s->DisplayLabel(), RU("Имя"));
  EXPECT_EQ(s->DisplayName(), RU("Имя"));
  s->SetDisplayLabel("S");
  EXPECT_EQ(s->DisplayName(), "S");
  // With no width set, a string field uses its size, and the integer kinds use the length of their
  // longest value: 6 characters for -32768 and 11 for -2147483648.
  EXPECT_EQ(s->DisplayWidth(), 10);
  EXPECT_EQ(F("SI")->DisplayWidth(), 6);
  EXPECT_EQ(F("I")->DisplayWidth(), 11);
  s->SetDisplayWidth(3);
  EXPECT_EQ(s->DisplayWidth(), 3);
  EXPECT_TRUE(s->Visible());
  EXPECT_FALSE(s->ReadOnly());
  EXPECT_FALSE(s->Required());
  EXPECT_TRUE(s->CanModify());
  // The record is still in edit state, so the read-only flag alone turns CanModify off.
  s->SetReadOnly(true);
  EXPECT_FALSE(s->CanModify());
  EXPECT_EQ(s->MetaKind(), 0);
  s->SetAttrKind(9);
  EXPECT_EQ(s->MetaKind(), 9) << "the documents' name for the same kind code";
  EXPECT_EQ(s->CopyFlag(), 0);
  EXPECT_EQ(s->AttrFullName(), "");
  EXPECT_EQ(s->SortHint(), "");
  EXPECT_EQ(s->ServerLabel(), "");
  EXPECT_EQ(s->HiliteMode(), 0);
}

TEST(DataSetFields, AFieldWithoutADataSetRefusesReads) {
  // The field has a name but is never attached, so even IsNull has nowhere to read from and must
  // raise an error that names the field.
  TIntegerField loose(nullptr);
  loose.SetFieldName("LOOSE");
  EXPECT_EQ(ErrorOf([&] { loose.AsInteger(); }), "Field 'LOOSE' has no dataset");
  EXPECT_EQ(ErrorOf([&] { loose.IsNull(); }), "Field 'LOOSE' has no dataset");
}

TEST(DataSetFields, HiliteRequestReachesTheLinksOfAnOpenDatasetOnly) {
  // Collects the events that reach OtherEvent. The info argument carries the field as a plain
  // integer and has to be cast back to a pointer.
  struct TLink : TDataLink {
    std::vector<std::pair<TDataEvent, TField*>> Heard;
    void OtherEvent(TDataEvent e, intptr_t info) override {
      Heard.emplace_back(e, reinterpret_cast<TField*>(info));
    }
  } link;
  TMemDataSet ds(nullptr);
  TIntegerField id(nullptr);
  id.SetFieldName("ID");
  id.SetDataSet(&ds);
  ds.AddColumn("ID", ftInteger);
  TDataSource src(nullptr);
  src.SetDataSet(&ds);
  link.SetDataSource(&src);
  id.HiliteControls(3);
  EXPECT_EQ(id.HiliteMode(), 0) << "a closed dataset: nothing happens";
  EXPECT_TRUE(link.Heard.empty());
  ds.Open();
  id.HiliteControls(3);
  EXPECT_EQ(id.HiliteMode(), 3);
  // Exactly one entry also shows that opening the dataset sent nothing through OtherEvent.
  ASSERT_EQ(link.Heard.size(), 1u);
  EXPECT_EQ(link.Heard[0].first, deHiliteControls);
  // Pins the numeric value, so adding an event ahead of it in the enumeration would fail here.
  EXPECT_EQ(static_cast<int>(deHiliteControls), 15);
  EXPECT_EQ(link.Heard[0].second, &id);
  ds.Close();
}

TEST(DataSetFields, PersistentFieldsReplaceTheDefaultOnesAndAreChecked) {
  TMemDataSet ds(nullptr);
  ds.SetName("Src");
  ds.AddColumn("ID", ftInteger);
  ds.AddColumn("NAME", ftString, 20);
  auto* name = new TStringField(&ds);
  // The name and size are set before SetDataSet, because attaching checks the name for duplicates
  // and Open compares the size with the column. One attached field is enough to stop Open from
  // making default ones, which is why ID has no field below.
  name->SetFieldName("name");
  name->SetSize(20);
  name->SetDataSet(&ds);
  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  EXPECT_EQ(ds.FieldCount(), 1) << "only the persistent field";
  EXPECT_EQ(ds.FieldByName("NAME"), name) << "names ignore letter case";
  EXPECT_EQ(ds.FindField("ID"), nullptr);
  try {
    ds.FieldByName("ID");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Src: Field 'ID' not found");
  }
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 1) << "persistent fields outlive closing";

  // An integer field over a string column is accepted when attached; the mismatch is found only on
  // Open, which must then leave the dataset closed.
  auto* wrongType = new TIntegerField(&ds);
  wrongType->SetFieldName("ID2");
  ds.AddColumn("ID2", ftString, 5);
  wrongType->SetDataSet(&ds);
  try {
    ds.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Src: Type mismatch for field 'ID2', expecting: Integer actual: String");
  }
  EXPECT_FALSE(ds.Active());
  // Takes the offending field out of the dataset, so that the next Open can fail only on the size
  // of name.
  delete wrongType;
  name->SetSize(30);
  try {
    ds.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Src: Size mismatch for field 'name', expecting: 30 actual: 20");
  }
  auto* missing = new TStringField(&ds);
  missing->SetFieldName("GHOST");
  // Restores the matching size; otherwise Open could stop at the size mismatch again instead of
  // reporting GHOST.
  name->SetSize(20);
  missing->SetDataSet(&ds);
  try {
    ds.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Src: Field 'GHOST' not found");
  }
  // Differs from the attached name only in letter case, and is refused by SetDataSet itself
  // without waiting for Open.
  auto* dup = new TStringField(&ds);
  dup->SetFieldName("Name");
  EXPECT_THROW(dup->SetDataSet(&ds), EDatabaseError);
  delete dup;
}

TEST(DataSetFields, CalculatedFieldsAreComputedPerRecordAndAfterEdits) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("NAME", ftString, 20);
  ds.AddColumn("AGE", ftInteger);
  for (const char* n : {"NAME", "AGE"}) ds.FieldDefs()->Update(), (void)n;
  auto* name = new TStringField(&ds);
  // NAME and AGE need fields of their own, since attaching FULL turns the default ones off. No
  // size is set here, so the field's default has to match the column's 20 for Open to succeed.
  name->SetFieldName("NAME");
  name->SetDataSet(&ds);
  auto* age = new TIntegerField(&ds);
  age->SetFieldName("AGE");
  age->SetDataSet(&ds);
  auto* full = new TStringField(&ds);
  full->SetFieldName("FULL");
  full->SetSize(40);
  // The kind is set before opening because FULL has no column behind it; an ordinary field without
  // one makes Open fail, as GHOST does in the test above.
  full->SetFieldKind(fkCalculated);
  full->SetDataSet(&ds);
  int calcs = 0;
  // Called with the dataset whose record is being computed. It may write FULL while the dataset is
  // only browsing, where ordinary fields refuse writes.
  ds.OnCalcFields = [&](TDataSet* d) {
    ++calcs;
    d->FieldByName("FULL")->SetAsString(d->FieldByName("NAME")->AsString() + " (" +
                                        d->FieldByName("AGE")->AsString() + ")");
  };
  ds.Open();
  // The two values go to NAME and AGE in field order, and FULL is left to the handler.
  ds.AppendRecord({"Anna", 30});
  ds.AppendRecord({"Boris", 25});
  EXPECT_EQ(Column(ds, "FULL"), (Strings{"Anna (30)", "Boris (25)"}));
  ds.First();
  ds.Edit();
  age->SetAsInteger(31);
  EXPECT_EQ(full->AsString(), "Anna (31)") << "AutoCalcFields recalculates after a change";
  // Cancel brings back the age of 30, and the calculated text must follow it rather than keep the
  // edited 31.
  ds.Cancel();
  EXPECT_EQ(full->AsString(), "Anna (30)");
  EXPECT_GT(calcs, 0);
  // Real columns are numbered from 1, so 0 marks a field without one.
  EXPECT_EQ(full->FieldNo(), 0);
}

TEST(DataSetFields, LookupFieldsShowTheOtherDatasetsValue) {
  TMemDataSet towns(nullptr);
  towns.AddColumn("CODE", ftInteger);
  towns.AddColumn("TITLE", ftString, 30);
  towns.Open();
  towns.AppendRecord({1, RU("Москва")});
  towns.AppendRecord({2, RU("Тверь")});

  TMemDataSet people(nullptr);
  people.AddColumn("NAME", ftString, 20);
  people.AddColumn("TOWN", ftInteger);
  auto* name = new TStringField(&people);
  name->SetFieldName("NAME");
  name->SetDataSet(&people);
  auto* town = new TIntegerField(&people);
  town->SetFieldName("TOWN");
  town->SetDataSet(&people);
  auto* title = new TStringField(&people);
  title->SetFieldName("TOWN_TITLE");
  title->SetSize(30);
  title->SetFieldKind(fkLookup);
  // The value of TOWN in people is searched for in CODE of towns, and TITLE of the record found
  // becomes the value: Anna's 2 gives the second town.
  title->SetLookupDataSet(&towns);
  title->SetKeyFields("TOWN");
  title->SetLookupKeyFields("CODE");
  title->SetLookupResultField("TITLE");
  title->SetDataSet(&people);
  people.Open();
  people.AppendRecord({"Anna", 2});
  people.AppendRecord({"Boris", 1});
  // No town has code 3, so this lookup gives an empty text instead of an error.
  people.AppendRecord({"Vera", 3});
  EXPECT_EQ(Column(people, "TOWN_TITLE"), (Strings{RU("Тверь"), RU("Москва"), ""}));
  // The position is still on code 2, the record appended last, although the lookups also visited
  // code 1.
  EXPECT_EQ(towns.FieldByName("CODE")->AsInteger(), 2) << "Lookup does not move the lookup dataset";

  people.Close();
  title->SetLookupCache(true);
  // The list must be filled while towns is still open. Towns is then closed before people opens,
  // so the right titles can come only from the two cached pairs.
  title->RefreshLookupList();
  EXPECT_EQ(title->LookupList()->Count(), 2);
  towns.Close();
  people.Open();
  EXPECT_EQ(Column(people, "TOWN_TITLE"), (Strings{RU("Тверь"), RU("Москва"), ""}));

  people.Close();
  // A lookup field without a result field is incomplete, and that is reported on Open, not when
  // the property is set.
  title->SetLookupResultField("");
  EXPECT_THROW(people.Open(), EDatabaseError);
}

TEST(DataSetFields, LookupListMatchesKeysAsVariants) {
  TLookupList list;
  list.Add("1", RU("Да"));
  list.Add("0", RU("Нет"));
  // This key is not a number, so searching for the number 2 must pass it by without a conversion
  // error and end in Null.
  list.Add("abc", "x");
  EXPECT_EQ(list.ValueOfKey(1).AsString(), RU("Да")) << "the number 1 matches the key text 1";
  EXPECT_EQ(list.ValueOfKey("0").AsString(), RU("Нет"));
  EXPECT_EQ(list.ValueOfKey("abc").AsString(), "x");
  EXPECT_TRUE(VarIsNull(list.ValueOfKey(2)));
  EXPECT_TRUE(VarIsNull(list.ValueOfKey(Null())));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Key(2).AsString(), "abc");
}

TEST(DataSetFields, FieldNamesListsAndValues) {
  TMemDataSet ds(nullptr);
  FillPeople(ds);
  TStringList names;
  ds.GetFieldNames(&names);
  EXPECT_EQ(names.CommaText(), "ID,NAME,AGE");
  // Several names give an array counted from 0, so index 1 is NAME; a single name, as with AGE
  // below, gives the plain value.
  Variant v = ds.FieldValues("ID;NAME");
  EXPECT_EQ(VarArrayGet(v, {1}).AsString(), "Anna");
  ds.Edit();
  ds.SetFieldValues("NAME;AGE", VarArrayOf({"Ann", 29}));
  EXPECT_EQ(ds.FieldValues("AGE").AsInteger(), 29);
  // Two names with one value are refused: the array must have as many elements as there are names.
  EXPECT_THROW(ds.SetFieldValues("NAME;AGE", VarArrayOf({"x"})), EDatabaseError);
  ds.Cancel();
  // Blanks around the names in a list do not count.
  EXPECT_EQ(ds.GetFieldList(" NAME ; ID").size(), 2u);
  // FieldByNumber counts from 1 and Fields from 0, so AGE is number 3 but has index 2.
  EXPECT_EQ(ds.Fields()->FieldByNumber(3)->FieldName(), "AGE");
  EXPECT_EQ(ds.Fields()->Fields(1)->Index(), 1);
  ds.Close();
  TMemDataSet closed(nullptr);
  closed.AddColumn("A", ftInteger);
  closed.AddColumn("B", ftInteger);
  // The same list is used again, so the result also shows that GetFieldNames replaces the old
  // contents instead of adding to them.
  closed.GetFieldNames(&names);
  EXPECT_EQ(names.CommaText(), "A,B") << "a closed dataset without fields names its definitions";
}

TEST(DataSetFields, FieldNamesAreFoundCaseBlindAndOnlyWhole) {
  TMemDataSet ds(nullptr);
  ds.AddColumn("N", ftInteger);
  ds.AddColumn("S", ftString, 10);
  ds.AddColumn("_1", ftInteger);
  ds.AddColumn("Name", ftString, 10);
  ds.AddColumn("\xC8\xCC\xDF", ftInteger);  // a name of Windows-1251 capitals
  ds.Open();
  // Each row pairs a name to search for with the field expected, or nullptr for none. The bytes E8
  // EC FF are the small letters of C8 CC DF, so case must be folded by Windows-1251 and not just
  // for Latin letters. The misses are close on purpose: Nam is too short, Names too long, Mame
  // differs in the first letter and _2 in the last.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"N", "N"},       {"n", "N"},       {"s", "S"},         {"_1", "_1"},
      {"NAME", "Name"}, {"nAmE", "Name"}, {"\xE8\xEC\xFF", "\xC8\xCC\xDF"},
      {"Nam", nullptr}, {"Names", nullptr}, {"Mame", nullptr}, {"_2", nullptr}, {"", nullptr}};
  for (const auto& [name, found] : cases) {
    TField* f = ds.FindField(name);
    if (!found)
      EXPECT_EQ(f, nullptr) << name;
    else
      EXPECT_TRUE(f && f->FieldName() == found) << name;
  }
  ds.Close();
}
