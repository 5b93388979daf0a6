#pragma once
// Reading XML data packets: TXMLParser, a minimal tokenizer, and the fixed
// reading order that replays a document into any IDSWriter as the calls
// that would have made the same table as a binary data stream.
//
// Anything that does not fit the order (a missing token, a wrong element,
// an invalid token, the end of input) and any value that does not convert
// gives 16389 ("Mismatch in datapacket"). Sink results other than 0 stop
// the reading with that code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "packet_engine/engine_interfaces.h"

class TXMLParser {
 public:
  enum TToken {
    tkInvalid = 0,
    tkEnd = 1,
    tkOpen = 2,
    tkClose = 3,
    tkSlash = 4,
    tkEquals = 5,
    tkName = 6,
    tkString = 7
  };

  // text must remain live while this parser is in use.
  explicit TXMLParser(std::string_view text) : FText(text) {}

  // Skips blanks and reads one token; its text is kept (a quoted string
  // with its quotes).
  TToken NextToken();
  // Reads tokens until one of that kind, an invalid one or the end.
  TToken SkipTo(TToken kind);
  const std::string& TokenText() const { return FToken; }
  size_t Position() const { return FPos; }
  void SetPosition(size_t pos) { FPos = pos; }

 private:
  std::string_view FText;
  size_t FPos = 0;
  std::string FToken;
};

// Replays the XML data packet in data (size bytes) into writer.
DSResult ReadXMLPacket(IDSWriter& writer, const void* data, size_t size);
