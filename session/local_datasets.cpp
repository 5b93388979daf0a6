/*
 * Builds datasets and dBase tables from structure texts and copies rows between a dataset and a
 * dBase file in both directions. SplitStructure cuts the text for CreateCDSStructure and
 * AddDbfDefs, which read the type letters differently. Writing to a file pairs fields by name
 * through MatchFields, whereas loading pairs them by position; both move values through
 * CopyFieldValue. The TCDS methods pass their own dataset to the free functions.
 */
#include "session/local_datasets.h"

#include <map>
#include <vector>

#include "foundation/text_helpers.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/dataset_guards.h"
#include "session/integer_text.h"

namespace {

// Rows loaded between two progress steps; a cancel is noticed only at such a step.
constexpr Integer kRowsPerStep = 500;

struct TStructureItem {
  std::string Name, Type, Size, Precision, Label;
};

// For example, "[ID|N|10][NAME|S|40||Title]" gives ID, N, 10 and two empty parts, then NAME, S,
// 40, an empty precision and Title. A last item without its "]" runs to the end of the text.
std::vector<TStructureItem> SplitStructure(const std::string& Structure) {
  std::string text;
  for (char c : Structure)
    if (c != '[') text += c;
  text = Trim(text);
  std::vector<TStructureItem> items;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(']', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> parts;
    const std::string item = text.substr(start, end - start);
    size_t p = 0;
    for (;;) {
      const size_t bar = item.find('|', p);
      parts.push_back(Trim(item.substr(p, bar == std::string::npos ? std::string::npos : bar - p)));
      if (bar == std::string::npos) break;
      p = bar + 1;
    }
    // Short items are padded and parts beyond the fifth dropped, so the five indexes below exist.
    parts.resize(5);
    items.push_back({parts[0], parts[1], parts[2], parts[3], parts[4]});
    start = end + 1;
  }
  return items;
}

// "X:\\dir" as "X:\dir": a doubled separator after the drive, once.
std::string ReduceDrive(std::string FileName) {
  const size_t at = FileName.find(":\\\\");
  if (at != std::string::npos) FileName.erase(at + 1, 1);
  return FileName;
}

// A missing part counts as 0 here, while CreateCDSStructure leaves the size or precision of its
// definition unset.
Integer PartInt(const std::string& Part) { return Part.empty() ? 0 : DecimalToInt(Part); }

// Adds the dBase definitions of Structure to Table; the labels by name.
std::map<std::string, std::string> AddDbfDefs(TDbf& Table, const std::string& Structure) {
  // The old definitions go first, so an item that raises leaves the table with the definitions of
  // the items before it.
  Table.DbfFieldDefs().clear();
  std::map<std::string, std::string> labels;
  for (const TStructureItem& item : SplitStructure(Structure)) {
    if (item.Name.empty()) throw Exception(Format(RU("В строке структуры не указано имя поля. %s"), {Structure}));
    if (item.Type.empty()) throw Exception(Format(RU("В строке структуры не указан тип поля \"%s\"."), {item.Name}));
    // Only the first character counts, and its case matters: "Numeric" is read as N, but "n" is
    // refused.
    const char letter = item.Type[0];
    switch (letter) {
      case 'C':
      case 'S':
        Table.AddDbfField(item.Name, 'C', PartInt(item.Size));
        break;
      case 'N':
        Table.AddDbfField(item.Name, 'N', PartInt(item.Size), PartInt(item.Precision));
        break;
      case 'F':
        // The table's own float: as wide as dBase allows, 8 decimals.
        Table.AddDbfField(item.Name, 'F', 20, 8);
        break;
      case '+': case '@': case 'B': case 'D': case 'G': case 'I': case 'L': case 'M': case 'O':
        // These kinds take no size from the text; size and precision parts are ignored.
        Table.AddDbfField(item.Name, letter);
        break;
      default:
        throw Exception(Format(RU("Неизвестный символ типа поля DBF \"%s\"."), {item.Type}));
    }
    if (!item.Label.empty()) labels[item.Name] = item.Label;
  }
  return labels;
}

// The index among TableNames of the field each dataset field goes to (the
// same name, else its first 10 characters), -1 where there is none. Two
// dataset fields meeting in one table field raise.
std::vector<int> MatchFields(TDataSet& DataSet, const std::vector<std::string>& TableNames) {
  const auto find = [&](const std::string& name) {
    for (size_t k = 0; k < TableNames.size(); ++k)
      if (SameText(TableNames[k], name)) return int(k);
    return -1;
  };
  std::vector<int> targets;
  std::map<int, std::string> taken;
  for (Integer i = 0; i < DataSet.FieldCount(); ++i) {
    const std::string name = DataSet.Fields()->Fields(i)->FieldName();
    int target = find(name);
    // The full name is tried first, so the cut name serves only as a fallback: CUSTOMER_NAME finds
    // CUSTOMER_N when the table has no longer match.
    if (target < 0) target = find(name.substr(0, dbase::kMaxNameLength));
    if (target >= 0) {
      // emplace keeps the earlier field when the target is taken, so the message can name both.
      // CUSTOMER_NAME and CUSTOMER_NO would meet in CUSTOMER_N this way.
      auto [it, fresh] = taken.emplace(target, name);
      if (!fresh)
        throw Exception("Fields " + it->second + " and " + name + " would both be written into the dBase field " +
                        TableNames[size_t(target)]);
    }
    targets.push_back(target);
  }
  return targets;
}

}  // namespace

// A null takes the variant path even for a 64-bit field, since a plain integer cannot carry it.
void CopyFieldValue(TField* From, TField* To) {
  if (To->DataType() == ftLargeint && !From->IsNull())
    To->SetAsLargeInt(From->AsLargeInt());
  else
    To->SetAsVariant(From->AsVariant());
}

// ---- TCDS ----------------------------------------------------------------------------

TCDS::TCDS(TComponent* AOwner, TJ3Session* Session) : TCustomCDS(AOwner, Session) {}

Integer TCDS::ApplyUpdates(Integer) { throw Exception("TCDS: ApplyUpdates not allowed"); }

bool TCDS::CreateStructure(const std::string& Structure) {
  FreeProvider();
  SetProviderName("");
  return CreateCDSStructure(Structure, *this);
}

Integer TCDS::SaveToDBF(const std::string& FileName, const std::string& Structure) {
  return CopyDataSetToDbf(*this, FileName, Structure, false);
}

Integer TCDS::AppendToDBF(const std::string& FileName, const std::string& Structure) {
  return CopyDataSetToDbf(*this, FileName, Structure, true);
}

Integer TCDS::LoadFromDBF(const std::string& FileName, TLoadMode Mode) {
  return LoadDataSetFromDbf(Session(), *this, FileName, Mode);
}

// ---- structures ----------------------------------------------------------------------

bool CreateCDSStructure(const std::string& Structure, TDataSet& DataSet) {
  // The dataset is closed and emptied of definitions before the text is checked, so a faulty item
  // leaves it closed with a partial list.
  DataSet.Close();
  DataSet.FieldDefs()->Clear();
  std::vector<std::string> labels;
  const std::vector<TStructureItem> items = SplitStructure(Structure);
  for (size_t i = 0; i < items.size(); ++i) {
    const TStructureItem& item = items[i];
    // Error messages count the items from 0.
    const std::string number = IntToStr(Integer(i));
    if (item.Type.empty()) throw Exception(RU("В структуре не указан тип поля c номером ") + number);
    TFieldDef* def = DataSet.FieldDefs()->AddFieldDef();
    const char letter = item.Type[0];
    switch (letter) {
      case 'D': def->SetDataType(ftDate); break;
      case 'L': def->SetDataType(ftBoolean); break;
      // The precision is compared as text: "[A|N|10]" and "[A|N|10|0]" give integers, "[A|N|10|2]"
      // a float, and so does a precision of "00".
      case 'N': def->SetDataType(item.Precision.empty() || item.Precision == "0" ? ftInteger : ftFloat); break;
      case 'S': def->SetDataType(ftString); break;
      default: throw Exception(RU("Неизвестный тип поля ") + item.Name);
    }
    if (item.Name.empty()) throw Exception(RU("Пустое имя поля c номером ") + number);
    def->SetName(item.Name);
    // For N the precision has already chosen the type and the size is unused. For the other
    // letters a precision without a size is ignored.
    if (!item.Size.empty() && letter != 'N') {
      def->SetSize(DecimalToInt(item.Size));
      if (!item.Precision.empty()) def->SetPrecision(DecimalToInt(item.Precision));
    }
    labels.push_back(item.Label);
  }
  if (auto* table = dynamic_cast<TDbf*>(&DataSet)) {
    // A dBase table has its own definition list, which must be filled from the general one before
    // the file is created.
    table->CopyFieldDefs(*DataSet.FieldDefs());
    table->CreateTable();
  } else if (auto* cds = dynamic_cast<TClientDataSet*>(&DataSet)) {
    cds->CreateDataSet();
  } else {
    DataSet.Open();
  }
  // Labels go by position, so they are skipped when the dataset is not open or has another number
  // of fields than the text has items.
  if (DataSet.Active() && Integer(labels.size()) == DataSet.FieldCount())
    for (size_t i = 0; i < labels.size(); ++i)
      if (!labels[i].empty()) DataSet.Fields()->Fields(Integer(i))->SetDisplayLabel(labels[i]);
  return true;
}

Integer CreateDbfStructure(TDbf& Table, const std::string& Structure) {
  // The text is parsed before the table is closed and created, so a faulty one raises before any
  // file is written.
  const std::map<std::string, std::string> labels = AddDbfDefs(Table, Structure);
  Table.Close();
  Table.CreateTable();
  Table.Open();
  // Labels belong to the field objects, so they wait until the table is open; a name without a
  // field is passed over.
  for (const auto& [name, label] : labels)
    if (TField* f = Table.FindField(name)) f->SetDisplayLabel(label);
  return Table.FieldCount();
}

// ---- copies --------------------------------------------------------------------------

Integer CopyDataSetToDbf(TDataSet& DataSet, const std::string& FileName, const std::string& Structure,
                         bool Append) {
  TDbf table(nullptr);
  table.SetFileName(ReduceDrive(FileName));
  // Appending to a missing file creates it. When an existing file is appended to, Structure is not
  // read at all.
  if (!Append || !FileExists(table.FileName())) {
    if (Structure.empty()) {
      DataSet.FieldDefs()->Update();
      table.CopyFieldDefs(*DataSet.FieldDefs());
    } else {
      AddDbfDefs(table, Structure);
    }
    // The fields must not meet before an existing file is replaced.
    std::vector<std::string> names;
    for (const dbase::Field& f : table.DbfFieldDefs()) names.push_back(f.Name);
    MatchFields(DataSet, names);
    table.CreateTable();
  }
  table.Open();
  // The match is repeated on the opened table, because an existing file brings its own fields. A
  // dataset field without a counterpart gets a null target and is not written.
  std::vector<std::string> names;
  for (Integer i = 0; i < table.FieldCount(); ++i) names.push_back(table.Fields()->Fields(i)->FieldName());
  std::vector<TField*> targets;
  for (int k : MatchFields(DataSet, names)) targets.push_back(k < 0 ? nullptr : table.Fields()->Fields(k));
  Integer rows = 0;
  {
    TControlsDisabled controls(DataSet);
    // The scan starts at the first row wherever the cursor stood and leaves the dataset at its
    // end.
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
      table.Append();
      for (Integer i = 0; i < DataSet.FieldCount(); ++i)
        if (TField* to = targets[size_t(i)]) CopyFieldValue(DataSet.Fields()->Fields(i), to);
      table.Post();
      ++rows;
    }
  }
  table.Close();
  return rows;
}

Integer LoadDataSetFromDbf(TJ3Session* Session, TDataSet& DataSet, const std::string& FileName, TLoadMode Mode) {
  if (auto* own = dynamic_cast<TJ3ClientDataset*>(&DataSet)) {
    own->FreeProvider();
  } else if (auto* cds = dynamic_cast<TClientDataSet*>(&DataSet); cds && Session) {
    // The provider is released while its name is still known; the copy modes clear the name
    // further down.
    Session->FreeProviderQuiet(cds->ProviderName());
  }
  const std::string name = ReduceDrive(FileName);
  if (!FileExists(name)) throw Exception(Format(RU("Файл %s не найден."), {name}));
  TDbf table(nullptr);
  table.SetFileName(name);
  table.SetReadOnly(true);
  table.Open();
  Integer result = -1;
  if (Mode == lmCopy || Mode == lmCopyStructure) {
    DataSet.Close();
    DataSet.FieldDefs()->Assign(table.FieldDefs());
    if (auto* cds = dynamic_cast<TClientDataSet*>(&DataSet)) {
      // Without a provider name the client dataset is a local one, built from the definitions just
      // assigned.
      cds->SetProviderName("");
      cds->CreateDataSet();
    } else {
      DataSet.Open();
    }
  } else {
    DataSet.FieldDefs()->Update();
    TFieldDefs& mine = *DataSet.FieldDefs();
    TFieldDefs& theirs = *table.FieldDefs();
    // Appending needs a destination with at least the file's fields, in the same order; extra ones
    // may follow. Names must agree in letter case too, and sizes may only grow: a field of 20 fits
    // into 40 but not into 10.
    if (mine.Count() < theirs.Count())
      throw Exception(RU("Не совпадает количество полей в источнике и приемнике данных"));
    for (Integer i = 0; i < theirs.Count(); ++i) {
      TFieldDef* src = theirs.Items(i);
      TFieldDef* dst = mine.Items(i);
      // The first difference found is the one reported.
      const char* what = nullptr;
      if (src->Name() != dst->Name())
        what = "наименования";
      else if (src->DataType() != dst->DataType())
        what = "тип";
      else if (dst->Size() < src->Size())
        what = "длина";
      else if (dst->Precision() < src->Precision())
        what = "точность";
      if (what)
        throw Exception(Format(RU("Различаются %s поля в источнике данных ( %s ) и приемнике ( %s )"),
                               {RU(what), src->Name(), dst->Name()}));
    }
  }
  if (Mode == lmCopyStructure) return result;

  // The step total is rounded down: 1200 rows announce 2 steps, taken after rows 500 and 1000.
  TOperationScope operation(RU("Чтение данных из файла"), table.RecordCount() / kRowsPerStep, true);
  Integer done = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    DataSet.Append();
    for (Integer i = 0; i < table.FieldCount(); ++i) {
      TField* from = table.Fields()->Fields(i);
      // A null is not copied, so the field keeps what Append gave it.
      if (!from->IsNull()) CopyFieldValue(from, DataSet.Fields()->Fields(i));
    }
    DataSet.Post();
    if (++done % kRowsPerStep == 0) {
      OperationManager().Step(RU("Обработано: ") + IntToStr(table.RecNo()), true);
      // The check follows Post, and nothing here takes back the rows already loaded when it
      // raises.
      if (OperationManager().Cancelled) throw Exception(RU("#IПрервано пользователем."));
    }
  }
  // This counts the whole dataset, so in append mode it includes the rows that were there before.
  return DataSet.RecordCount();
}
