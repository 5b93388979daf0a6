#include "transport/big_integer.h"

#include <string.h>

#include <algorithm>

#include "platform/exceptions.h"

namespace {

constexpr uint32_t kBase = 0x80000000u;  // 2^31
constexpr uint32_t kMask = 0x7FFFFFFFu;

using Digits = std::vector<uint32_t>;

void Trim(Digits& d) {
  while (d.size() > 1 && d.back() == 0) d.pop_back();
  if (d.empty()) d.push_back(0);
}

int CompareDigits(const Digits& a, const Digits& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Digits AddDigits(const Digits& a, const Digits& b) {
  const Digits& l = a.size() >= b.size() ? a : b;
  const Digits& s = a.size() >= b.size() ? b : a;
  Digits r(l.size() + 1);
  uint32_t carry = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    uint32_t v = l[i] + (i < s.size() ? s[i] : 0) + carry;
    r[i] = v & kMask;
    carry = v >> 31;
  }
  r[l.size()] = carry;
  Trim(r);
  return r;
}

// a - b with a >= b.
void SubDigitsInPlace(Digits& a, const Digits& b) {
  int64_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int64_t v = int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
    borrow = v < 0;
    a[i] = uint32_t(v + (borrow ? int64_t(kBase) : 0));
  }
  Trim(a);
}

Digits MulDigits(const Digits& a, const Digits& b) {
  Digits r(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t carry = 0;
    if (a[i] == 0) continue;
    for (size_t j = 0; j < b.size(); ++j) {
      uint64_t t = uint64_t(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = uint32_t(t & kMask);
      carry = t >> 31;
    }
    for (size_t k = i + b.size(); carry; ++k) {
      uint64_t t = uint64_t(r[k]) + carry;
      r[k] = uint32_t(t & kMask);
      carry = t >> 31;
    }
  }
  Trim(r);
  return r;
}

Digits ShiftLeftBits(const Digits& a, int bits) {
  int whole = bits / 31, part = bits % 31;
  Digits r(a.size() + whole + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t v = uint64_t(a[i]) << part;
    r[i + whole] |= uint32_t(v & kMask);
    r[i + whole + 1] |= uint32_t(v >> 31);
  }
  Trim(r);
  return r;
}

Digits ShiftRightBits(const Digits& a, int bits) {
  size_t whole = size_t(bits / 31);
  int part = bits % 31;
  if (whole >= a.size()) return Digits{0};
  Digits r(a.size() - whole, 0);
  for (size_t i = 0; i < r.size(); ++i) {
    uint64_t v = a[i + whole] >> part;
    if (part && i + whole + 1 < a.size()) v |= (uint64_t(a[i + whole + 1]) << (31 - part)) & kMask;
    r[i] = uint32_t(v);
  }
  Trim(r);
  return r;
}

Digits LowBits(const Digits& a, int bits) {
  size_t whole = size_t(bits / 31);
  int part = bits % 31;
  Digits r(a.begin(), a.begin() + std::min(a.size(), whole + (part ? 1 : 0)));
  if (part && r.size() == whole + 1) r[whole] &= (1u << part) - 1;
  Trim(r);
  return r;
}

// Long division of magnitudes (Knuth's algorithm D in base 2^31).
void DivModDigits(const Digits& u0, const Digits& v0, Digits& q, Digits& r) {
  if (CompareDigits(u0, v0) < 0) {
    q = Digits{0};
    r = u0;
    return;
  }
  const size_t n = v0.size();
  if (n == 1) {
    q.assign(u0.size(), 0);
    uint64_t rem = 0;
    for (size_t i = u0.size(); i-- > 0;) {
      uint64_t cur = (rem << 31) | u0[i];
      q[i] = uint32_t(cur / v0[0]);
      rem = cur % v0[0];
    }
    Trim(q);
    r = Digits{uint32_t(rem)};
    return;
  }
  int shift = 0;
  for (uint32_t top = v0.back(); !(top & 0x40000000u); top <<= 1) ++shift;
  Digits v = ShiftLeftBits(v0, shift);
  Digits u = ShiftLeftBits(u0, shift);
  if (u.size() == u0.size()) u.push_back(0);
  if (u.size() < v.size() + 1) u.resize(v.size() + 1, 0);
  const size_t m = u.size() - n;
  q.assign(m, 0);
  for (size_t j = m; j-- > 0;) {
    uint64_t num = (uint64_t(u[j + n]) << 31) | u[j + n - 1];
    uint64_t qhat = num / v[n - 1], rhat = num % v[n - 1];
    while (qhat >= kBase || qhat * v[n - 2] > ((rhat << 31) | u[j + n - 2])) {
      --qhat;
      rhat += v[n - 1];
      if (rhat >= kBase) break;
    }
    int64_t borrow = 0;
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
      uint64_t p = qhat * v[i] + carry;
      carry = p >> 31;
      int64_t t = int64_t(u[i + j]) - int64_t(p & kMask) - borrow;
      borrow = t < 0;
      u[i + j] = uint32_t(t + (borrow ? int64_t(kBase) : 0));
    }
    int64_t t = int64_t(u[j + n]) - int64_t(carry) - borrow;
    borrow = t < 0;
    u[j + n] = uint32_t(t + (borrow ? int64_t(kBase) : 0));
    if (borrow) {  // qhat was one too large: add the divisor back
      --qhat;
      uint32_t c = 0;
      for (size_t i = 0; i < n; ++i) {
        uint32_t s = u[i + j] + v[i] + c;
        u[i + j] = s & kMask;
        c = s >> 31;
      }
      u[j + n] = (u[j + n] + c) & kMask;
    }
    q[j] = uint32_t(qhat);
  }
  Trim(q);
  u.resize(n);
  Trim(u);
  r = ShiftRightBits(u, shift);
}

TFGInt Make(Digits d, bool negative) {
  TFGInt r;
  r.Digits = std::move(d);
  r.Negative = negative;
  r.Normalize();
  return r;
}

}  // namespace

TFGInt::TFGInt(int64_t v) {
  Negative = v < 0;
  uint64_t m = Negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  Digits.clear();
  do {
    Digits.push_back(uint32_t(m & kMask));
    m >>= 31;
  } while (m);
}

void TFGInt::Normalize() {
  Trim(Digits);
  if (IsZero()) Negative = false;
}

TFGInt DecimalToBig(std::string_view text) {
  while (text.size() > 1 && text[0] != '-' && !(text[0] >= '0' && text[0] <= '9')) text.remove_prefix(1);
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  while (text.size() >= 2 && text[0] == '0') text.remove_prefix(1);
  if (text.empty()) throw EConvertError("'' is not a valid integer value");
  std::vector<uint32_t> groups;
  size_t first = text.size() % 4 ? text.size() % 4 : 4;
  for (size_t pos = 0; pos < text.size(); pos = pos ? pos + 4 : first) {
    std::string_view g = text.substr(pos, pos ? 4 : first);
    uint32_t v = 0;
    for (char c : g) {
      if (c < '0' || c > '9') throw EConvertError("'" + std::string(g) + "' is not a valid integer value");
      v = v * 10 + uint32_t(c - '0');
    }
    groups.push_back(v);
  }
  // Dividing the base-10000 number by 2^31 gives the digits, lowest first;
  // the leading groups that have become zero are left out of the next
  // division.
  Digits d;
  size_t lead = 0;
  for (;;) {
    while (lead < groups.size() && groups[lead] == 0) ++lead;
    if (lead == groups.size()) break;
    uint64_t rem = 0;
    for (size_t i = lead; i < groups.size(); ++i) {
      const uint64_t cur = rem * 10000 + groups[i];  // below 2^31 * 10000
      groups[i] = uint32_t(cur >> 31);
      rem = cur & kMask;
    }
    d.push_back(uint32_t(rem));
  }
  if (d.empty()) d.push_back(0);
  return Make(std::move(d), negative);
}

std::string BigToDecimal(const TFGInt& a) {
  TFGInt t = BigAbs(a);
  std::string out;
  do {
    uint32_t rem = BigDivideBySmall(t, 10000);
    char buf[4];
    for (int i = 3; i >= 0; --i, rem /= 10) buf[i] = char('0' + rem % 10);
    out.insert(0, buf, 4);
  } while (!t.IsZero());
  size_t nz = out.find_first_not_of('0');
  out.erase(0, nz == std::string::npos ? out.size() - 1 : nz);
  return a.Negative ? "-" + out : out;
}

std::string BigToBinaryText(const TFGInt& a) {
  std::string out;
  for (size_t i = a.Digits.size(); i-- > 0;)
    for (int b = 30; b >= 0; --b) out += (a.Digits[i] >> b) & 1 ? '1' : '0';
  size_t nz = out.find('1');
  return nz == std::string::npos ? "0" : out.substr(nz);
}

TFGInt BinaryTextToBig(std::string_view bits) {
  Digits d;
  uint32_t cur = 0;
  int n = 0;
  for (size_t i = bits.size(); i-- > 0;) {
    if (bits[i] == '1') cur |= 1u << n;
    if (++n == 31) {
      d.push_back(cur);
      cur = 0;
      n = 0;
    }
  }
  d.push_back(cur);
  return Make(std::move(d), false);
}

TFGInt BigAbs(const TFGInt& a) { return Make(a.Digits, false); }
TFGInt BigNegate(const TFGInt& a) { return Make(a.Digits, !a.Negative); }

TCompareMagnitude BigCompareMagnitude(const TFGInt& a, const TFGInt& b) {
  int c = CompareDigits(a.Digits, b.Digits);
  return c > 0 ? TCompareMagnitude::Larger : c < 0 ? TCompareMagnitude::Smaller : TCompareMagnitude::Equal;
}

TFGInt BigAdd(const TFGInt& a, const TFGInt& b) {
  if (a.Negative == b.Negative) return Make(AddDigits(a.Digits, b.Digits), a.Negative);
  if (CompareDigits(a.Digits, b.Digits) >= 0) {
    Digits d = a.Digits;
    SubDigitsInPlace(d, b.Digits);
    return Make(std::move(d), a.Negative);
  }
  Digits d = b.Digits;
  SubDigitsInPlace(d, a.Digits);
  return Make(std::move(d), b.Negative);
}

TFGInt BigSubtract(const TFGInt& a, const TFGInt& b) { return BigAdd(a, BigNegate(b)); }

void BigSubtractInPlace(TFGInt& a, const TFGInt& b) {
  SubDigitsInPlace(a.Digits, b.Digits);
  a.Negative = false;
}

TFGInt BigMultiplyBySmall(const TFGInt& a, uint32_t b) {
  return Make(MulDigits(a.Digits, TFGInt(int64_t(b)).Digits), a.Negative);
}

uint32_t BigDivideBySmall(TFGInt& a, uint32_t b) {
  if (b == 0) throw EDivByZero("Division by zero");
  Digits q, r;
  DivModDigits(a.Digits, TFGInt(int64_t(b)).Digits, q, r);
  a.Digits = std::move(q);
  a.Normalize();
  return r[0];
}

TFGInt BigMultiply(const TFGInt& a, const TFGInt& b) {
  return Make(MulDigits(a.Digits, b.Digits), a.Negative != b.Negative);
}

TFGInt BigSquare(const TFGInt& a) {
  // Cross products counted once and doubled.
  const Digits& x = a.Digits;
  Digits r(2 * x.size() + 1, 0);
  for (size_t i = 0; i < x.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = i + 1; j < x.size(); ++j) {
      uint64_t t = uint64_t(x[i]) * x[j] + r[i + j] + carry;
      r[i + j] = uint32_t(t & kMask);
      carry = t >> 31;
    }
    for (size_t k = i + x.size(); carry; ++k) {
      uint64_t t = uint64_t(r[k]) + carry;
      r[k] = uint32_t(t & kMask);
      carry = t >> 31;
    }
  }
  r = ShiftLeftBits(r, 1);
  r.resize(2 * x.size() + 1, 0);
  uint64_t carry = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    uint64_t t = uint64_t(x[i]) * x[i] + r[2 * i] + carry;
    r[2 * i] = uint32_t(t & kMask);
    t = (t >> 31) + r[2 * i + 1];
    r[2 * i + 1] = uint32_t(t & kMask);
    carry = t >> 31;
  }
  for (size_t k = 2 * x.size(); carry && k < r.size(); ++k) {
    uint64_t t = uint64_t(r[k]) + carry;
    r[k] = uint32_t(t & kMask);
    carry = t >> 31;
  }
  return Make(std::move(r), false);
}

TFGInt BigShiftDigitsLeft(const TFGInt& a) {
  Digits d = a.Digits;
  d.insert(d.begin(), 0);
  return Make(std::move(d), a.Negative);
}

TFGInt BigShiftDigitsRight(const TFGInt& a) {
  Digits d = a.Digits;
  d.erase(d.begin());
  return Make(std::move(d), a.Negative);
}

void BigDivMod(const TFGInt& a, const TFGInt& b, TFGInt& quotient, TFGInt& remainder) {
  if (b.IsZero()) throw EDivByZero("Division by zero");
  Digits q, r;
  DivModDigits(a.Digits, b.Digits, q, r);
  quotient = Make(std::move(q), a.Negative != b.Negative);
  remainder = Make(std::move(r), a.Negative);
}

TFGInt BigMod(const TFGInt& a, const TFGInt& m) {
  TFGInt q, r;
  BigDivMod(a, m, q, r);
  if (r.Negative) return BigSubtract(BigAbs(m), BigAbs(r));
  return r;
}

TFGInt BigSquareMod(const TFGInt& a, const TFGInt& m) { return BigMod(BigSquare(a), m); }

TFGInt BigMultiplyMod(const TFGInt& a, const TFGInt& b, const TFGInt& m) {
  return BigMod(BigMultiply(a, b), m);
}

TFGInt BigLowDigits(const TFGInt& a, int bits) { return Make(LowBits(a.Digits, bits), false); }

TFGInt BigMultiplyLow(const TFGInt& a, const TFGInt& b, int bits) {
  return Make(LowBits(MulDigits(LowBits(a.Digits, bits), LowBits(b.Digits, bits)), bits), false);
}

int BigBitLength(const TFGInt& a) {
  uint32_t top = a.Digits.back();
  int bits = int(a.Digits.size() - 1) * 31;
  while (top) {
    ++bits;
    top >>= 1;
  }
  return bits;
}

TFGInt BigGcd(const TFGInt& a, const TFGInt& b) {
  TFGInt x = BigAbs(a), y = BigAbs(b);
  while (!y.IsZero()) {
    TFGInt r = BigMod(x, y);
    x = std::move(y);
    y = std::move(r);
  }
  return x;
}

TFGInt BigModInverse(const TFGInt& a, const TFGInt& m) {
  TFGInt r0 = BigMod(a, m), r1 = BigAbs(m), s0(1), s1(0);
  while (!r1.IsZero()) {
    TFGInt q, r;
    BigDivMod(r0, r1, q, r);
    TFGInt s = BigSubtract(s0, BigMultiply(q, s1));
    r0 = std::move(r1);
    r1 = std::move(r);
    s0 = std::move(s1);
    s1 = std::move(s);
  }
  if (BigCompareMagnitude(r0, TFGInt(1)) != TCompareMagnitude::Equal)
    throw EConvertError("The value has no inverse for this modulus");
  return BigMod(s0, m);
}

TFGInt BigPower(const TFGInt& a, const TFGInt& b) {
  std::string bits = BigToBinaryText(b);
  TFGInt result = bits.back() == '1' ? a : TFGInt(1);
  TFGInt square = a;
  for (size_t i = bits.size() - 1; i-- > 0;) {
    square = BigSquare(square);
    if (bits[i] == '1') result = BigMultiply(result, square);
  }
  return result;
}

namespace {

// Montgomery arithmetic on 64-bit words (R = 2^(64n) for a modulus of n
// words), the product and its reduction interleaved word by word: one pass
// over fixed buffers per multiplication, where the digit form would build,
// shift and cut several numbers. The key agreement spends nearly all its
// time here.
using Words = std::vector<uint64_t>;

Words ToWords(const Digits& d, size_t n) {
  Words w(n, 0);
  size_t bit = 0;
  for (uint32_t digit : d) {
    const size_t word = bit / 64, off = bit % 64;
    if (word < n) w[word] |= uint64_t(digit) << off;
    if (off > 33 && word + 1 < n) w[word + 1] |= uint64_t(digit) >> (64 - off);
    bit += 31;
  }
  return w;
}

TFGInt FromWords(const Words& w) {
  Digits d;
  const size_t bits = w.size() * 64;
  d.reserve(bits / 31 + 1);
  for (size_t bit = 0; bit < bits; bit += 31) {
    const size_t word = bit / 64, off = bit % 64;
    uint64_t v = w[word] >> off;
    if (off > 33 && word + 1 < w.size()) v |= w[word + 1] << (64 - off);
    d.push_back(uint32_t(v) & kMask);
  }
  return Make(std::move(d), false);
}

void WipeWords(Words& w) {
  if (!w.empty()) explicit_bzero(w.data(), w.size() * sizeof(uint64_t));
}

// x * y + a + c as its low word, stored at low, and its high word,
// returned (it cannot overflow: the most is 2^128 - 1). On x86-64 it is the
// five instructions it takes (the compiler's own form keeps the product in
// memory on the way); elsewhere the sums are made on words, with the
// carries as comparisons. The loops that call it are unrolled four times.
inline uint64_t MultiplyAdd(uint64_t x, uint64_t y, uint64_t a, uint64_t c, uint64_t& low) {
#if defined(__x86_64__) && defined(__GNUC__)
  uint64_t lo, hi;
  __asm__("mulq %[y]\n\t"
          "addq %[a], %%rax\n\t"
          "adcq $0, %%rdx\n\t"
          "addq %[c], %%rax\n\t"
          "adcq $0, %%rdx"
          : "=&a"(lo), "=&d"(hi)
          : "0"(x), [y] "rm"(y), [a] "rm"(a), [c] "rm"(c)
          : "cc");
  low = lo;
  return hi;
#else
  const unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
  uint64_t lo = uint64_t(p), hi = uint64_t(p >> 64);
  lo += a;
  hi += lo < a;
  lo += c;
  hi += lo < c;
  low = lo;
  return hi;
#endif
}

struct WordMontgomery {
  Words m;
  size_t n;
  uint64_t mPrime;  // -m^-1 mod 2^64
  Words t;          // n + 2 words of scratch
  Words p;          // 2n + 1 words of scratch for a square

  explicit WordMontgomery(const TFGInt& modulus) {
    n = (size_t(BigBitLength(modulus)) + 63) / 64;
    m = ToWords(modulus.Digits, n);
    uint64_t inv = 1;  // Newton's iteration doubles the correct low bits each time
    for (int i = 0; i < 6; ++i) inv *= 2 - m[0] * inv;
    mPrime = ~inv + 1;
    t.assign(n + 2, 0);
    p.assign(2 * n + 1, 0);
  }
  ~WordMontgomery() {
    WipeWords(t);
    WipeWords(p);
  }

  // r := a * a / R mod m, for a below m; r may be a. The square is made
  // whole first, each cross product once and then doubled (a quarter less
  // work than Multiply), and then reduced.
  void Square(const Words& a, Words& r) {
    const size_t N = n;
    const uint64_t* const A = a.data();
    const uint64_t* const M = m.data();
    uint64_t* const P = p.data();
    std::fill(P, P + 2 * N + 1, uint64_t{0});
    for (size_t i = 0; i + 1 < N; ++i) {
      uint64_t carry = 0;
#pragma GCC unroll 4
      for (size_t j = i + 1; j < N; ++j) carry = MultiplyAdd(A[i], A[j], P[i + j], carry, P[i + j]);
      P[i + N] = carry;
    }
    uint64_t top = 0;  // doubled: every word shifted up one bit
    for (size_t k = 0; k < 2 * N; ++k) {
      const uint64_t w = P[k];
      P[k] = (w << 1) | top;
      top = w >> 63;
    }
    uint64_t carry = 0;  // and the squares of the words added
    for (size_t i = 0; i < N; ++i) {
      uint64_t low;
      const uint64_t high = MultiplyAdd(A[i], A[i], P[2 * i], carry, low);
      P[2 * i] = low;
      const uint64_t sum = P[2 * i + 1] + high;
      carry = sum < high;
      P[2 * i + 1] = sum;
    }
    // Each step clears the lowest word left: P / R remains, below 2m. The
    // carry out of a step's top word waits for the next step's top word.
    uint64_t over = 0;
    for (size_t i = 0; i < N; ++i) {
      const uint64_t q = P[i] * mPrime;
      uint64_t c = 0;
      uint64_t* const row = P + i;
#pragma GCC unroll 4
      for (size_t j = 0; j < N; ++j) c = MultiplyAdd(q, M[j], row[j], c, row[j]);
      const unsigned __int128 s = static_cast<unsigned __int128>(row[N]) + c + over;
      row[N] = uint64_t(s);
      over = uint64_t(s >> 64);
    }
    Finish(P + N, over != 0, r);
  }

  // r := a * b / R mod m, for a and b below m; r may be a or b. The loops
  // run on the words themselves (the scratch is no operand's).
  void Multiply(const Words& a, const Words& b, Words& r) {
    using u128 = unsigned __int128;
    const size_t N = n;
    const uint64_t* const A = a.data();
    const uint64_t* const B = b.data();
    const uint64_t* const M = m.data();
    uint64_t* const T = t.data();
    std::fill(T, T + N + 2, uint64_t{0});
    for (size_t i = 0; i < N; ++i) {
      uint64_t carry = 0;
      const uint64_t bi = B[i];
#pragma GCC unroll 4
      for (size_t j = 0; j < N; ++j) carry = MultiplyAdd(A[j], bi, T[j], carry, T[j]);
      u128 s = u128(T[N]) + carry;
      T[N] = uint64_t(s);
      T[N + 1] = uint64_t(s >> 64);
      const uint64_t q = T[0] * mPrime;
      s = u128(q) * M[0] + T[0];
      carry = uint64_t(s >> 64);
#pragma GCC unroll 4
      for (size_t j = 1; j < N; ++j) carry = MultiplyAdd(q, M[j], T[j], carry, T[j - 1]);
      s = u128(T[N]) + carry;
      T[N - 1] = uint64_t(s);
      T[N] = T[N + 1] + uint64_t(s >> 64);
    }
    Finish(T, T[N] != 0, r);
  }

  // r := 2r mod m, for r below m: the words shifted up one bit, less m
  // when that is not below it.
  void Double(Words& r) {
    const size_t N = n;
    uint64_t* const T = t.data();
    uint64_t top = 0;
    for (size_t j = 0; j < N; ++j) {
      const uint64_t w = r[j];
      T[j] = (w << 1) | top;
      top = w >> 63;
    }
    Finish(T, top != 0, r);
  }

  // r := the value of the n words at v (and 2^(64n) when over) less m when
  // it is not below m: a value below 2m takes one subtraction at most.
  void Finish(const uint64_t* v, bool over, Words& r) const {
    using u128 = unsigned __int128;
    const size_t N = n;
    const uint64_t* const M = m.data();
    bool subtract = over;
    if (!subtract) {
      subtract = true;  // equal counts as not below
      for (size_t j = N; j-- > 0;)
        if (v[j] != M[j]) {
          subtract = v[j] > M[j];
          break;
        }
    }
    uint64_t* const R = r.data();
    if (subtract) {
      uint64_t borrow = 0;
      for (size_t j = 0; j < N; ++j) {
        const u128 d = u128(v[j]) - M[j] - borrow;
        R[j] = uint64_t(d);
        borrow = uint64_t(d >> 64) & 1;
      }
    } else {
      std::copy(v, v + N, R);
    }
  }
};

}  // namespace

TFGInt MontgomeryModPower(const TFGInt& base, const TFGInt& exponent, const TFGInt& modulus) {
  const TFGInt m = BigAbs(modulus);
  TFGInt b = BigMod(base, m);
  if (b.IsZero()) return TFGInt(0);
  WordMontgomery mont(m);
  const size_t n = mont.n;
  // R^2 mod m takes a value into the Montgomery form, 1 takes it out.
  const Words r2 = ToWords(BigMod(Make(ShiftLeftBits(Digits{1}, int(128 * n)), false), m).Digits, n);
  Words result(n, 0), one(n, 0);
  one[0] = 1;
  // Bits from the highest one down: squares of the form of 1 above it would
  // change nothing.
  const int bits = BigBitLength(exponent);
  auto bitAt = [&](int i) { return (exponent.Digits[size_t(i / 31)] >> (i % 31)) & 1; };
  std::vector<Words> powers;
  if (b.Digits.size() == 1 && b.Digits[0] == 2) {
    // The generator of the key agreement: a product by 2 is a doubling, a
    // shift and at most one subtraction, so every bit costs a square only.
    // The doubling is made for every bit and kept by a mask, so that the
    // time spent does not follow the bits.
    mont.Multiply(one, r2, result);
    Words doubled(n, 0);
    for (int i = bits - 1; i >= 0; --i) {
      mont.Square(result, result);
      doubled = result;
      mont.Double(doubled);
      const uint64_t keep = uint64_t{0} - uint64_t(bitAt(i));
      for (size_t j = 0; j < n; ++j) result[j] = (doubled[j] & keep) | (result[j] & ~keep);
    }
    WipeWords(doubled);
  } else {
    // The powers b^0 .. b^15 in the Montgomery form, for the exponent's bits
    // taken four at a time from the highest: four squares, then one product.
    constexpr int kWindow = 4;
    powers.assign(size_t{1} << kWindow, Words(n, 0));
    mont.Multiply(one, r2, powers[0]);
    powers[1] = ToWords(b.Digits, n);
    mont.Multiply(powers[1], r2, powers[1]);
    for (size_t k = 2; k < powers.size(); ++k) mont.Multiply(powers[k - 1], powers[1], powers[k]);
    result = powers[0];
    bool atOne = true;  // result is still 1, which squares leave as it is
    for (int top = ((bits + kWindow - 1) / kWindow) * kWindow - 1; top >= 0; top -= kWindow) {
      unsigned window = 0;
      for (int i = top; i > top - kWindow; --i) {
        if (!atOne) mont.Square(result, result);
        window = (window << 1) | (i < bits ? bitAt(i) : 0u);
      }
      if (window != 0) {
        mont.Multiply(result, powers[window], result);
        atOne = false;
      }
    }
  }
  mont.Multiply(result, one, result);
  TFGInt out = FromWords(result);
  for (Words& w : powers) WipeWords(w);
  WipeWords(result);
  explicit_bzero(b.Digits.data(), b.Digits.size() * sizeof(uint32_t));
  return out;
}

TFGInt PlainModPower(const TFGInt& base, const TFGInt& exponent, const TFGInt& modulus) {
  TFGInt result = BigMod(TFGInt(1), modulus);
  TFGInt square = BigMod(base, modulus);
  for (uint32_t d : exponent.Digits)
    for (int bit = 0; bit < 31; ++bit) {
      if ((d >> bit) & 1) result = BigMultiplyMod(result, square, modulus);
      square = BigSquareMod(square, modulus);
    }
  return result;
}

TFGInt BigModPower(const TFGInt& base, const TFGInt& exponent, const TFGInt& modulus) {
  if (modulus.IsZero()) throw EDivByZero("Division by zero");
  if (modulus.Digits[0] & 1) return MontgomeryModPower(base, exponent, modulus);
  return PlainModPower(base, exponent, modulus);
}
