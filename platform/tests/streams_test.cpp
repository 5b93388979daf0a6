#include "platform/streams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

std::string Contents(TCustomMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "<no exception>";
}

// A fresh folder per test, removed afterwards.
class StreamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "streams_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

}  // namespace

TEST(MemoryStream, CapacityGrowsInEightKilobyteSteps) {
  TMemoryStream s;
  EXPECT_EQ(s.Capacity(), 0);
  s.WriteBuffer("0123456789", 10);
  EXPECT_EQ(s.Capacity(), 8192);
  std::string big(8183, 'x');
  s.WriteBuffer(big.data(), static_cast<Int64>(big.size()));  // 8193 bytes now
  EXPECT_EQ(s.Size(), 8193);
  EXPECT_EQ(s.Capacity(), 16384);
  EXPECT_EQ(Contents(s).substr(0, 10), "0123456789");

  // Asking for exactly the current size is not rounded: the memory shrinks to it.
  s.SetSize(8193);
  EXPECT_EQ(s.Capacity(), 8193);
  s.SetSize(100);
  EXPECT_EQ(s.Capacity(), 8192);
  EXPECT_EQ(s.Position(), 100);  // the position was beyond the new end
  s.Clear();
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Memory(), nullptr);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, SeekReadAndGaps) {
  TMemoryStream s;
  s.WriteBuffer("abcdefghij", 10);
  EXPECT_EQ(s.Seek(-4, soEnd), 6);
  EXPECT_EQ(s.Seek(-4, soFromEnd), 6);
  EXPECT_EQ(s.Seek(2, soFromCurrent), 8);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 2);  // only what is left
  EXPECT_EQ(std::string(buf, 2), "ij");
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(MessageOf<EReadError>([&] { s.SetPosition(8); s.ReadBuffer(buf, 3); }),
            "Stream read error");
  EXPECT_THROW(s.Seek(0, Word{7}), EStreamError);

  // Writing beyond the end leaves zeros in the gap; a negative position reads nothing.
  s.SetPosition(12);
  s.WriteBuffer("Z", 1);
  EXPECT_EQ(Contents(s), std::string("abcdefghij\0\0Z", 13));
  s.SetPosition(-3);
  EXPECT_EQ(s.Read(buf, 1), 0);
  EXPECT_EQ(s.Write("q", 1), 0);
}

TEST(MemoryStream, AdoptedBufferNotOwnedIsCopiedWhenGrowing) {
  char outside[4] = {'w', 'x', 'y', 'z'};
  {
    TMemoryStream s;
    s.WriteBuffer("old", 3);
    s.Adopt(outside, 4, false);  // releases its own memory
    EXPECT_FALSE(s.OwnsMemory());
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Position(), 0);
    s.WriteBuffer("AB", 2);  // within the buffer: written in place
    EXPECT_EQ(std::string(outside, 4), "AByz");
    EXPECT_EQ(s.Memory(), outside);

    s.SetPosition(4);
    s.WriteBuffer("!", 1);  // growing: the data moves to memory of its own
    EXPECT_NE(s.Memory(), outside);
    EXPECT_TRUE(s.OwnsMemory());
    EXPECT_EQ(Contents(s), "AByz!");
    s.SetPosition(0);
    s.WriteBuffer("-", 1);
    EXPECT_EQ(std::string(outside, 4), "AByz");  // the outside buffer is left alone
  }  // destroying the stream must not free the stack buffer

  // Clear on an adopted buffer only lets go of it.
  TMemoryStream t;
  t.SetPointer(outside, 4);
  t.Clear();
  EXPECT_EQ(t.Memory(), nullptr);
  EXPECT_EQ(std::string(outside, 4), "AByz");
}

TEST(MemoryStream, AdoptedOwnedBufferIsFreedAndReallocated) {
  auto* owned = static_cast<char*>(std::malloc(3));
  std::memcpy(owned, "abc", 3);
  TMemoryStream s;
  s.Adopt(owned, 3, true);
  EXPECT_TRUE(s.OwnsMemory());
  s.SetPosition(3);
  s.WriteBuffer("def", 3);
  EXPECT_EQ(Contents(s), "abcdef");
  EXPECT_EQ(s.Capacity(), 8192);
  // leak and double-free checks of the sanitizer cover the rest
}

TEST(MemoryStream, WriteFromItsOwnMemoryWhileGrowing) {
  TMemoryStream s;
  s.WriteBuffer("abcd", 4);
  s.SetCapacity(4);  // exactly the size: not rounded, so the next write moves the memory
  ASSERT_EQ(s.Capacity(), 4);
  s.SetPosition(4);
  s.WriteBuffer(s.Memory(), 4);
  EXPECT_EQ(Contents(s), "abcdabcd");
}

TEST(CustomMemoryStream, ReadOnlyViewOverMemory) {
  char data[] = "hello";
  TCustomMemoryStream view;
  view.SetPointer(data, 5);
  char buf[5];
  view.ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(MessageOf<EWriteError>([&] { view.WriteBuffer("x", 1); }), "Stream write error");
  EXPECT_EQ(std::string(data), "hello");
}

TEST(Stream, CopyFrom) {
  TStringStream src("0123456789");
  src.SetPosition(7);

  TMemoryStream all;
  EXPECT_EQ(all.CopyFrom(&src, 0), 10);  // 0: the whole source, from its start
  EXPECT_EQ(Contents(all), "0123456789");
  EXPECT_EQ(src.Position(), 10);

  src.SetPosition(2);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(&src, 3), 3);  // from the source's position
  EXPECT_EQ(Contents(part), "234");
  EXPECT_EQ(MessageOf<EReadError>([&] { part.CopyFrom(&src, 6); }), "Stream read error");
  EXPECT_EQ(MessageOf<EInvalidPointer>([&] { part.CopyFrom(nullptr, 0); }),
            "Invalid pointer operation");

  // Larger than one copy buffer.
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  TStringStream bigSrc(big);
  TStringStream bigDst;
  EXPECT_EQ(bigDst.CopyFrom(&bigSrc, 0), 200000);
  EXPECT_EQ(bigDst.DataString(), big);
}

TEST(StringStream, ReadWriteAndSeek) {
  TStringStream s("abcdef");
  EXPECT_EQ(s.ReadString(4), "abcd");
  EXPECT_EQ(s.ReadString(10), "ef");
  EXPECT_EQ(s.ReadString(10), "");
  s.SetPosition(2);
  s.WriteString("XY");  // overwrites, keeping the rest
  EXPECT_EQ(s.DataString(), "abXYef");
  s.Seek(0, soEnd);
  s.WriteString("gh");
  EXPECT_EQ(s.DataString(), "abXYefgh");
  EXPECT_EQ(s.Size(), 8);
  EXPECT_EQ(s.Seek(5, soEnd), 8);  // kept within the string
  EXPECT_EQ(s.Seek(-20, soCurrent), 0);
  s.SetSize(3);
  EXPECT_EQ(s.DataString(), "abX");
  char c;
  EXPECT_EQ(MessageOf<EReadError>([&] { s.SetPosition(3); s.ReadBuffer(&c, 1); }),
            "Stream read error");
}

TEST(HandleStream, PipeReadsButCannotSeek) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  THandleStream in(fds[0]);
  THandleStream out(fds[1]);
  out.WriteBuffer("ping", 4);
  char buf[4];
  in.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_THROW(in.Position(), EStreamError);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(StreamFiles, CreateWriteOpenRead) {
  std::string name = dir + RU("отчёт.rep");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("line\r\n", 6);
    EXPECT_EQ(f.Size(), 6);
    f.SetSize(4);
  }
  // The Windows-1251 name reached the OS as UTF-8.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(dir + "отчёт.rep")));

  TFileStream r(name, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(r.Size(), 4);
  char buf[4];
  r.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "line");
  EXPECT_EQ(MessageOf<EWriteError>([&] { r.WriteBuffer("x", 1); }), "Stream write error");

  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(Contents(m), "line");
  m.Seek(0, soEnd);
  m.WriteBuffer("!!", 2);
  m.SaveToFile(dir + "copy");
  TMemoryStream back;
  back.LoadFromFile(dir + "copy");
  EXPECT_EQ(Contents(back), "line!!");
}

TEST_F(StreamFiles, FailureTexts) {
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(dir + "missing.txt", fmOpenRead); }),
            "Cannot open file \"" + dir + "missing.txt\". No such file or directory");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream f(dir + "no/such.txt", fmCreate); }),
            "Cannot create file \"" + dir + "no/such.txt\". No such file or directory");
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(dir, fmOpenRead); }),
            "Cannot open file \"" + dir + "\". Is a directory");
  { TFileStream f(dir + "a", fmCreate); }
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(dir + "a", 3); }),
            "Cannot open file \"" + dir + "a\". Invalid argument");
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(dir + "a", 0x0050); }),
            "Cannot open file \"" + dir + "a\". Invalid argument");
  // A name with a zero byte would reach the OS cut short.
  std::string cut = dir + std::string("a\0b", 3);
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream f(cut, fmCreate); }),
            "Cannot create file \"" + cut + "\". Invalid argument");
}

TEST_F(StreamFiles, ShareModesAsAdvisoryLocks) {
  std::string name = dir + "shared";
  { TFileStream f(name, fmCreate); }
  {
    TFileStream reader1(name, fmOpenRead | fmShareDenyWrite);
    TFileStream reader2(name, fmOpenRead | fmShareDenyWrite);  // readers agree
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream w(name, fmOpenReadWrite | fmShareExclusive); }),
              "Cannot open file \"" + name +
                  "\". The process cannot access the file because it is being used by another process.");
    TFileStream any(name, fmOpenReadWrite | fmShareDenyNone);  // takes no lock
  }
  TFileStream alone(name, fmOpenReadWrite | fmShareExclusive);
  EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyWrite), EFOpenError);
}
