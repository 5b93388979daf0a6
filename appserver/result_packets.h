#pragma once
// Result sets of the data connection sent as data packets: the compact form
// of the binary data stream (version 1 plus the compact marker), the column
// descriptors and attributes on the first packet of a result, rows only on
// the ones after it, so that packets fetched one after the other can be
// joined behind one header.
//
// Column attributes besides the engine's own: "DISPLAYLABEL" (the caption and
// descriptor the server keeps for the column), "ORIGIN" ("table.column" of
// a column read from a table) and "PROVFLAGS" (1 updated, 2 in the where
// clause, 4 part of the key), by which a delta finds its way back.
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appserver/data_connection.h"
#include "packet_engine/attributes.h"
#include "packet_engine/data_stream_writer.h"

// Provider flags of a column.
constexpr int32_t pfInUpdate = 1;
constexpr int32_t pfInWhere = 2;
constexpr int32_t pfInKey = 4;

// Writes one packet.
class TPacketBuilder {
 public:
  explicit TPacketBuilder(size_t fieldCount);
  // A column and its attributes; attrs are the column's own (owner ignored).
  void AddColumn(const TDSDataPacketFldDesc& desc, const TAttrInfos& attrs);
  void AddColumn(const std::string& name, const TColumnType& type, const TAttrInfos& extra = {});
  void AddTableAttribute(const char* name, const Variant& value);
  void BeginRow(uint8_t state);
  void PutBlank();
  void PutUnchanged();
  void PutValue(const std::string& bytes);
  // value encoded for a column of type; NULL gives a blank.
  void PutValue(const TColumnType& type, const TSqlValue& value);
  Variant Packet();

 private:
  TDSWriter FWriter;
  std::string FValue;  // one buffer for every value of the packet
};

struct TResultColumn {
  std::string Name;  // in the packet: Windows-1251, at most 31 bytes, unique
  TColumnType Type;
  bool Typed = false;  // false: fixed from the values of the first packet
  std::string Table, Column;  // where the column comes from (Windows-1251); empty for expressions
  bool InKey = false;
  std::string DisplayLabel;
  int32_t ProviderFlags() const;
};

class TResultSet : public IOpenCursor {
 public:
  // Takes over st, compiled and not yet stepped, on db, which must outlive
  // it. labelScope: the name under which labels of computed columns are
  // kept (a stored query's label), or empty.
  TResultSet(TDataConnection& db, TStatementPtr st, const std::string& labelScope = {});
  ~TResultSet() override;

  // The next packet of at most count rows (below 0: all), with the metadata
  // when withMetadata or when it is the first; rows receives its row count.
  Variant NextPacket(int32_t count, bool withMetadata, int32_t& rows);
  // The next row, for callers that take the values themselves.
  bool NextRow(std::vector<TSqlValue>& row);
  // Makes the packet that NextPacket(count, false) would send next, while
  // the client is busy with the last one: its rows stay buffered until that
  // request comes, so any other request gets what it would have got. An
  // error on the way waits for the request that meets it.
  void BuildAhead(int32_t count);

  const std::vector<TResultColumn>& Columns() const { return FColumns; }
  int PacketsSent() const { return FPackets; }
  // Whether the client has had rows of it, or its end: a request for the
  // metadata after that is a reopen.
  bool Started() const { return FRowsSent > 0 || (FPackets > 0 && FAtEnd && FBuffered.empty()); }
  // The table the rows come from: that of the first column read from one.
  std::string SourceTable() const;
  // Table attributes (the provider's optional parameters) written with the
  // metadata, after the columns.
  void SetTableAttributes(std::vector<std::pair<std::string, Variant>> attrs) { FTableAttributes = std::move(attrs); }
  void Detach() override;

 private:
  bool Fill(size_t rows);  // buffers up to rows more; false at the end
  // Steps to the next row straight into row, past the buffer (which must
  // be empty); false at the end.
  bool Step(std::vector<TSqlValue>& row);
  // Ends the statement at its end or at SQLite's failure rc.
  void Finish(int rc);
  bool NeedsSample() const;
  void FixTypes();
  void WriteMetadata(TPacketBuilder& b) const;
  void WriteRow(TPacketBuilder& b, const std::vector<TSqlValue>& row) const;
  // The failure met while reading ahead, raised once the rows before it
  // are used up.
  void RaiseAheadError();

  TDataConnection& FDb;
  TStatementPtr FStatement;
  std::vector<TResultColumn> FColumns;
  std::vector<std::pair<std::string, Variant>> FTableAttributes;
  std::deque<std::vector<TSqlValue>> FBuffered;
  // Rows of a packet made ahead, sent: their buffers serve the next rows.
  std::vector<std::vector<TSqlValue>> FSpent;
  std::vector<TSqlValue> FRow;  // the row being written, its buffers kept
  struct TAhead {
    int32_t Count;
    size_t Rows;
    Variant Packet;
  };
  std::optional<TAhead> FAhead;
  std::exception_ptr FAheadError;
  bool FAtEnd = false;
  bool FTypesFixed = false;
  int FPackets = 0;
  int64_t FRowsSent = 0;
};
