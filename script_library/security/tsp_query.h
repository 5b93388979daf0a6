#pragma once
// TTSPQuery: a time-stamp client (RFC 3161) over the HTTP request
// component. GetTimeStamp posts a DER TimeStampReq for a hash and keeps the
// authority's status and token; the reply is read with the ASN.1 reader.
//
// The request, h the hash's length and o that of the algorithm OID's DER
// content (short-form lengths while 16 + h + o fits 127 bytes, long-form
// lengths beyond):
//   30 L  02 01 01  30 L  30 L 06 o OID  04 h hash  01 01 FF|00
// It carries no policy, no nonce and no extensions.
//
// Rules of our own, where the system's reader would take a damaged reply:
// | case                                        | here                                          |
// |---------------------------------------------|-----------------------------------------------|
// | a reply or token declaring more bytes than  | Exception "Parse error TSA response: the      |
// | it holds                                    | reply is cut short"                           |
// | a status that is no number of 0 to 2^31 - 1 | Exception naming the value (see Parse)        |
// | a token whose imprint is not the hash sent  | refused (see GetTimeStamp)                    |
#include <string>

#include "foundation/http_request.h"

enum TTSAResponsePkiStatus {
  tsaGranted = 0,
  tsaGrantedWithMods = 1,
  tsaRejection = 2,
  tsaWaiting = 3,
  tsaRevocationWarning = 4,
  tsaRevocationNotification = 5
};

class TTSPQuery : public THTTPRequest {
  ZARVO_CLASS(TTSPQuery, THTTPRequest)
  explicit TTSPQuery(TComponent* owner);

  int TSAStatus() const { return FTSAStatus; }
  const std::string& EncapsulatedTimeStamp() const { return FEncapsulatedTimeStamp; }
  const std::string& Asn1Response() const { return FAsn1Response; }
  const std::u16string& Asn1ResponseXml() const { return FAsn1ResponseXml; }

  // False on an HTTP error reply, which leaves the results as they were.
  // A token whose message imprint is not the hash asked for is refused.
  bool GetTimeStamp(const std::string& hash, const std::string& algorithmOid, bool requestTsaCertificate = false);
  // Writes the request at the stream's position.
  static void MakeRequest(TStream* request, const std::string& hash, const std::string& algorithmOid,
                          bool requestTsaCertificate = false);
  // Reads a reply from the stream (from position 0). Besides the two
  // "can't find" errors it refuses, with an Exception of its own:
  //   the reply, or its token, declares more bytes than it holds
  //     "Parse error TSA response: the reply is cut short"
  //   the status is no INTEGER of 1 to 8 bytes from 0 to 2^31 - 1
  //     "Parse error TSA response: PkiStatus is no status number (" +
  //     the reader's value text, or "no value" + ")"
  // A status number outside the enumeration is kept for the caller.
  void Parse(TStream* response);

 private:
  int FTSAStatus = 0;
  std::string FEncapsulatedTimeStamp, FAsn1Response;
  std::u16string FAsn1ResponseXml;
};
