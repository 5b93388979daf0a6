#include "script_library/tj3_dbf_rtti.h"

#include "documents/script_binding.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/dbase_table.h"
#include "session/local_datasets.h"
#include "session/packet_files.h"
#include "session/session.h"

void TJ3DbfRTTI::Publish() {
  TJ3SessionRTTIRegistrator::Publish();
  RegisterDataSetClasses();  // TDbf made by class and its published members
}

void TJ3DbfRTTI::Register() {
  TJ3SessionRTTIRegistrator::Register();
  TJ3Binding b(*ScriptOf(Session()));
  b.Class(TDbf::StaticClass(), "TDataset", "DB")
      // The number of fields, which a script may test as a truth value.
      .Method("function CreateStructure(Structure: string): Boolean;",
              [](const TJ3Call& c) { return IntResult(CreateDbfStructure(c.Self<TDbf>(), c.Str(0))); })
      .Method("function SaveToTempST(TempTableName: string): Integer", [this](const TJ3Call& c) {
        return IntResult(SaveDataSetToTempST(*Session(), c.Self<TDbf>(), c.Str(0)));
      });
}
