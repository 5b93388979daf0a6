/*
 * Builds one packet in a memory stream, either as tagged binary records or through an XML writer
 * that shares the stream. Init fixes the version and field count and writes the header;
 * descriptors, attributes and values follow in call order, and GetDataPacket copies the result
 * out. AddAttribute, AddColumnDesc and PutFieldWithDesc go to XML when FXML is set, while FCompact
 * picks the binary layout of a value, so Init has to come before them.
 */
#include "packet_engine/data_stream_writer.h"

#include <cstring>

#include "packet_engine/data_stream_format.h"

using namespace dsstream;

TDSWriter::TDSWriter() : FStream(std::make_unique<TMemoryStreamAdv>(256)) {}

TDSWriter::~TDSWriter() = default;

void TDSWriter::WriteBytes(const void* data, size_t size) {
  if (size) FStream->Append(data, size);
}

void TDSWriter::WriteUInt32(uint32_t value) { WriteBytes(&value, 4); }

void TDSWriter::WriteHeader() {
  // The old XML writer is dropped first, so that after a change back to binary mode FXML stays
  // null, which is what the other methods test.
  FXML.reset();
  if (XMLMode()) {
    FXML = std::make_unique<TXMLPacketWriter>(*FStream, (FXMLMode & 8) != 0);
    FXML->Start();
    return;
  }
  WriteBytes(kHeaderText.data(), kHeaderText.size());
  WriteUInt32(FVersion);
  WriteBytes(&FFieldCount, 2);
}

DSResult TDSWriter::Init(uint32_t Version, uint16_t FieldCount) {
  FColumnDescs.clear();
  FStream->Clear();
  FVersion = Version;
  FFieldCount = FieldCount;
  FCompact = Version > kCompactVersionOffset;
  WriteHeader();
  return errNone;
}

DSResult TDSWriter::InitSequential(uint32_t Version, uint16_t FieldCount, const TDSDataPacketFldDesc* ColumnDescs) {
  DSResult result = Init(Version, FieldCount);
  // With no fields the descriptor pointer is not looked at, so it may be null.
  if (result != errNone || FieldCount == 0) return result;
  CheckEnginePointer(ColumnDescs, "column descriptors");
  for (uint16_t i = 0; i < FieldCount; ++i)
    if ((result = AddColumnDesc(ColumnDescs[i])) != errNone) return result;
  return errNone;
}

DSResult TDSWriter::AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len, const void* Value) {
  if (Len) CheckEnginePointer(Value, "attribute value");
  if (FXML) {
    FXML->AddAttribute(Area, Name, Type, Len, Value);
    return errNone;
  }
  const uint8_t tag = kTagAttribute;
  WriteBytes(&tag, 1);
  WriteUInt32(Area);
  WriteUInt32(Type);
  // The stored size counts the terminating zero: "ab" gives 3, and a null name is written like an
  // empty one, as size 1 and a single zero byte.
  const size_t nameSize = Name ? std::strlen(Name) + 1 : 1;
  WriteUInt32(static_cast<uint32_t>(nameSize));
  WriteBytes(Name ? Name : "", nameSize);
  WriteUInt32(Len);
  WriteBytes(Value, Len);
  return errNone;
}

DSResult TDSWriter::GetDataPacket(Variant& Packet) {
  if (FXML) FXML->Finish();
  const Int64 size = FStream->Size();
  // An empty stream gives the bounds 0 and -1, an array without elements, and the copy below is
  // skipped.
  Variant packet = VarArrayCreate({0, static_cast<int32_t>(size - 1)}, varByte);
  if (size) {
    std::memcpy(VarArrayLock(packet), FStream->Memory(), static_cast<size_t>(size));
    VarArrayUnlock(packet);
  }
  // Assigned last, so that a failure while copying leaves the caller's Packet as it was.
  Packet = std::move(packet);
  return errNone;
}

DSResult TDSWriter::GetSize(uint32_t& Size) {
  if (FXML) FXML->Finish();
  Size = static_cast<uint32_t>(FStream->Size());
  return errNone;
}

DSResult TDSWriter::PutField(uint32_t Status, uint32_t Len, const void* Data) {
  return EngineCall([&] {
    // The flag is split off the length and lives on only in the choice of tag: 0x80000005 becomes
    // flagged with length 5.
    const bool flagged = (Len & kLengthFlag) != 0;
    const uint32_t length = Len & ~kLengthFlag;
    if (FCompact) {
      static constexpr uint8_t plainTags[] = {kTagValue, kTagCompactBlank, kTagCompactUnchanged};
      static constexpr uint8_t flaggedTags[] = {kTagFlaggedValue, kTagCompactFlaggedBlank, kTagCompactFlaggedUnchanged};
      // Status is the index into the two tag tables, so a value past their end must be stopped
      // before the lookup.
      if (Status > kStatusUnchanged) throw ETNDBError(errPacketMismatch);
      if (length && Status != kStatusBlank) CheckEnginePointer(Data, "field value");
      // The tag, the length and a short value go to the stream in one
      // write (every cell of a packet passes here).
      uint8_t head[2 + kCompactLongLength];
      head[0] = flagged ? flaggedTags[Status] : plainTags[Status];
      // A blank is its tag alone. Length and data are dropped, which is why Data was not checked
      // for it.
      if (Status == kStatusBlank) {
        WriteBytes(head, 1);
        return errNone;
      }
      if (length < kCompactLongLength) {
        head[1] = static_cast<uint8_t>(length);
        if (length) std::memcpy(head + 2, Data, length);
        WriteBytes(head, 2 + length);
        return errNone;
      }
      // This value in the length byte announces a four-byte length, so the short form above has to
      // stay below it. A short 5-byte value takes 7 bytes in the stream; a long one takes 6 bytes
      // plus its data.
      head[1] = kCompactLongLength;
      std::memcpy(head + 2, &length, 4);
      WriteBytes(head, 6);
    } else {
      if (length) CheckEnginePointer(Data, "field value");
      const uint8_t tag = flagged ? kTagFlaggedValue : kTagValue;
      WriteBytes(&tag, 1);
      // The plain form keeps status and length in full, even for a blank: a 5-byte value takes 1 +
      // 4 + 4 + 5 = 14 bytes.
      WriteUInt32(Status);
      WriteUInt32(length);
    }
    WriteBytes(Data, length);
    return errNone;
  });
}

DSResult TDSWriter::AddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc) {
  return EngineCall([&] {
    if (FXML) {
      // In XML the descriptor is remembered only after the XML writer has accepted it, so a
      // refused column does not enter the list.
      if (DSResult r = FXML->AddColumnDesc(ColumnDesc)) return r;
      FColumnDescs.push_back(ColumnDesc);
      return errNone;
    }
    FColumnDescs.push_back(ColumnDesc);
    const uint8_t tag = kTagColumnDesc;
    WriteBytes(&tag, 1);
    WriteBytes(&ColumnDesc, sizeof ColumnDesc);
    return errNone;
  });
}

// Starts the packet again with the version, field count and layout of the last Init. The column
// list is emptied, so descriptors have to be added anew.
DSResult TDSWriter::Reset() {
  FColumnDescs.clear();
  FStream->Clear();
  WriteHeader();
  return errNone;
}

DSResult TDSWriter::GetColumnCount(uint32_t& Count) {
  Count = static_cast<uint32_t>(FColumnDescs.size());
  return errNone;
}

DSResult TDSWriter::GetColumnDescs(TDSDataPacketFldDescList& Descs) {
  Descs = FColumnDescs;
  return errNone;
}

DSResult TDSWriter::GetErrorString(DSResult Code, std::string& Text) {
  return EngineCall([&] {
    Text = EngineErrorText(Code);
    return errNone;
  });
}

DSResult TDSWriter::EndOfNestedRows() {
  if (FXML) return errNone;
  const uint8_t tag = kTagEndOfNested;
  WriteBytes(&tag, 1);
  return errNone;
}

DSResult TDSWriter::NotifyStructure(int32_t Code) {
  return EngineCall([&] {
    if (FXML) FXML->NotifyStructure(Code);
    return errNone;
  });
}

DSResult TDSWriter::PutFieldWithDesc(const DSFLDDesc* Desc, uint32_t Status, uint32_t Len, const void* Data) {
  if (!FXML) return PutField(Status, Len, Data);
  return EngineCall([&] {
    FXML->PutFieldWithDesc(Desc, Status, Len, Data);
    return errNone;
  });
}

DSResult TDSWriter::SetXMLMode(int32_t Mode) {
  FXMLMode = Mode;
  return errNone;
}

// The 8 bit is left out: after SetXMLMode(13) this returns 5.
int32_t TDSWriter::GetXMLMode() { return FXMLMode & 5; }

std::string_view TDSWriter::Bytes() const {
  return std::string_view(static_cast<const char*>(FStream->Memory()), static_cast<size_t>(FStream->Size()));
}
