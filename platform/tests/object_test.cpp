#include "platform/exceptions.h"
#include "platform/object.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(HandleToObject(0), nullptr);

  auto* other = new EListError("y");
  EXPECT_GT(ObjectToHandle(other), h);  // never reused
  delete other;
}

TEST(OSError, CarriesCodeAndText) {
  try {
    RaiseLastOSError(2);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2);
    EXPECT_EQ(e.Message().rfind("System Error.  Code: 2.\r\n", 0), 0u);
  }
}
