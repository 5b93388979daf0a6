// Opening a document and binding its dataset tree: the open commands, AddNew,
// Refresh, the binding after an open, the document date, the recalculation of
// calculated attributes, and the session-level GetDocumentAt.
#include <algorithm>

#include "documents/document.h"
#include "documents/document_scopes.h"
#include "foundation/field_helpers.h"
#include "foundation/language_dictionary.h"
#include "foundation/process_hooks.h"
#include "foundation/text_helpers.h"
#include "foundation/text_utils.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/db/object_fields.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_tools.h"
#include "session/display_labels.h"
#include "session/doc_def.h"

namespace {

// A dataset that is not a TClientDataSet yields an Empty Variant, which callers treat like an
// absent parameter.
Variant Param(TDataSet* DS, const char* Name) {
  auto* cds = dynamic_cast<TClientDataSet*>(DS);
  return cds ? cds->GetOptionalParam(Name) : Variant();
}

bool Missing(const Variant& V) { return VarIsNull(V) || VarIsEmpty(V); }

std::string ParamText(TDataSet* DS, const char* Name) {
  const Variant v = Param(DS, Name);
  return Missing(v) ? std::string() : VarToStr(v);
}

// The master dataset of a table part, null for the main dataset.
TDataSet* MasterOf(TDataSet* DS) { return DS->DataSetField() ? DS->DataSetField()->DataSet() : nullptr; }

// "<Авто>" in place of a value that is 0 (or "0" for a text).
void ShowAutoWhileZero(TField* Field, bool TextZero) {
  Field->OnGetText = [TextZero](TField* Sender, std::string& Text, bool) {
    // Text is compared as text because it need not be a number: "0" is replaced, "00" is shown. A
    // null value is never taken for zero.
    const bool zero = Sender->IsNull() ? false
                      : TextZero       ? Sender->AsString() == "0"
                                       : Sender->AsFloat() == 0;
    Text = zero ? RU("<Авто>") : Sender->AsString();
  };
}

}  // namespace

// ---- the open operations ---------------------------------------------------------------

Variant TDocument::SendCommand(const Variant& Command) { return FData->DataRequest(Command); }

void TDocument::Close() {
  // The order matters: files and server lock go first, then the binding, whose data sources and
  // field pointers refer to the dataset, and only then the dataset itself.
  FreeFilesDatasets();
  // A lock the server granted for this edit goes back before the rows do.
  ReleaseServerLock();
  if (FData->Active()) {
    TDocTraceScope trace("Close", TraceText());
    ClearBinding();
    FData->Close();
    UnregisterFromIndex();
  }
  ClearBinding();
}

Integer TDocument::OpenWith(const char* TraceName, const std::string& Detail, const Variant& Command) {
  TDocTraceScope trace(TraceName, Detail);
  // The old data is closed before the command is sent, so a failing command leaves the document
  // closed, not showing the previous rows.
  Close();
  return OpenClosed(Command);
}

// Expects a closed document. A failure in the command, the open or a handler of the open events
// clears the binding, closes the data and leaves the index before the error goes on.
Integer TDocument::OpenClosed(const Variant& Command) {
  try {
    SendCommand(Command);
    OpenDocumentData(false);
  } catch (...) {
    ClearBinding();
    FData->Close();
    UnregisterFromIndex();
    throw;
  }
  // Opened rows start in view mode, whatever mode the document was in before.
  FInEdit = false;
  const Integer count = FData->RecordCount();
  ApplyRightsAfterOpen();
  return count;
}

Integer TDocument::OpenByID(const std::string& ID) {
  TDocTraceScope trace("OpenByID", "doc." + DocLabel() + "(" + ID + ")");
  Close();
  const std::string ids = DeleteSpaces(ID);
  // After the spaces are removed, only digits and commas may remain: "12, 15" becomes "12,15",
  // while "-3" or an empty list is refused. The document is already closed by then.
  const bool valid = !ids.empty() && std::all_of(ids.begin(), ids.end(), [](char c) {
    return c == ',' || (c >= '0' && c <= '9');
  });
  if (!valid)
    throw EDocException::CreateFmt(
        LocalizeMessage(RU("Неверный вызов TDocument.OpenByID. Аргумент: %s [EN=Wrong call TDocument.OpenByID. "
                           "Parameter: %s")),
        this, {ID, ID});
  return OpenClosed(VarArrayOf({Variant("OPENIDS"), Variant(ids)}));
}

// Joins the column into one list, so rows 5 and 8 give "5,8", and passes it to OpenByID. An empty
// table gives an empty list, which OpenByID refuses with an exception.
Integer TDocument::OpenFromTable(TDataSet* TableWithID, const std::string& FieldWithID) {
  std::string joined;
  TField* field = TableWithID->FieldByName(FieldWithID);
  TBookmark mark = TableWithID->GetBookmark();
  TableWithID->DisableControls();
  try {
    TableWithID->First();
    while (!TableWithID->Eof()) {
      const std::string value = field->AsString();
      if (IsEmptyOrSpaces(joined))
        joined = value;
      else
        joined += "," + value;
      TableWithID->Next();
    }
  } catch (...) {
    TableWithID->EnableControls();
    throw;
  }
  // The caller's row is restored before the controls are enabled, so attached views don't follow
  // the scan.
  if (!mark.empty() && TableWithID->BookmarkValid(mark)) TableWithID->GotoBookmark(mark);
  TableWithID->EnableControls();
  return OpenByID(joined);
}

Integer TDocument::OpenByParent(const std::string& ParentOID, const std::string& ParentID,
                                const std::string& ParentFlowOID) {
  return OpenWith("OpenByParent", ParentOID + ", " + ParentID,
                  VarArrayOf({Variant("OPENPARENT"), Variant(ParentOID), Variant(ParentID), Variant(ParentFlowOID)}));
}

Integer TDocument::OpenByAttrs(const Variant& AttArray) {
  return OpenWith("OpenByAttrs", DocLabel(), VarArrayOf({Variant("OPENATTRS"), AttArray}));
}

Integer TDocument::OpenBy(const std::string& AttrName, const std::string& AttrValues) {
  // Set before the open, since it governs how many rows each packet fetches; the setting stays on
  // the dataset afterwards.
  FData->SetPacketRecords(100);
  return OpenWith("OpenBy", DocLabel() + ": " + AttrName + " = " + AttrValues,
                  VarArrayOf({Variant("OPENATTR"), Variant(AttrName), Variant(AttrValues)}));
}

void TDocument::AddNew(TDocument* P) {
  TDocTraceScope trace("AddNew", TraceText());
  if (FSession->IsReadOnly() && !FDef->AllowReadOnly)
    throw EDocException(RU("#EУ Вас не достаточно прав для изменения данных[L=ss_no_right"), this);
  // Both checks come before any change, so a refusal leaves the open rows and the edit mode as
  // they were.
  FDef->CheckRight(0, CreatorText());
  const bool wasInEdit = FInEdit;
  try {
    if (FData->Active()) {
      // The new row's identifiers are written by its OnNewRecord, which the
      // view-only guard would refuse before Edit below could grant the mode.
      FInEdit = true;
      FData->Append();
    } else {
      Close();
      SendCommand(Variant("OPENNEW"));
      // Raised before the open because binding and event handlers already write into the new row.
      FInEdit = true;
      OpenDocumentData(true);
      if (!DocEditingState(FData)) FData->Edit();
    }
  } catch (...) {
    // A new row that could not be made grants no edit mode.
    FInEdit = wasInEdit;
    throw;
  }
  Edit(false, false);
  // Link, date and calculated values are in place before the event, so its handler sees a complete
  // row. After the OPENNEW path the date was already applied, and ApplyDocumentDate then returns
  // without writing.
  SetParentLink(P);
  ApplyDocumentDate();
  RecalcTableParts();
  DoDocEvent(deOnAfterAddNew);
}

void TDocument::Refresh() {
  TDocumentHold hold(*this);
  // Unsaved changes are lost here. The command goes out before the dataset's own refresh so that
  // the server is told first.
  FData->CancelUpdates();
  SendCommand(Variant("NEEDREFRESH"));
  FData->Refresh();
}

// ---- after an open ------------------------------------------------------------------------

void TDocument::OpenDocumentData(bool AsNew) {
  FOpenedAsNew = AsNew;
  FIsEmpty = false;
  // The answer is not used, so a handler can prepare the open but can't forbid it by returning
  // false.
  DoDocEvent(deOnBeforeOpen, VarArrayOf({Variant(AsNew)}));
  ClearBinding();
  if (FData->Active()) FData->Close();
  FData->Open();
  if (!AsNew && FData->IsEmpty()) FIsEmpty = true;
  InternalAfterOpen(AsNew);
  // An empty result is still bound and indexed, so a row can be added later, but it gets no date,
  // no after-open event and no recalculation.
  if (FIsEmpty) return;
  ApplyDocumentDate();
  DoDocEvent(deOnAfterOpen, VarArrayOf({Variant(AsNew)}));
  RecalcTableParts();
}

void TDocument::ClearBinding() {
  // FTableParts owns the data sources to which FInheritedEntities holds plain pointers, and the
  // field pointers belong to the dataset. They must therefore go together, and before the dataset
  // is closed or reopened.
  FTableParts.clear();
  FInheritedEntities.clear();
  FCalcAttributes.clear();
  FCalcDataSets.clear();
  FIDField = FSSField = FARCField = FSCRField = nullptr;
}

void TDocument::InternalAfterOpen(bool AsNew) {
  TDocTraceScope trace("TDocument.InternalAfterOpen", "", false);
  // Removes the entry of an earlier open before the identifying fields change; the new entry is
  // made once everything is bound.
  UnregisterFromIndex();
  ClearBinding();
  const std::string idField = ParamText(FData, "IDField");
  FData->IDField = IsEmptyOrSpaces(idField) ? std::string("ID") : idField;
  FIDField = FData->FindField(FData->IDField);
  FSSField = FData->FindField("S_S");
  FARCField = FData->FindField("ARC");
  FSCRField = FData->FindField("S_CR");
  // Must be set before the binding below, which registers the main dataset under this name.
  FRootEntityLabel = ParamText(FData, "RootEntityLabel");
  BindDocumentDataset(FData, AsNew);
  RegisterInIndex();
}

// Installs the handlers on one dataset and its fields, then does the same for each nested dataset.
// The handlers capture this document, so they are valid only as long as it lives.
void TDocument::BindDocumentDataset(TDataSet* DS, bool AsNew) {
  auto source = std::make_unique<TDataSource>(nullptr);
  source->SetDataSet(DS);
  source->OnDataChange = [this, DS](TObject*, TField* Field) {
    DoDocEvent(deOnDataChange, VarArrayOf({ObjectToVariant(DS), ObjectToVariant(Field)}));
  };
  DS->OnNewRecord = [this](TDataSet* D) { OnNewRow(D); };

  const bool nested = DS != FData;
  // The main dataset is skipped because InternalAfterOpen has already set its IDField.
  if (auto* doc = dynamic_cast<TDocumentDataset*>(DS); doc && nested) {
    const std::string id = ParamText(DS, "IDField");
    doc->IDField = IsEmptyOrSpaces(id) ? std::string("ID") : id;
  }
  if (nested) {
    const std::string entity = ParamText(DS, "EntityName");
    if (!IsEmptyOrSpaces(entity)) DS->DataSetField()->SetDisplayLabel(entity);
    const Variant tag = Param(DS, "Tag");
    if (!Missing(tag)) DS->DataSetField()->SetTag(StrToIntDef(VarToStr(tag), 0));
  }
  const std::string inherited = ParamText(DS, "InheritedFrom");
  // Keeps a plain pointer; it stays valid when the owning pointer moves into FTableParts below, as
  // the object itself doesn't move.
  if (!IsEmptyOrSpaces(inherited)) FInheritedEntities.emplace_back(inherited, source.get());

  // A row is calculated just before it is posted. Posting a detail row then recalculates its
  // master row, so a total over the details follows. The guard stops posts made inside a
  // calculation from starting another.
  if (!Missing(Param(DS, "HasCalcFields"))) {
    DS->BeforePost = [this](TDataSet* D) {
      if (!FCalcGuard) FireCalc(D);
    };
    if (nested)
      DS->AfterPost = [this](TDataSet* D) {
        if (!FCalcGuard) FireCalc(MasterOf(D));
      };
  }
  // Calculation is driven by the handlers above and by FireCalc, not by the dataset itself.
  DS->SetAutoCalcFields(false);
  DS->AfterDelete = [this](TDataSet* D) { DoDocEvent(deAfterRowDelete, VarArrayOf({ObjectToVariant(D)})); };

  const std::string name = nested ? DS->DataSetField()->FieldName() : FRootEntityLabel;
  // Registered before the loop descends, so a master stands ahead of its details in FTableParts;
  // RecalcTableParts relies on that order.
  FTableParts.push_back({name, std::move(source)});

  for (Integer i = 0; i < DS->Fields()->Count(); ++i) {
    TField* field = DS->Fields()->Fields(i);
    BindField(DS, field, AsNew);
    if (auto* part = dynamic_cast<TDataSetField*>(field)) {
      part->SetVisible(false);
      TDataSet* detail = part->NestedDataSet();
      if (!detail) continue;
      try {
        detail->SetName(part->FieldName());
      } catch (const Exception&) {
        // A part name that makes no identifier still finds its part by the
        // registered name.
      }
      BindDocumentDataset(detail, AsNew);
    }
  }
}

void TDocument::BindField(TDataSet* DS, TField* Field, bool AsNew) {
  // A field whose label can't be split gets no handlers, names or flags from here.
  if (!SplitFieldDisplayLabel(Field)) return;
  SetFieldKindFromMeta(Field);
  Field->OnValidate = [this](TField* F) { FieldEvent(deOnValidate, F); };
  Field->OnChange = [this](TField* F) { FieldEvent(deOnAttChange, F); };

  const Byte kind = Field->AttrKind();
  // These kinds show a lookup text instead of the raw value, but only when the field's metadata
  // supplies a list.
  if (kind == 4 || kind == 9 || kind == 10 || kind == 13 || kind == 15) {
    const std::string items = GetFieldAttrToken(Field, 8);
    if (!IsEmptyOrSpaces(items)) {
      FillLookupList(items, Field->LookupList());
      Field->OnGetText = FieldDisplayTextHandler();
      Field->SetAlignment(taLeftJustify);
    }
  }
  const std::string tag = GetFieldAttrToken(Field, 17);
  if (SameText(Field->FieldName(), "OID")) {
    Field->OnGetText = [](TField* Sender, std::string& Text, bool) {
      // A value of zero or below is displayed as "<Авто>"; the stored value is not changed, and
      // null is left to AsString.
      Text = !Sender->IsNull() && Sender->AsFloat() <= 0 ? RU("<Авто>") : Sender->AsString();
    };
    Field->SetReadOnly(true);
    if (!tag.empty()) Field->SetTag(StrToIntDef(tag, 0));
    // OID skips the rest, so it has no full attribute name and FieldEvent reports it by its field
    // name.
    return;
  }
  // For a field QTY this gives "QTY" in the main dataset and "ITEMS.QTY" in a table part ITEMS.
  Field->SetAttrFullName(DS == FData ? Field->FieldName() : DS->DataSetField()->FieldName() + "." + Field->FieldName());
  if (FieldAttr15IsSet(Field))
    ShowAutoWhileZero(Field, Field->DataType() == ftString || Field->DataType() == ftWideString);
  const std::string mode = Trim(GetFieldAttrToken(Field, 7));
  Field->SetReadOnly(false);
  // Mode 1 is read-only at all times; mode 2 can be filled in while the document is opened as new
  // and is locked in an existing one.
  if (mode == "1" || (mode == "2" && !AsNew)) Field->SetReadOnly(true);
  if (!tag.empty()) Field->SetTag(StrToIntDef(tag, 0));
  const std::string copyFlag = GetFieldAttrToken(Field, 21);
  Field->SetCopyFlag(copyFlag.empty() ? 0 : StrToIntDef(copyFlag, 0));
  if (Trim(GetFieldAttrToken(Field, 12)) == "1") {
    FCalcAttributes.emplace_back(Field->FieldName(), Field);
    // The dataset is listed once, however many calculated fields it has.
    if (std::find(FCalcDataSets.begin(), FCalcDataSets.end(), DS) == FCalcDataSets.end()) FCalcDataSets.push_back(DS);
  }
}

void TDocument::OnNewRow(TDataSet* DS) {
  auto* doc = dynamic_cast<TDocumentDataset*>(DS);
  TField* id = DS->FindField(doc ? doc->IDField : std::string("ID"));
  TField* oid = DS->FindField("OID");
  if (id) WriteLifted(id, Variant(NextTempID()));
  // When OID is itself the ID field it keeps the number just written instead of getting a second
  // one.
  if (oid && oid != id) WriteLifted(oid, Variant(NextTempID()));
  if (DS == FData) {
    FIsEmpty = false;
  } else if (TDataSet* master = MasterOf(DS)) {
    const std::string detailName = ParamText(DS, "DetailField");
    const std::string masterName = ParamText(DS, "MasterField");
    if (!detailName.empty() || !masterName.empty()) {
      TField* detail = DS->FieldByName(detailName);
      // The link value is copied from the master's current row and then locked, so the new row
      // can't be moved to another master by editing this field.
      WriteLifted(detail, master->FieldByName(masterName)->AsVariant());
      detail->SetReadOnly(true);
    }
  }
  // Fired last, so the handler finds the identifiers and the link filled in and may build on them.
  DoDocEvent(deOnNewRecord, VarArrayOf({ObjectToVariant(DS)}));
}

void TDocument::ApplyDocumentDate() {
  if (FDef->AutoTime != 1 && FDef->AutoTime != 2) return;
  TField* field = FDef->GetTimeField().empty() ? nullptr : MainField(FDef->GetTimeField());
  // Only new documents are stamped; an existing one keeps its stored date.
  if (!field || !IsNew()) return;
  // The write needs edit mode even when the caller is still in view mode, as during an open; the
  // scope limits that to this method.
  TDocFlagScope edit(FInEdit, true);
  const TFieldType type = field->DataType();
  if (type != ftDate && type != ftDateTime && type != ftTimeStamp)
    throw EDocException::CreateFmt(RU("Поле даты документа неверного типа."), this, {});
  // An equal date leaves the row alone, so it isn't put into edit state for nothing.
  if (!field->IsNull() && field->AsDateTime() == FDocDate) return;
  if (!DocEditingState(FData)) FData->Edit();
  WriteLifted(field, VarFromDateTime(FDocDate));
}

void TDocument::RecalcTableParts() {
  std::vector<TDataSet*> parts;
  for (const TTablePart& part : FTableParts)
    if (part.Source->DataSet() && part.Source->DataSet() != FData) parts.push_back(part.Source->DataSet());
  // The parts are moved to their first row even when there is nothing to calculate.
  for (TDataSet* ds : parts) ds->First();
  if (FCalcAttributes.empty()) return;
  // Backwards through the list means details before masters: with parts A and its nested B, B is
  // computed first and A can then sum finished rows.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    TDataSet* ds = *it;
    if (ds->IsEmpty()) continue;
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    ds->DisableControls();
    // With the change log off, recalculated values don't show up as changes to be saved. It must
    // be switched on again on both ways out, or later user edits would go unrecorded.
    if (cds) cds->SetLogChanges(false);
    try {
      TDocFlagScope edit(FInEdit, true);
      // The handler is installed again below; the rows are computed here.
      ds->BeforePost = nullptr;
      ds->First();
      while (!ds->Eof()) {
        ds->Edit();
        FireCalc(ds);
        // The handler may have posted the row itself.
        if (DocEditingState(ds)) {
          ds->Post();
          // Posting a master sends its details back to their first row.
          const TBookmark row = ds->GetBookmark();
          bool moved = false;
          // Posting a detail runs the calculation on its master, which can leave that master in
          // edit state; the loop posts upwards until it meets one that isn't being edited.
          for (TDataSet* m = MasterOf(ds); m && DocEditingState(m); m = MasterOf(m)) {
            m->Post();
            moved = true;
          }
          if (moved && !row.empty() && ds->BookmarkValid(row)) ds->GotoBookmark(row);
        }
        ds->Next();
      }
    } catch (...) {
      if (cds) cds->SetLogChanges(true);
      ds->EnableControls();
      throw;
    }
    if (cds) cds->SetLogChanges(true);
    ds->EnableControls();
    ds->First();
    ds->BeforePost = [this](TDataSet* D) {
      if (!FCalcGuard) FireCalc(D);
    };
  }
}

// ---- GetDocumentAt ----------------------------------------------------------------------------

Variant GetDocumentAt(TJ3Session& Session, const std::string& aDocOIDLabel, const std::string& aRetAttrs,
                      const std::string& aKeyAttr, const Variant& aKeyValue, TDateTime aDate, Integer aFlags) {
  if (IsEmptyOrSpaces(aDocOIDLabel)) throw Exception(RU("GetDocumentAt: Пустой идентификатор класса."));
  Variant result = Variant::Null();
  // A blank class is an error, but a blank key, key value or attribute list simply answers Null
  // without asking the server.
  if (IsEmptyOrSpaces(aKeyAttr) || IsEmptyOrSpaces(aRetAttrs) || IsEmptyOrSpaces(VarToStr(aKeyValue)))
    return result;
  // Only bits 1 and 2 of the flags are sent, as a number from 0 to 3: flags 6 give 3 and flags 5
  // give 2.
  const Variant request = VarArrayOf({Variant(aDocOIDLabel), VarFromDateTime(aDate), Variant((aFlags >> 1) & 3),
                                      Variant(aRetAttrs), Variant(aKeyAttr), aKeyValue});
  try {
    result = Session.GetInfo("GETDOCUMENTAT", request, Variant::Null(), Variant::Null());
  } catch (const std::exception&) {
    // In silent mode the error is swallowed and the caller receives the Null set at the start, the
    // same answer as for a blank key.
    if (!(aFlags & gdaSilentMode)) throw;
  }
  return result;
}
