/*
 * Holds a blob value in memory while it is read or edited. The constructor takes the active
 * record's buffer and, unless the mode is bmWrite, fills the stream with the unpacked value; Write
 * only marks the stream as modified, and the destructor puts the value back into that same buffer
 * through Store. The stream must therefore be closed before the record is posted or its buffer
 * goes away.
 */
#include "client_dataset/blob_stream.h"

#include "packet_engine/blob_codec.h"
#include "packet_engine/engine_interfaces.h"
#include "platform/db/db_consts.h"
#include "platform/db/fields.h"
#include "platform/number_format.h"
#include "platform/text.h"

TClientBlobStream::TClientBlobStream(TField* Field, TBlobStreamMode Mode)
    : FField(Field), FDataSet(static_cast<TClientDataSet*>(Field->DataSet())) {
  FFieldNo = static_cast<uint32_t>(Field->FieldNo());
  FBuffer = FDataSet->GetActiveRecordBuffer();
  // Without an active record the stream stays empty, and the destructor's test of FBuffer keeps it
  // from storing.
  if (!FBuffer) return;
  if (Mode != bmRead) {
    if (Field->ReadOnly())
      DatabaseError(Format(RU("#EЗначение атрибута '%s' нельзя изменить"), {Field->DisplayName()}), FDataSet);
    const TDataSetState st = FDataSet->State();
    if (st != dsEdit && st != dsInsert && st != dsNewValue) DatabaseError(SNotEditing, FDataSet);
  }
  // Write mode starts empty and already modified, so closing it without a Write clears the field.
  if (Mode == bmWrite) {
    FModified = true;
    return;
  }
  IDSCursor* cursor = FDataSet->DSCursor();
  uint32_t length = 0;
  FDataSet->Check(cursor->GetBlobLen(FBuffer, FFieldNo, length));
  if (length == 0) return;
  std::string packed(length, '\0');
  FDataSet->Check(cursor->GetBlob(FBuffer, FFieldNo, 0, packed.data(), length));
  packed.resize(length);
  const std::string value = DecompressBlob(packed);
  // The base class's Write is called by name so that loading the value does not set FModified.
  TMemoryStream::Write(value.data(), static_cast<Int64>(value.size()));
  SetPosition(0);
}

TClientBlobStream::~TClientBlobStream() {
  if (!FModified || !FBuffer) return;
  try {
    Store();
  } catch (const Exception&) {
    // A destructor cannot pass the failure on; the value stays as it was.
  }
}

void TClientBlobStream::Store() {
  const std::string packed =
      Size() > 0 ? CompressBlob(std::string_view(static_cast<const char*>(Memory()), static_cast<size_t>(Size())))
                 : std::string();
  FDataSet->Check(FDataSet->DSCursor()->PutBlob(FBuffer, FFieldNo, 0, packed.empty() ? nullptr : packed.data(),
                                                static_cast<uint32_t>(packed.size())));
  FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
}

Int64 TClientBlobStream::Write(const void* Buffer, Int64 Count) {
  FModified = true;
  return TMemoryStream::Write(Buffer, Count);
}

std::unique_ptr<TStream> TClientDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return std::make_unique<TClientBlobStream>(Field, Mode);
}
