// The embedded catalogue sets and the runtime's languages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "framework/plinx/i18n.h"

namespace plinx {

struct Runtime;

// Parsed once, on first use, from the catalogues compiled into the library.
const CatalogSet& framework_catalogs();
const CatalogSet& mod_catalogs();

// A text of the framework's set in the runtime's current language.
std::string framework_text(const Runtime& rt, std::string_view key, std::initializer_list<TextArg> args = {});
// A text of the mod's set in the runtime's current language.
std::string mod_text(const Runtime& rt, std::string_view key, std::initializer_list<TextArg> args = {});
std::string mod_text_plural(const Runtime& rt, std::string_view key, uint64_t count,
                            std::initializer_list<TextArg> args = {});

}  // namespace plinx
