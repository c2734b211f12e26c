#include "framework/rt/format.h"

#include <bit>

#include "framework/rt/utf8.h"

namespace plinx::rt {
namespace {

// ---------------------------------------------------------------------------------------------
// Float to decimal, exact, on a small fixed-size big integer (no heap, no floating point).
//
// The largest numbers met: the shortest-form scaling of the smallest subnormal (2 * 2^53 times
// 10^324, about 2^1131) and of the largest double (about 2^1034); the fixed form's fraction is
// below 10 * 2^1074. 40 words of 32 bits hold 1280 bits.

class Big {
 public:
  static constexpr int CAP = 40;

  explicit Big(uint64_t v = 0) { set(v); }
  // Only the used words: the rest are never read.
  Big(const Big& o) { *this = o; }
  Big& operator=(const Big& o) {
    n_ = o.n_;
    for (int i = 0; i < n_; ++i) w_[i] = o.w_[i];
    return *this;
  }

  void set(uint64_t v) {
    n_ = 0;
    while (v) {
      w_[n_++] = uint32_t(v);
      v >>= 32;
    }
  }
  bool is_zero() const { return n_ == 0; }

  void mul_small(uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < n_; ++i) {
      const uint64_t t = uint64_t(w_[i]) * m + carry;
      w_[i] = uint32_t(t);
      carry = t >> 32;
    }
    if (carry) push(uint32_t(carry));
  }

  void mul_pow10(int k) {
    static constexpr uint32_t POW10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    for (; k >= 9; k -= 9) mul_small(POW10[9]);
    if (k > 0) mul_small(POW10[k]);
  }

  void shl(int bits) {
    if (n_ == 0 || bits == 0) return;
    const int words = bits / 32, b = bits % 32;
    int top = n_ + words + (b ? 1 : 0);
    if (top > CAP) top = CAP;  // cannot happen in the ranges above; never write past the end
    for (int i = top - 1; i >= 0; --i) {
      const int src = i - words;
      uint32_t v = 0;
      if (src >= 0 && src < n_) v = b ? w_[src] << b : w_[src];
      if (b && src - 1 >= 0 && src - 1 < n_) v |= w_[src - 1] >> (32 - b);
      w_[i] = v;
    }
    n_ = top;
    trim();
  }

  void add(const Big& o) {
    uint64_t carry = 0;
    const int m = n_ > o.n_ ? n_ : o.n_;
    for (int i = 0; i < m; ++i) {
      const uint64_t t = uint64_t(i < n_ ? w_[i] : 0) + (i < o.n_ ? o.w_[i] : 0) + carry;
      if (i < n_) w_[i] = uint32_t(t);
      else push(uint32_t(t));
      carry = t >> 32;
    }
    if (carry) push(uint32_t(carry));
  }

  void sub(const Big& o) {  // requires *this >= o
    int64_t borrow = 0;
    for (int i = 0; i < n_; ++i) {
      int64_t t = int64_t(w_[i]) - (i < o.n_ ? o.w_[i] : 0) - borrow;
      borrow = t < 0;
      if (t < 0) t += int64_t(1) << 32;
      w_[i] = uint32_t(t);
    }
    trim();
  }

  // Divides by d in place and returns the remainder.
  uint32_t divmod_small(uint32_t d) {
    uint64_t rem = 0;
    for (int i = n_ - 1; i >= 0; --i) {
      const uint64_t cur = (rem << 32) | w_[i];
      w_[i] = uint32_t(cur / d);
      rem = cur % d;
    }
    trim();
    return uint32_t(rem);
  }

  // Removes and returns the bits from `bit` upwards (the value there must fit in 32 bits).
  uint32_t take_above(int bit) {
    const int q = bit / 32, b = bit % 32;
    if (q >= n_) return 0;
    uint64_t v = w_[q] >> b;
    if (q + 1 < n_) v |= uint64_t(w_[q + 1]) << (32 - b);
    if (q + 2 < n_ && b) v |= uint64_t(w_[q + 2]) << (64 - b);
    w_[q] &= b ? (uint32_t(1) << b) - 1 : 0;
    n_ = q + 1;
    trim();
    return uint32_t(v);
  }

  // Whether the value is exactly 2^bit.
  bool is_pow2(int bit) const {
    const int q = bit / 32;
    if (n_ != q + 1 || w_[q] != uint32_t(1) << (bit % 32)) return false;
    for (int i = 0; i < q; ++i)
      if (w_[i]) return false;
    return true;
  }

  friend int compare(const Big& a, const Big& b) {
    if (a.n_ != b.n_) return a.n_ < b.n_ ? -1 : 1;
    for (int i = a.n_ - 1; i >= 0; --i)
      if (a.w_[i] != b.w_[i]) return a.w_[i] < b.w_[i] ? -1 : 1;
    return 0;
  }

 private:
  void push(uint32_t v) {
    if (n_ < CAP) w_[n_++] = v;
  }
  void trim() {
    while (n_ > 0 && w_[n_ - 1] == 0) --n_;
  }

  uint32_t w_[CAP];
  int n_ = 0;
};

// A finite value as sign, integer significand and binary exponent: |v| = f * 2^e.
struct Binary {
  bool negative;
  uint64_t f;
  int e;
  bool lower_gap_half;  // f is a power of two above the smallest normal: the gap below is half
  int kind;             // 0 finite, 1 infinite, 2 NaN
};

// IEEE-754 binary formats: `Bits` wide, `MantBits` of stored significand.
template <class U, class F, int MantBits, int ExpMax, int MinExp>
Binary split_ieee(F v) {
  const U bits = std::bit_cast<U>(v);
  const U mant = bits & ((U(1) << MantBits) - 1);
  const int bexp = int((bits >> MantBits) & U(ExpMax));
  Binary r{(bits >> (sizeof(U) * 8 - 1)) != 0, mant, MinExp, false, 0};
  if (bexp == ExpMax) {
    r.kind = mant ? 2 : 1;
  } else if (bexp != 0) {
    r.f = mant | (uint64_t(1) << MantBits);
    r.e = bexp + MinExp - 1;
    r.lower_gap_half = mant == 0 && bexp > 1;
  }
  return r;
}

Binary split(double v) { return split_ieee<uint64_t, double, 52, 0x7FF, -1074>(v); }
Binary split(float v) { return split_ieee<uint32_t, float, 23, 0xFF, -149>(v); }

// value = 0.digits * 10^point
struct Decimal {
  char digits[24];
  int count;
  int point;
};

// Shortest digits within the rounding interval of f * 2^e (f > 0): Steele & White's free-format
// algorithm as refined by Burger & Dybvig, on exact integers. v = r / s, and the interval
// reaches m_minus / s below and m_plus / s above; its ends read back as v when f is even.
Decimal shortest_digits(const Binary& b) {
  Big r, s, m_plus, m_minus;
  const int shift_up = b.lower_gap_half ? 2 : 1;
  if (b.e >= 0) {
    r.set(b.f);
    r.shl(b.e + shift_up);
    s.set(uint64_t(1) << shift_up);
    m_minus.set(1);
    m_minus.shl(b.e);
    m_plus = m_minus;
    if (b.lower_gap_half) m_plus.shl(1);
  } else {
    r.set(b.f << shift_up);
    s.set(1);
    s.shl(shift_up - b.e);
    m_minus.set(1);
    m_plus.set(b.lower_gap_half ? 2 : 1);
  }
  const bool inclusive = (b.f & 1) == 0;

  // Estimate point = ceil(log10(v)) from floor(log2(v)); it is never too large, and at most
  // one too small, which the check below corrects.
  const int log2v = b.e + 63 - std::countl_zero(b.f);
  // (x * 78913) >> 18 is exactly floor(x * log10(2)) for |x| <= 1200.
  int point = log2v == 0 ? 0 : ((log2v * 78913) >> 18) + 1;
  if (point >= 0) s.mul_pow10(point);
  else {
    r.mul_pow10(-point);
    m_minus.mul_pow10(-point);
    m_plus.mul_pow10(-point);
  }
  Big high = r;
  high.add(m_plus);
  if (inclusive ? compare(high, s) >= 0 : compare(high, s) > 0) {
    s.mul_small(10);
    ++point;
  }

  Decimal out{{}, 0, point};
  for (;;) {
    r.mul_small(10);
    m_minus.mul_small(10);
    m_plus.mul_small(10);
    int d = 0;
    while (compare(r, s) >= 0) {
      r.sub(s);
      ++d;
    }
    high = r;
    high.add(m_plus);
    const int low_cmp = compare(r, m_minus);
    const int high_cmp = compare(high, s);
    const bool low_ok = inclusive ? low_cmp <= 0 : low_cmp < 0;
    const bool high_ok = inclusive ? high_cmp >= 0 : high_cmp > 0;
    if (!low_ok && !high_ok && out.count < 20) {
      out.digits[out.count++] = char('0' + d);
      continue;
    }
    if (low_ok && high_ok) {
      Big twice = r;
      twice.shl(1);
      const int c = compare(twice, s);
      if (c > 0 || (c == 0 && (d & 1))) ++d;
    } else if (high_ok) {
      ++d;
    }
    out.digits[out.count++] = char('0' + d);
    break;
  }
  // d + 1 cannot reach 10 for a correct interval, but never emit a non-digit.
  for (int i = out.count - 1; i > 0 && out.digits[i] > '9'; --i) {
    out.digits[i] = '0';
    ++out.digits[i - 1];
  }
  if (out.digits[0] > '9') {
    out.digits[0] = '1';
    ++out.point;
  }
  while (out.count > 1 && out.digits[out.count - 1] == '0') --out.count;
  return out;
}

void append_zeros(std::string& out, int n) {
  if (n > 0) out.append(size_t(n), '0');
}

// NaN (never signed), the sign, infinity: true when nothing is left to write.
bool append_sign_or_special(std::string& out, const Binary& b) {
  if (b.kind == 2) {
    out += "nan";
    return true;
  }
  if (b.negative) out.push_back('-');
  if (b.kind == 1) {
    out += "inf";
    return true;
  }
  return false;
}

void append_shortest(std::string& out, const Binary& b) {
  if (append_sign_or_special(out, b)) return;
  if (b.f == 0) {
    out.push_back('0');
    return;
  }
  const Decimal d = shortest_digits(b);
  const std::string_view digits(d.digits, size_t(d.count));
  const int exp10 = d.point - 1;  // of the first digit
  if (exp10 >= -5 && exp10 < 16) {
    if (d.point <= 0) {
      out += "0.";
      append_zeros(out, -d.point);
      out += digits;
    } else if (d.point < d.count) {
      out += digits.substr(0, size_t(d.point));
      out.push_back('.');
      out += digits.substr(size_t(d.point));
    } else {
      out += digits;
      append_zeros(out, d.point - d.count);
    }
    return;
  }
  out.push_back(digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out += digits.substr(1);
  }
  out.push_back('e');
  out.push_back(exp10 < 0 ? '-' : '+');
  const int a = exp10 < 0 ? -exp10 : exp10;
  if (a >= 100) out.push_back(char('0' + a / 100));
  out.push_back(char('0' + a / 10 % 10));
  out.push_back(char('0' + a % 10));
}

void append_fixed(std::string& out, double v, int decimals) {
  const Binary b = split(v);
  if (append_sign_or_special(out, b)) return;
  const size_t start = out.size();
  Big whole;
  Big frac;
  int frac_bits = 0;  // frac is a fraction over 2^frac_bits
  if (b.e >= 0) {
    whole.set(b.f);
    whole.shl(b.e);
  } else {
    frac_bits = -b.e;
    whole.set(frac_bits >= 64 ? 0 : b.f >> frac_bits);
    frac.set(frac_bits >= 64 ? b.f : b.f & ((uint64_t(1) << frac_bits) - 1));
  }
  // The integer part, from the end, nine digits per division.
  char buf[320];  // 2^1024 has 309 digits
  int pos = sizeof buf;
  do {
    uint32_t chunk = whole.divmod_small(1000000000);
    for (int i = 0; i < 9; ++i) {
      buf[--pos] = char('0' + chunk % 10);
      chunk /= 10;
      if (whole.is_zero() && chunk == 0) break;
    }
  } while (!whole.is_zero());
  out.append(buf + pos, sizeof buf - size_t(pos));

  if (decimals > 0) out.push_back('.');
  for (int i = 0; i < decimals; ++i) {
    if (frac.is_zero()) {
      append_zeros(out, decimals - i);
      break;
    }
    frac.mul_small(10);
    out.push_back(char('0' + frac.take_above(frac_bits)));
  }

  // Round on what is left: above one half up, exactly one half to an even last digit.
  bool up = false;
  if (!frac.is_zero()) {
    Big half(1);
    half.shl(frac_bits - 1);
    const int c = compare(frac, half);
    up = c > 0 || (c == 0 && ((out.back() - '0') & 1));
  }
  if (!up) return;
  size_t i = out.size();
  while (i > start) {
    --i;
    if (out[i] == '.') continue;
    if (out[i] != '9') {
      ++out[i];
      return;
    }
    out[i] = '0';
  }
  out.insert(out.begin() + std::ptrdiff_t(start), '1');
}

// ---------------------------------------------------------------------------------------------
// Styles and padding.

struct Style {
  std::string_view fill = " ";
  char align = 0;  // 0, '<', '>', '^'
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
  char type = 0;  // 0, 'x', 'X', 'd'
};

constexpr int MAX_NUMBER = 0xFFFF;  // larger widths and precisions are mistakes, not requests

bool is_align(char c) { return c == '<' || c == '>' || c == '^'; }

bool parse_number(std::string_view s, size_t& i, int& out) {
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  int v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > MAX_NUMBER) return false;
  }
  out = v;
  return true;
}

bool parse_style(std::string_view s, Style& style) {
  size_t i = 0;
  if (!s.empty()) {
    // A fill is one code point followed by an align character.
    size_t first = 1;
    while (first < s.size() && (uint8_t(s[first]) & 0xC0) == 0x80 && first < 4) ++first;
    if (first < s.size() && is_align(s[first])) {
      style.fill = s.substr(0, first);
      style.align = s[first];
      i = first + 1;
    } else if (is_align(s[0])) {
      style.align = s[0];
      i = 1;
    }
  }
  if (i < s.size() && s[i] == '#') style.alternate = true, ++i;
  if (i < s.size() && s[i] == '0') style.zero = true, ++i;
  if (i < s.size() && s[i] >= '0' && s[i] <= '9' && !parse_number(s, i, style.width)) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!parse_number(s, i, style.precision)) return false;
  }
  if (i < s.size() && (s[i] == 'x' || s[i] == 'X' || s[i] == 'd')) style.type = s[i++];
  return i == s.size();
}

void append_fill(std::string& out, std::string_view fill, size_t n) {
  if (fill.size() == 1) {
    out.append(n, fill[0]);
    return;
  }
  for (size_t k = 0; k < n; ++k) out += fill;
}

// Writes `body` padded to the style's width; `prefix` (sign, "0x") goes before zero padding.
void append_padded(std::string& out, const Style& style, std::string_view prefix, std::string_view body, bool numeric,
                   bool zero_ok) {
  const size_t len = prefix.size() + utf8_length(body);
  const size_t width = size_t(style.width);
  if (len >= width) {
    out += prefix;
    out += body;
    return;
  }
  const size_t pad = width - len;
  if (numeric && zero_ok && style.zero && style.align == 0) {
    out += prefix;
    out.append(pad, '0');
    out += body;
    return;
  }
  const char align = style.align ? style.align : (numeric ? '>' : '<');
  const size_t before = align == '>' ? pad : align == '^' ? pad / 2 : 0;
  append_fill(out, style.fill, before);
  out += prefix;
  out += body;
  append_fill(out, style.fill, pad - before);
}

// Digits of v in base 10 or 16 at the end of buf; returns the first used position.
size_t write_digits(char (&buf)[24], uint64_t v, int base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  size_t pos = sizeof buf;
  do {
    buf[--pos] = digits[v % unsigned(base)];
    v /= unsigned(base);
  } while (v);
  return pos;
}

bool append_integer(std::string& out, const Style& style, bool negative, uint64_t magnitude) {
  if (style.precision >= 0) return false;
  const bool hex = style.type == 'x' || style.type == 'X';
  char buf[24];
  const size_t pos = write_digits(buf, magnitude, hex ? 16 : 10, style.type == 'X');
  char prefix[3];
  size_t plen = 0;
  if (negative) prefix[plen++] = '-';
  if (hex && style.alternate) prefix[plen++] = '0', prefix[plen++] = style.type;
  append_padded(out, style, std::string_view(prefix, plen), std::string_view(buf + pos, sizeof buf - pos), true, true);
  return true;
}

bool append_arg(std::string& out, const FmtArg& a, const Style& style) {
  switch (a.kind) {
    case FmtArg::Kind::Signed: {
      if (style.type == 'x' || style.type == 'X') {
        const uint64_t mask = a.bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << a.bits) - 1;
        return append_integer(out, style, false, uint64_t(a.i) & mask);
      }
      const bool neg = a.i < 0;
      return append_integer(out, style, neg, neg ? 0 - uint64_t(a.i) : uint64_t(a.i));
    }
    case FmtArg::Kind::Unsigned:
      return append_integer(out, style, false, a.u);
    case FmtArg::Kind::Pointer: {
      if (style.type == 'd') return false;
      Style s = style;
      s.alternate = true;
      if (s.type == 0) s.type = 'x';
      return append_integer(out, s, false, uint64_t(reinterpret_cast<uintptr_t>(a.p)));
    }
    case FmtArg::Kind::Double:
    case FmtArg::Kind::Float: {
      if (style.type != 0) return false;
      std::string text;
      Binary b = a.kind == FmtArg::Kind::Float ? split(a.f) : split(a.d);
      if (style.precision >= 0) append_fixed(text, a.kind == FmtArg::Kind::Float ? double(a.f) : a.d, style.precision);
      else append_shortest(text, b);
      const bool sign = !text.empty() && text[0] == '-';
      std::string_view body(text);
      append_padded(out, style, body.substr(0, sign), body.substr(sign), true, b.kind == 0);
      return true;
    }
    case FmtArg::Kind::Bool:
    case FmtArg::Kind::Text: {
      if (style.type != 0) return false;
      using namespace std::string_view_literals;  // sized literals: no strlen at run time
      std::string_view t = a.kind == FmtArg::Kind::Bool ? (a.b ? "true"sv : "false"sv) : a.text_view();
      if (style.precision >= 0) t = utf8_take(t, size_t(style.precision));
      append_padded(out, style, {}, t, false, false);
      return true;
    }
  }
  return false;
}

}  // namespace

FmtArg::FmtArg(char32_t c) : kind(Kind::Text), small(true), ch{} { ch.size = uint8_t(encode_utf8(c, ch.bytes)); }

FmtArg::FmtArg(const char* s) : kind(Kind::Text) {
  if (!s) s = "(null)";
  size_t n = 0;
  while (s[n]) ++n;
  text = {s, n};
}

void format_to(std::string& out, std::string_view fmt, std::span<const FmtArg> args) {
  size_t next = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i];
    if (c == '}') {
      out.push_back('}');
      i += (i + 1 < fmt.size() && fmt[i + 1] == '}') ? 2 : 1;
      continue;
    }
    if (c != '{') {
      size_t j = i;
      while (j < fmt.size() && fmt[j] != '{' && fmt[j] != '}') ++j;
      out.append(fmt.data() + i, j - i);
      i = j;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '{') {
      out.push_back('{');
      i += 2;
      continue;
    }
    size_t close = i + 1;
    while (close < fmt.size() && fmt[close] != '}') ++close;
    if (close == fmt.size()) {
      out.append(fmt.data() + i, fmt.size() - i);
      break;
    }
    const std::string_view inner = fmt.substr(i + 1, close - i - 1);
    const std::string_view whole = fmt.substr(i, close - i + 1);
    i = close + 1;
    Style style;
    const bool parsed = inner.empty() || (inner[0] == ':' && parse_style(inner.substr(1), style));
    const FmtArg* arg = next < args.size() ? &args[next] : nullptr;
    ++next;
    const size_t mark = out.size();
    if (!parsed || !arg || !append_arg(out, *arg, style)) {
      out.resize(mark);
      out += whole;
    }
  }
}

std::string float_shortest(double v) {
  std::string out;
  append_shortest(out, split(v));
  return out;
}

std::string float_shortest(float v) {
  std::string out;
  append_shortest(out, split(v));
  return out;
}

std::string float_fixed(double v, int decimals) {
  std::string out;
  append_fixed(out, v, decimals < 0 ? 0 : decimals);
  return out;
}

}  // namespace plinx::rt
