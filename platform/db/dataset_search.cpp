// TDataSet: filtering, Locate, Lookup and the Find operations.
#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/db/filter_expression.h"
#include "platform/strfunc.h"
#include "platform/variant_array.h"

// ---- filtering ----------------------------------------------------------------------

void TDataSet::PrepareFilter() {
  // The old expression goes first, so a text that fails to parse leaves none behind instead of one
  // for a different text.
  FFilterExpr.reset();
  if (!FFilterText.empty()) FFilterExpr = TFilterExpression::Parse(this, FFilterText, FFilterOptions);
}

namespace {
// What a filter change may have to undo.
struct FilterSnapshot {
  // These are copies, since the members are overwritten before the new filter is tried. The parsed
  // expression is moved aside separately.
  std::string Text;
  bool Filtered;
  TFilterOptions Options;
  TFilterRecordEvent Event;
};
}  // namespace

void TDataSet::ApplyFilterChange(std::string Text, bool Filtered, TFilterOptions Options,
                                 TFilterRecordEvent Event) {
  // A closed dataset only stores the settings. The text is parsed later, when FilteredRecordPasses
  // finds a text without an expression.
  if (!Active()) {
    FFilterText = std::move(Text);
    FFiltered = Filtered;
    FFilterOptions = Options;
    FOnFilterRecord = std::move(Event);
    FFilterExpr.reset();
    return;
  }
  CheckBrowseMode();
  std::unique_ptr<TFilterExpression> expr;
  // Parsing comes before any member changes, so a syntax error leaves the old filter fully in
  // force. The text of a switched-off filter isn't parsed here.
  if (Filtered && !Text.empty()) expr = TFilterExpression::Parse(this, Text, Options);
  FilterSnapshot old{FFilterText, FFiltered, FFilterOptions, FOnFilterRecord};
  std::unique_ptr<TFilterExpression> oldExpr = std::move(FFilterExpr);
  const bool wasFiltering = FFiltered;
  FFilterText = std::move(Text);
  FFiltered = Filtered;
  FFilterOptions = Options;
  FOnFilterRecord = std::move(Event);
  FFilterExpr = std::move(expr);
  if (!FFiltered && !wasFiltering) return;  // nothing visible changed
  try {
    FilterChanged();
  } catch (const Exception&) {
    // a filter that fails on the records is withdrawn
    FFilterText = old.Text;
    // All settings must be back before FilterChanged runs again, or the second read would still
    // use the failing filter.
    FFiltered = old.Filtered;
    FFilterOptions = old.Options;
    FOnFilterRecord = old.Event;
    FFilterExpr = std::move(oldExpr);
    try {
      FilterChanged();
    } catch (const Exception&) {
      // the error to report is the new filter's
    }
    // The inner error has been handled by now, so this rethrows the one that the new filter
    // raised.
    throw;
  }
}

void TDataSet::SetFilter(const std::string& Value) {
  if (Value == FFilterText) return;
  // The unchanged settings are passed by value, so ApplyFilterChange can overwrite the members
  // while it still holds their contents.
  ApplyFilterChange(Value, FFiltered, FFilterOptions, FOnFilterRecord);
}

void TDataSet::SetFiltered(bool Value) {
  if (Value == FFiltered) return;
  ApplyFilterChange(FFilterText, Value, FFilterOptions, FOnFilterRecord);
}

void TDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Value == FFilterOptions) return;
  ApplyFilterChange(FFilterText, FFiltered, Value, FOnFilterRecord);
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  // Handlers aren't compared, so even assigning the same one to an open filtered dataset reads the
  // records again.
  ApplyFilterChange(FFilterText, FFiltered, FFilterOptions, std::move(Value));
}

// The position isn't kept: a changed filter starts again at the first record that passes.
void TDataSet::FilterChanged() { First(); }

bool TDataSet::FilteredRecordPasses(TRecordBuffer Buffer) {
  if (!FFilterExpr && !FFilterText.empty()) PrepareFilter();
  const bool hasExpr = FFilterExpr != nullptr;
  const bool hasEvent = static_cast<bool>(FOnFilterRecord);
  if (!hasExpr && !hasEvent) return true;
  // Calculated fields are filled in before the state changes, so the expression and the handler
  // can both use them.
  if (FHasCalcFields) GetCalcFields(Buffer);
  TDataSetState saveState = FState;
  TRecordBuffer saveBuffer = FFilterBuffer;
  // In this state field reads take their data from FFilterBuffer. Both old values are restored on
  // every exit, because LocateRecord may already have set them for its own scan.
  FState = dsFilter;
  FFilterBuffer = Buffer;
  bool accept = true;
  try {
    if (hasExpr) accept = FFilterExpr->Evaluate();
    // The handler runs only for records the expression accepted. It receives accept as true and
    // may turn it to false, but can't bring back a rejected record.
    if (accept && hasEvent) FOnFilterRecord(this, accept);
  } catch (...) {
    FState = saveState;
    FFilterBuffer = saveBuffer;
    throw;
  }
  FState = saveState;
  FFilterBuffer = saveBuffer;
  if (FHasCalcFields && accept) FCalcDoneFor = Buffer;
  return accept;
}

bool TDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  FFound = false;
  // The search starts from the active record, then CursorPosChanged notes that the cursor is about
  // to leave the buffered position.
  UpdateCursorPos();
  CursorPosChanged();
  TRecordBuffer buffer = TempBuffer();
  bool found = false;
  FFindFiltering = true;
  try {
    if (GoForward) {
      // After InternalFirst, gmNext reads the first record, so a restarted search includes it.
      if (Restart) InternalFirst();
      found = FetchRecord(buffer, gmNext, true) == grOK;
    } else {
      if (Restart) InternalLast();
      found = FetchRecord(buffer, gmPrior, true) == grOK;
    }
  } catch (...) {
    FFindFiltering = false;
    throw;
  }
  FFindFiltering = false;
  if (found) {
    // Only a hit rebuilds the ring around the cursor; after a miss the buffers and the active
    // record stay as they were.
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  FFound = found;
  return found;
}

// ---- Locate and Lookup -------------------------------------------------------------

namespace {
bool TextKind(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftGuid || t == ftMemo || t == ftFmtMemo || t == ftOraClob;
}
}  // namespace

bool TDataSet::KeyMatches(TField* Field, const Variant& Key, TLocateOptions Options) {
  const bool keyNull = VarIsNull(Key) || VarIsEmpty(Key);
  // A null field matches only a null or empty Variant key, and such a key matches nothing else.
  if (Field->IsNull()) return keyNull;
  if (keyNull) return false;
  const bool partial = Options.Contains(loPartialKey);
  const bool noCase = Options.Contains(loCaseInsensitive);
  const TFieldType type = Field->DataType();
  if (TextKind(type)) {
    std::string value = Field->AsString();
    std::string key = VarToStr(Key);
    if (partial) {
      if (key.size() > value.size()) return false;
      // Cutting the value to the key's length makes this a prefix test: key "Smi" matches "Smith",
      // while a key longer than the value has already failed.
      value.resize(key.size());
    }
    return noCase ? AnsiSameText(value, key) : value == key;
  }
  if (type == ftWideString) {
    std::u16string value = Field->AsWideString();
    std::u16string key = VarToWideStr(Key);
    if (partial) {
      if (key.size() > value.size()) return false;
      value.resize(key.size());
    }
    return noCase ? WideSameText(value, key) : value == key;
  }
  Variant value = Field->AsVariant();
  if (VarIsArray(value)) return Field->AsString() == VarToStr(Key);
  // The key is converted to the field's own type, so the text "42" can match an integer 42.
  // Partial and case options have no effect on these types.
  Variant key = VarAsType(Key, static_cast<TVarType>(VarType(value) & varTypeMask));
  return VarCompare(value, key, opCmpEq);
}

bool TDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                            bool SyncCursor) {
  (void)SyncCursor;  // the cursor is left on the match either way
  CheckBrowseMode();
  std::vector<TField*> fields = GetFieldList(KeyFields);
  if (fields.empty()) DatabaseError(SFieldCountMismatch, this);
  std::vector<Variant> keys;
  Variant values = VarDeref(KeyValues);
  // A single field takes a bare value or an array of one; several fields need a one-dimensional
  // array with exactly one element per field.
  if (fields.size() == 1 && !VarIsArray(values)) {
    keys.push_back(values);
  } else {
    if (!VarIsArray(values) || VarArrayDimCount(values) != 1 ||
        VarArrayHighBound(values, 1) - VarArrayLowBound(values, 1) + 1 != static_cast<int32_t>(fields.size()))
      DatabaseError(SFieldCountMismatch, this);
    // The array need not start at 0: with bounds 1 to 3, field 0 takes element 1.
    int32_t lo = VarArrayLowBound(values, 1);
    for (size_t i = 0; i < fields.size(); ++i)
      keys.push_back(VarArrayGet(values, {lo + static_cast<int32_t>(i)}));
  }
  TRecordBuffer buffer = TempBuffer();
  CursorPosChanged();
  TDataSetState saveState = SetTempState(dsFilter);
  TRecordBuffer saveBuffer = FFilterBuffer;
  // KeyMatches reads through the fields, so they must be pointed at the scan buffer and not at the
  // active record.
  FFilterBuffer = buffer;
  bool found = false;
  try {
    InternalFirst();
    // The scan runs from the first record to the first match, and each record's key test stops at
    // its first mismatch.
    while (!found && FetchRecord(buffer, gmNext, true) == grOK) {
      found = true;
      for (size_t i = 0; i < fields.size() && found; ++i) found = KeyMatches(fields[i], keys[i], Options);
    }
  } catch (...) {
    RestoreState(saveState);
    FFilterBuffer = saveBuffer;
    throw;
  }
  RestoreState(saveState);
  FFilterBuffer = saveBuffer;
  return found;
}

bool TDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = LocateRecord(KeyFields, KeyValues, Options, true);
  // On a miss the ring isn't rebuilt and AfterScroll isn't raised, though BeforeScroll already
  // was.
  if (found) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

Variant TDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                         const std::string& ResultFields) {
  Variant result = Null();
  if (!LocateRecord(KeyFields, KeyValues, {}, false)) return result;
  TDataSetState saveState = SetTempState(dsCalcFields);
  TRecordBuffer saveBuffer = FCalcBuffer;
  // The temporary buffer still holds the match that LocateRecord fetched, so the result fields are
  // read from it without a Resync, and the active record stays the same.
  FCalcBuffer = TempBuffer();
  try {
    result = FieldValues(ResultFields);
  } catch (...) {
    RestoreState(saveState);
    FCalcBuffer = saveBuffer;
    throw;
  }
  RestoreState(saveState);
  FCalcBuffer = saveBuffer;
  return result;
}
