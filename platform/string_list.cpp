#include "platform/string_list.h"

#include <algorithm>
#include <utility>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/strfunc.h"

namespace {

const char* const SListIndexError = "List index out of bounds (%d)";
const char* const SListCapacityError = "List capacity out of bounds (%d)";
const char* const SSortedListError = "Operation not allowed on sorted list";
const char* const SDuplicateString = "String list does not allow duplicates";
const char* const SUnterminatedQuote = "Unterminated quoted string in delimited text";

// BeginUpdate/EndUpdate that also ends when an exception passes.
class UpdateScope {
 public:
  explicit UpdateScope(TStrings& list) : FList(list) { FList.BeginUpdate(); }
  ~UpdateScope() { FList.EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TStrings& FList;
};

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string JoinDelimited(const TStrings& list, char delimiter, char quote) {
  Integer count = list.Count();
  // A lone empty item must still be visible.
  if (count == 1 && list[0].empty()) return std::string(2, quote);
  std::string result;
  for (Integer i = 0; i < count; ++i) {
    std::string s = list[i];
    bool quoted = std::any_of(s.begin(), s.end(), [&](char c) {
      return IsBlank(c) || c == quote || c == delimiter;
    });
    if (i > 0) result += delimiter;
    result += quoted ? AnsiQuotedStr(s, quote) : s;
  }
  return result;
}

// Splits delimited text as the platform does: blanks around items are
// skipped, and outside quotes a blank ends an item as the delimiter does.
// A delimiter at the very end adds one empty item.
std::vector<std::string> SplitDelimited(const std::string& text, char delimiter, char quote) {
  std::vector<std::string> items;
  size_t n = text.size();
  size_t p = 0;
  auto skipBlanks = [&] {
    while (p < n && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (text[p] == quote) {
      ++p;
      for (;;) {
        if (p >= n) throw EStringListError(SUnterminatedQuote);
        if (text[p] == quote) {
          if (p + 1 < n && text[p + 1] == quote) {
            item += quote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      size_t start = p;
      while (p < n && !IsBlank(text[p]) && text[p] != delimiter) ++p;
      item.assign(text, start, p - start);
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && text[p] == delimiter) {
      if (p + 1 == n) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

}  // namespace

// --- TStrings --------------------------------------------------------------

void TStrings::Error(const std::string& Msg, Integer Data) {
  std::string text = Msg;
  size_t pos = text.find("%d");
  if (pos != std::string::npos) text.replace(pos, 2, std::to_string(Data));
  throw EStringListError(text);
}

Integer TStrings::Add(const std::string& S) {
  Integer result = Count();
  Insert(result, S);
  return result;
}

Integer TStrings::AddObject(const std::string& S, TObject* AObject) {
  Integer result = Add(S);
  PutObject(result, AObject);
  return result;
}

void TStrings::InsertObject(Integer Index, const std::string& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

void TStrings::Put(Integer Index, const std::string& S) {
  TObject* object = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, object);
}

TObject* TStrings::GetObject(Integer) const { return nullptr; }

void TStrings::PutObject(Integer, TObject*) {}

void TStrings::Exchange(Integer Index1, Integer Index2) {
  UpdateScope update(*this);
  TObject* object = GetObject(Index1);
  std::string s = Get(Index1);
  Put(Index1, Get(Index2));
  PutObject(Index1, GetObject(Index2));
  Put(Index2, s);
  PutObject(Index2, object);
}

void TStrings::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  std::string s = Get(CurIndex);
  // Checked before the item is taken out, so that a bad index loses nothing.
  if (NewIndex < 0 || NewIndex >= Count()) Error(SListIndexError, NewIndex);
  UpdateScope update(*this);
  TObject* object = GetObject(CurIndex);
  PutObject(CurIndex, nullptr);
  Delete(CurIndex);
  InsertObject(NewIndex, s, object);
}

void TStrings::AddStrings(const TStrings& Strings) {
  std::vector<std::pair<std::string, TObject*>> items;
  items.reserve(static_cast<size_t>(Strings.Count()));
  for (Integer i = 0; i < Strings.Count(); ++i) items.emplace_back(Strings.Get(i), Strings.GetObject(i));
  UpdateScope update(*this);
  for (auto& [s, object] : items) AddObject(s, object);
}

// EndUpdate also when an Add fails, and not from a destructor: it may
// raise from an OnChange handler.
void FillStrings(TStrings& strings, const std::vector<std::string>& lines) {
  strings.BeginUpdate();
  try {
    strings.Clear();
    for (const std::string& l : lines) strings.Add(l);
  } catch (...) {
    strings.EndUpdate();
    throw;
  }
  strings.EndUpdate();
}

void TStrings::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (Source && Source->Is<TStrings>()) {
    auto* source = static_cast<TStrings*>(Source);
    UpdateScope update(*this);
    Clear();
    FDelimiter = source->FDelimiter;
    FQuoteChar = source->FQuoteChar;
    FNameValueSeparator = source->FNameValueSeparator;
    AddStrings(*source);
    return;
  }
  TPersistent::Assign(Source);
}

bool TStrings::Equals(const TStrings& Strings) const {
  Integer count = Count();
  if (count != Strings.Count()) return false;
  for (Integer i = 0; i < count; ++i)
    if (Get(i) != Strings.Get(i)) return false;
  return true;
}

Integer TStrings::IndexOf(const std::string& S) const {
  for (Integer i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

Integer TStrings::IndexOfName(const std::string& Name) const {
  for (Integer i = 0; i < Count(); ++i) {
    std::string s = Get(i);
    size_t p = s.find(FNameValueSeparator);
    if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

Integer TStrings::IndexOfObject(TObject* AObject) const {
  for (Integer i = 0; i < Count(); ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

std::string TStrings::Names(Integer Index) const {
  std::string s = Get(Index);
  size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::Values(const std::string& Name) const {
  Integer i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValues(const std::string& Name, const std::string& Value) {
  Integer i = IndexOfName(Name);
  std::string line = Name + FNameValueSeparator + Value;
  if (!Value.empty()) {
    if (i < 0)
      Add(line);
    else
      Put(i, line);
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStrings::ValueFromIndex(Integer Index) const {
  if (Index < 0) return {};
  std::string s = Get(Index);
  size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(Integer Index, const std::string& Value) {
  if (!Value.empty()) {
    if (Index < 0)
      Add(FNameValueSeparator + Value);  // a line without a name
    else
      Put(Index, Names(Index) + FNameValueSeparator + Value);
  } else if (Index >= 0) {
    Delete(Index);
  }
}

std::string TStrings::GetTextStr() const {
  std::string result;
  for (Integer i = 0; i < Count(); ++i) {
    result += Get(i);
    result += "\r\n";
  }
  return result;
}

void TStrings::SetTextStr(const std::string& Value) {
  UpdateScope update(*this);
  Clear();
  size_t n = Value.size();
  size_t p = 0;
  while (p < n) {
    size_t start = p;
    while (p < n && Value[p] != '\r' && Value[p] != '\n') ++p;
    Add(Value.substr(start, p - start));
    if (p < n && Value[p] == '\r') ++p;
    if (p < n && Value[p] == '\n') ++p;
  }
}

std::string TStrings::DelimitedText() const { return JoinDelimited(*this, FDelimiter, FQuoteChar); }

void TStrings::SetDelimitedText(const std::string& Value) {
  std::vector<std::string> items = SplitDelimited(Value, FDelimiter, FQuoteChar);
  UpdateScope update(*this);
  Clear();
  for (auto& s : items) Add(s);
}

std::string TStrings::CommaText() const { return JoinDelimited(*this, ',', '"'); }

void TStrings::SetCommaText(const std::string& Value) {
  std::vector<std::string> items = SplitDelimited(Value, ',', '"');
  UpdateScope update(*this);
  Clear();
  for (auto& s : items) Add(s);
}

void TStrings::LoadFromStream(TStream* Stream) {
  CheckStreamArgument(Stream);
  UpdateScope update(*this);
  Int64 size = Stream->Size() - Stream->Position();
  std::string text(static_cast<size_t>(std::max<Int64>(size, 0)), '\0');
  size_t got = 0;
  while (got < text.size()) {
    Int64 n = Stream->Read(text.data() + got, static_cast<Int64>(text.size() - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  SetTextStr(text);
}

void TStrings::SaveToStream(TStream* Stream) const {
  CheckStreamArgument(Stream);
  std::string text = GetTextStr();
  Stream->WriteBuffer(text.data(), static_cast<Int64>(text.size()));
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TStrings::SaveToFile(const std::string& FileName) const {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(&stream);
}

void TStrings::BeginUpdate() {
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  if (FUpdateCount == 0) return;  // unbalanced: nothing to end
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const {
  return AnsiCompareText(S1, S2);
}

// --- TStringList -----------------------------------------------------------

TStringList::~TStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
  if (FOwnsObjects)
    for (auto& item : FList) delete item.FObject;
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

void TStringList::CheckIndex(Integer Index) const {
  if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
}

Integer TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

Integer TStringList::AddObject(const std::string& S, TObject* AObject) {
  Integer result = Count();
  if (FSorted && Find(S, result)) {
    if (FDuplicates == dupIgnore) return result;
    if (FDuplicates == dupError) Error(SDuplicateString, 0);
  }
  InsertItem(result, S, AObject);
  return result;
}

void TStringList::Insert(Integer Index, const std::string& S) {
  if (FSorted) Error(SSortedListError, 0);
  if (Index < 0 || Index > Count()) Error(SListIndexError, Index);
  InsertItem(Index, S, nullptr);
}

void TStringList::InsertItem(Integer Index, const std::string& S, TObject* AObject) {
  Changing();
  if (Count() == FCapacity) Grow();
  FList.insert(FList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

void TStringList::Grow() {
  Integer delta = FCapacity > 64 ? FCapacity / 4 : FCapacity > 8 ? 16 : 4;
  SetCapacity(FCapacity + delta);
}

void TStringList::SetCapacity(Integer NewCapacity) {
  if (NewCapacity < Count()) Error(SListCapacityError, NewCapacity);
  if (static_cast<size_t>(NewCapacity) > FList.capacity()) FList.reserve(static_cast<size_t>(NewCapacity));
  FCapacity = NewCapacity;
}

void TStringList::Delete(Integer Index) {
  CheckIndex(Index);
  Changing();
  TObject* object = FList[static_cast<size_t>(Index)].FObject;
  FList.erase(FList.begin() + Index);
  if (FOwnsObjects) delete object;
  Changed();
}

void TStringList::Clear() {
  if (FList.empty()) return;
  Changing();
  std::vector<TStringItem> old;
  old.swap(FList);
  FCapacity = 0;
  if (FOwnsObjects)
    for (auto& item : old) delete item.FObject;
  Changed();
}

void TStringList::Exchange(Integer Index1, Integer Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(FList[static_cast<size_t>(Index1)], FList[static_cast<size_t>(Index2)]);
  Changed();
}

void TStringList::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  // Refused before anything moves: a sorted list cannot take the item back.
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  UpdateScope update(*this);  // one change, as the delete and insert of the platform
  TStringItem item = std::move(FList[static_cast<size_t>(CurIndex)]);
  FList.erase(FList.begin() + CurIndex);
  FList.insert(FList.begin() + NewIndex, std::move(item));
}

std::string TStringList::Get(Integer Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].FString;
}

void TStringList::Put(Integer Index, const std::string& S) {
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(Index);
  Changing();
  FList[static_cast<size_t>(Index)].FString = S;
  Changed();
}

TObject* TStringList::GetObject(Integer Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)].FObject;
}

void TStringList::PutObject(Integer Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  FList[static_cast<size_t>(Index)].FObject = AObject;
  Changed();
}

Integer TStringList::IndexOf(const std::string& S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  Integer index;
  return Find(S, index) ? index : -1;
}

bool TStringList::Find(const std::string& S, Integer& Index) const {
  bool result = false;
  Integer l = 0;
  Integer h = Count() - 1;
  while (l <= h) {
    Integer i = static_cast<Integer>((static_cast<UInt64>(l) + static_cast<UInt64>(h)) >> 1);
    int c = CompareStrings(FList[static_cast<size_t>(i)].FString, S);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        result = true;
        if (FDuplicates != dupAccept) l = i;
      }
    }
  }
  Index = l;
  return result;
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
  return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

// The platform's quicksort (middle pivot), so that equal items end in the
// same order as there. The scans are bounded, so an inconsistent comparison
// gives a wrong order but never leaves the range; the smaller part is
// sorted by recursion, the larger by iteration, to bound the depth.
void TStringList::QuickSort(Integer L, Integer R, const TStringListSortCompare& Compare) {
  while (L < R) {
    Integer i = L;
    Integer j = R;
    Integer p = (L + R) >> 1;
    do {
      while (i < R && Compare(this, i, p) < 0) ++i;
      while (j > L && Compare(this, j, p) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(FList[static_cast<size_t>(i)], FList[static_cast<size_t>(j)]);
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - L < R - i) {
      if (L < j) QuickSort(L, j, Compare);
      L = i;
    } else {
      if (i < R) QuickSort(i, R, Compare);
      R = j;
    }
  }
}

void TStringList::SortItems(const TStringListSortCompare& Compare) {
  if (Count() < 2) return;
  Changing();
  QuickSort(0, Count() - 1, Compare);
  Changed();
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  if (!FSorted) SortItems(Compare);
}

TStringListSortCompare TStringList::CompareItems() {
  return [](TStringList* list, Integer index1, Integer index2) {
    return list->CompareStrings(list->FList[static_cast<size_t>(index1)].FString,
                                list->FList[static_cast<size_t>(index2)].FString);
  };
}

void TStringList::Sort() { CustomSort(CompareItems()); }

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) SortItems(CompareItems());
}
