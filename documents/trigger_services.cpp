/*
 * Connects the session's trigger interfaces to the trigger definition and the dialect builders of
 * the document layer. The registered factory creates a definition, which is loaded from a dataset,
 * and a builder for the server type; Build then turns the one into text with the other. Definition
 * and builder must both come from this factory, as Build needs the concrete class.
 */
#include "documents/trigger_services.h"

#include <memory>

#include "documents/trigger_definitions.h"
#include "documents/trigger_mssql_builder.h"
#include "documents/trigger_oracle_builder.h"
#include "foundation/core_classes.h"
#include "platform/text.h"
#include "session/trigger_services.h"

namespace {

class TTriggerDefinition : public IJ3Trigger {
 public:
  void Load(TDataSet* DataSet) override {
    if (!DataSet) throw EZarvoError(RU("Документ триггера не содержит данных."));
    Trigger.Load(DataSet);
  }
  bool Enabled() const override { return Trigger.Enabled; }
  std::string Name() const override { return Trigger.Name; }

  // Public because TTriggerBuilderService passes its address to the dialect builder.
  TTrigger Trigger;
};

class TTriggerBuilderService : public IJ3TriggerBuilder {
 public:
  explicit TTriggerBuilderService(std::unique_ptr<TTriggerBuilder> Builder) : FBuilder(std::move(Builder)) {}
  void Build(IJ3Trigger& Trigger, const std::string& Header, std::string& Text) override {
    // The interface does not expose the loaded trigger, so another implementation of IJ3Trigger is
    // refused here instead of being misread.
    auto* definition = dynamic_cast<TTriggerDefinition*>(&Trigger);
    if (!definition) throw EZarvoError("Not a trigger definition of the document layer");
    FBuilder->Build(&definition->Trigger, Header, Text);
  }

 private:
  std::unique_ptr<TTriggerBuilder> FBuilder;
};

class TTriggerServices : public IJ3TriggerServices {
 public:
  std::unique_ptr<IJ3Trigger> CreateTrigger() override { return std::make_unique<TTriggerDefinition>(); }
  std::unique_ptr<IJ3TriggerBuilder> CreateTriggerBuilder(TDraskServerType Dialect) override {
    switch (Dialect) {
      case dstMSSQL: return std::make_unique<TTriggerBuilderService>(std::make_unique<TTriggerMSSqlBuilder>());
      case dstOracle: return std::make_unique<TTriggerBuilderService>(std::make_unique<TTriggerOracleBuilder>());
      // An unsupported server type gives a null pointer, not an exception; the caller has to test
      // for it.
      default: return nullptr;
    }
  }
};

}  // namespace

void RegisterTriggerLayerServices() { RegisterTriggerServices(std::make_shared<TTriggerServices>()); }
