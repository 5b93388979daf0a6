#pragma once
// Array Variants: any number of dimensions, each with its own bounds.
// Elements are stored with the last index running fastest. Fixed-size element
// types keep raw little-endian storage (VarArrayLock hands it out, so packets
// can be parsed in place); OleStr, Dispatch, Unknown and Variant elements are
// held as Variants. Element types allowed: 2..20 except 14 and 15.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/variant.h"

// bounds holds low and high bound for each dimension in turn (an even count,
// at least one pair, high >= low - 1). Bad bounds or element type raise
// EVariantArrayCreateError "Error creating variant or safe array".
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elemType);
Variant VarArrayCreate(const std::vector<int32_t>& bounds, TVarType elemType);
// A one-dimensional array of varVariant, bounds 0 .. n-1.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);

// 0 for a value that is no array.
int VarArrayDimCount(const Variant& a);
// dim counts from 1; a bad dim raises "Variant or safe array index out of bounds".
int32_t VarArrayLowBound(const Variant& a, int dim);
int32_t VarArrayHighBound(const Variant& a, int dim);
// Changes the high bound of the last dimension, keeping the elements that
// stay inside; fails while the array is locked.
void VarArrayRedim(Variant& a, int32_t highBound);

// One index per dimension, in dimension order. A wrong index or index count
// raises EVariantBadIndexError "Variant or safe array index out of bounds".
// Put converts the value to the element type (a Variant element stores the
// value itself, by-reference values followed).
Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indices);
Variant VarArrayGet(const Variant& a, const std::vector<int32_t>& indices);
void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indices);
void VarArrayPut(Variant& a, const Variant& value, const std::vector<int32_t>& indices);
// The same with Count indices at Indices (no list to allocate).
Variant VarArrayGet(const Variant& a, const int32_t* Indices, size_t Count);
void VarArrayPut(Variant& a, const Variant& value, const int32_t* Indices, size_t Count);

// The elements of an array held as Variants (OleStr, Dispatch, Unknown and
// Variant elements), in storage order, to read in place; nil for an array of
// a fixed-size type. Count is the number of elements. Valid while the array
// is neither changed nor freed.
const Variant* VarArrayVariantItems(const Variant& a, size_t& Count);
Variant* VarArrayVariantItems(Variant& a, size_t& Count);

// The element at Index of a one-dimensional array of Variant elements,
// where it is kept (no copy, no bounds list); nil for any other value or an
// index out of bounds, which VarArrayGet and VarArrayPut then answer.
Variant* VarArrayVariantItem(const Variant& a, int32_t Index);

// The element storage: raw bytes for fixed-size types, else Variant*. The
// pointer stays valid until the matching unlock; redimensioning a locked array
// raises EVariantArrayLockedError "Variant or safe array is locked".
void* VarArrayLock(Variant& a);
void VarArrayUnlock(Variant& a);

// Any other operation on a value that is no array raises
// EVariantNotAnArrayError "Variant is not an array".
