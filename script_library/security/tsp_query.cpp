#include "script_library/security/tsp_query.h"

#include <memory>

#include "foundation/base64.h"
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
  std::u16string raw;
  return hash && hash.GetAttribute("Raw", raw) ? DecodeBase64(WideToAnsi(raw)) : std::string();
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
  TXmlElement status = parser->RootElement.SelectSingleNode("//Sequence/Sequence/Integer");
  if (!status) throw Exception("Parse error TSA response: can't find PkiStatus");
  std::u16string value;
  status.GetAttribute("Value", value);
  FTSAStatus = std::stoi(WideToAnsi(value.empty() ? u"-1" : value));
  if (FTSAStatus != tsaGranted) return;
  TXmlElement token =
      parser->RootElement.SelectSingleNode("//Sequence/Sequence/Context_0[../Oid/@Value=\"1.2.840.113549.1.7.2\"]");
  if (!token) throw Exception("Parse error TSA response: can't find TSA TimeStamp (OID=1.2.840.113549.1.7.2)");
  std::u16string raw;
  FEncapsulatedTimeStamp = token.GetAttribute("Raw", raw) ? DecodeBase64(WideToAnsi(raw)) : std::string();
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
