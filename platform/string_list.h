#pragma once
// The platform's string lists: TStrings, the abstract list of byte strings
// (Windows-1251) each with an attached object, and TStringList, its concrete,
// optionally sorted form. Text, comma text, delimited text, name=value lines
// and stream loading behave as the platform's.
#include <functional>
#include <string>
#include <vector>

#include "platform/persistent.h"
#include "platform/types.h"

class TStream;

enum TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TStrings : public TPersistent {
  ZARVO_CLASS(TStrings, TPersistent)
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;

  // --- items: the virtual core that a descendant provides ---
  virtual Integer Count() const = 0;
  virtual Integer Add(const std::string& S);
  virtual Integer AddObject(const std::string& S, TObject* AObject);
  virtual void Insert(Integer Index, const std::string& S) = 0;
  void InsertObject(Integer Index, const std::string& S, TObject* AObject);
  virtual void Delete(Integer Index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(Integer Index1, Integer Index2);
  // Takes the item out and inserts it again at NewIndex (0..Count-1).
  virtual void Move(Integer CurIndex, Integer NewIndex);
  // Adds every item of Strings with its object, in one update.
  void AddStrings(const TStrings& Strings);
  // From another TStrings: its items, delimiter, quote char and separator.
  void Assign(TPersistent* Source) override;
  // Same count and byte-equal texts (objects are not compared).
  bool Equals(const TStrings& Strings) const;

  std::string Strings(Integer Index) const { return Get(Index); }
  void SetStrings(Integer Index, const std::string& S) { Put(Index, S); }
  std::string operator[](Integer Index) const { return Get(Index); }
  TObject* Objects(Integer Index) const { return GetObject(Index); }
  void SetObjects(Integer Index, TObject* AObject) { PutObject(Index, AObject); }
  virtual Integer Capacity() const { return Count(); }
  virtual void SetCapacity(Integer) {}

  // --- search; texts compare by CompareStrings ---
  virtual Integer IndexOf(const std::string& S) const;
  Integer IndexOfName(const std::string& Name) const;
  Integer IndexOfObject(TObject* AObject) const;

  // --- name=value lines ---
  // The text before the first separator; '' when the line has none.
  std::string Names(Integer Index) const;
  // The text after "Name=" of the first line named Name; '' when none.
  std::string Values(const std::string& Name) const;
  // Replaces or adds the line Name=Value; an empty Value deletes the line.
  void SetValues(const std::string& Name, const std::string& Value);
  std::string ValueFromIndex(Integer Index) const;
  void SetValueFromIndex(Integer Index, const std::string& Value);
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char Value) { FNameValueSeparator = Value; }

  // --- whole text ---
  // Every line followed by CR LF. Setting splits at CR, LF and CR LF; a
  // break at the very end adds no empty line.
  std::string Text() const { return GetTextStr(); }
  void SetText(const std::string& Value) { SetTextStr(Value); }
  // Items joined by Delimiter; an item holding a space, a control character,
  // the quote char or the delimiter is quoted with the quote char doubled
  // inside. Parsing also splits at spaces outside quotes; an unterminated
  // quote raises EStringListError.
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& Value);
  // DelimitedText with ',' and '"'.
  std::string CommaText() const;
  void SetCommaText(const std::string& Value);
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char Value) { FDelimiter = Value; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char Value) { FQuoteChar = Value; }

  // --- streams and files: the bytes as they are, lines split as by SetText ---
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToStream(TStream* Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

  // --- updates: nested; change events come once per outermost block ---
  void BeginUpdate();
  void EndUpdate();
  Integer UpdateCount() const { return FUpdateCount; }

 protected:
  virtual std::string Get(Integer Index) const = 0;
  virtual void Put(Integer Index, const std::string& S);
  virtual TObject* GetObject(Integer Index) const;
  virtual void PutObject(Integer Index, TObject* AObject);
  virtual std::string GetTextStr() const;
  virtual void SetTextStr(const std::string& Value);
  // Entering (true) or leaving (false) the outermost update.
  virtual void SetUpdateState(bool Updating);
  // The comparison of texts for IndexOf and IndexOfName: AnsiCompareText.
  virtual int CompareStrings(const std::string& S1, const std::string& S2) const;
  // Raises EStringListError with Msg, its "%d" replaced by Data.
  [[noreturn]] static void Error(const std::string& Msg, Integer Data);

 private:
  char FDelimiter = ',';
  char FQuoteChar = '"';
  char FNameValueSeparator = '=';
  Integer FUpdateCount = 0;
};

// Replaces the lines of `strings` with `lines` (no objects), in one update.
void FillStrings(TStrings& strings, const std::vector<std::string>& lines);

class TStringList;
// Compares the items at Index1 and Index2 of List: negative, 0 or positive.
using TStringListSortCompare = std::function<int(TStringList* List, Integer Index1, Integer Index2)>;

// A list of strings with objects, kept in order when Sorted. Sorted lists
// search by binary search; Duplicates says what adding an equal text does.
// Texts compare with AnsiCompareText, or AnsiCompareStr when CaseSensitive.
class TStringList : public TStrings {
  ZARVO_CLASS(TStringList, TStrings)
  // With OwnsObjects the list frees the objects of the items it drops.
  explicit TStringList(bool OwnsObjects = false) : FOwnsObjects(OwnsObjects) {}
  ~TStringList() override;

  Integer Count() const override { return static_cast<Integer>(FList.size()); }
  Integer Add(const std::string& S) override;
  Integer AddObject(const std::string& S, TObject* AObject) override;
  void Insert(Integer Index, const std::string& S) override;
  void Delete(Integer Index) override;
  void Clear() override;
  void Exchange(Integer Index1, Integer Index2) override;
  void Move(Integer CurIndex, Integer NewIndex) override;
  Integer IndexOf(const std::string& S) const override;
  Integer Capacity() const override { return FCapacity; }
  // Below Count raises "List capacity out of bounds (%d)".
  void SetCapacity(Integer NewCapacity) override;

  // Binary search, meaningful on a sorted list: true when found; Index is the
  // match (the first of equal items with dupAccept) or the insertion point.
  bool Find(const std::string& S, Integer& Index) const;
  // Both do nothing on a sorted list, which is in order already.
  void Sort();
  void CustomSort(const TStringListSortCompare& Compare);

  bool Sorted() const { return FSorted; }
  // Setting true sorts the list first.
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  // A sorted list is sorted again by the new comparison.
  void SetCaseSensitive(bool Value);
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

  // Fired before and after every change outside an update, and once around
  // each outermost BeginUpdate/EndUpdate block.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  std::string Get(Integer Index) const override;
  void Put(Integer Index, const std::string& S) override;
  TObject* GetObject(Integer Index) const override;
  void PutObject(Integer Index, TObject* AObject) override;
  void SetUpdateState(bool Updating) override;
  int CompareStrings(const std::string& S1, const std::string& S2) const override;
  virtual void Changed();
  virtual void Changing();

 private:
  struct TStringItem {
    std::string FString;
    TObject* FObject = nullptr;
  };
  void CheckIndex(Integer Index) const;
  void InsertItem(Integer Index, const std::string& S, TObject* AObject);
  void Grow();
  void QuickSort(Integer L, Integer R, const TStringListSortCompare& Compare);
  void SortItems(const TStringListSortCompare& Compare);
  // Compares items by CompareStrings.
  static TStringListSortCompare CompareItems();

  std::vector<TStringItem> FList;
  Integer FCapacity = 0;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TDuplicates FDuplicates = dupIgnore;
};
