#pragma once
// IAppServer: the provider side a client dataset talks to. The session
// implements it with late-bound calls on the application server's object;
// the tests give an in-process provider. Arguments marked "var" are by
// reference and come back as the provider left them.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/variant.h"

// Options of AS_GetRecords.
constexpr int32_t grMetaData = 1;  // the packet carries the metadata
constexpr int32_t grReset = 2;     // start again from the first row
constexpr int32_t grXML = 4;
constexpr int32_t grXMLUTF8 = 8;

// RequestType bits of AS_RowRequest.
constexpr int32_t xrfKeysOnly = 1;
constexpr int32_t xrfFetchAllBlobs = 2;
constexpr int32_t xrfFetchAllDetails = 4;

class IAppServer {
 public:
  virtual ~IAppServer() = default;
  // Applies Delta; the answer is the error packet of the refused rows (Null
  // or Empty when none was refused).
  virtual Variant AS_ApplyUpdates(const std::string& ProviderName, const Variant& Delta, int32_t MaxErrors,
                                  int32_t& ErrorCount, Variant& OwnerData) = 0;
  // The next Count records (-1 all, 0 metadata only) as a data packet;
  // RecsOut says how many came.
  virtual Variant AS_GetRecords(const std::string& ProviderName, int32_t& Count, int32_t& RecsOut,
                                int32_t& Options, const std::string& CommandText, Variant& Params,
                                Variant& OwnerData) = 0;
  virtual Variant AS_DataRequest(const std::string& ProviderName, const Variant& Data) = 0;
  virtual Variant AS_GetParams(const std::string& ProviderName, Variant& OwnerData) = 0;
  // Row is a row-request packet; the answer is a packet with the rows.
  virtual Variant AS_RowRequest(const std::string& ProviderName, const Variant& Row, int32_t RequestType,
                                Variant& OwnerData) = 0;
  virtual void AS_Execute(const std::string& ProviderName, const std::string& CommandText, Variant& Params,
                          Variant& OwnerData) = 0;
};
