/*
 * Turns the events of an XML parse into rows of a main dataset and its nested datasets. Either
 * save call sets the working dataset and enters ParseIntoDataset, which routes the parser's events
 * here and resolves the mappings to fields before parsing. A start element appends rows, takes
 * attribute values and notes which mappings want its text; an end element posts the rows it
 * started. The two element paths, the current root and a stack with one frame per open element
 * carry the state between events.
 */
#include "documents/mapped_xml_importer.h"

#include <algorithm>

#include "platform/db/dataset.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/object_fields.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/local_datasets.h"
#include "session/operation_manager.h"
#include "session/session_datasets.h"

namespace {

// Empty parts are kept and the result holds at least one part, so Map can take back() even for an
// empty path.
std::vector<std::string> SplitDots(const std::string& path) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t dot = path.find('.', from);
    parts.push_back(path.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) return parts;
    from = dot + 1;
  }
}

void DropLastSegment(std::string& path) {
  const size_t slash = path.rfind('\\');
  path.erase(slash == std::string::npos ? 0 : slash);
}

void AddSegment(std::string& path, const std::string& name) { path = path.empty() ? name : path + "\\" + name; }

TFieldDef* FindDef(TFieldDefs* defs, const std::string& name) {
  for (Integer i = 0; i < defs->Count(); ++i)
    if (SameText(defs->Items(i)->Name(), name)) return defs->Items(i);
  return nullptr;
}

// The mapping's condition on its element: none, or an attribute of that
// name with exactly that value.
bool ConditionHolds(const TJ3SAXParserField& m, TSXPAttributeList* attributes) {
  if (m.FieldNameAttribute().empty()) return true;
  const TSXPAttribute* a = attributes->GetItem(m.FieldNameAttribute());
  return a && a->Value == m.FieldNameAttributeValue();
}

}  // namespace

// ---- mappings and roots ------------------------------------------------------

TJ3SAXParserField* TJ3SAXParserField::Map(const std::string& RelativeFieldPath, const std::string& RelativePath,
                                          const std::string& AttributeName, TFieldType FieldType, Integer Size,
                                          bool Required) {
  const std::string path = FPath.empty() ? RelativePath : RelativePath.empty() ? FPath : FPath + "\\" + RelativePath;
  return FRoot->Map(FFieldPath + "." + RelativeFieldPath, path, AttributeName, FieldType, Size, Required);
}

TJ3SAXParserField* TJ3SAXParserRoot::Map(const std::string& FieldPath, const std::string& Path,
                                         const std::string& AttributeName, TFieldType FieldType, Integer Size,
                                         bool Required) {
  const std::vector<std::string> parts = SplitDots(FieldPath);
  // For Lines.Price the loop requires a nested dataset definition Lines and adds Price to its
  // children. The whole path is checked before anything is added, so a refused one changes
  // nothing. Without a type nothing is checked here, and the path is first matched against real
  // fields in Resolve.
  if (FieldType != ftUnknown) {
    TFieldDefs* defs = FParser->FieldDefs();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      TFieldDef* d = FindDef(defs, parts[i]);
      if (!d) throw Exception(RU("Не найдено определение поля \"") + parts[i] + "\"");
      if (d->DataType() != ftDataSet)
        throw Exception(RU("Поле \"") + parts[i] + RU("\" не определяет вложенный набор данных"));
      defs = d->ChildDefs();
    }
    defs->Add(parts.back(), FieldType, Size, Required);
  }
  auto m = std::make_unique<TJ3SAXParserField>();
  m->FRoot = this;
  m->FFieldPath = FieldPath;
  m->FParts = parts;
  m->FPath = Path;
  m->FAttributeName = AttributeName;
  TJ3SAXParserField* raw = m.get();
  FFields.push_back(std::move(m));
  // FFields owns the mappings; FIndex holds plain pointers to them in path order, which is the
  // order StartElement meets them in.
  auto at = std::lower_bound(FIndex.begin(), FIndex.end(), Path,
                             [](const TJ3SAXParserField* f, const std::string& p) { return f->Path() < p; });
  FIndex.insert(at, raw);
  return raw;
}

TJ3SAXParserField* TJ3SAXParserRoot::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FIndex[size_t(Index)];
}

// ---- the parser ----------------------------------------------------------------

TJ3SAXParser::TFrame& TJ3SAXParser::TStack::Push() {
  // A frame is cleared when taken, not when popped, so its vectors keep their capacity. Growing
  // moves the frames, so a reference from one Push must not be used after the next.
  if (Depth == Frames.size()) Frames.resize(Frames.size() + 16);
  TFrame& f = Frames[Depth++];
  f.Datasets.clear();
  f.Texts.clear();
  return f;
}

TJ3SAXParser::TJ3SAXParser(TComponent* AOwner, TJ3Session* Session)
    : TSAXParser(AOwner),
      FSession(Session),
      FInternal(std::make_unique<TCDS>(nullptr, Session)),
      FFieldDefs(std::make_unique<TFieldDefs>(nullptr, FInternal.get())) {}

TJ3SAXParser::~TJ3SAXParser() { Clear(); }

void TJ3SAXParser::SetFieldDefs(TFieldDefs* Value) { FFieldDefs->Assign(Value); }

void TJ3SAXParser::AddAlias(const std::string& XmlName, const std::string& DbName) {
  FAliasLines.push_back(XmlName + "=" + DbName);
}

TJ3SAXParserRoot* TJ3SAXParser::AddRoot(const std::string& Path) {
  auto r = std::make_unique<TJ3SAXParserRoot>();
  r->FParser = this;
  r->FPath = Path;
  FRoots.push_back(std::move(r));
  return FRoots.back().get();
}

TJ3SAXParserRoot* TJ3SAXParser::FindRoot(const std::string& Path) const {
  for (const auto& r : FRoots)
    if (r->Path() == Path) return r.get();
  return nullptr;
}

TJ3SAXParserRoot* TJ3SAXParser::Root(Integer Index) const {
  if (Index < 0 || Index >= RootCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FRoots[size_t(Index)].get();
}

void TJ3SAXParser::Clear() {
  FRowCount = 0;
  FAliasLines.clear();
  FTempTableName.clear();
  if (FInternal && FInternal->Active()) FInternal->Close();
  FWork = nullptr;
  // The current root and the frames hold plain pointers to roots and mappings, so they are dropped
  // before FRoots destroys those.
  FCurrent = nullptr;
  FStack.Clear();
  FRoots.clear();
  FFieldDefs->Clear();
}

void TJ3SAXParser::Resolve(TJ3SAXParserRoot& root) {
  for (TJ3SAXParserField* m : root.FIndex) {
    m->FField = nullptr;
    m->FIsDataset = false;
    m->FNested = nullptr;
    m->FDeferred = false;
    m->FDeferredValue.clear();
    TDataSet* ds = FWork;
    // Each part is looked up in the dataset the part before it led to. If Lines in Lines.Price is
    // an ordinary field, ds becomes null and the mapping ends up unresolved.
    for (const std::string& part : m->FParts) {
      TField* f = ds ? ds->FindField(part) : nullptr;
      if (!f) {
        m->FField = nullptr;  // unresolved: skipped, the others still work
        m->FIsDataset = false;
        break;
      }
      m->FField = f;
      m->FIsDataset = f->DataType() == ftDataSet;
      m->FNested = m->FIsDataset ? static_cast<TDataSetField*>(f)->NestedDataSet() : nullptr;
      ds = m->FNested;
    }
  }
  // Needs a second pass, because it compares against the FNested of every mapping in the root.
  for (TJ3SAXParserField* m : root.FIndex) {
    if (!m->FField || m->FIsDataset) continue;
    if (m->FField->DataSet() == FWork) {
      m->FDeferred = m->FIsAbsolutePath;
      continue;
    }
    // A value whose element lies above the element that starts its row.
    for (TJ3SAXParserField* d : root.FIndex) {
      if (!d->FIsDataset || d->FNested != m->FField->DataSet()) continue;
      // Path lengths decide. For rows started by Group\Line (10), an attribute of Group (5) is
      // deferred, while Group\Line\Price (16) is written directly. For an absolute value path the
      // root's path and a backslash are added, so that a row path relative to the root is measured
      // from the same start.
      const size_t rowPath = m->FIsAbsolutePath ? root.Path().size() + 1 + d->Path().size() : d->Path().size();
      if (m->Path().size() < rowPath) {
        m->FDeferred = true;
        break;
      }
    }
  }
}

void TJ3SAXParser::SetField(TField* field, const std::string& text, bool append) {
  SetFieldFromXmlText(field, text, append, Formats, FSettings);
}

// Deferred values are copied in only here, so a row gets what was remembered when it began, and
// several rows can share one value.
void TJ3SAXParser::AppendRow(TDataSet* ds) {
  ds->Append();
  ++FRowCount;
  for (TJ3SAXParserField* m : FCurrent->FIndex)
    if (m->FDeferred && m->FField && m->FField->DataSet() == ds) SetField(m->FField, m->FDeferredValue, false);
}

void TJ3SAXParser::StartElement(const std::string& name, TSXPAttributeList* attributes) {
  TFrame& top = FStack.Push();
  AddSegment(FAbsPath, name);
  if (FCurrent) {
    AddSegment(FRelPath, name);
  } else {
    // Roots are looked for only while none is open, so a root whose path lies inside another's is
    // not started there.
    FCurrent = FindRoot(FAbsPath);
    if (!FCurrent) return;
    // The root's own element has the empty relative path. FCurrent must be set by now, since
    // AppendRow reads the mappings through it.
    FRelPath.clear();
    AppendRow(FWork);
  }
  for (TJ3SAXParserField* m : FCurrent->FIndex) {
    const std::string& place = m->FIsAbsolutePath ? FAbsPath : FRelPath;
    if (m->FIsDataset && m->Path() == place && ConditionHolds(*m, attributes)) {
      AppendRow(m->FNested);
      top.Datasets.push_back(m->FNested);
    }
  }
  // Values are taken after all rows of this element have been started, so that an attribute of the
  // element that starts a row lands in the new row.
  for (TJ3SAXParserField* m : FCurrent->FIndex) {
    const std::string& place = m->FIsAbsolutePath ? FAbsPath : FRelPath;
    if (m->FIsDataset || !m->FField || m->Path() != place || !ConditionHolds(*m, attributes)) continue;
    if (m->AttributeName().empty()) {
      top.Texts.push_back(m);
    } else if (const TSXPAttribute* a = attributes->GetItem(m->AttributeName())) {
      if (m->FDeferred)
        m->FDeferredValue = a->Value;
      else
        SetField(m->FField, a->Value, false);
    }
  }
}

void TJ3SAXParser::Characters(const std::string& text) {
  TFrame* top = FStack.Top();
  if (!top) return;
  // Only the top frame is used, so a child element's text does not reach its parent's mappings.
  // One text may arrive in several calls, hence the appending: 12 and then .5 leave 12.5 in a
  // deferred value.
  for (TJ3SAXParserField* m : top->Texts) {
    if (m->FDeferred)
      m->FDeferredValue += text;
    else
      SetField(m->FField, text, true);
  }
}

void TJ3SAXParser::EndElement() {
  if (FCurrent) {
    if (TFrame* top = FStack.Top())
      for (TDataSet* ds : top->Datasets) PostIfEditing(ds);
    // With a relative path, an attribute of Group serves the rows started inside that Group and is
    // forgotten when it closes. This must run before the segment is dropped, while FRelPath still
    // names the closing element.
    for (TJ3SAXParserField* m : FCurrent->FIndex)
      if (m->FDeferred && m->Path() == FRelPath) m->FDeferredValue.clear();
    DropLastSegment(FRelPath);
    // Elements below the root have longer paths, so this holds only for the root's own end. Nested
    // rows are posted before the main row that contains them.
    if (FAbsPath == FCurrent->Path()) {
      for (TDataSet* nested : FWork->NestedDataSets()) PostIfEditing(nested);
      PostIfEditing(FWork);
      FCurrent = nullptr;
    }
  }
  FStack.Pop();
  DropLastSegment(FAbsPath);
}

// An empty table name marks a SaveToCDS run, whose rows are already in the caller's dataset.
void TJ3SAXParser::EndDocument() {
  if (FTempTableName.empty()) return;
  std::string aliases;
  for (const std::string& line : FAliasLines) aliases += line + "\r\n";
  SendRowsToTempTable(FSession, FInternal.get(), FTempTableName, aliases, FRecreate);
  FRecreate = false;
  ShowRowCount();
}

void TJ3SAXParser::ShowRowCount() {
  if (!ShowProgress) return;
  OperationManager().Step(RU("Обработано строк ") + std::to_string(FRowCount), true);
  OperationManager().CheckCancel(false);
}

void TJ3SAXParser::Route() {
  // Without a working dataset (a plain Parse after a run) nothing is mapped.
  OnStartElement = [this](const std::string&, const std::string& local, const std::string&, TSXPAttributeList* a) {
    if (FWork) FRun.Guard([&] { StartElement(local, a); });
  };
  OnEndElement = [this](const std::string&, const std::string&, const std::string&) {
    if (FWork) FRun.Guard([&] { EndElement(); });
  };
  OnCharacters = [this](const std::string& text) {
    if (FWork) FRun.Guard([&] { Characters(text); });
  };
  OnEndDocument = [this] {
    if (FWork) FRun.Guard([&] { EndDocument(); });
  };
  FRun.WireErrors(*this);
}

void TJ3SAXParser::ParseIntoDataset() {
  FRowCount = 0;
  FRun.Reset();
  FStack.Depth = 0;
  FRelPath.clear();
  Route();
  FSettings = Formats.Settings();
  // Resolved anew for each run, because the pointers belong to the fields of one working dataset;
  // FWork must be set and open by now.
  for (const auto& r : FRoots) Resolve(*r);
  FRun.RunParse(ShowProgress, [this] { TSAXParser::Parse(); });
}

Integer TJ3SAXParser::SaveToTempTable(const std::string& TableName) {
  if (!FSession) throw Exception("SaveToTempTable: no session");
  FRowCount = 0;
  FTempTableName = TableName;
  FRecreate = true;
  FCurrent = nullptr;
  FAbsPath.clear();
  if (!FInternal) FInternal = std::make_unique<TCDS>(nullptr, FSession);
  if (FInternal->Active()) FInternal->Close();
  FInternal->DisableControls();
  FInternal->FieldDefs()->Assign(FFieldDefs.get());
  FInternal->CreateDataSet();
  FInternal->SetLogChanges(false);
  FInternal->EnableControls();
  FWork = FInternal.get();
  // The destructor also runs when the parse raises. With FWork null again, the handlers left in
  // place ignore a later plain Parse.
  struct Done {
    TJ3SAXParser& P;
    ~Done() {
      P.FTempTableName.clear();
      P.FWork = nullptr;
    }
  } done{*this};
  ParseIntoDataset();
  return FRowCount;
}

Integer TJ3SAXParser::SaveToCDS(TCDS* Dataset) {
  if (!Dataset) throw Exception("SaveToCDS: no dataset");
  FRowCount = 0;
  FTempTableName.clear();
  FRecreate = true;
  FCurrent = nullptr;
  FAbsPath.clear();
  FWork = Dataset;
  Dataset->DisableControls();
  // Enables the controls again on failure too, matching the one DisableControls above.
  struct Done {
    TJ3SAXParser& P;
    TDataSet* D;
    ~Done() {
      D->EnableControls();
      P.FWork = nullptr;
    }
  } done{*this, Dataset};
  ParseIntoDataset();
  // One main row with three nested rows counts as 4.
  return FRowCount;
}
