#pragma once
// TJ3OperationLog: the ordered messages that a long operation collects
// (plain lines, errors, alerts), copied between logs and saved as the
// report file that import and batch runs leave beside their input.
#include <string>

#include "platform/lists.h"
#include "platform/persistent.h"
#include "platform/types.h"

// Item kinds with a meaning of their own; any other kind is an indented line.
constexpr Byte okText = 1;
constexpr Byte okError = 2;
constexpr Byte okAlert = 10;

class TJ3OperationLogItem : public TObject {
  ZARVO_CLASS(TJ3OperationLogItem, TObject)
  std::string Caption;
  std::string Text;
  Byte Kind = 0;
  std::string Extra;
};

class TJ3OperationLog : public TPersistent {
  ZARVO_CLASS(TJ3OperationLog, TPersistent)
  TJ3OperationLog() = default;

  // Appends an item; its index.
  Integer Add(const std::string& Text, Byte Kind, const std::string& Caption = "",
              const std::string& Extra = "");
  void Clear();
  Integer Count() const { return FItems.Count(); }

  // Item accessors take a 0-based index; a bad one raises EListError.
  std::string GetText(Integer Index) const;
  void SetText(Integer Index, const std::string& Text);
  // The item's caption, or when it has none "Ошибка <i>" ("Предупреждение
  // <i>" for an alert).
  std::string GetCaption(Integer Index) const;
  Byte GetKind(Integer Index) const;
  std::string GetExtra(Integer Index) const;

  // From another log: its items in order, empty captions made real by
  // GetCaption. Anything else is refused as the platform refuses it.
  void Assign(TPersistent* Source) override;

  // Writes the report: one Windows-1251 line per item, each ending in CR LF,
  // "  ERROR: " before errors, "  ALERT: " before alerts, two blanks before
  // other non-text kinds; captions and extra texts are not written. The file
  // is replaced; one that cannot be created raises EFCreateError.
  void SaveToFile(const std::string& FileName) const;
  // The bytes SaveToFile writes.
  std::string ReportText() const;

 private:
  TJ3OperationLogItem* Item(Integer Index) const;

  TObjectList FItems{true};
};
