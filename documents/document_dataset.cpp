// TDocumentDataset: the main dataset of a document and its table parts,
// with the document's own check of required attributes before a post.
#include <vector>

#include "documents/document.h"
#include "foundation/field_helpers.h"
#include "foundation/language_dictionary.h"
#include "foundation/text_helpers.h"
#include "platform/db/db_types.h"
#include "platform/db/fields.h"
#include "platform/text.h"

// Gives a document's main dataset and its table parts one common type, so that the check for
// missing required values is the same at both levels. The check collects the missing fields,
// highlights them, and raises one error naming them together.
TDocumentDataset::TDocumentDataset(TComponent* AOwner, TJ3Session* Session) : TJ3ClientDataset(AOwner, Session) {}

TDocumentDataset::~TDocumentDataset() { CloseOnDestroy(); }

void TDocumentDataset::UseProvider(const Variant& Name) { TakeProvider(Name); }

// Returning the same type here is what carries CheckRequiredFields into table parts.
TClientDataSet* TDocumentDataset::NewNestedDataSet() { return new TDocumentDataset(nullptr, nullptr); }

void TDocumentDataset::CheckRequiredFields() {
  std::vector<TField*> missing;
  for (TField* f : FieldList()) {
    if (!f->Required() || f->ReadOnly() || f->FieldKind() != fkData) continue;
    const bool text = f->DataType() == ftString || f->DataType() == ftWideString;
    // Text made up of spaces counts as missing, while a number 0 counts as a value.
    if (f->IsNull() || (text && IsEmptyOrSpaces(f->AsString()))) missing.push_back(f);
  }
  if (missing.empty()) return;
  std::string names;
  for (size_t i = 0; i < missing.size(); ++i) {
    TField* f = missing[i];
    TField* mark = f;
    // For kind "O" the companion _PRESENTATIVE field, if present, gets the highlight and focus,
    // but the message still names the attribute itself.
    if (GetFieldKindLetter(f) == "O")
      if (TField* shown = FindField(f->FieldName() + "_PRESENTATIVE")) mark = shown;
    mark->HiliteControls(1);
    if (i == 0) mark->FocusControl();
    if (i > 0) names += "\r\n";
    names += "\"" + f->DisplayName() + "\"";
  }
  const std::string text = missing.size() == 1
                               ? LocalizeMessage(RU("Атрибут %s должен иметь значение.[L=ss_attrempty"))
                               : LocalizeMessage(RU("Атрибуты %s должны иметь значение.[L=ss_attrsempty"));
  DatabaseErrorFmt("#W" + text, names);
}
