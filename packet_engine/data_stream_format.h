#pragma once
// The binary data stream: the constants of its layout. All integers are
// little-endian. A packet is a 31-byte header and then items until its end,
// each item a tag byte (its low seven bits count) and a payload.
#include <cstdint>
#include <string_view>

namespace dsstream {

// The header text with CR, LF and NUL: 25 bytes.
inline constexpr std::string_view kHeaderText{"Zarvo Data Stream 0002\r\n\0", 25};
constexpr int kHeaderTextSize = 25;
constexpr int kHeaderSize = 31;  // text, uint32 version, uint16 field count

// A version above this marks the compact row form; the version proper is
// the stored value less it.
constexpr uint32_t kCompactVersionOffset = 10;

constexpr uint8_t kTagMask = 0x7F;

// Items of both forms.
constexpr uint8_t kTagColumnDesc = 0;   // 38-byte column descriptor
constexpr uint8_t kTagAttribute = 1;    // area, type, name block, value block
constexpr uint8_t kTagEndOfNested = 4;  // no payload

// Values. Plain form: tag 2 or 3 (flagged), uint32 status, uint32 length,
// the bytes. Compact form: the status is in the tag, and the length is one
// byte, or 255 followed by a uint32.
constexpr uint8_t kTagValue = 2;
constexpr uint8_t kTagFlaggedValue = 3;
constexpr uint8_t kTagCompactBlank = 5;
constexpr uint8_t kTagCompactUnchanged = 6;
constexpr uint8_t kTagCompactFlaggedBlank = 7;
constexpr uint8_t kTagCompactFlaggedUnchanged = 8;
constexpr uint8_t kCompactLongLength = 255;

// Bit 31 of a value's length at the writer interface: a flagged value (a
// blob whose data is not in the packet). The stream stores the length
// without it and carries the flag in the tag.
constexpr uint32_t kLengthFlag = 0x80000000;

// Value statuses.
constexpr uint32_t kStatusPresent = 0;
constexpr uint32_t kStatusBlank = 1;
constexpr uint32_t kStatusUnchanged = 2;

// Attribute areas.
constexpr uint32_t kAreaColumn = 0;
constexpr uint32_t kAreaTable = 1;

}  // namespace dsstream
