/*
 * Supplies the fixed message texts for dataset state, field access, name lookup and filter
 * parsing, and the two words True and False. A text without places can go straight to
 * DatabaseError, while one with one or two %s places fits DatabaseErrorFmt, which fills it through
 * Format and raises EDatabaseError. Arguments are matched to places by position, so a rewording
 * has to keep the number, kind and order of the places. The arrays are inline constexpr, so
 * sources that include the header share one object for each text.
 */
#pragma once
// The texts of the dataset classes' errors, as the platform words them.
// Patterns take their arguments through Format.

inline constexpr char SDataSetClosed[] = "Cannot perform this operation on a closed dataset";
inline constexpr char SDataSetOpen[] = "Cannot perform this operation on an open dataset";
inline constexpr char SDataSetEmpty[] = "Cannot perform this operation on an empty dataset";
inline constexpr char SDataSetReadOnly[] = "Cannot modify a read-only dataset";
inline constexpr char SNotEditing[] = "Dataset not in edit or insert mode";
inline constexpr char SRecordNotFound[] = "Record not found";
inline constexpr char SDataSetMissing[] = "Field '%s' has no dataset";
inline constexpr char SDataSetNotNested[] = "Dataset '%s' is not a nested dataset";
inline constexpr char SCircularDataLink[] = "Circular datalinks are not allowed";
inline constexpr char SDataSourceChange[] = "DataSource cannot be changed";
inline constexpr char SBookmarkMissing[] = "Bookmark not found";

inline constexpr char SFieldNotFound[] = "Field '%s' not found";
inline constexpr char SFieldRequired[] = "Field '%s' must have a value";
inline constexpr char SFieldReadOnly[] = "Field '%s' cannot be modified";
// The field name comes first and the type name second; the value errors below put the offending
// value first.
inline constexpr char SFieldAccessError[] = "Cannot access field '%s' as type %s";
// The places are the value, the field name, the low bound and the high bound. DatabaseErrorFmt
// passes only strings, so the %g places need a direct Format call with numbers, whose result then
// goes to DatabaseError.
inline constexpr char SFieldRangeError[] =
    "%g is not a valid value for field '%s'. The allowed range is %g to %g";
inline constexpr char SFieldValueError[] = "Invalid value '%s' for field '%s'";
inline constexpr char SInvalidIntegerValue[] = "'%s' is not a valid integer value for field '%s'";
inline constexpr char SInvalidFloatValue[] = "'%s' is not a valid floating point value for field '%s'";
inline constexpr char SInvalidBoolValue[] = "'%s' is not a valid boolean value for field '%s'";
inline constexpr char SInvalidVarByteArray[] = "Invalid variant type or size for field '%s'";
inline constexpr char SFieldOutOfRange[] = "Value of field '%s' is out of range";
inline constexpr char SDuplicateFieldName[] = "Duplicate field name '%s'";
inline constexpr char SFieldNameMissing[] = "Field name missing";
// Three places are one more than the longer DatabaseErrorFmt overload can fill, so this text has
// to be formatted before it is raised.
inline constexpr char SFieldTypeMismatch[] = "Type mismatch for field '%s', expecting: %s actual: %s";
// The two sizes are %d places and need integers, not the string arguments of DatabaseErrorFmt.
inline constexpr char SFieldSizeMismatch[] = "Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr char SInvalidFieldSize[] = "Invalid field size";
inline constexpr char SUnknownFieldType[] = "Field '%s' is of an unknown type";
inline constexpr char SInvalidCalcType[] = "Field '%s' cannot be a calculated or lookup field";
inline constexpr char SLookupInfoError[] = "Lookup information for field '%s' is incomplete";
inline constexpr char SFieldIndexError[] = "Field index out of range";
inline constexpr char SFieldCountMismatch[] = "Field count mismatch";
inline constexpr char SNoNestedDataSet[] = "Field '%s' has no nested dataset";

inline constexpr char SDuplicateName[] = "A component named %s already exists";
inline constexpr char SDuplicateFieldDefName[] = "Field named \"%s\" already exists";
inline constexpr char SDuplicateIndexDefName[] = "Index named \"%s\" already exists";
inline constexpr char SIndexNotFound[] = "Index '%s' not found";
inline constexpr char SNoIndexForFields[] = "No index for fields '%s'";
inline constexpr char SParameterNotFound[] = "Parameter '%s' not found";

inline constexpr char STextTrue[] = "True";
inline constexpr char STextFalse[] = "False";

// Filter expressions.
inline constexpr char SExprTermination[] = "Filter expression incorrectly terminated";
inline constexpr char SExprNameError[] = "Unterminated field name";
inline constexpr char SExprStringError[] = "Unterminated string constant";
inline constexpr char SExprInvalidChar[] = "Invalid filter expression character: '%s'";
// The quoted parenthesis is literal text; the single argument is the token that stood in its
// place.
inline constexpr char SExprNoRParen[] = "')' expected but %s found";
inline constexpr char SExprExpected[] = "Expression expected but %s found";
inline constexpr char SExprBadFunction[] = "Function '%s' is not supported in filters";
inline constexpr char SExprArgCount[] = "Wrong number of arguments to '%s'";
inline constexpr char SExprTypeMismatch[] = "Type mismatch in expression";
inline constexpr char SExprTooComplex[] = "Filter expression is too complex";
