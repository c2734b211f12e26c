// catalog_check <framework catalog dir> <mod catalog dir>
//
// Checks both catalogue sets against their English catalogue, with the same parser the
// library uses: every language file present, no malformed lines, the same keys as English
// (plural keys with exactly the forms the language's plural rule needs), the same
// placeholders per key, no text left in English where a translation is expected, no text
// that begins with a noun-phrase placeholder, no short label or notification that grows
// far past its English length, and French marks with their non-breaking space.
// Prints one line per problem, then "N passed, N failed" counting files; exits 1 on any
// failure, 2 on bad usage.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plinx/i18n.h"
#include "framework/rt/utf8.h"

namespace {

using plinx::Catalog;
using plinx::PluralCategory;

// Texts that may stay as in English in any language: names and words used the world over.
// Add an entry with a language code to allow one text in one language only.
struct IdenticalOk {
  std::string_view code;  // empty: every language
  std::string_view text;
};
constexpr IdenticalOk IDENTICAL_OK[] = {
    {"", "OK"},
    {"", "Plinx Mods"},
    {"", "Vestory v{version}"},
    {"", "Auto"},
    {"", "Manual"},
    {"", "Torso"},
    {"fr", "Notifications"},
    // The console's name is shown, not typed: the same word only where the language has it.
    {"fr", "Console"},
    {"fr", "console"},
    {"it", "Console"},
    {"it", "console"},
    {"nl", "Console"},
    {"nl", "console"},
    {"pt-BR", "Console"},
    {"pt-BR", "console"},
};

// Placeholders that stand for a noun phrase in running text ("this character", "locked
// outfit"): at the start of a text they would open a title or a notification in lower case.
constexpr std::string_view NOUN_PHRASE_PLACEHOLDERS[] = {"who", "what"};

// Menu rows and notifications get one line: where English is short, a translation may not
// run far past it. Descriptions wrap and are exempt. Lengths are in code points, with
// placeholders counted as written.
constexpr std::size_t SHORT_ENGLISH = 40;
constexpr std::size_t SHORT_LIMIT = 45;

// French puts a non-breaking space (U+00A0, or the narrow U+202F) before these marks when
// they end a word, so that the line never breaks between a word and its mark.
constexpr std::string_view FRENCH_SPACED_MARKS = ":;!?";

std::optional<char> unspaced_french_mark(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (FRENCH_SPACED_MARKS.find(text[i]) == std::string_view::npos) continue;
    if (i + 1 < text.size() && text[i + 1] != ' ') continue;  // "12:30", "{a}:{b}"
    const std::string_view before = text.substr(0, i);
    if (!before.ends_with("\xC2\xA0") && !before.ends_with("\xE2\x80\xAF")) return text[i];
  }
  return std::nullopt;
}

// Whether `stem` (a key without its plural suffix) names a description.
bool is_description(std::string_view stem) {
  return stem.substr(stem.rfind('.') + 1).find("desc") != std::string_view::npos;
}

std::optional<std::string_view> leading_noun_phrase(std::string_view text) {
  for (const std::string_view name : NOUN_PHRASE_PLACEHOLDERS)
    if (text.size() >= name.size() + 2 && text[0] == '{' && text.substr(1, name.size()) == name &&
        text[name.size() + 1] == '}')
      return name;
  return std::nullopt;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4, cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Whether a text has words to translate: placeholders, digits, punctuation and the metre
// sign "m" standing alone are the same in every language.
bool has_words(std::string_view text) {
  std::string rest;
  std::size_t i = 0;
  for (const std::string_view name : plinx::placeholder_names(text)) {
    // placeholder_names returns views into `text`, in order.
    const std::size_t at = std::size_t(name.data() - text.data()) - 1;
    rest.append(text.substr(i, at - i));
    rest.push_back(' ');
    i = at + name.size() + 2;
  }
  rest.append(text.substr(i));

  std::string word;
  auto word_counts = [&] { return !word.empty() && word != "m"; };
  for (std::size_t k = 0; k < rest.size(); ++k) {
    const auto b = static_cast<unsigned char>(rest[k]);
    // ASCII letters and any non-ASCII character except the common punctuation
    // (U+00A0..U+00BF, U+2000..U+206F) count as letters.
    bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    std::size_t len = 1;
    if (b >= 0x80) {
      len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
      const std::string_view seq = std::string_view(rest).substr(k, len);
      const bool latin1_punct = b == 0xC2;  // U+0080..U+00BF
      const bool general_punct =
          seq.size() == 3 && b == 0xE2 && (static_cast<unsigned char>(seq[1]) & 0xFC) == 0x80;  // U+2000..U+20FF
      letter = !latin1_punct && !general_punct;
    }
    if (letter) {
      word.append(rest, k, len);
    } else {
      if (word_counts()) return true;
      word.clear();
    }
    k += len - 1;
  }
  return word_counts();
}

bool identical_allowed(std::string_view code, std::string_view text) {
  for (const IdenticalOk& ok : IDENTICAL_OK)
    if ((ok.code.empty() || ok.code == code) && ok.text == text) return true;
  return !has_words(text);
}

std::set<std::string_view> placeholder_set(std::string_view text) {
  const auto names = plinx::placeholder_names(text);
  return {names.begin(), names.end()};
}

std::string join(const std::set<std::string_view>& names) {
  std::string out;
  for (const std::string_view n : names) {
    if (!out.empty()) out += ", ";
    out += "{";
    out += n;
    out += "}";
  }
  return out.empty() ? "none" : out;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The English reference of one set.
struct Reference {
  Catalog catalog;
  std::map<std::string, std::string_view> plain;  // key -> text
  std::set<std::string> stems;                    // plural keys without their suffix
};

// "stem.category" -> (stem, category); other keys -> nullopt.
std::optional<std::pair<std::string_view, PluralCategory>> split_plural(std::string_view key) {
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto cat = plinx::plural_category_from_name(key.substr(dot + 1));
  if (!cat) return std::nullopt;
  return std::pair{key.substr(0, dot), *cat};
}

class Checker {
 public:
  int passed = 0;
  int failed = 0;

  void check_set(const std::string& dir) {
    const std::string en_path = dir + "/en.txt";
    std::optional<Reference> ref = check_english(en_path);
    for (std::size_t row = 1; row < plinx::CATALOG_LANGUAGE_COUNT; ++row) {
      const plinx::LanguageInfo& lang = plinx::LANGUAGES[row];
      const std::string path = dir + "/" + std::string(lang.code) + ".txt";
      begin_file(path);
      if (!ref) {
        problem("no usable English catalogue to compare with");
      } else if (const auto text = read_file(path)) {
        check_language(*ref, lang, *text);
      } else {
        problem("missing");
      }
      end_file();
    }
  }

 private:
  std::string path_;
  std::string_view code_;  // language of the file being checked
  bool file_ok_ = true;

  void begin_file(const std::string& path) {
    path_ = path;
    file_ok_ = true;
  }
  void end_file() { (file_ok_ ? passed : failed)++; }
  void problem(const std::string& what) {
    std::printf("%s: %s\n", path_.c_str(), what.c_str());
    file_ok_ = false;
  }
  void problem_at(std::uint32_t line, const std::string& what) {
    std::printf("%s:%u: %s\n", path_.c_str(), line, what.c_str());
    file_ok_ = false;
  }

  // Encoding and format problems shared by every file.
  void check_format(std::string_view text, const Catalog& c) {
    if (!valid_utf8(text)) problem("not valid UTF-8");
    for (const plinx::CatalogIssue& issue : c.issues()) {
      std::string what(plinx::catalog_issue_text(issue.kind));
      if (!issue.key.empty()) what += ": " + issue.key;
      problem_at(issue.line, what);
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
      const Catalog::Entry e = c.entry(i);
      if (e.text && e.text->empty()) problem_at(e.line, "empty text: " + std::string(e.key));
    }
  }

  std::optional<Reference> check_english(const std::string& path) {
    begin_file(path);
    const auto text = read_file(path);
    if (!text) {
      problem("missing");
      end_file();
      return std::nullopt;
    }
    Reference ref;
    ref.catalog = Catalog::parse(*text);
    check_format(*text, ref.catalog);

    std::map<std::string, std::set<PluralCategory>> forms;
    for (std::size_t i = 0; i < ref.catalog.size(); ++i) {
      const Catalog::Entry e = ref.catalog.entry(i);
      if (e.text) check_start(e.line, e.key, *e.text);
      if (const auto p = split_plural(e.key)) {
        ref.stems.emplace(p->first);
        forms[std::string(p->first)].insert(p->second);
      } else {
        ref.plain.emplace(std::string(e.key), e.text.value_or(""));
      }
    }
    const plinx::PluralRule rule = plinx::LANGUAGES[plinx::ENGLISH].plural_rule;
    for (const std::string& stem : ref.stems) {
      check_forms(stem, forms[stem], rule);
      const auto other = ref.catalog.find(stem + ".other");
      const auto one = ref.catalog.find(stem + ".one");
      if (other && one && placeholder_set(*one) != placeholder_set(*other))
        problem(stem + ".one: placeholders " + join(placeholder_set(*one)) + " differ from .other's " +
                join(placeholder_set(*other)));
    }
    end_file();
    return ref;
  }

  void check_start(std::uint32_t line, std::string_view key, std::string_view text) {
    if (const auto name = leading_noun_phrase(text))
      problem_at(
          line, std::string(key) + ": begins with {" + std::string(*name) + "}, which may open the text in lower case");
  }

  // Rules for one translated text; `stem` is the key without a plural suffix.
  void check_text(std::uint32_t line, std::string_view key, std::string_view stem, std::string_view english,
                  std::string_view text) {
    check_start(line, key, text);
    if (code_ == "fr")
      if (const auto mark = unspaced_french_mark(text))
        problem_at(line, std::string(key) + ": \"" + *mark + "\" without a non-breaking space before it");
    const std::size_t en_len = plinx::rt::utf8_length(english);
    const std::size_t len = plinx::rt::utf8_length(text);
    if (!is_description(stem) && en_len <= SHORT_ENGLISH && len > SHORT_LIMIT)
      problem_at(line, std::string(key) + ": " + std::to_string(len) + " characters, English has " +
                           std::to_string(en_len) + " (keep it within " + std::to_string(SHORT_LIMIT) + ")");
  }

  void check_forms(const std::string& stem, const std::set<PluralCategory>& have, plinx::PluralRule rule) {
    const std::uint8_t need = plinx::plural_forms(rule);
    for (std::size_t c = 0; c < plinx::PLURAL_CATEGORY_COUNT; ++c) {
      const auto cat = static_cast<PluralCategory>(c);
      const bool needed = (need >> c) & 1;
      const bool present = have.count(cat) != 0;
      const std::string key = stem + "." + std::string(plinx::plural_category_name(cat));
      if (needed && !present) problem("missing plural form " + key);
      if (!needed && present) problem("plural form not used by this language: " + key);
    }
  }

  void check_language(const Reference& ref, const plinx::LanguageInfo& lang, std::string_view text) {
    code_ = lang.code;
    const Catalog c = Catalog::parse(text);
    check_format(text, c);

    std::map<std::string, std::set<PluralCategory>> forms;
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < c.size(); ++i) {
      const Catalog::Entry e = c.entry(i);
      seen.insert(e.key);
      std::string_view english;
      if (ref.plain.count(std::string(e.key))) {
        english = ref.plain.at(std::string(e.key));
      } else if (const auto p = split_plural(e.key); p && ref.stems.count(std::string(p->first))) {
        forms[std::string(p->first)].insert(p->second);
        // Forms English lacks (few, many, ...) compare with English's other.
        const std::string stem(p->first);
        english = ref.catalog.find(e.key).value_or(ref.catalog.find(stem + ".other").value_or(""));
        // Placeholders of every form are those of English's other form.
        if (e.text) {
          const auto want = placeholder_set(ref.catalog.find(stem + ".other").value_or(""));
          if (placeholder_set(*e.text) != want)
            problem_at(e.line, std::string(e.key) + ": placeholders " + join(placeholder_set(*e.text)) +
                                   ", English has " + join(want));
        }
        if (e.text && *e.text == english && !identical_allowed(lang.code, english))
          problem_at(e.line, std::string(e.key) + ": not translated (same as English)");
        if (e.text) check_text(e.line, e.key, stem, english, *e.text);
        continue;
      } else {
        problem_at(e.line, "key not in English: " + std::string(e.key));
        continue;
      }
      if (!e.text) continue;  // reported as malformed above
      const auto want = placeholder_set(english);
      if (placeholder_set(*e.text) != want)
        problem_at(e.line, std::string(e.key) + ": placeholders " + join(placeholder_set(*e.text)) + ", English has " +
                               join(want));
      if (*e.text == english && !identical_allowed(lang.code, english))
        problem_at(e.line, std::string(e.key) + ": not translated (same as English)");
      check_text(e.line, e.key, e.key, english, *e.text);
    }
    for (const auto& [key, english] : ref.plain)
      if (!seen.count(key)) problem("missing key " + key);
    for (const std::string& stem : ref.stems) check_forms(stem, forms[stem], lang.plural_rule);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <framework catalog dir> <mod catalog dir>\n", argv[0]);
    return 2;
  }
  Checker checker;
  checker.check_set(argv[1]);
  checker.check_set(argv[2]);
  std::printf("%d passed, %d failed\n", checker.passed, checker.failed);
  return checker.failed == 0 ? 0 : 1;
}
