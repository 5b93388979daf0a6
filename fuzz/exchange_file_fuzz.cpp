// Fuzz target for the configuration exchange file: the input is read as the
// module records' packet (either form) and every blob field of it is
// unpacked as a table, merged over all records, with a small inflation cap.
// Bad input must end in an error of the platform's hierarchy, never a crash.
#include <cstdint>
#include <string>

#include "client_dataset/client_dataset.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "shell/exchange_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterDataSetClasses();
  InitPacketEngine();
  TClientDataSet set(nullptr);
  try {
    set.SetXMLData(std::string(reinterpret_cast<const char*>(data), size));
    if (!set.Active()) return 0;
  } catch (const Exception&) {
    return 0;
  }
  for (Integer i = 0; i < set.FieldCount(); ++i) {
    TField* f = set.Fields()->Fields(i);
    if (!f->IsBlob()) continue;
    try {
      UnpackExchangeTable(set, f->FieldName(), {}, 1 << 20);
    } catch (const Exception&) {
    }
  }
  return 0;
}
