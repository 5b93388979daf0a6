#pragma once
// TDSWriter: builds a data packet from the calls of its IDSWriter interface,
// in the binary data stream's plain form (version 10 or less) or compact
// form (version above 10). The writer owns its output stream; the packet is
// copied out by GetDataPacket and the writer keeps its contents.
#include <memory>

#include "packet_engine/engine_interfaces.h"
#include "packet_engine/memory_streams.h"

class TDSWriter : public IDSWriter {
 public:
  TDSWriter();
  ~TDSWriter() override;

  // Init, InitSequential, AddAttribute, GetDataPacket, GetSize, Reset,
  // GetColumnCount, GetColumnDescs and EndOfNestedRows let exceptions pass;
  // the others turn them into result codes.
  DSResult Init(uint32_t Version, uint16_t FieldCount) override;
  DSResult InitSequential(uint32_t Version, uint16_t FieldCount, const TDSDataPacketFldDesc* ColumnDescs) override;
  DSResult AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len, const void* Value) override;
  DSResult GetDataPacket(Variant& Packet) override;
  DSResult GetSize(uint32_t& Size) override;
  // A status other than 0, 1 and 2 has no compact form: 16389.
  DSResult PutField(uint32_t Status, uint32_t Len, const void* Data) override;
  DSResult AddColumnDesc(const TDSDataPacketFldDesc& ColumnDesc) override;
  DSResult Reset() override;
  DSResult GetColumnCount(uint32_t& Count) override;
  DSResult GetColumnDescs(TDSDataPacketFldDescList& Descs) override;
  DSResult GetErrorString(DSResult Code, std::string& Text) override;
  DSResult EndOfNestedRows() override;
  DSResult NotifyStructure(int32_t Code) override;
  // In the binary form exactly PutField; the descriptor is not used.
  DSResult PutFieldWithDesc(const DSFLDDesc* Desc, uint32_t Status, uint32_t Len, const void* Data) override;
  // Mode and 5 selects XML, Mode and 8 its UTF-8 encoding. Set it before
  // Init. The XML form is not written yet: Init and Reset refuse it (12290).
  DSResult SetXMLMode(int32_t Mode) override;
  int32_t GetXMLMode() override;

  // The bytes written so far (a view of the writer's own stream).
  std::string_view Bytes() const;

 private:
  void WriteHeader();
  void WriteBytes(const void* data, size_t size);
  void WriteUInt32(uint32_t value);
  bool XMLMode() const { return (FXMLMode & 5) != 0; }

  TDSDataPacketFldDescList FColumnDescs;
  uint16_t FFieldCount = 0;
  uint32_t FVersion = 0;
  bool FCompact = false;
  int32_t FXMLMode = 0;
  std::unique_ptr<TMemoryStreamAdv> FStream;
};
