#pragma once
// A one-line preview of a field value for messages and logs.
#include <string>

// What a field holds, as far as the preview cares.
enum class TPreviewKind { Value, Blob, Memo };

// "[null]" for a null field, "[BLOB]" / "[MEMO]" for blob and memo fields;
// otherwise Text trimmed and put in double quotes, cut to its first 100
// characters followed by "..." when longer. The dataset layer's
// FieldValuePreview(TField) hands its field's parts to this.
std::string FieldValuePreview(bool IsNull, TPreviewKind Kind, const std::string& Text);
