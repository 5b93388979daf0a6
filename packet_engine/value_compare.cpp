/*
 * Orders two field values by their type code, with text going through ICU collators and other
 * types through typed comparisons of bytes copied from the record. CompareFieldValues settles
 * missing values first, then picks the rule; strings are bounded, reshaped by ApplyCompareMode if
 * a mode is set, widened and handed to CompareLocaleText. LocaleOfLCID turns the LCID into the
 * locale name under which CollatorFor keeps its collators.
 */
#include "packet_engine/value_compare.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "packet_engine/type_words.h"
#include "platform/bcd.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// One collator per locale and strength, opened on first use. Null when ICU
// cannot give one; the texts then compare by their code units.
const UCollator* CollatorFor(uint32_t lcid, bool ignoreCase) {
  // Failures are stored too, as null, so a locale that ICU refuses is not opened again. Nothing is
  // erased, so a returned pointer stays valid; the map keeps ownership.
  static std::map<std::pair<std::string, bool>, CollatorPtr> collators;
  std::string locale = LocaleOfLCID(lcid);
  auto key = std::make_pair(locale, ignoreCase);
  auto it = collators.find(key);
  if (it != collators.end()) return it->second.get();
  UErrorCode err = U_ZERO_ERROR;
  CollatorPtr c(ucol_open(locale.c_str(), &err));
  if (U_FAILURE(err)) c.reset();
  if (c) {
    if (locale == "ru") {
      // Latin before Cyrillic, as the platform orders Russian text.
      const int32_t none[] = {UCOL_REORDER_CODE_NONE};
      ucol_setReorderCodes(c.get(), none, 1, &err);
    }
    // Secondary strength still tells accents apart but not case; tertiary tells both.
    ucol_setStrength(c.get(), ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
    // Catches a failure of ucol_setReorderCodes. ICU warnings, such as a fallback to another
    // locale, are not failures and keep the collator.
    if (U_FAILURE(err)) c.reset();
  }
  return collators.emplace(key, std::move(c)).first->second.get();
}

int Sign(int64_t v) { return (v > 0) - (v < 0); }

// Copies the bytes because a value in a record need not be aligned for T. With a NaN both tests
// are false, so it compares as equal to any number.
template <class T>
int CompareScalars(const void* a, const void* b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x < y ? -1 : y < x ? 1 : 0;
}

std::string_view BoundedText(const void* p, size_t size) {
  const char* s = static_cast<const char*>(p);
  // With SIZE_MAX there is no bound, so strlen looks for the NUL and the value must have one.
  // Otherwise a text that fills all size bytes without a NUL is taken whole.
  const void* nul = std::memchr(s, 0, size == SIZE_MAX ? std::strlen(s) + 1 : size);
  return std::string_view(s, nul ? static_cast<const char*>(nul) - s : size);
}

std::u16string WideValue(const void* p, size_t size) {
  if (size < 2) return {};
  uint16_t byteLength;
  std::memcpy(&byteLength, p, 2);
  size_t units = byteLength / 2;
  // Keeps a prefix larger than the field from reading past it: size 12 leaves room for (12 - 2) /
  // 2 = 5 units, even when the prefix says 20 bytes.
  if (size != SIZE_MAX) units = std::min(units, (size - 2) / 2);
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), static_cast<const char*>(p) + 2, units * 2);
  return text;
}

}  // namespace

std::string LocaleOfLCID(uint32_t lcid) {
  switch (lcid) {
    case 0:
    case 0x0400:  // the user default
    case 0x0800:  // the system default
    case 1049:
      return "ru";
    case 0x007F:  // invariant
      return "";
    default: {
      char locale[ULOC_FULLNAME_CAPACITY] = {};
      UErrorCode err = U_ZERO_ERROR;
      uloc_getLocaleForLCID(lcid, locale, sizeof locale, &err);
      if (U_FAILURE(err) || locale[0] == '\0') return "ru";
      return locale;
    }
  }
}

int CompareLocaleText(uint32_t lcid, std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  const UCollator* c = CollatorFor(lcid, ignoreCase);
  if (!c) return a < b ? -1 : b < a ? 1 : 0;
  UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                    reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

int CompareLocaleText(uint32_t lcid, std::string_view a, std::string_view b, bool ignoreCase) {
  // The widened temporaries live until the call returns, so the views into them stay valid.
  return CompareLocaleText(lcid, std::u16string_view(AnsiToWide(a)), std::u16string_view(AnsiToWide(b)), ignoreCase);
}

std::string ApplyCompareMode(std::string_view text, int32_t compareMode) {
  // Bits 0-7 hold the mode, 8-15 the pad character and 16-31 the position or length. 0x00053002
  // pads on the left with '0' to length 5, so "42" becomes "00042"; 0x00020001 moves the second
  // character, so "ABC" becomes "ACB". A position of 0 or past the end changes nothing.
  const uint32_t word = static_cast<uint32_t>(compareMode);
  const uint32_t mode = word & 0xFF;
  const char pad = static_cast<char>((word >> 8) & 0xFF);
  const size_t arg = (word >> 16) & 0xFFFF;
  std::string out(text);
  if (mode == 1) {
    if (arg >= 1 && arg <= out.size()) {
      char c = out[arg - 1];
      out.erase(arg - 1, 1);
      out.push_back(c);
    }
  } else if (mode == 2) {
    if (out.size() < arg) out.insert(0, arg - out.size(), pad);
  } else if (mode == 3) {
    if (out.size() < arg) out.append(arg - out.size(), pad);
  }
  return out;
}

int CompareFieldValues(int32_t typeCode, const void* value1, const void* value2, const TValueCompareOptions& options,
                       size_t size) {
  if (!value1 || !value2) return value1 ? 1 : value2 ? -1 : 0;
  auto fits = [size](size_t need) { return size >= need; };
  switch (typeCode) {
    case fcString:
    case fcBytes:
    case fcVarBytes: {
      std::string_view a = BoundedText(value1, size), b = BoundedText(value2, size);
      // With a mode set, the reshaped texts compare case-sensitively, whatever CaseInsensitive
      // says.
      if ((options.CompareMode & 0xFF) != 0)
        return CompareLocaleText(options.LCID, ApplyCompareMode(a, options.CompareMode),
                                 ApplyCompareMode(b, options.CompareMode), false);
      return CompareLocaleText(options.LCID, a, b, options.CaseInsensitive);
    }
    case fcDate:
    case fcTime:
    case fcUInt32:
      return fits(4) ? CompareScalars<uint32_t>(value1, value2) : 0;
    case fcBool: {
      if (!fits(2)) return 0;
      int16_t a, b;
      std::memcpy(&a, value1, 2);
      std::memcpy(&b, value2, 2);
      // Any nonzero value counts as true, so 1 and -1 are equal.
      return (a != 0) - (b != 0);
    }
    case fcInt16:
      return fits(2) ? CompareScalars<int16_t>(value1, value2) : 0;
    case fcInt32:
      return fits(4) ? CompareScalars<int32_t>(value1, value2) : 0;
    case fcUInt16:
      return fits(2) ? CompareScalars<uint16_t>(value1, value2) : 0;
    case fcFloat:
    case fcTimestamp:
      return fits(8) ? CompareScalars<double>(value1, value2) : 0;
    case fcBCD:
    case fcDecimal: {
      if (!fits(sizeof(TBcd))) return 0;
      TBcd a, b;
      std::memcpy(&a, value1, sizeof a);
      std::memcpy(&b, value2, sizeof b);
      try {
        return BcdCompare(a, b);
      } catch (const Exception&) {
        // A record that holds no decimal still gets a fixed place.
        return Sign(std::memcmp(&a, &b, sizeof a));
      }
    }
    case fcInt64:
    case fcUInt64:
      return fits(8) ? CompareScalars<int64_t>(value1, value2) : 0;
    case fcWideString:
      return CompareLocaleText(options.LCID, std::u16string_view(WideValue(value1, size)),
                               std::u16string_view(WideValue(value2, size)), options.CaseInsensitive);
    default:
      return 0;
  }
}
