/*
 * Turns the labels a server sends into what a field shows: a caption, a kind code, a lookup list
 * and a display text. ApplyFieldDescriptors runs the pass over the fields in a fixed order,
 * because the kind and the lookup items can be read only after SplitFieldDisplayLabel has moved
 * the descriptor onto the field. GetFieldDisplayText works later, when a field's text is asked
 * for, from the kind and lookup list left there. Nested datasets go through the same pass by
 * recursion.
 */
#include "session/display_labels.h"

#include <cstring>

#include "foundation/field_helpers.h"
#include "foundation/language_dictionary.h"
#include "foundation/text_helpers.h"
#include "platform/db/dataset.h"
#include "platform/db/object_fields.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/integer_text.h"

namespace {

constexpr Integer kKindItem = 2;
constexpr Integer kLookupItem = 8;
constexpr Integer kSortHintItem = 23;

// Kind letters in code order: "O" is 1, "U" 15.
constexpr char kKindLetters[] = "OSNBDTMIREQXAFU";

// The lookup text of Value: '' for Null or when no key matches.
std::string LookupText(TField* Field, const Variant& Value) {
  const Variant text = Field->LookupList()->ValueOfKey(Value);
  return VarIsNull(text) ? std::string() : VarToStr(text);
}

std::string JoinNonBlank(const std::vector<std::string>& Texts) {
  std::string out;
  for (const std::string& t : Texts) {
    if (IsEmptyOrSpaces(t)) continue;
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

bool EqualsOne(const Variant& Value) {
  if (VarIsNull(Value) || VarIsEmpty(Value)) return false;
  try {
    return VarCompare(Value, Variant(int32_t(1)), opCmpEq);
  } catch (const EVariantError&) {
    return false;  // a text that is no number is not 1
  }
}

}  // namespace

bool SplitFieldDisplayLabel(TField* Field) {
  const std::string working = Field->ServerLabel().empty() ? Field->DisplayLabel() : Field->ServerLabel();
  const size_t p = working.find('[');
  std::string caption = working;
  if (p != std::string::npos) {
    // Saved before SetDisplayLabel below replaces the text, otherwise the descriptor would be lost
    // to a second split.
    if (Field->ServerLabel().empty()) Field->SetServerLabel(Field->DisplayLabel());
    // Cut from the first bracket on: Price[a[N gives the caption Price and the descriptor [a[N,
    // whose item 2 is N.
    Field->SetAttributeSet(working.substr(p));
    caption = working.substr(0, p);
  }
  Field->SetDisplayLabel(LocalizeMessage(ReplaceChar(caption, '^', '[')));
  return p != std::string::npos;
}

void SetFieldKindFromMeta(TField* Field) {
  if (Field->AttributeSet().empty()) {
    Field->SetMetaKind(fmkNone);
    return;
  }
  const std::string letter = GetFieldAttrToken(Field, kKindItem);
  if (letter.size() == 1) {
    // The position gives the code, so B at index 3 becomes 4, fmkBoolean. The test of *at turns
    // down a zero character, for which strchr would find the end of the string.
    if (const char* at = std::strchr(kKindLetters, letter[0]); at && *at)
      Field->SetMetaKind(static_cast<Byte>(at - kKindLetters + 1));
  }
  Field->SetSortHint(GetFieldAttrToken(Field, kSortHintItem));
}

void FillLookupList(const std::string& Text, TLookupList* LookupList) {
  LookupList->Clear();
  if (Text.empty()) return;
  size_t start = 0;
  for (;;) {
    // The split comes before the unescaping, so 1|Yes~2|A&(126)B makes two entries and the second
    // shows A~B. Text after a second bar is dropped.
    const size_t end = Text.find('~', start);
    const std::string entry = StringReplace(Text.substr(start, end == std::string::npos ? end : end - start),
                                            "&(126)", "~", {rfReplaceAll});
    if (const size_t bar = entry.find('|'); bar != std::string::npos) {
      const size_t next = entry.find('|', bar + 1);
      LookupList->Add(Variant(entry.substr(0, bar)),
                      Variant(entry.substr(bar + 1, next == std::string::npos ? next : next - bar - 1)));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string GetFieldDisplayText(TField* Field) {
  switch (Field->MetaKind()) {
    case fmkBoolean:
      // Null is not 1, so it shows the same text as a false value.
      return EqualsOne(Field->AsVariant()) ? RU("Да") : RU("Нет");
    case fmkRef:
    case fmkEnum:
    case fmkFixedEnum:
      if (Field->Tag() == kShowRawValueTag) return Field->AsString();
      return LookupText(Field, Field->AsVariant());
    case fmkBitString: {
      const std::string bits = Field->AsString();
      std::vector<std::string> texts;
      // Keys are zero-based positions: 101 looks up keys 0 and 2.
      for (size_t p = 0; p < bits.size(); ++p)
        if (bits[p] == '1') texts.push_back(LookupText(Field, Variant(IntToStr(int64_t(p)))));
      return JoinNonBlank(texts);
    }
    case fmkBitMask: {
      if (Field->IsNull()) return {};
      const int64_t mask = DecimalToInt64Def(Field->AsString(), 0);
      const TLookupList* list = Field->LookupList();
      std::vector<std::string> texts;
      // Here each key is itself a mask and one shared bit is enough: 6 shows the texts of keys 2
      // and 4 but not 1. A key that is no number counts as 0 and never matches.
      for (Integer i = 0; i < list->Count(); ++i)
        if ((mask & DecimalToInt64Def(VarToStr(list->Key(i)), 0)) != 0) texts.push_back(VarToStr(list->Value(i)));
      return JoinNonBlank(texts);
    }
    default:
      return {};
  }
}

void ApplyFieldDescriptors(TDataSet* DataSet, bool SetLookups, bool BoolTexts, const TFieldGetTextEvent& Handler) {
  if (!DataSet) return;
  TFields* fields = DataSet->Fields();
  for (Integer i = 0; i < fields->Count(); ++i) {
    TField* field = fields->Fields(i);
    if (SplitFieldDisplayLabel(field)) {
      SetFieldKindFromMeta(field);
      if (SetLookups) {
        const std::string lookup = GetFieldAttrToken(field, kLookupItem);
        if (!IsEmptyOrSpaces(lookup)) {
          FillLookupList(lookup, field->LookupList());
          field->OnGetText = Handler;
          field->SetAlignment(taLeftJustify);
        }
        if (BoolTexts && GetFieldKindLetter(field) == "B") field->OnGetText = Handler;
      }
    }
    if (auto* nested = dynamic_cast<TDataSetField*>(field)) {
      field->SetVisible(false);
      // A field without a nested dataset passes null, which the first check ends.
      ApplyFieldDescriptors(nested->NestedDataSet(), SetLookups, BoolTexts, Handler);
    }
  }
}

TFieldGetTextEvent FieldDisplayTextHandler() {
  return [](TField* Sender, std::string& Text, bool) { Text = GetFieldDisplayText(Sender); };
}
