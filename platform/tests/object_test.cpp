/*
 * Checks the class information carried by objects, the table that gives objects integer handles,
 * the memo placed in front of that table, and the system error exception. The handle tests follow
 * objects through their life: a handle is stable while its object lives, and throws once it is
 * dead.
 */
#include "platform/exceptions.h"
#include "platform/object.h"
#include "platform/object_memo.h"

#include <gtest/gtest.h>

#include <string>

TEST(ClassInfo, NamesAndInheritance) {
  EConvertError e("bad");
  EXPECT_EQ(e.ClassName(), "EConvertError");
  EXPECT_TRUE(e.Is<Exception>());
  EXPECT_FALSE(e.Is<EListError>());
  EXPECT_STREQ(e.what(), "bad");
  EXPECT_EQ(EReadError::StaticClass()->Parent, EStreamError::StaticClass());
}

TEST(HandleTable, LiveTypedAndForgotten) {
  auto* obj = new EListError("x");
  int32_t h = ObjectToHandle(obj);
  EXPECT_GT(h, 0);
  EXPECT_EQ(ObjectToHandle(obj), h);
  EXPECT_EQ(HandleToObject(h), obj);
  EXPECT_EQ(HandleToObjectAs<Exception>(h), obj);
  EXPECT_THROW(HandleToObjectAs<EConvertError>(h), EInvalidCast);
  delete obj;
  EXPECT_THROW(HandleToObject(h), EInvalidCast);
  // Handle 0 stands for null and is no error, unlike the handle of a dead object.
  EXPECT_EQ(HandleToObject(0), nullptr);

  auto* other = new EListError("y");
  EXPECT_GT(ObjectToHandle(other), h);  // never reused
  delete other;
}

// A memo answers as HandleToObject does, also after the object died (while
// another one lives on) and for another class asked with the same handle.
TEST(HandleTable, MemoAnswersAsTheTable) {
  auto* obj = new EListError("x");
  auto* keep = new EListError("y");
  const int32_t h = ObjectToHandle(obj);
  TObjectMemo memo;
  EXPECT_EQ(memo.Find(h, Exception::StaticClass()), obj);
  // The same question twice in a row, so that a remembered answer is compared with the first one.
  EXPECT_EQ(memo.Find(h, Exception::StaticClass()), obj);
  EXPECT_THROW(memo.Find(h, EConvertError::StaticClass()), EInvalidCast);
  EXPECT_EQ(memo.Find(h, TObject::StaticClass()), obj);
  EXPECT_EQ(memo.Find(ObjectToHandle(keep), TObject::StaticClass()), keep);
  EXPECT_EQ(memo.Find(h, TObject::StaticClass()), obj);
  delete obj;
  // The table's own message is captured first, then the memo must fail with exactly the same text.
  std::string dead;
  try {
    HandleToObject(h);
  } catch (const EInvalidCast& e) {
    dead = e.Message();
  }
  try {
    memo.Find(h, TObject::StaticClass());
    // Records the failure without leaving the test, so that keep is still freed below.
    ADD_FAILURE() << "a dead handle was found";
  } catch (const EInvalidCast& e) {
    EXPECT_EQ(e.Message(), dead);
  }
  EXPECT_EQ(memo.Find(0, TObject::StaticClass()), nullptr);
  delete keep;
}

TEST(OSError, CarriesCodeAndText) {
  try {
    RaiseLastOSError(2);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the system's own wording free.
    EXPECT_EQ(e.Message().rfind("System Error.  Code: 2.\r\n", 0), 0u);
  }
}
