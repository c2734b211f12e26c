// Text catalogues: parsing, lookups, the plural chain and placeholder filling.
//
// The input is one catalogue text, or two joined by a line "%%%%": English first, then the
// language the input's hash picks.
//
// Properties:
//  - entries have distinct keys, in the order of their deciding lines; find() gives each
//    entry's text and nothing for keys that are not there;
//  - an entry has no text exactly when its deciding line has an issue, and a duplicate
//    issue always follows the line that decided its key; issues are in line order, at most
//    one per line;
//  - valid UTF-8 in gives valid UTF-8 keys and texts;
//  - the entries written out as a catalogue parse back to the same entries, without issues;
//  - lookup and translate_plural follow the documented chain of catalogues and keys;
//  - filling without arguments changes nothing; filling with arguments replaces exactly
//    the placeholders that placeholder_names reports, by the first argument of that name.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "framework/plinx/i18n.h"
#include "framework/rt/utf8.h"
#include "tests/fuzz/fuzz_check.h"

using namespace plinx;

namespace {

void check_catalog(const Catalog& c, std::string_view text) {
  const uint32_t lines = uint32_t(std::count(text.begin(), text.end(), '\n')) + 1;
  std::set<std::string_view> keys;
  uint32_t previous = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const Catalog::Entry e = c.entry(i);
    FUZZ_CHECK(keys.insert(e.key).second, "repeated key " + fuzz::quoted(e.key));
    FUZZ_CHECK(e.line > previous && e.line <= lines, std::to_string(e.line));
    previous = e.line;
    FUZZ_CHECK(c.find(e.key) == e.text, fuzz::quoted(e.key));
    const bool issue_here = std::any_of(c.issues().begin(), c.issues().end(), [&](const CatalogIssue& is) {
      return is.line == e.line && is.kind != CatalogIssueKind::Duplicate && is.kind != CatalogIssueKind::StrayLine;
    });
    FUZZ_CHECK(issue_here == !e.text, fuzz::quoted(e.key) + " line " + std::to_string(e.line));
  }
  // Keys that are not there are not found (the probes are a byte longer or shorter than a key).
  for (size_t i = 0; i < c.size(); ++i) {
    const std::string key(c.entry(i).key);
    for (const std::string& probe : {key + '\x01', key.substr(key.empty() ? 0 : 1)}) {
      if (keys.count(probe)) continue;
      FUZZ_CHECK(!c.find(probe), fuzz::quoted(probe));
    }
  }
  uint32_t last_line = 0;
  for (const CatalogIssue& is : c.issues()) {
    // One issue per line at most: a duplicate line is never looked at, so its value
    // cannot be reported as well.
    FUZZ_CHECK(is.line > last_line && is.line <= lines, "line " + std::to_string(is.line));
    last_line = is.line;
    if (is.kind == CatalogIssueKind::StrayLine) {
      FUZZ_CHECK(is.key.empty(), fuzz::quoted(is.key));
      continue;
    }
    FUZZ_CHECK(keys.count(is.key) == 1, fuzz::quoted(is.key));
    if (is.kind == CatalogIssueKind::Duplicate) {
      size_t i = 0;
      while (c.entry(i).key != is.key) ++i;
      FUZZ_CHECK(c.entry(i).line < is.line, fuzz::quoted(is.key));
    }
    FUZZ_CHECK(!catalog_issue_text(is.kind).empty(), "");
  }
  if (plinx::rt::is_valid_utf8(text)) {
    for (size_t i = 0; i < c.size(); ++i) {
      const Catalog::Entry e = c.entry(i);
      FUZZ_CHECK(plinx::rt::is_valid_utf8(e.key), fuzz::quoted(e.key));
      if (e.text) FUZZ_CHECK(plinx::rt::is_valid_utf8(*e.text), fuzz::quoted(*e.text));
    }
  }
}

// A key the writer below can put on a line of its own and read back as written.
bool writable_key(std::string_view key) {
  if (key.empty() || key.front() == '#' || key.front() == '[' || key.front() == '"' || key.back() == '"') return false;
  if (key.find_first_of("=\n") != std::string_view::npos) return false;
  if (key.find("\xEF\xBB\xBF") == 0) return false;
  // No white space at either end (ASCII, or the few multi-byte spaces the reader trims).
  auto is_edge_space = [](std::string_view k, bool front) {
    static constexpr std::string_view spaces[] = {" ",
                                                  "\t",
                                                  "\n",
                                                  "\v",
                                                  "\f",
                                                  "\r",
                                                  "\xC2\x85",
                                                  "\xC2\xA0",
                                                  "\xE1\x9A\x80",
                                                  "\xE2\x80\xA8",
                                                  "\xE2\x80\xA9",
                                                  "\xE2\x80\xAF",
                                                  "\xE2\x81\x9F",
                                                  "\xE3\x80\x80",
                                                  "\xE2\x80\x80",
                                                  "\xE2\x80\x81",
                                                  "\xE2\x80\x82",
                                                  "\xE2\x80\x83",
                                                  "\xE2\x80\x84",
                                                  "\xE2\x80\x85",
                                                  "\xE2\x80\x86",
                                                  "\xE2\x80\x87",
                                                  "\xE2\x80\x88",
                                                  "\xE2\x80\x89",
                                                  "\xE2\x80\x8A"};
    for (auto s : spaces)
      if (k.size() >= s.size() && (front ? k.substr(0, s.size()) : k.substr(k.size() - s.size())) == s) return true;
    return false;
  };
  return !is_edge_space(key, true) && !is_edge_space(key, false);
}

void check_rewrite(const Catalog& c) {
  std::string text;
  std::vector<std::pair<std::string_view, std::string_view>> want;
  for (size_t i = 0; i < c.size(); ++i) {
    const Catalog::Entry e = c.entry(i);
    if (!e.text || !writable_key(e.key)) continue;
    want.emplace_back(e.key, *e.text);
    text += e.key;
    text += " = \"";
    for (char ch : *e.text) {
      if (ch == '"' || ch == '\\') text += '\\', text += ch;
      else if (ch == '\n') text += "\\n";
      else text += ch;
    }
    text += "\"\n";
  }
  const Catalog back = Catalog::parse(text);
  FUZZ_CHECK(back.issues().empty(), fuzz::quoted(text) + " issue on line " + std::to_string(back.issues()[0].line));
  FUZZ_CHECK(back.size() == want.size(), fuzz::quoted(text));
  for (size_t i = 0; i < want.size(); ++i) {
    const Catalog::Entry e = back.entry(i);
    FUZZ_CHECK(e.key == want[i].first && e.text == want[i].second,
               fuzz::quoted(want[i].first) + " = " + fuzz::quoted(want[i].second) + " read as " + fuzz::quoted(e.key) +
                   " = " + fuzz::quoted(e.text.value_or("(none)")));
  }
}

// Placeholders replaced where placeholder_names says they are, by the first argument of
// that name; everything else kept.
std::string expected_fill(std::string_view text, std::span<const TextArg> args) {
  std::string out;
  size_t at = 0;
  for (std::string_view name : placeholder_names(text)) {
    const size_t open = size_t(name.data() - text.data()) - 1;
    out.append(text.substr(at, open - at));
    auto it = std::find_if(args.begin(), args.end(), [&](const TextArg& a) { return a.name == name; });
    if (it != args.end()) out.append(it->value);
    else out.append(text.substr(open, name.size() + 2));
    at = open + name.size() + 2;
  }
  out.append(text.substr(at));
  return out;
}

void check_fill(std::string_view text, uint64_t salt) {
  FUZZ_CHECK(fill_placeholders(text, {}) == text, fuzz::quoted(text));
  const std::vector<std::string_view> names = placeholder_names(text);
  for (std::string_view n : names) {
    FUZZ_CHECK(n.data() > text.data() && n.data() + n.size() < text.data() + text.size(), fuzz::quoted(text));
    FUZZ_CHECK(n.data()[-1] == '{' && n.data()[n.size()] == '}', fuzz::quoted(text));
  }
  // Arguments for some of the names (twice for one, so the first must win), with values
  // that look like placeholders themselves: they are never filled again.
  static constexpr std::string_view VALUES[] = {"", "{count}", "}{", "x", "{"};
  std::vector<TextArg> args;
  for (size_t i = 0; i < names.size() && args.size() < 8; ++i)
    if ((salt >> (i % 64)) & 1) args.push_back({names[i], VALUES[(salt >> (i % 60)) % 5]});
  if (!args.empty()) args.push_back({args[0].name, "second"});
  args.push_back({"count", "7"});
  const std::string got = fill_placeholders(text, args);
  FUZZ_CHECK(got == expected_fill(text, args), fuzz::quoted(text) + " filled as " + fuzz::quoted(got));
  std::string appended = "prefix";
  append_filled(appended, text, args);
  FUZZ_CHECK(appended == "prefix" + got, fuzz::quoted(text));
}

std::optional<std::string_view> find_in(const Catalog* c, std::string_view key) {
  return c ? c->find(key) : std::nullopt;
}

void check_lookups(const CatalogSet& set, std::size_t language, std::string_view key, uint64_t count) {
  const std::size_t menu = menu_language(language);
  const Catalog* own = set.get(menu);
  const Catalog* en = set.get(ENGLISH);
  const Catalog* first = set.first();

  std::string_view want = key;
  if (auto t = find_in(own, key)) want = *t;
  else if (auto t2 = find_in(en, key)) want = *t2;
  else if (auto t3 = find_in(first, key)) want = *t3;
  FUZZ_CHECK(lookup(set, language, key) == want, fuzz::quoted(key));
  FUZZ_CHECK(translate(set, language, key) == want, fuzz::quoted(key));

  const PluralCategory cat = plural_category(LANGUAGES[menu].plural_rule, count);
  FUZZ_CHECK(plural_forms(LANGUAGES[menu].plural_rule) & (1u << unsigned(cat)), std::to_string(count));
  const std::string k = std::string(key) + ".";
  std::optional<std::string_view> text = find_in(own, k + std::string(plural_category_name(cat)));
  if (!text) text = find_in(own, k + "other");
  if (!text) text = find_in(en, k + (count == 1 ? "one" : "other"));
  const std::string chosen(text.value_or(key));
  const std::string digits = std::to_string(count);
  const TextArg args[] = {{"count", "not this"}, {"n", "{count}"}};
  // {count} first: a caller's argument named count never wins.
  const TextArg with_count[] = {{"count", digits}, args[0], args[1]};
  const std::string got = translate_plural(set, language, key, count, args);
  FUZZ_CHECK(got == expected_fill(chosen, with_count),
             fuzz::quoted(key) + " count " + digits + " gave " + fuzz::quoted(got));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const uint64_t salt = std::hash<std::string_view>()(input);
  constexpr std::string_view SPLIT = "\n%%%%\n";
  const size_t split = input.find(SPLIT);
  const std::string_view english = split == std::string_view::npos ? input : input.substr(0, split);
  const std::string_view other = split == std::string_view::npos ? input : input.substr(split + SPLIT.size());

  const Catalog en = Catalog::parse(english);
  check_catalog(en, english);
  check_rewrite(en);
  const Catalog own = Catalog::parse(other);
  if (split != std::string_view::npos) {
    check_catalog(own, other);
    check_rewrite(own);
  }

  const std::size_t language = salt % LANGUAGE_COUNT;
  const std::size_t row = menu_language(language);
  CatalogSet set;
  // Sometimes without English, so that the set's first catalogue is the last resort.
  if (row == ENGLISH || (salt >> 8) % 4 != 0) set.set(ENGLISH, en);
  if (row != ENGLISH) set.set(row, own);
  if ((salt >> 10) % 3 == 0)
    set.set((salt >> 12) % CATALOG_LANGUAGE_COUNT, Catalog::parse(other.substr(other.size() / 2)));

  static constexpr uint64_t COUNTS[] = {0, 1, 2, 3, 5, 11, 12, 21, 22, 25, 101, 111, 1000000};
  uint64_t k = salt;
  size_t checked = 0;
  for (const Catalog* c : {&en, &own}) {
    for (size_t i = 0; i < c->size() && checked < 48; ++i, ++checked) {
      k = k * 6364136223846793005u + 1442695040888963407u;
      const Catalog::Entry e = c->entry(i);
      if (e.text) check_fill(*e.text, k);
      const uint64_t count = (k >> 40) % 2 ? COUNTS[(k >> 20) % std::size(COUNTS)] : k >> 7;
      check_lookups(set, language, e.key, count);
      // The plural base: the key without its last part.
      const size_t dot = e.key.rfind('.');
      if (dot != std::string_view::npos) check_lookups(set, language, e.key.substr(0, dot), count);
    }
  }
  check_lookups(set, language, "no.such.key", 1);
  check_fill(input.substr(0, std::min<size_t>(input.size(), 512)), salt);
  return 0;
}
