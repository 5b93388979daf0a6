/*
 * Builds the ordered list of configuration tables from one constant table. Fill walks the rows,
 * works out each table's database name and the SQL text that leads to its module, and hands them
 * to Add, or to AddChild on the parent's entry when the row names one. Entries live behind shared
 * pointers, so the raw pointers handed out and the Parent links survive growth of the list, and an
 * enumerator can keep the entries after the registry drops them. The global registry is filled by
 * the first TablesConfig call that follows FillTablesConfigAtFirstUse.
 */
#include "shell/tables_config.h"

#include <algorithm>

#include "foundation/language_dictionary.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

// A parent's row must stand above its details, because Fill looks the parent up among the entries
// already added. parent holds an XcTableName but joinTable a database name: F_DEF_DATA_T has
// F_DEF_DATA in the first and DEF_DATA in the second. "!!!" stands in the rows whose query
// JoinQuery picks by table name.
struct Row {
  const char* xc;
  bool transfer;
  int32_t update;
  int32_t order;
  const char* parent;  // parent's XcTableName, or nullptr
  const char* parentField;
  const char* joinTable;
  const char* joinField;
  const char* caption;  // UTF-8; translated when the entry is made
};

// The configuration tables in registration order.
const Row kRows[] = {
    {"DEF_MODULES", true, 1, 1, nullptr, "", "!!!", "!!!", "список модулей[EN=modules list"},
    {"DEF_ENUM", true, 1, 2, nullptr, "", "", "", "перечисления[EN=enumerations"},
    {"DEF_ENUM_V", true, 1, 3, "DEF_ENUM", "ENUM_OID", "DEF_ENUM", "ENUM_OID", "значения перечислений[EN=values of enumerations"},
    {"DEF_D_OBJ", true, 1, 4, nullptr, "", "", "", "сущности[EN=entities"},
    {"DEF_D_ATTR", true, 1, 5, "DEF_D_OBJ", "D_OBJ_OID", "DEF_D_OBJ", "D_OBJ_OID", "атрибуты[EN=attributes"},
    {"DEF_D_ATTGR", true, 1, 6, "DEF_D_OBJ", "D_OBJ_OID", "DEF_D_OBJ", "D_OBJ_OID", "группы атрибутов[EN=attributes groups"},
    {"DEF_FORMS", true, 1, 7, nullptr, "", "", "", "формы[EN=forms"},
    {"DEF_UNITS", true, 1, 8, nullptr, "", "", "", "скрипты[EN=scripts"},
    {"DEF_QUERYES", true, 1, 9, nullptr, "", "", "", "тексты запросов[EN=query scripts"},
    {"DEF_QFIELDS", true, 1, 10, "DEF_QUERYES", "QOID", "DEF_QUERYES", "QOID", "поля запросов[EN=query fields"},
    {"DEF_DOC", true, 1, 11, nullptr, "", "", "", "документы[EN=documents"},
    {"DEF_DOC_STATE", true, 1, 12, "DEF_DOC", "DOC_OID", "DEF_DOC", "DOC_OID", "состояния документов[EN=document states"},
    {"DEF_DOC_FLOW", true, 1, 13, "DEF_DOC", "DOC_OID", "DEF_DOC", "DOC_OID", "методы документов[EN=document methods"},
    {"DEF_DOC_ENV", true, 1, 14, "DEF_DOC", "DOC_OID", "DEF_DOC", "DOC_OID", "\"окружение\" документов[EN=documents environment"},
    {"DEF_ACCESS", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_AUTONUM", true, 2, 16, nullptr, "", "", "", "нумераторы[EN=counters"},
    {"DEF_AUTONUMR", true, 2, 17, "DEF_AUTONUM", "AUTONUMOID", "DEF_AUTONUM", "AUTONUMOID", "привязки нумераторов[EN=bindings of counters"},
    {"DEF_DOC_TREE", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_HELP", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_INTERFACE", true, 1, 18, nullptr, "", "", "", "интерфейсы[EN=interface"},
    {"DEF_INTRF_ITEMS", true, 1, 19, "DEF_INTERFACE", "INTRF_OID", "DEF_INTERFACE", "INTRF_OID", "пункты интерфейсов[EN=interface items"},
    {"DEF_LOCK", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_MESSAGES", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_OSTAT", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_OSTAT_PL", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_PROC", true, 1, 20, nullptr, "", "", "", "процедуры[EN=procedures"},
    {"DEF_REPORT", true, 1, 28, nullptr, "", "", "", "отчеты[EN=reports"},
    {"DEF_TEMPLATES", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_USACTIONS", true, 1, 31, nullptr, "", "", "", "доп.действия[EN=additional actions"},
    {"DEF_USERS", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_USERTOGROUP", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_USERTOINTRF", false, 0, 0, nullptr, "", "", "", ""},
    {"DEF_VARS", true, 1, 23, nullptr, "", "", "", "список переменных[EN=variables"},
    {"DEF_VARS_V", false, 0, 0, "DEF_VARS", "VAR_OID", "DEF_VARS", "VAR_OID", "значения переменных[EN=values of variables"},
    {"DEF_VIEW", true, 1, 21, nullptr, "", "", "", "представления[EN=views"},
    {"DEF_VIEW_LEVELS", true, 1, 22, "DEF_VIEW", "VIEW_OID", "DEF_VIEW", "VIEW_OID", "уровни представлений[EN=view levels"},
    {"DEF_STAGES", true, 1, 15, nullptr, "", "", "", "сценарии[EN=scrips"},
    {"DEF_BINDING_GR", true, 1, 24, nullptr, "", "", "", "группы привязок[EN=bindings groups"},
    {"DEF_BINDING", true, 1, 25, nullptr, "", "", "", "привязки документов[EN=bindings"},
    {"DEF_HELP_BOOK", true, 1, 29, nullptr, "", "", "", "книги справки[EN=help books"},
    {"DEF_HELP_TOPIC", true, 1, 30, "DEF_HELP_BOOK", "BOOK_OID", "DEF_HELP_BOOK", "BOOK_OID", "темы справки[EN=help topics"},
    {"DEF_HELP_SEEALSO", true, 1, 32, "DEF_HELP_TOPIC", "TOPICOID", "!!!", "!!!", "\"см.также\" в теме справки[EN=\"See also\""},
    {"DEF_PICT", true, 1, 33, nullptr, "", "", "", "графические ресурсы[EN=graphics"},
    {"DEF_CONSTRMESS", true, 1, 34, nullptr, "", "", "", "синонимы серверных ограничений[EN=constraint synonyms"},
    {"DEF_HANDLER", true, 1, 35, nullptr, "", "", "", "Обработчики[EN=handlers"},
    {"DEF_METADATA", true, 1, 36, nullptr, "", "", "", "метаданные[EN=metadata"},
    {"DEF_RESOURCE", true, 1, 37, nullptr, "", "", "", "Ресурсы[EN=resources"},
    {"DEF_TRIGGER", true, 1, 40, nullptr, "", "", "", "Авто триггеры[EN=auto triggers"},
    {"DEF_TRIGGER_ACTION", true, 1, 41, "DEF_TRIGGER", "TRIGGER_OID", "DEF_TRIGGER", "TRIGGER_OID", "Действия триггера[EN=trigger actions"},
    {"DEF_TRIGGER_FIELD", true, 1, 42, "DEF_TRIGGER_ACTION", "ACTION_OID", "!!!", "!!!", "Поля триггера[EN=trigger fields"},
    {"F_DEF_DATA", true, 1, 43, nullptr, "", "", "", "Пакеты данных[EN=data"},
    {"F_DEF_DATA_T", true, 1, 44, "F_DEF_DATA", "DATA_OID", "DEF_DATA", "DATA_OID", "Пакеты данных. Таблицы[EN=data tables"},
};

// An empty result means the two names are equal, and Add then takes the XcTableName for both. Only
// the F_ tables differ: F_DEF_DATA_T is DEF_DATA_T in the database.
std::string DbName(const std::string& xc) {
  if (xc == "F_DEF_DATA") return "DEF_DATA";
  if (xc == "F_DEF_DATA_T") return "DEF_DATA_T";
  return "";
}

// In the SELECT texts A is an alias they do not define; it stands for the row's own table, so the
// statement that embeds the text has to provide it.
std::string JoinQuery(const Row& r) {
  std::string xc = r.xc;
  if (xc == "DEF_MODULES") return "OID";
  // The named cases must come before the general one: this row has a parent and a non-empty
  // joinTable, so it would otherwise get a query on a table called "!!!". Its module is two steps
  // away, from topic to book.
  if (xc == "DEF_HELP_SEEALSO")
    return "SELECT B.MODULE_OID FROM DEF_HELP_BOOK B WHERE B.OID = (select C.BOOK_OID from "
           "DEF_HELP_TOPIC C where C.OID = A.TOPICOID)";
  if (xc == "DEF_TRIGGER_FIELD")
    return "SELECT B.MODULE_OID FROM DEF_TRIGGER B WHERE B.OID = (select C.TRIGGER_OID from "
           "DEF_TRIGGER_ACTION C where C.OID = A.ACTION_OID)";
  // DEF_ENUM_V, for example, gives SELECT B.MODULE_OID FROM DEF_ENUM B WHERE B.OID = A.ENUM_OID.
  if (r.parent && *r.joinTable)
    return std::string("SELECT B.MODULE_OID FROM ") + r.joinTable + " B WHERE B.OID = A." + r.joinField;
  return "";
}

}  // namespace

TPersistent* TTableConfig::GetOwner() { return FOwner; }

TTableConfig* TTableConfig::AddChild(const std::string& ParentField_, const std::string& XcTableName_,
                                     const std::string& DbTableName_, const std::string& ModuleJoinQuery_,
                                     const std::string& ModuleJoinField_, const std::string& ModuleJoinTable_,
                                     const std::string& Caption_, int32_t RestoreOrder_, int32_t UpdateType_,
                                     bool Transfer_) {
  // The child is stored in the registry, not in this entry, so an entry built with a null owner
  // cannot take one.
  if (!FOwner) throw EInvalidOperation("The table entry belongs to no registry");
  // Transfer comes last in this method but second in Add, and the neighbouring strings share one
  // type, so a swapped pair would still compile.
  TTableConfig* child = FOwner->Add(XcTableName_, Transfer_, DbTableName_, ModuleJoinQuery_, ModuleJoinField_,
                                    ModuleJoinTable_, Caption_, RestoreOrder_, UpdateType_);
  // The link does not keep the parent alive; it relies on the registry or a snapshot holding both
  // entries.
  child->Parent = this;
  child->ParentField = ParentField_;
  return child;
}

TTablesConfigEnumerator::TTablesConfigEnumerator(std::vector<std::shared_ptr<TTableConfig>> items)
    : FItems(std::move(items)) {
  // The sort is stable, so entries with equal RestoreOrder keep their registration order. Those
  // with 0 come first: after Fill on an empty registry, DEF_ACCESS (0) precedes DEF_MODULES (1).
  // Callers that restore tables have to pass over the zeros themselves.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return a->RestoreOrder < b->RestoreOrder; });
}

TTableConfig* TTablesConfigEnumerator::Items(int32_t Index) const {
  // The check must precede the cast to size_t, which would turn -1 into a huge index.
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[size_t(Index)].get();
}

TTableConfig* TTablesConfig::Append(std::shared_ptr<TTableConfig> entry) {
  // When the vector grows it moves the shared pointers, not the entries, so pointers returned
  // earlier stay good until the last holder lets the entry go.
  FItems.push_back(std::move(entry));
  return FItems.back().get();
}

TTableConfig* TTablesConfig::Add(const std::string& XcTableName, bool Transfer, const std::string& DbTableName,
                                 const std::string& ModuleJoinQuery, const std::string& ModuleJoinField,
                                 const std::string& ModuleJoinTable, const std::string& Caption,
                                 int32_t RestoreOrder, int32_t UpdateType) {
  auto entry = std::make_shared<TTableConfig>(this);
  entry->XcTableName = XcTableName;
  entry->DbTableName = DbTableName.empty() ? XcTableName : DbTableName;
  entry->Transfer = Transfer;
  entry->ModuleJoinQuery = ModuleJoinQuery;
  entry->ModuleJoinField = ModuleJoinField;
  entry->ModuleJoinTable = ModuleJoinTable;
  // The caption is translated once, at this point; an entry keeps that text even if the dictionary
  // changes later.
  entry->Caption = LocalizeMessage(Caption);
  entry->RestoreOrder = RestoreOrder;
  entry->UpdateType = UpdateType;
  return Append(std::move(entry));
}

// Appends without clearing, so a refill needs Clear first or each table is listed twice.
void TTablesConfig::Fill() {
  for (const Row& r : kRows) {
    std::string caption = RU(r.caption);
    TTableConfig* entry;
    if (r.parent) {
      TTableConfig* parent = nullptr;
      // There is no break, so the last match wins and a detail is tied to the most recently added
      // parent of that name.
      for (const auto& e : FItems)
        if (e->XcTableName == r.parent) parent = e.get();
      entry = parent->AddChild(r.parentField, r.xc, DbName(r.xc), JoinQuery(r), r.joinField, r.joinTable,
                               caption, r.order, r.update, r.transfer);
    } else {
      entry = Add(r.xc, r.transfer, DbName(r.xc), JoinQuery(r), r.joinField, r.joinTable, caption, r.order,
                  r.update);
    }
    // Tested on XcTableName because DbTableName has already lost the F_ prefix.
    entry->IsVCSTable = entry->XcTableName == "F_DEF_DATA" || entry->XcTableName == "F_DEF_DATA_T";
  }
}

TTableConfig* TTablesConfig::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[size_t(Index)].get();
}

TTableConfig* TTablesConfig::Find(const std::string& Name) const {
  // The search goes by database name: "DEF_DATA" finds the F_DEF_DATA entry, while "F_DEF_DATA"
  // finds nothing among the rows of Fill.
  for (const auto& e : FItems)
    if (e->DbTableName == Name) return e.get();
  return nullptr;
}

std::shared_ptr<TTablesConfigEnumerator> TTablesConfig::GetEnumerator() const {
  // The vector is copied, so sorting the snapshot leaves the registration order that Items shows
  // untouched.
  return std::make_shared<TTablesConfigEnumerator>(FItems);
}

namespace {
bool gFillPending = false;
}  // namespace

void FillTablesConfigAtFirstUse() { gFillPending = true; }

TTablesConfig& TablesConfig() {
  static TTablesConfig registry;
  if (gFillPending) {
    // Lowered before Fill, so a nested call to TablesConfig during the fill would get the registry
    // instead of starting a second fill.
    gFillPending = false;
    registry.Fill();
  }
  return registry;
}
