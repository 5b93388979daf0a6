#pragma once
// The ASN.1 reader: DER data (a time-stamp server's reply, a certificate)
// becomes a DOM tree in which every item is an element named after its tag
// ("Sequence", "Integer", "Context_0", ...) under a root element (RootName),
// with its decoded "Value" and its place in the data as attributes. Callers
// find items with path queries (//Sequence/Sequence/Integer) and read the
// attributes. The tree belongs to the document behind RootElement; each Parse
// makes a new one.
//
// Attributes of an element, in the order written:
//   UnusedBits    universal BIT STRING whose first content byte is below 8
//   Error, Severity  the item's error, when it has one
//   Value         a primitive item's value text, when not empty
//   Class         option 1: Universal, Application, ContextSpecific, Private
//   Encapsulates  option 2: "True" when the content was read as nested DER
//   Offset        option 4: position of the identifier octet in the input, from 0
//   Length        option 8: the content length the header declares
//   HeaderLength  option 0x10: identifier and length octets
//   Raw           option 0x20: the content in Base64
//
// Errors of severity 1 (a value that cannot be converted, an unsupported tag)
// are recorded and the parse goes on with the hexadecimal text; an error of
// ErrorThreshold or more (15 by default) raises EAsn1Exception and the
// elements built so far stay. The rules chosen where DER data is malformed:
//
// | input                                       | result                                      |
// |---------------------------------------------|---------------------------------------------|
// | length octet 0x80 (indefinite)              | "Indefinite length not supported", sev. 15  |
// | more than four long-form length octets      | "Bad length (n) encountered", sev. 15       |
// | long-form length octets cut by the end      | "Header cut at offset N", sev. 15           |
// | content shorter than the declared length    | the item gets the bytes that are there      |
// | one byte left after the last item           | ignored                                     |
// | items nested deeper than kMaxAsn1Depth      | "Nesting deeper than 64 levels", sev. 15    |
// | INTEGER / ENUMERATED of 1 to 8 bytes        | two's complement: 02 01 FF is -1            |
// | INTEGER of more than 8 bytes                | the hexadecimal text                        |
// | OID subidentifiers (the first included)     | base 128 of any length: 06 02 88 37 is 2.999 |
// | OID arcs                                    | any size, in decimal (above 2^64 as well)   |
// | items inside an encapsulating BIT STRING    | offsets count the unused-bits byte          |
// | a value text XML cannot carry (control bytes) | "Value cannot be held as text", sev. 1, hex |
// | universal tags 13, 14, 15, 29 (no name)     | the DOM refuses the empty element name: the |
// |                                             | parse ends with "Invalid XML element name"  |
// | OCTET / BIT STRING content that starts like | read as nested items only when all of it    |
// | one item of exactly its length              | reads without a fatal error; otherwise the  |
// |                                             | plain value (a digest or signature can look |
// |                                             | like a header by chance)                    |
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/xml_dom.h"
#include "platform/exceptions.h"
#include "platform/persistent.h"
#include "platform/string_list.h"

class TStream;

inline constexpr int kMaxAsn1Depth = 64;

// One DER item while it is read.
struct TAsn1Item {
  uint8_t Class = 0;  // 0 universal, 1 application, 2 context-specific, 3 private
  bool Constructed = false;
  uint8_t Tag = 0;  // the low five bits of the identifier octet
  std::string Name;
  bool Encapsulates = false;
  int64_t Offset = 0;
  int HeaderLength = 0;
  int64_t Length = 0;
  std::string Data;  // the content bytes that are there
  std::string Error;
  int Severity = 0;
};

class EAsn1Exception : public Exception {
  ZARVO_CLASS(EAsn1Exception, Exception)
  EAsn1Exception(const std::string& message, int severity) : Exception(message), Severity(severity) {}
  EAsn1Exception(const std::string& message, int severity, const TAsn1Item& item)
      : Exception(message), Severity(severity), HasItem(true), Item(item) {}
  int Severity = 0;
  bool HasItem = false;
  TAsn1Item Item;
};

// Attribute options.
namespace asn1_attr {
inline constexpr int kClass = 1, kEncapsulates = 2, kOffset = 4, kLength = 8, kHeaderLength = 0x10,
                     kRaw = 0x20;
}

class TAsn1Parser : public TPersistent {
  ZARVO_CLASS(TAsn1Parser, TPersistent)
  TAsn1Parser();

  // Reads the stream from its position to its end and parses that.
  void Parse(TStream* stream);
  void Parse(const std::string& data);

  TStringList* Errors() { return &FErrors; }
  int ErrorThreshold = 15;
  int AttributeOptions = 63;
  std::string RootName = "Asn1";
  TXmlElement RootElement;

 private:
  struct THeader {
    uint8_t Identifier = 0;
    int HeaderLength = 0;
    int64_t Length = 0;
  };
  void ReadItems(const std::string& data, const TAsn1Item* parent, int64_t dataOffset,
                 const TXmlElement& into, int depth);
  bool ReadHeader(const std::string& data, size_t pos, int64_t offset, THeader& header);
  bool TryHeader(const std::string& data, THeader& header);
  // Whether the content reads as whole items without a fatal error; nothing
  // is recorded and the tree is left alone.
  bool TryItems(const std::string& data, int depth);
  void ReadPrimitive(TAsn1Item& item, const TXmlElement& element, std::u16string& value, int depth);
  void WriteAttributes(const TAsn1Item& item, const TXmlElement& element, const std::u16string& value);
  void RecordError(const std::string& text, TAsn1Item* item, int severity);

  TStringList FErrors;
  bool FTrial = false;
  bool FTrialFailed = false;
};

// Conversions of DER values to text, and the encoding of an object identifier.
namespace Asn1 {
std::u16string UtcTimeToText(const std::string& data);          // YYMMDDHHMMSSZ
std::u16string GeneralizedTimeToText(const std::string& data);  // YYYYMMDDHHMMSS[.f]Z
std::u16string BmpStringToText(const std::string& data);
std::u16string UniversalStringToText(const std::string& data);
// The dotted text of an OID's content bytes ("" when empty).
std::string OidToText(const std::string& data);
// The DER content bytes of a dotted OID text; a non-numeric arc raises
// EConvertError, more than 128 bytes of result raise Exception.
std::string EncodeOid(const std::string& dotted);
}  // namespace Asn1
