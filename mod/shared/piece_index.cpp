/*
 * Builds up a map from clothing piece to category, and a set of sports pieces, from the game's
 * registry with the NPC index as fallback. The first request scans the registry; later ones rescan
 * only when a piece is still missing and the interval has passed. Both the scan and the interval
 * test take the time from now, which must be current before index_pieces is called.
 */
#include "mod/shared/piece_index.h"

#include "framework/rt/log.h"

namespace vestory {
namespace {

constexpr uint32_t SPORTS_KIND = 0xa9473ab4;
constexpr uint32_t SPORTS_TAGS[] = {0x18c3233d, 0x34355b73, 0x351391b1};

}  // namespace

CategoryHash category_of_record(const Registry& registry, const RegistryRecord& record) {
  CategoryHash found = 0;
  walk_record_chain(registry, record, [&](const RegistryRecord& r) {
    found = r.category;
    return found != 0;
  });
  return found;
}

bool has_sports_tag(const Registry& registry, const RegistryRecord& record) {
  bool found = false;
  walk_record_chain(registry, record, [&](const RegistryRecord& r) {
    for (const RegistryAttribute& a : r.attributes) {
      // A listed tag counts only under this attribute kind; the same value under another kind is
      // ignored.
      if (a.kind != SPORTS_KIND) continue;
      for (uint32_t tag : a.tags)
        for (uint32_t sports : SPORTS_TAGS) found = found || tag == sports;
    }
    return found;
  });
  return found;
}

const NpcClothingIndex& PieceIndex::npc_index() {
  // Parsed on first use and then kept, even when a damaged block gave an empty index.
  if (!npc_) {
    npc_ = parse_npc_index(npc_block_);
    plinx::rt::logf("vestory: loaded the NPC clothing index ({} pieces across {} sets)", npc_->pieces.size(),
                    npc_->sets.size());
  }
  return *npc_;
}

bool PieceIndex::rescan_registry(const RegistryReader& read) {
  // Recorded before the read, so a failed scan also waits out the interval before the next
  // attempt.
  scanned = true;
  last_scan = now;
  std::optional<Registry> registry = read();
  if (!registry) return false;
  for (const auto& [piece, record] : *registry) {
    // A rescan only adds: known pieces keep their category, including a stored 0.
    if (category_of.contains(piece)) continue;
    category_of[piece] = category_of_record(*registry, record);
    if (has_sports_tag(*registry, record)) sports.insert(piece);
    unresolved.erase(piece);
  }
  return true;
}

void PieceIndex::index_pieces(std::span<const uint32_t> pieces, const RegistryReader& read) {
  if (!scanned) {
    rescan_registry(read);
    plinx::rt::logf("vestory: indexed {} wardrobe pieces ({} sports)", category_of.size(), sports.size());
  }
  std::vector<uint32_t> missing;
  for (uint32_t piece : pieces) {
    if (category_of.contains(piece) || unresolved.contains(piece)) continue;
    if (const NpcPieceRecord* r = npc_lookup(npc_index(), piece)) category_of[piece] = r->category;
    else missing.push_back(piece);
  }
  // A first scan in this same call set last_scan to now, so the interval test normally returns
  // here. A clock that went backwards also returns.
  if (missing.empty() || now - last_scan < RESCAN_INTERVAL_MS || now < last_scan) return;
  if (!rescan_registry(read)) return;
  // Only a successful rescan marks pieces unresolved, which stops them from prompting further
  // scans. Once the set is full, the rest stay missing and are tried again after the interval.
  for (uint32_t piece : missing)
    if (!category_of.contains(piece) && unresolved.size() < UNRESOLVED_MAX) unresolved.insert(piece);
}

}  // namespace vestory
