// The document's remaining operations: copies of another document of the
// class (with deep copies of referenced documents), the document behind a
// reference attribute, aggregates over a table part and attached files.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "documents/document.h"
#include "documents/document_scopes.h"
#include "foundation/field_helpers.h"
#include "foundation/language_dictionary.h"
#include "foundation/text_helpers.h"
#include "platform/date_time.h"
#include "platform/db/data_source.h"
#include "platform/db/object_fields.h"
#include "platform/exceptions.h"
#include "platform/file_bytes.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "script_engine/script_tools.h"
#include "session/doc_def.h"

namespace {

// Rebuilds a document from another one and computes or moves data kept in its dataset tree. A copy
// opens a second document as the source, checks that it may be copied, closes this one and then
// writes it row by row, descending into nested datasets and copying referenced documents in turn.
// Events stay suspended during that work, and two events announce the result afterwards.
// Aggregates find a table part in the same tree and scan its rows. Attached files live in datasets
// per category, created on first request, kept in FFiles and tied to the document's edit mode.
Variant Param(TDataSet* DS, const char* Name) {
  auto* cds = dynamic_cast<TClientDataSet*>(DS);
  return cds ? cds->GetOptionalParam(Name) : Variant();
}

// A null or empty parameter becomes an empty text, which CopyTablePart relies on: an empty
// TreeMode then falls to 0 through StrToIntDef and the tree handling is skipped.
std::string ParamText(TDataSet* DS, const char* Name) {
  const Variant v = Param(DS, Name);
  return VarIsNull(v) || VarIsEmpty(v) ? std::string() : VarToStr(v);
}

bool IsReference(TField* F) { return F->AttrKind() == 1 && Trim(GetFieldAttrToken(F, 10)) == "1"; }

// Undoes DisableControls and the event suspension when the copy ends.
class TCopyGuard {
 public:
  explicit TCopyGuard(TDocument& D) : FDoc(D) {
    FDoc.SuspendEvents();
    for (const std::string& name : FDoc.TablePartNames())
      if (TDataSource* s = FDoc.DataSource(name); s && s->DataSet()) {
        s->DataSet()->DisableControls();
        // Remembering the datasets disabled here keeps the calls paired: the destructor enables
        // exactly these, even if the table parts change during the copy.
        FDisabled.push_back(s->DataSet());
      }
  }
  ~TCopyGuard() {
    // Controls come back while events are still suspended, the reverse of the order in the
    // constructor.
    for (TDataSet* d : FDisabled) d->EnableControls();
    FDoc.ResumeEvents();
  }

 private:
  TDocument& FDoc;
  std::vector<TDataSet*> FDisabled;
};

}  // namespace

// ---------------------------------------------------------------------------
// Copies

bool TDocument::MayCopyFrom(TDocument& Source) {
  // A source that is still new passes without the rights and access level checks below.
  if (Source.IsNew()) return true;
  if (!Source.Def().HasRight(2, Source.CreatorText())) return false;
  TField* level = Source.MainField("S_ACCESSLEVEL");
  // The threshold matches the one in Edit: level 2 passes, level 1 is refused. A class without
  // this field has no such limit.
  return !level || level->AsInteger() > 1;
}

// The source is a temporary document of this same class, freed on return and on any exception.
// Open decides how it is found, by ID or by attribute. The permission check stands before
// CopyDataFrom because that closes this document first; a refusal therefore leaves the current
// content as it was.
void TDocument::CopyFromDocWith(const std::function<void(TDocument&)>& Open) {
  auto source = std::make_unique<TDocument>(this, "#" + FDocOID, FDocDate, nullptr, FSession);
  Open(*source);
  if (!MayCopyFrom(*source))
    throw EDocAccessError("#E" + LocalizeMessage(RU("У Вас недостаточно прав для копирования исходного "
                                                     "документа.[L=ss_norightstocopy")));
  CopyDataFrom(source.get());
}

void TDocument::CopyFromDocByID(const std::string& aIDs) {
  CopyFromDocWith([&](TDocument& s) { s.OpenByID(aIDs); });
}

void TDocument::CopyFromDocBy(const std::string& AttrName, const std::string& AttrValues) {
  CopyFromDocWith([&](TDocument& s) { s.OpenBy(AttrName, AttrValues); });
}

void TDocument::CopyDataFrom(TDocument* SourceDoc) {
  if (!SourceDoc) throw EDocException(RU("Не указан исходный документ"), this);
  Close();
  {
    // The guard's block ends before the two events below, so they are raised with events resumed
    // and controls enabled, on a finished copy.
    TCopyGuard guard(*this);
    CopyTablePart(*SourceDoc, SourceDoc->Data());
  }
  DoDocEvent(deOnAfterCopy);
  DoDocEvent(deOnAfterOpen, VarArrayOf({Variant(false)}));
}

// Copies the rows of S into the dataset of the same role here. The first call gets the main
// dataset; a nested dataset field calls back for the rows under the current source row. That call
// happens while the new parent row is added but not yet posted, so the children go under the right
// parent.
void TDocument::CopyTablePart(TDocument& Source, TDataSet* S) {
  const bool isMain = S == Source.Data();
  TDataSet* D = isMain ? static_cast<TDataSet*>(FData) : Table(S->Name());
  const std::string idField = ParamText(S, "IDField"), detailField = ParamText(S, "DetailField");
  const Integer treeMode = StrToIntDef(ParamText(S, "TreeMode"), 0);
  const std::string treeID = ParamText(S, "TreeID"), treeParent = ParamText(S, "TreeParent");
  std::map<std::string, std::string> treeLinks;

  S->First();
  while (!S->Eof()) {
    if (isMain)
      AddNew(nullptr);
    else
      D->Append();
    // Remembers which new ID replaced which source ID. If source row 5 is appended as row 12, the
    // entry is "5" -> "12", and the pass after the loop turns a parent value of 5 into 12. The new
    // row must already have its ID at this point.
    if (treeMode > 0) treeLinks[S->FieldByName(treeID)->AsString()] = D->FieldByName(treeID)->AsString();
    for (Integer i = 0; i < S->Fields()->Count(); ++i) {
      TField* SF = S->Fields()->Fields(i);
      // Fields are matched by name, so one that this document lacks is skipped and the column
      // order may differ.
      TField* DF = D->FindField(SF->FieldName());
      if (!DF) continue;
      const std::string name = UpperCase(DF->FieldName());
      // The order of these branches matters: the first match wins, so a special rule must stand
      // before the plain copy at the end.
      if (auto* nested = dynamic_cast<TDataSetField*>(SF)) {
        CopyTablePart(Source, nested->NestedDataSet());
      } else if (FieldAttr15IsSet(DF)) {
        WriteLifted(DF, Variant(0));
      } else if (name == "S_S" || name == "S_VERSION") {
        // The copy starts its own life in state 1 and version 1, whatever state the source had
        // reached.
        WriteLifted(DF, Variant(1));
      } else if (name == "S_LOCK" || name == "OID" || name == "GID" || SameText(name, idField) ||
                 SameText(name, detailField) || DF->CopyFlag() == 1) {
        // identities and flagged attributes stay the new row's own
      } else if (FDef->CopyMode == 2 && SameText(name, FDef->GetTimeField())) {
        // In copy mode 2 the class's time field takes the session's work date instead of the
        // source's date.
        WriteLifted(DF, Variant(FSession->WorkDate()));
      } else if (DF->AttrKind() == 14) {
        // stored files are not copied
      } else if (IsReference(DF) && !SF->IsNull() && name.find("_PRESENTATIVE") == std::string::npos) {
        // The referenced document is copied as well, by the same rules and so with its own
        // references, and the field takes the DocID of that copy. Without this both documents
        // would point at one shared document. The _PRESENTATIVE companion is excluded above and
        // copied as a plain value.
        auto* copy = new TDocument(this, "#" + GetFieldRefClass(DF), Date(), this, FSession);
        copy->CopyFromDocByID(SF->AsString());
        WriteLifted(DF, Variant(copy->DocID()));
      } else {
        try {
          WriteLifted(DF, SF->AsVariant());
        } catch (const std::exception&) {
          // a value the new row cannot take is left out of the copy
        }
      }
    }
    D->Post();
    S->Next();
  }
  D->First();
  // Parents are relinked in a second pass because a child may come before its parent in the
  // source; the map is complete only after the loop. Until then the parent column holds the
  // source's ID.
  if (treeMode > 0 && !treeLinks.empty()) {
    while (!D->Eof()) {
      TField* parent = D->FieldByName(treeParent);
      auto it = treeLinks.find(parent->AsString());
      // A parent that is null or not among the copied rows keeps its value, as root rows do.
      if (it != treeLinks.end() && !parent->IsNull()) {
        D->Edit();
        WriteLifted(parent, Variant(it->second));
        D->Post();
      }
      D->Next();
    }
    D->First();
  }
}

// ---------------------------------------------------------------------------
// The document behind a reference

TDocument* TDocument::GetXDocument(const std::string& AttrName) {
  TField* field = F(AttrName);
  const std::string value = field->AsString();
  const std::string refClass = GetFieldRefClass(field);
  if (Trim(GetFieldAttrToken(field, 10)) != "1" || IsEmptyOrSpaces(refClass)) return nullptr;
  // A child already open for this class and value is returned again, so repeated calls work on one
  // document instead of opening it twice.
  if (TDocument* child = FindChild(refClass, value)) return child;
  auto* doc = new TDocument(this, "#" + refClass, Date(), this, FSession);
  try {
    if (IsEmptyOrSpaces(value)) {
      // An empty reference gives a new document with this one as its parent, rather than nullptr.
      doc->AddNew(this);
    } else if (FieldAttr3IsSet(field)) {
      doc->CopyFromDocByID(value);
    } else {
      doc->OpenByID(value);
      // With RaiseIfLocked false, a lock held by another user leaves the document open for viewing
      // instead of raising; the result is deliberately not needed here.
      doc->Edit(false, false);
    }
  } catch (...) {
    // The document is removed before the exception goes on, so a failed open leaves no half-opened
    // child behind.
    delete doc;
    throw;
  }
  return doc;
}

// ---------------------------------------------------------------------------
// Aggregates

namespace {

// The dataset of the tree under DS (DS first, then depth first in field
// order) that has a field named Name.
TDataSet* DataSetWithField(TDataSet* DS, const std::string& Name) {
  if (DS->FindField(Name)) return DS;
  for (Integer i = 0; i < DS->Fields()->Count(); ++i)
    if (auto* nested = dynamic_cast<TDataSetField*>(DS->Fields()->Fields(i)))
      if (TDataSet* found = DataSetWithField(nested->NestedDataSet(), Name)) return found;
  return nullptr;
}

bool IsNameChar(char C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_';
}

}  // namespace

// Mode 1 is the average, 2 the minimum, 3 the maximum and any other value the sum. For
// "Lines.Qty*Price" with rows 2*5 and 3*4 the row values are 10 and 12, giving 11, 10, 12 and 22
// respectively. A name without a dot returns the attribute itself and ignores Mode and Link.
double TDocument::Aggregate(Integer Mode, const std::string& AttrName, const std::string& Link) {
  const size_t dot = AttrName.find('.');
  if (dot == std::string::npos) return A(AttrName).AsDouble();
  const std::string part = AttrName.substr(0, dot), expr = AttrName.substr(dot + 1);
  TDataSet* M = DataSetWithField(FData, part);
  if (!M) throw EDocException::CreateFmt(RU("Табличная часть \"%s\" не найдена"), this, {part});
  auto* nested = dynamic_cast<TDataSetField*>(M->FieldByName(part));
  if (!nested) throw EDocException::CreateFmt(RU("Табличная часть \"%s\" не найдена"), this, {part});

  // Accepts a field name or two names around a single operator. Spaces, brackets and a second dot
  // are refused here, before any row is read.
  size_t opPos = std::string::npos;
  for (size_t i = 0; i < expr.size(); ++i) {
    const char c = expr[i];
    if (c == '*' || c == '+' || c == '-' || c == '/') {
      if (opPos != std::string::npos)
        throw EDocException::CreateFmt(RU("Допускается только одна операция в функции Aggregate (\"%s\")."),
                                       this, {expr});
      opPos = i;
    } else if (!IsNameChar(c)) {
      throw EDocException::CreateFmt(RU("Неверный вызов функции Aggregate (\"%s\")."), this, {expr});
    }
  }

  Variant linkValue;
  std::string detailName;
  if (!IsEmptyOrSpaces(Link)) {
    // Link has the form "Master|Detail": the value comes from the current row of the dataset that
    // holds the part, and rows whose Detail field differs are skipped.
    const size_t bar = Link.find('|');
    linkValue = M->FieldByName(Link.substr(0, bar))->AsVariant();
    detailName = bar == std::string::npos ? std::string() : Link.substr(bar + 1);
  }

  TClientDataSet rows(nullptr);
  // The rows are walked in a separate dataset, so the cursor of the table part itself does not
  // move.
  rows.SetData(static_cast<TClientDataSet*>(nested->NestedDataSet())->Data());
  rows.Open();
  // Minimum and maximum start from the opposite extremes, so the first row always replaces the
  // start value.
  double acc = Mode == 2 ? std::numeric_limits<double>::max() : Mode == 3 ? -std::numeric_limits<double>::max() : 0;
  Integer count = 0;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    if (!IsEmptyOrSpaces(Link))
      if (VarCompareValue(rows.FieldByName(detailName)->AsVariant(), linkValue) != vrEqual) continue;
    double value;
    if (opPos == std::string::npos) {
      value = rows.FieldByName(expr)->AsFloat();
    } else {
      const double l = rows.FieldByName(expr.substr(0, opPos))->AsFloat();
      const double r = rows.FieldByName(expr.substr(opPos + 1))->AsFloat();
      switch (expr[opPos]) {
        case '*': value = l * r; break;
        case '+': value = l + r; break;
        case '-': value = l - r; break;
        // The check above lets four operators through, so what remains here is division.
        default:
          if (r == 0) throw EZeroDivide("Floating point division by zero");
          value = l / r;
      }
    }
    if (Mode == 2) {
      if (acc > value) acc = value;
    } else if (Mode == 3) {
      if (acc < value) acc = value;
    } else {
      acc += value;
    }
    ++count;
  }
  // With no matching rows the answer is 0; this also keeps the extreme start values from leaking
  // out and the average from dividing by zero.
  if (count == 0) return 0;
  return Mode == 1 ? acc / count : acc;
}

// ---------------------------------------------------------------------------
// Attached files

TDataSource* TDocument::GetFilesDatasource(const std::string& Category) {
  for (const auto& f : FFiles)
    if (SameText(f.Category, Category)) return f.Source.get();
  TFilesEntry entry;
  entry.Category = Category;
  entry.Files = std::make_unique<TDocumentFilesDataset>(nullptr, FSession);
  entry.Files->OpenFiles(FDocOID, DocID(), Category);
  entry.Source = std::make_unique<TDataSource>(nullptr);
  entry.Source->SetDataSet(entry.Files.get());
  // The lambdas keep the raw pointer because entry is moved into FFiles below; the move changes
  // the owner, not the dataset's address.
  TDataSet* files = entry.Files.get();
  entry.Source->OnDataChange = [this, files](TObject*, TField* Field) {
    DoDocEvent(deOnDataChange, VarArrayOf({ObjectToVariant(files), ObjectToVariant(Field)}));
  };
  // A change of the attached files is a change of the document: it needs
  // edit mode and puts the main dataset in edit state, so that the save
  // sends the document along with its files.
  auto changed = [this, files](Integer Index, const Variant& Params) {
    // Calculated values are not edits by the user, so they neither require edit mode nor put the
    // document in edit state.
    if (files->State() == dsCalcFields || FCalcGuard) return;
    CheckEditMode();
    if (!DocEditingState(FData)) FData->Edit();
    DoDocEvent(Index, Params);
  };
  files->AfterDelete = [changed](TDataSet* D) { changed(deAfterRowDelete, VarArrayOf({ObjectToVariant(D)})); };
  for (Integer i = 0; i < files->Fields()->Count(); ++i) {
    TField* field = files->Fields()->Fields(i);
    field->OnChange = [changed](TField* F) {
      changed(deOnAttChange, VarArrayOf({Variant(F->FieldName()), ObjectToVariant(F)}));
    };
    field->OnValidate = [changed](TField* F) {
      changed(deOnValidate, VarArrayOf({Variant(F->FieldName()), ObjectToVariant(F)}));
    };
  }
  TDataSource* result = entry.Source.get();
  // Insertion keeps FFiles ordered by category, ignoring case as the lookup above does.
  auto pos = std::lower_bound(FFiles.begin(), FFiles.end(), Category, [](const TFilesEntry& e, const std::string& c) {
    return CompareText(e.Category, c) < 0;
  });
  FFiles.insert(pos, std::move(entry));
  return result;
}

// Data source pointers handed out by GetFilesDatasource are invalid after this; the next request
// for a category opens its dataset afresh. CancelEdit uses this to drop unsaved file changes.
void TDocument::FreeFilesDatasets() {
  // Sources first: each points at its dataset.
  for (auto& f : FFiles) f.Source.reset();
  FFiles.clear();
}

void TDocument::AttachFile(const std::string& FileName, const std::string& Category) {
  if (!FileExists(FileName)) throw Exception(RU("Файл \"") + FileName + RU("\" не найден"));
  std::string bytes;
  // The whole file is read before the row is appended, so an unreadable file leaves the dataset
  // untouched.
  if (!ReadFileBytes(ToSysPath(FileName), bytes)) RaiseLastOSError();
  TDataSet* files = GetFilesDatasource(Category)->DataSet();
  files->Append();
  try {
    // These writes fire the OnChange handlers set in GetFilesDatasource, which raise when the
    // document is not in edit mode.
    if (TField* f = files->FindField("NAME")) f->SetAsString(ExtractFileName(FileName));
    if (TField* f = files->FindField("SIZE")) f->SetAsVariant(Variant(static_cast<int64_t>(bytes.size())));
    if (TField* f = files->FindField("DD")) f->SetAsDateTime(Now());
    if (TField* f = files->FindField("DATA")) f->SetAsString(bytes);
    files->Post();
  } catch (...) {
    // A refused file (a document open only for viewing, say) leaves no half row.
    files->Cancel();
    throw;
  }
}

void TDocument::DetachFile(TDataSource* Source, const std::string& Path, const std::string& FileName,
                           bool Overwrite) {
  if (!Source || !Source->DataSet()) throw EDocException(RU("Не указан источник данных файлов"), this);
  TDataSet* files = Source->DataSet();
  // With no current row there is nothing to write: an empty file would
  // pass for the detached one.
  if (!files->Active() || files->IsEmpty()) throw EDocException(RU("В источнике данных нет файла"), this);
  std::string name = FileName;
  if (IsEmptyOrSpaces(name)) {
    // The stored name comes from the server: only its last part counts, so
    // the file lands in Path whatever the name holds.
    name = files->FieldByName("NAME")->AsString();
    // Both separators count on any platform: "a\b/c.txt" gives "c.txt".
    const size_t sep = name.find_last_of("/\\");
    if (sep != std::string::npos) name = name.substr(sep + 1);
    if (IsEmptyOrSpaces(name) || name == "." || name == "..")
      throw EDocException(RU("Недопустимое имя файла \"") + files->FieldByName("NAME")->AsString() + "\"", this);
  }
  const std::string target = IncludeTrailingPathDelimiter(Path) + name;
  // This check comes before the content is read; an existing file is replaced only when the caller
  // asked for it.
  if (FileExists(target) && !Overwrite) throw Exception(RU("Файл \"") + target + RU("\" уже существует!"));
  TField* data = files->FieldByName("DATA");
  const std::string bytes = data->AsString();
  if (!WriteFileAtomically(ToSysPath(target), bytes)) RaiseLastOSError();
}
