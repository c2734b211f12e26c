// Calling the game's script-command handlers, checking entities before use, and reading game
// memory safely (the readable-region check and the build guard).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/rt/build.h"
#include "framework/rt/entity.h"
#include "framework/rt/error.h"
#include "framework/rt/win32.h"

namespace plinx::rt {

// The argument block, filled as the game's script machine fills it. Lives on the stack.
class CommandArgs {
 public:
  static constexpr uint32_t MAX_SLOTS = 32;

  CommandArgs& push_u64(uint64_t v);
  CommandArgs& push_u32(uint32_t v) { return push_u64(v); }  // widened with zeros
  CommandArgs& push_i32(int32_t v) { return push_u64(static_cast<uint32_t>(v)); }
  CommandArgs& push_f32(float v);
  // A pair such as an outfit item: one slot, low word first.
  CommandArgs& push_pair(uint32_t low, uint32_t high) { return push_u64(low | static_cast<uint64_t>(high) << 32); }
  CommandArgs& push_handle(const ScriptHandle& h);  // two slots
  // Where the handler writes one of its outputs.
  CommandArgs& push_address(const void* p) { return push_u64(reinterpret_cast<uintptr_t>(p)); }

  uint32_t count() const { return static_cast<uint32_t>(count_); }
  const uint64_t* slots() const { return slots_; }

 private:
  uint64_t slots_[MAX_SLOTS] = {};
  uint64_t count_ = 0;
};

// Eight result slots, zeroed before every call.
struct CommandResults {
  static constexpr uint32_t SLOTS = 8;
  uint64_t slot[SLOTS] = {};

  bool yes_no() const { return static_cast<uint32_t>(slot[0]) != 0; }
  uint32_t u32() const { return static_cast<uint32_t>(slot[0]); }
  int32_t i32() const { return static_cast<int32_t>(slot[0]); }
  uint16_t u16() const { return static_cast<uint16_t>(slot[0]); }
  int16_t i16() const { return static_cast<int16_t>(slot[0]); }
  uint64_t u64() const { return slot[0]; }
  // A two-slot result: the first slot whole and the low 32 bits of the second.
  ScriptHandle handle() const { return ScriptHandle{slot[0], static_cast<uint32_t>(slot[1])}; }
};

using CallContext = build::CallContext;

// Whether the binding table applies: a valid link to the measured game build with an image base.
// Any other build has its code elsewhere, so nothing of it is called or read.
bool bindings_apply();

// Calls the command's handler over a copy of the arguments and zeroed results.
// Never fails by itself; in another build nothing is called and the results stay zero.
CommandResults call_command(build::GameCommand command, const CommandArgs& args, uint32_t result_slots);

// The common two-argument form (a 32-bit number, then a 64-bit value): a false answer is
// Refused with `detail`.
Status call_yes_no(build::GameCommand command, uint32_t number, uint64_t value, std::string_view detail);

// The readable-region check. Each caller keeps one of these for the length of one step: up to
// 16 regions already found readable, the oldest replaced first once full. For the same step it
// also remembers the game image's base and the build guards already found matching: code and
// layout do not change within a step, memory contents may. A call into the game may free
// memory, so whoever calls the game through this step forgets the regions (forget_regions).
class ReadableCache {
 public:
  static constexpr uint32_t CAPACITY = 16;

  bool is_readable(uint64_t address, uint64_t length) {
    // A range inside one cached region is the common case: no call, no query.
    for (uint32_t i = 0; i < count_; ++i) {
      const Region& r = regions_[i];
      if (address >= r.begin && address < r.end && length != 0 && length <= r.end - address) return true;
    }
    return is_readable_slow(address, length);
  }

  template <class T>
  std::optional<T> read(uint64_t address) {
    if (!is_readable(address, sizeof(T))) return std::nullopt;
    T v;
    __builtin_memcpy(&v, reinterpret_cast<const void*>(address), sizeof(T));
    return v;
  }

  // What was found readable may be gone after the game ran: the base and guards stay.
  void forget_regions() {
    count_ = 0;
    next_ = 0;
    hit_ = 0;
  }

  // A cache that outlives a step: it remembers only regions inside [begin, end), memory that
  // stays mapped for the process's life (the game image), and asks the system afresh about
  // anything else every time.
  void keep_only(uint64_t begin, uint64_t end) {
    forget_regions();
    keep_begin_ = begin;
    keep_end_ = end;
  }
  // A new step for a cache that outlives steps: the guards are compared again.
  void new_step() {
    guards_ok_ = 0;
    base_known_ = false;
  }

  uint32_t size() const { return count_; }
  uint32_t queries() const { return queries_; }  // operating-system queries made so far

  // The image base while the binding table applies (bindings_apply), else 0.
  uint64_t game_base();
  bool guard_remembered(uint32_t id) const { return id < 64 && (guards_ok_ >> id & 1) != 0; }
  void remember_guard(uint32_t id) {
    if (id < 64) guards_ok_ |= uint64_t{1} << id;
  }

 private:
  struct Region {
    uint64_t begin;
    uint64_t end;
  };
  bool is_readable_slow(uint64_t address, uint64_t length);
  bool cached(uint64_t address, uint64_t& end);
  bool remember(uint64_t begin, uint64_t end);

  Region regions_[CAPACITY] = {};
  uint32_t count_ = 0;
  uint32_t next_ = 0;
  uint32_t hit_ = 0;  // the region that answered last
  uint32_t queries_ = 0;
  win32::MemoryQuery query_;
  bool base_known_ = false;
  uint64_t base_ = 0;
  uint64_t guards_ok_ = 0;
  uint64_t keep_begin_ = 0;
  uint64_t keep_end_ = ~uint64_t{0};
};

// Lowest and highest address a range may touch to be readable at all.
inline constexpr uint64_t LOWEST_READABLE = 0x10000;
#if defined(_WIN32)
inline constexpr uint64_t HIGHEST_USER_ADDRESS = 0x00007FFFFFFEFFFF;
#else
inline constexpr uint64_t HIGHEST_USER_ADDRESS = 0x00007FFFFFFFFFFF;
#endif

// Whether a region with this state and protection may be read.
bool readable_protection(uint32_t state, uint32_t protect);

// One of the game's functions, at image base + offset; null while the binding table does not
// apply (no valid link, or another game build).
void* game_function_address(uint32_t offset);

// Calls a game function through its binding, with the binding's own signature. While the
// table does not apply nothing is called and a value-returning function gives zero.
template <class R, class... A, class... P>
R call_game(const build::GameFunction<R(A...)>& fn, P&&... args) {
  auto* entry = reinterpret_cast<R (*)(A...)>(game_function_address(fn.offset));
  if (entry == nullptr) {
    if constexpr (std::is_void_v<R>) return;
    else return R{};
  }
  return entry(static_cast<P&&>(args)...);
}

// The build guard: whether every guard's bytes match the measured build.
bool code_matches(std::span<const build::Guard> guards, ReadableCache& cache);
// A guard of the binding table, remembered by the cache once it matched.
bool guard_matches(build::GuardId id, ReadableCache& cache);

// The entity check over a kind's pool.
struct EntityCheck {
  bool alive = false;
  uint32_t guid = 0;
};
EntityCheck entity_guid(uint8_t kind, uint64_t address, ReadableCache& cache);
// A reference to the entity at `address`, when it passes the check.
std::optional<EntityRef> entity_ref(uint8_t kind, uint64_t address, ReadableCache& cache);
// Whether the entity passes the check with the guid the reference holds.
bool entity_alive(const EntityRef& entity, ReadableCache& cache);

// Every live entity of a kind, in pool order; empty when the pool cannot be read.
std::vector<EntityRef> all_entities(uint8_t kind, ReadableCache& cache);

// One pool as the entity check sees it; none when it cannot be read.
struct PoolView {
  uint64_t storage = 0;
  uint64_t flags = 0;
  uint32_t count = 0;  // capped at POOL_MAX_SLOTS
  uint32_t element_size = 0;
  uint32_t in_use_mask = 0;
  uint64_t element(uint32_t slot) const { return storage + static_cast<uint64_t>(slot) * element_size; }
};
std::optional<PoolView> read_pool(uint8_t kind, ReadableCache& cache);

// The entity's ScriptHandle, asked of the game.
Result<ScriptHandle> script_handle(const EntityRef& entity, ReadableCache& cache);

}  // namespace plinx::rt
