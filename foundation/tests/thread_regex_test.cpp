/*
 * Runs a worker thread and a regular expression parser through their public calls. The worker
 * passes three numbers to the main thread with Synchronize and then returns 1. The parser steps
 * through the matches in a subject, ignores case in Cyrillic text and raises an error for a
 * malformed pattern.
 */
#include <gtest/gtest.h>

#include "foundation/core_classes.h"
#include "platform/tests/error_of.h"
#include "platform/text.h"

namespace {

class TProgressThread : public ZarvoTypes::TThread {
 public:
  TProgressThread() : ZarvoTypes::TThread(true) {}
  // Execute writes to Seen, which is destroyed right after this body, so the thread must have
  // ended by then.
  ~TProgressThread() override { WaitFor(); }
  std::vector<int> Seen;  // main thread only

 protected:
  void Execute() override {
    for (int i = 1; i <= 3; ++i) Synchronize([this, i] { Seen.push_back(i); });
    SetReturnValue(1);
  }
};

TEST(FoundationThread, ResultsReachTheMainThreadThroughSynchronize) {
  TProgressThread thread;
  EXPECT_TRUE(thread.Is<::TThread>());
  thread.Start();
  EXPECT_EQ(thread.WaitFor(), 1);
  EXPECT_EQ(thread.Seen, (std::vector<int>{1, 2, 3}));
}

TEST(RegExParser, FindsEachMatchInTurn) {
  TRegExParser re(nullptr);
  EXPECT_TRUE(re.Is<TPerlRegEx>());
  EXPECT_EQ(TPerlRegExOptions{preCaseLess}.Bits(), 1u);
  EXPECT_EQ(TPerlRegExOptions{preUnGreedy}.Bits(), 128u);
  re.SetRegEx("[0-9]");
  re.SetSubject("a1b2");
  ASSERT_TRUE(re.Match());
  EXPECT_EQ(re.MatchedExpression(), "1");
  ASSERT_TRUE(re.MatchAgain());
  EXPECT_EQ(re.MatchedExpression(), "2");
  EXPECT_FALSE(re.MatchAgain());
  re.SetOptions({preCaseLess});
  re.SetRegEx(RU("ПРИВЕТ"));
  re.SetSubject(RU("привет"));
  EXPECT_TRUE(re.Match());
  // SetRegEx accepts the broken pattern quietly; the error comes out of Match.
  re.SetRegEx("[");
  EXPECT_NE(ErrorOf([&] { re.Match(); }).find("TPerlRegEx.Compile()"), std::string::npos);
}

}  // namespace
