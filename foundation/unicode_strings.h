#pragma once
// TUnicodeStrings: an abstract list of wide (UTF-16) strings with attached
// objects, carrying the platform string list's operations over to UTF-16,
// plus loading and saving in four encodings with the encoding remembered
// from the last load. TUnicodeStringList is the concrete, optionally sorted
// list. Used where texts must keep characters outside the ANSI code page.
#include <functional>
#include <string>
#include <vector>

#include "platform/persistent.h"
#include "platform/string_list.h"
#include "platform/types.h"

class TStream;

// 0 UTF-16 little-endian, 1 UTF-16 big-endian, 2 UTF-8, 3 ANSI.
enum TSaveFormat : uint8_t { sfUnicodeLE = 0, sfUnicodeBE = 1, sfUTF8 = 2, sfAnsi = 3 };

using TConfirmConversionEvent = std::function<void(TObject* Sender, bool& Allowed)>;

class TUnicodeStrings : public TPersistent {
  ZARVO_CLASS(TUnicodeStrings, TPersistent)
  TUnicodeStrings() = default;
  TUnicodeStrings(const TUnicodeStrings&) = delete;
  TUnicodeStrings& operator=(const TUnicodeStrings&) = delete;

  virtual Integer Count() const = 0;
  virtual Integer Add(const std::u16string& S);
  Integer AddObject(const std::u16string& S, TObject* AObject);
  virtual void AddStrings(const TStrings* Strings);
  virtual void AddUnicodeStrings(const TUnicodeStrings* Strings);
  virtual void Clear() = 0;
  virtual void Delete(Integer Index) = 0;
  virtual void Exchange(Integer Index1, Integer Index2);
  virtual Integer IndexOf(const std::u16string& S) const;
  virtual void Insert(Integer Index, const std::u16string& S) = 0;
  void InsertObject(Integer Index, const std::u16string& S, TObject* AObject);
  virtual void Move(Integer CurIndex, Integer NewIndex);
  void Assign(TPersistent* Source) override;
  bool Equals(const TUnicodeStrings* Strings) const;

  std::u16string Strings(Integer Index) const { return Get(Index); }
  void SetStrings(Integer Index, const std::u16string& S) { Put(Index, S); }
  TObject* Objects(Integer Index) const { return GetObject(Index); }
  void SetObjects(Integer Index, TObject* AObject) { PutObject(Index, AObject); }
  Integer Capacity() const { return GetCapacity(); }
  void SetCapacityValue(Integer N) { SetCapacity(N); }

  void BeginUpdate();
  void EndUpdate();
  Integer UpdateCount() const { return FUpdateCount; }

  // The texts with Separator between them, none after the last.
  virtual std::u16string GetSeparatedText(const std::u16string& Separator) const;
  // A copy of GetTextStr (the caller owns it).
  virtual std::u16string GetText() const { return GetTextStr(); }
  std::u16string Text() const { return GetTextStr(); }
  void SetText(const std::u16string& Value) { SetTextStr(Value); }

  virtual void LoadFromFile(const std::string& FileName);
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToFile(const std::string& FileName);
  virtual void SaveToStream(TStream* Stream, bool WithBOM = true);

  TSaveFormat SaveFormat() const { return FSaveFormat; }
  void SetSaveFormat(TSaveFormat Value) { FSaveFormat = Value; }
  bool Saved() const { return FSaved; }
  TConfirmConversionEvent OnConfirmConversion;

 protected:
  void AssignTo(TPersistent* Dest) override;
  virtual int CompareStrings(const std::u16string& S1, const std::u16string& S2) const;
  virtual void DoConfirmConversion(bool& Allowed);
  virtual std::u16string Get(Integer Index) const = 0;
  virtual Integer GetCapacity() const { return Count(); }
  virtual TObject* GetObject(Integer) const { return nullptr; }
  virtual std::u16string GetTextStr() const;
  virtual void Put(Integer Index, const std::u16string& S) = 0;
  virtual void PutObject(Integer Index, TObject* AObject) = 0;
  virtual void SetCapacity(Integer) {}
  virtual void SetUpdateState(bool) {}
  virtual void SetTextStr(const std::u16string& Value);
  [[noreturn]] static void Error(const std::string& Message, Integer Value);

 private:
  // Whether saving now would ask the conversion question and be refused.
  bool ConversionRefused(const std::u16string& text);

  Integer FUpdateCount = 0;
  bool FSaved = false;
  TSaveFormat FSaveFormat = sfUnicodeLE;
};

class TUnicodeStringList : public TUnicodeStrings {
  ZARVO_CLASS(TUnicodeStringList, TUnicodeStrings)
  TUnicodeStringList() = default;
  ~TUnicodeStringList() override;

  Integer Count() const override { return FCount; }
  Integer Add(const std::u16string& S) override;
  void Clear() override;
  void Delete(Integer Index) override;
  void Exchange(Integer Index1, Integer Index2) override;
  Integer IndexOf(const std::u16string& S) const override;
  void Insert(Integer Index, const std::u16string& S) override;
  // Binary search; Index is where S is or would be inserted.
  virtual bool Find(const std::u16string& S, Integer& Index) const;
  virtual void Sort();

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void Changed();
  virtual void Changing();
  std::u16string Get(Integer Index) const override;
  Integer GetCapacity() const override { return Integer(FItems.size()); }
  TObject* GetObject(Integer Index) const override;
  void Put(Integer Index, const std::u16string& S) override;
  void PutObject(Integer Index, TObject* AObject) override;
  void SetCapacity(Integer N) override;
  void SetUpdateState(bool Updating) override;

 private:
  struct Item {
    std::u16string Text;
    TObject* Object = nullptr;
  };
  void CheckIndex(Integer Index, Integer Limit) const;
  void InsertItem(Integer Index, const std::u16string& S);
  void QuickSort(Integer L, Integer R);

  std::vector<Item> FItems;  // its size is the capacity
  Integer FCount = 0;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
};
