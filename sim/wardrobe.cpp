/*
 * Lays out wardrobe data in the game's own memory format and answers its three calls for NPC
 * clothing sets. A catalogue built once from generated tables is the source; piece records, names
 * and categories are written from it into heap tables whose addresses are published at places in
 * the image. Changes go into ordinary containers first, then the table concerned is written again
 * from them, with any requested registry or category damage applied last. Player pieces are
 * registered from the start, while a set's pieces arrive when a request for it loads or it is made
 * resident, and leave when a release finds nothing else holding the set.
 */
#include "sim/wardrobe.h"

#include "sim/world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gamesim {
namespace {

struct NpcSetRow {
  uint64_t id;
  uint32_t key;
  const char* name;
};
// The same generated list is included three times, and each time two of its three macros expand to
// nothing, so each array picks out one kind of line. The index argument is dropped: a set's number
// is its position in this array, so the order of the lines matters.
constexpr NpcSetRow NPC_SET_ROWS[] = {
#define NPC_SET(index, id, key, name) {id, key, name},
#define NPC_CATEGORY(hash, player, name)
#define NPC_PIECE(piece, set, category, flag, name)
#include "npc_wardrobe.inc"
#undef NPC_SET
#undef NPC_CATEGORY
#undef NPC_PIECE
};
struct NpcCategoryRow {
  uint32_t hash;
  bool player;
};
constexpr NpcCategoryRow NPC_CATEGORY_ROWS[] = {
#define NPC_SET(index, id, key, name)
#define NPC_CATEGORY(hash, player, name) {hash, player != 0},
#define NPC_PIECE(piece, set, category, flag, name)
#include "npc_wardrobe.inc"
#undef NPC_SET
#undef NPC_CATEGORY
#undef NPC_PIECE
};
struct NpcPieceRow {
  // Both are positions in the two arrays above, not hashes. The Catalogue constructor uses them as
  // indexes without a range check.
  uint32_t piece;
  uint16_t set;
  uint16_t category;
  const char* name;
};
constexpr NpcPieceRow NPC_PIECE_ROWS[] = {
#define NPC_SET(index, id, key, name)
#define NPC_CATEGORY(hash, player, name)
#define NPC_PIECE(piece, set, category, flag, name) {piece, set, category, name},
#include "npc_wardrobe.inc"
#undef NPC_SET
#undef NPC_CATEGORY
#undef NPC_PIECE
};

// The generated player wardrobe, a row for each of its lines.
struct PlayerRow {
  enum Kind : uint8_t { Piece, Variant, Attribute, Outfit } kind;
  // What these hold depends on kind: a piece's hash, category, parent and leads; a piece and one
  // variant; a piece, attribute number, kind and tag; or a lead, piece and variant. Fields a kind
  // doesn't use are 0.
  uint32_t a, b, c, d;
  const char* name;
};
constexpr PlayerRow PLAYER_ROWS[] = {
#define PLAYER_PIECE(piece, category, parent, leads, name) {PlayerRow::Piece, piece, category, parent, leads, name},
#define PLAYER_VARIANT(piece, variant) {PlayerRow::Variant, piece, variant, 0, 0, nullptr},
#define PLAYER_ATTRIBUTE(piece, n, kind, tag) {PlayerRow::Attribute, piece, n, kind, tag, nullptr},
#define PLAYER_OUTFIT(lead, piece, variant) {PlayerRow::Outfit, lead, piece, variant, 0, nullptr},
#include "player_wardrobe.inc"
#undef PLAYER_PIECE
#undef PLAYER_VARIANT
#undef PLAYER_ATTRIBUTE
#undef PLAYER_OUTFIT
};

// NPC pieces come in a few plain variants.
std::vector<uint32_t> npc_variants(uint32_t piece) {
  // One to four variants, numbered from 0 and picked by the hash so that each run gives the same
  // ones. For 0x12345678 the shift gives 0x123456, which is 2 modulo 4, so the piece has three
  // variants: 0, 1 and 2.
  std::vector<uint32_t> v(1 + (piece >> 8) % 4);
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = i;
  return v;
}

constexpr uint32_t FIRST_REGISTRY_CAPACITY = 1024;
constexpr uint32_t FIRST_NAMES_CAPACITY = 1024;
constexpr uint32_t SET_HANDLE_VALID = 0x8000;   // the game's own bit above the 14-bit handle
constexpr size_t HEAP_SIZE = size_t{16} << 20;  // names, records and their lists

}  // namespace

// ---- Catalogue ----

const Catalogue& Catalogue::get() {
  // Built on the first call and shared by every caller after that, so it must stay unchanged;
  // pieces that a test adds are kept in the Wardrobe instead.
  static const Catalogue catalogue;
  return catalogue;
}

Catalogue::Catalogue() {
  // Sets come before pieces because each piece row below appends itself to sets_ by index.
  for (const NpcSetRow& s : NPC_SET_ROWS) sets_.push_back(NpcSetInfo{s.id, s.key, s.name, {}});
  for (const NpcPieceRow& r : NPC_PIECE_ROWS) {
    PieceInfo& p = pieces_[r.piece];
    p.piece = r.piece;
    p.category = NPC_CATEGORY_ROWS[r.category].hash;
    p.variants = npc_variants(r.piece);
    p.npc_set = r.set;
    p.name = r.name;
    sets_[r.set].pieces.push_back(r.piece);
  }
  for (const PlayerRow& r : PLAYER_ROWS) {
    if (r.kind != PlayerRow::Piece) continue;
    // Pieces of both kinds share one map, so a common hash would let the player row overwrite the
    // NPC piece's fields while its set still listed it. Stopping here keeps the two groups apart.
    if (pieces_.count(r.a)) world_fatal("a player piece shares its hash with an NPC piece");
    PieceInfo& p = pieces_[r.a];
    p.piece = r.a;
    p.category = r.b;
    p.parent = r.c;
    p.leads = static_cast<uint8_t>(r.d);
    p.name = r.name;
    player_.push_back(r.a);
  }
  // Ascending order makes searches over player pieces, such as sports_piece, independent of the
  // order of the generated lines.
  std::sort(player_.begin(), player_.end());
  // A second pass, so a variant or attribute line may stand before its piece's own line. One that
  // names a piece absent from both tables makes at() throw.
  for (const PlayerRow& r : PLAYER_ROWS) {
    if (r.kind == PlayerRow::Variant) pieces_.at(r.a).variants.push_back(r.b);
    if (r.kind == PlayerRow::Attribute) {
      auto& attributes = pieces_.at(r.a).attributes;
      // Lines with the same attribute number add tags to one attribute: two lines numbered 0 give
      // one attribute with two tags. A first line numbered 2 grows the list to three, leaving 0
      // and 1 empty until their own lines come.
      if (attributes.size() <= r.b) attributes.resize(r.b + 1);
      attributes[r.b].kind = r.c;
      attributes[r.b].tags.push_back(r.d);
    }
    if (r.kind == PlayerRow::Outfit) outfits_[r.a == LEAD_JASON ? 0 : 1].emplace_back(r.b, r.c);
  }
}

const PieceInfo* Catalogue::find(uint32_t piece) const {
  auto it = pieces_.find(piece);
  return it == pieces_.end() ? nullptr : &it->second;
}

const std::vector<std::pair<uint32_t, uint32_t>>& Catalogue::lead_outfit(uint8_t lead) const {
  return outfits_[lead == LEAD_JASON ? 0 : 1];
}

// ---- Game memory ----

GameHashTable::GameHashTable(GameHeap& heap, uint32_t min_capacity) {
  // The header is allocated once and keeps its address for the table's life; only the entry array
  // is replaced when the table grows. The starting capacity must be a power of two, because
  // probing wraps with capacity - 1 as a mask.
  header_ = heap.alloc(build::HASH_TABLE_SIZE);
  capacity_ = min_capacity;
  entries_ = static_cast<uint8_t*>(map_pages(size_t{capacity_} * build::HASH_ENTRY_SIZE, Access::ReadWrite));
  write({});
}

GameHashTable::~GameHashTable() { unmap_pages(entries_, size_t{capacity_} * build::HASH_ENTRY_SIZE); }

// Replaces the whole content instead of editing entries, so removals leave no gaps in probe
// chains. Pointers from entry_of don't outlast a write: entries may land elsewhere, and growth
// unmaps the old array.
void GameHashTable::write(const std::map<uint32_t, uint64_t>& values) {
  // Doubles until the table is at most half full or at its largest size: 512 values fit in 1024
  // entries, 513 need 2048. It never shrinks again.
  uint32_t want = capacity_;
  while (values.size() * 2 > want && want < build::HASH_TABLE_CAPACITY_MAX) want *= 2;
  // At least one entry must stay empty, or the search for a free one below could run forever.
  if (values.size() >= want) world_fatal("game hash table full");
  if (want != capacity_) {
    // The game moves to a bigger array; the old one is gone.
    unmap_pages(entries_, size_t{capacity_} * build::HASH_ENTRY_SIZE);
    capacity_ = want;
    entries_ = static_cast<uint8_t*>(map_pages(size_t{capacity_} * build::HASH_ENTRY_SIZE, Access::ReadWrite));
  } else {
    std::memset(entries_, 0, size_t{capacity_} * build::HASH_ENTRY_SIZE);
  }
  for (const auto& [key, value] : values) {
    if (key == 0) continue;  // the empty key: the game never stores it
    uint32_t i = build::hash_table_slot(key, capacity_);
    // Linear probing: a zero key marks a free entry, and a taken one sends the search to the next,
    // wrapping at the end. This relies on the array being all zero beforehand, which is why the
    // unchanged-size branch clears it.
    while (std::memcmp(entries_ + size_t{i} * build::HASH_ENTRY_SIZE + build::HASH_ENTRY_KEY, "\0\0\0\0", 4) != 0)
      i = (i + 1) & (capacity_ - 1);
    uint8_t* e = entries_ + size_t{i} * build::HASH_ENTRY_SIZE;
    put<uint32_t>(e + build::HASH_ENTRY_KEY, key);
    put<uint64_t>(e + build::HASH_ENTRY_VALUE, value);
  }
  put<uint32_t>(header_ + build::HASH_TABLE_CAPACITY, capacity_);
  // A zero key was skipped above, so it is left out of the count too: four values with one under
  // key 0 give a count of 3.
  put<uint32_t>(header_ + build::HASH_TABLE_COUNT, static_cast<uint32_t>(values.size() - values.count(0)));
  put<uint64_t>(header_ + build::HASH_TABLE_ENTRIES, addr(entries_));
}

// Follows the same probe path as write and gives up at the first empty entry, since write would
// have used that one for the key. Key 0 is refused because it would match an empty entry. The
// result points into the live array, so a caller can damage the entry in place.
uint8_t* GameHashTable::entry_of(uint32_t key) const {
  if (key == 0) return nullptr;
  for (uint32_t i = build::hash_table_slot(key, capacity_), n = 0; n < capacity_; i = (i + 1) & (capacity_ - 1), ++n) {
    uint8_t* e = entries_ + size_t{i} * build::HASH_ENTRY_SIZE;
    uint32_t k;
    std::memcpy(&k, e + build::HASH_ENTRY_KEY, 4);
    if (k == key) return e;
    if (k == 0) return nullptr;
  }
  return nullptr;
}

// ---- Wardrobe ----

Wardrobe::Wardrobe(GameImage& image, const WardrobeOptions& options)
    : image_(image),
      catalogue_(Catalogue::get()),
      options_(options),
      heap_(HEAP_SIZE),
      registry_(heap_, FIRST_REGISTRY_CAPACITY),
      names_(heap_, FIRST_NAMES_CAPACITY) {
  // Only player pieces are registered at the start. Names, in contrast, are written for every
  // catalogue piece, so an NPC piece has a name even while its set is not loaded.
  for (uint32_t piece : catalogue_.player_pieces()) registry_pieces_.insert(piece);
  write_registry();
  for (const auto& [piece, info] : catalogue_.pieces()) {
    auto* name = heap_.alloc(info.name.size() + 1);
    std::memcpy(name, info.name.data(), info.name.size());
    name_values_[piece] = addr(name);
  }
  write_names();
  for (const NpcCategoryRow& c : NPC_CATEGORY_ROWS) categories_[c.hash] = c.player;
  category_header_ = heap_.alloc(build::CATEGORY_TABLE_SIZE);
  write_category_table();
  image_.bind<build::FN_SET_REQUEST, &Wardrobe::set_request>(this);
  image_.bind<build::FN_SET_LOADED, &Wardrobe::set_loaded>(this);
  image_.bind<build::FN_SET_RELEASE, &Wardrobe::set_release>(this);
}

Wardrobe::~Wardrobe() {
  // Each place is cleared only if it still holds this object's table, so an address that something
  // else has put there since is left alone.
  if (image_.place(build::WARDROBE_REGISTRY_PLACE) == registry_.header())
    image_.set_place(build::WARDROBE_REGISTRY_PLACE, 0);
  if (image_.place(build::PIECE_NAMES_PLACE) == names_.header()) image_.set_place(build::PIECE_NAMES_PLACE, 0);
  if (image_.place(build::CATEGORY_TABLE_PLACE) == addr(category_header_))
    image_.set_place(build::CATEGORY_TABLE_PLACE, 0);
}

const PieceInfo* Wardrobe::find(uint32_t piece) const {
  // An added piece hides the catalogue's piece with the same hash. Lookups that should see such
  // changes must come through here and not ask the catalogue directly.
  auto it = added_.find(piece);
  return it != added_.end() ? &it->second : catalogue_.find(piece);
}

void Wardrobe::add_piece(PieceInfo info) {
  // The hash and name are copied out first because info is moved from below.
  uint32_t piece = info.piece;
  std::string name = info.name;
  added_[piece] = std::move(info);
  records_.erase(piece);  // written afresh for the new form
  registry_pieces_.insert(piece);
  write_registry();
  set_piece_name(piece, name);
}

bool Wardrobe::knows(uint32_t piece, uint32_t variant) const {
  const PieceInfo* p = find(piece);
  return p && std::find(p->variants.begin(), p->variants.end(), variant) != p->variants.end();
}

bool Wardrobe::fits(uint32_t piece, uint64_t model) const {
  const PieceInfo* p = find(piece);
  if (p == nullptr) return false;
  // leads is a set of bits, so one piece can fit both leads. Models other than these two are not
  // restricted and accept any known piece.
  if (model == models::JASON) return p->leads & LEAD_JASON;
  if (model == models::LUCIA) return p->leads & LEAD_LUCIA;
  return true;
}

const PieceInfo* Wardrobe::sports_piece(uint32_t category, uint64_t model) const {
  // Category 0 matches nothing, and a piece without variants is passed over because there would be
  // nothing to wear.
  auto usable = [&](const PieceInfo& p) {
    bool sports = std::any_of(p.attributes.begin(), p.attributes.end(), [](const PieceAttribute& a) {
      return a.kind == SPORTS_KIND && std::find(a.tags.begin(), a.tags.end(), SPORTS_TAG) != a.tags.end();
    });
    return category != 0 && p.category == category && sports && !p.variants.empty() && fits(p.piece, model);
  };
  for (const auto& [piece, info] : added_)
    if (usable(info)) return &info;
  // A player piece that has an added form is skipped, since that form was already judged above and
  // the catalogue's version no longer applies. Among the rest the lowest hash wins.
  for (uint32_t piece : catalogue_.player_pieces())
    if (!added_.count(piece) && usable(*catalogue_.find(piece))) return catalogue_.find(piece);
  return nullptr;
}

// Builds the record once and returns the same address afterwards, so damage written inside a
// record survives later registry writes until the cache entry is dropped. The piece must be known
// to find, whose result is used without a check.
uint64_t Wardrobe::record_of(uint32_t piece) {
  auto it = records_.find(piece);
  if (it != records_.end()) return it->second;
  const PieceInfo& info = *find(piece);
  uint8_t* r = heap_.alloc(build::WARDROBE_RECORD_SIZE);
  put<uint32_t>(r + build::WARDROBE_RECORD_PIECE, piece);
  put<uint32_t>(r + build::WARDROBE_RECORD_CATEGORY, info.category);
  put<uint32_t>(r + build::WARDROBE_RECORD_PARENT, info.parent);
  uint8_t* variants = heap_.alloc(4 * info.variants.size());
  for (size_t i = 0; i < info.variants.size(); ++i) put<uint32_t>(variants + 4 * i, info.variants[i]);
  put<uint32_t>(r + build::WARDROBE_RECORD_VARIANT_COUNT, static_cast<uint32_t>(info.variants.size()));
  put<uint64_t>(r + build::WARDROBE_RECORD_VARIANTS, addr(variants));
  // Attributes are a nested list: the record points to an array of fixed-size attributes, and each
  // of those points to its own array of 32-bit tags.
  uint8_t* attributes = heap_.alloc(size_t{build::WARDROBE_ATTRIBUTE_SIZE} * info.attributes.size());
  for (size_t i = 0; i < info.attributes.size(); ++i) {
    const PieceAttribute& a = info.attributes[i];
    uint8_t* at = attributes + i * build::WARDROBE_ATTRIBUTE_SIZE;
    uint8_t* tags = heap_.alloc(4 * a.tags.size());
    for (size_t t = 0; t < a.tags.size(); ++t) put<uint32_t>(tags + 4 * t, a.tags[t]);
    put<uint32_t>(at + build::WARDROBE_ATTRIBUTE_KIND, a.kind);
    put<uint32_t>(at + build::WARDROBE_ATTRIBUTE_TAG_COUNT, static_cast<uint32_t>(a.tags.size()));
    put<uint64_t>(at + build::WARDROBE_ATTRIBUTE_TAGS, addr(tags));
  }
  put<uint32_t>(r + build::WARDROBE_RECORD_ATTRIBUTE_COUNT, static_cast<uint32_t>(info.attributes.size()));
  put<uint64_t>(r + build::WARDROBE_RECORD_ATTRIBUTES, addr(attributes));
  records_[piece] = addr(r);
  return addr(r);
}

// Rebuilds the table from registry_pieces_ and then applies the damage list in order. Damage has
// to come last, because the write restores the header and entry values, and it is repeated on each
// write so that loading a set doesn't quietly mend the registry.
void Wardrobe::write_registry() {
  std::map<uint32_t, uint64_t> values;
  for (uint32_t piece : registry_pieces_) values[piece] = record_of(piece);
  registry_.write(values);
  uint8_t* header = reinterpret_cast<uint8_t*>(registry_.header());
  image_.set_place(build::WARDROBE_REGISTRY_PLACE, registry_.header());
  for (const auto& [damage, piece] : damage_) {
    uint8_t* entry = registry_.entry_of(piece);
    uint8_t* record = nullptr;
    // A piece that isn't registered has no entry, and damage aimed at it does nothing until a
    // later write finds it there.
    if (entry) {
      uint64_t r;
      std::memcpy(&r, entry + build::HASH_ENTRY_VALUE, 8);
      record = reinterpret_cast<uint8_t*>(r);
    }
    switch (damage) {
      case RegistryDamage::Absent:
        image_.set_place(build::WARDROBE_REGISTRY_PLACE, 0);
        break;
      case RegistryDamage::CapacityNotPowerOfTwo:
        put<uint32_t>(header + build::HASH_TABLE_CAPACITY, 1000);
        break;
      case RegistryDamage::CapacityTooLarge:
        // 131072 is 2 to the 17th, so this value passes a power-of-two test and can only be turned
        // down for its size.
        put<uint32_t>(header + build::HASH_TABLE_CAPACITY, 131072);
        break;
      case RegistryDamage::EntriesUnmapped:
        put<uint64_t>(header + build::HASH_TABLE_ENTRIES, image_.bad_memory(BadMemory::Unmapped));
        break;
      case RegistryDamage::RecordUnmapped:
        if (entry) put<uint64_t>(entry + build::HASH_ENTRY_VALUE, image_.bad_memory(BadMemory::Unmapped));
        break;
      case RegistryDamage::VariantsGuardPage:
        if (record) put<uint64_t>(record + build::WARDROBE_RECORD_VARIANTS, image_.bad_memory(BadMemory::GuardPage));
        break;
      case RegistryDamage::AttributesUnmapped:
        if (record) put<uint64_t>(record + build::WARDROBE_RECORD_ATTRIBUTES, image_.bad_memory(BadMemory::Unmapped));
        break;
      case RegistryDamage::TagsGuardPage:
        if (record) {
          uint64_t a;
          std::memcpy(&a, record + build::WARDROBE_RECORD_ATTRIBUTES, 8);
          uint32_t count;
          std::memcpy(&count, record + build::WARDROBE_RECORD_ATTRIBUTE_COUNT, 4);
          if (count > 0)
            put<uint64_t>(reinterpret_cast<uint8_t*>(a) + build::WARDROBE_ATTRIBUTE_TAGS,
                          image_.bad_memory(BadMemory::GuardPage));
        }
        break;
      case RegistryDamage::HugeCounts:
        if (record) {
          // The lists themselves keep their real length, so a reader that believed these counts
          // would run far past their end.
          put<uint32_t>(record + build::WARDROBE_RECORD_VARIANT_COUNT, 0xFFFFFFFFu);
          put<uint32_t>(record + build::WARDROBE_RECORD_ATTRIBUTE_COUNT, 0xFFFFFFFFu);
        }
        break;
      case RegistryDamage::ParentCycle:
        if (record) {
          // With no category of its own and itself as parent, the piece gives a reader that climbs
          // parents in search of a category a loop with no end.
          put<uint32_t>(record + build::WARDROBE_RECORD_CATEGORY, 0);
          put<uint32_t>(record + build::WARDROBE_RECORD_PARENT, piece);
        }
        break;
    }
  }
}

void Wardrobe::damage_registry(RegistryDamage damage, uint32_t piece) {
  damage_.emplace_back(damage, piece);
  write_registry();
}

void Wardrobe::repair_registry() {
  damage_.clear();
  // Records are written afresh: damage inside them goes too.
  records_.clear();
  write_registry();
}

void Wardrobe::unload_piece(uint32_t piece) {
  // The registry is written only if the piece was there. Its record stays cached, so loading it
  // again gives the same address.
  if (registry_pieces_.erase(piece)) write_registry();
}

void Wardrobe::load_piece(uint32_t piece) {
  // Stops early because record_of would dereference a null piece while writing the registry.
  if (find(piece) == nullptr) world_fatal("load_piece: the game has no such piece");
  if (registry_pieces_.insert(piece).second) write_registry();
}

// ---- Names ----

void Wardrobe::write_names() {
  names_.write(name_values_);
  image_.set_place(build::PIECE_NAMES_PLACE, names_.header());
}

void Wardrobe::set_piece_name(uint32_t piece, const std::string& bytes) {
  // The bytes are copied as given, with no check of their encoding, so tests can supply malformed
  // text. Each call takes new heap space, and the earlier name's bytes stay where they were.
  auto* name = heap_.alloc(bytes.size() + 1);
  std::memcpy(name, bytes.data(), bytes.size());
  name_values_[piece] = addr(name);
  write_names();
}

void Wardrobe::remove_piece_name(uint32_t piece) {
  name_values_.erase(piece);
  write_names();
}

void Wardrobe::point_piece_name_at(uint32_t piece, BadMemory kind) {
  name_values_[piece] = image_.bad_memory(kind);
  write_names();
}

// ---- The category table ----

void Wardrobe::write_category_table() {
  // A fresh records array each time (the game rebuilds it); the old one stays in the heap.
  uint8_t* records = heap_.alloc(size_t{build::CATEGORY_RECORD_SIZE} * categories_.size());
  size_t i = 0;
  for (const auto& [category, player] : categories_) {
    uint8_t* r = records + i++ * build::CATEGORY_RECORD_SIZE;
    put<uint32_t>(r + build::CATEGORY_RECORD_HASH, category);
    put<uint8_t>(r + build::CATEGORY_RECORD_PLAYER_WARDROBE, player ? 1 : 0);
  }
  put<uint32_t>(category_header_ + build::CATEGORY_TABLE_COUNT, static_cast<uint32_t>(categories_.size()));
  put<uint64_t>(category_header_ + build::CATEGORY_TABLE_RECORDS, addr(records));
  image_.set_place(build::CATEGORY_TABLE_PLACE, addr(category_header_));
  // Damage goes on after a complete, valid table, so each case spoils just one thing. Unlike the
  // registry's list, a single damage is held here and a new one replaces it.
  if (!category_damage_) return;
  switch (*category_damage_) {
    case CategoryTableDamage::Absent:
      image_.set_place(build::CATEGORY_TABLE_PLACE, 0);
      break;
    case CategoryTableDamage::Empty:
      put<uint32_t>(category_header_ + build::CATEGORY_TABLE_COUNT, 0);
      break;
    case CategoryTableDamage::TooManyRecords:
      // One more than the limit, the smallest count that breaks it; the records array isn't
      // enlarged to match.
      put<uint32_t>(category_header_ + build::CATEGORY_TABLE_COUNT, build::CATEGORY_TABLE_MAX + 1);
      break;
    case CategoryTableDamage::RecordsUnmapped:
      put<uint64_t>(category_header_ + build::CATEGORY_TABLE_RECORDS, image_.bad_memory(BadMemory::Unmapped));
      break;
  }
}

bool Wardrobe::category_in_player_wardrobe(uint32_t category) const {
  auto it = categories_.find(category);
  return it != categories_.end() && it->second;
}

void Wardrobe::set_category(uint32_t category, bool player_wardrobe) {
  categories_[category] = player_wardrobe;
  write_category_table();
}

void Wardrobe::damage_category_table(CategoryTableDamage damage) {
  category_damage_ = damage;
  write_category_table();
}

void Wardrobe::repair_category_table() {
  category_damage_.reset();
  write_category_table();
}

// ---- NPC sets ----

std::optional<uint64_t> Wardrobe::load_delay(uint32_t set) const {
  // A delay set for one set goes before the general option, even when it is empty. An empty delay
  // means that requests for the set don't finish loading.
  auto it = set_delays_.find(set);
  return it != set_delays_.end() ? it->second : options_.set_load_ms;
}

void Wardrobe::set_load_delay(uint32_t set, std::optional<uint64_t> ms) { set_delays_[set] = ms; }

bool Wardrobe::set_in_memory(uint32_t set) const {
  // A set is held by being resident or by any loaded request. A request still waiting doesn't
  // count.
  if (resident_.count(set)) return true;
  for (const auto& [handle, r] : requests_)
    if (r.set == set && r.loaded) return true;
  return false;
}

void Wardrobe::make_resident(uint32_t set) {
  if (set >= catalogue_.npc_sets().size()) world_fatal("make_resident: no such set");
  // Requests already open for the set aren't marked loaded by this; they still wait out their own
  // delay.
  resident_.insert(set);
  if (bring_in(set)) write_registry();
}

bool Wardrobe::bring_in(uint32_t set) {
  bool changed = false;
  // Inserts every piece even after the first change, and reports whether any was new so that
  // callers can skip a needless registry write. Writing is left to them, which lets advance bring
  // in several sets with one write.
  for (uint32_t piece : catalogue_.npc_sets()[set].pieces) changed |= registry_pieces_.insert(piece).second;
  return changed;
}

std::vector<Wardrobe::SetRequest> Wardrobe::open_set_requests() const {
  std::vector<SetRequest> out;
  for (const auto& [handle, r] : requests_) out.push_back(r);
  return out;
}

uint32_t Wardrobe::set_request(uint64_t id, uint32_t second_key, uint32_t flags) {
  // Wrong flags are recorded as a protocol error, but the request still goes ahead.
  if (flags != build::SET_REQUEST_FLAGS) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "set_request: flags %08X", flags);
    protocol_error(buf);
  }
  const auto& sets = catalogue_.npc_sets();
  uint32_t set = 0;
  while (set < sets.size() && !(sets[set].id == id && sets[set].second_key == second_key)) ++set;
  if (set == sets.size()) return 0;
  // Without this check the loop below would never find a free handle once all the nonzero ones
  // were in use.
  if (requests_.size() >= build::SET_HANDLE_MASK) return 0;  // every handle taken
  while (next_handle_ == 0 || requests_.count(next_handle_)) next_handle_ = (next_handle_ + 1) & build::SET_HANDLE_MASK;
  uint32_t handle = next_handle_;
  // Moving on past the handle just given means a released one isn't handed out again at once. Zero
  // is skipped by the loop above.
  next_handle_ = (next_handle_ + 1) & build::SET_HANDLE_MASK;
  // Only a resident set is loaded from the outset. If another request has already loaded the set,
  // this one still waits for its own delay, unless that is 0.
  SetRequest r{handle, set, now_, resident_.count(set) != 0};
  std::optional<uint64_t> delay = load_delay(set);
  if (delay && *delay == 0) r.loaded = true;
  requests_[handle] = r;
  ++set_requests_made_;
  if (r.loaded && bring_in(set)) write_registry();
  // The returned value carries the extra bit, while requests_ is keyed by the bare handle: handle
  // 5 is returned as 0x8005, and set_loaded and set_release expect 5.
  return SET_HANDLE_VALID | handle;
}

Wardrobe::SetRequest* Wardrobe::request(uint32_t handle, const char* call) {
  auto it = requests_.find(handle);
  if (it != requests_.end()) return &it->second;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s: no request %04X", call, handle);
  protocol_error(buf);
  return nullptr;
}

uint8_t Wardrobe::set_loaded(uint32_t handle) {
  const SetRequest* r = request(handle, "set_loaded");
  return r ? r->loaded : 0;
}

void Wardrobe::set_release(uint32_t handle) {
  const SetRequest* r = request(handle, "set_release");
  if (r == nullptr) return;
  // Copied out because erasing the request makes r dangle. The erase must also come before
  // set_in_memory, which would otherwise count this request and keep the pieces registered.
  uint32_t set = r->set;
  requests_.erase(handle);
  if (set_in_memory(set)) return;
  bool changed = false;
  for (uint32_t piece : catalogue_.npc_sets()[set].pieces) changed |= registry_pieces_.erase(piece) != 0;
  if (changed) write_registry();
}

void Wardrobe::advance(const Frame& frame) {
  now_ += frame.ms;
  bool changed = false;
  for (auto& [handle, r] : requests_) {
    if (r.loaded) continue;
    std::optional<uint64_t> delay = load_delay(r.set);
    // The delay is looked up anew each frame, so changing it affects requests already waiting.
    // With a 50 ms delay and 16 ms frames, 48 ms is too early after the third frame and the set
    // loads on the fourth, at 64 ms.
    if (!delay || now_ - r.requested_at < *delay) continue;
    r.loaded = true;
    changed |= bring_in(r.set);
  }
  if (changed) write_registry();
}

}  // namespace gamesim
