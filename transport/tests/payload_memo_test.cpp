// The memo of small payloads: what it gives back for each look-up, as its
// entries are kept, found in turns and replaced.
#include "transport/payload_memo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string* Find(const TPayloadMemo& memo, uint32_t tag, const std::string& input) {
  return memo.Find(tag, input.data(), input.size());
}

void Keep(TPayloadMemo& memo, uint32_t tag, const std::string& input, const std::string& output) {
  memo.Keep(tag, input.data(), input.size(), output.data(), output.size());
}

TEST(PayloadMemo, LookUpsFindTheirOwnEntryOnly) {
  TPayloadMemo memo;
  EXPECT_EQ(Find(memo, 0, "names"), nullptr);
  Keep(memo, 0, "names", "N");
  Keep(memo, 0, "invoke", "I");
  Keep(memo, 7, "names", "N7");  // the same input under another tag
  Keep(memo, 0, "namez", "Z");   // the same size, other bytes
  Keep(memo, 0, "", "E");
  // Found in turns, again and again, and out of turn: the marks of the last
  // finds never give another entry's output.
  struct TLookUp {
    uint32_t Tag;
    std::string Input;
    const char* Output;  // nullptr: not kept
  } lookUps[] = {
      {0, "names", "N"}, {0, "invoke", "I"}, {0, "names", "N"}, {0, "invoke", "I"}, {7, "names", "N7"},
      {0, "namez", "Z"}, {0, "names", "N"},  {7, "invoke", nullptr}, {0, "name", nullptr},
      {0, "names!", nullptr}, {0, "", "E"}, {0, "namez", "Z"}, {0, "namez", "Z"}, {1, "", nullptr},
  };
  for (const TLookUp& l : lookUps) {
    SCOPED_TRACE(std::to_string(l.Tag) + " " + l.Input);
    const std::string* got = Find(memo, l.Tag, l.Input);
    if (!l.Output) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, l.Output);
  }
}

TEST(PayloadMemo, TheOldestEntryGoesFirstAndBoundsAreKept) {
  TPayloadMemo memo;
  const std::string big(TPayloadMemo::kMaxInput + 1, 'b');
  Keep(memo, 0, big, "B");
  Keep(memo, 0, "long output", std::string(TPayloadMemo::kMaxOutput + 1, 'o'));
  EXPECT_EQ(Find(memo, 0, big), nullptr);
  EXPECT_EQ(Find(memo, 0, "long output"), nullptr);
  for (size_t i = 0; i < TPayloadMemo::kEntries; ++i)
    Keep(memo, 0, "in" + std::to_string(i), "out" + std::to_string(i));
  // The two found last are marked; replacing them must not leave their
  // outputs behind under the new inputs.
  ASSERT_NE(Find(memo, 0, "in0"), nullptr);
  ASSERT_NE(Find(memo, 0, "in1"), nullptr);
  Keep(memo, 0, "new0", "N0");  // replaces in0
  Keep(memo, 0, "new1", "N1");  // replaces in1
  EXPECT_EQ(Find(memo, 0, "in0"), nullptr);
  EXPECT_EQ(Find(memo, 0, "in1"), nullptr);
  EXPECT_EQ(*Find(memo, 0, "new1"), "N1");
  EXPECT_EQ(*Find(memo, 0, "new0"), "N0");
  for (size_t i = 2; i < TPayloadMemo::kEntries; ++i)
    EXPECT_EQ(*Find(memo, 0, "in" + std::to_string(i)), "out" + std::to_string(i));
}

}  // namespace
