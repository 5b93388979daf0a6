#include "packet_engine/memory_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"

TEST(MemoryStreamAdv, CapacityGrowsCoarsely) {
  struct Case {
    int64_t stepKB;
    std::vector<int64_t> writes;  // the end each write reaches
    int64_t capacity;
  } cases[] = {
      {256, {10}, 262144},                // the first allocation takes the step
      {256, {10, 300000}, 600064},        // (300000 + 300000) rounded down to 2 KB, plus 2 KB
      {1, {600000}, 901120},              // (600000 + 300000) ...
      {1, {1024}, 1024},                  // the step itself when it is enough
      {1, {1025}, 4096},                  // (1025 + 1025) rounded down, plus 2 KB
      {0, {12000000}, 16001024},          // a third above 10 MB
      {256, {100, 200, 262144}, 262144},  // no growth while it fits
  };
  for (const Case& c : cases) {
    TMemoryStreamAdv s(c.stepKB);
    int64_t end = 0;
    for (int64_t target : c.writes) {
      std::string bytes(size_t(target - end), 'x');
      ASSERT_EQ(s.Write(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
      end = target;
    }
    EXPECT_EQ(s.Capacity(), c.capacity) << c.stepKB << " KB, " << end;
    EXPECT_EQ(s.Size(), end);
  }
}

TEST(MemoryStreamAdv, SizeAndCapacity) {
  TMemoryStreamAdv s(256);
  s.Write("0123456789", 10);
  EXPECT_EQ(s.Position(), 10);
  s.SetSize(5);
  EXPECT_EQ(s.Position(), 5);  // moved to the new end
  EXPECT_EQ(s.Capacity(), 262144);
  s.SetCapacity(100);  // smaller than the current one: kept
  EXPECT_EQ(s.Capacity(), 262144);
  s.SetSize(8);  // new bytes read as zeros
  s.SetPosition(0);
  char buf[8];
  ASSERT_EQ(s.Read(buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), std::string("01234\0\0\0", 8));
  s.Clear();
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStreamAdv, WritesThatDoNothingAndGaps) {
  TMemoryStreamAdv s(1);
  EXPECT_EQ(s.Write("x", 0), 0);
  EXPECT_EQ(s.Write("x", -1), 0);
  s.Seek(-5, soBeginning);
  EXPECT_EQ(s.Write("x", 1), 0);
  s.Seek(4, soBeginning);  // beyond the end: the gap reads as zeros
  EXPECT_EQ(s.Write("ab", 2), 2);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 6), std::string("\0\0\0\0ab", 6));
  s.SetPosition(0x7FFFFFFF);
  EXPECT_THROW(s.Write("ab", 2), EStreamError);  // past the largest packet
}

TEST(CustomMemoryStreamAdv, ReadsOverOutsideMemory) {
  const char data[] = "0123456789";
  TCustomMemoryStreamAdv s;
  s.SetPointer(data, 10);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(s.Read(buf, -1), 0);
  EXPECT_EQ(s.Seek(-4, soEnd), 6);
  EXPECT_EQ(s.Read(buf, 16), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  // Past the end: nothing copied.
  buf[0] = '#';
  EXPECT_EQ(s.Seek(20, soBeginning), 20);
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(s.Seek(-30, soCurrent), -10);  // not limited to the data
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_THROW(s.Seek(INT64_MAX, soEnd), EStreamError);
  EXPECT_THROW(s.SetPointer(nullptr, 4), EInvalidPointer);
  // ReadBuffer of a fixed-size field cut short.
  s.SetPosition(8);
  try {
    s.ReadBuffer(buf, 4);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

// Append copies in place only at the end and within the capacity; each
// case gives the same stream as WriteBuffer: after writes up to the
// capacity, over it, from a position before the end (overwriting) and
// beyond it (a gap of zeros), empty, and into a stream with no memory yet.
TEST(MemoryStreamAdv, AppendWritesAsWriteBufferDoes) {
  struct Case {
    const char* what;
    int64_t stepKB;
    int64_t before;    // bytes written first
    int64_t position;  // where the append starts (-1: the end)
    int64_t count;
  } cases[] = {
      {"within the capacity", 1, 100, -1, 50},       {"up to the capacity", 1, 1000, -1, 24},
      {"one past the capacity", 1, 1000, -1, 25},    {"far past the capacity", 1, 10, -1, 5000},
      {"over the data", 1, 100, 40, 30},             {"over the end of the data", 1, 100, 90, 30},
      {"beyond the end", 1, 100, 150, 10},           {"nothing", 1, 100, -1, 0},
      {"into no memory", 1, 0, -1, 10},              {"nothing into no memory", 1, 0, -1, 0},
  };
  for (const Case& c : cases) {
    TMemoryStreamAdv plain(c.stepKB), appended(c.stepKB);
    const std::string first(size_t(c.before), 'a'), more(size_t(c.count), 'b');
    for (TMemoryStreamAdv* s : {&plain, &appended}) {
      s->WriteBuffer(first.data(), int64_t(first.size()));
      if (c.position >= 0) s->Seek(c.position, soBeginning);
    }
    plain.WriteBuffer(more.data(), int64_t(more.size()));
    appended.Append(more.data(), more.size());
    EXPECT_EQ(appended.Size(), plain.Size()) << c.what;
    EXPECT_EQ(appended.Position(), plain.Position()) << c.what;
    EXPECT_EQ(appended.Capacity(), plain.Capacity()) << c.what;
    EXPECT_EQ(std::string(static_cast<const char*>(appended.Memory()), size_t(appended.Size())),
              std::string(static_cast<const char*>(plain.Memory()), size_t(plain.Size())))
        << c.what;
  }
}
