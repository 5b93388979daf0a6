#pragma once
// The configuration exchange file: a data packet (binary data stream or XML
// data packet) with one record per module (OID, ID, MODULENAME, VERSION)
// and one blob field per configuration table. Each non-Null blob is a whole
// data packet of that table's rows, zlib-compressed; it is inflated through
// the engine's capped codec, so that a small file cannot claim unbounded
// memory. Everything here raises a clear error for bad input.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packet_engine/blob_codec.h"

class TClientDataSet;

// The file's module records, open. A file that is no data packet raises the
// engine's error.
std::unique_ptr<TClientDataSet> LoadExchangeFile(const std::string& FileName);

// One table packet from a blob's bytes: inflated (at most Limit bytes) and
// loaded, open. A blob that is no zlib stream, inflates past the cap or
// holds no data packet raises EExchangeFileError naming Table and Module.
ZARVO_EXCEPTION(EExchangeFileError, Exception)
std::unique_ptr<TClientDataSet> UnpackTablePacket(const std::string& Blob, const std::string& Table,
                                                  const std::string& Module,
                                                  size_t Limit = kDefaultBlobInflateLimit);

// The rows of one table from every module record of Set whose blob XcTableName
// is not Null (and whose OID text Accept takes, when Accept is given),
// merged into one dataset; null when no module has the table. Rows of later
// packets are copied field by field, so every packet must have the first
// one's field names in the same order: a packet that differs raises
// EExchangeFileError naming the table and the module. Set's position moves.
// RowModules, when given, receives the OID text of the module record each
// row came from, in the rows' order.
std::unique_ptr<TClientDataSet> UnpackExchangeTable(TClientDataSet& Set, const std::string& XcTableName,
                                                    const std::function<bool(const std::string&)>& Accept = {},
                                                    size_t Limit = kDefaultBlobInflateLimit,
                                                    std::vector<std::string>* RowModules = nullptr);
