#pragma once
// A data packet as text, for developers, tests and reviewers (tools/dptool):
// the header, the columns with their types and attributes, the table
// attributes, and the rows with their values, nested rows indented. Text is
// UTF-8; blob values are shown inflated.
#include <cstddef>
#include <string>
#include <string_view>

#include "packet_engine/blob_codec.h"

struct TPacketDumpOptions {
  size_t BlobInflateLimit = kDefaultBlobInflateLimit;
  size_t Preview = 64;  // bytes of a blob or byte value shown
  int MaxNesting = 32;  // nested tables within nested tables
};

// Appends the text of the packet to out. False when the packet cannot be
// read: the text then ends with an "error:" line saying why.
bool DumpPacket(std::string_view packet, std::string& out, const TPacketDumpOptions& options = {});
