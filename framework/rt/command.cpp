/*
 * Calls game functions and reads game memory behind checks that the build is the expected one and
 * the memory is readable. call_command hands a copied argument list to the game and returns the
 * result slots. ReadableCache remembers regions found readable, the code guards compare game bytes
 * through it, and read_pool relies on both before it trusts a pool's layout. The entity functions
 * all start from read_pool, and script_handle joins the two halves by checking an entity and then
 * calling a command for it.
 */
#include "framework/rt/command.h"

#include <algorithm>
#include <cstddef>

#include "framework/rt/link.h"
#include "framework/rt/panic.h"
#include "framework/rt/win32.h"

namespace plinx::rt {

CommandArgs& CommandArgs::push_u64(uint64_t v) {
  if (count_ >= MAX_SLOTS) PLINX_PANIC("too many command arguments");
  slots_[count_++] = v;
  return *this;
}

CommandArgs& CommandArgs::push_f32(float v) {
  uint32_t bits;
  // The float's bits go into the low half of the slot with the high half zero: 1.0f is stored as
  // 0x3F800000, not as the integer 1.
  __builtin_memcpy(&bits, &v, sizeof bits);
  return push_u64(bits);
}

CommandArgs& CommandArgs::push_handle(const ScriptHandle& h) {
  // Both slots or none: a handle is never split.
  if (count_ + 2 > MAX_SLOTS) PLINX_PANIC("too many command arguments");
  slots_[count_++] = h.id;
  slots_[count_++] = h.tag;
  return *this;
}

namespace {
// The image base while the binding table applies, else 0; the link record is read once.
uint64_t bound_base() {
  // The table's offsets hold for one measured build, so any other stamp gives 0, which makes
  // game_function_address return null and call_command skip the call.
  if (!link_valid() || build_stamp() != build::MEASURED_STAMP) return 0;
  return image_base();
}
}  // namespace

bool bindings_apply() { return bound_base() != 0; }

void* game_function_address(uint32_t offset) {
  const uint64_t base = bound_base();
  return base == 0 || offset == 0 || offset >= build::IMAGE_SIZE ? nullptr : reinterpret_cast<void*>(base + offset);
}

CommandResults call_command(build::GameCommand command, const CommandArgs& args, uint32_t result_slots) {
  CommandResults results;
  if (game_function_address(command.offset) == nullptr) return results;
  // The handler may scribble over its arguments: it gets a copy.
  uint64_t copy[CommandArgs::MAX_SLOTS];
  const uint64_t* src = args.slots();
  for (uint32_t i = 0; i < CommandArgs::MAX_SLOTS; ++i) copy[i] = src[i];
  // The result count is capped so the handler is never told of more slots than `results` has.
  CallContext ctx{copy, results.slot, args.count(), std::min(result_slots, CommandResults::SLOTS)};
  call_game(command, &ctx);
  return results;
}

Status call_yes_no(build::GameCommand command, uint32_t number, uint64_t value, std::string_view detail) {
  CommandArgs args;
  args.push_u32(number).push_u64(value);
  if (call_command(command, args, 1).yes_no()) return Ok{};
  return refused(std::string(detail));
}

// ---- Readable memory ----

bool readable_protection(uint32_t state, uint32_t protect) {
  if (state != winabi::WIN_MEM_COMMIT || (protect & winabi::WIN_PAGE_GUARD) != 0) return false;
  // Modifier bits above the low byte are ignored: 0x204 is read-write without caching and passes
  // as 0x04. No-access and execute-only pages fall to the default.
  switch (protect & 0xFF) {
    case 0x02:  // read-only
    case 0x04:  // read-write
    case 0x08:  // write-copy
    case 0x20:  // execute-read
    case 0x40:  // execute-read-write
    case 0x80:  // execute-write-copy
      return true;
    default:
      return false;
  }
}

bool ReadableCache::cached(uint64_t address, uint64_t& end) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (address >= regions_[i].begin && address < regions_[i].end) {
      // Set only on a hit. Regions are half-open, so `end` is the first address not covered.
      end = regions_[i].end;
      hit_ = i;
      return true;
    }
  }
  return false;
}

bool ReadableCache::remember(uint64_t begin, uint64_t end) {
  // Never past the bounds every answer must respect, nor outside what this cache may keep.
  if (begin < LOWEST_READABLE) begin = LOWEST_READABLE;
  // HIGHEST_USER_ADDRESS is itself allowed, while a region's end is exclusive, hence the + 1.
  if (end > HIGHEST_USER_ADDRESS) end = HIGHEST_USER_ADDRESS + 1;
  if (begin < keep_begin_) begin = keep_begin_;
  if (end > keep_end_) end = keep_end_;
  if (begin >= end) return false;
  // The array is a ring: once it is full, the region stored longest ago is overwritten.
  regions_[next_] = Region{begin, end};
  hit_ = next_;
  next_ = (next_ + 1) % CAPACITY;
  if (count_ < CAPACITY) ++count_;
  return true;
}

bool ReadableCache::is_readable_slow(uint64_t address, uint64_t length) {
  // An empty range is checked as one byte, so its address must still be readable.
  if (length == 0) length = 1;
  if (address < LOWEST_READABLE || address > HIGHEST_USER_ADDRESS) return false;
  // Written as a subtraction because address + length could wrap around and look small.
  if (length - 1 > HIGHEST_USER_ADDRESS - address) return false;
  const uint64_t last = address + (length - 1);
  uint64_t at = address;
  for (;;) {
    uint64_t end = 0;
    if (!cached(at, end)) {
      ++queries_;
      auto region = query_(at);
      // A refusal is not remembered, so the same address is queried again next time.
      if (!region || !readable_protection(region->state, region->protect)) return false;
      // Only an answer that covers the address asked about is trusted.
      if (region->size == 0 || region->base > at || region->size > ~uint64_t{0} - region->base) return false;
      end = region->base + region->size;
      if (at >= end) return false;
      if (end > HIGHEST_USER_ADDRESS) end = HIGHEST_USER_ADDRESS + 1;
      // The stored region may have been clipped to the cache's bounds. Its shorter end is used
      // when it still covers `at`, at the cost of another round; otherwise the queried end stands.
      if (remember(region->base, end) && at >= regions_[hit_].begin && at < regions_[hit_].end)
        end = regions_[hit_].end;
    }
    // A range of 0x20 bytes that begins 0x10 before a region's end needs two rounds, and the
    // second region must be readable too.
    if (last < end) return true;
    at = end;  // the range runs on into the next region
  }
}

uint64_t ReadableCache::game_base() {
  // A separate flag is needed because 0 is a valid answer, meaning the bindings do not apply, and
  // is remembered like any other.
  if (!base_known_) {
    base_ = bound_base();
    base_known_ = true;
  }
  return base_;
}

// ---- Build guard ----

namespace {

uint8_t expected_byte(const build::Guard& g, uint32_t i) {
  // Guard bytes are packed lowest first: byte 9 is bits 8 to 15 of word1.
  uint64_t word = i < 8 ? g.word0 : g.word1;
  return static_cast<uint8_t>(word >> (8 * (i % 8)));
}

bool guard_ok(const build::Guard& g, uint64_t base, ReadableCache& cache) {
  // The offset is widened before the addition so that the sum cannot wrap and slip under
  // IMAGE_SIZE.
  if (g.length == 0 || g.length > 16 || uint64_t(g.offset) + g.length > build::IMAGE_SIZE) return false;
  uint64_t at = base + g.offset;
  if (!cache.is_readable(at, g.length)) return false;
  auto code = reinterpret_cast<const uint8_t*>(at);
  if (g.length == 16) {
    uint64_t w[2];
    __builtin_memcpy(w, code, 16);
    return w[0] == g.word0 && w[1] == g.word1;
  }
  for (uint32_t i = 0; i < g.length; ++i)
    if (code[i] != expected_byte(g, i)) return false;
  return true;
}

}  // namespace

// One mismatch fails the whole list. An empty list passes as long as the base is known.
bool code_matches(std::span<const build::Guard> guards, ReadableCache& cache) {
  uint64_t base = cache.game_base();
  if (base == 0) return false;
  for (const build::Guard& g : guards)
    if (!guard_ok(g, base, cache)) return false;
  return true;
}

bool guard_matches(build::GuardId id, ReadableCache& cache) {
  static_assert(build::GUARD_COUNT <= 64, "guards are remembered in one word");
  if (id >= build::GUARD_COUNT) return false;
  // Only a match is remembered, one bit per guard; a guard that failed is compared again on the
  // next call.
  if (cache.guard_remembered(id)) return true;
  if (!code_matches(std::span<const build::Guard>(&build::GUARDS[id], 1), cache)) return false;
  cache.remember_guard(id);
  return true;
}

// ---- Entities ----

namespace {

struct RawPoolHeader {
  uint64_t storage;
  uint64_t flags;
  uint32_t count;
  uint32_t element_size;
};
// read_pool copies the header out in one piece, so a field that moved away from its build offset
// must stop compilation.
static_assert(offsetof(RawPoolHeader, storage) == build::POOL_STORAGE &&
              offsetof(RawPoolHeader, flags) == build::POOL_FLAGS &&
              offsetof(RawPoolHeader, count) == build::POOL_COUNT &&
              offsetof(RawPoolHeader, element_size) == build::POOL_ELEMENT_SIZE &&
              sizeof(RawPoolHeader) == build::POOL_HEADER_SIZE);

}  // namespace

std::optional<PoolView> read_pool(uint8_t kind, ReadableCache& cache) {
  if (kind >= build::POOL_KIND_COUNT) return std::nullopt;
  // The pool's place is an offset valid only for the expected code, so this check comes before any
  // read through it.
  if (!guard_matches(build::GUARD_ENTITY_POOLS, cache)) return std::nullopt;
  auto place = cache.read<uint64_t>(cache.game_base() + build::POOLS[kind].place);
  if (!place || *place == 0) return std::nullopt;
  auto header = cache.read<RawPoolHeader>(*place);
  // A zero element size must not get through: entity_guid divides by it.
  if (!header || header->storage == 0 || header->flags == 0 || header->element_size == 0) return std::nullopt;
  PoolView pool;
  pool.storage = header->storage;
  pool.flags = header->flags;
  // The cap bounds the scan in all_entities when the header holds a nonsensical count.
  pool.count = std::min(header->count, build::POOL_MAX_SLOTS);
  pool.element_size = header->element_size;
  pool.in_use_mask = build::POOLS[kind].in_use_mask;
  return pool;
}

EntityCheck entity_guid(uint8_t kind, uint64_t address, ReadableCache& cache) {
  auto pool = read_pool(kind, cache);
  if (!pool || address < pool->storage) return {};
  uint64_t offset = address - pool->storage;
  // Only the exact start of an element counts. With elements of 0x100 bytes, storage + 0x300 is
  // slot 3 and storage + 0x310 is refused.
  if (offset % pool->element_size != 0) return {};
  uint64_t slot = offset / pool->element_size;
  if (slot >= pool->count) return {};
  auto flag = cache.read<uint32_t>(pool->flags + 4 * slot);
  if (!flag || (*flag & pool->in_use_mask) != pool->in_use_mask) return {};
  // The guid joins the generation bits of the flag word with the slot number.
  return {true, (*flag & build::GUID_GENERATION_MASK) | static_cast<uint32_t>(slot)};
}

std::optional<EntityRef> entity_ref(uint8_t kind, uint64_t address, ReadableCache& cache) {
  EntityCheck check = entity_guid(kind, address, cache);
  if (!check.alive) return std::nullopt;
  return EntityRef{address, check.guid, kind};
}

bool entity_alive(const EntityRef& entity, ReadableCache& cache) {
  EntityCheck check = entity_guid(entity.kind, entity.address, cache);
  // A reused slot has the same address, so being in use is not enough; a changed generation gives
  // another guid and shows that the old entity is gone.
  return check.alive && check.guid == entity.guid;
}

std::vector<EntityRef> all_entities(uint8_t kind, ReadableCache& cache) {
  std::vector<EntityRef> out;
  auto pool = read_pool(kind, cache);
  // The whole flag array is checked once here, which lets the loop below read it directly.
  if (!pool || pool->count == 0 || !cache.is_readable(pool->flags, uint64_t{4} * pool->count)) return out;
  const uint32_t mask = pool->in_use_mask;
  const auto* flags = reinterpret_cast<const uint8_t*>(pool->flags);
  const uint8_t* end = flags + uint64_t{4} * pool->count;
  // The hot loop of every scan: one load, one test per free slot.
  for (const uint8_t* p = flags; p != end; p += 4) {
    uint32_t f;
    __builtin_memcpy(&f, p, sizeof f);
    if ((f & mask) != mask) continue;
    uint32_t slot = static_cast<uint32_t>((p - flags) / 4);
    out.push_back(EntityRef{pool->element(slot), (f & build::GUID_GENERATION_MASK) | slot, kind});
  }
  return out;
}

Result<ScriptHandle> script_handle(const EntityRef& entity, ReadableCache& cache) {
  if (!entity_alive(entity, cache)) return ErrorKind::EntityGone;
  if (entity.kind == build::KIND_BUILDING) return refused("buildings have no script handle");
  CommandArgs args;
  args.push_u64(entity.address);
  ScriptHandle handle = call_command(build::CMD_ENTITY_HANDLE, args, 2).handle();
  // The command ran game code that may have changed the memory map, so remembered regions can no
  // longer be relied on.
  cache.forget_regions();
  if (handle.is_zero()) return refused("the entity has no script handle");
  return handle;
}

}  // namespace plinx::rt
