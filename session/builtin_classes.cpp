// The built-in configuration classes: a row of the class table for the
// values every class has, then the additions of each class in order.
#include "session/builtin_classes.h"

#include <functional>
#include <map>

#include "foundation/language_dictionary.h"
#include "platform/text.h"
#include "session/doc_def.h"
#include "session/session.h"
#include "session/session_registries.h"

namespace {

// Environment kinds of the built-in classes.
constexpr Integer kListView = 3, kAction = 8, kEditorCommand = 9, kGlobalCommand = 10,
                  kManagementView = 11, kDiagram = 14, kRelatedList = 16;

// One class as plain constant data. The rows of kClasses fill it by position, so a field moved or
// inserted here shifts the columns of each row, and neighbouring bools or integers would still
// compile. FindBuiltinDocDef turns a row into calls on TDocDef.
struct TClassRow {
  // Key of the lookup, and also the key under which Additions and GroupAdditions hold what goes
  // beyond the row.
  const char* Label;
  // Texts carry their translation in an unclosed marker at the end: [EN= is followed by an English
  // text, [L= by a name such as ss_configuration.
  const char* Name;
  const char* NewDocName;
  bool Standard;  // standard states appended, editable
  bool Versions;  // AddVersionStates
  Integer CopyMode;
  Integer VerType;
  // Independent switches: ss_org sets only NoDirectDel, ss_log sets NoDirectAdd as well, and
  // ss_user_profile is the one row with NoDeletedState.
  bool NoDirectAdd, NoDirectDel, NoDeletedState;
  // ss_log sets this to 1 together with the field EV_DD; ss_reports names a field, S_MDT, but
  // keeps 0 here.
  Integer TimePeriod;
  const char* TimeField;
  // Stated the other way round from the definition's LockOnEdit: true clears that flag, as for
  // ss_activity and ss_db, and false keeps what InitBuiltin set.
  bool LockCleared;
  // An empty text is not the same as null: ss_config passes "" on as its entity, while null is
  // replaced by the label.
  const char* Entity;  // null: the label
  // Template with field names in angle brackets, such as <NAME> or <MODULENAME>; it becomes the
  // definition's ShortNameSource.
  const char* ShortName;
};

// Row order carries no meaning, but labels must stay unique, because the lookup runs to the end
// and the last match would win. A label without a row is not a built-in class, even if one of the
// addition maps has an entry for it.
const TClassRow kClasses[] = {
    {"ss_document_classes", "Классы документов[EN=Documents", "Новый класс документа[EN=New document", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Класс \"<NAME>\"[EN=Document \"<NAME>\""},
    {"ss_modules", "Функциональные модули[EN=Modules", "Новый модуль[EN=New module", true, false, 1, 0, false, false, false, 0, "", false, nullptr, "Модуль \"<MODULENAME>\"[EN=Module \"<MODULENAME>\""},
    {"ss_reports", "Шаблоны отчетов[EN=Reports", "Новый шаблон отчета[EN=New report", true, true, 1, 1, false, false, false, 0, "S_MDT", false, nullptr, "Шаблон отчета \"<NAME>\"[EN=Report \"<NAME>\""},
    {"ss_entity", "Сущности[EN=Entities", "Новая сущность[EN=New entity", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Сущность \"<NAME>\"[EN=Entity \"<NAME>\""},
    {"ss_enum", "Перечисления[EN=Enumerations", "Новое перечисление[EN=New enumeration", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Перечисление \"<NAME>\"[EN=Enumeration \"<NAME>\""},
    {"ss_handler", "Процедуры обработки[EN=Handlers", "Новая процедура[EN=New handler", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Процедура \"<NAME>\"[EN=Procedure \"<NAME>\""},
    {"ss_trigger", "Авто триггеры[EN=Auto triggers", "Новый триггер[EN=New trigger", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Триггер \"<NAME>\"[EN=Триггер \"<NAME>\""},
    {"ss_pict", "Графические ресурсы[EN=Graphic resources", "Новый ресурс[EN=New graphic resource", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Графический ресурс \"<NAME>\"[EN=Graphic resource \"<NAME>\""},
    {"ss_forms", "Формы[EN=Forms", "Новая форма[EN=New form", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Форма \"<NAME>\"[EN=Form \"<NAME>\""},
    {"ss_units", "Units", "Новый юнит[EN=New unit", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Unit \"<NAME>\""},
    {"ss_vars", "Переменные[EN=Variables", "Новая переменная[EN=New variable", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Переменная \"<NAME>\"[EN=Variable \"<NAME>\""},
    {"ss_query", "Тексты SQL запросов[EN=SQL query script", "Новый запрос[EN=New script", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Запрос \"<NAME>\"[EN=Script \"<NAME>\""},
    {"ss_views", "Представления (View)[EN=Views", "Новое представление[EN=New view", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "View \"<NAME>\""},
    {"ss_proc", "Операции[EN=Procedures", "Новая операция[EN=New procedure", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Операция \"<NAME>\"[EN=Procedure \"<NAME>\""},
    {"ss_auto_exec", "Автозагрузка[EN=Autoexec", "Новая операция[EN=New autoexec item", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Операция \"<NAME>\"[EN=Autoexec \"<NAME>\""},
    {"ss_interface", "Интерфейсы[EN=Interfaces", "Новый интерфейс[EN=New interface", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Интерфейс \"<NAME>\"[EN=Interface \"<NAME>\""},
    {"ss_resource_folder", "Папка ресурсов[EN=Resouce folder", "Новая папка[EN=New folder", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Папка \"<NAME>\"[EN=Folder \"<NAME>\""},
    {"ss_resource_file", "Ресурс[EN=Resoucer", "Новый ресурс[EN=New resource", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Ресурс \"<NAME>\"[EN=Resource \"<NAME>\""},
    {"ss_meta", "Метаданные[EN=Metadata", "Новый элемент метаданных[EN=New metadata item", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Элемент метаданных \"<ITEMNAME>\"[EN=Metadata item \"<ITEMNAME>\""},
    {"ss_autonum", "Нумераторы[EN=Counters", "Новый нумератор[EN=New counter", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Нумератор \"<NAME>\"[EN=Counter \"<NAME>\""},
    {"ss_autonum_r", "Привязки нумераторов к атрибутам[EN=Relations of account intervals", "Новая привязка[EN=New relation of account interval", true, false, 1, 0, false, false, false, 0, "", false, nullptr, ""},
    {"ss_log", "Журнал[EN=Log", "", false, false, 0, 0, true, true, false, 1, "EV_DD", false, nullptr, "Запись журнала <ID>[EN=Log item <ID>"},
    {"ss_log_config", "Управление журналом", "", false, false, 0, 0, true, true, false, 0, "", false, nullptr, ""},
    {"ss_log_bydoc", "Журнал по документу", "", false, false, 0, 0, true, true, false, 0, "", false, "ss_log", "Запись журнала <ID>[EN=Log item <ID>"},
    {"ss_config_versions", "Версии элементов конфигурации[EN=Configuration item versions", "", true, false, 0, 0, false, false, false, 0, "", false, nullptr, ""},
    {"ss_users", "Пользователи системы[EN=Users", "Новая учетная запись[EN=New user", true, false, 1, 0, false, false, false, 0, "", false, nullptr, "Учетная запись \"<FULLNAME>\"[EN=User account \"<FULLNAME>\""},
    {"ss_user_profile", "Пользовательские профили[EN=User profiles", "Новый профиль[EN=New profile", true, false, 1, 0, false, false, true, 0, "", false, nullptr, ""},
    {"ss_user_groups", "Группы пользователей системы[EN=User groups", "Новая группа[EN=New group", true, false, 1, 0, false, false, false, 0, "", false, nullptr, "Группа пользователей \"<FULLNAME>\"[EN=User group \"<FULLNAME>\""},
    {"ss_org", "Организации[EN=Organizations", "Новая организация[EN=New organization", true, false, 1, 0, false, true, false, 0, "", false, nullptr, "Организация \"<NAME>\"[EN=Organization \"<FULLNAME>\""},
    {"ss_deleted_users_and_groups", "Удаленные учетные записи пользователей и групп[EN=Deleted accounts", "", true, false, 1, 0, true, true, false, 0, "", false, nullptr, "Учетная запись \"<FULLNAME>\"[EN=Account \"<FULLNAME>\""},
    {"ss_usersandgroups", "Учетные записи пользователей и групп[EN=All accounts", "", false, false, 1, 0, true, true, false, 0, "", false, nullptr, "Учетная запись \"<FULLNAME>\"[EN=Account \"<FULLNAME>\""},
    {"ss_data", "Данные[EN=Data packets", "Новый пакет данных[EN=New data packet", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Пакет данных \"<NAME>\"[EN=Data packet \"<NAME>\""},
    {"ss_stages", "Сценарии обработки[EN=Document scenario", "Новый сценарий обработки[EN=New scenario", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Сценарий \"<NAME>\"[EN=Scenario \"<NAME>\""},
    {"ss_constrmess", "Синонимы серверных ограничений[EN=Server constraints synonym", "Новый синоним серверных ограничений[EN=New synonym", true, true, 1, 0, false, false, false, 0, "", false, nullptr, "Синоним \"<NAME>\"[EN=Synonym \"<NAME>\""},
    {"ss_attributes", "Атрибуты[EN=Attributes", "", true, false, 1, 1, true, true, false, 0, "", false, nullptr, ""},
    {"ss_doc_flow", "Методы[EN=Methods", "", true, false, 1, 1, false, false, false, 0, "", false, nullptr, ""},
    {"ss_doc_states", "Состояния[EN=States", "", true, false, 1, 1, false, false, false, 0, "", false, nullptr, ""},
    {"ss_useractions", "Дополнительные действия[EN=Additional actions", "Новое действие[EN=New additional action", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Дополнительное действие \"<NAME>\""},
    {"ss_config", "Конфигурация[L=ss_configuration", "", true, false, 0, 1, true, true, false, 0, "", false, "", ""},
    {"ss_activity", "Монитор подключений[EN=Activity monitor", "", true, false, 0, 1, true, true, false, 0, "", true, nullptr, ""},
    {"ss_db", "База данных[EN=Database", "", true, false, 0, 1, true, true, false, 0, "", true, nullptr, ""},
    {"ss_help_book", "Книги справки[EN=Help books", "Новая книга[EN=New help book", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Книга \"<NAME>\"[EN=Help book \"<NAME>\""},
    {"ss_help_topic", "Раздел справки", "", false, false, 0, 1, true, true, false, 0, "", false, nullptr, ""},
    {"ss_language", "Языки", "Новый язык", true, false, 1, 1, false, false, false, 0, "", false, nullptr, "Язык \"<NAME>\""},
    {"ss_dictionary", "Словари[EN=Dictionary", "Новый словарь[EN=New dictionary", true, true, 1, 1, false, false, false, 0, "", false, nullptr, "Словарь \"<NAME>\"[EN=Dictionary \"<NAME>\""},
};

// The additions of one class, with the shared groups of actions.
class TBuilder {
 public:
  // Keeps references only, so it is made for one definition and must not outlive the session or
  // that definition.
  TBuilder(TJ3Session& Session, TDocDef& Def) : S(Session), D(Def) {}

  // For captions written as literals: the text goes through RU first. Editor uses the returned
  // entry to set more properties, other callers drop it. A caller that needs View must spell out
  // ListDoc and PName too, as Module does.
  TEnvironmentDef* Env(const char* Caption, const std::string& Name, Integer RelType,
                       Integer ListDoc = 0, const std::string& PName = "",
                       const std::string& View = "") {
    return D.AddEnvironment(RU(Caption), Name, RelType, ListDoc, PName, View);
  }
  // For captions put together at run time, such as those of SaveTo, which have been through RU
  // already. PName and View stay empty.
  TEnvironmentDef* EnvText(const std::string& Caption, const std::string& Name, Integer RelType,
                           Integer ListDoc = 0) {
    return D.AddEnvironment(Caption, Name, RelType, ListDoc, "", "");
  }
  // The phrase is localized before the format is appended: its marker has no closing bracket, so a
  // format name put behind it would run into the marker. "XCF" gives the localized phrase, a blank
  // and "XCF".
  static std::string SaveTo(const char* Format) {
    return LocalizeMessage(RU("Сохранить в[L=ss_saveto")) + " " + Format;
  }
  // Name is the class whose editor gets the command, and the command itself travels as PName. A
  // plain action is the other way about: its command is the Name.
  TEnvironmentDef* Editor(const std::string& Name, const char* Caption, const std::string& PName,
                          Integer Image = -1, const char* ShortCut = nullptr) {
    TEnvironmentDef* e = Env(Caption, Name, kEditorCommand, 0, PName);
    // The default -1 is written too, so a command given no image does not depend on what
    // AddEnvironment put there.
    e->ImageIndex = Image;
    // Without a shortcut text the entry keeps the value AddEnvironment gave it.
    if (ShortCut) e->ShortCut = TextToShortCut(ShortCut);
    return e;
  }
  // States 0 and 1, read-only, as the log classes have them.
  void ReadOnlyStates(const char* New, const char* Created, const std::string& EditForm) {
    // Both states get the same edit form; ss_log_config and ss_help_topic pass an empty one.
    // Classes whose row has Standard off need this call to have these states.
    D.AddState(0, RU(New), 0xFFFFFF, true)->EditForm = EditForm;
    D.AddState(1, RU(Created), 0xF0CAA6, true)->EditForm = EditForm;
  }

  // Only the 1CO export depends on an admin right, 4096; the two history entries are added for
  // everyone.
  void History() {
    if (S.HasAdminRights(4096)) EnvText(SaveTo("1CO"), "ss_save_1co", kAction);
    Env("История версий[L=ss_verhist", "ss_show_versions", kAction);
    Env("История обновлений", "ss_show_update_log", kAction);
  }
  // Separate from Execute for the classes that get the link without the execute action, such as
  // ss_entity.
  void WorkplaceLink() {
    Env("Вынести ярлык на WorkPlace[L=ss_makewpshortcut", "ss_create_wp_link", kAction);
  }
  // Brings the workplace link with it, so a class that calls this must not call WorkplaceLink as
  // well, or the link would be added twice.
  void Execute() {
    Env("Выполнить[L=ss_execute", "ss_execute", kAction);
    WorkplaceLink();
  }
  // Builds the entries of ss_modules from three inputs: versioning, admin rights and the
  // application mode. With versioning on, the rights 16 and 8192 and mode 3, it adds eight
  // entries: four under the versions view, two exports, the comparison and the text search. In
  // mode 4 the same user gets six, without the making and the stable entry.
  void Module() {
    S.EnsureSessionInfo();  // the application mode is read with it
    const Byte mode = S.AppMode();
    const std::string versions = RU("Версии");
    // Versioning and the right 16 are both needed; without either, no version entry is added,
    // whatever the mode.
    if (S.ConfigVersioning() && S.HasAdminRights(16)) {
      // The same command, ss_make_version, serves modes 1, 2 and 3 and only its caption changes.
      // The modes exclude one another, so at most one of these captions appears; any other mode
      // gets only the status check and the history below.
      if (mode == 1) Env("Отправить версию на тестирование", "ss_make_version", kAction, 0, "", versions);
      if (mode == 2) Env("Выпустить версию", "ss_make_version", kAction, 0, "", versions);
      if (mode == 3) {
        Env("Сформировать версию", "ss_make_version", kAction, 0, "", versions);
        Env("Стабильная версия", "ss_make_stable", kAction, 0, "", versions);
      }
      Env("Проверить статус версии[L=ss_checkverstat", "ss_check_version", kAction, 0, "", versions);
      Env("История версий[L=ss_verhist", "ss_show_versions", kAction, 0, "", versions);
    }
    // The exports have a right of their own and do not need versioning. XCF is added in every
    // mode, XCU only in modes 3 and 4.
    if (S.HasAdminRights(8192)) {
      EnvText(SaveTo("XCF"), "ss_save_xco", kAction);
      if (mode == 3 || mode == 4) EnvText(SaveTo("XCU"), "ss_save_xcu", kAction);
    }
    Env("Сравнить конфигурации[L=ss_config_diff", "ss_config_diff", kAction, 0, versions);
    Env("Поиск в текстах[L=ss_sousearch", "ss_source_search", kGlobalCommand);
  }
  // Asks for 8192, the right of the XCF export, and not for the 4096 of the 1CO export in History.
  void TwoCO() {
    if (S.HasAdminRights(8192)) EnvText(SaveTo("2CO"), "ss_save_2co", kAction);
  }

  // Public because the additions reach past the shared groups: they add states and methods to the
  // definition and ask the session for rights and settings.
  TJ3Session& S;
  TDocDef& D;
};

using TAdditions = std::function<void(TBuilder&)>;

// The map is made at the first call and kept for the life of the program, but its functions run
// anew for each definition built. Checks of rights, versioning and server type therefore belong
// inside the functions; a result worked out while the map is made would be frozen for all later
// sessions.
const std::map<std::string, TAdditions>& Additions() {
  static const std::map<std::string, TAdditions> additions = {
      {"ss_document_classes",
       [](TBuilder& b) {
         b.Execute();
         b.History();
         b.Env("Копировать ярлык на класс в буфер[EN=Copy document shortcut to clipboard",
               "ss_class_link_2_clipboard", kAction);
         b.Env("Схема обработки", "ss_document_ss", kDiagram, 2);
         // The last argument holds the label of the listed class and, after the colon, the
         // condition that ties its rows to the current document through the parameter :OID.
         b.Env("Сценарии обработки", "ss_stages", kRelatedList, 0, "ss_stages:A.TARGETOID=:OID");
       }},
      {"ss_modules",
       [](TBuilder& b) {
         b.WorkplaceLink();
         // Stands in for History: the version history comes from here, under the versions view and
         // only with versioning and the right 16, and there is no 1CO export.
         b.Module();
       }},
      {"ss_reports",
       [](TBuilder& b) {
         b.Execute();
         b.History();
       }},
      {"ss_entity",
       [](TBuilder& b) {
         b.WorkplaceLink();
         b.History();
         b.Env("Схема данных", "ss_entity_chart", kDiagram, 2);
         // Ties the listed classes to this entity by DATAOBJECT, in the same label and condition
         // form as the scenarios of ss_document_classes.
         b.Env("Классы документов", "ss_document_classes", kRelatedList, 0,
               "ss_document_classes:A.DATAOBJECT=:OID");
       }},
      {"ss_trigger",
       [](TBuilder& b) {
         b.WorkplaceLink();
         b.History();
         // A caption of "-" with an empty command is a separator. The order of the calls matters
         // here, since the separators set off the apply command from the two script commands.
         b.Editor("ss_trigger", "-", "");
         b.Editor("ss_trigger", "Применить", "ss_trigger_apply", 87);
         b.Editor("ss_trigger", "-", "");
         b.Editor("ss_trigger", "Скрипт Oracle", "ss_trigger_gen_oracle", 101);
         b.Editor("ss_trigger", "Скрипт MS Sql", "ss_trigger_gen_mssql", 101);
       }},
      {"ss_forms",
       [](TBuilder& b) {
         // The same command, image and shortcut as in ss_units, so a change to one of them usually
         // concerns both classes.
         b.Editor("ss_forms", "Compile", "ss_compile", 73, "Ctrl+F9");
         b.Editor("ss_forms", "-", "");
         b.Editor("ss_forms", "Сформировать по классу документа[EN=Make by document", "ss_autofill");
         b.WorkplaceLink();
         b.History();
       }},
      {"ss_units",
       [](TBuilder& b) {
         b.Editor("ss_units", "-", "");
         b.Editor("ss_units", "Компилировать", "ss_compile", 73, "Ctrl+F9");
         b.Editor("ss_units", "Выполнить", "ss_run", 72, "F5");
         b.WorkplaceLink();
         b.History();
       }},
      {"ss_views",
       [](TBuilder& b) {
         b.Execute();
         b.History();
       }},
      {"ss_proc",
       [](TBuilder& b) {
         b.Execute();
         b.History();
       }},
      {"ss_meta",
       [](TBuilder& b) {
         b.WorkplaceLink();
         b.History();
         // These three commands belong to the editor of one item and need no right; two of them
         // return below as actions under the same command names.
         b.Editor("ss_meta", "Сравнить с базой", "ss_compare_meta_item");
         b.Editor("ss_meta", "Показать различия с базой", "ss_metaone_compare", -1, "Ctrl+F9");
         b.Editor("ss_meta", "Открыть SQL редактор объекта в базе", "ss_metaone_open_db");
         // Entries outside the editor are added only with versioning on and the right 16. They use
         // Env, so the command stands in Name, where the editor commands above have the class
         // label.
         if (b.S.ConfigVersioning() && b.S.HasAdminRights(16)) {
           b.Env("Сравнить метаданные с базой[EN=Compare metadata with DB", "ss_compare_meta",
                 kGlobalCommand);
           b.Env("Показать различия с базой", "ss_metaone_compare", kAction, 1);
           b.Env("Открыть SQL редактор объекта в базе", "ss_metaone_open_db", kAction, 1);
         }
       }},
      {"ss_log",
       [](TBuilder& b) {
         // The one view of the log with ListDoc 0; the narrower views after it pass 1.
         b.Env("Все[EN=All", "ss_log_flat", kListView);
         b.Env("Ошибки[EN=Errors", "ss_log_err", kListView, 1);
         b.Env("Сообщения системы доступа[EN=Access system messages", "ss_log_access", kListView, 1);
         b.Env("Сообщения словарной системы[EN=Dictionary system messages", "ss_log_dic", kListView, 1);
         b.Env("Работа с документами[EN=Document log", "ss_log_docs", kListView, 1);
         b.Env("Работа с конфигурацией[EN=Configuration log", "ss_log_ss", kListView, 1);
         b.Env("Работа с персональными данными", "ss_log_pd", kListView, 1);
         b.Env("Другое[EN=Other", "ss_log_other", kListView, 1);
         // The row has Standard off, so the states come from here, with the form ss_log for both.
         b.ReadOnlyStates("Новый[L=ss_new", "Создан[L=ss_created", "ss_log");
         // The same right that ss_log_config demands when its own definition is built, so the
         // entry is offered only to users who can get that definition.
         if (b.S.HasAdminRights(16384))
           b.Env("Управление журналом", "ss_log_config", kManagementView);
       }},
      {"ss_log_config",
       [](TBuilder& b) {
         // Comes before any entry is added. No result is looked at, so a refusal can reach the
         // caller only as an exception, and by then InitBuiltin has already filled the definition.
         b.S.RequireAdminRights(16384);
         b.Env("По дате", "ss_log_config", kListView);
         b.Env("По количеству", "ss_log_config_cou", kListView);
         // An empty edit form, unlike ss_log and ss_log_bydoc, which name their own.
         b.ReadOnlyStates("Новый[L=ss_new", "Создан[L=ss_created", "");
         b.Env("Выгрузить в файл", "ss_log_save_file", kAction, 1);
         b.Env("Очистить", "ss_log_clear", kAction, 1);
       }},
      {"ss_log_bydoc",
       [](TBuilder& b) { b.ReadOnlyStates("Новый[L=ss_new", "Создан[L=ss_created", "ss_log_bydoc"); }},
      {"ss_users",
       [](TBuilder& b) {
         // The row has Standard set, and InitBuiltin has run before this, so the blocked states
         // are added after the standard ones. The last argument is false: unlike in
         // ss_usersandgroups, the state is not read-only.
         b.D.AddState(2, RU("Заблокирован[EN=Blocked"), 0x4080FF, false);
         // The two numbers after the caption are the state the method starts from and the state it
         // leads to: blocking goes from 1 to 2, unblocking from 2 back to 1.
         b.D.AddMethod(0, "ss_block", RU("Заблокировать[EN=To block"), 1, 2, "");
         b.D.AddMethod(1, "ss_unblock", RU("Разблокировать[EN=To unblock"), 2, 1, "ss_user_unblock");
         // A second blocked state with the same colour and English caption as state 2; only the
         // Russian text and the number tell them apart.
         b.D.AddState(3, RU("Заблокирован пользователем[EN=Blocked"), 0x4080FF, false);
         // The same method name as for state 2 under another number, because each method has a
         // single starting state: this one leads from 3 to 1.
         b.D.AddMethod(2, "ss_unblock", RU("Разблокировать[EN=To unblock"), 3, 1, "ss_user_unblock");
         // Starts and ends in state 1, so the account keeps its state while the context is
         // cleared.
         b.D.AddMethod(4, "ss_clearcontext", RU("Очистить контекст[EN=Clear context"), 1, 1,
                       "ss_user_clearcontext");
       }},
      {"ss_deleted_users_and_groups",
       [](TBuilder& b) {
         // Leads to state 1 from -1, a number that is not among the states added in this table.
         b.D.AddMethod(0, "ss_UnDelete", RU("Восстановить[EN=Repare account"), -1, 1, "");
       }},
      {"ss_usersandgroups",
       [](TBuilder& b) {
         // The row leaves Standard off, since that flag appends the standard states as editable
         // ones. This class appends them here with its own arguments, and before its state 2.
         b.D.AddStandardStates("", true);
         // The number, caption and colour of the blocked state in ss_users, but read-only here;
         // keep the two in step.
         b.D.AddState(2, RU("Заблокирован[EN=Blocked"), 0x4080FF, true);
       }},
      {"ss_data", [](TBuilder& b) { b.TwoCO(); }},
      {"ss_attributes",
       [](TBuilder& b) { b.Env("По модулю и сущности[EN=By module and entity", "ss_attributes", kListView); }},
      {"ss_config",
       [](TBuilder& b) {
         b.Env("По категории и модулю", "ss_config", kListView);
         b.Env("По модулю", "ss_config_1", kListView, 1);
         b.Env("По типу", "ss_config_2", kListView, 1);
         // The two views of work in progress are added only when the configuration is versioned.
         if (b.S.ConfigVersioning()) {
           b.Env("В разработке", "ss_config_3", kListView, 1);
           b.Env("В разработке - Мои", "ss_config_4", kListView, 1);
         }
       }},
      {"ss_activity",
       [](TBuilder& b) {
         b.Env("Подключения к серверу приложений[EN=Application server connections", "ss_activity_sp", kListView);
         b.Env("Подключения к конфигурации[EN=Application connections", "ss_activity_def", kListView);
         b.Env("Подключения к СУБД[EN=DB Connections", "ss_activity_dbms", kListView);
         b.ReadOnlyStates("Новый[EN=New", "Создан[EN=Created", "ss_activity");
       }},
      {"ss_db",
       [](TBuilder& b) {
         b.Env("Структура[EN=Objects", "s_dbms", kListView);
         b.Env("Блокировки[EN=Locks", "ss_locks", kListView);
         // Index fragmentation and statistics are views for MS SQL only; any other server type
         // gets just the objects and the locks.
         if (b.S.ServerType() == dstMSSQL) {
           b.Env("Фрагментация индексов[EN=Index Fragmentation", "ss_mssql_index_fragmentation", kListView);
           b.Env("Статистика[EN=Statistcs", "ss_mssql_stats", kListView);
         }
       }},
      {"ss_help_book",
       [](TBuilder& b) {
         b.History();
         b.Env("Экспортировать книгу в файл RTF[EN=Export to RTF file", "ss_help_book2rtf", kAction);
       }},
      {"ss_help_topic",
       [](TBuilder& b) {
         b.Env("По книгам", "ss_help_topic", kListView);
         b.ReadOnlyStates("Новый", "Создан", "");
       }},
      {"ss_dictionary",
       [](TBuilder& b) {
         b.WorkplaceLink();
         b.History();
         // The caption from SaveTo is already localized, hence EnvText and not Env.
         b.EnvText(TBuilder::SaveTo("LNG"), "ss_save_lng", kAction);
       }},
  };
  return additions;
}

// The classes whose additions are only the shared groups.
const std::map<std::string, std::vector<void (TBuilder::*)()>>& GroupAdditions() {
  // Pointers to member functions, run in the order listed. A class that needs more than whole
  // groups belongs in Additions. No label is in both maps; one that was would get its Additions
  // first and these groups after them.
  static const std::map<std::string, std::vector<void (TBuilder::*)()>> groups = {
      {"ss_enum", {&TBuilder::WorkplaceLink, &TBuilder::History}},
      {"ss_handler", {&TBuilder::WorkplaceLink, &TBuilder::History}},
      {"ss_pict", {&TBuilder::WorkplaceLink, &TBuilder::History}},
      {"ss_vars", {&TBuilder::WorkplaceLink, &TBuilder::History}},
      {"ss_query", {&TBuilder::WorkplaceLink, &TBuilder::History}},
      {"ss_auto_exec", {&TBuilder::WorkplaceLink, &TBuilder::History}},
      {"ss_autonum", {&TBuilder::WorkplaceLink, &TBuilder::History}},
      {"ss_interface", {&TBuilder::History}},
      {"ss_resource_folder", {&TBuilder::History}},
      {"ss_resource_file", {&TBuilder::History}},
      {"ss_stages", {&TBuilder::History}},
      {"ss_constrmess", {&TBuilder::History}},
      {"ss_useractions", {&TBuilder::History}},
  };
  return groups;
}

}  // namespace

// Works in layers on the caller's object: the row gives the basic values, then the flags adjust
// them, then the additions append actions, states and methods. The row is found before anything is
// written, which is what keeps Definition untouched for an unknown label. Rights and modes are
// those of Session at this moment, so the result fits that session only.
bool FindBuiltinDocDef(TJ3Session* Session, const std::string& Label, TDocDef* Definition) {
  const TClassRow* row = nullptr;
  for (const TClassRow& c : kClasses)
    if (Label == c.Label) row = &c;
  if (!row) return false;
  TDocDef& d = *Definition;
  // Mind the order: NoDirectDel goes in before NoDirectAdd, the reverse of the row, and as both
  // are bools the compiler would not notice a swap. The entity is "ss_log" for ss_log_bydoc, the
  // label itself for ss_users, and empty for ss_config.
  d.InitBuiltin(RU(row->Name), RU(row->NewDocName), row->Label, row->TimeField, row->VerType,
                row->Entity ? row->Entity : row->Label, row->CopyMode, row->NoDirectDel,
                row->NoDirectAdd, row->TimePeriod, row->Standard, row->NoDeletedState);
  if (row->LockCleared) d.LockOnEdit = false;
  // Must follow InitBuiltin, so that the version states join the states the Standard flag has
  // brought in.
  if (row->Versions) d.AddVersionStates();
  d.ShortNameSource = RU(row->ShortName);
  // Lives only for this call; the additions work on the caller's definition through it.
  TBuilder builder(*Session, d);
  // Many classes, such as ss_org and ss_language, are in neither map and are complete with their
  // row.
  if (auto it = Additions().find(Label); it != Additions().end()) it->second(builder);
  if (auto it = GroupAdditions().find(Label); it != GroupAdditions().end())
    for (auto group : it->second) (builder.*group)();
  return true;
}

// Leaves the view untouched; it is registered so that the view list has its finder next to that of
// the classes.
bool FindBuiltinViewDef(TJ3Session*, const std::string&, TViewDef*) { return false; }

// Looks for the class finder in the list and takes it as proof that both were added, because the
// two are only added together, at the end.
void RegisterBuiltinClassFinders() {
  // Once, however often the session unit starts; the lists own the finders.
  using TFind = bool (*)(TJ3Session*, const std::string&, TDocDef*);
  // target answers null unless the stored callable is exactly this type of function pointer. If
  // the finder were registered wrapped in a lambda, it would not be recognized, and each call
  // would add both finders again.
  for (const auto& f : DocDefFinders())
    if (const TFind* target = f->Callback.target<TFind>(); target && *target == &FindBuiltinDocDef)
      return;
  AddDocDefFinder(&FindBuiltinDocDef);
  AddViewDefFinder(&FindBuiltinViewDef);
}
