// The browser's list: the pieces of one layer category the game has loaded right now, with the
// variant each is put on with and the name menus show.
#include <algorithm>

#include "mod/layers/layers.h"
#include "mod/shared/wardrobe.h"

namespace vestory {
namespace {

// Pieces never offered (the game's own stand-ins).
constexpr uint32_t HIDDEN_PIECES[] = {0x8d68149d, 0xdc0f0754};
// The attribute whose first value names a piece's default variant.
constexpr uint32_t DEFAULT_VARIANT_KIND = 0x1c65c1aa;
constexpr uint32_t COMMON_VARIANT = 0x44e21c90;
// A longer variant list is not a real one.
constexpr size_t VARIANTS_MAX = 256;

bool hidden(uint32_t piece) {
  return std::find(std::begin(HIDDEN_PIECES), std::end(HIDDEN_PIECES), piece) != std::end(HIDDEN_PIECES);
}

}  // namespace

std::optional<uint32_t> chosen_variant(const Registry& registry, const RegistryRecord& record) {
  std::vector<uint32_t> collected;
  std::optional<uint32_t> noted;
  walk_record_chain(registry, record, [&](const RegistryRecord& r) {
    if (r.variants.size() <= VARIANTS_MAX)
      for (uint32_t v : r.variants)
        if (v != 0 && std::find(collected.begin(), collected.end(), v) == collected.end()) collected.push_back(v);
    if (!noted)
      for (const RegistryAttribute& a : r.attributes)
        if (a.kind == DEFAULT_VARIANT_KIND && !a.tags.empty()) {
          noted = a.tags.front();
          break;
        }
    return false;
  });
  auto among = [&](uint32_t v) { return std::find(collected.begin(), collected.end(), v) != collected.end(); };
  if (noted && among(*noted)) return noted;
  if (among(COMMON_VARIANT)) return COMMON_VARIANT;
  if (collected.empty()) return std::nullopt;
  return collected.front();
}

std::vector<BrowseEntry> browse_pieces(const plinx::ModContext& ctx, LayerCategory category) {
  std::vector<BrowseEntry> entries;
  std::optional<Registry> registry = registry_pieces(ctx.game().access());
  if (!registry) return entries;
  for (const auto& [piece, record] : *registry) {
    if (hidden(piece) || layer_category(category_of_record(*registry, record)) != category) continue;
    std::optional<uint32_t> variant = chosen_variant(*registry, record);
    if (!variant) continue;
    std::optional<std::string> name = piece_display_name(ctx, piece);
    if (!name) continue;
    entries.push_back(BrowseEntry{std::move(*name), piece, *variant});
  }
  std::sort(entries.begin(), entries.end(), [](const BrowseEntry& a, const BrowseEntry& b) {
    if (a.name != b.name) return a.name < b.name;  // bytes, a prefix first
    return a.piece < b.piece;
  });
  return entries;
}

}  // namespace vestory
