// What the framework asks of the mod compiled with it.
#pragma once
#include <string_view>

namespace plinx {

struct Runtime;

struct ModManifest {
  std::string_view package;
  std::string_view version;
  std::string_view author;
  std::string_view description;
  std::string_view extra;  // shown in parentheses when set
};

struct ModDefinition {
  ModManifest manifest;
  // Registers the mod's actions, menus and hooks on the runtime being built.
  void (*register_mod)(Runtime& rt);
};

// Defined by the mod.
const ModDefinition& mod_definition();

inline constexpr std::string_view FRAMEWORK_VERSION = "0.2.26-beta.4";

}  // namespace plinx
