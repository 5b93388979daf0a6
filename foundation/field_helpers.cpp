/*
 * Reads single tokens out of a field's descriptor text, going through Descriptor so that a nil
 * field gives an empty string, and then through Token. The sort hint packing and the field lookup
 * below stand apart from the descriptor.
 */
#include "foundation/field_helpers.h"

#include <algorithm>
#include <cstdint>

#include "foundation/text_helpers.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"

namespace {

constexpr char kDescriptorSep = '[';

// The descriptor, '' for a nil field.
std::string Descriptor(TField* Field) { return Field ? Field->AttributeSet() : std::string(); }

// Brings the "[" separator to one place, so callers pass just the token's index.
std::string Token(const std::string& Descriptor, Integer Index) {
  return ExtractToken(Index, Descriptor, kDescriptorSep);
}

}  // namespace

std::string GetFieldKindLetter(TField* Field) {
  const std::string descriptor = Descriptor(Field);
  if (IsEmptyOrSpaces(descriptor)) return "-";
  const std::string token = Trim(Token(descriptor, 2));
  if (token.empty()) return "-";
  return token.substr(0, 1);
}

std::string GetFieldRefClass(TField* Field) {
  const std::string descriptor = Descriptor(Field);
  if (IsEmptyOrSpaces(descriptor)) return {};
  // A "[" inside the token would split it, so the descriptor holds "^" in its place.
  return ReplaceChar(Token(descriptor, 4), '^', '[');
}

bool FieldAttr3IsSet(TField* Field) {
  if (!Field) return false;
  // Compared untrimmed, unlike token 15: a token of one blank counts as set here.
  const std::string token = Token(Field->AttributeSet(), 3);
  return !token.empty() && token != "0";
}

bool FieldAttr15IsSet(TField* Field) {
  const std::string descriptor = Descriptor(Field);
  if (IsEmptyOrSpaces(descriptor)) return false;
  const std::string token = Trim(Token(descriptor, 15));
  return !token.empty() && token != "0";
}

std::string GetFieldAttrToken(TField* Field, Integer Index) {
  const std::string descriptor = Descriptor(Field);
  if (IsEmptyOrSpaces(descriptor)) return {};
  return Token(descriptor, Index);
}

// Packs in unsigned arithmetic, so high bits shifted out are simply lost. "M2" gives 2 << 16 | 1 =
// 131073, and "M" without a readable number gives 1.
Integer SortHintValue(const std::string& Hint, Integer FieldSize) {
  if (Hint.empty()) return 0;
  if (Hint[0] == 'M') {
    const uint32_t n = static_cast<uint32_t>(StrToIntDef(Hint.substr(1), 0));
    return static_cast<Integer>(n << 16 | 1u);
  }
  if (Hint.size() >= 2 && Hint[0] == 'P' && (Hint[1] == 'L' || Hint[1] == 'R')) {
    const uint32_t pad = static_cast<Byte>(Hint.size() < 3 ? '0' : Hint[2]);
    // A negative size counts as 0; the upper limit keeps the packed result positive.
    const uint32_t width = static_cast<uint32_t>(std::clamp<Integer>(FieldSize, 0, 1000));
    const uint32_t w = width << 8 | pad;
    // "PL" with size 10 pads with "0" (48): w = 10 << 8 | 48 = 2608, and 2608 << 8 | 2 = 667650.
    return static_cast<Integer>(w << 8 | (Hint[1] == 'L' ? 2u : 3u));
  }
  return 0;
}

TField* FindFieldPreferNonEmpty(TDataSet* DataSet, const std::string& FieldName,
                                const std::string& PreferredName) {
  if (!DataSet) return nullptr;
  if (!PreferredName.empty()) {
    TField* preferred = DataSet->FindField(PreferredName);
    // A preferred field that is missing, null or empty falls through to FieldName.
    if (preferred && !preferred->IsNull() && !preferred->AsString().empty()) return preferred;
  }
  return DataSet->FindField(FieldName);
}
