/*
 * Moves large row sets between the server, a packet file and a server temporary table, one batch,
 * packet or chunk at a time. S_SaveQueryToCDSFile writes the kind of file that
 * S_SaveCDSFileToTempST cuts up with TPacketFileWalker; SaveDataSetToTempST copies straight from a
 * dataset. Both senders mark their first SaveData call with true and later ones with false. The
 * walker and the chunk reader share one stream, so each sets the position before it reads.
 */
#include "session/packet_files.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/server_dialect.h"
#include "packet_engine/data_stream_format.h"
#include "packet_engine/packet_variant.h"
#include "packet_engine/type_words.h"
#include "platform/db/fields.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "session/dataset_guards.h"
#include "session/local_datasets.h"
#include "session/param_arrays.h"
#include "session/server_args.h"
#include "session/session.h"

namespace {

constexpr Int64 kWalkBuffer = 64 * 1024;
constexpr int32_t kFileFetch = 600;
constexpr Integer kFileChunk = 900;
constexpr uint32_t kDescTypeWordAt = 32;  // in a 38-byte column descriptor

[[noreturn]] void Mismatch() { throw Exception("Mismatch in datapacket"); }

}  // namespace

// ---- the walker --------------------------------------------------------------------------

TPacketFileWalker::TPacketFileWalker(TStream& Stream) : FStream(Stream) {
  FSize = FStream.Size();
  FStream.SetPosition(0);
  uint8_t head[dsstream::kHeaderSize];
  if (FSize < dsstream::kHeaderSize || FStream.Read(head, dsstream::kHeaderSize) != dsstream::kHeaderSize)
    throw Exception("Invalid CDS file");
  // After the head's text come a 4-byte version and a 2-byte field count, copied in the machine's
  // own byte order.
  uint32_t version = 0;
  std::memcpy(&version, head + dsstream::kHeaderTextSize, 4);
  std::memcpy(&FFieldCount, head + dsstream::kHeaderTextSize + 4, 2);
  // Version 10 and below is the plain form, whose values this walk would misread.
  if (version <= dsstream::kCompactVersionOffset) throw Exception("Invalid CDS file");
  FPos = FMetadataEnd = FBufferStart = dsstream::kHeaderSize;
}

uint8_t TPacketFileWalker::Byte1() {
  if (FPos >= FSize) Mismatch();
  // The buffer is a window starting at FBufferStart. It is refilled once FPos has left it, and the
  // position is set anew because the stream's owner may have moved it between calls.
  if (FPos < FBufferStart || FPos >= FBufferStart + Int64(FBuffer.size())) {
    FBuffer.resize(size_t(std::min(kWalkBuffer, FSize - FPos)));
    FStream.SetPosition(FPos);
    FStream.ReadBuffer(FBuffer.data(), Int64(FBuffer.size()));
    FBufferStart = FPos;
  }
  return FBuffer[size_t(FPos++ - FBufferStart)];
}

uint32_t TPacketFileWalker::U32() {
  uint32_t v = 0;
  // Low byte first: 01 02 00 00 gives 513.
  for (int i = 0; i < 4; ++i) v |= uint32_t(Byte1()) << (8 * i);
  return v;
}

void TPacketFileWalker::Skip(Int64 Count) {
  // A Count equal to what is left is allowed and puts FPos at the end of the file. Nothing is
  // read, so long values cost no I/O by themselves.
  if (Count > FSize - FPos) Mismatch();
  FPos += Count;
}

bool TPacketFileWalker::NextRecord() {
  // Counts the values of the current record, which is complete at one more than the field count:
  // with 3 fields, the fourth value ends it.
  Integer pending = 0;
  while (FPos < FSize) {
    const uint8_t tag = Byte1() & dsstream::kTagMask;
    switch (tag) {
      case dsstream::kTagColumnDesc: {
        if (pending) Mismatch();
        // These 32 bytes, the 4-byte type word and 2 more make up the 38-byte descriptor.
        Skip(kDescTypeWordAt);
        if (U32() & twComposite) Mismatch();
        Skip(2);
        break;
      }
      case dsstream::kTagAttribute:
        Skip(8);
        // Each of the two parts has its own 4-byte length directly before it, so the lengths
        // cannot be read together.
        Skip(U32());
        Skip(U32());
        break;
      case dsstream::kTagEndOfNested:
        break;
      case dsstream::kTagValue:
      case dsstream::kTagFlaggedValue:
      case dsstream::kTagCompactUnchanged:
      case dsstream::kTagCompactFlaggedUnchanged: {
        // One byte gives the length, unless it equals kCompactLongLength; then the real length
        // follows in 4 bytes.
        uint32_t n = Byte1();
        if (n == dsstream::kCompactLongLength) n = U32();
        Skip(n);
        ++pending;
        break;
      }
      case dsstream::kTagCompactBlank:
      case dsstream::kTagCompactFlaggedBlank:
        // Blank items carry no length or bytes but still take a value's place in the count.
        ++pending;
        break;
      default:
        Mismatch();
    }
    if (pending == 0) {
      FMetadataEnd = FPos;
    } else if (pending > FFieldCount) {
      return true;
    }
  }
  if (pending) Mismatch();
  return false;
}

// ---- the transfers -----------------------------------------------------------------------

Integer SaveDataSetToTempST(TJ3Session& Session, TDataSet& DataSet, const std::string& TempTableName) {
  // A server other than Oracle gets 650 rows as batches of 300, 300 and 50.
  const Integer batchSize = Session.ServerType() == dstOracle ? 7000 : 300;
  TOperationScope operation(RU("Передача пакета данных и сохранение во временную таблицу на сервере."), 0, true);
  TCDS batch(nullptr, &Session);
  if (!DataSet.Active()) DataSet.Open();
  DataSet.First();
  DataSet.FieldDefs()->Update();
  batch.FieldDefs()->Assign(DataSet.FieldDefs());
  batch.CreateDataSet();
  std::vector<std::pair<TField*, TField*>> columns;
  // Columns are paired by name once, before the row loop; a field that the batch lacks is left
  // out.
  for (Integer i = 0; i < DataSet.FieldCount(); ++i) {
    TField* from = DataSet.Fields()->Fields(i);
    if (TField* to = batch.FindField(from->FieldName())) columns.emplace_back(from, to);
  }
  Integer rows = 0;
  bool first = true;
  const auto send = [&] {
    Session.SaveData("SAVETOTEMPWITHTAG", TempTableName, batch.Data(), VarArrayOf({Variant(first), server_args::B(0)}));
    first = false;
    batch.EmptyDataSet();
    OperationManager().Step(RU("Перенесено ") + IntToStr(rows), true);
    if (OperationManager().Cancelled) throw Exception(RU("#IПрервано пользователем."));
  };
  while (!DataSet.Eof()) {
    batch.Append();
    for (const auto& [from, to] : columns)
      if (!from->IsNull()) CopyFieldValue(from, to);
    batch.Post();
    ++rows;
    if (rows % batchSize == 0)
      send();
    else if (rows % 100 == 0)
      OperationManager().Step(RU("Перенесено ") + IntToStr(rows), true);
    DataSet.Next();
    if (DataSet.Eof()) send();
  }
  return rows;
}

Integer S_SaveQueryToCDSFile(TJ3Session& Session, const std::string& OIDLabel, const std::string& FileName,
                             const Variant& ParamNames, const Variant& ParamValues, const std::string& ConnStr) {
  TFileStream file(FileName, fmCreate);
  Variant pairs;
  BuildParamArray(ParamNames, ParamValues, pairs);
  TOperationScope operation(RU("Выгрузка"), 0, false);
  Variant outValues;
  const std::string provider = VarToStr(Session.OpenQuery(OIDLabel, pairs, outValues, ConnStr, 0));
  // Gives the provider back to the server on each way out, exceptions included.
  struct TGiveBack {
    TJ3Session& Session;
    const std::string& Name;
    ~TGiveBack() { Session.FreeProviderQuiet(Name); }
  } giveBack{Session, provider};
  const std::u16string name = AnsiToWide(provider);
  Integer total = 0;
  for (bool firstPacket = true;; firstPacket = false) {
    // Fresh variables for each request, because GetRecords passes them by reference and the call
    // may overwrite them.
    int32_t count = kFileFetch, recsOut = 0, options = firstPacket ? 1 : 0;
    Variant params, ownerData;
    const std::string bytes =
        PacketToBytes(Session.GetRecords(name, count, recsOut, options, u"", params, ownerData));
    // The file must have one head in all, so each later packet loses its first 31 bytes.
    const size_t skip = firstPacket ? 0 : size_t(dsstream::kHeaderSize);
    if (bytes.size() < skip) throw Exception("Invalid CDS file");
    file.WriteBuffer(bytes.data() + skip, Int64(bytes.size() - skip));
    total += recsOut;
    OperationManager().Step(IntToStr(total), false);
    // A packet with fewer than 600 records is the last; a result of exactly 1200 takes a third,
    // empty fetch to find the end.
    if (recsOut != kFileFetch) break;
  }
  return total;
}

Integer S_SaveCDSFileToTempST(TJ3Session& Session, const std::string& FileName, const std::string& TempTableName,
                              Integer Tag, const std::string& QueryOIDLabel, const Variant& ParamNames,
                              const Variant& ParamValues) {
  Variant pairs;
  BuildParamArray(ParamNames, ParamValues, pairs);  // checked, not sent
  // Writers are kept out while the file is open, because the walker takes its size just once.
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  TPacketFileWalker walker(file);
  TCDS packet(nullptr, &Session);
  const auto bytesAt = [&](Int64 from, Int64 to) {
    std::string s(size_t(std::max<Int64>(0, to - from)), '\0');
    file.SetPosition(from);
    file.ReadBuffer(s.data(), Int64(s.size()));
    return s;
  };
  Integer total = 0, inChunk = 0;
  Int64 chunkStart = dsstream::kHeaderSize;
  bool first = true;
  try {
    for (;;) {
      const bool more = walker.NextRecord();
      if (more) {
        ++total;
        ++inChunk;
      }
      if (more && inChunk < kFileChunk) continue;
      OperationManager().Step(ExtractFileName(FileName) + " " + IntToStr(total), false);
      OperationManager().CheckCancel(true);
      const Int64 metadataEnd = walker.MetadataEnd();
      // Each chunk is made a whole packet again: head and metadata, then its own records. With
      // metadata ending at 500 and the first chunk at 90000, the first packet joins bytes 0 to 500
      // and 500 to 90000, the second 0 to 500 and those from 90000 on.
      packet.SetData(BytesToPacket(bytesAt(0, metadataEnd) +
                                   bytesAt(std::max(chunkStart, metadataEnd), walker.Position())));
      Session.SaveData("SAVETOTEMPWITHTAG", TempTableName, packet.Data(),
                       VarArrayOf({Variant(first), Variant(int32_t(Tag)), Variant(QueryOIDLabel)}));
      first = false;
      chunkStart = walker.Position();
      inChunk = 0;
      if (!more) break;
    }
  } catch (const EAbort&) {
    // A cancel ends the transfer quietly; what was sent stays on the server.
  }
  return total;
}
