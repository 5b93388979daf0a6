/*
 * Checks the two conversions around a server call: parallel arrays of names and values become one
 * array of name and value pairs, and the pairs that come back are spread over a value array laid
 * out like the names. Building always numbers its result from zero, while mapping back takes the
 * bounds of the names. A build that is refused or skipped leaves its target alone, but mapping
 * from something that is no array overwrites the target with Null.
 */
#include "session/param_arrays.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

// The upper bound follows from the count: low 1 with three values gives 1..3, and an empty list
// gives an upper bound one below the lower.
Variant Array(int32_t low, std::initializer_list<Variant> values) {
  Variant a = VarArrayCreate({low, low + static_cast<int32_t>(values.size()) - 1}, varVariant);
  int32_t i = low;
  for (const Variant& v : values) VarArrayPut(a, v, {i++});
  return a;
}

Variant At(const Variant& a, int32_t i) { return VarArrayGet(a, {i}); }

}  // namespace

// The inputs run 1..3 and the result 0..2, each item a two-element array numbered 0..1. A Null
// value keeps its pair.
TEST(ParamArrays, BuildPairsFromZero) {
  Variant pairs;
  BuildParamArray(Array(1, {"a", "b", "c"}), Array(1, {1, Null(), "x"}), pairs);
  ASSERT_TRUE(VarIsArray(pairs));
  EXPECT_EQ(VarArrayLowBound(pairs, 1), 0);
  EXPECT_EQ(VarArrayHighBound(pairs, 1), 2);
  EXPECT_EQ(At(At(pairs, 0), 0).AsString(), "a");
  EXPECT_EQ(At(At(pairs, 0), 1).AsInteger(), 1);
  EXPECT_TRUE(VarIsNull(At(At(pairs, 1), 1)));
  EXPECT_EQ(At(At(pairs, 2), 1).AsString(), "x");
  EXPECT_EQ(VarArrayHighBound(At(pairs, 2), 1), 1);
}

TEST(ParamArrays, BuildPassesDecimalsAsText) {
  Variant pairs;
  BuildParamArray(Array(0, {"sum"}), Array(0, {VarFMTBcdCreate("12,50", 10, 2)}), pairs);
  const Variant value = At(At(pairs, 0), 1);
  EXPECT_EQ(value.VarType(), varString);
  EXPECT_EQ(value.AsString(), "12.5");  // the exchange format, whatever the user's settings
}

TEST(ParamArrays, BuildEdgeCases) {
  // A marker text that shows whether the target was written. If either input is no array, the
  // build returns without an error and without touching it.
  Variant pairs = "untouched";
  BuildParamArray("a", Array(0, {1}), pairs);
  EXPECT_EQ(pairs.AsString(), "untouched");
  BuildParamArray(Array(0, {"a"}), Null(), pairs);
  EXPECT_EQ(pairs.AsString(), "untouched");
  try {
    // Both arrays hold three items, but their bounds are 0..2 and 1..3: equal length is not
    // enough, the bounds must match too.
    BuildParamArray(Array(0, {"a", "b", "c"}), Array(1, {1, 2, 3}), pairs);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), RU("Массивы имен и значений параметров различны."));
  }
  EXPECT_THROW(BuildParamArray(Array(0, {"a", "b"}), Array(0, {1}), pairs), Exception);
  EXPECT_EQ(pairs.AsString(), "untouched");
  // Two empty arrays give an empty pair array.
  BuildParamArray(VarArrayCreate({0, -1}, varVariant), VarArrayCreate({0, -1}, varVariant), pairs);
  ASSERT_TRUE(VarIsArray(pairs));
  EXPECT_EQ(VarArrayHighBound(pairs, 1), -1);
}

TEST(ParamArrays, MapOutParams) {
  const Variant names = Array(1, {"a", "b", "c"});
  // The pairs come in another order than the names, with b twice and zz unknown. Walking them
  // gives a = x and b = 2, drops zz, and leaves c without a value.
  const Variant pairs = Array(0, {VarArrayOf({"b", 1}), VarArrayOf({"zz", 9}), VarArrayOf({"b", 2}),
                                  VarArrayOf({"a", "x"})});
  Variant values;
  MapOutParams(names, pairs, values);
  ASSERT_TRUE(VarIsArray(values));
  EXPECT_EQ(VarArrayLowBound(values, 1), 1);
  EXPECT_EQ(VarArrayHighBound(values, 1), 3);
  EXPECT_EQ(At(values, 1).AsString(), "x");
  EXPECT_EQ(At(values, 2).AsInteger(), 2);  // the last pair of a name wins
  EXPECT_TRUE(VarIsEmpty(At(values, 3)));   // no pair: Empty

  values = 5;
  MapOutParams(names, Null(), values);
  EXPECT_TRUE(VarIsNull(values));
  // Names compare as Variants: exact case for texts.
  MapOutParams(Array(0, {"A"}), Array(0, {VarArrayOf({"a", 1})}), values);
  EXPECT_TRUE(VarIsEmpty(At(values, 0)));
  // A pair that is no array is refused clearly.
  EXPECT_THROW(MapOutParams(names, Array(0, {"b"}), values), EVariantError);
}
