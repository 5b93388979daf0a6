/*
 * Turns a field value into a short text for display, with null tested before the kind. The field
 * overload only works out the kind and fetches the text, then leaves the formatting to the other
 * overload.
 */
#include "session/value_preview.h"

#include "platform/db/fields.h"
#include "platform/strfunc.h"

std::string FieldValuePreview(bool IsNull, TPreviewKind Kind, const std::string& Text) {
  if (IsNull) return "[null]";
  if (Kind == TPreviewKind::Blob) return "[BLOB]";
  if (Kind == TPreviewKind::Memo) return "[MEMO]";
  constexpr size_t kMaxShown = 100;
  // Trimming comes before measuring, so outer spaces do not count towards the 100: 101 characters
  // left after it show as 100 and "...".
  const std::string text = Trim(Text);
  if (text.size() <= kMaxShown) return '"' + text + '"';
  return '"' + text.substr(0, kMaxShown) + "...\"";
}

std::string FieldValuePreview(TField* Field) {
  if (!Field || Field->IsNull()) return FieldValuePreview(true, TPreviewKind::Value, std::string());
  const TPreviewKind kind = Field->DataType() == ftBlob   ? TPreviewKind::Blob
                            : Field->DataType() == ftMemo ? TPreviewKind::Memo
                                                          : TPreviewKind::Value;
  // Returns before AsString, so blob and memo contents are not read for a fixed label.
  if (kind != TPreviewKind::Value) return FieldValuePreview(false, kind, std::string());
  return FieldValuePreview(false, kind, Field->AsString());
}
