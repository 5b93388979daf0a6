/*
 * Turns a constant table of rows into definition objects, each placed in the slot of its class
 * index. The slots own the objects, while a second list points to them in row order. Lookups go by
 * slot or table name on the finished catalogue; the search by label uses a small table of its own
 * and does not touch the catalogue. A change to a top-level class's label or index must therefore
 * be made in both tables.
 */
#include "session/sys_class_defs.h"

#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

// The rows are filled by position, so moving a field here shifts the texts of every row.
struct TClassRow {
  // The slot number, not the row's position: row 14 is followed by 17. It must be unique and
  // within 0..43, because a repeated index would free the earlier definition while the list still
  // points to it.
  Integer Index;
  const char* TableName;
  const char* Name;
  const char* Caption;
  const char* SingleName;
  // Holds the form used as the object of an action, which in Russian is the accusative: "форму"
  // beside "форма", "группу атрибутов" beside "группа атрибутов".
  const char* DativeName;
  Integer Rod;
  const char* DisplayField;
  // The TableName of the owning class; ParentField is the column in this class's own table that
  // refers to it. A class may name its own table, as DEF_RESOURCE does.
  const char* ParentTable;
  const char* ParentField;
  // A condition that tells apart classes stored in one table: DEF_RESOURCE serves class 38 with
  // ISFOLDER = 1 and class 39 with ISFOLDER = 0.
  const char* Filter;
  // Indexes of classes nested in this one, for example 13, 14 and 25 under documents. They are
  // written by hand and not derived from ParentTable, so a new child class needs both.
  std::vector<Integer> Children;
};

// The catalogue; texts are UTF-8 here and stored in Windows-1251.
const TClassRow kRows[] = {
    {0, "", "", "", "", "", 0, "", "", "", "", {}},
    {1, "DEF_MODULES", "ss_modules", "Функциональные модули", "модуль", "модуль", 1, "MODULENAME", "", "OID", "", {}},
    {2, "DEF_DOC", "ss_document_classes", "Документы", "документ", "документ", 1, "NAME", "DEF_MODULES", "MODULE_OID", "", {13, 14, 25}},
    {3, "DEF_D_OBJ", "ss_entity", "Сущности", "сущность", "сущность", 2, "NAME", "DEF_MODULES", "MODULE_OID", "", {4, 5}},
    {4, "DEF_D_ATTGR", "ss_attr_group", "Группы атрибутов", "группа атрибутов", "группу атрибутов", 2, "GR_NAME", "DEF_D_OBJ", "D_OBJ_OID", "", {}},
    {5, "DEF_D_ATTR", "ss_attributes", "Атрибуты", "атрибут", "атрибут", 1, "CAPTION", "DEF_D_OBJ", "D_OBJ_OID", "", {}},
    {6, "DEF_QUERYES", "ss_query", "Серверные запросы и процедуры", "запрос", "запрос", 1, "NAME", "DEF_MODULES", "MODULE_OID", "", {27}},
    {7, "DEF_REPORT", "ss_reports", "Отчеты", "отчет", "отчет", 1, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {8, "DEF_VARS", "ss_vars", "Переменные", "переменная", "переменную", 2, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {9, "DEF_UNITS", "ss_units", "Юниты", "unit", "unit", 1, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {10, "DEF_FORMS", "ss_forms", "Формы", "форма", "форму", 2, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {11, "DEF_ENUM", "ss_enum", "Перечислимые типы", "перечисление", "перечисление", 3, "NAME", "DEF_MODULES", "MODULE_OID", "", {26}},
    {12, "DEF_PROC", "ss_proc", "Операции", "операция", "операцию", 2, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {13, "DEF_DOC_FLOW", "ss_doc_flow", "Методы документа", "метод документа", "метод документа", 1, "NAME", "DEF_DOC", "DOC_OID", "", {}},
    {14, "DEF_DOC_STATE", "ss_doc_states", "Состояния документа", "состояние документа", "состояние документа", 3, "NAME", "DEF_DOC", "DOC_OID", "", {}},
    {17, "DEF_VIEW", "ss_views", "Представления", "view", "view", 3, "NAME", "DEF_MODULES", "MODULE_OID", "", {18}},
    {18, "DEF_VIEW_LEVELS", "ss_view_levels", "Levels", "уровень view", "уровень view", 1, "", "DEF_VIEW", "VIEW_OID", "", {}},
    {19, "DEF_AUTONUM", "ss_autonum", "Нумераторы", "автонумератор", "автонумератор", 1, "NAME", "DEF_MODULES", "MODULE_OID", "", {43}},
    {20, "DEF_METADATA", "ss_meta", "Метаданные", "описание метаданных", "метаданные", 3, "ITEMNAME", "DEF_MODULES", "MODULE_OID", "(PARENTOID IS NULL) OR (PARENTOID=0)", {32}},
    {22, "DEF_STAGES", "ss_stages", "Сценарии", "сценарий", "сценарий", 1, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {23, "DEF_BINDING_GR", "", "Группы привязок документов", "группа привязок", "группу привязок", 2, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {24, "DEF_BINDING", "", "Привязки документов", "привязка", "привязку", 2, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {25, "DEF_DOC_ENV", "ss_doc_env", "\"Окружение\" документа", "\"окружение\" документа", "\"окружение\" документа", 3, "NAME", "DEF_DOC", "DOC_OID", "", {}},
    {26, "DEF_ENUM_V", "ss_enum_v", "Значения перечислимых типов", "значение перечисления", "значение перечисления", 3, "ENUM_TEXT", "DEF_ENUM", "ENUM_OID", "", {}},
    {27, "DEF_QFIELDS", "ss_qfields", "Поля запросов и процедур", "поле запроса", "поле запроса", 3, "CAPTION", "DEF_QUERYES", "QOID", "", {}},
    {28, "DEF_INTERFACE", "ss_interface", "Интерфейсы", "интерфейс", "интерфейс", 1, "NAME", "DEF_MODULES", "MODULE_OID", "", {29}},
    {29, "DEF_INTRF_ITEMS", "ss_intrf_items", "Пункты интерфеса", "пункт интерфейса", "пункт интерфейса", 1, "NAME", "DEF_INTERFACE", "INTRF_OID", "", {}},
    {30, "DEF_HELP_BOOK", "ss_help_book", "Книги справки", "книга справки", "книгу справки", 2, "NAME", "DEF_MODULES", "MODULE_OID", "", {31}},
    {31, "DEF_HELP_TOPIC", "ss_help_topic", "Темы справки", "тема справки", "тему справки", 2, "NAME", "DEF_HELP_BOOK", "BOOK_OID", "", {}},
    {32, "DEF_METADATA", "", "Состав метаданных", "состав метаданных", "состав метаданных", 1, "ITEMNAME", "DEF_METADATA", "PARENTOID", "", {}},
    {33, "DEF_HELP_SEEALSO", "ss_help_seealso", "\"См.также\" в теме", "\"См.также\" в теме справки", "\"См.также\" в теме справки", 3, "NAME", "DEF_HELP_TOPIC", "TOPICOID", "", {}},
    {34, "DEF_PICT", "ss_pict", "Графические ресурсы", "графический ресурс", "графический ресурс", 1, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {35, "DEF_CONSTRMESS", "ss_constrmess", "Синонимы серверных ограничений", "синоним серв.ограничения", "синоним серв.ограничения", 1, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {36, "DEF_USACTIONS", "ss_useractions", "Дополнительные действия", "дополнительное действие", "дополнительное действие", 3, "NAME", "DEF_MODULES", "MODULE_OID", "", {}},
    {37, "DEF_HANDLER", "ss_handler", "Процедуры обработки", "процедура обработки", "процедуру обработки", 1, "NAME", "DEF_HANDLER", "MODULE_OID", "", {}},
    {38, "DEF_RESOURCE", "ss_resource_folder", "Папка", "папка", "папку", 2, "NAME", "DEF_RESOURCE", "MODULE_OID", "(ISFOLDER = 1)", {}},
    {39, "DEF_RESOURCE", "ss_resource_file", "Папка", "файл", "файл", 2, "NAME", "DEF_RESOURCE", "MODULE_OID", "(ISFOLDER = 0)", {}},
    {40, "DEF_TRIGGER", "ss_trigger", "Автоматические триггеры", "триггер", "триггер", 3, "NAME", "DEF_MODULES", "MODULE_OID", "", {41}},
    {41, "DEF_TRIGGER_ACTION", "ss_trigger_action", "Действия", "действие", "действие", 1, "", "DEF_TRIGGER", "TRIGGER_OID", "", {42}},
    {42, "DEF_TRIGGER_FIELD", "ss_trigger_field", "Поля", "поле", "поле", 1, "", "DEF_TRIGGER_ACTION", "ACTION_OID", "", {}},
    {43, "DEF_AUTONUMR", "ss_autonum_r", "Привязки нумераторов к атрибутам", "привязка", "привязку", 1, "", "DEF_AUTONUM", "AUTONUMOID", "", {}},
};

// The two flags are independent: 19 is a root without versions, 23 and 24 have versions but are no
// roots, and 1 is versioned without being a root. A class missing from a list simply gets false.
const Integer kRootIndexes[] = {2, 3, 6, 7, 8, 9, 10, 11, 12, 17, 19, 20, 22, 28, 30, 34, 35, 36, 37, 40};
const Integer kVersionedIndexes[] = {1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 17, 20, 22, 23, 24, 37, 40};

// Taking the array by reference lets the compiler deduce its length, so the lists can grow without
// a count to maintain.
template <size_t N>
bool Contains(const Integer (&set)[N], Integer index) {
  for (Integer i : set)
    if (i == index) return true;
  return false;
}

}  // namespace

TJ3SysClassDefs::TJ3SysClassDefs() {
  for (const TClassRow& row : kRows) {
    auto def = std::make_unique<TJ3SysClassDef>();
    def->TableName = row.TableName;
    def->Name = row.Name;
    // Only the three display texts go through RU; the table, column and label names are plain
    // ASCII and are copied as they are.
    def->Caption = RU(row.Caption);
    def->SingleName = RU(row.SingleName);
    def->DativeName = RU(row.DativeName);
    def->Rod = row.Rod;
    def->DisplayField = row.DisplayField;
    def->ParentTable = row.ParentTable;
    def->ParentField = row.ParentField;
    def->Filter = row.Filter;
    def->IsRoot = Contains(kRootIndexes, row.Index);
    def->HasVersions = Contains(kVersionedIndexes, row.Index);
    // The narrowing to Byte loses nothing, as indexes stay below 44.
    def->ClassIndex = static_cast<Byte>(row.Index);
    // One bit per child index: class 2 gets bits 13, 14 and 25. The set has 64 bits, and a larger
    // index would throw.
    for (Integer child : row.Children) def->ChildClasses.set(size_t(child));
    // The raw pointer must be taken before the move below, which leaves def null. The object
    // itself does not move, so the pointer stays valid as long as the catalogue lives.
    FList.push_back(def.get());
    FSlots[row.Index] = std::move(def);
  }
}

TJ3SysClassDefs::~TJ3SysClassDefs() = default;

TJ3SysClassDef* TJ3SysClassDefs::Slot(Integer Index) const {
  // The range is checked before the array is touched. Slot(44) and Slot(21) both give null, the
  // first for being out of range and the second for being empty.
  return Index < 0 || Index >= kSlotCount ? nullptr : FSlots[Index].get();
}

TJ3SysClassDef* TJ3SysClassDefs::FindByTableName(const std::string& TableName) const {
  // Slots 15, 16 and 21 hold no object, hence the null test. Where classes share a table the
  // lowest index wins: DEF_METADATA finds 20 and never 32, DEF_RESOURCE finds 38 and never 39.
  for (const auto& slot : FSlots)
    if (slot && SameText(slot->TableName, TableName)) return slot.get();
  return nullptr;
}

const TJ3SysClassDefs& SysClassDefs() {
  // Built once at the first call, which the language makes safe against simultaneous first calls,
  // and handed out as const.
  static const TJ3SysClassDefs catalogue;
  return catalogue;
}

Integer SysClassIndexByLabel(const std::string& Label) {
  struct Entry {
    const char* Label;
    Integer Index;
  };
  // Contains the root classes plus 1, 38 and 39. Nested classes are left out, so "ss_attributes"
  // gives 255 although class 5 carries that label. The indexes repeat those of kRows and must stay
  // equal to them.
  static const Entry kTopLevel[] = {
      {"ss_modules", 1},       {"ss_document_classes", 2}, {"ss_entity", 3},
      {"ss_query", 6},         {"ss_reports", 7},          {"ss_vars", 8},
      {"ss_units", 9},         {"ss_forms", 10},           {"ss_enum", 11},
      {"ss_proc", 12},         {"ss_views", 17},           {"ss_autonum", 19},
      {"ss_meta", 20},         {"ss_stages", 22},          {"ss_interface", 28},
      {"ss_help_book", 30},    {"ss_pict", 34},            {"ss_constrmess", 35},
      {"ss_useractions", 36},  {"ss_handler", 37},         {"ss_resource_folder", 38},
      {"ss_resource_file", 39}, {"ss_trigger", 40}};
  for (const Entry& e : kTopLevel)
    if (Label == e.Label) return e.Index;
  // 255 still fits a Byte and lies outside the slots, so passing it to Slot gives null.
  return 255;
}
