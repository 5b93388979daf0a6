/*
 * Checks the link between numeric result codes, their texts and the exceptions that carry them.
 * The first two tests read the text table directly. RaiseAndCheck then goes from a code to an
 * exception, and BoundaryRule comes back from an exception to a code through EngineCall. The tests
 * share no state, so they can run in any order.
 */
#include "packet_engine/engine_errors.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

TEST(EngineErrors, CodeTexts) {
  struct Case {
    DSResult code;
    const char* text;
  } cases[] = {
      {8705, "Beginning of table"},
      {8710, "Record was not found"},
      {10035, "Index is being used to order table"},
      {11950, "Record or field constraint failed"},
      {16389, "Mismatch in datapacket"},
      {16397, "Special case: wrong order of updates for fly-away"},
      {16416, "Data type not supported in XML"},
      {12345, "No information available (12345)"},
      {65535, "No information available (65535)"},
      {0, "No information available (0)"},
  };
  // A code without an entry gets a text that ends in its own decimal number; 0 is no exception and
  // does not read as success.
  for (const Case& c : cases) EXPECT_EQ(EngineErrorText(c.code), c.text) << c.code;
}

TEST(EngineErrors, EveryListedCodeHasItsOwnText) {
  const DSResult codes[] = {8705,  8706,  8709,  8710,  9729,  9732,  9996,  9997,  10000, 10009, 10010,
                            10035, 10040, 10050, 10502, 10756, 10757, 10763, 10767, 11016, 11017, 11521,
                            11522, 11950, 12289, 12290, 16385, 16386, 16387, 16388, 16389, 16390, 16391,
                            16392, 16393, 16394, 16395, 16396, 16397, 16398, 16416};
  // Guards against an entry lost from the list. A code that is not listed here goes unchecked, so
  // a new one must be added by hand and the count raised.
  ASSERT_EQ(std::size(codes), 41u);
  size_t longest = 0;
  for (DSResult code : codes) {
    const std::string text = EngineErrorText(code);
    EXPECT_EQ(text.find("No information available"), std::string::npos) << code;
    longest = std::max(longest, text.size());
  }
  // The 49 characters are those of the text for 16397, the fly-away case; any longer text among
  // the listed codes fails here.
  EXPECT_EQ(longest, 49u);
}

TEST(EngineErrors, RaiseAndCheck) {
  EXPECT_THROW(CheckEngineResult(8706), ETNDBNavigation);
  EXPECT_THROW(RaiseEngineError(8705), ETNDBNavigation);
  try {
    CheckEngineResult(0x10000 | 8709);  // only the low word counts
    FAIL();
  } catch (const ETNDBError& e) {
    EXPECT_FALSE(e.Is<ETNDBNavigation>());
    EXPECT_EQ(e.ErrorCode(), 8709u);
    EXPECT_EQ(e.Message(), "");
  }
  // The low word is zero, so nothing is thrown, and the value comes back whole instead of masked
  // to 0.
  EXPECT_EQ(CheckEngineResult(0x10000), 0x10000u);
  EXPECT_EQ(ETNDBError(65535).ErrorCode(), 65535u);
}

TEST(EngineErrors, BoundaryRule) {
  // The return of 0 is reached only when the thrower does not throw, so a non-zero result is a
  // translated exception.
  auto code = [](auto thrower) {
    return EngineCall([&]() -> DSResult {
      thrower();
      return 0;
    });
  };
  EXPECT_EQ(code([] { throw ETNDBError(9732); }), 9732u);
  EXPECT_EQ(code([] { throw ETNDBNavigation(8706); }), 8706u);
  EXPECT_EQ(code([] { throw std::bad_alloc(); }), errNoMemory);
  // One element above max_size makes reserve throw std::length_error, not bad_alloc, yet the
  // caller must see the same code.
  EXPECT_EQ(code([] {
              std::vector<int> v;
              v.reserve(v.max_size() + 1);
            }),
            errNoMemory);
  EXPECT_EQ(code([] { throw EOutOfMemory("Out of memory"); }), errNoMemory);
  EXPECT_EQ(code([] { CheckEnginePointer(nullptr, "record buffer"); }), errInvalidBlock);
  EXPECT_EQ(code([] { throw EInvalidPointer("Invalid pointer operation"); }), errInvalidBlock);
  EXPECT_EQ(EngineCall([] { return DSResult(10756); }), 10756u);
  // Every other exception leaves as an invalid-operation exception with its message.
  for (auto thrower : {+[] { throw EReadError("SReadError"); }, +[] { throw EConvertError("bad number"); }}) {
    try {
      code(thrower);
      FAIL();
    } catch (const EInvalidOperation& e) {
      EXPECT_TRUE(e.Message() == "SReadError" || e.Message() == "bad number");
    }
  }
}
