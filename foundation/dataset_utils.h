#pragma once
// Dataset helpers that scripts and the configuration code share: copying
// field values between records, testing for null fields, summing columns,
// listing a column's values and filling "<name>" templates from a record.
// Field names are looked up with FieldByName, which raises for unknown
// names. Scripts see them under the same names.
#include <string>
#include <vector>

#include "platform/variant.h"

class TDataSet;
class TField;

// Sets To's field ToFieldNames[i] to the value of From's field
// FromFieldNames[i] for every i, putting To into edit mode when it is
// browsing; the record is not posted. Nothing when either dataset is nil;
// lists of different lengths raise before anything changes.
void CopyRecord(TDataSet* FromDataset, TDataSet* ToDataset, const std::vector<std::string>& FromFieldNames,
                const std::vector<std::string>& ToFieldNames);

// The first field named in the array FieldNames whose value is Null; nil
// when none is, or when FieldNames is not an array.
TField* SomeFieldIsNull(TDataSet* Dataset, const Variant& FieldNames);

// The sum over every record of the fields FieldNames ("A;B" or "A,B") read
// as floating-point numbers (a null value counts 0). SaveRecNo returns to
// the current record afterwards when it still exists.
double SumRows(TDataSet* Dataset, const std::string& FieldNames, bool SaveRecNo);

// One sum per field of FieldNames (split as for SumRows), as the array
// [[name, sum], ...] with bounds 0 .. fields - 1, the names as given. With a
// FilterField, only records whose filter field's text occurs within
// FilterValues count (those whose text does not occur when InvertFilt); an
// empty text occurs nowhere. Controls are disabled meanwhile.
Variant SumRowsArrayEx(TDataSet* Dataset, const std::string& FieldNames, bool SaveRecNo,
                       const std::string& FilterField, const std::string& FilterValues, bool InvertFilt);
Variant SumRowsArray(TDataSet* Dataset, const std::string& FieldNames, bool SaveRecNo);

// Quote + the field's text + Quote for every record, Delim between them; ''
// for a nil or closed dataset. The current record is kept.
std::string DatasetFieldValues(TDataSet* Ds, const std::string& FieldName, const std::string& Delim,
                               const std::string& Quote);

// Text with every "<name>" replaced by the edit text (through OnGetText) of
// the dataset's field of that name; an unknown name raises the template's
// missing-value error (see ReplaceTemplateTags).
std::string FillTemplateFromDataSet(const std::string& Text, TDataSet* DataSet);
