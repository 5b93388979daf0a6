#include "shell/sql_statement.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/db/fields.h"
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
    if (!FDataSet.Active()) return nullptr;
    // The reader thread is made now and waits to be told to read: a thread
    // made anew waits for a processor until the one that made it stops,
    // one woken later gets its own at once.
    if (!FReader.joinable() && !FDataSet.AllRecordsFetched()) {
      try {
        FReader = std::thread([this] { Read(); });
      } catch (const std::system_error&) {
        // No reading ahead: the rows are fetched as they are needed.
      }
    }
    return &FDataSet;
  }
  bool NextRows() override {
    if (!FDataSet.Active() || FDataSet.AllRecordsFetched()) return false;
    TClientDataSet::TFetchedPacket fetched;
    if (FReadingAhead) {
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
    if (FReadingAhead || !FReader.joinable() || !FDataSet.Active() || FDataSet.AllRecordsFetched()) return;
    FReadingAhead = true;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FGo = true;
    }
    FChanged.notify_all();
  }

 private:
  static constexpr size_t kAhead = 2;
  struct TAhead {
    TClientDataSet::TFetchedPacket Fetched;
    std::exception_ptr Error;
  };

  // The reader thread: once told to read, asks for packets until the last
  // one came, the provider failed or the statement stops it.
  void Read() {
    {
      std::unique_lock<std::mutex> lock(FLock);
      FChanged.wait(lock, [this] { return FStop || FGo; });
      if (FStop) return;
    }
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
  bool FGo = false;  // the reader may read
  bool FReaderDone = false;
  std::thread FReader;
  bool FReadingAhead = false;  // the printing takes its packets from the reader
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

namespace {

// Text without the blanks Trim takes off (every byte up to the space).
std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

// Whether any of eight bytes is a control character (below 0x20, or 0x7F).
bool HasControl(uint64_t Word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const uint64_t del = Word ^ (kOnes * 0x7F);
  return (((Word - kOnes * 0x20) & ~Word) | ((del - kOnes) & ~del)) & kHigh;
}

// Control characters from From on as "?" (a tab kept when KeepTab). Sixteen
// or eight bytes at a time pass unchanged while none of them is one.
void MakePrintable(std::string& Text, size_t From, bool KeepTab) {
  size_t i = From;
#if defined(__SSE2__)
  // Sixteen at a time: below 0x20 (compared with the sign bit flipped) or
  // 0x7F.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i below = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
  const __m128i del = _mm_set1_epi8(0x7F);
  for (; i + 16 <= Text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + i));
    const __m128i control =
        _mm_or_si128(_mm_cmplt_epi8(_mm_xor_si128(block, flip), below), _mm_cmpeq_epi8(block, del));
    if (_mm_movemask_epi8(control) != 0) break;
  }
#endif
  for (; i + 8 <= Text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, Text.data() + i, 8);
    if (HasControl(word)) break;
  }
  for (; i < Text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    if ((c < 0x20 && !(KeepTab && c == '\t')) || c == 0x7F) Text[i] = '?';
  }
}

}  // namespace

std::string ShellCellText(TField& Field) {
  if (ShellShowsAsBlob(Field)) return "[blob]";
  // Data is not allowed to steer the terminal or break the table's lines.
  return ShellPrintable(std::string(Trimmed(Field.AsString())));
}

std::string ShellPrintable(std::string Text, bool KeepTab) {
  MakePrintable(Text, 0, KeepTab);
  return Text;
}

namespace {

// The cell's text appended to the line (the field's text, trimmed where it
// lies and moved right behind the blanks that align it), and the two spaces
// that end the column; its control characters are left for the caller.
void AppendAlignedCell(std::string& Line, TField& Field, int Width) {
  const size_t start = Line.size();
  if (ShellShowsAsBlob(Field))
    Line += "[blob]";
  else
    Field.AppendAsString(Line);
  size_t from = start, to = Line.size();
  while (from < to && static_cast<unsigned char>(Line[from]) <= ' ') ++from;
  while (to > from && static_cast<unsigned char>(Line[to - 1]) <= ' ') --to;
  const size_t length = to - from;
  const size_t pad = Width > static_cast<int>(length) ? static_cast<size_t>(Width) - length : 0;
  const size_t at = start + pad;  // where the text goes
  if (at + length > Line.size()) Line.resize(at + length);
  if (at != from) std::memmove(Line.data() + at, Line.data() + from, length);
  std::memset(Line.data() + start, ' ', pad);
  Line.resize(at + length);
  Line += "  ";
}

}  // namespace

void AppendShellCell(std::string& Line, TField& Field, int Width) {
  // The cell's text as ShellCellText makes it, written into the line in
  // place.
  const size_t start = Line.size();
  AppendAlignedCell(Line, Field, Width);
  MakePrintable(Line, start, false);
}

void AppendShellRow(std::string& Line, TFields& Fields, const std::vector<int>& Widths) {
  // Every row of a long result passes here: the cells are appended, then
  // the whole row made printable at once (the blanks between the texts are
  // printable already).
  const size_t start = Line.size();
  for (Integer i = 0; i < Fields.Count(); ++i) AppendAlignedCell(Line, *Fields[i], Widths[size_t(i)]);
  MakePrintable(Line, start, false);
}

std::unique_ptr<IShellStatement> NewSessionStatement(TJ3Session& Session) {
  return std::make_unique<TAdminStatement>(Session);
}
