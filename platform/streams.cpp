/*
 * Implements byte streams over memory, file descriptors and strings. The base class builds exact
 * transfers and copying on the virtual Read, Write and Seek, repeating short transfers and raising
 * when one moves nothing. Memory streams let the position lie outside the data and check it when
 * bytes move, while string streams clamp it on seeking. A memory stream changes its capacity
 * through Realloc, which returns the block and leaves the fields to SetCapacity. File streams open
 * a descriptor, lock it if the mode asks, and leave the transfers to the handle stream.
 */
#include "platform/streams.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

const char* const SReadError = "Stream read error";
const char* const SWriteError = "Stream write error";
const char* const SSeekError = "Stream seek error";
const char* const SMemoryStreamError = "Out of memory while expanding memory stream";

constexpr Int64 kMemoryDelta = 0x2000;  // memory streams grow in 8 KB steps
constexpr Int64 kCopyBufferSize = 0xF000;
constexpr Int64 kMaxInt64 = std::numeric_limits<Int64>::max();

// Offset added to a base, refusing results that do not fit.
Int64 AddOffset(Int64 base, Int64 offset) {
  Int64 result;
  if (__builtin_add_overflow(base, offset, &result)) throw EStreamError(SSeekError);
  return result;
}

// The system's reason for an error, in English whatever the locale, so that
// the message stays in plain ASCII.
std::string OSReason(int err) {
  // Created once, at the first error reported, and kept; if newlocale fails, the message carries
  // just the number.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const char* text = c_locale ? strerror_l(err, c_locale) : nullptr;
  return text ? std::string(text) : "System error " + std::to_string(err);
}

}  // namespace

void CheckStreamArgument(const TStream* Stream) {
  if (!Stream) throw EInvalidPointer("Invalid pointer operation");
}

// --- TStream ---------------------------------------------------------------

Int64 TStream::Seek(Int64 Offset, Word Origin) {
  if (Origin > soFromEnd) throw EStreamError(SSeekError);
  return Seek(Offset, static_cast<TSeekOrigin>(Origin));
}

Int64 TStream::Size() {
  // Measures by seeking to the end and then back to the saved position, so it needs a stream that
  // can seek; over a pipe, THandleStream raises here.
  Int64 pos = Seek(0, soCurrent);
  Int64 result = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return result;
}

void TStream::SetSize(Int64) {}

void TStream::ReadBuffer(void* Buffer, Int64 Count) {
  // A pipe or a socket may deliver fewer bytes per call; only the end fails.
  auto* p = static_cast<char*>(Buffer);
  while (Count > 0) {
    Int64 n = Read(p, Count);
    // Read gives 0 both at the end and on a failure, so either one raises here; bytes already
    // taken from the stream stay consumed.
    if (n <= 0) throw EReadError(SReadError);
    p += n;
    Count -= n;
  }
  // A negative Count skips the loop and is refused here; zero succeeds without calling Read.
  if (Count < 0) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* Buffer, Int64 Count) {
  auto* p = static_cast<const char*>(Buffer);
  while (Count > 0) {
    Int64 n = Write(p, Count);
    if (n <= 0) throw EWriteError(SWriteError);
    p += n;
    Count -= n;
  }
  if (Count < 0) throw EWriteError(SWriteError);
}

Int64 TStream::CopyFrom(TStream* Source, Int64 Count) {
  CheckStreamArgument(Source);
  if (Count <= 0) {
    // A non-positive Count means the whole source, so it is rewound wherever its position stood. A
    // positive Count copies from the current position and needs no seeking.
    Source->SetPosition(0);
    Count = Source->Size();
  }
  Int64 result = Count;
  // No larger than the copy needs: 100000 bytes travel as 61440 and then 38560.
  std::string buffer(static_cast<size_t>(std::min(Count, kCopyBufferSize)), '\0');
  while (Count > 0) {
    Int64 n = std::min(Count, kCopyBufferSize);
    Source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return result;
}

// --- TCustomMemoryStream ---------------------------------------------------

Int64 TCustomMemoryStream::Read(void* Buffer, Int64 Count) {
  // Seek may have left the position before or beyond the data, so both sides are tested; the
  // subtraction below is then positive.
  if (FPosition < 0 || Count <= 0 || FPosition >= FSize) return 0;
  Int64 n = std::min(Count, FSize - FPosition);
  // memmove: a stream may be read into its own memory.
  std::memmove(Buffer, static_cast<char*>(FMemory) + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

Int64 TCustomMemoryStream::Write(const void*, Int64) { return 0; }

Int64 TCustomMemoryStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  switch (Origin) {
    // Stored unchecked, even when negative or past FSize; Read and TMemoryStream::Write deal with
    // that when bytes move.
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition = AddOffset(FPosition, Offset); break;
    case soEnd: FPosition = AddOffset(FSize, Offset); break;
    default: throw EStreamError(SSeekError);
  }
  return FPosition;
}

void TCustomMemoryStream::SetPointer(void* Ptr, Int64 Size) {
  FMemory = Ptr;
  // A null pointer gets size 0 whatever Size says, so Read does not touch it. The position stays
  // as it was.
  FSize = Ptr ? std::max<Int64>(Size, 0) : 0;
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  CheckStreamArgument(Stream);
  if (FSize != 0) Stream->WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(&stream);
}

// --- TMemoryStream ---------------------------------------------------------

TMemoryStream::~TMemoryStream() { ReleaseMemory(); }

void TMemoryStream::ReleaseMemory() {
  if (FOwnsMemory) std::free(FMemory);
  FMemory = nullptr;
  FSize = 0;
  FCapacity = 0;
  // An empty stream counts as owning its null memory, so the next growth goes through realloc,
  // which allocates afresh for a null pointer.
  FOwnsMemory = true;
}

void TMemoryStream::Adopt(void* Buffer, Int64 Size, bool OwnsBuffer) {
  // When the current block is handed in again, releasing it would free the memory about to be
  // used, so the block stays and its ownership is updated.
  if (Buffer == FMemory && Buffer) {
    FOwnsMemory = OwnsBuffer;
  } else {
    ReleaseMemory();
    FMemory = Buffer;
    FOwnsMemory = OwnsBuffer || !Buffer;
  }
  FSize = Buffer ? std::max<Int64>(Size, 0) : 0;
  FCapacity = FSize;
  FPosition = 0;
}

void* TMemoryStream::Realloc(Int64& NewCapacity) {
  if (NewCapacity < 0) throw EStreamError(SMemoryStreamError);
  // The request is rounded up to the step unless it is exactly the size.
  if (NewCapacity > 0 && NewCapacity != FSize) {
    if (NewCapacity > kMaxInt64 - (kMemoryDelta - 1)) throw EStreamError(SMemoryStreamError);
    // Adding the step less one and clearing the low 13 bits rounds up: 1 becomes 8192 and 8193
    // becomes 16384. The test above keeps the sum from overflowing.
    NewCapacity = (NewCapacity + (kMemoryDelta - 1)) & ~(kMemoryDelta - 1);
  }
  // An unchanged capacity needs no work, except for a buffer not owned with capacity 0: it goes on
  // to the nullptr return, and SetCapacity then makes the stream an owner again.
  if (NewCapacity == FCapacity && (FOwnsMemory || NewCapacity != 0)) return FMemory;
  if (NewCapacity == 0) {
    if (FOwnsMemory) std::free(FMemory);
    return nullptr;
  }
  if (static_cast<UInt64>(NewCapacity) > std::numeric_limits<size_t>::max())
    throw EStreamError(SMemoryStreamError);
  auto bytes = static_cast<size_t>(NewCapacity);
  if (FOwnsMemory) {
    // A failed realloc leaves the old block intact, and no field has changed yet, so the stream
    // still holds its data after the exception.
    void* result = std::realloc(FMemory, bytes);
    if (!result) throw EStreamError(SMemoryStreamError);
    return result;
  }
  // A buffer that is not ours: copy what fits into memory of our own.
  void* result = std::malloc(bytes);
  if (!result) throw EStreamError(SMemoryStreamError);
  if (FMemory) std::memcpy(result, FMemory, static_cast<size_t>(std::min(FSize, NewCapacity)));
  return result;
}

void TMemoryStream::SetCapacity(Int64 NewCapacity) {
  void* memory = Realloc(NewCapacity);
  // A different pointer means memory allocated here, hence owned. The same pointer keeps its
  // ownership, as when a buffer not owned already has the capacity asked for. Realloc may also
  // have raised NewCapacity through its reference, so FCapacity gets the rounded value.
  if (memory != FMemory || !memory) FOwnsMemory = true;
  FMemory = memory;
  FCapacity = NewCapacity;
  // Rounding can spare the data: with FSize 200, a request for 100 becomes 8192 and nothing is
  // cut.
  if (FSize > FCapacity) FSize = FCapacity;
}

void TMemoryStream::SetSize(Int64 NewSize) {
  if (NewSize < 0) throw EStreamError(SMemoryStreamError);
  Int64 oldPosition = FPosition;
  Int64 oldSize = FSize;
  // Called even when the block has room, so a smaller size also gives memory back: going from
  // 20000 bytes to 100 lowers the capacity to 8192.
  SetCapacity(NewSize);
  FSize = NewSize;
  // New bytes read as zeros rather than whatever the heap held.
  if (NewSize > oldSize)
    std::memset(static_cast<char*>(FMemory) + oldSize, 0, static_cast<size_t>(NewSize - oldSize));
  if (oldPosition > NewSize) Seek(0, soEnd);
}

Int64 TMemoryStream::Write(const void* Buffer, Int64 Count) {
  if (FPosition < 0 || Count < 0) return 0;
  // FPosition is not negative here, so this subtraction cannot overflow, and passing the test
  // means the sum below cannot either.
  if (Count > kMaxInt64 - FPosition) return 0;
  Int64 pos = FPosition + Count;
  if (pos <= 0) return 0;
  // A zero Count can come here too: at position 10 of a 5-byte stream it extends the size to 10
  // with zeros.
  if (pos > FSize) {
    // The source may lie in our own memory, which growing can move.
    auto mem = reinterpret_cast<uintptr_t>(FMemory);
    auto src = reinterpret_cast<uintptr_t>(Buffer);
    // Declared outside the test because Buffer may point into it until the memmove below.
    std::string copy;
    // The order of the tests matters, as the unsigned difference wraps when src lies below mem.
    // The whole capacity counts, not just FSize, since all of it may move.
    if (FMemory && src >= mem && src - mem < static_cast<UInt64>(FCapacity)) {
      copy.assign(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
      Buffer = copy.data();
    }
    Int64 oldSize = FSize;
    if (pos > FCapacity) SetCapacity(pos);
    FSize = pos;
    // A gap left by seeking past the end reads as zeros.
    if (FPosition > oldSize)
      std::memset(static_cast<char*>(FMemory) + oldSize, 0, static_cast<size_t>(FPosition - oldSize));
    std::memmove(static_cast<char*>(FMemory) + FPosition, Buffer, static_cast<size_t>(Count));
  } else {
    std::memmove(static_cast<char*>(FMemory) + FPosition, Buffer, static_cast<size_t>(Count));
  }
  FPosition = pos;
  return Count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  CheckStreamArgument(Stream);
  Stream->SetPosition(0);
  Int64 count = Stream->Size();
  // The size changes before the bytes arrive, so when the source ends early ReadBuffer raises with
  // the new size already in place.
  SetSize(count);
  if (count != 0) Stream->ReadBuffer(FMemory, count);
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

// --- THandleStream ---------------------------------------------------------

Int64 THandleStream::Read(void* Buffer, Int64 Count) {
  if (Count <= 0) return 0;
  // A call interrupted by a signal is repeated; other errors give 0, which ReadBuffer turns into
  // EReadError.
  for (;;) {
    ssize_t n = ::read(FHandle, Buffer, static_cast<size_t>(std::min<Int64>(Count, SSIZE_MAX)));
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

Int64 THandleStream::Write(const void* Buffer, Int64 Count) {
  if (Count <= 0) return 0;
  for (;;) {
    ssize_t n = ::write(FHandle, Buffer, static_cast<size_t>(std::min<Int64>(Count, SSIZE_MAX)));
    // A partial write is returned as it is; WriteBuffer loops to finish it.
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

Int64 THandleStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  int whence;
  switch (Origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    default: throw EStreamError(SSeekError);
  }
  off_t result = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (result < 0) throw EStreamError(SSeekError);
  return result;
}

void THandleStream::SetSize(Int64 NewSize) {
  if (NewSize < 0) RaiseLastOSError(EINVAL);
  // Leaves the position at the new end. A descriptor that cannot seek raises EStreamError here,
  // before the file is touched.
  Seek(NewSize, soBeginning);
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) RaiseLastOSError();
}

// --- TFileStream -----------------------------------------------------------

namespace {

// Opens the file as Mode asks; on failure returns -1 with errno set, or
// EWOULDBLOCK when another holder's lock refuses the sharing asked for.
int OpenFile(const std::string& sysName, Word Mode) {
  if (sysName.find('\0') != std::string::npos) {  // the OS would see a shorter name
    errno = EINVAL;
    return -1;
  }
  // Compared whole before the masks are applied, since 0xFFFF would fail the range check below.
  // This path takes no lock.
  if (Mode == fmCreate)
    return ::open(sysName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // For example, 0x0022 splits into access 2 and share 0x20: read and write under a shared lock.
  Word access = Mode & 0x000F;
  Word share = Mode & 0x00F0;
  if (access > fmOpenReadWrite || share > fmShareDenyNone || (Mode & 0xFF00) != 0) {
    errno = EINVAL;
    return -1;
  }
  static const int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
  int fd = ::open(sysName.c_str(), kAccess[access] | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // a folder is no file to open
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  int lock = 0;
  if (share == fmShareExclusive || share == fmShareDenyRead) lock = LOCK_EX;
  if (share == fmShareDenyWrite) lock = LOCK_SH;
  // LOCK_NB makes a conflict fail at once with EWOULDBLOCK instead of waiting for the other
  // holder.
  if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    // Saved because close may overwrite errno, from which the constructor builds its message.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::string OpenFailureReason(int err) {
  if (err == EWOULDBLOCK)
    return "The process cannot access the file because it is being used by another process.";
  return OSReason(err);
}

}  // namespace

TFileStream::TFileStream(const std::string& AFileName, Word Mode)
    : THandleStream(-1), FFileName(AFileName) {
  FHandle = OpenFile(AnsiToSysPath(AFileName), Mode);
  if (FHandle < 0) {
    std::string reason = OpenFailureReason(errno);
    if (Mode == fmCreate)
      throw EFCreateError("Cannot create file \"" + AFileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + AFileName + "\". " + reason);
  }
}

TFileStream::~TFileStream() {
  // Closing the last descriptor of this open file also drops the lock taken in OpenFile.
  if (FHandle >= 0) ::close(FHandle);
}

// --- TStringStream ---------------------------------------------------------

Int64 TStringStream::Read(void* Buffer, Int64 Count) {
  Int64 n = std::min(Count, Size() - FPosition);
  if (n <= 0) return 0;
  std::memcpy(Buffer, FDataString.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

Int64 TStringStream::Write(const void* Buffer, Int64 Count) {
  if (Count <= 0) return 0;
  // The position does not exceed the string's length, so the subtraction cannot wrap; comparing
  // this way also avoids overflowing the sum below.
  if (static_cast<UInt64>(Count) > FDataString.max_size() - static_cast<size_t>(FPosition))
    throw EStreamError(SMemoryStreamError);
  auto end = static_cast<size_t>(FPosition) + static_cast<size_t>(Count);
  // Writing 4 bytes at position 3 of a 5-byte string makes it 7 long. The clamped position means
  // no gap can arise before the new bytes.
  if (end > FDataString.size()) FDataString.resize(end);
  std::memmove(FDataString.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

Int64 TStringStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  Int64 pos;
  switch (Origin) {
    case soBeginning: pos = Offset; break;
    case soCurrent: pos = AddOffset(FPosition, Offset); break;
    case soEnd: pos = AddOffset(Size(), Offset); break;
    default: throw EStreamError(SSeekError);
  }
  // Out-of-range targets do not raise: seeking to 50 in a 10-byte string lands on 10, and the
  // result tells the caller so.
  FPosition = std::clamp<Int64>(pos, 0, Size());
  return FPosition;
}

void TStringStream::SetSize(Int64 NewSize) {
  if (NewSize < 0) throw EStreamError(SMemoryStreamError);
  FDataString.resize(static_cast<size_t>(NewSize));
  // Keeps the position within the string after a cut, which the arithmetic in Write relies on.
  if (FPosition > NewSize) FPosition = NewSize;
}

std::string TStringStream::ReadString(Int64 Count) {
  Int64 n = std::min(Count, Size() - FPosition);
  if (n <= 0) return {};
  std::string result = FDataString.substr(static_cast<size_t>(FPosition), static_cast<size_t>(n));
  FPosition += n;
  return result;
}

void TStringStream::WriteString(std::string_view AString) {
  Write(AString.data(), static_cast<Int64>(AString.size()));
}
