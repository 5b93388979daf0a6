/*
 * Reads configuration exchange data into client datasets. Loading opens the outer set of module
 * records; unpacking then walks that set, inflates each module's blob for one table and merges the
 * packets into a single dataset. The first packet becomes the result and sets the field layout,
 * and later ones are appended to it by field position. Errors in a blob are raised again with the
 * table and module in the message. Callers own the datasets returned.
 */
#include "shell/exchange_file.h"

#include "client_dataset/client_dataset.h"
#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/db/fields.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

std::string ModuleName(TClientDataSet& Set) {
  TField* name = Set.FindField("MODULENAME");
  TField* oid = Set.FindField("OID");
  std::string text = name ? name->AsString() : std::string();
  // Gives "Sales (OID 17)", or just "(OID 17)" when the name is missing or empty.
  if (oid) text += (text.empty() ? "" : " ") + std::string("(OID ") + oid->AsString() + ")";
  return text;
}

std::string Where(const std::string& Table, const std::string& Module) {
  return RU("таблица ") + Table + RU(", модуль ") + Module;
}

bool SameLayout(TClientDataSet& A, TClientDataSet& B) {
  // The counts must agree first, because the loop indexes both sets by the count of A. Names match
  // in any letter case; field types are not compared.
  if (A.FieldCount() != B.FieldCount()) return false;
  for (Integer i = 0; i < A.FieldCount(); ++i)
    if (UpperCase(A.Fields()->Fields(i)->FieldName()) != UpperCase(B.Fields()->Fields(i)->FieldName()))
      return false;
  return true;
}

}  // namespace

std::unique_ptr<TClientDataSet> LoadExchangeFile(const std::string& FileName) {
  RegisterDataSetClasses();
  InitPacketEngine();
  auto set = std::make_unique<TClientDataSet>(nullptr);
  set->LoadFromFile(FileName);
  if (!set->Active()) set->Open();
  return set;
}

std::unique_ptr<TClientDataSet> UnpackTablePacket(const std::string& Blob, const std::string& Table,
                                                  const std::string& Module, size_t Limit) {
  RegisterDataSetClasses();
  InitPacketEngine();
  std::string packet;
  try {
    packet = DecompressBlob(Blob, Limit);
  } catch (const EZlibError& E) {
    throw EExchangeFileError(RU("Сжатые данные повреждены (") + Where(Table, Module) + "): " + E.Message());
  }
  auto set = std::make_unique<TClientDataSet>(nullptr);
  // Kept apart from the inflating step so that the message tells damaged compression from a packet
  // that cannot be read.
  try {
    set->SetXMLData(packet);
    if (!set->Active()) set->Open();
  } catch (const Exception& E) {
    throw EExchangeFileError(RU("Пакет данных не читается (") + Where(Table, Module) + "): " + E.Message());
  }
  return set;
}

std::unique_ptr<TClientDataSet> UnpackExchangeTable(TClientDataSet& Set, const std::string& XcTableName,
                                                    const std::function<bool(const std::string&)>& Accept,
                                                    size_t Limit, std::vector<std::string>* RowModules) {
  std::unique_ptr<TClientDataSet> result;
  // Cleared before any work, so the list is empty when null is returned.
  if (RowModules) RowModules->clear();
  TField* oid = Set.FindField("OID");
  for (Set.First(); !Set.Eof(); Set.Next()) {
    const std::string oidText = oid ? oid->AsString() : std::string();
    if (Accept && !Accept(oidText)) continue;
    TField* blob = Set.FindField(XcTableName);
    if (!blob || blob->IsNull()) continue;
    const std::string module = ModuleName(Set);
    std::unique_ptr<TClientDataSet> packet = UnpackTablePacket(blob->AsString(), XcTableName, module, Limit);
    // One entry per row: two rows from OID 5 and one from OID 7 give 5, 5, 7. An empty packet adds
    // none.
    if (RowModules) RowModules->insert(RowModules->end(), size_t(packet->RecordCount()), oidText);
    if (!result) {
      result = std::move(packet);
      continue;
    }
    if (!SameLayout(*result, *packet))
      throw EExchangeFileError(RU("Поля пакета не совпадают с полями первого пакета (") +
                               Where(XcTableName, module) + ")");
    // A read-only field would refuse the SetValue calls below.
    for (Integer i = 0; i < result->FieldCount(); ++i) result->Fields()->Fields(i)->SetReadOnly(false);
    for (packet->First(); !packet->Eof(); packet->Next()) {
      result->Append();
      for (Integer i = 0; i < result->FieldCount(); ++i)
        result->Fields()->Fields(i)->SetValue(packet->Fields()->Fields(i)->Value());
      result->Post();
    }
  }
  // Appending leaves the cursor on the last row added, so it goes back to the start for the
  // caller.
  if (result) result->First();
  return result;
}
