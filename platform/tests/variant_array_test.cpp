// Array Variants: bounds, elements, redimensioning, locking and value semantics.
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(VariantArray, OneDimensionBoundsAndRedim) {
  // Bounds come as low and high pairs, both inclusive, so {0, 4} is one dimension of five
  // elements.
  Variant a = VarArrayCreate({0, 4}, varInteger);
  EXPECT_EQ(a.VarType(), varArray | varInteger);
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 4);
  for (int i = 0; i <= 4; ++i) VarArrayPut(a, Variant(i * 10), {i});
  EXPECT_EQ(VarArrayGet(a, {3}).AsInteger(), 30);
  EXPECT_EQ(VarArrayGet(a, {3}).VarType(), varInteger);

  VarArrayRedim(a, 9);  // grows, keeps elements, new ones zero
  EXPECT_EQ(VarArrayHighBound(a, 1), 9);
  EXPECT_EQ(VarArrayGet(a, {4}).AsInteger(), 40);
  EXPECT_EQ(VarArrayGet(a, {9}).AsInteger(), 0);
  VarArrayRedim(a, 1);  // shrinks
  // The array is now 0..1: index 1 still holds 10, while index 2, which held 20, is out of bounds.
  EXPECT_EQ(VarArrayGet(a, {1}).AsInteger(), 10);
  try {
    VarArrayGet(a, {2});
    ADD_FAILURE();
  } catch (const EVariantBadIndexError& e) {
    EXPECT_EQ(e.Message(), "Variant or safe array index out of bounds");
  }
  // A high bound one below the low one is the valid way to say empty; anything lower, such as -2
  // here, is refused.
  VarArrayRedim(a, -1);  // empty
  EXPECT_EQ(VarArrayHighBound(a, 1), -1);
  EXPECT_THROW(VarArrayGet(a, {0}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayRedim(a, -2), EVariantArrayCreateError);
}

TEST(VariantArray, TwoDimensionsWithLowBoundOne) {
  // Two pairs make two dimensions, 1..2 by 1..3, six elements in all.
  Variant a = VarArrayCreate({1, 2, 1, 3}, varVariant);
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(VarArrayLowBound(a, 2), 1);
  EXPECT_EQ(VarArrayHighBound(a, 2), 3);
  // Elements of a varVariant array start as Empty, where those of a numeric array start as zero.
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(a, {1, 1})));
  // Each value spells its own indices, so {2, 3} holds 23 and an element that lands in the wrong
  // place after a resize shows at once.
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) VarArrayPut(a, Variant(i * 10 + j), {i, j});
  EXPECT_EQ(VarArrayGet(a, {2, 3}).AsInteger(), 23);
  EXPECT_EQ(VarArrayGet(a, {1, 2}).AsInteger(), 12);
  // One below and one above the range in each dimension, then too few and too many indices.
  for (auto bad : {std::vector<int32_t>{0, 1}, {3, 1}, {1, 0}, {1, 4}, {1}, {1, 1, 1}})
    EXPECT_THROW(VarArrayGet(a, bad), EVariantBadIndexError);
  // Dimensions are numbered from 1, so 0 and 3 both fall outside this array of two.
  EXPECT_THROW(VarArrayLowBound(a, 0), EVariantBadIndexError);
  EXPECT_THROW(VarArrayHighBound(a, 3), EVariantBadIndexError);

  VarArrayRedim(a, 4);  // the last dimension; every (i, j) keeps its value
  EXPECT_EQ(VarArrayHighBound(a, 2), 4);
  EXPECT_EQ(VarArrayGet(a, {1, 3}).AsInteger(), 13);
  EXPECT_EQ(VarArrayGet(a, {2, 1}).AsInteger(), 21);
  EXPECT_EQ(VarArrayGet(a, {2, 3}).AsInteger(), 23);
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(a, {2, 4})));
  // Cuts the second dimension to 1..2: {2, 2} keeps its 22 and {2, 3} no longer exists.
  VarArrayRedim(a, 2);
  EXPECT_EQ(VarArrayGet(a, {2, 2}).AsInteger(), 22);
  EXPECT_THROW(VarArrayGet(a, {2, 3}), EVariantBadIndexError);

  Variant raw = VarArrayCreate({1, 2, 0, 1}, varSmallint);  // raw storage keeps rows too
  VarArrayPut(raw, Variant(7), {2, 1});
  VarArrayRedim(raw, 3);
  EXPECT_EQ(VarArrayGet(raw, {2, 1}).AsInteger(), 7);
  EXPECT_EQ(VarArrayGet(raw, {2, 3}).AsInteger(), 0);
}

TEST(VariantArray, ElementsConvertToTheElementType) {
  Variant a = VarArrayCreate({0, 2}, varInteger);
  // The array's element type wins over the type of the value put in: the text "12" is stored as
  // the integer 12.
  VarArrayPut(a, Variant("12"), {0});
  EXPECT_EQ(VarArrayGet(a, {0}).VarType(), varInteger);
  EXPECT_EQ(VarArrayGet(a, {0}).AsInteger(), 12);
  VarArrayPut(a, Variant(5), {1});
  // A value that can't be converted must fail before the element is touched, so the 5 survives.
  EXPECT_THROW(VarArrayPut(a, Variant("x"), {1}), EVariantTypeCastError);
  EXPECT_EQ(VarArrayGet(a, {1}).AsInteger(), 5);  // left as it was

  Variant s = VarArrayCreate({0, 1}, varOleStr);
  // An element never written already has the array's type, not Empty.
  EXPECT_EQ(VarArrayGet(s, {1}).VarType(), varOleStr);
  VarArrayPut(s, Variant(15), {0});
  EXPECT_EQ(VarArrayGet(s, {0}).AsWideString(), u"15");

  Variant v = VarArrayCreate({0, 0}, varVariant);
  Variant target("held");
  VarArrayPut(v, VarByRef(target), {0});  // stores the value, not the reference
  target = Variant(1);
  EXPECT_EQ(VarArrayGet(v, {0}).AsString(), "held");
}

TEST(VariantArray, ArrayOfAndValueSemantics) {
  Variant a = VarArrayOf({Variant(5), Variant("ab")});
  EXPECT_EQ(a.VarType(), varArray | varVariant);
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 1);
  EXPECT_EQ(VarArrayGet(a, {1}).AsString(), "ab");

  Variant copy = a;  // copying copies the elements
  VarArrayPut(copy, Variant(6), {0});
  EXPECT_EQ(VarArrayGet(a, {0}).AsInteger(), 5);
  EXPECT_EQ(VarArrayGet(copy, {0}).AsInteger(), 6);

  // An array put inside another is copied with its elements, so the later change to a leaves the
  // nested 5 alone.
  Variant nested = VarArrayOf({a, Variant(1)});
  VarArrayPut(a, Variant(0), {0});
  EXPECT_EQ(VarArrayGet(VarArrayGet(nested, {0}), {0}).AsInteger(), 5);

  // An empty list still gives an array of one dimension, with bounds 0..-1.
  Variant empty = VarArrayOf({});
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
}

TEST(VariantArray, LockGivesRawStorage) {
  Variant a = VarArrayCreate({0, 9}, varByte);
  // The pointer addresses the elements themselves, one byte each for varByte, so bytes[9] is the
  // element at index 9 and receives 10.
  auto* bytes = static_cast<uint8_t*>(VarArrayLock(a));
  for (int i = 0; i < 10; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  try {
    // Resizing may move the storage and leave bytes dangling, which is why a locked array refuses
    // it.
    VarArrayRedim(a, 20);
    ADD_FAILURE();
  } catch (const EVariantArrayLockedError& e) {
    EXPECT_EQ(e.Message(), "Variant or safe array is locked");
  }
  Variant copy = a;  // a copy is a new, unlocked array
  // Done while a is still locked, which proves that the lock did not come along with the copy.
  VarArrayRedim(copy, 0);
  VarArrayUnlock(a);
  EXPECT_EQ(VarArrayGet(a, {9}).AsInteger(), 10);
  // The one lock was already released above; an unlock without a matching lock is an error.
  EXPECT_THROW(VarArrayUnlock(a), EVariantUnexpectedError);
  VarArrayRedim(a, 20);

  Variant d = VarArrayCreate({0, 1}, varDouble);
  double values[2] = {1.5, -2.25};
  std::memcpy(VarArrayLock(d), values, sizeof values);
  VarArrayUnlock(d);
  EXPECT_EQ(VarArrayGet(d, {1}).AsDouble(), -2.25);

  Variant v = VarArrayOf({Variant(1), Variant(2)});
  // Elements of a varVariant array are live Variant objects, so the storage must be read as
  // Variant and not as raw bytes.
  auto* items = static_cast<Variant*>(VarArrayLock(v));
  EXPECT_EQ(items[1].AsInteger(), 2);
  VarArrayUnlock(v);
}

TEST(VariantArray, Errors) {
  // No bounds at all, two lists with a low bound lacking its high, and 5..3, whose high is two
  // below its low.
  for (auto bounds : {std::vector<int32_t>{}, {0}, {0, 1, 2}, {5, 3}})
    EXPECT_THROW(VarArrayCreate(bounds, varInteger), EVariantArrayCreateError);
  // These types can't be elements. Note that varString is refused although varOleStr is accepted.
  for (TVarType t : {varEmpty, varNull, varString, varFMTBcd, TVarType(0x0E), TVarType(0x15)})
    EXPECT_THROW(VarArrayCreate({0, 1}, t), EVariantArrayCreateError) << t;
  // Too large for any real array: refused, not attempted.
  EXPECT_THROW(VarArrayCreate({0, INT32_MAX - 1, 0, INT32_MAX - 1}, varVariant),
               EVariantArrayCreateError);
  // This range has 4294967296 elements, one more than 32 bits can count, so the size must be
  // worked out in a wider type.
  EXPECT_THROW(VarArrayCreate({INT32_MIN, INT32_MAX}, varByte), EVariantArrayCreateError);

  Variant plain(1);
  // Asking for the dimension count is allowed on a plain value and gives 0; the other calls below
  // throw.
  EXPECT_EQ(VarArrayDimCount(plain), 0);
  try {
    VarArrayRedim(plain, 1);
    ADD_FAILURE();
  } catch (const EVariantNotAnArrayError& e) {
    EXPECT_EQ(e.Message(), "Variant is not an array");
  }
  EXPECT_THROW(VarArrayGet(plain, {0}), EVariantNotAnArrayError);
  EXPECT_THROW(VarArrayLowBound(plain, 1), EVariantNotAnArrayError);
  EXPECT_THROW(VarArrayLock(plain), EVariantNotAnArrayError);
}

TEST(VariantArray, ThroughReference) {
  Variant a = VarArrayCreate({0, 1}, varInteger);
  // Element writes and resizes made through the reference act on a itself, not on a copy.
  Variant ref = VarByRef(a);
  EXPECT_TRUE(VarIsArray(ref));
  VarArrayPut(ref, Variant(3), {1});
  EXPECT_EQ(VarArrayGet(a, {1}).AsInteger(), 3);
  VarArrayRedim(ref, 5);
  EXPECT_EQ(VarArrayHighBound(a, 1), 5);
}

// The in-place element of a one-dimensional array of Variants: only there,
// only in bounds; everything else is left to VarArrayGet and VarArrayPut.
TEST(VariantArray, VariantItemInPlace) {
  Variant a = VarArrayCreate({2, 4}, varVariant);
  VarArrayPut(a, Variant("x"), {4});
  // The index follows the array's own bounds: in 2..4, index 4 is the third element. Assigning
  // through the pointer changes the array directly.
  Variant* last = VarArrayVariantItem(a, 4);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->AsString(), "x");
  *last = Variant(7);
  EXPECT_EQ(VarArrayGet(a, {4}).AsInteger(), 7);
  EXPECT_EQ(VarArrayVariantItem(VarByRef(a), 2), VarArrayVariantItem(a, 2));  // through a reference
  const Variant ints = VarArrayCreate({0, 1}, varInteger);
  const Variant grid = VarArrayCreate({0, 1, 0, 1}, varVariant);
  // Each case breaks one condition: index below the low bound, index above the high one, elements
  // that are not Variants, two dimensions.
  struct Case {
    const Variant* Array;
    int32_t Index;
  } const none[] = {{&a, 1}, {&a, 5}, {&ints, 0}, {&grid, 0}};
  for (const Case& c : none) EXPECT_EQ(VarArrayVariantItem(*c.Array, c.Index), nullptr) << c.Index;
  // A value that is no array gives a null pointer here, where VarArrayGet would throw.
  EXPECT_EQ(VarArrayVariantItem(Variant(3), 0), nullptr);
}

// Arrays made after others were dropped (their storage is given out again)
// start as new ones: no former elements, bounds, lock or element type; and
// arrays of more dimensions than are kept in place keep all of theirs.
TEST(VariantArray, NewArraysAfterDroppedOnesStartClean) {
  // Repeated so that later rounds also start after the Variant, byte and text arrays of the round
  // before were dropped.
  for (int round = 0; round < 3; ++round) {
    {
      Variant locked = VarArrayOf({Variant("left behind"), VarArrayOf({Variant(7)})});
      // Never unlocked on purpose: if the lock outlived the array, the VarArrayRedim of a below
      // could fail.
      VarArrayLock(locked);  // dropped while locked
      Variant small = VarArrayCreate({-1, 0}, varVariant);
      VarArrayPut(small, Variant("x"), {-1});
    }
    Variant a = VarArrayCreate({5, 7}, varVariant);
    EXPECT_EQ(VarArrayDimCount(a), 1);
    EXPECT_EQ(VarArrayLowBound(a, 1), 5);
    EXPECT_EQ(VarArrayHighBound(a, 1), 7);
    for (int32_t i = 5; i <= 7; ++i) EXPECT_EQ(VarArrayGet(a, {i}).VarType(), varEmpty);
    VarArrayRedim(a, 8);  // not locked
    EXPECT_EQ(VarArrayHighBound(a, 1), 8);
    Variant bytes = VarArrayCreate({0, 3}, varByte);
    EXPECT_EQ(VarArrayGet(bytes, {3}).VarType(), varByte);
    EXPECT_EQ(VarArrayGet(bytes, {3}).AsInteger(), 0);
    Variant texts = VarArrayCreate({0, 1}, varOleStr);
    EXPECT_EQ(VarArrayGet(texts, {1}).VarType(), varOleStr);
  }

  // Five pairs: 0..1, 1..2, -2..0, 3..3 and 0..4, or 2 * 2 * 3 * 1 * 5 = 60 elements.
  Variant cube = VarArrayCreate({0, 1, 1, 2, -2, 0, 3, 3, 0, 4}, varVariant);
  // The highest index in every dimension, so this is the corner element.
  VarArrayPut(cube, Variant(42), {1, 2, 0, 3, 4});
  Variant copy = cube;
  VarArrayRedim(copy, 5);
  ASSERT_EQ(VarArrayDimCount(copy), 5);
  // Only the last high bound differs from the cube's, 5 instead of 4, because a resize touches the
  // last dimension alone.
  const int32_t low[] = {0, 1, -2, 3, 0}, high[] = {1, 2, 0, 3, 5};
  for (int d = 1; d <= 5; ++d) {
    EXPECT_EQ(VarArrayLowBound(copy, d), low[d - 1]);
    EXPECT_EQ(VarArrayHighBound(copy, d), high[d - 1]);
  }
  EXPECT_EQ(VarArrayGet(copy, {1, 2, 0, 3, 4}).AsInteger(), 42);
  // The copy has bounds of its own, so resizing it leaves the cube at 4.
  EXPECT_EQ(VarArrayHighBound(cube, 5), 4);
  EXPECT_THROW(VarArrayGet(cube, {1, 2, 0, 3}), EVariantBadIndexError);
}
