#pragma once
// TJ3CryptAPIRTTI: publishes the CryptoAPI classes and the time-stamp query
// to every session's script, in this order: the handle and algorithm type
// names, TCertificateKeyType, XmlGost3411CPAlgorithm, TCertificate,
// TCertificateList, TCryptoProvider, TCryptoAPI (category "CryptoAPI"),
// TTSAResponsePkiStatus and TTSPQuery (under "THttpRequest", whose
// published properties it inherits).
//
// Objects that members make (data objects, certificate lists, certificates
// found, providers made by the constructor) belong to the script, which
// frees them; those they look up (a provider of TCryptoAPI, the provider of
// a certificate, an item of a list) stay with their owner. A certificate's
// Context is its object handle: no address ever reaches a script.
#include "session/session_registries.h"

class TJ3CryptAPIRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3CryptAPIRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Publish() override;
  void Register() override;
};
