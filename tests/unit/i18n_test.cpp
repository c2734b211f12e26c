/*
 * Checks the path a text takes from a language setting to the words shown. A setting resolves to a
 * row in LANGUAGES; the row selects a catalogue in a CatalogSet and a plural rule; lookup then
 * falls back from that language to English and at last to the key itself. Most tests are tables
 * run against small catalogues parsed in place, so each stage is checked alone before the
 * translate functions join them. The shipped catalogues are read from the source tree, so those
 * checks need the repository at the path the compiler saw.
 */
#include "framework/plinx/i18n.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace plinx;
using namespace std::string_view_literals;

namespace {

// An unknown code makes `.value()` throw, so a typing mistake in a table fails the test instead of
// quietly checking another language.
std::size_t row(std::string_view code) { return language_by_code(code).value(); }

// Languages that are not listed have no catalogue in the set, which is how the fallback tests
// arrange a missing one. The callers pass string literals, so the texts outlive the returned set.
CatalogSet make_set(std::initializer_list<std::pair<std::string_view, std::string_view>> cats) {
  CatalogSet set;
  for (const auto& [code, text] : cats) set.set(row(code), Catalog::parse(text));
  return set;
}

// ---------------------------------------------------------------------------------------
// Choosing the language

TEST(I18nLanguage, ResolvesSettingValues) {
  // An empty `setting` means there is no setting at all, which is a different input from "" though
  // both end in English.
  struct Case {
    std::optional<std::string_view> setting;
    std::string_view code;
  };
  // "de-" and 28 letters fill 31 bytes, so the cut keeps only the first byte of the two-byte é.
  // What is left is not valid UTF-8, and the whole setting is refused, not just its tail.
  const std::string at_cut = "de-" + std::string(28, 'a') + "\xC3\xA9";      // é split by the 32-byte cut
  // Here the prefix fills all 32 bytes, so é falls away whole and the remaining text still starts
  // with a usable "de".
  const std::string before_cut = "de-" + std::string(29, 'a') + "\xC3\xA9";  // é starts at byte 33
  // Case, outer spaces and anything from "." or "@" on do not matter, and "_" works like "-". For
  // Chinese a script outranks the region, so zh-Hans-HK is simplified although zh_HK alone is
  // traditional. Older or related codes map to the row that serves them: iw to he, in to id, no
  // and nn to nb.
  const Case cases[] = {
      {std::nullopt, "en"},
      {"", "en"},
      {"   ", "en"},
      {"xx", "en"},
      {".UTF-8", "en"},
      {"ja_JP.UTF-8", "ja"},
      {"de_DE.UTF-8", "de"},
      {"fr_FR@euro", "fr"},
      {" \t ru \r\n", "ru"},
      {"EN-us", "en"},
      {"PT-br", "pt-BR"},
      {"pt-PT", "pt-BR"},
      {"pt", "pt-BR"},
      {"iw", "he"},
      {"iw_IL", "he"},
      {"in", "id"},
      {"nn-NO", "nb"},
      {"no", "nb"},
      {"nb_NO", "nb"},
      {"zh", "zh-CN"},
      {"zh-Hant", "zh-TW"},
      {"zh_HK", "zh-TW"},
      {"zh-mo", "zh-TW"},
      {"ZH-tw", "zh-TW"},
      {"zh-Hans-HK", "zh-CN"},
      {"zh-Hant-CN", "zh-TW"},
      {"zh-Latn-x-TW", "zh-CN"},  // only three parts: "x-TW" is one part
      {"he", "he"},
      {"ar_EG", "ar"},
      {"sr@latin", "en"},
      {"\xFF\xFE", "en"},  // not UTF-8
      {at_cut, "en"},
      {before_cut, "de"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LANGUAGES[resolve_language(c.setting)].code, c.code)
        << "setting: " << (c.setting ? std::string(*c.setting) : "(none)");
}

TEST(I18nLanguage, MenuLanguageAndStartupNote) {
  // Japanese keeps its own row but shows English menus.
  const std::size_t ja = resolve_language("ja_JP.UTF-8"sv);
  // Pins the row number itself, so adding or moving a language ahead of Japanese means changing
  // this value.
  EXPECT_EQ(ja, 21u);
  EXPECT_EQ(menu_language(ja), ENGLISH);
  // A note is returned for Japanese, whose menus fall back to English, and for German, which has
  // its own; only English itself gives none.
  const auto note = language_log_note(ja);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->name, "Japanese");
  EXPECT_EQ(note->code, "ja");
  EXPECT_EQ(note->menu_name, "English");

  const auto de = language_log_note(row("de"));
  ASSERT_TRUE(de);
  EXPECT_EQ(de->menu_name, "German");
  EXPECT_FALSE(language_log_note(ENGLISH));

  // Rows beyond the table count as the last one (Hebrew, no catalogue).
  EXPECT_EQ(language_info(99).code, "he");
  EXPECT_EQ(menu_language(99), ENGLISH);
  // Languages with a catalogue must fill the first rows without a gap, because comparing a row
  // with CATALOG_LANGUAGE_COUNT has to give the same answer as `has_catalog`. A new translated
  // language therefore goes before the rows without one.
  for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i)
    EXPECT_EQ(LANGUAGES[i].has_catalog, i < CATALOG_LANGUAGE_COUNT) << LANGUAGES[i].code;
}

// ---------------------------------------------------------------------------------------
// Catalogue format

TEST(I18nCatalog, ParsesValuesAndEscapes) {
  // An empty `want` covers both a missing key and a key whose value is malformed, since find()
  // does not tell them apart. An empty string is a real value and differs from both.
  struct Case {
    std::string_view text;
    std::string_view key;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {R"(k = "plain")", "k", "plain"},
      {"k = plain", "k", std::nullopt},
      {"k =", "k", std::nullopt},
      {"k = \"\"", "k", ""},
      {R"(k = 'a\nb')", "k", R"(a\nb)"},
      {R"(k = "a\nb")", "k", "a\nb"},
      {R"(k = "q\"q \\ t\t")", "k", "q\"q \\ t\t"},
      {R"(k = "\u00e9\U0001F600")", "k", "\xC3\xA9\xF0\x9F\x98\x80"},
      {R"(k = "\u+041")", "k", "A"},
      {R"(k = "\uD800")", "k", std::nullopt},
      {R"(k = "\U00110000")", "k", std::nullopt},
      {R"(k = "\u12G4")", "k", std::nullopt},
      {R"(k = "\u12")", "k", std::nullopt},
      {R"(k = "\q\'")", "k", R"(\q\')"},
      {R"(k = "open)", "k", std::nullopt},
      {R"(k = "escaped close\")", "k", std::nullopt},
      {"k = 'open", "k", std::nullopt},
      {R"(k = "v" # trailing comment)", "k", "v"},
      {R"(k = "a=b")", "k", "a=b"},
      {R"("k" = "v")", "k", "v"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFk = \"bom\"\r", "k", "bom"},
      {"\xC2\xA0k\xE3\x80\x80= \"v\"\xE2\x80\x83", "k", "v"},  // NBSP, ideographic and em space
      {R"(K = "upper")", "k", std::nullopt},
      {"# k = \"comment\"\nk = \"real\"", "k", "real"},
      {"no equals sign\nk = \"after\"", "k", "after"},
      // First line with the key decides, even when it is malformed.
      {"k = \"first\"\nk = \"second\"", "k", "first"},
      {"k = unquoted\nk = \"second\"", "k", std::nullopt},
      // Sections prefix keys; an empty name clears; the closing bracket is optional.
      {"[menu]\nsearch = \"s\"", "menu.search", "s"},
      {"[menu]\nsearch = \"s\"", "search", std::nullopt},
      {"[a]\n[]\nk = \"top\"", "k", "top"},
      {"[ sec ]]]\nk = \"v\"", "sec.k", "v"},
      {"[ sec\nk = \"v\"", "sec.k", "v"},
  };
  for (const Case& c : cases) {
    const Catalog cat = Catalog::parse(c.text);
    EXPECT_EQ(cat.find(c.key), c.want) << "catalogue: " << c.text;
  }
}

TEST(I18nCatalog, ReportsIssuesByLine) {
  const Catalog cat = Catalog::parse(
      "# header\n"
      "a = \"ok\"\n"
      "b = bare\n"
      "stray\n"
      "a = \"again\"\n"
      "c = \"\\uZZZZ\"\n"
      "d = \"open\n"
      "e =\n");
  // Line and kind are compared as one list, so a missing issue, an extra one or a changed order
  // all fail.
  std::vector<std::pair<std::uint32_t, CatalogIssueKind>> got;
  for (const CatalogIssue& i : cat.issues()) got.emplace_back(i.line, i.kind);
  const std::vector<std::pair<std::uint32_t, CatalogIssueKind>> want = {
      {3, CatalogIssueKind::Unquoted},  {4, CatalogIssueKind::StrayLine},    {5, CatalogIssueKind::Duplicate},
      {6, CatalogIssueKind::BadEscape}, {7, CatalogIssueKind::Unterminated}, {8, CatalogIssueKind::EmptyValue},
  };
  EXPECT_EQ(got, want);
  // Distinct keys in file order; malformed ones are listed without text.
  ASSERT_EQ(cat.size(), 5u);
  // The eight lines give five entries, a to e: the comment and the stray line add none, and the
  // second `a` neither adds one nor changes the text "ok".
  EXPECT_EQ(cat.entry(0).key, "a");
  EXPECT_EQ(cat.entry(0).text, "ok");
  EXPECT_EQ(cat.entry(1).key, "b");
  EXPECT_FALSE(cat.entry(1).text);
  EXPECT_EQ(cat.entry(4).key, "e");
}

TEST(I18nCatalog, ManyKeysAllFound) {
  // Enough keys to make the index probe and grow; every key must still be found.
  std::string text;
  // The keys share a long prefix and differ only in their last digits, so a lookup that compared
  // too little of a key would return a neighbour's value.
  for (int i = 0; i < 1000; ++i) text += "key." + std::to_string(i) + " = \"v" + std::to_string(i) + "\"\n";
  const Catalog cat = Catalog::parse(text);
  EXPECT_TRUE(cat.issues().empty());
  ASSERT_EQ(cat.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(cat.find("key." + std::to_string(i)), "v" + std::to_string(i));
  // One number past the end, and then the bare prefix common to all the keys; neither may match.
  EXPECT_FALSE(cat.find("key.1000"));
  EXPECT_FALSE(cat.find("key."));
}

// ---------------------------------------------------------------------------------------
// Placeholders

TEST(I18nPlaceholders, FillsByTheNameRule) {
  // The first of two arguments with the same name wins, so "shadowed" must never appear. The
  // argument with the empty name is what "{}" finds.
  const TextArg args[] = {{"a", "1"}, {"b_2", "two"}, {"", "empty"}, {"a", "shadowed"}};
  struct Case {
    std::string_view text, want;
  };
  // A brace that does not open a complete name is copied as it is and the scan goes on right after
  // it, so a later placeholder is still filled. In "{{a}}" the first brace stays, "{a}" becomes 1
  // and the last brace stays, giving "{1}"; "{a {a}" becomes "{a 1" in the same way. A name
  // without an argument stays visible with its braces.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"{a}", "1"},
      {"x{a}y{a}z", "x1y1z"},
      {"{b_2}", "two"},
      {"{missing}", "{missing}"},
      {"{ }", "{ }"},
      {"{a-b}", "{a-b}"},
      {"{a b} {a}", "{a b} 1"},
      {"{}", "empty"},
      {"{{a}}", "{1}"},
      {"end {", "end {"},
      {"{a", "{a"},
      {"} {a} }", "} 1 }"},
      {"{\xC3\xA9}", "{\xC3\xA9}"},
      {"{a {a}", "{a 1"},
      {"{{ {a} {", "{{ 1 {"},
      {"{ {b_2", "{ {b_2"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.text, args), c.want) << c.text;

  // Names are listed in text order with repeats, and no arguments are involved. "{b c}" is left
  // out because a space cannot be part of a name.
  EXPECT_EQ(placeholder_names("{a} {b c} {d}{a}"), (std::vector<std::string_view>{"a", "d", "a"}));
}

// ---------------------------------------------------------------------------------------
// Plural rules

TEST(I18nPlural, CategoriesForCounts) {
  using C = PluralCategory;
  struct Case {
    std::string_view code;
    std::uint64_t n;
    C want;
  };
  // Many rules look at the last digits, so small counts alone would not test them. Russian 21 is
  // One and 22 is Few, but 11, 12 and 111 are Many. Polish keeps One for exactly 1, so its 21 is
  // Many, and Czech 22 is Other because only the whole number counts. Arabic 102 is Other although
  // 2 is Two, while 103 is Few. The largest 64-bit count checks that the number is not narrowed on
  // the way.
  const Case cases[] = {
      {"en", 1, C::One},     {"en", 0, C::Other},          {"en", 21, C::Other},        {"fr", 0, C::One},
      {"fr", 1, C::One},     {"fr", 2, C::Other},          {"ru", 1, C::One},           {"ru", 21, C::One},
      {"ru", 11, C::Many},   {"ru", 111, C::Many},         {"ru", 22, C::Few},          {"ru", 12, C::Many},
      {"ru", 5, C::Many},    {"ru", 0, C::Many},           {"uk", 101, C::One},         {"pl", 1, C::One},
      {"pl", 21, C::Many},   {"pl", 22, C::Few},           {"pl", 14, C::Many},         {"cs", 1, C::One},
      {"cs", 3, C::Few},     {"cs", 22, C::Other},         {"cs", 0, C::Other},         {"ro", 1, C::One},
      {"ro", 0, C::Few},     {"ro", 19, C::Few},           {"ro", 20, C::Other},        {"ro", 101, C::Few},
      {"ro", 100, C::Other}, {"ar", 0, C::Zero},           {"ar", 1, C::One},           {"ar", 2, C::Two},
      {"ar", 103, C::Few},   {"ar", 111, C::Many},         {"ar", 100, C::Other},       {"ar", 102, C::Other},
      {"he", 2, C::Two},     {"he", 3, C::Other},          {"id", 1, C::Other},         {"vi", 0, C::Other},
      {"hi", 0, C::One},     {"en", UINT64_MAX, C::Other}, {"ru", UINT64_MAX, C::Many},  // ...615: last2 15
  };
  for (const Case& c : cases)
    EXPECT_EQ(plural_category(LANGUAGES[row(c.code)].plural_rule, c.n), c.want) << c.code << " " << c.n;
}

TEST(I18nPlural, FormsCoverEveryCategoryARuleProduces) {
  // The bound is the last rule's number, so a rule added after it is covered only once this loop
  // is extended.
  for (std::uint8_t r = 0; r <= 8; ++r) {
    const auto rule = static_cast<PluralRule>(r);
    // Bit n stands for category n. Other is set from the start because every rule must offer that
    // form, even where no whole number leads to it, as in Russian.
    std::uint8_t produced = 1u << static_cast<unsigned>(PluralCategory::Other);
    // The range covers each two-digit ending ten times, along with the small counts that have a
    // form of their own.
    for (std::uint64_t n = 0; n < 1000; ++n)
      produced |= std::uint8_t(1u << static_cast<unsigned>(plural_category(rule, n)));
    // Equality works both ways: a category the rule yields but the mask lacks fails, and so does
    // one the mask promises but no count reaches.
    EXPECT_EQ(plural_forms(rule), produced) << "rule " << int(r);
  }
  // Forms per plural key by language: ru/pl/uk 4, cs/ro 3, id/vi 1, the rest 2.
  auto forms = [](std::string_view code) { return std::popcount(plural_forms(LANGUAGES[row(code)].plural_rule)); };
  // One, Few and Many come from whole numbers and Other is the fourth.
  EXPECT_EQ(forms("ru"), 4);
  EXPECT_EQ(forms("pl"), 4);
  EXPECT_EQ(forms("cs"), 3);
  EXPECT_EQ(forms("ro"), 3);
  EXPECT_EQ(forms("id"), 1);
  EXPECT_EQ(forms("fr"), 2);
}

// ---------------------------------------------------------------------------------------
// Lookup and fallback

TEST(I18nTranslate, FallbackChain) {
  // `en_only` is absent from Russian and `broken` is present but unquoted; both must reach
  // English. Japanese, the unloaded German and the out-of-range row 200 show that a language
  // without a catalogue takes the same way.
  const CatalogSet set = make_set({
      {"en", "both = \"en both\"\nen_only = \"en only\"\nbroken = \"en broken\"\n"},
      {"ru", "both = \"ru both\"\nbroken = unquoted\n"},
  });
  const std::size_t ru = row("ru");
  EXPECT_EQ(translate(set, ru, "both"), "ru both");
  EXPECT_EQ(translate(set, ru, "en_only"), "en only");
  EXPECT_EQ(translate(set, ru, "broken"), "en broken");  // malformed in ru counts as missing
  EXPECT_EQ(translate(set, ru, "nowhere.at_all"), "nowhere.at_all");
  // No catalogue for Japanese, or for a German that is not loaded: English.
  EXPECT_EQ(translate(set, row("ja"), "both"), "en both");
  EXPECT_EQ(translate(set, row("de"), "both"), "en both");
  EXPECT_EQ(translate(set, 200, "both"), "en both");

  // Without English the set's first catalogue answers.
  const CatalogSet no_en = make_set({{"fr", "k = \"fr k\"\n"}, {"ru", "other = \"ru\"\n"}});
  EXPECT_EQ(translate(no_en, ru, "k"), "fr k");
  // With nothing to search, the key itself is shown, so a missing text remains recognisable on
  // screen.
  EXPECT_EQ(translate(CatalogSet{}, ru, "k"), "k");

  const CatalogSet with_args = make_set({{"en", "sw = \"{name}: {state}\"\n"}});
  EXPECT_EQ(translate_with(with_args, ENGLISH, "sw", {{"name", "Outfit Lock"}, {"state", "ON"}}), "Outfit Lock: ON");
  // The key comes back alone; the arguments have no text to fill.
  EXPECT_EQ(translate_with(with_args, ENGLISH, "gone", {{"name", "x"}}), "gone");
}

TEST(I18nTranslate, PluralLookupOrder) {
  // The catalogues are uneven on purpose: Russian has all its forms for one key, only .one and
  // .other for another and nothing for `only_en`, while Indonesian has just .other.
  const CatalogSet set = make_set({
      {"en",
       "lock.preset_items.one = \"{count} item\"\n"
       "lock.preset_items.other = \"{count} items\"\n"
       "npc.updated.one = \"updated {modified} / {count} nearby ped\"\n"
       "npc.updated.other = \"updated {modified} / {count} nearby peds\"\n"
       "only_en.one = \"en one {count}\"\n"
       "only_en.other = \"en other {count}\"\n"},
      {"fr",
       "lock.preset_items.one = \"{count} article\"\n"
       "lock.preset_items.other = \"{count} articles\"\n"},
      {"ru",
       "npc.updated.one = \"ru one {modified}/{count}\"\n"
       "npc.updated.few = \"ru few {modified}/{count}\"\n"
       "npc.updated.many = \"ru many {modified}/{count}\"\n"
       "npc.updated.other = \"ru other {modified}/{count}\"\n"
       "lock.preset_items.one = \"ru one {count}\"\n"
       "lock.preset_items.other = \"ru other {count}\"\n"},
      {"id", "lock.preset_items.other = \"{count} barang\"\n"},
  });
  struct Case {
    std::string_view code;
    std::string_view key;
    std::uint64_t n;
    std::string_view want;
  };
  // The order is the language's own form for the count, then its .other, then English, then the
  // bare key. Russian 3 asks for .few, finds none and takes "ru other 3". For `only_en` with 21
  // the Russian category is One, yet English is chosen by its own rule and gives "en other 21".
  const Case cases[] = {
      {"en", "lock.preset_items", 1, "1 item"},
      {"en", "lock.preset_items", 0, "0 items"},
      {"fr", "lock.preset_items", 0, "0 article"},
      {"fr", "lock.preset_items", 2, "2 articles"},
      {"ru", "npc.updated", 22, "ru few 7/22"},
      {"ru", "npc.updated", 21, "ru one 7/21"},
      {"ru", "npc.updated", 25, "ru many 7/25"},
      // No few form in Russian: Russian other before English.
      {"ru", "lock.preset_items", 3, "ru other 3"},
      // Nothing in Russian: English by "is it 1", not by the Russian category.
      {"ru", "only_en", 1, "en one 1"},
      {"ru", "only_en", 21, "en other 21"},
      {"id", "lock.preset_items", 1, "1 barang"},
      {"id", "lock.preset_items", 0, "0 barang"},
      {"id", "lock.preset_items", 5, "5 barang"},
      {"ja", "lock.preset_items", 1, "1 item"},  // English texts and English rule
      {"en", "no.such", 3, "no.such"},
      {"en", "lock.preset_items", 18446744073709551615u, "18446744073709551615 items"},
  };
  // The same `modified` argument goes to every case; texts without that placeholder are unaffected
  // by it.
  for (const Case& c : cases)
    EXPECT_EQ(translate_plural(set, row(c.code), c.key, c.n, {{"modified", "7"}}), c.want)
        << c.code << " " << c.key << " " << c.n;

  // {count} is always the number, whatever the caller passes.
  EXPECT_EQ(translate_plural(set, ENGLISH, "lock.preset_items", 2, {{"count", "999"}}), "2 items");
}

// ---------------------------------------------------------------------------------------
// The shipped English catalogues

std::string repo_file(std::string_view rel) {
  // The repository root is what remains of `__FILE__` once this file's own relative path is cut
  // off by length. Moving or renaming the file means changing the string below as well. If the
  // compiler was given a relative path, the tests must run from the matching directory.
  std::string root = __FILE__;
  root.resize(root.size() - std::string_view("tests/unit/i18n_test.cpp").size());
  const std::string path = root + std::string(rel);
  // Binary mode hands the parser the bytes as stored, with no line-ending conversion.
  std::ifstream in(path, std::ios::binary);
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
  // void. An unreadable file therefore continues as an empty text, and the entry counts in the
  // caller fail too.
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(I18nShipped, EnglishCataloguesParseCompletely) {
  const std::string fw_text = repo_file("framework/plinx/catalog/en.txt");
  const std::string mod_text = repo_file("mod/catalog/en.txt");
  const Catalog fw = Catalog::parse(fw_text);
  const Catalog mod = Catalog::parse(mod_text);
  EXPECT_TRUE(fw.issues().empty());
  EXPECT_TRUE(mod.issues().empty());
  // The exact counts notice a text lost or added by accident, so every intended change to a
  // shipped catalogue has to update them.
  EXPECT_EQ(fw.size(), 31u);
  // 271 plain texts, lock.home_removed, and 16 plurals with .one and .other.
  EXPECT_EQ(mod.size(), 304u);

  // Each stem stands for a pair of keys, .one and .other. The 16 stems here must match the 32
  // plural keys counted further down, so a new plural text belongs in this list too.
  const std::string_view stems[] = {
      "layers.kept",        "layers.merged",           "layers.pin_count", "layers.pinned",
      "layers.undo_count",  "lock.claim_legacy_left",  "lock.claimed",     "lock.claimed_left",
      "lock.full_desc_all", "lock.full_desc_clothing", "lock.full_locked", "lock.preset_items",
      "lock.preset_saved",  "lock.resnapshotted",      "npc.reverted",     "npc.updated",
  };
  for (const std::string_view stem : stems) {
    const auto one = mod.find(std::string(stem) + ".one");
    const auto other = mod.find(std::string(stem) + ".other");
    // Both must exist before they are read through `*one` and `*other`, hence the fatal check.
    ASSERT_TRUE(one && other) << stem;
    // A set, because a translation may repeat or reorder its placeholders; only which names occur
    // matters.
    auto names = [](std::string_view t) {
      const auto v = placeholder_names(t);
      return std::set<std::string_view>(v.begin(), v.end());
    };
    // .other is checked for {count} directly, and .one then has to carry it as well because the
    // two sets must be equal.
    EXPECT_TRUE(names(*other).count("count")) << stem;
    EXPECT_EQ(names(*one), names(*other)) << stem;
  }
  // Counts plural keys by suffix over the whole catalogue, which catches a pair that was added
  // without being listed in `stems`.
  std::size_t plural_forms_seen = 0;
  for (std::size_t i = 0; i < mod.size(); ++i) {
    const std::string_view key = mod.entry(i).key;
    if (key.ends_with(".one") || key.ends_with(".other")) ++plural_forms_seen;
  }
  EXPECT_EQ(plural_forms_seen, 32u);

  // The texts the framework and the overview quote.
  CatalogSet set;
  set.set(ENGLISH, Catalog::parse(mod_text));
  // The reason is looked up first and then inserted as {what}, so this covers two shipped texts
  // and the way they are joined.
  EXPECT_EQ(translate_with(set, ENGLISH, "lock.restored", {{"what", lookup(set, ENGLISH, "lock.reason.clothing")}}),
            "Outfit Lock: restored clothing");
  EXPECT_EQ(translate_plural(set, ENGLISH, "lock.preset_items", 1), "1 item");
  EXPECT_EQ(translate_with(set, ENGLISH, "lock.home_removed", {{"n", "2"}}), "Home 2 removed");
}

}  // namespace

// Found by the catalogue fuzzer: a later line with a known key is never looked at, so a
// malformed value there must not be reported on top of the duplicate.
TEST(I18nCatalog, DuplicateLineWithMalformedValueIsOneIssue) {
  const Catalog cat = Catalog::parse("a = \"ok\"\na = bare\nb = \"x\"\nb = \"\\uZZZZ\"\nb = \"open\n");
  std::vector<std::pair<std::uint32_t, CatalogIssueKind>> got;
  for (const CatalogIssue& i : cat.issues()) got.emplace_back(i.line, i.kind);
  const std::vector<std::pair<std::uint32_t, CatalogIssueKind>> want = {
      {2, CatalogIssueKind::Duplicate}, {4, CatalogIssueKind::Duplicate}, {5, CatalogIssueKind::Duplicate}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(cat.find("a"), "ok");
  EXPECT_EQ(cat.find("b"), "x");
}
