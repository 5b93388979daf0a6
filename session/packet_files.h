#pragma once
// Large row sets between the server and the client without one packet in
// memory: a dataset copied in batches into a server temporary table, a
// server query's result written packet by packet into one packet file, and
// such a file sent in chunks into a temporary table.
//
// A packet file is the first packet of a result whole (its 31-byte head,
// metadata and records) followed by the records of every further packet
// (each without its head), so it loads as one packet. Only the compact row
// form can be walked record by record: the head's version must be above
// 10, and a column with child columns (nested rows, objects, arrays) is
// refused, because its values do not count as the head's field count says.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "platform/variant.h"

class TDataSet;
class TJ3Session;

// Walks a packet file's items, knowing only their lengths. Raises
// Exception "Invalid CDS file" for a head that is short or of the plain
// form, and "Mismatch in datapacket" for an unknown item, a column with
// child columns, an item running past the end and a record cut short.
class TPacketFileWalker {
 public:
  explicit TPacketFileWalker(TStream& Stream);

  uint16_t FieldCount() const { return FFieldCount; }
  // Walks to the end of the next record; false at the end of the file.
  bool NextRecord();
  // After the last item walked.
  Int64 Position() const { return FPos; }
  // After the head and the items before the first record.
  Int64 MetadataEnd() const { return FMetadataEnd; }

 private:
  uint8_t Byte1();
  uint32_t U32();
  void Skip(Int64 Count);

  TStream& FStream;
  Int64 FSize = 0;
  Int64 FPos = 0;
  Int64 FMetadataEnd = 0;
  uint16_t FFieldCount = 0;
  std::vector<uint8_t> FBuffer;
  Int64 FBufferStart = 0;
};

// Copies DataSet into the server table TempTableName in batches (300 rows,
// 7000 on Oracle); the rows sent.
Integer SaveDataSetToTempST(TJ3Session& Session, TDataSet& DataSet, const std::string& TempTableName);
// Writes the result of the server query OIDLabel into FileName, fetched in
// packets of 600 records; the records written.
Integer S_SaveQueryToCDSFile(TJ3Session& Session, const std::string& OIDLabel, const std::string& FileName,
                             const Variant& ParamNames, const Variant& ParamValues,
                             const std::string& ConnStr = "");
// Sends the packet file in chunks of 900 records into TempTableName; the
// records counted. A cancel ends it quietly after the chunk in flight.
Integer S_SaveCDSFileToTempST(TJ3Session& Session, const std::string& FileName, const std::string& TempTableName,
                              Integer Tag, const std::string& QueryOIDLabel, const Variant& ParamNames,
                              const Variant& ParamValues);
