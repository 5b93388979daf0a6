/*
 * Checks the conversion of identifiers, the passing of objects through variants as integer
 * handles, and the conversion of a 64-bit file time to local time. A handle resolves only while
 * its object lives, so the successful lookups come before the list is destroyed.
 */
#include "foundation/object_values.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

#include <memory>

#include "platform/date_time.h"
#include "platform/streams.h"
#include "platform/string_list.h"

TEST(ObjectValues, Identifiers) {
  EXPECT_EQ(IdToStr(1000001), "1000001");
  EXPECT_EQ(IdToStr(-5), "-5");
  // Only an empty text takes the default. A single blank or a partly numeric text throws.
  EXPECT_EQ(StrToIdDef("", 7), 7);
  EXPECT_EQ(StrToIdDef("42", 7), 42);
  EXPECT_THROW(StrToIdDef("4x", 7), EConvertError);
  EXPECT_THROW(StrToIdDef(" ", 7), EConvertError);
}

TEST(ObjectValues, ObjectsTravelAsHandles) {
  auto list = std::make_unique<TStringList>();
  Variant v = ObjectToVar(list.get());
  EXPECT_EQ(v.VarType(), varInteger);
  // A handle is positive because 0 stands for no object.
  EXPECT_GT(v.AsInteger(), 0);
  EXPECT_EQ(VarToObject(v), list.get());
  EXPECT_EQ(VarToObject(v, TStrings::StaticClass()), list.get());
  EXPECT_THROW(VarToObject(v, TStream::StaticClass()), EInvalidCast);
  EXPECT_EQ(ObjectToVar(nullptr).AsInteger(), 0);
  EXPECT_EQ(VarToObject(Variant::Null()), nullptr);
  EXPECT_EQ(VarToObject(Variant(0)), nullptr);
  EXPECT_EQ(VarToObjectOrNil(Variant()), nullptr);
  EXPECT_EQ(VarToObjectOrNil(Variant::Null()), nullptr);
  list.reset();
  EXPECT_THROW(VarToObject(v), EInvalidCast);  // a dead object is refused
  EXPECT_THROW(VarToObject(Variant(123456789)), EInvalidCast);
}

TEST(ObjectValues, FileTimeToLocalDateTime) {
  // 2024-03-05 14:07:09.250 UTC in 100 ns steps since 1601.
  const UInt64 ft = (UInt64(1709647629) + 11644473600ull) * 10000000ull + 2500000;
  time_t secs = 1709647629;
  std::tm local{};
  // The expected value goes through the system's own local time, so the test holds in any time
  // zone.
  ASSERT_TRUE(localtime_r(&secs, &local));
  TDateTime want = EncodeDateTime(static_cast<Word>(local.tm_year + 1900),
                                  static_cast<Word>(local.tm_mon + 1),
                                  static_cast<Word>(local.tm_mday), static_cast<Word>(local.tm_hour),
                                  static_cast<Word>(local.tm_min), static_cast<Word>(local.tm_sec), 250);
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(ft), want);
  EXPECT_EQ(FileTimeToDateTime(~UInt64(0)), 0);  // beyond any calendar this system can give
}
