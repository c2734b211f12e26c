/*
 * Parses translation catalogues, turns a language setting into a table row, and produces texts
 * with plural forms and placeholders filled in. Catalog::parse decodes the lines into one string
 * pool and indexes them with a hash table. Lookups return views into that pool, so a catalogue
 * must stay in place and unchanged while its texts are in use. Plain lookups fall back from the
 * menu language to English, then to the first loaded catalogue, then to the key itself, while
 * plurals have a shorter chain of their own. Filling goes through fill_into, which copies the text
 * and replaces each {name} it has a value for.
 */
#include "framework/plinx/i18n.h"

#include <algorithm>
#include <charconv>

namespace plinx {
namespace {

// ---------------------------------------------------------------------------------------
// Small text helpers (self-contained: this module depends on std headers only)

using namespace std::string_view_literals;

// Byte searches written out: the library has no memchr or strlen to call.
constexpr std::size_t NPOS = std::string_view::npos;

// A `from` at or past the end gives NPOS and not an error, so callers may search from one past a
// match without checking the length.
std::size_t find_byte(std::string_view s, char c, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] == c) return i;
  return NPOS;
}

std::size_t find_either(std::string_view s, char a, char b, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] == a || s[i] == b) return i;
  return NPOS;
}

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay whole and non-ASCII letters must
// match exactly.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

constexpr bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not well formed
// (overlong forms, surrogates and values above 10FFFF included).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  // The smallest value that needs this many bytes. C0 80 decodes to 0, which is below 0x80, so it
  // is refused as overlong.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool valid_utf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = decode_utf8(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Expects a valid scalar value and does not check it; read_hex_scalar has already refused
// surrogates and values above 10FFFF. For 0xE9 the second branch writes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Unicode White_Space (which includes "\r").
constexpr bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
  char32_t cp;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = decode_utf8(s, i, cp);
    // A malformed byte counts as text, so trimming stops there and leaves it in place.
    if (n == 0 || !is_unicode_space(cp)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  char32_t cp;
  while (!s.empty()) {
    // Step back over at most three continuation bytes to the start of the last sequence.
    std::size_t start = s.size() - 1;
    for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80; ++k) --start;
    const std::size_t n = decode_utf8(s, start, cp);
    // The length test catches stray continuation bytes. For a space followed by a lone 0x80, start
    // steps back to the space, which decodes to one byte and not two, so trimming stops before it
    // can take the wrong byte off.
    if (n == 0 || start + n != s.size() || !is_unicode_space(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// FNV-1a, 32 bits.
std::uint32_t hash_key(std::string_view s) noexcept {
  std::uint32_t h = 2166136261u;
  for (const char c : s) {
    // The cast gives bytes from 0x80 up the same hash whether char is signed or not.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// ---------------------------------------------------------------------------------------
// Value decoding

enum class ValueResult { Ok, Empty, Unquoted, Unterminated, BadEscape };

// Reads `count` characters after a \u or \U as a hexadecimal scalar value (a leading plus
// sign is accepted). Only ASCII can be a hex digit, so checking bytes is checking characters.
bool read_hex_scalar(std::string_view digits, char32_t& out) {
  std::size_t i = 0;
  if (!digits.empty() && digits[0] == '+') i = 1;
  // Refuses an empty string and a lone plus sign, which would otherwise come out as 0.
  if (i == digits.size()) return false;
  std::uint32_t v = 0;
  for (; i < digits.size(); ++i) {
    const int d = hex_value(digits[i]);
    if (d < 0) return false;
    // Callers pass four or eight characters, so the value fits in 32 bits without losing high
    // digits.
    v = (v << 4) | std::uint32_t(d);
  }
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  out = v;
  return true;
}

// Decodes a trimmed value into `out`.
ValueResult decode_value(std::string_view v, std::string& out) {
  if (v.empty()) return ValueResult::Empty;
  if (v[0] == '\'') {
    const std::size_t close = find_byte(v, '\'', 1);
    if (close == NPOS) return ValueResult::Unterminated;
    // Single quotes take everything literally up to the next one: there are no escapes, so a
    // backslash stays a backslash and the value cannot contain a single quote.
    out.append(v.substr(1, close - 1));
    return ValueResult::Ok;
  }
  if (v[0] != '"') return ValueResult::Unquoted;
  std::size_t i = 1;
  while (i < v.size()) {
    // Copy the plain run up to the next quote or backslash in one go.
    const std::size_t stop = find_either(v, '"', '\\', i);
    if (stop == NPOS) return ValueResult::Unterminated;
    out.append(v.substr(i, stop - i));
    i = stop;
    if (v[i] == '"') return ValueResult::Ok;
    // Backslash.
    if (i + 1 >= v.size()) return ValueResult::Unterminated;
    const char e = v[i + 1];
    switch (e) {
      case '"':
        out.push_back('"');
        i += 2;
        break;
      case '\\':
        out.push_back('\\');
        i += 2;
        break;
      case 'n':
        out.push_back('\n');
        i += 2;
        break;
      case 't':
        out.push_back('\t');
        i += 2;
        break;
      case 'u':
      case 'U': {
        const std::size_t n = e == 'u' ? 4 : 8;
        if (i + 2 + n > v.size()) return ValueResult::BadEscape;
        char32_t cp;
        if (!read_hex_scalar(v.substr(i + 2, n), cp)) return ValueResult::BadEscape;
        append_utf8(out, cp);
        i += 2 + n;
        break;
      }
      default:
        // Any other escape stays as written, backslash included.
        out.push_back('\\');
        out.push_back(e);
        i += 2;
        break;
    }
  }
  return ValueResult::Unterminated;
}

CatalogIssueKind issue_of(ValueResult r) {
  switch (r) {
    case ValueResult::Empty:
      return CatalogIssueKind::EmptyValue;
    case ValueResult::Unquoted:
      return CatalogIssueKind::Unquoted;
    case ValueResult::Unterminated:
      return CatalogIssueKind::Unterminated;
    // parse calls this for failed values only, so the default stands for BadEscape.
    default:
      return CatalogIssueKind::BadEscape;
  }
}

// The next placeholder at or after `from`: an opening brace, a name of letters, digits and
// underscores (maybe empty) and a closing brace; `open` is NPOS when none follows. A brace
// followed by anything else is plain text. Each brace looks only as far as its name runs and
// the scan ends at a brace with no closing brace after it, so a whole text takes one pass.
struct Placeholder {
  std::size_t open = NPOS;
  std::string_view name;
};

Placeholder next_placeholder(std::string_view text, std::size_t from) {
  for (std::size_t open = find_byte(text, '{', from); open != NPOS; open = find_byte(text, '{', open + 1)) {
    std::size_t close = open + 1;
    while (close < text.size() && is_name_char(text[close])) ++close;
    // The name ran to the end of the text, so what follows this brace is name characters alone and
    // no later placeholder can exist.
    if (close == text.size()) break;
    // In "{a{b}" the first brace stops at the second one and is passed over as text; the next
    // search then finds {b}.
    if (text[close] == '}') return Placeholder{open, text.substr(open + 1, close - open - 1)};
  }
  return Placeholder{};
}

// Appends `text` with placeholders filled; `first` (when given) is consulted before `args`.
void fill_into(std::string& out, std::string_view text, const TextArg* first, std::span<const TextArg> args) {
  std::size_t i = 0;
  for (Placeholder p = next_placeholder(text, 0); p.open != NPOS; p = next_placeholder(text, i)) {
    out.append(text.substr(i, p.open - i));
    const TextArg* hit = nullptr;
    if (first != nullptr && first->name == p.name) {
      hit = first;
    } else {
      for (const TextArg& a : args)
        if (a.name == p.name) {
          hit = &a;
          break;
        }
    }
    // The 2 stands for the braces: {name} at position 5 ends before 5 + 4 + 2 = 11.
    const std::size_t after = p.open + p.name.size() + 2;
    if (hit != nullptr) out.append(hit->value);
    else out.append(text.substr(p.open, after - p.open));
    i = after;
  }
  out.append(text.substr(i));
}

// "key.suffix" in a stack buffer when it fits, else in `spill`.
class SuffixedKey {
 public:
  // view_ points into this object's own storage, which is why copying is disabled: a copy would
  // still point at the original. A 90-character key with ".other" takes exactly 96 bytes and stays
  // on the stack.
  SuffixedKey(std::string_view key, std::string_view suffix) {
    const std::size_t n = key.size() + 1 + suffix.size();
    char* p = buf_;
    if (n > sizeof buf_) {
      spill_.resize(n);
      p = spill_.data();
    }
    std::copy(key.begin(), key.end(), p);
    p[key.size()] = '.';
    std::copy(suffix.begin(), suffix.end(), p + key.size() + 1);
    view_ = std::string_view(p, n);
  }
  SuffixedKey(const SuffixedKey&) = delete;
  SuffixedKey& operator=(const SuffixedKey&) = delete;
  std::string_view view() const { return view_; }

 private:
  char buf_[96];
  std::string spill_;
  std::string_view view_;
};

std::optional<std::string_view> find_in(const Catalog* c, std::string_view key) {
  // A language without a loaded catalogue behaves like one that lacks the key, so callers can
  // chain fallbacks without testing for null.
  if (c == nullptr) return std::nullopt;
  return c->find(key);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Plurals

std::optional<PluralCategory> plural_category_from_name(std::string_view name) {
  for (std::size_t i = 0; i < PLURAL_CATEGORY_COUNT; ++i) {
    const auto c = static_cast<PluralCategory>(i);
    if (plural_category_name(c) == name) return c;
  }
  return std::nullopt;
}

PluralCategory plural_category(PluralRule rule, std::uint64_t n) {
  using C = PluralCategory;
  const std::uint64_t last = n % 10;
  const std::uint64_t last2 = n % 100;
  // True for 2 to 4, 22 to 24 and so on, but not for 12 to 14: 22 passes, while 12 and 112 fail on
  // their last two digits.
  const bool few_digits = last >= 2 && last <= 4 && !(last2 >= 12 && last2 <= 14);
  switch (rule) {
    case PluralRule::Invariant:
      return C::Other;
    case PluralRule::OneOther:
      return n == 1 ? C::One : C::Other;
    case PluralRule::ZeroOneOther:
      return n <= 1 ? C::One : C::Other;
    case PluralRule::EastSlavic:
      // Works on the last digits, so 1, 21 and 101 are One while 11 and 111 fall through to Many.
      if (last == 1 && last2 != 11) return C::One;
      return few_digits ? C::Few : C::Many;
    case PluralRule::Polish:
      // Tests the number itself and not its last digit: 21 is Many here, where the East Slavic
      // rule gives One.
      if (n == 1) return C::One;
      return few_digits ? C::Few : C::Many;
    case PluralRule::Czech:
      if (n == 1) return C::One;
      return (n >= 2 && n <= 4) ? C::Few : C::Other;
    case PluralRule::Romanian:
      if (n == 1) return C::One;
      // The last two digits decide above 1: 119 is Few through its 19, while 20 and 120 are Other.
      return (n == 0 || (last2 >= 1 && last2 <= 19)) ? C::Few : C::Other;
    case PluralRule::Arabic:
      if (n == 0) return C::Zero;
      if (n == 1) return C::One;
      if (n == 2) return C::Two;
      // Uses the last two digits, so 103 is Few and 111 is Many, while 100, 101 and 102 reach
      // Other.
      if (last2 >= 3 && last2 <= 10) return C::Few;
      if (last2 >= 11) return C::Many;
      return C::Other;
    case PluralRule::Hebrew:
      if (n == 1) return C::One;
      if (n == 2) return C::Two;
      return C::Other;
  }
  return C::Other;
}

// Returns a bit set with one bit per category, at the position of its enum value. It has to agree
// with plural_category: a category returned there needs its bit here. Other is always included,
// because translate_plural falls back to it even under rules that never choose it for a whole
// number.
std::uint8_t plural_forms(PluralRule rule) {
  auto bit = [](PluralCategory c) { return std::uint8_t(1u << static_cast<unsigned>(c)); };
  using C = PluralCategory;
  const std::uint8_t other = bit(C::Other);
  switch (rule) {
    case PluralRule::Invariant:
      return other;
    case PluralRule::OneOther:
    case PluralRule::ZeroOneOther:
      return other | bit(C::One);
    case PluralRule::EastSlavic:
    case PluralRule::Polish:
      return other | bit(C::One) | bit(C::Few) | bit(C::Many);
    case PluralRule::Czech:
    case PluralRule::Romanian:
      return other | bit(C::One) | bit(C::Few);
    case PluralRule::Arabic:
      return other | bit(C::Zero) | bit(C::One) | bit(C::Two) | bit(C::Few) | bit(C::Many);
    case PluralRule::Hebrew:
      return other | bit(C::One) | bit(C::Two);
  }
  return other;
}

// ---------------------------------------------------------------------------------------
// Languages

std::optional<std::size_t> language_by_code(std::string_view code) {
  for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i)
    if (equals_ignore_ascii_case(LANGUAGES[i].code, code)) return i;
  return std::nullopt;
}

// Accepts tags in locale style: "pt_BR.UTF-8" is cut at the dot, its underscore becomes a hyphen,
// and "pt-BR" is looked up. What cannot be resolved ends as English, so the result can be used as
// a row without a check.
std::size_t resolve_language(std::optional<std::string_view> setting) {
  if (!setting) return ENGLISH;
  std::string_view v = trim(*setting);
  v = v.substr(0, find_either(v, '.', '@'));
  if (v.empty()) return ENGLISH;

  std::array<char, 32> buf;
  const std::size_t len = std::min(v.size(), buf.size());
  // The check follows the cut to 32 bytes, so a setting cut in the middle of a character is
  // refused and gives English.
  if (!valid_utf8(v.substr(0, len))) return ENGLISH;
  for (std::size_t i = 0; i < len; ++i) buf[i] = v[i] == '_' ? '-' : v[i];
  const std::string_view tag(buf.data(), len);

  // An exact code goes first, so the rules below decide only for tags that have no row of their
  // own.
  if (const auto row = language_by_code(tag)) return *row;

  // At most three parts: the third keeps any further hyphens.
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::string_view rest = tag;
  // Splits at the first two hyphens: "zh-Hant-HK-x" becomes "zh", "Hant" and "HK-x".
  while (count < 2) {
    const std::size_t dash = find_byte(rest, '-');
    if (dash == NPOS) break;
    parts[count++] = rest.substr(0, dash);
    rest = rest.substr(dash + 1);
  }
  parts[count++] = rest;
  const std::span<const std::string_view> all(parts.data(), count);
  auto any_part = [&](std::string_view want) {
    return std::any_of(all.begin(), all.end(), [&](std::string_view p) { return equals_ignore_ascii_case(p, want); });
  };
  auto row_of = [](std::string_view code) { return language_by_code(code).value_or(ENGLISH); };

  const std::string_view p = parts[0];
  if (equals_ignore_ascii_case(p, "zh"sv)) {
    // The script outranks the region: "zh-Hans-HK" gives zh-CN although HK alone would give zh-TW.
    // With neither a script nor one of the three regions, the answer is zh-CN.
    if (any_part("Hant"sv)) return row_of("zh-TW"sv);
    if (any_part("Hans"sv) || !(any_part("TW"sv) || any_part("HK"sv) || any_part("MO"sv))) return row_of("zh-CN"sv);
    return row_of("zh-TW"sv);
  }
  if (equals_ignore_ascii_case(p, "pt"sv)) return row_of("pt-BR"sv);
  // "iw" and "in" are the older codes for Hebrew and Indonesian, so they are mapped to the current
  // ones.
  if (equals_ignore_ascii_case(p, "iw"sv)) return row_of("he"sv);
  if (equals_ignore_ascii_case(p, "in"sv)) return row_of("id"sv);
  if (equals_ignore_ascii_case(p, "no"sv) || equals_ignore_ascii_case(p, "nn"sv)) return row_of("nb"sv);
  // Drops region and script: "de-AT" is looked up as "de".
  return language_by_code(p).value_or(ENGLISH);
}

std::optional<LanguageLogNote> language_log_note(std::size_t row) {
  const LanguageInfo& info = language_info(row);
  if (info.code == "en"sv) return std::nullopt;
  // The last field names the language whose catalogue supplies the menu texts, which may not be
  // the language of the row itself.
  return LanguageLogNote{info.english_name, info.code, language_info(menu_language(row)).english_name};
}

// ---------------------------------------------------------------------------------------
// Catalogue parsing

std::string_view catalog_issue_text(CatalogIssueKind kind) {
  switch (kind) {
    case CatalogIssueKind::EmptyValue:
      return "empty value";
    case CatalogIssueKind::Unquoted:
      return "value is not quoted";
    case CatalogIssueKind::Unterminated:
      return "no closing quote";
    case CatalogIssueKind::BadEscape:
      return "bad \\u or \\U escape";
    case CatalogIssueKind::Duplicate:
      return "duplicate key (the first one counts)";
    case CatalogIssueKind::StrayLine:
      return "line is neither a comment, a section nor key = value";
  }
  return "?";
}

// Works in two passes: the first decodes lines in order and keeps malformed ones too, the second
// settles duplicates and builds the index. It never fails as a whole; problems are collected in
// issues_ by line number.
Catalog Catalog::parse(std::string_view text) {
  Catalog c;
  // Keys are stored with their section name in front, so the pool can outgrow the text; the extra
  // eighth saves reallocations. Nothing depends on the guess, because records hold offsets and not
  // pointers.
  c.pool_.reserve(text.size() + text.size() / 8);

  // Pass 1: decode every key = value line in order.
  std::string section;
  std::uint32_t line_no = 0;
  // With `<=` the text after the last newline gets its turn even when it is empty. The loop still
  // ends, because pos becomes one more than the size after the final line.
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t nl = find_byte(text, '\n', pos);
    const std::size_t end = nl == NPOS ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;

    while (line.substr(0, 3) == "\xEF\xBB\xBF"sv) line.remove_prefix(3);  // U+FEFF
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string_view name = line.substr(1);
      while (!name.empty() && name.back() == ']') name.remove_suffix(1);
      // Replaces the earlier section and does not nest: after [menu], the key title is stored as
      // "menu.title". An empty name removes the prefix again.
      section.assign(trim(name));
      continue;
    }
    // The first equals sign splits the line, so a value may contain more of them.
    const std::size_t eq = find_byte(line, '=');
    if (eq == NPOS) {
      c.issues_.push_back({line_no, CatalogIssueKind::StrayLine, {}});
      continue;
    }
    std::string_view key = trim(line.substr(0, eq));
    while (!key.empty() && key.front() == '"') key.remove_prefix(1);
    while (!key.empty() && key.back() == '"') key.remove_suffix(1);

    Record r{};
    r.line = line_no;
    r.key_off = std::uint32_t(c.pool_.size());
    if (!section.empty()) {
      c.pool_.append(section);
      c.pool_.push_back('.');
    }
    c.pool_.append(key);
    r.key_len = std::uint32_t(c.pool_.size() - r.key_off);
    r.text_off = std::uint32_t(c.pool_.size());
    const ValueResult res = decode_value(trim(line.substr(eq + 1)), c.pool_);
    r.ok = res == ValueResult::Ok;
    if (r.ok) {
      r.text_len = std::uint32_t(c.pool_.size() - r.text_off);
    } else {
      c.pool_.resize(r.text_off);  // drop a partly decoded value
      c.issues_.push_back({line_no, issue_of(res), std::string(c.key_of(r))});
    }
    // A malformed record is kept so that it still claims its key in pass 2. A later well-formed
    // line with that key is then a duplicate, and find treats the key as missing.
    c.records_.push_back(r);
  }

  // Pass 2: index the first record of every key, compacting records_ in place; a later
  // line with a key already decided is never looked at.
  std::size_t cap = 16;
  while (cap < c.records_.size() * 2) cap *= 2;
  // Zero marks an empty slot, so the table stores record index plus one.
  c.table_.assign(cap, 0);
  const std::uint32_t mask = std::uint32_t(cap - 1);
  std::size_t kept = 0;
  const std::size_t line_issues = c.issues_.size();  // pass 1's, one per line, in line order
  for (std::size_t i = 0; i < c.records_.size(); ++i) {
    const Record r = c.records_[i];
    const std::string_view key = c.key_of(r);
    const std::uint32_t h = hash_key(key);
    if (c.slot_of(key, h)) {
      // A duplicate line is never looked at: a malformed value there is not its issue.
      if (!r.ok) {
        // A malformed line already has its issue from pass 1, so that one is relabelled and no
        // second one is added. The search stays within the first line_issues entries, because
        // those appended in this pass are not in line order with them.
        const auto it = std::lower_bound(c.issues_.begin(), c.issues_.begin() + std::ptrdiff_t(line_issues), r.line,
                                         [](const CatalogIssue& is, std::uint32_t line) { return is.line < line; });
        it->kind = CatalogIssueKind::Duplicate;
      } else {
        c.issues_.push_back({r.line, CatalogIssueKind::Duplicate, std::string(key)});
      }
      continue;
    }
    std::uint32_t s = h & mask;
    while (c.table_[s] != 0) s = (s + 1) & mask;
    // kept is never greater than i, so this write cannot destroy a record that is still to be
    // read. It must come before the slot is filled, as kept then already equals index plus one.
    c.records_[kept++] = r;
    c.table_[s] = std::uint32_t(kept);
  }
  c.records_.resize(kept);
  c.records_.shrink_to_fit();
  c.pool_.shrink_to_fit();
  // Puts the duplicates appended by pass 2 back among the other issues by line.
  std::stable_sort(c.issues_.begin(), c.issues_.end(),
                   [](const CatalogIssue& a, const CatalogIssue& b) { return a.line < b.line; });
  return c;
}

// Returns the index of a record and not of a table slot. Probing runs until the key or an empty
// slot is found, and it ends because parse leaves at least half of the table empty.
std::optional<std::size_t> Catalog::slot_of(std::string_view key, std::uint32_t hash) const noexcept {
  // A default-constructed catalogue has no table, and the mask would be taken from a size of zero.
  if (table_.empty()) return std::nullopt;
  const std::uint32_t mask = std::uint32_t(table_.size() - 1);
  for (std::uint32_t s = hash & mask;; s = (s + 1) & mask) {
    const std::uint32_t idx = table_[s];
    if (idx == 0) return std::nullopt;
    // Different keys can land in the same run of slots, so the key itself is compared.
    if (key_of(records_[idx - 1]) == key) return idx - 1;
  }
}

std::optional<std::string_view> Catalog::find(std::string_view key) const noexcept {
  const auto i = slot_of(key, hash_key(key));
  if (!i) return std::nullopt;
  const Record& r = records_[*i];
  // A malformed value counts as missing, which lets lookup go on to the next catalogue and not
  // show an empty text.
  if (!r.ok) return std::nullopt;
  return std::string_view(pool_).substr(r.text_off, r.text_len);
}

// Needs i to be below the number of records. These keep file order, one per key, and text stays
// empty for a malformed value.
Catalog::Entry Catalog::entry(std::size_t i) const noexcept {
  const Record& r = records_[i];
  Entry e{key_of(r), std::nullopt, r.line};
  if (r.ok) e.text = std::string_view(pool_).substr(r.text_off, r.text_len);
  return e;
}

void CatalogSet::set(std::size_t row, Catalog catalog) {
  // A row without a catalogue slot is ignored, and the catalogue passed in is dropped.
  if (row >= CATALOG_LANGUAGE_COUNT) return;
  // The cast moves the catalogue. Replacing a loaded one ends the life of the texts handed out
  // from it.
  catalogs_[row] = static_cast<Catalog&&>(catalog);
  loaded_[row] = true;
}

const Catalog* CatalogSet::get(std::size_t row) const noexcept {
  return row < CATALOG_LANGUAGE_COUNT && loaded_[row] ? &catalogs_[row] : nullptr;
}

const Catalog* CatalogSet::first() const noexcept {
  for (std::size_t i = 0; i < CATALOG_LANGUAGE_COUNT; ++i)
    if (loaded_[i]) return &catalogs_[i];
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Translation

std::string_view lookup(const CatalogSet& set, std::size_t language, std::string_view key) noexcept {
  const Catalog* own = set.get(menu_language(language));
  if (const auto t = find_in(own, key)) return *t;
  const Catalog* en = set.get(ENGLISH);
  // These comparisons avoid searching one catalogue twice, for instance when the menu language is
  // English.
  if (en != own)
    if (const auto t = find_in(en, key)) return *t;
  const Catalog* first = set.first();
  if (first != own && first != en)
    if (const auto t = find_in(first, key)) return *t;
  return key;
}

std::string translate(const CatalogSet& set, std::size_t language, std::string_view key) {
  return std::string(lookup(set, language, key));
}

std::string translate_with(const CatalogSet& set, std::size_t language, std::string_view key,
                           std::span<const TextArg> args) {
  std::string out;
  const std::string_view text = lookup(set, language, key);
  out.reserve(text.size() + 16);
  fill_into(out, text, nullptr, args);
  return out;
}

std::string translate_with(const CatalogSet& set, std::size_t language, std::string_view key,
                           std::initializer_list<TextArg> args) {
  return translate_with(set, language, key, std::span<const TextArg>(args.begin(), args.size()));
}

// Tries the menu language's category, then its "other" form, then English, then the bare key. For
// a count of 5 under the Polish rule that is key.many, key.other, English key.other and key.
// Unlike lookup, it does not turn to the first loaded catalogue.
std::string translate_plural(const CatalogSet& set, std::size_t language, std::string_view key, std::uint64_t count,
                             std::span<const TextArg> args) {
  const std::size_t menu = menu_language(language);
  const Catalog* own = set.get(menu);
  const PluralCategory cat = plural_category(LANGUAGES[menu].plural_rule, count);

  std::optional<std::string_view> text;
  {
    const SuffixedKey k(key, plural_category_name(cat));
    // The result views the catalogue and not the temporary key, so it stays valid when k goes out
    // of scope.
    text = find_in(own, k.view());
  }
  if (!text && cat != PluralCategory::Other) {
    const SuffixedKey k(key, "other"sv);
    text = find_in(own, k.view());
  }
  if (!text) {
    // The category found above belongs to the menu language's rule, so the English form is chosen
    // again from the count itself.
    const SuffixedKey k(key, count == 1 ? "one"sv : "other"sv);
    text = find_in(set.get(ENGLISH), k.view());
  }
  const std::string_view chosen = text.value_or(key);

  // The largest 64-bit number has 20 digits, so the conversion cannot run out of room.
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, count);
  const TextArg count_arg{"count", std::string_view(digits, std::size_t(res.ptr - digits))};
  std::string out;
  out.reserve(chosen.size() + 16);
  // The count is passed as the argument looked at first, so it wins over an entry named "count" in
  // `args`.
  fill_into(out, chosen, &count_arg, args);
  return out;
}

std::string translate_plural(const CatalogSet& set, std::size_t language, std::string_view key, std::uint64_t count,
                             std::initializer_list<TextArg> args) {
  return translate_plural(set, language, key, count, std::span<const TextArg>(args.begin(), args.size()));
}

std::string fill_placeholders(std::string_view text, std::span<const TextArg> args) {
  std::string out;
  out.reserve(text.size() + 16);
  fill_into(out, text, nullptr, args);
  return out;
}

std::string fill_placeholders(std::string_view text, std::initializer_list<TextArg> args) {
  return fill_placeholders(text, std::span<const TextArg>(args.begin(), args.size()));
}

// Adds to what `out` already holds, which lets a caller build one string from several texts
// without temporaries.
void append_filled(std::string& out, std::string_view text, std::span<const TextArg> args) {
  fill_into(out, text, nullptr, args);
}

// Uses the same scan as fill_into, so it lists exactly the placeholders that filling would look
// up, in text order and with repeats. The names are views into `text`.
std::vector<std::string_view> placeholder_names(std::string_view text) {
  std::vector<std::string_view> names;
  for (Placeholder p = next_placeholder(text, 0); p.open != NPOS;
       p = next_placeholder(text, p.open + p.name.size() + 2))
    names.push_back(p.name);
  return names;
}

}  // namespace plinx
