#pragma once
// A one-line preview of a field value for messages and logs.
#include <string>

class TField;

// What a field holds, as far as the preview cares.
enum class TPreviewKind { Value, Blob, Memo };

// "[null]" for a null field, "[BLOB]" / "[MEMO]" for blob and memo fields;
// otherwise Text trimmed and put in double quotes, cut to its first 100
// characters followed by "..." when longer.
std::string FieldValuePreview(bool IsNull, TPreviewKind Kind, const std::string& Text);
// The same for a field's value (its AsString); the kinds are those of the
// data types ftBlob and ftMemo exactly. A nil field previews as null.
std::string FieldValuePreview(TField* Field);
