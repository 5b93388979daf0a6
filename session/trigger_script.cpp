// The DDL that installs or removes an automatic trigger described by an
// "ss_trigger" document, for the server's dialect.
#include <memory>

#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "session/document_services.h"
#include "session/session.h"
#include "session/session_errors.h"
#include "session/trigger_services.h"

namespace {

// The name goes into "drop trigger " and the built DDL as it stands: only
// an identifier or owner.identifier may.
void CheckTriggerName(const std::string& Name) {
  if (!IsSqlName(Name, true)) throw EJ3Exception(Format(RU("Недопустимое имя триггера \"%s\"."), {Name}));
}

}  // namespace

Integer TJ3Session::BuildTriggerScript(const std::string& TriggerOID, std::string& Script) {
  Script.clear();
  IJ3TriggerServices& triggers = RequireTriggerServices();
  std::unique_ptr<IJ3Document> doc = RequireDocumentServices().CreateDocument("ss_trigger", Clock().Now(), this);
  doc->OpenBy("OID", Variant(TriggerOID));
  if (doc->IsEmpty()) return 0;
  std::unique_ptr<IJ3Trigger> trigger = triggers.CreateTrigger();
  trigger->Load(doc->MainDataSet());
  const std::string name = trigger->Name();
  CheckTriggerName(name);
  if (!trigger->Enabled()) {
    if (!TriggerExists(name)) return 0;
    Script = "drop trigger " + name;
    return 3;
  }
  const TDraskServerType dialect = ServerType();
  if (dialect != dstMSSQL && dialect != dstOracle) return 0;
  std::unique_ptr<IJ3TriggerBuilder> builder = triggers.CreateTriggerBuilder(dialect);
  if (!builder) return 0;
  const std::string header = DateTimeToStr(Clock().Now()) + ", " + UserFullName() +
                             RU("; Версия: ") + VarToStr(doc->A("Version"));
  builder->Build(*trigger, header, Script);
  if (Script.empty()) return 0;
  return TriggerExists(name) ? 1 : 2;
}
