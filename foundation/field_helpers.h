#pragma once
// Readers of the descriptor a dataset field keeps in its attribute-set text
// (the descriptor part of its display label: tokens separated by "[", token
// 0 being the empty text before the first "["), and a field lookup that
// prefers a non-empty alternative. A nil field reads as one without a
// descriptor.
#include <string>

#include "platform/types.h"

class TDataSet;
class TField;

// The first character of token 2, trimmed; "-" when there is none.
std::string GetFieldKindLetter(TField* Field);
// Token 4 with every "^" turned back into "["; '' without a descriptor.
std::string GetFieldRefClass(TField* Field);
// Token 3 exists, is not empty and is not "0".
bool FieldAttr3IsSet(TField* Field);
// Token 15, trimmed, is not blank and is not "0".
bool FieldAttr15IsSet(TField* Field);
// Token Index; '' without a descriptor.
std::string GetFieldAttrToken(TField* Field, Integer Index);

// The integer a field's sort hint (TField::SortHint) gives an index over
// the field: 0 without a hint; "M" and a number n: n << 16 | 1; "PL" / "PR"
// and a pad character c ("0" when missing): ((size, at most 1000) << 8 | c)
// << 8, | 2 for PL and | 3 for PR; 0 for anything else.
Integer SortHintValue(const std::string& Hint, Integer FieldSize);

// The field PreferredName when it is given, exists and holds a non-empty,
// non-null value; otherwise the field FieldName, or nil when the dataset has
// none (or there is no dataset).
TField* FindFieldPreferNonEmpty(TDataSet* DataSet, const std::string& FieldName,
                                const std::string& PreferredName);
