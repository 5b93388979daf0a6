#pragma once
// The platform's stream classes: the abstract byte stream, memory streams,
// streams over OS file handles and named files, and a stream over a string.
// Sizes, positions and counts are 64-bit.
#include <string>
#include <string_view>
#include <utility>

#include "platform/object.h"
#include "platform/types.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The old word values of the seek origins, as scripts and older code pass them.
constexpr Word soFromBeginning = 0;
constexpr Word soFromCurrent = 1;
constexpr Word soFromEnd = 2;

// TFileStream modes: one access value, or-ed with one share value; or fmCreate.
constexpr Word fmCreate = 0xFFFF;
constexpr Word fmOpenRead = 0x0000;
constexpr Word fmOpenWrite = 0x0001;
constexpr Word fmOpenReadWrite = 0x0002;
constexpr Word fmShareCompat = 0x0000;
constexpr Word fmShareExclusive = 0x0010;
constexpr Word fmShareDenyWrite = 0x0020;
constexpr Word fmShareDenyRead = 0x0030;
constexpr Word fmShareDenyNone = 0x0040;

class TStream;

// Raises EInvalidPointer "Invalid pointer operation" for a missing stream
// argument (a nil object reaching a stream operation).
void CheckStreamArgument(const TStream* Stream);

// An abstract sequence of bytes with a position. Descendants implement Read,
// Write and Seek; everything else is built on them. A descendant that
// overrides Seek adds `using TStream::Seek;` to keep the word-origin form.
class TStream : public TObject {
  ZARVO_CLASS(TStream, TObject)
  ~TStream() override = default;

  // Read and Write move up to Count bytes and return how many they moved
  // (0 at the end, on a failure, or for a negative Count).
  virtual Int64 Read(void* Buffer, Int64 Count) = 0;
  virtual Int64 Write(const void* Buffer, Int64 Count) = 0;
  // Moves the position and returns the new one. A position that cannot be
  // reached raises EStreamError "Stream seek error".
  virtual Int64 Seek(Int64 Offset, TSeekOrigin Origin) = 0;
  // The same with soFromBeginning/soFromCurrent/soFromEnd; another value
  // raises EStreamError "Stream seek error".
  Int64 Seek(Int64 Offset, Word Origin);

  Int64 Position() { return Seek(0, soCurrent); }
  void SetPosition(Int64 Value) { Seek(Value, soBeginning); }
  virtual Int64 Size();
  // Does nothing in a stream whose size cannot be set.
  virtual void SetSize(Int64 NewSize);

  // Exactly Count bytes or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* Buffer, Int64 Count);
  void WriteBuffer(const void* Buffer, Int64 Count);
  // Copies Count bytes from Source's position; Count <= 0 copies all of Source
  // from its start. Returns the number of bytes copied.
  Int64 CopyFrom(TStream* Source, Int64 Count);
};

// A stream over a block of memory. By itself it reads (and seeks) over memory
// given with SetPointer, which it neither owns nor changes: Write gives 0.
class TCustomMemoryStream : public TStream {
  ZARVO_CLASS(TCustomMemoryStream, TStream)
  using TStream::Seek;

  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  Int64 Size() override { return FSize; }

  void* Memory() const { return FMemory; }
  // Works over Ptr (Size bytes) from now on; *Ptr must stay live while in use.
  virtual void SetPointer(void* Ptr, Int64 Size);

  void SaveToStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);

 protected:
  void* FMemory = nullptr;
  Int64 FSize = 0;
  Int64 FPosition = 0;  // may lie outside 0..FSize; reads and writes check it
};

// A growable memory stream. Its own memory grows in 8 KB steps; a request
// for exactly the current size is taken as it is, as the platform does. New
// bytes (SetSize, or a write past the end) read as zeros. It can also
// adopt an outside buffer, owned or not: a buffer it does not own is never
// freed or reallocated; growing copies the data into memory of its own.
class TMemoryStream : public TCustomMemoryStream {
  ZARVO_CLASS(TMemoryStream, TCustomMemoryStream)
  TMemoryStream() = default;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;
  ~TMemoryStream() override;

  Int64 Write(const void* Buffer, Int64 Count) override;
  void SetSize(Int64 NewSize) override;

  void Clear();
  // Replaces the contents with all of Stream (read from its start); the
  // position is kept (moved to the end when it lies beyond the new size).
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);

  Int64 Capacity() const { return FCapacity; }
  void SetCapacity(Int64 NewCapacity);
  bool OwnsMemory() const { return FOwnsMemory; }

  // Works over Buffer (Size bytes) from position 0, releasing the current memory.
  // An owned buffer must come from std::malloc and is freed with std::free;
  // a buffer not owned must stay live while the stream uses it.
  void Adopt(void* Buffer, Int64 Size, bool OwnsBuffer);
  // Adopts Ptr without owning it.
  void SetPointer(void* Ptr, Int64 Size) override { Adopt(Ptr, Size, false); }

 protected:
  // Rounds NewCapacity up to the step (unless it equals the size) and returns
  // memory of that many bytes holding the current data (nullptr for 0), for
  // descendants with their own growth. Raises EStreamError
  // "Out of memory while expanding memory stream" and keeps the old memory.
  virtual void* Realloc(Int64& NewCapacity);

 private:
  void ReleaseMemory();
  Int64 FCapacity = 0;
  bool FOwnsMemory = true;
};

// A stream over an open OS file descriptor, which it does not close.
class THandleStream : public TStream {
  ZARVO_CLASS(THandleStream, TStream)
  using TStream::Seek;
  explicit THandleStream(int AHandle) : FHandle(AHandle) {}

  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  // A descriptor that cannot seek (a pipe) raises EStreamError.
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  // Truncates or extends the file; a failure raises EOSError.
  void SetSize(Int64 NewSize) override;
  int Handle() const { return FHandle; }

 protected:
  int FHandle;
};

// A stream over a named file, opened by Mode (fmCreate, or an fmOpen... value
// or-ed with an fmShare... value). The name is Windows-1251 and is converted
// to the OS form here. Sharing is an advisory lock taken with flock: exclusive
// for fmShareExclusive and fmShareDenyRead, shared for fmShareDenyWrite, none
// for fmShareCompat and fmShareDenyNone; it only excludes other lockers.
// Failures: EFCreateError 'Cannot create file "%s". reason' for fmCreate,
// EFOpenError 'Cannot open file "%s". reason' otherwise.
class TFileStream : public THandleStream {
  ZARVO_CLASS(TFileStream, THandleStream)
  TFileStream(const std::string& AFileName, Word Mode);
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  ~TFileStream() override;

  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
};

// A stream over a byte string. Writing overwrites and extends the string as
// a memory stream would; the position is kept within 0..Size.
class TStringStream : public TStream {
  ZARVO_CLASS(TStringStream, TStream)
  using TStream::Seek;
  explicit TStringStream(std::string AString = {}) : FDataString(std::move(AString)) {}

  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  Int64 Size() override { return static_cast<Int64>(FDataString.size()); }
  void SetSize(Int64 NewSize) override;

  const std::string& DataString() const { return FDataString; }
  // Up to Count bytes from the position, which advances past them.
  std::string ReadString(Int64 Count);
  void WriteString(std::string_view AString);

 private:
  std::string FDataString;
  Int64 FPosition = 0;
};
