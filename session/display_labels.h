#pragma once
// The descriptors the application server appends to the display labels of
// the fields it sends. A label is a caption, then items each introduced by
// "[" (item n is the text after the n-th "["); "^" in a caption stands for
// "[". Opening a session dataset splits each label, keeps the descriptor on
// the field (AttributeSet, ServerLabel), shows the translated caption and
// derives the field's kind code, lookup list and display text from the
// items. The items themselves are read with foundation's field helpers.
#include <string>

#include "platform/db/fields.h"
#include "platform/types.h"

class TDataSet;
class TLookupList;

// Kind codes kept in TField::MetaKind (0: no descriptor).
enum TFieldMetaKind : Byte {
  fmkNone = 0,
  fmkObject = 1,    // O
  fmkString = 2,    // S
  fmkNumber = 3,    // N
  fmkBoolean = 4,   // B
  fmkDate = 5,      // D
  fmkTime = 6,      // T
  fmkMemo = 7,      // M
  fmkInteger = 8,   // I
  fmkRef = 9,       // R
  fmkEnum = 10,     // E
  fmkQ = 11,        // Q
  fmkX = 12,        // X
  fmkBitString = 13,  // A
  fmkFixedEnum = 14,  // F
  fmkBitMask = 15,    // U
};

// The Tag that makes a lookup kind show the field's own value.
constexpr Integer kShowRawValueTag = 789;

// Splits the server's label (kept in ServerLabel the first time, so a
// second split gives the same result) into caption and descriptor, and
// translates the caption. True when the label carried a descriptor;
// without one AttributeSet keeps what it held.
bool SplitFieldDisplayLabel(TField* Field);
// MetaKind from item 2 and SortHint from item 23; MetaKind 0 without a
// descriptor. A letter that is no kind leaves MetaKind as it was.
void SetFieldKindFromMeta(TField* Field);
// Clears LookupList and fills it from a lookup item: entries "key|text"
// separated by "~" ("&(126)" stands for "~"); entries without "|" are
// skipped.
void FillLookupList(const std::string& Text, TLookupList* LookupList);
// The text a field shows by its kind code ('' for kinds without one).
std::string GetFieldDisplayText(TField* Field);
// Applies the above to every field of DataSet and of its nested datasets
// (whose fields are hidden). SetLookups fills the lookup lists and installs
// Handler on the fields that have one; with BoolTexts too, Handler is also
// installed on yes/no fields.
void ApplyFieldDescriptors(TDataSet* DataSet, bool SetLookups, bool BoolTexts,
                           const TFieldGetTextEvent& Handler);
// The OnGetText handler that shows GetFieldDisplayText.
TFieldGetTextEvent FieldDisplayTextHandler();
