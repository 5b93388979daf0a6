/*
 * Helpers that read datasets record by record or field by field: copying values between records,
 * finding a null field, totalling columns, joining a column into text and filling a template.
 * Those that visit every record go through WalkRecords, which moves the dataset's own cursor and
 * puts the controls, and on request the position, back afterwards. They look up their fields
 * before the walk and keep the pointers, so names are resolved once and not per record.
 */
#include "foundation/dataset_utils.h"

#include "foundation/text_utils.h"
#include "platform/db/dataset.h"
#include "platform/exceptions.h"
#include "platform/db/fields.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"

namespace {

// The names of "A;B" or "A,B", trimmed; empty pieces are skipped.
std::vector<std::string> SplitFieldNames(const std::string& FieldNames) {
  // "A; B,,C" gives A, B and C.
  std::vector<std::string> names;
  std::string piece;
  auto flush = [&] {
    std::string name = Trim(piece);
    if (!name.empty()) names.push_back(std::move(name));
    piece.clear();
  };
  for (char c : FieldNames) {
    if (c == ';' || c == ',')
      flush();
    else
      piece += c;
  }
  // The last name has no separator after it, so it is added here.
  flush();
  return names;
}

// Walks every record from the first with the controls disabled, then
// enables them and, when SaveRecNo, returns to the record that was current
// when it is still there, also when Visit raises.
template <typename Visit>
void WalkRecords(TDataSet* Ds, bool SaveRecNo, Visit&& visit) {
  // Stays empty when SaveRecNo is false, and restore then leaves the cursor where the walk ended.
  TBookmark bookmark;
  if (SaveRecNo) bookmark = Ds->Bookmark();
  Ds->DisableControls();
  auto restore = [&] {
    try {
      if (!bookmark.empty() && Ds->BookmarkValid(bookmark)) Ds->GotoBookmark(bookmark);
    } catch (...) {
      // Both ways out of restore enable the controls, so the DisableControls above is matched even
      // when the return to the bookmark raises.
      Ds->FreeBookmark(bookmark);
      Ds->EnableControls();
      throw;
    }
    Ds->FreeBookmark(bookmark);
    Ds->EnableControls();
  };
  try {
    Ds->First();
    while (!Ds->Eof()) {
      visit();
      Ds->Next();
    }
  } catch (...) {
    try {
      restore();
    } catch (...) {
      // the walk's own error is the one to report
    }
    throw;
  }
  // Kept outside the try block, so that an error raised by restore itself does not run it a second
  // time.
  restore();
}

}  // namespace

void CopyRecord(TDataSet* FromDataset, TDataSet* ToDataset, const std::vector<std::string>& FromFieldNames,
                const std::vector<std::string>& ToFieldNames) {
  if (!FromDataset || !ToDataset) return;
  // The two lists are paired by position, so they must have the same length.
  if (FromFieldNames.size() != ToFieldNames.size())
    throw Exception(RU("CopyRecord: Количество полей в массивах различно."));
  // Every name is found before the target changes, so an unknown one leaves
  // it as it was.
  std::vector<TField*> from, to;
  for (size_t i = 0; i < FromFieldNames.size(); ++i) {
    from.push_back(FromDataset->FieldByName(FromFieldNames[i]));
    to.push_back(ToDataset->FieldByName(ToFieldNames[i]));
  }
  // Only a browsing dataset is switched to editing; one already in insert or edit keeps its state
  // and takes the values into its current record. Nothing is posted here, so that is left to the
  // caller.
  if (ToDataset->State() == dsBrowse) ToDataset->Edit();
  for (size_t i = 0; i < from.size(); ++i) to[i]->SetValue(from[i]->Value());
}

TField* SomeFieldIsNull(TDataSet* Dataset, const Variant& FieldNames) {
  // FieldNames must be an array; a single name passed as a plain string yields nullptr, the same
  // answer as when no field is null. The array's own bounds are used, so it need not start at 0.
  if (!Dataset || !VarIsArray(FieldNames)) return nullptr;
  const int32_t low = VarArrayLowBound(FieldNames, 1), high = VarArrayHighBound(FieldNames, 1);
  for (int32_t i = low; i <= high; ++i) {
    TField* field = Dataset->FieldByName(VarToStr(VarArrayGet(FieldNames, {i})));
    if (field->IsNull()) return field;
  }
  return nullptr;
}

// Adds all named fields of all records into one number: with "A;B" and the records (1, 2) and (3,
// 4) the result is 10.
double SumRows(TDataSet* Dataset, const std::string& FieldNames, bool SaveRecNo) {
  if (!Dataset) return 0;
  std::vector<TField*> fields;
  for (const std::string& name : SplitFieldNames(FieldNames)) fields.push_back(Dataset->FieldByName(name));
  double sum = 0;
  WalkRecords(Dataset, SaveRecNo, [&] {
    for (TField* field : fields) sum += field->AsFloat();
  });
  return sum;
}

Variant SumRowsArrayEx(TDataSet* Dataset, const std::string& FieldNames, bool SaveRecNo,
                       const std::string& FilterField, const std::string& FilterValues, bool InvertFilt) {
  if (!Dataset) return Null();
  const std::vector<std::string> names = SplitFieldNames(FieldNames);
  std::vector<TField*> fields;
  for (const std::string& name : names) fields.push_back(Dataset->FieldByName(name));
  TField* filter = FilterField.empty() ? nullptr : Dataset->FieldByName(FilterField);
  std::vector<double> sums(fields.size(), 0.0);
  // Bof and Eof are both true when there are no records; the walk is then skipped and each sum
  // stays 0.
  if (!(Dataset->Bof() && Dataset->Eof())) {
    WalkRecords(Dataset, SaveRecNo, [&] {
      if (filter) {
        const std::string text = filter->AsString();
        // Listed means that the field's text occurs somewhere within FilterValues; an empty text
        // never counts as listed.
        const bool listed = !text.empty() && FilterValues.find(text) != std::string::npos;
        // Skips unlisted records normally, and listed ones when InvertFilt is set.
        if (listed == InvertFilt) return;
      }
      for (size_t i = 0; i < fields.size(); ++i) sums[i] += fields[i]->AsFloat();
    });
  }
  std::vector<Variant> items;
  // One name and sum pair per field, in the order given: "A;B" over (1, 2) and (3, 4) returns the
  // pairs A, 4 and B, 6.
  for (size_t i = 0; i < names.size(); ++i) items.push_back(VarArrayOf({Variant(names[i]), Variant(sums[i])}));
  return VarArrayOf(items);
}

Variant SumRowsArray(TDataSet* Dataset, const std::string& FieldNames, bool SaveRecNo) {
  // Without a filter field each record is counted, and the last two arguments have no effect.
  return SumRowsArrayEx(Dataset, FieldNames, SaveRecNo, std::string(), std::string(), false);
}

std::string DatasetFieldValues(TDataSet* Ds, const std::string& FieldName, const std::string& Delim,
                               const std::string& Quote) {
  if (!Ds || !Ds->Active()) return {};
  TField* field = Ds->FieldByName(FieldName);
  std::string result;
  // A flag is needed because an empty first value with no Quote leaves result empty, and testing
  // that would lose a delimiter. Values x and y with a comma and a single quote give 'x','y'.
  bool first = true;
  WalkRecords(Ds, true, [&] {
    if (!first) result += Delim;
    first = false;
    result += Quote + field->AsString() + Quote;
  });
  return result;
}

std::string FillTemplateFromDataSet(const std::string& Text, TDataSet* DataSet) {
  return ReplaceTemplateTags(Text, [DataSet](const std::string& Name, std::string& Value) {
    // Returning false for a missing dataset or an unknown name tells ReplaceTemplateTags that
    // there is no value for the tag.
    TField* field = DataSet ? DataSet->FindField(Name) : nullptr;
    if (!field) return false;
    Value = field->Text();
    return true;
  });
}
