// The login response: a frozen known answer (the server computes the same
// function, so a change here locks every client out), and its edges.
#include "transport/login_response.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/variant_array.h"
#include "transport/wire_constants.h"

namespace {

std::vector<int32_t> Elements(const Variant& r) {
  EXPECT_EQ(VarArrayDimCount(r), 1);
  EXPECT_EQ(VarArrayLowBound(r, 1), 1);
  std::vector<int32_t> out;
  for (int32_t i = 1; i <= VarArrayHighBound(r, 1); ++i) {
    Variant e = VarArrayGet(r, {i});
    EXPECT_EQ(e.VarType(), varInteger);
    out.push_back(e.AsInteger());
  }
  return out;
}

std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "(no EConvertError)";
}

TEST(LoginResponse, KnownAnswer) {
  EXPECT_EQ(LoginPasswordDigest("Secret-1"), "E002921A4C0A23C035ED44005C979955");
  const std::vector<int32_t> expected = {
      1235154, 1233792, 1232633, 1231313, 1230021, 1228836, 1227551, 1226246,
      1225044, 1223738, 1222561, 1221354, 1220086, 1218797, 1217460, 1216288,
      1215002, 1213815, 1212446, 1211184, 1210040, 1208722, 1207439, 1206248,
      1204935, 1203784, 1202461, 1201163, 1199980, 1198679, 1197490, 1196181};
  EXPECT_EQ(Elements(MakeLoginResponse("305172948366", "Secret-1", false)), expected);
  // The server holds only the digest and reaches the same answer from it.
  EXPECT_EQ(Elements(MakeLoginResponse("305172948366", "E002921A4C0A23C035ED44005C979955", true)),
            expected);
  // High bytes of the text count as unsigned; a zero number leaves the text as it is.
  EXPECT_EQ(Elements(MakeLoginResponse("999999999999", "\xC0\xFF", true)),
            (std::vector<int32_t>{1363155, 1361493}));
  EXPECT_EQ(Elements(MakeLoginResponse("000000000000", "ab", true)),
            (std::vector<int32_t>{97, 98}));
}

TEST(LoginResponse, OnlyTheSharedDigitsCount) {
  // Positions outside the shared six do not change the answer.
  std::string a = "305172948366", b = a;
  for (int i = 1; i <= 12; ++i) {
    bool used = false;
    for (int p : wire::kLoginDigitPositions) used |= p == i;
    if (!used) b[size_t(i - 1)] = 'x';
  }
  EXPECT_EQ(Elements(MakeLoginResponse(a, "pw", false)),
            Elements(MakeLoginResponse(b, "pw", false)));
  b = a;
  b[size_t(wire::kLoginDigitPositions[0] - 1)] = '0';
  EXPECT_NE(Elements(MakeLoginResponse(a, "pw", false)),
            Elements(MakeLoginResponse(b, "pw", false)));
}

TEST(LoginResponse, LengthsAndBadChallenges) {
  Variant empty = MakeLoginResponse("305172948366", "", true);
  EXPECT_EQ(VarArrayLowBound(empty, 1), 1);
  EXPECT_EQ(VarArrayHighBound(empty, 1), 0);
  EXPECT_EQ(Elements(MakeLoginResponse("305172948366", "", false)).size(), 32u);
  EXPECT_EQ(Elements(MakeLoginResponse("305172948366", std::string(100, 'p'), false)).size(), 32u);

  // A digit position that holds a letter; the six digits are named as the
  // platform's integer conversion names a text.
  EXPECT_EQ(ErrorOf([] { MakeLoginResponse("3051729483x6", "pw", false); }),
            "'90x183' is not a valid integer value");
  EXPECT_EQ(ErrorOf([] { MakeLoginResponse("305172 48366", "pw", false); }),
            "' 06183' is not a valid integer value");
  // Too short for the positions: refused, never read past the end.
  EXPECT_EQ(ErrorOf([] { MakeLoginResponse("3051729", "pw", false); }),
            RU("Неверный код запроса на вход: слишком короткий (7)"));
  EXPECT_EQ(ErrorOf([] { MakeLoginResponse("", "", true); }),
            RU("Неверный код запроса на вход: слишком короткий (0)"));
}

}  // namespace
