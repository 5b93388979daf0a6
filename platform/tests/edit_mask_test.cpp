// Edit-mask formatting.
#include "platform/edit_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(EditMask, FormatMaskText) {
  const struct {
    const char* Mask;
    const char* Value;
    const char* Expected;
  } cases[] = {
      {"!\\(999\\)000-00-00;0;_", "4951234567", "(495)123-45-67"},
      {"!\\(999\\)000-00-00;1;_", "(495)123-45-67", "(495)123-45-67"},
      {"!\\(999\\)000-00-00;0;*", "495", "(495)***-**-**"},
      {"99/99/0000;0", "01022003", "01.02.2003"},  // the Russian date separator
      {"99:99;1;_", "12-30", "12:30"},            // a literal position shows its literal
      {">LL<ll;0;_", "abCD", "ABcd"},
      {">L<>l;0;_", "ab", "Ab"},
      {"000\\;0;0;_", "12", "12_;_"},           // an escaped ';' belongs to the mask
      {"", "as is", "as is"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMaskText(c.Mask, c.Value), c.Expected) << c.Mask;
}

}  // namespace
