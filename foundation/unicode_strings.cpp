/*
 * Holds a list of UTF-16 strings with an attached object each, and loads and saves it as text.
 * TUnicodeStrings builds its operations on basic ones such as Get, Insert and Delete, which
 * TUnicodeStringList supplies over FItems, a vector whose size is the capacity and whose first
 * FCount slots are in use. Loading goes from bytes through the byte-order mark to UTF-16 and on to
 * SetTextStr; it also sets FSaveFormat, which later decides how a save encodes the text. Nested
 * BeginUpdate and EndUpdate calls hold back change events until the outermost pair closes. A
 * sorted list depends on its items staying in CompareStrings order.
 */
#include "foundation/unicode_strings.h"

#include <algorithm>

#include "platform/streams.h"
#include "platform/strfunc.h"
#include "platform/text.h"

namespace {

constexpr char kIndexError[] = "List index out of bounds (%d)";
constexpr char kSortedError[] = "Operation not allowed on sorted list";
constexpr char kDuplicateError[] = "String list does not allow duplicates";

std::u16string SwapBytes(std::u16string s) {
  // The shift works on int, so the cast is needed to cut the extra high bits: 0x1004 gives 0x10 |
  // 0x100400, cut to 0x0410.
  for (auto& c : s) c = char16_t((c >> 8) | (c << 8));
  return s;
}

bool IsBreak(char16_t c) {
  return c == u'\n' || c == 11 || c == 12 || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// Guards an update bracket so that an exception inside still closes it.
class UpdateScope {
 public:
  explicit UpdateScope(TUnicodeStrings& s) : FStrings(s) { FStrings.BeginUpdate(); }
  ~UpdateScope() { FStrings.EndUpdate(); }
  // A copy would call EndUpdate a second time for a single BeginUpdate.
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TUnicodeStrings& FStrings;
};

}  // namespace

[[noreturn]] void TUnicodeStrings::Error(const std::string& Message, Integer Value) {
  std::string text = Message;
  // Only the first "%d" is filled in; for messages without one, such as the sorted-list error,
  // Value has no effect.
  size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(Value));
  throw EStringListError(text);
}

// IndexOf, Find and QuickSort all use this comparison, which ignores case. Find's binary search
// works only while the items are in the order given here.
int TUnicodeStrings::CompareStrings(const std::u16string& S1, const std::u16string& S2) const {
  return WideCompareText(S1, S2);
}

void TUnicodeStrings::DoConfirmConversion(bool& Allowed) {
  if (OnConfirmConversion) OnConfirmConversion(this, Allowed);
}

// Appends through Insert, which TUnicodeStringList refuses when sorted; that class therefore has
// its own Add.
Integer TUnicodeStrings::Add(const std::u16string& S) {
  Integer index = Count();
  Insert(index, S);
  return index;
}

Integer TUnicodeStrings::AddObject(const std::u16string& S, TObject* AObject) {
  Integer index = Add(S);
  // The index comes from Add because a sorted list chooses the place itself. When it ignores a
  // duplicate, Add returns the existing item, and that item's object is replaced here.
  PutObject(index, AObject);
  return index;
}

void TUnicodeStrings::AddStrings(const TStrings* Strings) {
  if (!Strings) throw EAssertionFailed("Strings must not be nil");
  UpdateScope update(*this);
  for (Integer i = 0; i < Strings->Count(); ++i)
    AddObject(AnsiToWide(Strings->Strings(i)), Strings->Objects(i));
}

void TUnicodeStrings::AddUnicodeStrings(const TUnicodeStrings* Strings) {
  if (!Strings) throw EAssertionFailed("Strings must not be nil");
  UpdateScope update(*this);
  // A list added to itself adds its items as they were before the call.
  const Integer n = Strings->Count();
  for (Integer i = 0; i < n; ++i) AddObject(Strings->Get(i), Strings->GetObject(i));
}

void TUnicodeStrings::Assign(TPersistent* Source) {
  // Without this test, Clear would empty the source before it is copied.
  if (Source == this) return;
  if (auto* u = dynamic_cast<TUnicodeStrings*>(Source)) {
    UpdateScope update(*this);
    Clear();
    AddUnicodeStrings(u);
    return;
  }
  if (auto* s = dynamic_cast<TStrings*>(Source)) {
    UpdateScope update(*this);
    Clear();
    AddStrings(s);
    return;
  }
  TPersistent::Assign(Source);
}

void TUnicodeStrings::AssignTo(TPersistent* Dest) {
  if (auto* s = dynamic_cast<TStrings*>(Dest)) {
    // UpdateScope accepts only a TUnicodeStrings, so the bracket for this list is closed by hand
    // on both paths.
    s->BeginUpdate();
    try {
      s->Clear();
      for (Integer i = 0; i < Count(); ++i) s->AddObject(WideToAnsi(Get(i)), GetObject(i));
    } catch (...) {
      s->EndUpdate();
      throw;
    }
    s->EndUpdate();
    return;
  }
  if (auto* u = dynamic_cast<TUnicodeStrings*>(Dest)) {
    u->Assign(this);
    return;
  }
  TPersistent::AssignTo(Dest);
}

// The state is set while the count is still 0, so that the list's
// OnChanging fires (as EndUpdate's OnChange does once it is back at 0).
void TUnicodeStrings::BeginUpdate() {
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TUnicodeStrings::EndUpdate() {
  // An extra EndUpdate is ignored, so the count cannot drop below 0 and leave later events
  // blocked.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

// The comparison is exact, unlike IndexOf, which goes through CompareStrings. Attached objects are
// not compared.
bool TUnicodeStrings::Equals(const TUnicodeStrings* Strings) const {
  if (!Strings) throw EAssertionFailed("Strings must not be nil");
  if (Count() != Strings->Count()) return false;
  for (Integer i = 0; i < Count(); ++i)
    if (Get(i) != Strings->Get(i)) return false;
  return true;
}

void TUnicodeStrings::Exchange(Integer Index1, Integer Index2) {
  UpdateScope update(*this);
  // Both items are read before either is written, since the first Put overwrites the text at
  // Index1.
  std::u16string s1 = Get(Index1), s2 = Get(Index2);
  TObject* o1 = GetObject(Index1);
  TObject* o2 = GetObject(Index2);
  Put(Index1, s2);
  PutObject(Index1, o2);
  Put(Index2, s1);
  PutObject(Index2, o1);
}

std::u16string TUnicodeStrings::GetSeparatedText(const std::u16string& Separator) const {
  std::u16string out;
  for (Integer i = 0; i < Count(); ++i) {
    if (i) out += Separator;
    out += Get(i);
  }
  return out;
}

std::u16string TUnicodeStrings::GetTextStr() const { return GetSeparatedText(u"\r\n"); }

Integer TUnicodeStrings::IndexOf(const std::u16string& S) const {
  for (Integer i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

void TUnicodeStrings::InsertObject(Integer Index, const std::u16string& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

void TUnicodeStrings::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  UpdateScope update(*this);
  std::u16string s = Get(CurIndex);
  TObject* o = GetObject(CurIndex);
  Delete(CurIndex);
  // NewIndex is the item's final position, counted after the removal: moving 0 to 2 in A, B, C, D
  // leaves B, C, D and then gives B, C, A, D.
  InsertObject(NewIndex, s, o);
}

void TUnicodeStrings::SetTextStr(const std::u16string& Value) {
  UpdateScope update(*this);
  Clear();
  size_t start = 0, i = 0;
  while (i < Value.size()) {
    if (!IsBreak(Value[i])) {
      ++i;
      continue;
    }
    Add(Value.substr(start, i - start));
    // CR LF counts as one break, while other breaks count singly: "a\r\n\nb" gives "a", "" and
    // "b".
    if (Value[i] == u'\r' && i + 1 < Value.size() && Value[i + 1] == u'\n') ++i;
    start = ++i;
  }
  // Only text left after the last break is added, so a final break does not produce an extra empty
  // item.
  if (start < Value.size()) Add(Value.substr(start));
}

void TUnicodeStrings::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(&stream);
}

void TUnicodeStrings::LoadFromStream(TStream* Stream) {
  CheckStreamArgument(Stream);
  // Reading starts at the current position, so the mark is expected there and not at the start of
  // the stream.
  Int64 remaining = Stream->Size() - Stream->Position();
  if (remaining < 0) remaining = 0;
  std::string bytes(size_t(remaining), '\0');
  // Cuts the buffer to what was really read, so a short read leaves no zero bytes at the end.
  bytes.resize(size_t(Stream->Read(bytes.data(), remaining)));
  std::u16string text;
  // Builds each unit from two bytes, low one first, whatever the machine's byte order: 10 04 gives
  // 0x0410. An odd byte count raises before the list or FSaveFormat has changed.
  auto asUtf16 = [&](size_t skip) {
    if ((bytes.size() - skip) % 2) throw EAssertionFailed("Number of chars must be a multiple of 2");
    std::u16string t((bytes.size() - skip) / 2, u'\0');
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = char16_t(uint8_t(bytes[skip + 2 * i]) | uint8_t(bytes[skip + 2 * i + 1]) << 8);
    return t;
  };
  if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
    text = asUtf16(2);
    FSaveFormat = sfUnicodeLE;
  } else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) {
    // Big-endian bytes 04 10 are first read as 0x1004, and the swap turns them into 0x0410.
    text = SwapBytes(asUtf16(2));
    FSaveFormat = sfUnicodeBE;
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = Utf8ToWide(std::string_view(bytes).substr(3));
    FSaveFormat = sfUTF8;
  } else {
    // Anything without a mark is taken as ANSI, including UTF-8 or UTF-16 text that was saved with
    // WithBOM false.
    text = AnsiToWide(bytes);
    FSaveFormat = sfAnsi;
  }
  SetTextStr(text);
}

bool TUnicodeStrings::ConversionRefused(const std::u16string& text) {
  if (FSaveFormat != sfAnsi || !OnConfirmConversion) return false;
  // The test looks at the code unit, not at the code page: U+0410 leads to the question even if
  // the page has that letter, and units up to 255 never do.
  if (std::none_of(text.begin(), text.end(), [](char16_t c) { return c > 255; })) return false;
  // Starts as true, so a handler that leaves it alone lets the save go on.
  bool allowed = true;
  DoConfirmConversion(allowed);
  return !allowed;
}

namespace {

std::string Encode(const std::u16string& text, TSaveFormat format, bool withBOM) {
  std::string out;
  switch (format) {
    case sfUnicodeLE:
    case sfUnicodeBE: {
      bool be = format == sfUnicodeBE;
      if (withBOM) out = be ? "\xFE\xFF" : "\xFF\xFE";
      for (char16_t c : text) {
        // Splitting the unit by value keeps the output independent of the machine's byte order:
        // U+0410 is written as 10 04 or, big-endian, as 04 10.
        char lo = char(c & 0xFF), hi = char(c >> 8);
        out += be ? hi : lo;
        out += be ? lo : hi;
      }
      break;
    }
    case sfUTF8:
      if (withBOM) out = "\xEF\xBB\xBF";
      out += WideToUtf8(text);
      break;
    default:
      // ANSI has no mark, so withBOM has no effect here.
      out = WideToAnsi(text);
      break;
  }
  return out;
}

}  // namespace

void TUnicodeStrings::SaveToStream(TStream* Stream, bool WithBOM) {
  CheckStreamArgument(Stream);
  std::u16string text = GetTextStr();
  // Cleared first, so that both a refusal and an exception leave it false. A refusal raises
  // nothing, and this flag is how a caller can tell that no text was written.
  FSaved = false;
  if (ConversionRefused(text)) return;
  std::string bytes = Encode(text, FSaveFormat, WithBOM);
  Stream->WriteBuffer(bytes.data(), Int64(bytes.size()));
  FSaved = true;
}

void TUnicodeStrings::SaveToFile(const std::string& FileName) {
  // The conversion question comes before the file is created, so a refusal
  // leaves an existing file untouched.
  std::u16string text = GetTextStr();
  FSaved = false;
  if (ConversionRefused(text)) return;
  // The mark is requested here so that LoadFromStream can recognise a Unicode format again.
  // Encoding also comes before fmCreate, which empties an existing file.
  std::string bytes = Encode(text, FSaveFormat, true);
  TFileStream stream(FileName, fmCreate);
  stream.WriteBuffer(bytes.data(), Int64(bytes.size()));
  FSaved = true;
}

// --- TUnicodeStringList ---

TUnicodeStringList::~TUnicodeStringList() {
  // The handlers are dropped first so that Clear does not call out with a list that is being
  // destroyed.
  OnChange = nullptr;
  OnChanging = nullptr;
  Clear();
}

void TUnicodeStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TUnicodeStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TUnicodeStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

void TUnicodeStringList::CheckIndex(Integer Index, Integer Limit) const {
  // Limit is exclusive: access to an item passes FCount, while Insert passes FCount + 1 to allow
  // appending at the end.
  if (Index < 0 || Index >= Limit) Error(kIndexError, Index);
}

std::u16string TUnicodeStringList::Get(Integer Index) const {
  CheckIndex(Index, FCount);
  return FItems[size_t(Index)].Text;
}

TObject* TUnicodeStringList::GetObject(Integer Index) const {
  CheckIndex(Index, FCount);
  return FItems[size_t(Index)].Object;
}

void TUnicodeStringList::Put(Integer Index, const std::u16string& S) {
  // A new text could break the order that Find needs. PutObject has no such check because the
  // order depends on the text alone.
  if (FSorted) Error(kSortedError, 0);
  CheckIndex(Index, FCount);
  Changing();
  FItems[size_t(Index)].Text = S;
  Changed();
}

void TUnicodeStringList::PutObject(Integer Index, TObject* AObject) {
  CheckIndex(Index, FCount);
  Changing();
  FItems[size_t(Index)].Object = AObject;
  Changed();
}

void TUnicodeStringList::SetCapacity(Integer N) {
  if (N < 0) N = 0;
  // The vector's size is the capacity, so a value below FCount drops the last items. No change
  // event is fired.
  FItems.resize(size_t(N));
  if (N < FCount) FCount = N;
}

void TUnicodeStringList::InsertItem(Integer Index, const std::u16string& S) {
  Changing();
  if (FCount == Integer(FItems.size())) {
    Integer cap = Integer(FItems.size());
    // Grows by 4, then by 16, then by a quarter: 0, 4, 8, 12, 28, 44, 60, 76, 95.
    FItems.resize(size_t(cap + (cap > 64 ? cap / 4 : cap > 8 ? 16 : 4)));
  }
  // Moves the tail up by one, last item first, so nothing is overwritten before it has moved. This
  // needs a free slot at FCount, hence the growth above; the caller has already checked Index.
  std::move_backward(FItems.begin() + Index, FItems.begin() + FCount, FItems.begin() + FCount + 1);
  FItems[size_t(Index)] = Item{S, nullptr};
  ++FCount;
  Changed();
}

Integer TUnicodeStringList::Add(const std::u16string& S) {
  if (!FSorted) {
    InsertItem(FCount, S);
    return FCount - 1;
  }
  Integer index;
  // Find sets index even when it finds nothing; it is then the place where S keeps the list in
  // order.
  if (Find(S, index)) {
    if (FDuplicates == dupIgnore) return index;
    if (FDuplicates == dupError) Error(kDuplicateError, 0);
  }
  InsertItem(index, S);
  return index;
}

void TUnicodeStringList::Insert(Integer Index, const std::u16string& S) {
  if (FSorted) Error(kSortedError, 0);
  CheckIndex(Index, FCount + 1);
  InsertItem(Index, S);
}

void TUnicodeStringList::Clear() {
  // An already empty list fires no events and keeps any capacity reserved by SetCapacity.
  if (FCount == 0) return;
  Changing();
  FItems.clear();
  FItems.shrink_to_fit();
  FCount = 0;
  Changed();
}

void TUnicodeStringList::Delete(Integer Index) {
  CheckIndex(Index, FCount);
  Changing();
  std::move(FItems.begin() + Index + 1, FItems.begin() + FCount, FItems.begin() + Index);
  --FCount;
  // Resets the vacated slot so that it holds no leftover text or object pointer beyond FCount.
  FItems[size_t(FCount)] = Item{};
  Changed();
}

void TUnicodeStringList::Exchange(Integer Index1, Integer Index2) {
  CheckIndex(Index1, FCount);
  CheckIndex(Index2, FCount);
  Changing();
  std::swap(FItems[size_t(Index1)], FItems[size_t(Index2)]);
  Changed();
}

Integer TUnicodeStringList::IndexOf(const std::u16string& S) const {
  if (!FSorted) return TUnicodeStrings::IndexOf(S);
  Integer index;
  return Find(S, index) ? index : -1;
}

// Binary search that needs the items in order. On a miss, Index is the insertion place: looking
// for "d" in "a", "c", "e" moves lo to 2, then hi to 1, and gives 2.
bool TUnicodeStringList::Find(const std::u16string& S, Integer& Index) const {
  bool found = false;
  Integer lo = 0, hi = FCount - 1;
  while (lo <= hi) {
    Integer mid = Integer((uint32_t(lo) + uint32_t(hi)) >> 1);
    int c = CompareStrings(FItems[size_t(mid)].Text, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without dupAccept one match is enough, and lo = mid ends the loop because hi is already
        // mid - 1. With dupAccept the search goes on to the left and ends at the first equal item:
        // "b" in "a", "b", "b", "b" gives 1.
        if (FDuplicates != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TUnicodeStringList::QuickSort(Integer L, Integer R) {
  while (L < R) {
    Integer i = L, j = R;
    // The pivot is a copy because the swaps below may move the item it came from.
    std::u16string pivot = FItems[size_t((L + R) >> 1)].Text;
    while (i <= j) {
      while (CompareStrings(FItems[size_t(i)].Text, pivot) < 0) ++i;
      while (CompareStrings(FItems[size_t(j)].Text, pivot) > 0) --j;
      if (i <= j) {
        std::swap(FItems[size_t(i)], FItems[size_t(j)]);
        ++i;
        --j;
      }
    }
    // Only the left part recurses; the right part is handled by the next turn of the outer loop.
    // Equal items may change their relative order.
    if (L < j) QuickSort(L, j);
    L = i;
  }
}

void TUnicodeStringList::Sort() {
  if (FSorted || FCount <= 1) return;
  Changing();
  QuickSort(0, FCount - 1);
  Changed();
}

void TUnicodeStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Sorting has to come before the flag is set, since Sort returns at once when FSorted is true.
  // Switching the flag off keeps the current order and allows Insert and Put again.
  if (Value) Sort();
  FSorted = Value;
}
