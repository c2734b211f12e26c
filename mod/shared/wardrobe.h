// The game's wardrobe data as the outfit code reads it: the registry of pieces in memory with
// their records, and the piece names menus show.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "framework/plinx/game.h"
#include "framework/plinx/mod_api.h"
#include "mod/shared/outfit.h"
#include "mod/shared/piece_index.h"

namespace vestory {

// The registry as it is now, piece → record; none when its guard does not match or it fails
// its sanity checks (absent, capacity not a power of two or above 65536, entries unreadable).
// A record's field that can't be read counts as 0, a list that can't be read as empty.
std::optional<Registry> registry_pieces(plinx::GameAccess& game);

// The reader PieceIndex scans with; valid while `game` is (one step).
RegistryReader registry_reader(plinx::GameAccess& game);

// Whether every piece is in the registry right now; an empty list: true.
bool registry_has_all(plinx::GameAccess& game, std::span<const uint32_t> pieces);

// The piece's name in the game's name registry, when it passes piece_name_acceptable.
std::optional<std::string> piece_name(plinx::GameAccess& game, uint32_t piece);

// What menus and notifications show for the piece: its display name, "layers.unknown_piece"
// for a piece without a name, none for a piece that is never shown (phones, parachutes).
std::optional<std::string> piece_display_name(const plinx::ModContext& ctx, uint32_t piece);

}  // namespace vestory
