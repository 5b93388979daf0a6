/*
 * Writes Variants to XML and reads them back, comparing the exact text, the type code and the
 * value. The writer puts the type code in an attribute and the value in the element's text, or in
 * children A0, A1 and so on for an array; the reader picks its conversion by that code. The reader
 * knows fewer types than the writer, so a value may return as a wider type. The remaining tests
 * cover refusals: interfaces, malformed text, array bounds that do not match the content, deep
 * nesting and dates outside the calendar.
 */
#include "foundation/variant_xml.h"

#include <gtest/gtest.h>

#include "foundation/xml_utils.h"
#include "platform/bcd.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

// Returns the message of the exception that f raises. The fixed text for a normal return makes a
// missing exception show up as a plain mismatch in EXPECT_EQ.
std::string Msg(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

// Exists only to give a Variant the dispatch type. The writer refuses that type, so neither method
// has to do anything.
struct Dispatch : IVarDispatch {
  int32_t GetIDsOfNames(const std::vector<std::u16string>&, std::vector<TDispId>&) override { return E_NOTIMPL; }
  int32_t Invoke(TDispId, uint16_t, std::vector<Variant>&, const std::vector<TDispId>&, Variant*,
                 TDispExcepInfo*) override {
    return E_NOTIMPL;
  }
};

}  // namespace

TEST(VariantXml, ScalarForm) {
  EXPECT_EQ(VariantToXml(Variant(5), "params"), u"<params type=\"3\">5</params>");
  // Empty and Null both have no text; only the type attribute, 0 or 1, tells them apart on
  // reading.
  EXPECT_EQ(VariantToXml(Variant(), "p"), u"<p type=\"0\"/>");
  EXPECT_EQ(VariantToXml(Variant::Null(), "p"), u"<p type=\"1\"/>");
  // By-reference values are written as what they refer to.
  int32_t held = 7;
  EXPECT_EQ(VariantToXml(VarByRef(held), "p"), u"<p type=\"3\">7</p>");
}

// Every type code written and read back, against the reading table.
TEST(VariantXml, EveryTypeCodeRoundTrips) {
  const TDateTime when = EncodeDateTime(2024, 3, 5, 14, 7, 9, 500);
  // One round trip: value is written, text must appear in the element, and readType and readValue
  // are what the reader must return. The two sides often differ in type: int8_t -8 returns as an
  // Integer and 0.5f as a Double.
  struct Case {
    Variant value;
    std::u16string text;  // as written
    TVarType readType;
    Variant readValue;
  } cases[] = {
      {Variant(int16_t(-5)), u"-5", varInteger, Variant(-5)},
      {Variant(int32_t(-2147483647 - 1)), u"-2147483648", varInteger, Variant(int32_t(-2147483647 - 1))},
      {Variant(0.5f), u"0.5", varDouble, Variant(0.5)},
      {Variant(1234.5), u"1234.5", varDouble, Variant(1234.5)},
      {Variant(1e-300), u"1E-300", varDouble, Variant(1e-300)},
      // Exact decimal text, also where a double has no room for the digits.
      {Variant(MaxCurrency), u"922337203685477.5807", varCurrency, Variant(MaxCurrency)},
      {Variant(Currency::FromRaw(-1)), u"-0.0001", varCurrency, Variant(Currency::FromRaw(-1))},
      // The fraction of a second is lost.
      {VarFromDateTime(when), u"2024-03-05T14:07:09", varDate, VarFromDateTime(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0))},
      // Wide strings come back as byte strings; what the code page lacks is lost.
      {Variant(u"Привет \u4E2D"), u"Привет \u4E2D", varString, Variant(RU("Привет ?"))},
      {VarAsError(-2147352572), u"-2147352572", varString, Variant("-2147352572")},
      {Variant(true), u"1", varBoolean, Variant(true)},
      {Variant(false), u"0", varBoolean, Variant(false)},
      {Variant(int8_t(-8)), u"-8", varInteger, Variant(-8)},
      {Variant(uint8_t(255)), u"255", varInteger, Variant(255)},
      {Variant(uint16_t(65535)), u"65535", varInteger, Variant(65535)},
      {Variant(uint32_t(7)), u"7", varInteger, Variant(7)},
      // A LongWord beyond the Integer range keeps its value.
      {Variant(uint32_t(4000000000u)), u"4000000000", varInt64, Variant(int64_t(4000000000))},
      {Variant(int64_t(INT64_MIN)), u"-9223372036854775808", varInt64, Variant(int64_t(INT64_MIN))},
      {Variant(RU("строка <&> \r\n")), u"строка <&> \r\n", varString, Variant(RU("строка <&> \r\n"))},
      {Variant(std::string()), u"", varString, Variant(std::string())},
      {VarFMTBcdCreate(StrToBcd("-12345678901234567890.125", '.')), u"-12345678901234567890.125", varString,
       Variant("-12345678901234567890.125")},
      {Variant(), u"", varEmpty, Variant()},
      {Variant::Null(), u"", varNull, Variant::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VarTypeAsText(c.value.VarType()));
    TXmlElement e = XmlCreateRoot("v");
    WriteVariantToXml(c.value, e);
    // The default of -1 stands for a missing attribute and matches none of the codes in the table.
    EXPECT_EQ(XmlGetAttrInteger(e, "type", -1), c.value.VarType());
    EXPECT_EQ(e.Text(), c.text);
    // Going through Xml() instead of reading e directly also tests the escaping. A bare CR, for
    // one, would be turned into LF by an XML parser.
    Variant back = XmlToVariant(e.Xml());
    // The type has its own check because VarSameValue compares values.
    EXPECT_EQ(back.VarType(), c.readType);
    EXPECT_TRUE(VarSameValue(back, c.readValue)) << VarToStr(back);
  }
  // 1.23456 times 10000 is 12345.6, so the raw value is 12346.
  EXPECT_EQ(XmlToVariant(u"<v type='6'>1.23456</v>").AsCurrency().Raw, 12346);  // beyond 4 places: half to even
}

TEST(VariantXml, ReadingRules) {
  EXPECT_TRUE(XmlToVariant(u"<v type='11'>TRUE</v>").AsBoolean());
  // A word that is not a true value reads as False and raises nothing, unlike bad text for a
  // number.
  EXPECT_FALSE(XmlToVariant(u"<v type='11'>yes</v>").AsBoolean());
  EXPECT_FALSE(XmlToVariant(u"<v type='11'/>").AsBoolean());
  EXPECT_EQ(XmlToVariant(u"<v type='2'>70000</v>").AsInteger(), 70000);  // any integer kind reads as Integer
  // A code the reader does not know falls back to a string.
  EXPECT_EQ(XmlToVariant(u"<v type='999'>x</v>").VarType(), varString);

  EXPECT_EQ(Msg([] { XmlToVariant(u"<v>5</v>"); }), "Error parsing value\r\n<v>5</v>");
  // The message quotes the element as it is written out again, so the single quotes of the input
  // come back as double quotes.
  EXPECT_EQ(Msg([] { XmlToVariant(u"<v type='x'>5</v>"); }), "Error parsing value\r\n<v type=\"x\">5</v>");
  const std::string com = RU("Передача параметров типа \"COM Object\" не поддерживается");
  EXPECT_EQ(Msg([] { XmlToVariant(u"<v type='9'/>"); }), com);
  EXPECT_EQ(Msg([] { XmlToVariant(u"<v type='13'/>"); }), com);
  EXPECT_EQ(Msg([] { VariantToXml(Variant(std::make_shared<Dispatch>()), "v"); }), com);
  // The type alone decides: an empty interface pointer is refused just like a real object.
  EXPECT_EQ(Msg([] { VariantToXml(Variant(std::shared_ptr<IVarUnknown>()), "v"); }), com);
  // 8201 is the array flag 8192 plus 9, so an array of objects is refused even though its only
  // element is Null.
  EXPECT_EQ(Msg([] { XmlToVariant(u"<v type='8201' array='1' l-bound='0' h-bound='0'><A0 type='1'/></v>"); }), com);

  // Text that does not convert raises the conversion error.
  for (const char16_t* bad : {u"<v type='3'>x</v>", u"<v type='3'>99999999999</v>", u"<v type='20'></v>",
                              u"<v type='5'>1,5</v>", u"<v type='6'>abc</v>", u"<v type='7'>2024-13-01T00:00:00</v>"}) {
    // The cases are a non-number, a number too large for its type, empty text for an Int64, a
    // decimal comma, a word for a currency and a thirteenth month.
    EXPECT_THROW(XmlToVariant(bad), EConvertError) << WideToUtf8(bad);
  }
}

TEST(VariantXml, Arrays) {
  std::u16string xml = VariantToXml(VarArrayOf({Variant(1), Variant("a")}), "params");
  // 8204 is the array flag 8192 plus 12 for Variant elements. Each child carries its own type, so
  // numbers and strings can be mixed.
  EXPECT_EQ(xml,
            u"<params type=\"8204\" array=\"1\" l-bound=\"0\" h-bound=\"1\">"
            u"<A0 type=\"3\">1</A0><A1 type=\"256\">a</A1></params>");
  Variant back = XmlToVariant(xml);
  ASSERT_EQ(back.VarType(), varArray | varVariant);
  EXPECT_EQ(VarArrayGet(back, {0}).VarType(), varInteger);
  EXPECT_EQ(VarArrayGet(back, {1}).AsString(), "a");

  // Typed arrays and arrays inside arrays.
  Variant bytes = VarArrayCreate({0, 2}, varByte);
  // Gives 0, 100 and 200, which all fit in a byte.
  for (int32_t i = 0; i < 3; ++i) VarArrayPut(bytes, Variant(i * 100), {i});
  Variant nested = XmlToVariant(VariantToXml(VarArrayOf({bytes, VarArrayOf({}), Variant::Null()}), "v"));
  Variant inner = VarArrayGet(nested, {0});
  EXPECT_EQ(inner.VarType(), varArray | varByte);
  EXPECT_EQ(VarArrayGet(inner, {2}).AsInteger(), 200);
  // The empty array survives the round trip as an array with high bound -1, so it does not turn
  // into Empty or Null.
  EXPECT_EQ(VarArrayHighBound(VarArrayGet(nested, {1}), 1), -1);
  EXPECT_TRUE(VarIsNull(VarArrayGet(nested, {2})));

  // A negative lower bound: only A0 and up are read; the rest stay Empty.
  Variant neg = VarArrayCreate({-1, 1}, varVariant);
  for (int32_t i = -1; i <= 1; ++i) VarArrayPut(neg, Variant(i), {i});
  std::u16string negXml = VariantToXml(neg, "v");
  // The writer does emit the element for index -1; it is the reader that passes over it, which is
  // why that slot is Empty further down.
  EXPECT_NE(negXml.find(u"<A-1 type=\"3\">-1</A-1>"), std::u16string::npos);
  Variant negBack = XmlToVariant(negXml);
  EXPECT_EQ(VarArrayLowBound(negBack, 1), -1);
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(negBack, {-1})));
  EXPECT_EQ(VarArrayGet(negBack, {1}).AsInteger(), 1);

  // Children the reader does not know are skipped; a child outside the bounds is an index error.
  Variant skipped = XmlToVariant(u"<v type='8204' array='yes' l-bound='0' h-bound='1'><A1 type='3'>5</A1><B type='3'>6</B><Ax/></v>");
  // No child names index 0, so it keeps its initial Empty. B and Ax are passed over without an
  // error.
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(skipped, {0})));
  EXPECT_EQ(VarArrayGet(skipped, {1}).AsInteger(), 5);
  // One declared element and one child agree in number, so the bounds are accepted and the failure
  // comes from storing at index 3.
  EXPECT_THROW(XmlToVariant(u"<v type='8204' array='1' l-bound='0' h-bound='0'><A3 type='3'>5</A3></v>"),
               EVariantBadIndexError);

  Variant grid = VarArrayCreate({0, 1, 0, 1}, varVariant);
  EXPECT_EQ(Msg([&] { VariantToXml(grid, "v"); }), "Only one-dimensional arrays can be written to XML");
  Variant deep = Variant(1);
  // Wraps the number 1 in 260 arrays, one inside the other, which is past the depth the writer
  // accepts.
  for (int i = 0; i < 260; ++i) deep = VarArrayOf({deep});
  EXPECT_EQ(Msg([&] { VariantToXml(deep, "v"); }), "The value is nested too deeply to be written to XML");
}

// Declared bounds must not claim more elements than the text holds.
TEST(VariantXml, HostileArraysAreRefusedBeforeAllocating) {
  // The first two declare a million elements and hold none or one. The third spans 4294967296
  // indexes, a count that does not fit in 32 bits. The last has its high bound below its low
  // bound.
  const char16_t* hostile[] = {
      u"<v type='8204' array='1' l-bound='0' h-bound='999999'/>",
      u"<v type='8204' array='1' l-bound='0' h-bound='999999'><A0 type='3'>1</A0></v>",
      u"<v type='8209' array='1' l-bound='-2147483648' h-bound='2147483647'><A0 type='3'>1</A0></v>",
      u"<v type='8204' array='1' l-bound='5' h-bound='3'/>",
  };
  // 8202 is the array flag 8192 plus 10, the code for error values. A single error value can be
  // read, as a string, but an array of them cannot.
  EXPECT_EQ(Msg([] { XmlToVariant(u"<v type='8202' array='1' l-bound='0' h-bound='0'><A0 type='10'>0</A0></v>"); }),
            "Error parsing value\r\nAn array of error values cannot be read");
  for (const char16_t* xml : hostile) {
    std::string m = Msg([&] { XmlToVariant(xml); });
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(m.rfind("Error parsing value\r\nArray bounds ", 0), 0u) << m;
  }
  EXPECT_EQ(Msg([] { XmlToVariant(u"<v type='8204' array='1' l-bound='0' h-bound='999999'/>"); }),
            "Error parsing value\r\nArray bounds 0..999999 do not fit its 0 elements");
}

TEST(VariantXml, DatesOutsideTheCalendarAreRefusedOnWriting) {
  // Days count from 30 December 1899. Day 2958465 is 31 December 9999 and day -693593 is 1 January
  // 0001, so 2958466 and -693594 are the first days outside on either side.
  for (double d : {2958466.0, 10000074.0, -693594.0, -1e9})
    EXPECT_THROW(VariantToXml(VarFromDateTime(d), "v"), EConvertError) << d;
  // The fraction is a time of day that runs forward even for negative days, so -693593.5 is noon
  // on 1 January 0001. Noon and midnight have no part of a second to lose, so the values come back
  // exactly.
  for (double d : {2958465.5, -693593.5, 0.0})
    EXPECT_EQ(XmlToVariant(VariantToXml(VarFromDateTime(d), "v")).AsDateTime(), d) << d;
}
