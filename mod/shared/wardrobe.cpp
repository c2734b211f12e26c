#include "mod/shared/wardrobe.h"

#include <algorithm>

#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/format.h"

namespace vestory {
namespace {

namespace build = plinx::rt::build;
using plinx::GameAccess;
using plinx::rt::ReadableCache;

// One of the game's hash tables under a piece hash, once it passed its checks.
struct HashTable {
  uint64_t entries = 0;
  uint32_t capacity = 0;
  uint64_t entry(uint32_t slot) const { return entries + uint64_t{slot} * build::HASH_ENTRY_SIZE; }
};

// The table whose header the place points to: only with its guard matching, a capacity that
// is a power of two of at most HASH_TABLE_CAPACITY_MAX, and every entry readable.
std::optional<HashTable> open_table(GameAccess& game, uint32_t place, build::GuardId guard) {
  if (!game.guard_matches(guard)) return std::nullopt;
  ReadableCache& memory = game.memory();
  auto header = memory.read<uint64_t>(memory.game_base() + place);
  if (!header || *header == 0) return std::nullopt;
  auto capacity = memory.read<uint32_t>(*header + build::HASH_TABLE_CAPACITY);
  auto entries = memory.read<uint64_t>(*header + build::HASH_TABLE_ENTRIES);
  if (!capacity || !entries || *capacity == 0 || (*capacity & (*capacity - 1)) != 0 ||
      *capacity > build::HASH_TABLE_CAPACITY_MAX)
    return std::nullopt;
  if (!memory.is_readable(*entries, uint64_t{*capacity} * build::HASH_ENTRY_SIZE)) return std::nullopt;
  return HashTable{*entries, *capacity};
}

uint32_t key_at(const HashTable& table, uint32_t slot) {
  uint32_t key;
  __builtin_memcpy(&key, reinterpret_cast<const void*>(table.entry(slot) + build::HASH_ENTRY_KEY), 4);
  return key;
}

uint64_t value_at(const HashTable& table, uint32_t slot) {
  uint64_t value;
  __builtin_memcpy(&value, reinterpret_cast<const void*>(table.entry(slot) + build::HASH_ENTRY_VALUE), 8);
  return value;
}

// The value under `key`: probing on from its slot, wrapping, until the key or an empty entry.
std::optional<uint64_t> find(const HashTable& table, uint32_t key) {
  if (key == 0) return std::nullopt;  // 0 marks an empty entry
  uint32_t slot = build::hash_table_slot(key, table.capacity);
  for (uint32_t probes = 0; probes < table.capacity; ++probes, slot = (slot + 1) & (table.capacity - 1)) {
    uint32_t found = key_at(table, slot);
    if (found == key) return value_at(table, slot);
    if (found == 0) return std::nullopt;
  }
  return std::nullopt;
}

// `count` u32 values at `at`, when all of them can be read; else none of them.
std::vector<uint32_t> read_u32_list(ReadableCache& memory, uint64_t at, uint32_t count) {
  std::vector<uint32_t> out;
  if (count == 0 || !memory.is_readable(at, uint64_t{count} * 4)) return out;
  out.resize(count);
  __builtin_memcpy(out.data(), reinterpret_cast<const void*>(at), uint64_t{count} * 4);
  return out;
}

RegistryRecord read_record(ReadableCache& memory, uint64_t at) {
  auto u32 = [&](uint64_t a) { return memory.read<uint32_t>(a).value_or(0); };
  auto u64 = [&](uint64_t a) { return memory.read<uint64_t>(a).value_or(0); };
  RegistryRecord record;
  record.category = u32(at + build::WARDROBE_RECORD_CATEGORY);
  record.parent = u32(at + build::WARDROBE_RECORD_PARENT);
  record.variants =
      read_u32_list(memory, u64(at + build::WARDROBE_RECORD_VARIANTS), u32(at + build::WARDROBE_RECORD_VARIANT_COUNT));
  uint32_t attributes = std::min(u32(at + build::WARDROBE_RECORD_ATTRIBUTE_COUNT), build::WARDROBE_ATTRIBUTES_READ);
  uint64_t list = u64(at + build::WARDROBE_RECORD_ATTRIBUTES);
  if (attributes == 0 || !memory.is_readable(list, uint64_t{attributes} * build::WARDROBE_ATTRIBUTE_SIZE))
    return record;
  record.attributes.reserve(attributes);
  for (uint32_t i = 0; i < attributes; ++i) {
    uint64_t a = list + uint64_t{i} * build::WARDROBE_ATTRIBUTE_SIZE;
    uint32_t tags = std::min(u32(a + build::WARDROBE_ATTRIBUTE_TAG_COUNT), build::WARDROBE_TAGS_READ);
    record.attributes.push_back(RegistryAttribute{
        u32(a + build::WARDROBE_ATTRIBUTE_KIND), read_u32_list(memory, u64(a + build::WARDROBE_ATTRIBUTE_TAGS), tags)});
  }
  return record;
}

// The NUL-terminated text at `at`, at most `max` bytes before the NUL; none when it is longer
// or runs into memory that can't be read.
std::optional<std::string> read_text(ReadableCache& memory, uint64_t at, uint32_t max) {
  std::string out;
  for (uint32_t i = 0; i <= max; ++i) {
    auto c = memory.read<char>(at + i);
    if (!c) return std::nullopt;
    if (*c == '\0') return out;
    out += *c;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Registry> registry_pieces(GameAccess& game) {
  auto table = open_table(game, build::WARDROBE_REGISTRY_PLACE, build::GUARD_WARDROBE_REGISTRY);
  if (!table) return std::nullopt;
  Registry registry;
  for (uint32_t slot = 0; slot < table->capacity; ++slot) {
    uint32_t piece = key_at(*table, slot);
    if (piece != 0) registry.emplace(piece, read_record(game.memory(), value_at(*table, slot)));
  }
  return registry;
}

RegistryReader registry_reader(GameAccess& game) {
  return [&game] { return registry_pieces(game); };
}

bool registry_has_all(GameAccess& game, std::span<const uint32_t> pieces) {
  if (pieces.empty()) return true;
  auto table = open_table(game, build::WARDROBE_REGISTRY_PLACE, build::GUARD_WARDROBE_REGISTRY);
  return table && std::all_of(pieces.begin(), pieces.end(), [&](uint32_t p) { return find(*table, p).has_value(); });
}

std::optional<std::string> piece_name(GameAccess& game, uint32_t piece) {
  auto table = open_table(game, build::PIECE_NAMES_PLACE, build::GUARD_PIECE_NAMES);
  if (!table) return std::nullopt;
  auto text = find(*table, piece);
  if (!text) return std::nullopt;
  auto name = read_text(game.memory(), *text, build::PIECE_NAME_MAX);
  if (!name || !piece_name_acceptable(*name, piece)) return std::nullopt;
  return name;
}

std::optional<std::string> piece_display_name(const plinx::ModContext& ctx, uint32_t piece) {
  if (auto name = piece_name(ctx.game().access(), piece)) return display_name_of(*name);
  std::string hash = plinx::rt::format("{:08X}", piece);
  return ctx.translate_with("layers.unknown_piece", {{"hash", hash}});
}

}  // namespace vestory
