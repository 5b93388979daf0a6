// The rights checks of a document class: the embedded rights of built-in
// classes, the session's cached right checks, and the per-document answer
// of the server ("CHECKACCESS3"), which the definition keeps for its life.
#include "foundation/dictionaries.h"
#include "platform/number_format.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/doc_def.h"
#include "session/integer_text.h"
#include "session/session.h"

namespace {

// The position in the embedded rights text (1-based) of each kind.
constexpr size_t kEmbeddedPosition[] = {4, 1, 2, 3};
// The actions are kept as text because CheckDocAccess puts them into its cache key and request,
// and converts them only for the session's own check.
const char* const kKindActions[] = {"-4", "-1", "-2", "-3"};

}  // namespace

// Embedded rights, when present, decide without asking the server; otherwise the class's DocsARC
// is checked. The auditor flag can only turn a refused view into a granted one.
bool TDocDef::HasRight(Integer Kind, const std::string& DocId) {
  const bool known = Kind >= 0 && Kind <= 3;
  const bool auditorView = Kind == 1 && FSession->IsAuditor();
  if (!EmbeddedRights.empty()) {
    // A text cut short refuses what it does not reach.
    if (!known) return false;
    // With "110", view reads position 1 and is granted, delete reads position 3 and is refused,
    // and create needs position 4, which is past the end.
    const size_t position = kEmbeddedPosition[Kind];
    const bool allowed = EmbeddedRights.size() >= position && EmbeddedRights[position - 1] == '1';
    return allowed || auditorView;
  }
  if (!known) return auditorView;
  return CheckDocAccess(DocsARC, kKindActions[Kind], DocId, auditorView);
}

void TDocDef::CheckRight(Integer Kind, const std::string& DocId) {
  if (HasRight(Kind, DocId)) return;
  static const char* const kTexts[] = {"#EУ Вас нет прав для создания новых документов",
                                       "#EУ Вас нет прав для просмотра документов",
                                       "#EУ Вас нет прав для редактирования документов",
                                       "#EУ Вас нет прав для удаления документов"};
  // The range test keeps an unknown kind from indexing outside kTexts.
  const std::string text = Kind >= 0 && Kind <= 3 ? RU(kTexts[Kind]) : std::string("#E");
  throw EDocAccessError(text + " \"" + GetDisplayName() + "\".");
}

bool TDocDef::CheckDocAccess(const std::string& ARC, const std::string& Action,
                             const std::string& DocId, bool Default) {
  // This comes before the cache and the server, so neither can refuse here. The prefix test
  // ignores case; the second name must match exactly.
  if (FSession->HasAdminRights(1) &&
      (AnsiUpperCase(DataObject).starts_with("SS_USER") ||
       DataObject == "ss_deleted_users_and_groups"))
    return true;
  const std::string arc = ARC.empty() ? "0" : ARC;
  // Without a document the session's class-wide check answers, and nothing is stored in
  // FAccessCache.
  if (DocId.empty()) return FSession->HasRight(arc, DecimalToInt(Action));
  // For arc "12", action "-2" and document "345" the key is 12\-2\345.
  const std::string key = arc + "\\" + Action + "\\" + DocId;
  const Variant cached = FAccessCache->Values(key);
  // Null means not asked yet; a stored false is not null, so refusals are reused too.
  if (!VarIsNull(cached)) return cached.AsBoolean();
  const Variant answer = FSession->GetInfo(
      "CHECKACCESS3",
      VarArrayOf({Variant(arc), Variant(Action), Variant(std::string(Default ? "1" : "0")),
                  Variant(DocId)}),
      Variant::Null(), Variant::Null());
  // A null answer falls back to the class-wide right, and that result is cached as well.
  const bool result =
      VarIsNull(answer) ? FSession->HasRight(arc, DecimalToInt(Action)) : VarToStr(answer) == "1";
  FAccessCache->SetValues(key, Variant(result));
  return result;
}

std::string TDocDef::GetMethodARC(const TDocMethodDef& Method) const {
  // The search runs from the end, so the later of two levels with the same OID wins; without a
  // match the class's own DocsARC applies.
  for (auto it = FLevels.rbegin(); it != FLevels.rend(); ++it)
    if (IntToStr((*it)->OID) == Method.DocOID) return (*it)->ARC;
  return DocsARC;
}

void TDocDef::CheckMethodRun(const TDocMethodDef& Method, Integer State, const std::string& ARC,
                             bool SkipRightCheck, const std::string& DocId) {
  // The state is tested before SkipRightCheck, so skipping the rights does not lift it: a method
  // with SFrom 2 raises in state 3.
  if (Method.SFrom != State && Method.SFrom != kAnyState)
    throw EDocRunMethodError(
        Format(RU("Метод \"%s\" нельзя вызвать для документа в состоянии \"%s\" (%d)."),
               {Method.Name, GetStateName(State), State}));
  if (SkipRightCheck) return;
  const std::string action = IntToStr(Method.OID);
  bool allowed;
  // An ARC given by the caller replaces the method's own; the server is asked per document only
  // when DocId is given.
  if (!ARC.empty() && !DocId.empty())
    allowed = CheckDocAccess(ARC, action, DocId, true);
  else if (!ARC.empty())
    allowed = FSession->HasRight(ARC, Method.OID);
  else
    allowed = CheckDocAccess(GetMethodARC(Method), action, DocId, true);
  if (!allowed)
    throw EDocAccessError(
        Format(RU("#EУ Вас недостаточно прав для выполнения метода \"%s\"."), {Method.Name}));
}
