/*
 * Loads a packet into a client dataset and visits its rows in order, summing null flags and value
 * types, so the checksum does not reflect the values themselves.
 */
#include "bench/client_dataset_walk.h"

#include <vector>

#include "client_dataset/client_dataset.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/fields.h"

void InitClientDataSetBench() {
  RegisterDataSetClasses();
  InitPacketEngine();
}

int64_t LoadAndWalkClientDataSet(const Variant& Packet) {
  TClientDataSet ds(nullptr);
  ds.SetData(Packet);
  std::vector<TField*> fields;
  // Collected once before the walk; the pointers belong to ds and are used only while it lives.
  for (Integer i = 0; i < ds.FieldCount(); ++i) fields.push_back(ds.Fields()->Fields(i));
  int64_t checksum = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (TField* f : fields) {
      // Blob values are not inflated here: the engine's walk reads their
      // lengths only.
      if (f->IsBlob()) {
        checksum += f->IsNull();
        continue;
      }
      const Variant v = f->AsVariant();
      checksum += VarIsNull(v) ? 1 : static_cast<int64_t>(v.VarType());
    }
  }
  return checksum;
}
