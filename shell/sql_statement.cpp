#include "shell/sql_statement.h"

#include <future>

#include "platform/db/fields.h"
#include "platform/strfunc.h"
#include "session/session_datasets.h"

namespace {

constexpr int kBlobWidth = 30;

// A statement's dataset is a client dataset on the session's
// administrative provider, given back when the statement is done. It holds
// one packet of rows at a time: the next packet is fetched in place of the
// rows printed, not added to them. Reading ahead, the next packet is asked
// for on a thread of its own while the rows at hand print: the same
// requests in the same order, only sooner; the session is not used by
// anything else meanwhile (the printing reads the dataset only).
class TAdminStatement : public IShellStatement {
 public:
  explicit TAdminStatement(TJ3Session& Session) : FDataSet(nullptr, &Session) {}
  ~TAdminStatement() override { Settle(); }
  Variant DataRequest(const Variant& Request) override { return FDataSet.DataRequest(Request); }
  TDataSet* Open() override {
    FDataSet.SetFetchOnDemand(false);
    FDataSet.Open();
    return FDataSet.Active() ? &FDataSet : nullptr;
  }
  bool NextRows() override {
    if (!FDataSet.Active()) return false;
    if (!FAhead.valid() && FDataSet.AllRecordsFetched()) return false;
    TClientDataSet::TFetchedPacket fetched;
    if (FAhead.valid()) {
      fetched = FAhead.get();  // the dataset is left alone until it is in
      FDataSet.EmptyDataSet();
    } else {
      FDataSet.EmptyDataSet();
      fetched = FDataSet.FetchNextPacket();
    }
    if (FDataSet.TakeNextPacket(fetched) == 0) return false;
    FDataSet.First();
    if (FReadAhead) AskAhead();
    return true;
  }
  void ReadAhead() override {
    FReadAhead = true;
    if (!FAhead.valid()) AskAhead();
  }

 private:
  void AskAhead() {
    if (!FDataSet.Active() || FDataSet.AllRecordsFetched()) return;
    FAhead = std::async(std::launch::async, [this] { return FDataSet.FetchNextPacket(); });
  }
  // A packet asked for and never taken (the printing stopped on an error)
  // is waited for before the dataset goes; its failure has no one to tell.
  void Settle() noexcept {
    if (!FAhead.valid()) return;
    try {
      FAhead.get();
    } catch (...) {
    }
  }

  TAdminCDS FDataSet;
  bool FReadAhead = false;
  std::future<TClientDataSet::TFetchedPacket> FAhead;
};

}  // namespace

bool ShellShowsAsBlob(const TField& Field) {
  // Every blob kind: printing a picture's or a document's bytes would only
  // throw control codes at the terminal.
  return Field.IsBlob();
}

int ShellColumnWidth(const TField& Field) {
  return ShellShowsAsBlob(Field) ? kBlobWidth : Field.DisplayWidth();
}

std::string ShellCellText(TField& Field) {
  if (ShellShowsAsBlob(Field)) return "[blob]";
  // Data is not allowed to steer the terminal or break the table's lines.
  return ShellPrintable(Trim(Field.AsString()));
}

std::string ShellPrintable(std::string Text, bool KeepTab) {
  for (char& c : Text)
    if ((static_cast<unsigned char>(c) < 0x20 && !(KeepTab && c == '\t')) || c == 0x7F) c = '?';
  return Text;
}

void AppendShellCell(std::string& Line, TField& Field, int Width) {
  // The text is trimmed already: filling it is all that is left.
  const std::string text = ShellCellText(Field);
  if (Width > static_cast<int>(text.size())) Line.append(static_cast<size_t>(Width) - text.size(), ' ');
  Line += text;
  Line += "  ";
}

std::unique_ptr<IShellStatement> NewSessionStatement(TJ3Session& Session) {
  return std::make_unique<TAdminStatement>(Session);
}
