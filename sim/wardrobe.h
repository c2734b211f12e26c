// The simulated game's clothing knowledge: every piece it has (the player's GARMENT_S01_...
// wardrobe and the NPC pieces of the generated NPC index, with categories, parents, variants
// and attributes), the wardrobe registry of the pieces in memory right now, the piece names,
// and the NPC sets that bring NPC pieces into memory when requested.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/game_image.h"
#include "sim/part.h"
#include "sim/world/memory.h"

namespace gamesim {

inline constexpr uint8_t LEAD_JASON = 1;  // bits of PlayerPiece::leads
inline constexpr uint8_t LEAD_LUCIA = 2;

// The attribute kind that marks sports clothes, with one of its tags (as the generated wardrobe has them).
inline constexpr uint32_t SPORTS_KIND = 0xa9473ab4;
inline constexpr uint32_t SPORTS_TAG = 0x18c3233d;

struct PieceAttribute {
  uint32_t kind = 0;
  std::vector<uint32_t> tags;
};

// One piece the game has.
struct PieceInfo {
  uint32_t piece = 0;
  uint32_t category = 0;  // 0: none of its own
  uint32_t parent = 0;    // a piece hash, 0 for none
  std::vector<uint32_t> variants;
  std::vector<PieceAttribute> attributes;
  uint8_t leads = LEAD_JASON | LEAD_LUCIA;  // which of the two leads' bodies it fits
  std::optional<uint32_t> npc_set;          // NPC pieces: the set that brings them into memory
  std::string name;
};

struct NpcSetInfo {
  uint64_t id = 0;
  uint32_t second_key = 0;
  std::string name;
  std::vector<uint32_t> pieces;
};

// The game's whole catalogue, from the generated tables (the same run as the NPC2 block).
class Catalogue {
 public:
  static const Catalogue& get();
  const PieceInfo* find(uint32_t piece) const;
  const std::map<uint32_t, PieceInfo>& pieces() const { return pieces_; }
  const std::vector<uint32_t>& player_pieces() const { return player_; }  // ascending
  const std::vector<NpcSetInfo>& npc_sets() const { return sets_; }
  // What each lead wears in the default world, in the game's order.
  const std::vector<std::pair<uint32_t, uint32_t>>& lead_outfit(uint8_t lead) const;

 private:
  Catalogue();
  std::map<uint32_t, PieceInfo> pieces_;
  std::vector<uint32_t> player_;
  std::vector<NpcSetInfo> sets_;
  std::vector<std::pair<uint32_t, uint32_t>> outfits_[2];
};

// One of the game's hash tables under a piece hash, in game memory (layout: HASH_TABLE_*).
class GameHashTable {
 public:
  GameHashTable(GameHeap& heap, uint32_t min_capacity);
  ~GameHashTable();
  GameHashTable(const GameHashTable&) = delete;
  GameHashTable& operator=(const GameHashTable&) = delete;
  uint64_t header() const { return reinterpret_cast<uint64_t>(header_); }
  uint32_t capacity() const { return capacity_; }
  // Writes the table afresh with these keys; grows (new entries array) past half full.
  void write(const std::map<uint32_t, uint64_t>& values);
  uint8_t* entry_of(uint32_t key) const;  // nullptr when absent
 private:
  uint8_t* header_ = nullptr;
  uint8_t* entries_ = nullptr;
  uint32_t capacity_ = 0;
};

// Ways the registry can be unfit to read.
enum class RegistryDamage : uint8_t {
  Absent,                 // its place holds 0
  CapacityNotPowerOfTwo,  // capacity field 1000
  CapacityTooLarge,       // capacity field 131072
  EntriesUnmapped,        // the entries pointer leads into unmapped memory
  RecordUnmapped,         // one piece's record pointer leads into unmapped memory
  VariantsGuardPage,      // one record's variant list lies on a guard page
  AttributesUnmapped,     // one record's attribute list is unmapped
  TagsGuardPage,          // one record's first attribute's tags lie on a guard page
  HugeCounts,             // one record claims 2^32-1 variants and attributes
  ParentCycle,            // one record has no category and is its own parent
};

// Ways the game's category table can be unfit to read.
enum class CategoryTableDamage : uint8_t {
  Absent,           // its place holds 0
  Empty,            // a count of 0
  TooManyRecords,   // a count of 16385
  RecordsUnmapped,  // the records pointer leads into unmapped memory
};

struct WardrobeOptions {
  // How long a requested NPC set takes to load; none: it never does.
  std::optional<uint64_t> set_load_ms = 300;
};

class Wardrobe : public GamePart {
 public:
  // Lays the registries into the image and binds the set functions.
  Wardrobe(GameImage& image, const WardrobeOptions& options = {});
  ~Wardrobe() override;
  Wardrobe(const Wardrobe&) = delete;
  Wardrobe& operator=(const Wardrobe&) = delete;

  const Catalogue& catalogue() const { return catalogue_; }
  // A piece the game has: one it was given (add_piece) before one of its catalogue.
  const PieceInfo* find(uint32_t piece) const;
  // The game gets a player piece it did not have (or another form of one it has): its record
  // joins the registry and its name the piece names.
  void add_piece(PieceInfo info);
  // The game has this piece with this variant.
  bool knows(uint32_t piece, uint32_t variant) const;
  // The piece fits a body of this model (only the two leads' bodies are particular).
  bool fits(uint32_t piece, uint64_t model) const;
  // The game's first sports piece (by hash, given ones before the catalogue's) of this
  // category that has a variant and fits this model; nullptr when it has none.
  const PieceInfo* sports_piece(uint32_t category, uint64_t model) const;

  // ---- The wardrobe registry: player pieces always, NPC pieces while their set is in memory ----
  bool in_registry(uint32_t piece) const { return registry_pieces_.count(piece) != 0; }
  size_t registry_size() const { return registry_pieces_.size(); }
  uint64_t registry_address() const { return registry_.header(); }
  uint32_t registry_capacity() const { return registry_.capacity(); }
  // Takes a piece out of the registry (the game dropped it) or puts one in.
  void unload_piece(uint32_t piece);
  void load_piece(uint32_t piece);
  void damage_registry(RegistryDamage damage, uint32_t piece = 0);
  void repair_registry();

  // ---- The game's category table: every category of the catalogue, flagged when the
  // player's wardrobe uses it ----
  bool category_in_player_wardrobe(uint32_t category) const;
  // Adds a category, or changes its flag.
  void set_category(uint32_t category, bool player_wardrobe);
  void damage_category_table(CategoryTableDamage damage);
  void repair_category_table();

  // ---- Piece names ----
  // Any bytes under the piece's key, hash or not (a damaged or hostile entry).
  void set_piece_name(uint32_t piece, const std::string& bytes);
  void remove_piece_name(uint32_t piece);
  void point_piece_name_at(uint32_t piece, BadMemory kind);

  // ---- NPC sets ----
  // The game keeps this set in memory on its own (the ambient NPCs wear it).
  void make_resident(uint32_t set);
  bool set_in_memory(uint32_t set) const;
  void set_load_delay(uint32_t set, std::optional<uint64_t> ms);  // this set's own delay
  struct SetRequest {
    uint32_t handle = 0;  // 14 bits
    uint32_t set = 0;
    uint64_t requested_at = 0;
    bool loaded = false;
  };
  std::vector<SetRequest> open_set_requests() const;  // requested and never released
  uint64_t set_requests_made() const { return set_requests_made_; }

  // The game functions, as the image's entries reach them.
  uint32_t set_request(uint64_t set_id, uint32_t second_key, uint32_t flags);
  uint8_t set_loaded(uint32_t handle);
  void set_release(uint32_t handle);

  const std::vector<std::string>& protocol_errors() const { return protocol_errors_; }
  uint64_t now() const { return now_; }
  void advance(const Frame& frame) override;

 private:
  void protocol_error(std::string what) { protocol_errors_.push_back(std::move(what)); }
  // The request behind a handle; without one, a protocol error that names the call.
  SetRequest* request(uint32_t handle, const char* call);
  uint64_t record_of(uint32_t piece);
  void write_registry();
  void write_names();
  void write_category_table();
  std::optional<uint64_t> load_delay(uint32_t set) const;
  bool bring_in(uint32_t set);  // the set's pieces join the registry; whether any was new

  GameImage& image_;
  const Catalogue& catalogue_;
  std::map<uint32_t, PieceInfo> added_;
  WardrobeOptions options_;
  GameHeap heap_;
  GameHashTable registry_;
  GameHashTable names_;
  std::set<uint32_t> registry_pieces_;
  std::map<uint32_t, uint64_t> records_;  // made on first load, kept
  std::map<uint32_t, uint64_t> name_values_;
  std::map<uint32_t, bool> categories_;  // category -> the player's wardrobe uses it
  uint8_t* category_header_ = nullptr;
  std::optional<CategoryTableDamage> category_damage_;
  std::vector<std::pair<RegistryDamage, uint32_t>> damage_;
  std::set<uint32_t> resident_;
  std::map<uint32_t, std::optional<uint64_t>> set_delays_;
  std::map<uint32_t, SetRequest> requests_;  // by handle
  uint32_t next_handle_ = 1;
  uint64_t set_requests_made_ = 0;
  uint64_t now_ = 0;
  std::vector<std::string> protocol_errors_;
};

}  // namespace gamesim
