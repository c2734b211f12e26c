// The "NPC2" block parser, over the built-in block with bytes changed and the block cut.
//
// The input is an edit script for a copy of the built-in block: its first 4 bytes the length
// to cut the block to (modulo its size + 1; 0xFFFFFFFF keeps it whole), then 5 bytes per edit,
// a 4-byte offset (modulo the length) and the byte written there. An input shorter than 4
// bytes is itself the block. The copy sits in a heap buffer of exactly its length, so ASan
// reports any read past it. Checks: no crash or sanitizer report; the index is empty, or it
// holds every set and its pieces are ascending and unique, each with a set index below the
// set count and a category from the block's category table, each found by npc_lookup and,
// with its set, by npc_set_of; the unchanged block parses to a non-empty index.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mod/shared/npc_index.h"
#include "tests/fuzz/fuzz_check.h"

using namespace vestory;

namespace {

uint32_t u32_at(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void check(std::span<const uint8_t> block, bool unchanged) {
  const NpcClothingIndex index = parse_npc_index(block);
  const std::string what = "block of " + std::to_string(block.size()) + " bytes";
  if (index.sets.empty()) {
    FUZZ_CHECK(index.pieces.empty() && !unchanged, what);
    return;
  }
  FUZZ_CHECK(index.sets.size() == NPC_SETS, what);
  FUZZ_CHECK(!unchanged || !index.pieces.empty(), what + ", unchanged");
  std::vector<uint32_t> categories(NPC_CATEGORIES);
  for (uint32_t i = 0; i < NPC_CATEGORIES; ++i) categories[i] = u32_at(block.data() + NPC_CATEGORIES_OFFSET + 4 * i);
  std::sort(categories.begin(), categories.end());
  for (size_t i = 0; i < index.pieces.size(); ++i) {
    const NpcPieceRecord& r = index.pieces[i];
    FUZZ_CHECK(i == 0 || index.pieces[i - 1].piece < r.piece, what + ", record " + std::to_string(i));
    FUZZ_CHECK(r.set_index < index.sets.size(), what + ", record " + std::to_string(i));
    FUZZ_CHECK(std::binary_search(categories.begin(), categories.end(), r.category),
               what + ", record " + std::to_string(i));
    FUZZ_CHECK(npc_lookup(index, r.piece) == &r, what + ", record " + std::to_string(i));
    auto set = npc_set_of(index, r.piece);
    FUZZ_CHECK(set && set->first == r.set_index && set->second.id == index.sets[r.set_index].id, what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) {
    auto copy = std::make_unique<uint8_t[]>(size);
    std::memcpy(copy.get(), data, size);
    check({copy.get(), size}, false);
    return 0;
  }
  static const std::span<const uint8_t> builtin = builtin_npc_block();
  const uint32_t cut = u32_at(data);
  const size_t length = cut == UINT32_MAX ? builtin.size() : cut % (builtin.size() + 1);
  auto copy = std::make_unique<uint8_t[]>(length);
  std::memcpy(copy.get(), builtin.data(), length);
  bool unchanged = length == builtin.size();
  for (size_t at = 4; at + 5 <= size && length > 0; at += 5) {
    uint8_t& byte = copy[u32_at(data + at) % length];
    unchanged = unchanged && byte == data[at + 4];
    byte = data[at + 4];
  }
  check({copy.get(), length}, unchanged);
  return 0;
}
