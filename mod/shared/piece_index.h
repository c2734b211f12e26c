// Piece → category, from the game's wardrobe registry and the built-in NPC clothing index.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "mod/shared/categories.h"
#include "mod/shared/npc_index.h"

namespace vestory {

struct RegistryAttribute {
  uint32_t kind = 0;
  std::vector<uint32_t> tags;  // at most 32 are read
};

// What the index reads of a record in the game's wardrobe registry (unreadable fields are 0).
struct RegistryRecord {
  CategoryHash category = 0;
  uint32_t parent = 0;  // a piece hash, 0 for none
  std::vector<uint32_t> variants;
  std::vector<RegistryAttribute> attributes;  // at most 64
};

using Registry = std::map<uint32_t, RegistryRecord>;

// Reads the registry as it is now; none when it can't be read (another build, not loaded yet).
using RegistryReader = std::function<std::optional<Registry>()>;

inline constexpr int RECORD_CHAIN_MAX = 8;

// Calls `visit` on the record and its ancestors, at most RECORD_CHAIN_MAX records, until it
// answers true.
template <class Visit>
void walk_record_chain(const Registry& registry, const RegistryRecord& record, Visit visit) {
  const RegistryRecord* at = &record;
  for (int seen = 0; seen < RECORD_CHAIN_MAX; ++seen) {
    if (visit(*at)) return;
    auto parent = at->parent == 0 ? registry.end() : registry.find(at->parent);
    if (parent == registry.end()) return;
    at = &parent->second;
  }
}

// The category a record has or inherits from its parents; 0 past 8 records.
CategoryHash category_of_record(const Registry& registry, const RegistryRecord& record);
// Whether the record or one of its ancestors carries a sports tag.
bool has_sports_tag(const Registry& registry, const RegistryRecord& record);

inline constexpr size_t UNRESOLVED_MAX = 4096;
inline constexpr uint64_t RESCAN_INTERVAL_MS = 10000;

class PieceIndex {
 public:
  // Over the library's own NPC index.
  PieceIndex() : npc_block_(builtin_npc_block()) {}
  // Over another "NPC2" block, parsed on first use; it must outlive the index.
  explicit PieceIndex(std::span<const uint8_t> npc_block) : npc_block_(npc_block) {}

  // Only grow: a piece's category is never overwritten (first found wins).
  std::map<uint32_t, CategoryHash> category_of;
  std::set<uint32_t> sports;
  std::set<uint32_t> unresolved;  // in neither source after a scan; at most UNRESOLVED_MAX
  bool scanned = false;
  uint64_t last_scan = 0;
  uint64_t now = 0;  // set by the tick and the menu before they use the index

  const NpcClothingIndex& npc_index();
  // Reads the registry into category_of and sports; false when it could not be read.
  bool rescan_registry(const RegistryReader& read);
  // Learns the categories of pieces not known yet.
  void index_pieces(std::span<const uint32_t> pieces, const RegistryReader& read);

 private:
  std::span<const uint8_t> npc_block_;
  std::optional<NpcClothingIndex> npc_;
};

}  // namespace vestory
