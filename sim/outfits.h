// The simulated game's outfit store: a bounded pool of game outfits under 16-bit numbers, the
// items peds wear, streaming an outfit's assets (which takes time), putting an outfit on a ped,
// and piece asset requests. Every outfit number's life is recorded, so a test can tell that each
// number the library obtained was released exactly once.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/game_image.h"
#include "sim/part.h"
#include "sim/wardrobe.h"
#include "sim/world.h"
#include "sim/world/commands.h"

namespace gamesim {

struct GameItem {
  uint32_t piece = 0;
  uint32_t variant = 0;
  bool operator==(const GameItem&) const = default;
};

struct OutfitOptions {
  uint32_t capacity = 32;                   // outfits in the pool
  std::optional<uint64_t> stream_ms = 100;  // how long streaming takes; none: it never ends
};

// What the store's command handlers stand on; built before them.
class OutfitGround {
 protected:
  Commands ground_commands_;
};

class OutfitStore : private OutfitGround, public GamePart, public CommandHandlers<OutfitStore> {
 public:
  static constexpr uint32_t ITEMS_MAX = 512;  // items one outfit holds

  // Lays the store into the image and binds its commands and functions.
  OutfitStore(GameImage& image, World& world, const Wardrobe& wardrobe, const OutfitOptions& options = {});
  ~OutfitStore() override;
  OutfitStore(const OutfitStore&) = delete;
  OutfitStore& operator=(const OutfitStore&) = delete;

  // ---- What peds wear (in the game's order; a piece may appear twice) ----
  void wear(EntityId ped, std::vector<GameItem> items);
  std::vector<GameItem> worn(EntityId ped) const;
  // The game's wardrobe puts one item on (in place of the same piece when it is worn) and takes
  // the listed pieces off; without a list, the pieces its collision rules strip.
  void equip(EntityId ped, GameItem item, std::optional<std::vector<uint32_t>> strips = std::nullopt);
  // The game takes every item of one piece off.
  void take_off(EntityId ped, uint32_t piece);
  // The lead's outfit for Jason or Lucia, otherwise a few pieces of one NPC set (made resident).
  void dress_as_default(EntityId ped, Wardrobe& wardrobe);

  // ---- Streaming ----
  void set_stream_ms(std::optional<uint64_t> ms) { options_.stream_ms = ms; }
  void refuse_streaming(bool refuse) { refuse_streaming_ = refuse; }

  // ---- The pool and the life of every number ----
  // The game itself holds this many more numbers (none of them the library's).
  void game_takes(uint32_t count);
  void game_returns_all();
  struct Life {
    uint16_t number = 0;
    uint64_t obtained_at = 0;
    std::optional<uint64_t> released_at;
  };
  const std::vector<Life>& lives() const { return lives_; }
  std::vector<Life> leaks() const;  // obtained by the library and never released
  struct BadRelease {
    int64_t number = 0;
    uint64_t at = 0;
  };
  // Releases of a number that was not taken at the time (twice, or never obtained).
  const std::vector<BadRelease>& double_releases() const { return double_releases_; }
  uint32_t in_use() const;
  std::vector<GameItem> items(uint16_t number) const;

  // ---- Asset requests: (piece, variant) → how often ----
  const std::map<std::pair<uint32_t, uint32_t>, uint32_t>& asset_requests() const { return asset_requests_; }

  // Calls that broke the rules (arguments, stale numbers, the store's lock not held, ...).
  const std::vector<std::string>& protocol_errors() const { return commands_.protocol_errors(); }
  uint64_t command_calls(build::GameCommand command) const { return commands_.command_calls(command); }

  // ---- Commands and game functions, as the image's entries reach them ----
  void cmd_alloc(CallContext& ctx);
  void cmd_add_item(CallContext& ctx);
  void cmd_remove_piece(CallContext& ctx);
  void cmd_from_ped(CallContext& ctx);
  void cmd_ref(CallContext& ctx);
  void cmd_streamed(CallContext& ctx);
  void cmd_apply(CallContext& ctx);
  void cmd_release(CallContext& ctx);
  uint8_t outfit_stream(uint32_t number, uint32_t mode, const void* block_a, const void* block_b);
  uint8_t piece_known(uint64_t zero, uint32_t piece, uint32_t variant);
  uint64_t piece_asset(uint32_t piece, uint32_t variant);
  void asset_request(uint64_t asset_record);

  uint64_t address() const { return reinterpret_cast<uint64_t>(header_); }
  uint64_t now() const { return now_; }
  void advance(const Frame& frame) override { now_ += frame.ms; }

 private:
  struct Outfit {
    bool in_use = false;
    bool game_held = false;
    size_t life = 0;  // index into lives_
    std::vector<GameItem> items;
    std::optional<ModelId> model;  // the body it was read from
    std::optional<uint64_t> stream_started;
  };
  using Key = std::tuple<uint8_t, uint32_t, uint32_t>;
  static Key key(EntityId id) { return {id.kind, id.slot, id.generation}; }

  void protocol_error(std::string what) { commands_.protocol_error(std::move(what)); }
  bool expect(const CallContext& ctx, uint32_t args, uint32_t results, const char* name) {
    return commands_.expect(ctx, args, results, name);
  }
  Outfit* taken(uint64_t number, const char* name);
  bool streamed(const Outfit& o) const;
  void write(uint16_t number);
  int32_t take(bool by_game);
  bool lock_held() const;
  GameImage& image_;
  World& world_;
  const Wardrobe& wardrobe_;
  OutfitOptions options_;
  GameHeap heap_;
  uint8_t* header_ = nullptr;
  uint8_t* outfits_mem_ = nullptr;
  std::vector<Outfit> outfits_;
  std::vector<Life> lives_;
  std::vector<BadRelease> double_releases_;
  std::map<Key, std::vector<GameItem>> worn_;
  std::map<uint64_t, std::pair<uint32_t, uint32_t>> asset_records_;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> asset_of_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> asset_requests_;
  bool refuse_streaming_ = false;
  uint64_t now_ = 0;
};

}  // namespace gamesim
