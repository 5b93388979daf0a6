#include "shell/sql_statement.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/db/fields.h"
#include "platform/strfunc.h"
#include "session/session_datasets.h"

namespace {

constexpr int kBlobWidth = 30;

// A statement's dataset is a client dataset on the session's
// administrative provider, given back when the statement is done. It holds
// one packet of rows at a time: the next packet is fetched in place of the
// rows printed, not added to them. Reading ahead, a reader thread asks for
// the next packets while the rows at hand print, up to kAhead packets
// before the one taken: the same requests in the same order, only sooner;
// the session is not used by anything else meanwhile (the printing reads
// the dataset only).
class TAdminStatement : public IShellStatement {
 public:
  explicit TAdminStatement(TJ3Session& Session) : FDataSet(nullptr, &Session) {}
  ~TAdminStatement() override { StopReader(); }
  Variant DataRequest(const Variant& Request) override { return FDataSet.DataRequest(Request); }
  TDataSet* Open() override {
    FDataSet.SetFetchOnDemand(false);
    FDataSet.Open();
    return FDataSet.Active() ? &FDataSet : nullptr;
  }
  bool NextRows() override {
    if (!FDataSet.Active() || FDataSet.AllRecordsFetched()) return false;
    TClientDataSet::TFetchedPacket fetched;
    if (FReader.joinable()) {
      fetched = Take();  // the dataset is left alone until it is in
      FDataSet.EmptyDataSet();
    } else {
      FDataSet.EmptyDataSet();
      fetched = FDataSet.FetchNextPacket();
    }
    if (FDataSet.TakeNextPacket(fetched) == 0) return false;
    FDataSet.First();
    return true;
  }
  void ReadAhead() override {
    if (FReader.joinable() || !FDataSet.Active() || FDataSet.AllRecordsFetched()) return;
    FReader = std::thread([this] { Read(); });
  }

 private:
  static constexpr size_t kAhead = 2;
  struct TAhead {
    TClientDataSet::TFetchedPacket Fetched;
    std::exception_ptr Error;
  };

  // The reader thread: asks for packets until the last one came, the
  // provider failed or the statement stops it.
  void Read() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [this] { return FStop || FQueue.size() < kAhead; });
        if (FStop) return;
      }
      TAhead ahead;
      try {
        ahead.Fetched = FDataSet.FetchPacketAhead();
      } catch (...) {
        ahead.Error = std::current_exception();
      }
      const bool more = !ahead.Error && TClientDataSet::MoreFollow(ahead.Fetched);
      {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.push_back(std::move(ahead));
        FReaderDone = !more;
      }
      FChanged.notify_all();
      if (!more) return;
    }
  }
  // The next packet the reader brought, waited for; its failure raised here.
  TClientDataSet::TFetchedPacket Take() {
    TAhead ahead;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FChanged.wait(lock, [this] { return !FQueue.empty() || FReaderDone; });
      if (FQueue.empty()) return {};
      ahead = std::move(FQueue.front());
      FQueue.pop_front();
    }
    FChanged.notify_all();
    if (ahead.Error) std::rethrow_exception(ahead.Error);
    return std::move(ahead.Fetched);
  }
  // A packet the reader is asking for when the printing stops (on an
  // error) is waited for before the dataset goes; its failure has no one
  // to tell.
  void StopReader() noexcept {
    if (!FReader.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    FReader.join();
  }

  TAdminCDS FDataSet;
  std::mutex FLock;  // guards what follows it
  std::condition_variable FChanged;
  std::deque<TAhead> FQueue;
  bool FStop = false;
  bool FReaderDone = false;
  std::thread FReader;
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
