#pragma once
// The registry of configuration tables: the DEF_ tables that a configuration
// exchange file carries, with their restore order, how a row is traced to its
// owning module, the parent of each detail table, and a translated caption.
// One global registry lives for the program; the command processor refills it
// after every connection so the captions follow the loaded dictionary.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/persistent.h"

class TTablesConfig;

class TTableConfig : public TPersistent {
  ZARVO_CLASS(TTableConfig, TPersistent)
  explicit TTableConfig(TTablesConfig* owner) : FOwner(owner) {}

  std::string XcTableName;
  std::string DbTableName;
  bool Transfer = false;
  int32_t UpdateType = 0;    // 1 update present rows, 2 keep present rows (counters), 0 not restored
  int32_t RestoreOrder = 0;  // 0: not restored
  std::string Caption;
  std::string ModuleJoinTable;
  std::string ModuleJoinField;
  std::string ModuleJoinQuery;
  bool IsVCSTable = false;
  TTableConfig* Parent = nullptr;  // not owned
  std::string ParentField;

  // Adds a detail entry of this one to the owning registry.
  TTableConfig* AddChild(const std::string& ParentField, const std::string& XcTableName,
                         const std::string& DbTableName, const std::string& ModuleJoinQuery,
                         const std::string& ModuleJoinField, const std::string& ModuleJoinTable,
                         const std::string& Caption, int32_t RestoreOrder, int32_t UpdateType,
                         bool Transfer);

 protected:
  TPersistent* GetOwner() override;

 private:
  TTablesConfig* FOwner;
};

// A snapshot of the entries in ascending restore order. It shares the
// entries with the registry, so it stays valid after the registry is
// cleared or refilled.
class TTablesConfigEnumerator {
 public:
  explicit TTablesConfigEnumerator(std::vector<std::shared_ptr<TTableConfig>> items);
  int32_t Count() const { return int32_t(FItems.size()); }
  TTableConfig* Items(int32_t Index) const;

 private:
  std::vector<std::shared_ptr<TTableConfig>> FItems;
};

class TTablesConfig : public TPersistent {
  ZARVO_CLASS(TTablesConfig, TPersistent)
  TTablesConfig() = default;

  // Registers the system's configuration tables in their order.
  void Fill();
  TTableConfig* Add(const std::string& XcTableName, bool Transfer, const std::string& DbTableName,
                    const std::string& ModuleJoinQuery, const std::string& ModuleJoinField,
                    const std::string& ModuleJoinTable, const std::string& Caption,
                    int32_t RestoreOrder, int32_t UpdateType);
  void Clear() { FItems.clear(); }
  int32_t Count() const { return int32_t(FItems.size()); }
  TTableConfig* Items(int32_t Index) const;
  // The first entry whose DbTableName equals Name exactly; nullptr when none.
  TTableConfig* Find(const std::string& Name) const;
  std::shared_ptr<TTablesConfigEnumerator> GetEnumerator() const;

 private:
  friend class TTableConfig;
  TTableConfig* Append(std::shared_ptr<TTableConfig> entry);
  std::vector<std::shared_ptr<TTableConfig>> FItems;
};

// The program's registry, created empty on first use. Start-up asks for it
// filled: that is done at its first use after (a run that never reaches the
// tables, or connects and refills them first, pays nothing for it). The
// shell uses the registry from its one thread.
TTablesConfig& TablesConfig();
void FillTablesConfigAtFirstUse();
