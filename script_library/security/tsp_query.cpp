#include "script_library/security/tsp_query.h"

#include <memory>

#include "foundation/base64.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "script_library/security/asn1_reader.h"

namespace {

// A DER header: the tag and the length, long-form when it needs to be.
std::string Header(char tag, size_t length) {
  std::string out(1, tag);
  if (length < 0x80) return out + char(length);
  std::string bytes;
  for (size_t n = length; n; n >>= 8) bytes.insert(bytes.begin(), char(n & 0xFF));
  return out + char(0x80 | bytes.size()) + bytes;
}

std::string Tlv(char tag, const std::string& content) { return Header(tag, content.size()) + content; }

std::string StreamBytes(TStream* stream) {
  stream->SetPosition(0);
  std::string bytes(size_t(stream->Size()), '\0');
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), Int64(bytes.size()));
  return bytes;
}

// An item's content bytes, "" when it shows none.
std::string RawOf(const TXmlElement& item) {
  std::u16string raw;
  return item.GetAttribute("Raw", raw) ? DecodeBase64(WideToAnsi(raw)) : std::string();
}

// The message imprint's hash inside a token (TSTInfo), or "" when it cannot
// be found.
std::string ImprintOf(const std::string& token) {
  TAsn1Parser parser;
  try {
    parser.Parse(token);
  } catch (const Exception&) {
    return {};
  }
  TXmlElement info = parser.RootElement.SelectSingleNode("//OctetString[@Encapsulates='True']/Sequence");
  TXmlElement hash = info ? info.SelectSingleNode("Sequence/OctetString") : TXmlElement();
  return hash ? RawOf(hash) : std::string();
}

const char* const kCutShort = "Parse error TSA response: the reply is cut short";

// An item that declares more content than the reply holds for it.
bool CutShort(const TXmlElement& item) {
  std::u16string declared;
  uint32_t length = 0;
  return item && item.GetAttribute("Length", declared) && TryReadDecimal(WideToAnsi(declared), length) &&
         RawOf(item).size() < length;
}

// The PKI status an item holds. The reader writes an INTEGER of up to 8
// content bytes as signed decimal and a longer one in hex, so only the
// former can be a status, and only from 0 to the largest 32-bit value;
// anything else (a constructed or empty item, a hex text, a negative or
// larger number, a status cut short) is refused.
int StatusOf(const TXmlElement& status) {
  std::u16string value;
  int32_t n = -1;
  const bool shown = status.GetAttribute("Value", value);
  const size_t bytes = RawOf(status).size();
  if (!shown || bytes == 0 || bytes > 8 || CutShort(status) || !TryReadDecimal(WideToAnsi(value), n) || n < 0)
    throw Exception("Parse error TSA response: PkiStatus is no status number (" +
                    (shown ? WideToAnsi(value) : std::string("no value")) + ")");
  return n;
}

}  // namespace

TTSPQuery::TTSPQuery(TComponent* owner) : THTTPRequest(owner) {
  ContentType = "application/timestamp-query";
  Protocol = "POST";
}

void TTSPQuery::MakeRequest(TStream* request, const std::string& hash, const std::string& algorithmOid,
                            bool requestTsaCertificate) {
  std::string algorithm = Tlv(0x30, Tlv(0x06, Asn1::EncodeOid(algorithmOid)));
  std::string imprint = Tlv(0x30, algorithm + Tlv(0x04, hash));
  std::string body = std::string("\x02\x01\x01", 3) + imprint + std::string("\x01\x01", 2) +
                     char(requestTsaCertificate ? 0xFF : 0x00);
  std::string req = Tlv(0x30, body);
  request->WriteBuffer(req.data(), Int64(req.size()));
}

void TTSPQuery::Parse(TStream* response) {
  FAsn1ResponseXml.clear();
  FEncapsulatedTimeStamp.clear();
  FAsn1Response = StreamBytes(response);
  auto parser = std::make_unique<TAsn1Parser>();
  struct TKeepXml {
    TTSPQuery* Q;
    TAsn1Parser* P;
    ~TKeepXml() {
      if (P->RootElement) Q->FAsn1ResponseXml = P->RootElement.OwnerDocument().Format("UTF-8", false);
    }
  } keep{this, parser.get()};
  response->SetPosition(0);
  parser->Parse(response);
  if (CutShort(parser->RootElement.FirstChildElement())) throw Exception(kCutShort);
  TXmlElement status = parser->RootElement.SelectSingleNode("//Sequence/Sequence/Integer");
  if (!status) throw Exception("Parse error TSA response: can't find PkiStatus");
  FTSAStatus = StatusOf(status);
  if (FTSAStatus != tsaGranted) return;
  TXmlElement token =
      parser->RootElement.SelectSingleNode("//Sequence/Sequence/Context_0[../Oid/@Value=\"1.2.840.113549.1.7.2\"]");
  if (!token) throw Exception("Parse error TSA response: can't find TSA TimeStamp (OID=1.2.840.113549.1.7.2)");
  if (CutShort(token)) throw Exception(kCutShort);
  FEncapsulatedTimeStamp = RawOf(token);
}

bool TTSPQuery::GetTimeStamp(const std::string& hash, const std::string& algorithmOid, bool requestTsaCertificate) {
  TMemoryStream request, response;
  MakeRequest(&request, hash, algorithmOid, requestTsaCertificate);
  request.SetPosition(0);
  if (!SendStream(&request, &response, Protocol)) return false;
  Parse(&response);
  // A token for another hash is no time stamp of this one.
  if (FTSAStatus == tsaGranted && ImprintOf(FEncapsulatedTimeStamp) != hash) {
    FEncapsulatedTimeStamp.clear();
    throw Exception("Parse error TSA response: the time stamp's message imprint is not the hash sent");
  }
  return true;
}
