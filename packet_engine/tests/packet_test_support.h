#pragma once
// Test support: packets written byte by byte from the format's tables (not
// by the engine's writer), and a sink that records the calls it receives.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "packet_engine/engine_interfaces.h"

namespace packet_test {

inline std::string U8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
inline std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string U32(uint32_t v) {
  return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
inline std::string I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
inline std::string I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
inline std::string U64(uint64_t v) { return U32(uint32_t(v)) + U32(uint32_t(v >> 32)); }
inline std::string F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return U64(bits);
}
// Text and its NUL.
inline std::string Z(std::string_view text) { return std::string(text) + '\0'; }

// A packet laid out item by item as the binary data stream's tables give it.
class PacketBuilder {
 public:
  explicit PacketBuilder(bool compact) : FCompact(compact) {}

  PacketBuilder& Header(uint32_t storedVersion, uint16_t fieldCount) {
    Bytes += std::string("Zarvo Data Stream 0002\r\n\0", 25) + U32(storedVersion) + U16(fieldCount);
    return *this;
  }
  // Tag 0: a 32-byte NUL-padded name, the type word, the attribute bits.
  PacketBuilder& Column(std::string_view name, uint32_t type, uint16_t attrs = 0) {
    std::string slot(32, '\0');
    slot.replace(0, name.size(), name);
    Bytes += U8(0) + slot + U32(type) + U16(attrs);
    return *this;
  }
  // Tag 1: area, type, the name block with its NUL, the value block.
  PacketBuilder& Attr(uint32_t area, uint32_t type, std::string_view name, std::string_view value) {
    Bytes += U8(1) + U32(area) + U32(type) + U32(uint32_t(name.size() + 1)) + Z(name) + U32(uint32_t(value.size())) +
             std::string(value);
    return *this;
  }
  // The area-1 attribute without a name that closes a nested table.
  PacketBuilder& CloseNested() { return Attr(1, 0, "", ""); }
  // A value: plain tag 2/3 with status and length; compact tags by status.
  PacketBuilder& Value(uint32_t status, std::string_view data, bool flagged = false) {
    if (!FCompact) {
      Bytes += U8(flagged ? 3 : 2) + U32(status) + U32(uint32_t(data.size())) + std::string(data);
      return *this;
    }
    static const uint8_t tags[2][3] = {{2, 5, 6}, {3, 7, 8}};
    Bytes += U8(tags[flagged][status]);
    if (status == 1) return *this;
    if (data.size() < 255)
      Bytes += U8(uint8_t(data.size()));
    else
      Bytes += U8(255) + U32(uint32_t(data.size()));
    Bytes += std::string(data);
    return *this;
  }
  PacketBuilder& Present(std::string_view data) { return Value(0, data); }
  PacketBuilder& Null() { return Value(1, ""); }
  PacketBuilder& Row(uint8_t state) { return Present(U8(state)); }
  PacketBuilder& EndOfNested() {
    Bytes += U8(4);
    return *this;
  }

  std::string Bytes;

 private:
  bool FCompact;
};

// Records every call as a line of text.
class RecordingSink : public IDSWriter {
 public:
  std::vector<std::string> Calls;
  DSResult InitResult = 0, ColumnResult = 0, FieldResult = 0, AttrResult = 0, EndResult = 0;

  DSResult Init(uint32_t Version, uint16_t FieldCount) override {
    Calls.push_back("Init " + std::to_string(Version) + " " + std::to_string(FieldCount));
    return InitResult;
  }
  DSResult InitSequential(uint32_t, uint16_t, const TDSDataPacketFldDesc*) override { return 0; }
  DSResult AddAttribute(uint32_t Area, const char* Name, uint32_t Type, uint32_t Len, const void* Value) override {
    Calls.push_back("Attr " + std::to_string(Area) + " " + (Name ? "'" + std::string(Name) + "'" : "none") + " " +
                    std::to_string(Type) + " " + std::to_string(Len) + " " +
                    std::string(static_cast<const char*>(Value), Len));
    return AttrResult;
  }
  DSResult GetDataPacket(Variant&) override { return 0; }
  DSResult GetSize(uint32_t&) override { return 0; }
  DSResult PutField(uint32_t Status, uint32_t Len, const void* Data) override {
    std::string line = "Field " + std::to_string(Status) + " " + std::to_string(Len);
    if (Data)
      line += " " + std::string(static_cast<const char*>(Data), Len & 0x7FFFFFFF);
    else
      line += " none";
    Calls.push_back(line);
    return FieldResult;
  }
  DSResult AddColumnDesc(const TDSDataPacketFldDesc& d) override {
    Calls.push_back("Column " + std::string(d.Name) + " " + std::to_string(d.TypeWord) + " " +
                    std::to_string(d.Attributes));
    return ColumnResult;
  }
  DSResult Reset() override { return 0; }
  DSResult GetColumnCount(uint32_t&) override { return 0; }
  DSResult GetColumnDescs(TDSDataPacketFldDescList&) override { return 0; }
  DSResult GetErrorString(DSResult, std::string&) override { return 0; }
  DSResult EndOfNestedRows() override {
    Calls.push_back("End");
    return EndResult;
  }
  DSResult NotifyStructure(int32_t) override { return 0; }
  DSResult PutFieldWithDesc(const DSFLDDesc*, uint32_t Status, uint32_t Len, const void* Data) override {
    return PutField(Status, Len, Data);
  }
  DSResult SetXMLMode(int32_t) override { return 0; }
  int32_t GetXMLMode() override { return 0; }
};

}  // namespace packet_test
