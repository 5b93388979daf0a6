#pragma once
// TDataObject: the program's owned byte buffer (the argument and result of
// the digest, encoding, signing and file functions; scripts use it under the
// same name). It converts its bytes to and from streams, files, strings,
// lists of lines and Variant arrays, copying bytes as they are: a byte string
// is one byte per character, a wide string two bytes per character, low byte
// first.
#include <string>
#include <string_view>

#include "platform/persistent.h"
#include "platform/types.h"

class TStream;
class TStrings;
class Variant;

class TDataObject : public TPersistent {
  ZARVO_CLASS(TDataObject, TPersistent)
  TDataObject() = default;
  // A buffer of ASize bytes whose contents are not cleared.
  explicit TDataObject(Integer ASize);
  ~TDataObject() override;
  TDataObject(const TDataObject&) = delete;
  TDataObject& operator=(const TDataObject&) = delete;

  // Nil exactly when Size is 0. The buffer holds exactly Size bytes.
  Byte* Data() const { return FData; }
  Integer Size() const { return FSize; }
  // Reallocates to exactly NewSize bytes, keeping the common prefix; new
  // bytes are not cleared, 0 releases the buffer. A negative size raises
  // ERangeError; when memory runs out (EOutOfMemory) the old buffer stays.
  void SetSize(Integer NewSize);
  bool OwnsData() const { return FOwnsData; }
  void Clear() { SetSize(0); }

  // The bytes from the stream's position to its end.
  void LoadFromStream(TStream* Source);
  void LoadFromFile(const std::string& FileName);
  void SaveToStream(TStream* Stream) const;
  // Creates or replaces the file.
  void SaveToFile(const std::string& FileName) const;

  // The items joined by LineBreak (none after the last item).
  void LoadFromStrings(const TStrings* Source, std::string_view LineBreak = "\r\n");
  void LoadFromAnsiStrings(const TStrings* Source, std::string_view LineBreak = "\r\n");
  // The same with items and line break converted to UTF-16.
  void LoadFromWideStrings(const TStrings* Source, std::string_view LineBreak = "\r\n");
  // Clears Destination and sets its text to AsString.
  void SaveToStrings(TStrings* Destination) const;

  // Reading drops one trailing zero byte (AsWideString: one trailing zero
  // character; an odd final byte is ignored).
  std::string AsString() const;
  void SetAsString(std::string_view Value);
  std::string AsAnsiString() const { return AsString(); }
  void SetAsAnsiString(std::string_view Value) { SetAsString(Value); }
  std::u16string AsWideString() const;
  void SetAsWideString(std::u16string_view Value);

  // A copy of the bytes as a one-dimensional varByte array, bounds 0..Size-1.
  Variant Value() const;
  // Takes the raw element bytes of an array of fixed-size numbers (integers,
  // floats, Currency, dates, Booleans), every element of every dimension.
  // Arrays of strings, Variants, interfaces or errors, and values that are
  // no array, raise EVariantError: their elements are no bytes to copy.
  void SetValue(const Variant& Value);

 protected:
  // Into another TDataObject: a copy of the bytes (its OwnsData unchanged).
  void AssignTo(TPersistent* Dest) override;

 private:
  void LoadJoined(const TStrings* Source, std::string_view LineBreak, bool Wide);

  Byte* FData = nullptr;
  Integer FSize = 0;
  bool FOwnsData = true;
};
