#pragma once
// An in-process provider for the dataset's tests: IAppServer over an engine
// table of numbered rows (ID integer key, NAME Cyrillic text, AMOUNT float,
// ACTIVE Boolean). It answers as the application server does: packets of
// Count rows with the metadata on the first only, RecsOut telling how many
// came; a delta applied row by row with the rows of chosen IDs refused into
// an error packet that the engine's reconcile reads; a row request answered
// with the row as it stands. Every call is journaled.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_dataset/app_server.h"

class TDSBase;

struct TProviderCall {
  std::string Method{};  // "AS_GetRecords", ...
  std::string ProviderName{};
  int32_t Count = 0;
  int32_t Options = 0;
  int32_t MaxErrors = 0;
  int32_t RequestType = 0;
  std::string CommandText{};
  Variant Params{};
  Variant OwnerData{};
  Variant Data{};  // the delta, the data request or the row request
};

class TTestProvider : public IAppServer {
 public:
  // Rows 1..Rows: ID i, NAME "Запись i", AMOUNT i * 1.5, ACTIVE for even i;
  // WithNote adds the memo NOTE "Заметка i" (error rows never carry it).
  explicit TTestProvider(int Rows, std::string Name = "prv1", bool WithNote = false);
  ~TTestProvider() override;

  Variant AS_ApplyUpdates(const std::string& ProviderName, const Variant& Delta, int32_t MaxErrors, int32_t& ErrorCount,
                          Variant& OwnerData) override;
  Variant AS_GetRecords(const std::string& ProviderName, int32_t& Count, int32_t& RecsOut, int32_t& Options,
                        const std::string& CommandText, Variant& Params, Variant& OwnerData) override;
  Variant AS_DataRequest(const std::string& ProviderName, const Variant& Data) override;
  Variant AS_GetParams(const std::string& ProviderName, Variant& OwnerData) override;
  Variant AS_RowRequest(const std::string& ProviderName, const Variant& Row, int32_t RequestType,
                        Variant& OwnerData) override;
  void AS_Execute(const std::string& ProviderName, const std::string& CommandText, Variant& Params,
                  Variant& OwnerData) override;

  // The changes of rows with these IDs are refused with the message; with
  // SendCurrentValues the error row carries the row as the provider has it.
  std::map<int32_t, std::string> Refuse;
  bool SendCurrentValues = true;
  int32_t RefusalCode = 12;
  // The answer of AS_DataRequest (default: the request itself) and of
  // AS_GetParams; AS_Execute hands back ExecuteParams when it is set.
  std::function<Variant(const Variant&)> OnDataRequest;
  Variant ParamsAnswer;
  Variant ExecuteParams;
  // Raised by every call when not empty, as a provider fault would be.
  std::string Failure;
  // When not negative, the RecsOut that AS_GetRecords reports whatever it sends.
  int32_t ClaimedRecsOut = -1;

  std::vector<TProviderCall> Journal;
  std::vector<std::string> Methods() const;
  // The provider's own data.
  int RowCount() const;
  bool HasRow(int32_t ID) const;
  std::string Name(int32_t ID) const;  // Windows-1251
  double Amount(int32_t ID) const;
  // Changes a row behind the client's back.
  void SetName(int32_t ID, const std::string& Value);

 private:
  void Enter(const std::string& ProviderName, TProviderCall Call);
  int FindRow(int32_t ID) const;  // storage index or -1
  Variant ErrorPacket(TDSBase& Delta, const std::vector<std::pair<uint32_t, std::string>>& Refusals,
                      const std::vector<int>& CurrentRows, int32_t Response);

  std::string FName;
  std::shared_ptr<TDSBase> FTable;
  size_t FPosition = 0;
  int FPackets = 0;
};

// A provider of masters ID, NAME (200 characters) with detail rows LINES
// (QTY integer, TEXT 10 characters, NOTE memo and, with Parts, rows PARTS
// of P integer) that applies nothing: it refuses the changes of detail
// rows whose first field (QTY or P) is RefusedQty, sending a line's TEXT
// as "server", and the modifications of masters whose new NAME is
// RefusedName; its other calls answer nothing.
class TDetailRefuser : public IAppServer {
 public:
  int32_t RefusedQty = -1;
  std::string RefusedName = "\x01";
  bool Parts = false;

  Variant AS_ApplyUpdates(const std::string& ProviderName, const Variant& Delta, int32_t MaxErrors, int32_t& ErrorCount,
                          Variant& OwnerData) override;
  Variant AS_GetRecords(const std::string&, int32_t&, int32_t&, int32_t&, const std::string&, Variant&,
                        Variant&) override {
    return Variant::Null();
  }
  Variant AS_DataRequest(const std::string&, const Variant& Data) override { return Data; }
  Variant AS_GetParams(const std::string&, Variant&) override { return Variant::Null(); }
  Variant AS_RowRequest(const std::string&, const Variant&, int32_t, Variant&) override { return Variant::Null(); }
  void AS_Execute(const std::string&, const std::string&, Variant&, Variant&) override {}

 private:
  struct TLevel;
  bool Refused(const std::vector<TLevel>& Levels, size_t Level, const uint8_t* Rec) const;
  bool Refusals(std::vector<TLevel>& Levels, size_t Level, bool Write, int32_t& ErrorCount) const;
};
