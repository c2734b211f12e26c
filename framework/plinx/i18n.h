// Text catalogues and translation: the language table, choosing the language from the
// setting, the catalogue text format, placeholder filling, plural rules and the lookup
// chain. Everything here is pure: the runtime owns the current language and the two
// catalogue sets and passes them in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plinx {

// ---------------------------------------------------------------------------------------
// Plural rules and categories

enum class PluralCategory : std::uint8_t { Zero, One, Two, Few, Many, Other };
inline constexpr std::size_t PLURAL_CATEGORY_COUNT = 6;

// Numbered 0..8; the number is what the language table stores.
enum class PluralRule : std::uint8_t {
  Invariant = 0,     // always other (id, vi, ja, ko, zh, th)
  OneOther = 1,      // one for 1 (en, es, de, ...)
  ZeroOneOther = 2,  // one for 0 and 1 (pt-BR, fr, hi)
  EastSlavic = 3,    // one / few / many by the last digits (ru, uk)
  Polish = 4,        // one for 1, few / many by the last digits
  Czech = 5,         // one, few for 2..4, other
  Romanian = 6,      // one, few for 0 and last two digits 1..19, other
  Arabic = 7,        // zero, one, two, few, many, other
  Hebrew = 8,        // one, two, other
};

// Key suffix spelling: "zero", "one", "two", "few", "many", "other".
constexpr std::string_view plural_category_name(PluralCategory c) {
  constexpr std::string_view names[PLURAL_CATEGORY_COUNT] = {"zero", "one", "two", "few", "many", "other"};
  return names[static_cast<std::size_t>(c) < PLURAL_CATEGORY_COUNT ? static_cast<std::size_t>(c) : 5];
}
std::optional<PluralCategory> plural_category_from_name(std::string_view name);

PluralCategory plural_category(PluralRule rule, std::uint64_t n);

// Bit (1 << category) for every form a catalogue of this rule must carry: the categories
// the rule can produce, plus other (the in-language fallback).
std::uint8_t plural_forms(PluralRule rule);

// ---------------------------------------------------------------------------------------
// Languages

struct LanguageInfo {
  std::string_view code;
  std::string_view english_name;
  std::string_view native_name;
  PluralRule plural_rule;
  bool right_to_left;
  bool has_catalog;
};

inline constexpr std::size_t LANGUAGE_COUNT = 29;
inline constexpr std::size_t CATALOG_LANGUAGE_COUNT = 21;  // rows 0..20 carry catalogues
inline constexpr std::size_t ENGLISH = 0;

inline constexpr std::array<LanguageInfo, LANGUAGE_COUNT> LANGUAGES = {{
    {"en", "English", "English", PluralRule::OneOther, false, true},
    {"es", "Spanish", "Español", PluralRule::OneOther, false, true},
    {"pt-BR", "Portuguese (Brazil)", "Português (Brasil)", PluralRule::ZeroOneOther, false, true},
    {"fr", "French", "Français", PluralRule::ZeroOneOther, false, true},
    {"de", "German", "Deutsch", PluralRule::OneOther, false, true},
    {"it", "Italian", "Italiano", PluralRule::OneOther, false, true},
    {"ru", "Russian", "Русский", PluralRule::EastSlavic, false, true},
    {"pl", "Polish", "Polski", PluralRule::Polish, false, true},
    {"tr", "Turkish", "Türkçe", PluralRule::OneOther, false, true},
    {"uk", "Ukrainian", "Українська", PluralRule::EastSlavic, false, true},
    {"nl", "Dutch", "Nederlands", PluralRule::OneOther, false, true},
    {"cs", "Czech", "Čeština", PluralRule::Czech, false, true},
    {"sv", "Swedish", "Svenska", PluralRule::OneOther, false, true},
    {"da", "Danish", "Dansk", PluralRule::OneOther, false, true},
    {"nb", "Norwegian", "Norsk bokmål", PluralRule::OneOther, false, true},
    {"fi", "Finnish", "Suomi", PluralRule::OneOther, false, true},
    {"ro", "Romanian", "Română", PluralRule::Romanian, false, true},
    {"hu", "Hungarian", "Magyar", PluralRule::OneOther, false, true},
    {"el", "Greek", "Ελληνικά", PluralRule::OneOther, false, true},
    {"id", "Indonesian", "Bahasa Indonesia", PluralRule::Invariant, false, true},
    {"vi", "Vietnamese", "Tiếng Việt", PluralRule::Invariant, false, true},
    {"ja", "Japanese", "日本語", PluralRule::Invariant, false, false},
    {"ko", "Korean", "한국어", PluralRule::Invariant, false, false},
    {"zh-CN", "Chinese (Simplified)", "简体中文", PluralRule::Invariant, false, false},
    {"zh-TW", "Chinese (Traditional)", "繁體中文", PluralRule::Invariant, false, false},
    {"th", "Thai", "ไทย", PluralRule::Invariant, false, false},
    {"hi", "Hindi", "हिन्दी", PluralRule::ZeroOneOther, false, false},
    {"ar", "Arabic", "العربية", PluralRule::Arabic, true, false},
    {"he", "Hebrew", "עברית", PluralRule::Hebrew, true, false},
}};

// Any row number above the table counts as its last row.
constexpr std::size_t clamp_language(std::size_t row) { return row < LANGUAGE_COUNT ? row : LANGUAGE_COUNT - 1; }
constexpr const LanguageInfo& language_info(std::size_t row) { return LANGUAGES[clamp_language(row)]; }
// The row whose texts are shown: the language itself when it has a catalogue, else English.
constexpr std::size_t menu_language(std::size_t row) {
  return language_info(row).has_catalog ? clamp_language(row) : ENGLISH;
}

// The row whose code equals `code`, ignoring ASCII case.
std::optional<std::size_t> language_by_code(std::string_view code);

// The row for the `plinx.language` setting (nullopt when it is not set). Never fails:
// anything unknown or malformed is English.
std::size_t resolve_language(std::optional<std::string_view> setting);

// What the start-up line "language: {name} ({code}), menus in {menu_name}" names; nullopt
// for English, which is not logged.
struct LanguageLogNote {
  std::string_view name;
  std::string_view code;
  std::string_view menu_name;
};
std::optional<LanguageLogNote> language_log_note(std::size_t row);

// ---------------------------------------------------------------------------------------
// Catalogues

enum class CatalogIssueKind : std::uint8_t {
  EmptyValue,    // nothing after "="
  Unquoted,      // value not in quotes
  Unterminated,  // no closing quote
  BadEscape,     // \u / \U not followed by a valid scalar value
  Duplicate,     // a later line with a key already seen (never looked at)
  StrayLine,     // neither comment, section nor key = value
};
std::string_view catalog_issue_text(CatalogIssueKind kind);

struct CatalogIssue {
  std::uint32_t line;  // from 1
  CatalogIssueKind kind;
  std::string key;  // empty for a stray line
};

// One parsed catalogue text. The first line with a key decides for that key; when its
// value is malformed the key is missing in this catalogue even if a later line has it.
class Catalog {
 public:
  Catalog() = default;
  static Catalog parse(std::string_view text);

  // The text for `key`, or nullopt when the key is absent or its deciding line malformed.
  // The view lives as long as the catalogue. Does not allocate.
  std::optional<std::string_view> find(std::string_view key) const noexcept;

  struct Entry {
    std::string_view key;
    std::optional<std::string_view> text;  // nullopt: malformed
    std::uint32_t line;
  };
  // Distinct keys in the order of their deciding lines.
  std::size_t size() const noexcept { return records_.size(); }
  Entry entry(std::size_t i) const noexcept;
  // Every line that is not a comment, a blank, a section or a well-formed first entry.
  std::span<const CatalogIssue> issues() const noexcept { return issues_; }

 private:
  struct Record {
    std::uint32_t key_off;
    std::uint32_t key_len;
    std::uint32_t text_off;
    std::uint32_t text_len;
    std::uint32_t line;
    bool ok;
  };
  std::string_view key_of(const Record& r) const noexcept {
    return std::string_view(pool_).substr(r.key_off, r.key_len);
  }
  std::optional<std::size_t> slot_of(std::string_view key, std::uint32_t hash) const noexcept;

  std::string pool_;  // keys and decoded texts
  std::vector<Record> records_;
  std::vector<std::uint32_t> table_;  // open addressing: record index + 1, 0 = empty
  std::vector<CatalogIssue> issues_;
};

// One catalogue per language with a catalogue, indexed by table row (0..20); rows may be
// left unloaded.
class CatalogSet {
 public:
  CatalogSet() = default;
  void set(std::size_t row, Catalog catalog);
  const Catalog* get(std::size_t row) const noexcept;
  // The lowest loaded row's catalogue (English in a complete set), or nullptr.
  const Catalog* first() const noexcept;
  bool empty() const noexcept { return first() == nullptr; }

 private:
  std::array<Catalog, CATALOG_LANGUAGE_COUNT> catalogs_{};
  std::array<bool, CATALOG_LANGUAGE_COUNT> loaded_{};
};

// ---------------------------------------------------------------------------------------
// Translation. `language` is the current language's row; lookups use its menu language.

struct TextArg {
  std::string_view name;
  std::string_view value;
};

// The text for `key`: the menu language's catalogue, then English, then the set's first
// catalogue, then the key itself. Does not allocate; the view lives as long as the set
// (or the key, when it falls back to it).
std::string_view lookup(const CatalogSet& set, std::size_t language, std::string_view key) noexcept;

std::string translate(const CatalogSet& set, std::size_t language, std::string_view key);
std::string translate_with(const CatalogSet& set, std::size_t language, std::string_view key,
                           std::span<const TextArg> args);
std::string translate_with(const CatalogSet& set, std::size_t language, std::string_view key,
                           std::initializer_list<TextArg> args);

// Plural text: "key.<category>" and "key.other" in the menu language's catalogue, then
// "key.one" (count 1) or "key.other" in English, then the key. Filled with {count} first,
// so a caller's argument named count never wins.
std::string translate_plural(const CatalogSet& set, std::size_t language, std::string_view key, std::uint64_t count,
                             std::span<const TextArg> args);
std::string translate_plural(const CatalogSet& set, std::size_t language, std::string_view key, std::uint64_t count,
                             std::initializer_list<TextArg> args = {});

// Replaces every {name} (ASCII letters, digits, underscores, possibly empty) by the first
// argument with that name; unknown names and anything else stay as written.
std::string fill_placeholders(std::string_view text, std::span<const TextArg> args);
std::string fill_placeholders(std::string_view text, std::initializer_list<TextArg> args);
// The same, appended to `out`.
void append_filled(std::string& out, std::string_view text, std::span<const TextArg> args);

// The placeholder names of a text, in order of appearance (repeats included), by the same
// rule as fill_placeholders.
std::vector<std::string_view> placeholder_names(std::string_view text);

}  // namespace plinx
