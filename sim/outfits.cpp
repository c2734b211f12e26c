/*
 * Plays the game's outfit pool against simulated game memory. The constructor lays out a header,
 * an outfit array and one item array per outfit, then hooks the commands and functions that
 * callers reach through the image. The vectors in this class hold the real state, and write copies
 * an outfit into that memory after a change. A caller takes a number, fills it, starts streaming,
 * gets a reference, and can apply it once the streaming time has passed on the clock that advance
 * moves. Misuse is recorded for tests to inspect, in the protocol errors or the bad releases.
 */
#include "sim/outfits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/collisions.h"

namespace gamesim {
namespace {

// Life index of an outfit the game holds. It is no valid index into lives_, so such an outfit must
// be ruled out before lives_ is indexed with it.
constexpr size_t NO_LIFE = ~size_t{0};
constexpr size_t ASSET_RECORD_SIZE = 16;
constexpr size_t ASSET_RECORDS_MAX = 65536;

// Must cover everything the store allocates: the outfits, a full item array for each, and 65536
// asset records of 16 bytes, which is 1 MiB. The store header has no term of its own and comes out
// of the 4096 bytes.
size_t heap_size(uint32_t capacity) {
  return 4096 + size_t{capacity} * (build::OUTFIT_SIZE + build::OUTFIT_ITEM_SIZE * OutfitStore::ITEMS_MAX) +
         ASSET_RECORD_SIZE * ASSET_RECORDS_MAX;
}

}  // namespace

OutfitStore::OutfitStore(GameImage& image, World& world, const Wardrobe& wardrobe, const OutfitOptions& options)
    : CommandHandlers(image, ground_commands_),
      image_(image),
      world_(world),
      wardrobe_(wardrobe),
      options_(options),
      heap_(heap_size(options.capacity)) {
  // The upper limit keeps each number within the 16 bits that references and Life records give it,
  // and lets take return it as a non-negative int32_t.
  if (options_.capacity == 0 || options_.capacity > 0x7FFF) world_fatal("outfit store capacity out of range");
  header_ = heap_.alloc(build::OUTFIT_STORE_SIZE);
  outfits_mem_ = heap_.alloc(size_t{build::OUTFIT_SIZE} * options_.capacity);
  outfits_.resize(options_.capacity);
  for (uint32_t n = 0; n < options_.capacity; ++n) {
    uint8_t* items = heap_.alloc(size_t{build::OUTFIT_ITEM_SIZE} * ITEMS_MAX);
    // Each outfit gets its item array for good. write reads this pointer back to find where the
    // items go, so it has to be set before any outfit is taken.
    put<uint64_t>(outfits_mem_ + size_t{n} * build::OUTFIT_SIZE + build::OUTFIT_ITEMS,
                  reinterpret_cast<uint64_t>(items));
  }
  put<uint64_t>(header_ + build::OUTFIT_STORE_OUTFITS, reinterpret_cast<uint64_t>(outfits_mem_));
  put<uint32_t>(header_ + build::OUTFIT_STORE_CAPACITY, options_.capacity);
  image_.set_place(build::OUTFIT_STORE_PLACE, address());
  install<build::CMD_OUTFIT_ALLOC, &OutfitStore::cmd_alloc>();
  install<build::CMD_OUTFIT_ADD_ITEM, &OutfitStore::cmd_add_item>();
  install<build::CMD_OUTFIT_REMOVE_PIECE, &OutfitStore::cmd_remove_piece>();
  install<build::CMD_OUTFIT_FROM_PED, &OutfitStore::cmd_from_ped>();
  install<build::CMD_OUTFIT_REF, &OutfitStore::cmd_ref>();
  install<build::CMD_OUTFIT_STREAMED, &OutfitStore::cmd_streamed>();
  install<build::CMD_OUTFIT_APPLY, &OutfitStore::cmd_apply>();
  install<build::CMD_OUTFIT_RELEASE, &OutfitStore::cmd_release>();
  image_.bind<build::FN_OUTFIT_STREAM, &OutfitStore::outfit_stream>(this);
  image_.bind<build::FN_PIECE_KNOWN, &OutfitStore::piece_known>(this);
  image_.bind<build::FN_PIECE_ASSET, &OutfitStore::piece_asset>(this);
  image_.bind<build::FN_ASSET_REQUEST, &OutfitStore::asset_request>(this);
  // Worn items are keyed by kind, slot and generation, so a new ped in a reused slot with another
  // generation doesn't inherit clothes. Erasing here keeps the map from growing with peds that are
  // gone.
  world_.on_remove([this](EntityId gone) { worn_.erase(key(gone)); });
}

OutfitStore::~OutfitStore() {
  // Cleared only while the place still leads to this store, so that a store set there since is
  // left alone.
  if (image_.place(build::OUTFIT_STORE_PLACE) == address()) image_.set_place(build::OUTFIT_STORE_PLACE, 0);
}

// ---- Worn items ----

void OutfitStore::wear(EntityId ped, std::vector<GameItem> items) {
  if (!world_.exists(ped) || ped.kind != build::KIND_PED) world_fatal("wear: no such ped");
  worn_[key(ped)] = std::move(items);
}

std::vector<GameItem> OutfitStore::worn(EntityId ped) const {
  auto it = worn_.find(key(ped));
  return it == worn_.end() || !world_.exists(ped) ? std::vector<GameItem>{} : it->second;
}

// Without a list, the stripped pieces are worked out from what the ped wears now. The new item
// goes to the end of the list, even when it replaces the same piece from the middle.
void OutfitStore::equip(EntityId ped, GameItem item, std::optional<std::vector<uint32_t>> strips) {
  std::vector<GameItem> items = worn(ped);
  if (!strips) {
    std::vector<uint32_t> pieces;
    for (const GameItem& i : items) pieces.push_back(i.piece);
    strips = stripped_by(wardrobe_, item.piece, pieces);
  }
  std::erase_if(items, [&](const GameItem& i) {
    return i.piece == item.piece || std::find(strips->begin(), strips->end(), i.piece) != strips->end();
  });
  items.push_back(item);
  wear(ped, std::move(items));
}

void OutfitStore::take_off(EntityId ped, uint32_t piece) {
  std::vector<GameItem> items = worn(ped);
  std::erase_if(items, [&](const GameItem& i) { return i.piece == piece; });
  wear(ped, std::move(items));
}

void OutfitStore::dress_as_default(EntityId ped, Wardrobe& wardrobe) {
  const Catalogue& cat = wardrobe.catalogue();
  ModelId model = world_.model(ped);
  std::vector<GameItem> items;
  if (model == models::JASON || model == models::LUCIA) {
    for (auto [piece, variant] : cat.lead_outfit(model == models::JASON ? LEAD_JASON : LEAD_LUCIA))
      items.push_back({piece, variant});
  } else {
    // One set per model and slot, a piece of each category it has, up to five.
    uint32_t set = static_cast<uint32_t>((model ^ (model >> 29) ^ ped.slot * 0x9E37u) % cat.npc_sets().size());
    wardrobe.make_resident(set);
    std::vector<uint32_t> categories;
    for (uint32_t piece : cat.npc_sets()[set].pieces) {
      const PieceInfo& info = *cat.find(piece);
      if (std::find(categories.begin(), categories.end(), info.category) != categories.end()) continue;
      categories.push_back(info.category);
      items.push_back({piece, info.variants.back()});
      if (items.size() == 5) break;
    }
  }
  wear(ped, std::move(items));
}

// ---- The pool ----

int32_t OutfitStore::take(bool by_game) {
  for (uint32_t n = 0; n < outfits_.size(); ++n) {
    Outfit& o = outfits_[n];
    if (o.in_use) continue;
    o = Outfit{};
    o.in_use = true;
    o.game_held = by_game;
    o.life = NO_LIFE;
    if (!by_game) {
      o.life = lives_.size();
      lives_.push_back(Life{static_cast<uint16_t>(n), now_, std::nullopt});
    }
    write(static_cast<uint16_t>(n));
    return static_cast<int32_t>(n);
  }
  return -1;
}

void OutfitStore::game_takes(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (take(true) < 0) break;
}

void OutfitStore::game_returns_all() {
  for (uint32_t n = 0; n < outfits_.size(); ++n)
    if (outfits_[n].in_use && outfits_[n].game_held) {
      outfits_[n] = Outfit{};
      write(static_cast<uint16_t>(n));
    }
}

std::vector<OutfitStore::Life> OutfitStore::leaks() const {
  std::vector<Life> out;
  for (const Life& l : lives_)
    if (!l.released_at) out.push_back(l);
  return out;
}

uint32_t OutfitStore::in_use() const {
  return static_cast<uint32_t>(
      std::count_if(outfits_.begin(), outfits_.end(), [](const Outfit& o) { return o.in_use; }));
}

std::vector<GameItem> OutfitStore::items(uint16_t number) const {
  return number < outfits_.size() ? outfits_[number].items : std::vector<GameItem>{};
}

// Copies one outfit into game memory and must follow each change to it. Only the first item-count
// entries are written, so older values may remain beyond the count. The items must not exceed
// ITEMS_MAX, the size of the array; cmd_add_item and cmd_from_ped see to that.
void OutfitStore::write(uint16_t number) {
  const Outfit& o = outfits_[number];
  uint8_t* at = outfits_mem_ + size_t{number} * build::OUTFIT_SIZE;
  uint64_t items_address;
  std::memcpy(&items_address, at + build::OUTFIT_ITEMS, 8);
  auto* items = reinterpret_cast<uint8_t*>(items_address);
  for (size_t i = 0; i < o.items.size(); ++i) {
    put<uint32_t>(items + i * build::OUTFIT_ITEM_SIZE + build::OUTFIT_ITEM_PIECE, o.items[i].piece);
    put<uint32_t>(items + i * build::OUTFIT_ITEM_SIZE + build::OUTFIT_ITEM_VARIANT, o.items[i].variant);
  }
  put<uint32_t>(at + build::OUTFIT_IN_USE, o.in_use ? 1 : 0);
  put<uint32_t>(at + build::OUTFIT_ITEM_COUNT, static_cast<uint32_t>(o.items.size()));
}

// False if streaming was not started since the last change, or if no streaming time is set.
// Started at 1000 with 100 ms, it turns true at 1100.
bool OutfitStore::streamed(const Outfit& o) const {
  return o.stream_started && options_.stream_ms && now_ - *o.stream_started >= *options_.stream_ms;
}

bool OutfitStore::lock_held() const {
  uint64_t word;
  std::memcpy(&word, header_ + build::OUTFIT_STORE_LOCK, 8);
  return word != 0;
}

// ---- Commands ----

OutfitStore::Outfit* OutfitStore::taken(uint64_t number, const char* name) {
  if (number < outfits_.size() && outfits_[number].in_use) {
    if (!outfits_[number].game_held) return &outfits_[number];
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s: outfit %lld is not the caller's", name, static_cast<long long>(number));
  protocol_error(buf);
  return nullptr;
}

void OutfitStore::cmd_alloc(CallContext& ctx) {
  if (!expect(ctx, 0, 1, "outfit_alloc")) return;
  // Widened with its sign, so a full pool reads as -1 in the 64-bit result too.
  ctx.results[0] = static_cast<uint64_t>(static_cast<int64_t>(take(false)));
}

void OutfitStore::cmd_add_item(CallContext& ctx) {
  if (!expect(ctx, 2, 1, "outfit_add_item")) return;
  ctx.results[0] = 0;
  Outfit* o = taken(ctx.args[0], "outfit_add_item");
  if (o == nullptr) return;
  // One argument carries both halves: 0x000000020000000A is piece 10 in variant 2.
  GameItem item{static_cast<uint32_t>(ctx.args[1]), static_cast<uint32_t>(ctx.args[1] >> 32)};
  if (!wardrobe_.knows(item.piece, item.variant) || (o->model && !wardrobe_.fits(item.piece, *o->model)) ||
      o->items.size() >= ITEMS_MAX)
    return;
  o->items.push_back(item);
  // Changed contents have to stream again, so the outfit can't be applied until outfit_stream is
  // called once more. The other edits do the same.
  o->stream_started.reset();
  write(static_cast<uint16_t>(ctx.args[0]));
  ctx.results[0] = 1;
}

void OutfitStore::cmd_remove_piece(CallContext& ctx) {
  if (!expect(ctx, 2, 1, "outfit_remove_piece")) return;
  ctx.results[0] = 0;
  Outfit* o = taken(ctx.args[0], "outfit_remove_piece");
  if (o == nullptr) return;
  auto piece = static_cast<uint32_t>(ctx.args[1]);
  // Takes out every copy of the piece, whatever its variant. When none is there, the result is 0
  // and streaming carries on undisturbed.
  auto end = std::remove_if(o->items.begin(), o->items.end(), [&](const GameItem& i) { return i.piece == piece; });
  if (end == o->items.end()) return;
  o->items.erase(end, o->items.end());
  o->stream_started.reset();
  write(static_cast<uint16_t>(ctx.args[0]));
  ctx.results[0] = 1;
}

void OutfitStore::cmd_from_ped(CallContext& ctx) {
  if (!expect(ctx, 3, 1, "outfit_from_ped")) return;
  ctx.results[0] = 0;
  Outfit* o = taken(ctx.args[2], "outfit_from_ped");
  if (o == nullptr) return;
  auto ped = world_.entity_of_handle(ctx.args[0], static_cast<uint32_t>(ctx.args[1]));
  if (!ped || ped->kind != build::KIND_PED) return;
  o->items = worn(*ped);
  if (o->items.size() > ITEMS_MAX) o->items.resize(ITEMS_MAX);
  // From here on cmd_add_item refuses pieces that don't fit this body. An outfit never read from a
  // ped has no model and skips that check.
  o->model = world_.model(*ped);
  o->stream_started.reset();
  write(static_cast<uint16_t>(ctx.args[2]));
  ctx.results[0] = 1;
}

void OutfitStore::cmd_ref(CallContext& ctx) {
  if (!expect(ctx, 1, 2, "outfit_ref")) return;
  ctx.results[0] = ctx.results[1] = 0;
  Outfit* o = taken(ctx.args[0], "outfit_ref");
  if (o == nullptr) return;
  ctx.results[0] = address();
  // The life sits above the 16-bit number: life 3 of number 5 gives 0x30005. When the number is
  // released and taken again, it gets a new life, so an old reference no longer matches.
  ctx.results[1] = uint64_t{o->life} << 16 | (ctx.args[0] & 0xFFFF);
}

void OutfitStore::cmd_streamed(CallContext& ctx) {
  if (!expect(ctx, 2, 1, "outfit_streamed")) return;
  ctx.results[0] = 0;
  uint64_t number = ctx.args[1] & 0xFFFF;
  Outfit* o = ctx.args[0] == address() ? taken(number, "outfit_streamed") : nullptr;
  // A number in use again under another life means a stale reference. When taken returned null it
  // has already recorded its own error, so only a wrong store address is reported here.
  if (o == nullptr || o->life != ctx.args[1] >> 16) {
    if (o) protocol_error("outfit_streamed: a reference to an outfit released since");
    else if (ctx.args[0] != address()) protocol_error("outfit_streamed: not an outfit reference");
    return;
  }
  ctx.results[0] = streamed(*o);
}

void OutfitStore::cmd_apply(CallContext& ctx) {
  if (!expect(ctx, 5, 1, "outfit_apply")) return;
  ctx.results[0] = 0;
  if (ctx.args[4] != 0) protocol_error("outfit_apply: the last argument is not 0");
  uint64_t number = ctx.args[3] & 0xFFFF;
  Outfit* o = ctx.args[2] == address() ? taken(number, "outfit_apply") : nullptr;
  if (o == nullptr || o->life != ctx.args[3] >> 16) {
    protocol_error("outfit_apply: not a reference to a live outfit");
    return;
  }
  // Applying too early is a protocol error, while a handle that leads to no ped merely gives 0.
  if (!streamed(*o)) {
    protocol_error("outfit_apply: the outfit has not streamed in");
    return;
  }
  auto ped = world_.entity_of_handle(ctx.args[0], static_cast<uint32_t>(ctx.args[1]));
  if (!ped || ped->kind != build::KIND_PED) return;
  // A lead's body sheds what doesn't fit it.
  std::vector<GameItem> items;
  ModelId model = world_.model(*ped);
  for (const GameItem& i : o->items)
    if (wardrobe_.fits(i.piece, model)) items.push_back(i);
  worn_[key(*ped)] = std::move(items);
  ctx.results[0] = 1;
}

void OutfitStore::cmd_release(CallContext& ctx) {
  if (!expect(ctx, 1, 0, "outfit_release")) return;
  uint64_t number = ctx.args[0];
  // Checked by hand and not through taken, because bad releases go to a list of their own. Ruling
  // out game-held outfits also keeps NO_LIFE from being used as an index below.
  if (number >= outfits_.size() || !outfits_[number].in_use || outfits_[number].game_held) {
    double_releases_.push_back(BadRelease{static_cast<int64_t>(number), now_});
    return;
  }
  lives_[outfits_[number].life].released_at = now_;
  outfits_[number] = Outfit{};
  write(static_cast<uint16_t>(number));
}

// ---- Game functions ----

uint8_t OutfitStore::outfit_stream(uint32_t number, uint32_t mode, const void* block_a, const void* block_b) {
  Outfit* o = taken(number, "outfit_stream");
  if (o == nullptr) return 0;
  static const uint8_t zeros[build::OUTFIT_STREAM_BLOCK_SIZE] = {};
  if (mode != build::OUTFIT_STREAM_MODE || block_a == nullptr || block_b == nullptr ||
      std::memcmp(block_a, zeros, sizeof zeros) != 0 || std::memcmp(block_b, zeros, sizeof zeros) != 0) {
    protocol_error("outfit_stream: not mode 6 with two blocks of zeros");
    return 0;
  }
  // Refusal and an empty outfit are ordinary failures, with no protocol error. A repeated
  // successful call restarts the clock from now.
  if (refuse_streaming_ || o->items.empty()) return 0;
  o->stream_started = now_;
  return 1;
}

uint8_t OutfitStore::piece_known(uint64_t zero, uint32_t piece, uint32_t variant) {
  if (zero != 0) protocol_error("piece_known: the first argument is not 0");
  return wardrobe_.knows(piece, variant);
}

// Gives each known pair one record, made on first request and returned again afterwards. The two
// maps mirror each other: one finds the record for a pair, the other lets asset_request turn an
// address back into its pair. A missing lock is recorded but doesn't stop the lookup.
uint64_t OutfitStore::piece_asset(uint32_t piece, uint32_t variant) {
  if (!lock_held()) protocol_error("piece_asset: the outfit store's lock is not held");
  if (!wardrobe_.knows(piece, variant)) return 0;
  auto k = std::make_pair(piece, variant);
  auto it = asset_of_.find(k);
  if (it != asset_of_.end()) return it->second;
  // The limit is the number of records heap_size made room for.
  if (asset_of_.size() >= ASSET_RECORDS_MAX) world_fatal("piece_asset: out of asset records");
  uint8_t* record = heap_.alloc(ASSET_RECORD_SIZE);
  put<uint32_t>(record, piece);
  put<uint32_t>(record + 4, variant);
  auto a = reinterpret_cast<uint64_t>(record);
  asset_of_[k] = a;
  asset_records_[a] = k;
  return a;
}

void OutfitStore::asset_request(uint64_t record) {
  if (!lock_held()) protocol_error("asset_request: the outfit store's lock is not held");
  auto it = asset_records_.find(record);
  if (it == asset_records_.end()) {
    protocol_error("asset_request: not an asset record");
    return;
  }
  // Counted by piece and variant, not by address, so tests can look requests up without knowing
  // the record.
  ++asset_requests_[it->second];
}

}  // namespace gamesim
