/*
 * Turns the catalogues embedded in the library into two sets, the framework's and the mod's, and
 * looks texts up in them. Each lookup function picks its set through load, which parses that set
 * on the first request and keeps it for later ones. The language is read from the Runtime at every
 * call, so a change of language needs no reload.
 */
#include "framework/plinx/texts.h"

#include <array>

#include "framework/plinx/runtime.h"
#include "framework/rt/embed.h"

namespace plinx {
namespace {

// The list is expanded twice, here for the embedded symbols and below for the table rows, so both
// come from the same entries.
#define PLINX_CATALOG(row, set, sym, path) PLINX_EMBEDDED(plinx_catalog_##set##_##sym);
#include "plinx_catalogs.inc"
#undef PLINX_CATALOG

struct Embedded {
  // Passed to CatalogSet::set as the place of the parsed catalogue.
  size_t row;
  bool framework;
  // The text runs from begin up to but not including end; its length is their difference, so no
  // terminating zero is needed.
  const char* begin;
  const char* end;
};

constexpr Embedded EMBEDDED[] = {
#define PLINX_CATALOG(row, set, sym, path) \
  {row, std::string_view(#set) == "framework", plinx_catalog_##set##_##sym, plinx_catalog_##set##_##sym##_end},
#include "plinx_catalogs.inc"
#undef PLINX_CATALOG
};

// Built on first use: nothing in the library may run before the host calls it.
CatalogSet* g_sets[2] = {nullptr, nullptr};

const CatalogSet& load(bool framework) {
  // A reference to the array slot, so the assignment below is what later calls find. The set is
  // not freed here, which keeps returned references valid.
  CatalogSet*& slot = g_sets[framework ? 0 : 1];
  if (slot == nullptr) {
    slot = new CatalogSet();
    for (const auto& e : EMBEDDED)
      if (e.framework == framework)
        slot->set(e.row, Catalog::parse(std::string_view(e.begin, static_cast<size_t>(e.end - e.begin))));
  }
  return *slot;
}

}  // namespace

const CatalogSet& framework_catalogs() { return load(true); }
const CatalogSet& mod_catalogs() { return load(false); }

std::string framework_text(const Runtime& rt, std::string_view key, std::initializer_list<TextArg> args) {
  return translate_with(framework_catalogs(), rt.language, key, args);
}

std::string mod_text(const Runtime& rt, std::string_view key, std::initializer_list<TextArg> args) {
  return translate_with(mod_catalogs(), rt.language, key, args);
}

std::string mod_text_plural(const Runtime& rt, std::string_view key, uint64_t count,
                            std::initializer_list<TextArg> args) {
  return translate_plural(mod_catalogs(), rt.language, key, count, args);
}

}  // namespace plinx
