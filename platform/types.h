#pragma once
// The platform's basic scalar and string types.
#include <cstdint>
#include <string>

using Byte = uint8_t;
using ShortInt = int8_t;
using SmallInt = int16_t;
using Word = uint16_t;
using Integer = int32_t;
using Cardinal = uint32_t;
using LongWord = uint32_t;
using Int64 = int64_t;
using UInt64 = uint64_t;

// Single-byte strings hold Windows-1251 bytes; wide strings hold UTF-16.
using AnsiString = std::string;
using WideString = std::u16string;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;
