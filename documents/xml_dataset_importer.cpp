/*
 * Reads XML as a stream and turns each element named RootNames into a dataset row, with attributes
 * and text going to fields found by name or alias. StartElement opens rows, Characters fills them
 * and EndElement posts them, all steered by the stack of open elements in FNodes and the depth of
 * the current row element in FRootDepth. SaveToTempTable collects rows in the internal dataset and
 * sends them on in packets, SaveToCDS fills the caller's dataset, and Parse just forwards the raw
 * events. Aliases and field definitions must be set up before a run.
 */
#include "documents/xml_dataset_importer.h"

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

constexpr Integer kPacketRows = 300;
constexpr Integer kCancelCheckRows = 35;

std::string Joined(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += (i > from ? "." : "") + parts[i];
  return out;
}

bool Blank(const std::string& s) { return Trim(s).empty(); }

}  // namespace

TSAXParserEh::TSAXParserEh(TComponent* AOwner, TJ3Session* Session)
    : TSAXParser(AOwner),
      FSession(Session),
      FInternal(new TCDS(this, Session)),
      FFieldDefs(std::make_unique<TFieldDefs>(nullptr, FInternal)),
      FWork(FInternal) {
  // Duplicates are detected only in a sorted list. Its order therefore differs from that of
  // FAliasLines and FDBNames, which share their positions and must grow together.
  FAliasIndex.SetSorted(true);
  FAliasIndex.SetDuplicates(dupError);
}

TSAXParserEh::~TSAXParserEh() = default;

void TSAXParserEh::AddAlias(const std::string& aXMLname, const std::string& aDBname) {
  // A plain alias cancels a marker set earlier, so AddAliasAttr has to be the last alias call if
  // its marker is to hold.
  FMarker.clear();
  FMarkerCounter = -1;
  FAliasIndex.Add(aXMLname);  // the duplicate error comes first: nothing else changes
  FAliasLines.Add(aXMLname + "=" + aDBname);
  FDBNames.Add(aDBname);
}

void TSAXParserEh::AddAliasAttr(const std::string& XMLname, const std::string& DBname) {
  AddAlias(XMLname, DBname);
  FMarker = XMLname;
  FMarkerCounter = 0;
}

void TSAXParserEh::Clear() {
  FAliasLines.Clear();
  FAliasIndex.Clear();
  FDBNames.Clear();
  FFieldDefs->Clear();
  FNodes.clear();
  FRootDepth = kNone;
  FFindRoot = false;
}

std::string TSAXParserEh::NodeChain() const { return Joined(FNodes, 0, FNodes.size()); }

std::string TSAXParserEh::RelativePath() const {
  // FRootDepth counts the row element itself, so the first name below it has that index: with doc,
  // row, price open and row at depth 2, the path is "price".
  if (FRootDepth == kNone || Depth() < FRootDepth) return {};
  return Joined(FNodes, size_t(FRootDepth), FNodes.size());
}

TField* TSAXParserEh::FindFieldFor(TDataSet* ds, const std::string& name) {
  std::string look = name;
  const Integer fields = ds->Fields()->Count();
  // For the marker element the column is named by an attribute value, not by the element: the text
  // of a marked element whose attribute says PRICE goes to PRICE. The counter returns to 0 after
  // as many values as the dataset has fields; with 3 fields it runs 1, 2, 0.
  if (!FMarker.empty() && name == FMarker && fields > 0) {
    look = FMarkerValue;
    if (++FMarkerCounter > fields - 1) FMarkerCounter = 0;
  }
  TField* f = ds->FindField(look);
  if (!f) {
    // A field of the same name wins over an alias. The position in FAliasLines is also the
    // position of the column name in FDBNames.
    for (Integer i = 0; i < FAliasLines.Count(); ++i) {
      const std::string& line = FAliasLines[i];
      if (AnsiSameText(line.substr(0, line.find('=')), look)) {
        f = ds->FindField(FDBNames[i]);
        break;
      }
    }
  }
  // A nested dataset cannot take text, so it counts as not found. Callers skip a null result,
  // which means that unknown elements and attributes are ignored.
  return f && f->DataType() != ftDataSet ? f : nullptr;
}

TField* TSAXParserEh::NestedField(std::string* below) {
  TField* nested = nullptr;
  TDataSet* ds = FWork;
  // Descends from the row element as long as the names are dataset fields, and so ends at the
  // deepest nested dataset on the path.
  for (size_t i = size_t(FRootDepth); i < FNodes.size() && ds; ++i) {
    TField* f = ds->FindField(FNodes[i]);
    if (!f || f->DataType() != ftDataSet) break;
    nested = f;
    ds = static_cast<TDataSetField*>(f)->NestedDataSet();
  }
  if (nested && below) {
    // Searches back from the innermost element for the nested field; what follows is the path
    // inside its dataset. For order, items, price with items nested, that is "price".
    size_t j = FNodes.size();
    while (j > 0 && FNodes[j - 1] != nested->FieldName()) --j;
    *below = Joined(FNodes, j, FNodes.size());
  }
  return nested;
}

void TSAXParserEh::StartElement(const std::string& q, TSXPAttributeList* attributes) {
  FNodes.push_back(q);
  // While a row is open, an inner element of the same name is not taken for a new row.
  if (FRootDepth == kNone && q == RootNames) {
    FFindRoot = true;
    if (OnFindRoot) OnFindRoot(this);  // may refuse this element
    if (FFindRoot) FRootDepth = Depth();
  }
  if (FRootDepth == kNone || Depth() < FRootDepth) return;
  if (Depth() == FRootDepth) FWork->Append();
  TDataSet* target = FWork;
  std::string prefix = RelativePath();
  std::string below;
  if (TField* nested = NestedField(&below)) {
    target = static_cast<TDataSetField*>(nested)->NestedDataSet();
    // Without a marker the counter never rises above 0, so each nested element starts a row. With
    // one, a new row waits until the counter has wrapped, as several elements together make up a
    // single row.
    if (q == nested->FieldName() && FMarkerCounter <= 0) target->Append();
    prefix = below;
  }
  for (Integer i = 0; i < attributes->Count(); ++i) {
    const TSXPAttribute* a = attributes->Items(i);
    // The value is kept for the text that follows, where FindFieldFor uses it as the column name.
    // If the element has several attributes, the last one counts.
    if (!FMarker.empty() && q == FMarker)
      FMarkerValue = a->Value;
    else
      FMarkerCounter = 0;
    if (TField* f = FindFieldFor(target, prefix.empty() ? a->QName : prefix + "." + a->QName))
      SetFieldFromXmlText(f, a->Value, false, Formats, FSettings);
  }
}

void TSAXParserEh::Characters(const std::string& text) {
  if (FRootDepth == kNone || Depth() < FRootDepth) return;
  TDataSet* target = FWork;
  std::string name = RelativePath();
  std::string below;
  if (TField* nested = NestedField(&below)) {
    target = static_cast<TDataSetField*>(nested)->NestedDataSet();
    name = below;
    // Text directly inside the nested element has no path below it, so it is looked up under the
    // element's own name within the nested dataset.
    if (Blank(name) && FNodes.back() == nested->FieldName()) name = nested->FieldName();
  }
  // Text directly inside the row element is looked up under the row element's name, which an alias
  // can map to a column.
  if (Blank(name) && Depth() == FRootDepth) name = RootNames;
  if (TField* f = FindFieldFor(target, name)) SetFieldFromXmlText(f, text, true, Formats, FSettings);
}

void TSAXParserEh::EndElement() {
  // The closing element is still on the stack here and is popped at the end, so the depth compares
  // equal for the row element itself.
  if (FRootDepth != kNone && Depth() == FRootDepth) {
    // Nested rows still being inserted go in with their main row.
    for (TDataSet* nested : FWork->NestedDataSets()) PostIfEditing(nested);
    PostIfEditing(FWork);
    ++FRowCount;
    // With 700 rows, packets go out at 300 and 600, and the end of the document sends the
    // remaining 100.
    if (FRowCount % kPacketRows == 0) SendPacket();
    if (FRowCount % kCancelCheckRows == 0) OperationManager().CheckCancel(false);
    FRootDepth = kNone;
    FFindRoot = false;
  }
  if (!FNodes.empty()) FNodes.pop_back();
}

void TSAXParserEh::SendPacket() {
  // When filling the caller's dataset there is nothing to send, and so no row count is shown
  // either.
  if (FMode != mTempTable) return;
  std::string aliases;
  for (Integer i = 0; i < FAliasLines.Count(); ++i) aliases += FAliasLines[i] + "\r\n";
  SendRowsToTempTable(FSession, FInternal, FTempTableName, aliases, FRecreate);
  // Only the first packet of a run asks for the table to be recreated; a later one doing so would
  // lose the rows already sent.
  FRecreate = false;
  ShowRowCount();
}

void TSAXParserEh::ShowRowCount() {
  if (!ShowProgress) return;
  OperationManager().Step(RootNames + RU(": Обработано строк ") + std::to_string(FRowCount), true);
  OperationManager().CheckCancel(false);
}

void TSAXParserEh::Route() {
  // Parse assigns the same handlers for its own purpose, so they are set again before each import.
  OnStartElement = [this](const std::string&, const std::string&, const std::string& q, TSXPAttributeList* a) {
    FRun.Guard([&] { StartElement(q, a); });
  };
  OnEndElement = [this](const std::string&, const std::string&, const std::string&) {
    FRun.Guard([&] { EndElement(); });
  };
  OnCharacters = [this](const std::string& text) { FRun.Guard([&] { Characters(text); }); };
  OnEndDocument = [this] { FRun.Guard([&] { SendPacket(); }); };
  FRun.WireErrors(*this);
}

void TSAXParserEh::ParseIntoDataset() {
  FRowCount = 0;
  FRun.Reset();
  FNodes.clear();
  Route();
  FSettings = Formats.Settings();
  FRun.RunParse(ShowProgress, [this] { TSAXParser::Parse(); });
}

Integer TSAXParserEh::SaveToTempTable(const std::string& aTempTableName) {
  if (!FSession) throw Exception("SaveToTempTable: no session");
  FMode = mTempTable;
  // An open dataset from an earlier run is closed first, so that the new one is created from the
  // current field definitions.
  if (FInternal->Active()) FInternal->Close();
  FInternal->DisableControls();
  FInternal->FieldDefs()->Assign(FFieldDefs.get());
  FInternal->CreateDataSet();
  FInternal->SetLogChanges(false);
  FInternal->EnableControls();
  FRecreate = true;
  FTempTableName = aTempTableName;
  FWork = FInternal;
  ParseIntoDataset();
  return FRowCount;
}

Integer TSAXParserEh::SaveToCDS(TCDS* aCDS) {
  if (!aCDS) throw Exception("SaveToCDS: no dataset");
  FMode = mDataSet;
  // The caller keeps ownership of the dataset. FWork is set back to the internal one on success
  // and on failure alike, so no pointer to it outlives the call.
  FWork = aCDS;
  aCDS->DisableControls();
  try {
    ParseIntoDataset();
  } catch (...) {
    aCDS->EnableControls();
    FWork = FInternal;
    throw;
  }
  aCDS->EnableControls();
  FWork = FInternal;
  return FRowCount;
}

// Builds no rows and does not track the open elements, so NodeChain stays empty during this run.
// One text parameter carries the qualified name, the characters or the error message, depending on
// the event type.
void TSAXParserEh::Parse() {
  FMode = mEvents;
  FRun.Reset();
  FNodes.clear();
  const auto fire = [this](TSaxParserEhEventType type, const std::string& ns, const std::string& local,
                           const std::string& text, TSXPAttributeList* a) {
    FRun.Guard([&] {
      if (OnEvent) OnEvent(type, ns, local, text, a);
    });
  };
  OnStartElement = [fire](const std::string& ns, const std::string& local, const std::string& q,
                          TSXPAttributeList* a) { fire(speStartElement, ns, local, q, a); };
  OnEndElement = [fire](const std::string& ns, const std::string& local, const std::string& q) {
    fire(speEndElement, ns, local, q, nullptr);
  };
  OnEndDocument = [fire] { fire(speEndDocument, "", "", "", nullptr); };
  OnCharacters = [fire](const std::string& text) { fire(speCharacters, "", "", text, nullptr); };
  // Ordinary and fatal errors arrive as the same event, and the position in the document is not
  // passed on.
  OnError = OnFatalError = [fire](Integer, Integer, const std::string& message) {
    fire(speError, "", "", message, nullptr);
  };
  FRun.RunParse(ShowProgress, [this] { TSAXParser::Parse(); });
}
