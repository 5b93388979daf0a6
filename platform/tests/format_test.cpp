/*
 * Checks Format from directive to text: a table of accepted forms, a table of calls that must
 * raise, then argument vectors with the global settings and Variant arguments. Most calls go
 * through a helper that fixes the Russian settings, so decimals print with a comma.
 */
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/number_format.h"
#include "platform/tests/grouping.h"
#include "platform/text.h"
#include "platform/variant.h"
#include "platform/variant_array.h"

namespace {

// The braced list lets a call mix argument types, each converted to a TVarRec.
std::string Ru(const std::string& fmt, std::initializer_list<TVarRec> args) {
  return Format(fmt, args, RussianFormatSettings());
}

}  // namespace

TEST(Format, DirectiveTable) {
  const std::string name = "abc";
  const std::u16string wide = u"\u0416\u0443\u043A";  // Жук
  // The texts are computed while the table is built, so an exception from one row ends the test
  // before anything is compared.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Ru("%5.2f|%-4s|%x", {3.14159, "ab", 255}), " 3,14|ab  |FF"},
      {Ru("%d %d %0:d %1:d", {10, 20}), "10 20 10 20"},
      {Ru("%.5d", {-12}), "-00012"},
      {Ru("%5d|%-5d|", {42, 42}), "   42|42   |"},
      {Ru("%3d", {123456}), "123456"},  // never cut
      // Texts longer than the formatter keeps at hand, grown by each kind of piece.
      {Ru("%250s|", {name}), std::string(247, ' ') + "abc|"},
      {Ru("%d%%-%S|%D", {-7, name, INT32_MIN}), "-7%-abc|-2147483648"},
      {Ru(std::string(254, '.') + "%s%d", {name, 12}), std::string(254, '.') + "abc12"},
      {Ru("%-245d|%d", {7, 8}), "7" + std::string(244, ' ') + "|8"},
      {Ru("%s%s.", {std::string(200, 'a'), std::string(100, 'b')}), std::string(200, 'a') + std::string(100, 'b') + "."},
      {Ru("%d", {INT32_MIN}), "-2147483648"},
      {Ru("%d", {int64_t{-5000000000}}), "-5000000000"},
      {Ru("%d", {uint64_t{18446744073709551615u}}), "18446744073709551615"},
      {Ru("%u", {-1}), "4294967295"},
      {Ru("%x|%.4x|%X", {-1, 10, int64_t{-1}}), "FFFFFFFF|000A|FFFFFFFFFFFFFFFF"},
      {Ru("%x", {0xFFFFFFFFu}), "FFFFFFFF"},
      {Ru("%.2s|%.10s|%s", {name, name, std::string()}), "ab|abc|"},
      {Ru("%s%s%s", {'c', "-", wide}), "c-" + RU("Жук")},
      {Ru("%s", {static_cast<const char*>(nullptr)}), ""},
      {Ru("%e", {1234.5}), "1,23450000000000E+003"},
      {Ru("%.3e", {-0.00012345}), "-1,23E-004"},
      {Ru("%g|%g|%g", {1234.5, 0.1 + 0.2, 1e20}), "1234,5|0,3|1E020"},
      {Ru("%.3g", {1234.5}), "1,23E003"},
      {Ru("%f|%.0f|%.3f", {2.675, 2.5, -0.0005}), "2,67|3|-0,001"},
      {Ru("%f", {1e20}), "1E20"},
      {Ru("%n", {1234567.891}), Nb("1_234_567,89")},
      {Ru("%.0n", {-1234.5}), Nb("-1_235")},
      {Ru("%m", {1234.5}), Nb("1_234,50 ") + RU("р.")},
      {Ru("%m", {-5.0}), "-5,00 " + RU("р.")},
      {Ru("%.1m", {Currency::FromRaw(12345)}), "1,2 " + RU("р.")},
      {Ru("%f", {Currency::FromRaw(-12345)}), "-1,23"},
      {Ru("%*d|%-*d|%.*f", {4, 7, 3, 8, 1, 2.25}), "   7|8  |2,3"},
      {Ru("%*.*f", {6, 1, 2.25}), "   2,3"},
      {Ru("%1:*d|", {5, 3, 9}), "  9|"},  // the index picks the "*" argument
      {Ru("%-*s|", {-3, "x"}), "x|"},     // a negative width pads nothing
      {Ru("100%% %s", {"ok"}), "100% ok"},
      {Ru("%D %S", {1, "A"}), "1 A"},  // types in either case
      {Ru("no directives", {}), "no directives"},
      {Ru("%d", {1, 2}), "1"},  // unused arguments are fine
      {Ru("%.d", {0}), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);

  const int marker = 0;
  // An address differs between runs, so only its length is checked: two hexadecimal digits for
  // each byte of a pointer, with leading zeros kept, as the null pointer shows.
  const std::string p = Ru("%p", {static_cast<const void*>(&marker)});
  EXPECT_EQ(p.size(), sizeof(void*) * 2);
  EXPECT_EQ(Ru("%p", {nullptr}), std::string(sizeof(void*) * 2, '0'));
}

// Rows fail for different reasons: a missing argument, a type the directive does not take, a
// directive cut short, or a size out of reason. A "*" width of 2^40 is refused even though it is
// an integer.
TEST(Format, InvalidOrIncompatibleRaises) {
  const struct {
    const char* fmt;
    std::vector<TVarRec> args;
  } cases[] = {
      {"%d", {}},      // missing argument
      {"%d", {1.5}},   // float for an integer
      {"%f", {1}},     // integer for a float
      {"%s", {1}},     // integer for a string
      {"%d", {"1"}},   // string for an integer
      {"%s", {true}},  // Booleans have no directive
      {"%p", {1}},
      {"%k", {1}},    // unknown type
      {"abc%", {1}},  // cut short
      {"%5", {1}},
      {"%-", {1}},
      {"%2:d", {1, 2}},   // index past the end
      {"%*d", {1.5, 2}},  // "*" needs an integer
      {"%*d", {int64_t{1} << 40, 2}},
      {"%99999999999d", {1}},  // a width beyond reason
      {"%.2000000s", {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmt);
    try {
      Format(c.fmt, c.args, RussianFormatSettings());
      // ADD_FAILURE does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      // The message quotes the whole format text, not just the directive that failed.
      EXPECT_EQ(std::string(e.what()),
                std::string("Format '") + c.fmt + "' invalid or incompatible with argument");
    }
  }
}

TEST(Format, VectorArgumentsAndGlobalSettings) {
  std::vector<TVarRec> args{1, "two", 3.5};
  EXPECT_EQ(Format("%d %s %.1f", args, RussianFormatSettings()), "1 two 3,5");
  TFormatSettings& g = FormatSettings();
  const TFormatSettings saved = g;
  g.DecimalSeparator = '.';
  // 3.25 is exact in binary, so this is a true half and goes away from zero. The nearest double to
  // 0.05 lies slightly above it, so the next line rounds up as well.
  EXPECT_EQ(Format("%.1f", {3.25}), "3.3");
  // The assignment yields the vector itself, so this call takes a vector together with the global
  // settings.
  EXPECT_EQ(Format("%.1f", args = {0.05}), "0.1");
  g = saved;
}

TEST(Format, VariantArgumentsConvert) {
  const Variant d(2.5), s(std::string("abc")), w(std::u16string(u"\u0416")), n = Null();
  const Variant i(-1), big(int64_t{-1}), text("12"), cur(Currency::FromRaw(12345));
  EXPECT_EQ(Ru("%.1f|%s|%s|[%s]", {d, s, w, n}), "2,5|abc|" + RU("Ж") + "|[]");
  // The width of the stored integer decides the hexadecimal form: -1 held in 32 bits gives 8
  // digits, held in 64 bits 16. A Variant with the text "12" is converted for an integer
  // directive, unlike a plain string argument, which raises.
  EXPECT_EQ(Ru("%d|%x|%x|%.3d", {i, i, big, text}), "-1|FFFFFFFF|FFFFFFFFFFFFFFFF|012");
  EXPECT_EQ(Ru("%.3f|%s", {cur, cur}), "1,235|1,2345");  // Currency stays exact
  EXPECT_EQ(Ru("%s", {d}), "2,5");
  // The Variant's own conversion errors pass through.
  EXPECT_THROW(Ru("%d", {s}), EVariantTypeCastError);
  // Null prints as an empty text under %s but has no integer value.
  EXPECT_THROW(Ru("%d", {n}), EVariantTypeCastError);
  const Variant arr = VarArrayCreate({0, 1}, varInteger);
  // An array has no text form, so even %s raises.
  EXPECT_THROW(Ru("%s", {arr}), EVariantError);
}
