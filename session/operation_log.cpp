/*
 * Keeps the messages of a long operation as heap items in an owning list and renders them as
 * report text. Add is the one way in, and Assign goes through it too, so the list holds nothing
 * but TJ3OperationLogItem objects, which the cast in Item relies on. The getters go through Item,
 * and SaveToFile writes what ReportText builds.
 */
#include "session/operation_log.h"

#include "platform/streams.h"
#include "platform/text.h"

Integer TJ3OperationLog::Add(const std::string& Text, Byte Kind, const std::string& Caption,
                             const std::string& Extra) {
  auto* item = new TJ3OperationLogItem;
  item->Caption = Caption;
  item->Text = Text;
  item->Kind = Kind;
  item->Extra = Extra;
  // The list owns the item only once its Add has succeeded; if that throws, the item must be
  // deleted here or it leaks.
  try {
    return FItems.Add(item);
  } catch (...) {
    delete item;
    throw;
  }
}

void TJ3OperationLog::Clear() { FItems.Clear(); }

TJ3OperationLogItem* TJ3OperationLog::Item(Integer Index) const {
  return static_cast<TJ3OperationLogItem*>(FItems.Items(Index));
}

std::string TJ3OperationLog::GetText(Integer Index) const { return Item(Index)->Text; }

void TJ3OperationLog::SetText(Integer Index, const std::string& Text) { Item(Index)->Text = Text; }

std::string TJ3OperationLog::GetCaption(Integer Index) const {
  const TJ3OperationLogItem* item = Item(Index);
  if (!item->Caption.empty()) return item->Caption;
  // Numbers start at 0: the third item, without a caption, reads "Ошибка 2", or "Предупреждение 2"
  // for an alert.
  return RU(item->Kind == okAlert ? "Предупреждение " : "Ошибка ") + std::to_string(Index);
}

Byte TJ3OperationLog::GetKind(Integer Index) const { return Item(Index)->Kind; }

std::string TJ3OperationLog::GetExtra(Integer Index) const { return Item(Index)->Extra; }

void TJ3OperationLog::Assign(TPersistent* Source) {
  if (!Source || !Source->Is<TJ3OperationLog>()) return TPersistent::Assign(Source);
  auto* other = static_cast<TJ3OperationLog*>(Source);
  // Without this test, assigning a log to itself would clear the source before copying.
  if (other == this) return;
  Clear();
  for (Integer i = 0; i < other->Count(); ++i)
    Add(other->GetText(i), other->GetKind(i), other->GetCaption(i), other->GetExtra(i));
}

std::string TJ3OperationLog::ReportText() const {
  std::string out;
  for (Integer i = 0; i < Count(); ++i) {
    const TJ3OperationLogItem* item = Item(i);
    switch (item->Kind) {
      case okText:
        break;
      case okError:
        out += "  ERROR: ";
        break;
      case okAlert:
        out += "  ALERT: ";
        break;
      default:
        out += "  ";
        break;
    }
    out += item->Text;
    out += "\r\n";
  }
  return out;
}

void TJ3OperationLog::SaveToFile(const std::string& FileName) const {
  // Built before the file is created, so a failure here leaves an existing file untouched.
  const std::string text = ReportText();
  TFileStream file(FileName, fmCreate);
  file.WriteBuffer(text.data(), static_cast<Int64>(text.size()));
}
