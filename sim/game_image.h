// The simulated game's executable image and the memory the game owns.
//
// The image is IMAGE_SIZE bytes of real memory laid out from the binding table: command
// and function entries that reach the simulator's handlers, guard bytes, data places pointing
// at the simulator's structures, and the twelve import slots. On Linux the import slots hold
// look-alikes of the Windows functions; VirtualQueryEx answers from the simulator's own page
// table (guard pages, decommitted memory) and from /proc/self/maps for everything else. On
// Windows they hold the system's functions, VirtualQueryEx behind a call that tells the query
// observer first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "framework/rt/build.h"
#include "framework/rt/winabi.h"

namespace gamesim {

namespace build = plinx::rt::build;

// ---- Pages of the simulated process ----

enum class Access : uint8_t {
  ReadOnly,
  ReadWrite,
  ExecuteRead,
  ExecuteReadWrite,
  Guard,     // committed, but a guard page: touching it faults
  Reserved,  // address space without memory behind it (never committed, or decommitted)
};

inline constexpr size_t PAGE = 4096;

// Maps whole pages (rounded up) with this access; never fails (aborts when the system refuses).
void* map_pages(size_t size, Access access);
// Changes the access of whole pages inside a mapping; Reserved drops their contents.
void set_access(void* base, size_t size, Access access);
void unmap_pages(void* base, size_t size);

// What VirtualQueryEx says about an address, on either platform.
struct RegionInfo {
  uint64_t base = 0;
  uint64_t allocation_base = 0;
  uint32_t allocation_protect = 0;
  uint64_t size = 0;
  uint32_t state = 0;
  uint32_t protect = 0;
  uint32_t type = 0;
};
std::optional<RegionInfo> query_region(uint64_t address);

using namespace plinx::winabi;

// ---- The call context a command handler receives (the game's own definition) ----
using CallContext = build::CallContext;

// A handler of the simulator: a member function of the part of the game that owns it.
template <class Handler>
struct HandlerTraits;
template <class Owner, class R, class... A>
struct HandlerTraits<R (Owner::*)(A...)> {
  using OwnerType = Owner;
  using Signature = R(A...);
};

// Memory the library must never read: where a hostile structure pointer can point.
enum class BadMemory : uint8_t {
  Unmapped,   // address space with nothing behind it
  GuardPage,  // a committed guard page
};

struct ImageOptions {
  // Guards whose code bytes differ from the measured build's.
  std::vector<build::GuardId> broken_guards;
  bool all_guards_broken = false;
};

class GameImage {
 public:
  explicit GameImage(const ImageOptions& options = {});
  ~GameImage();
  GameImage(const GameImage&) = delete;
  GameImage& operator=(const GameImage&) = delete;

  uint64_t base() const { return reinterpret_cast<uint64_t>(base_); }
  uint8_t* at(uint32_t offset) const { return base_ + offset; }

  // An 8-byte data place.
  void set_place(uint32_t offset, uint64_t value);
  uint64_t place(uint32_t offset) const;

  // Makes the game function `Fn` run `owner->*Handler`, whose type must be the binding's own
  // signature. The entry reaches the handler through the image's dispatch table (the handler
  // and its owner kept beside each entry), so every argument register is the function's own.
  template <auto Fn, auto Handler>
  void bind(typename HandlerTraits<decltype(Handler)>::OwnerType* owner) {
    static_assert(
        std::is_same_v<typename HandlerTraits<decltype(Handler)>::Signature, typename decltype(Fn)::Signature>,
        "the handler's type differs from the binding's signature");
    set_code_entry(Fn.offset,
                   reinterpret_cast<const void*>(&Dispatch<Fn, Handler, typename decltype(Fn)::Signature>::call),
                   owner);
  }

  // The image of the simulated process: one at a time, as a process has one executable.
  static GameImage& current();

  // Writes a guard's bytes: the measured build's, or different ones.
  void write_guard(build::GuardId id, bool matching);
  // The same for a guard outside the main table.
  void write_guard_bytes(const build::Guard& guard, bool matching);
  bool guard_matching(build::GuardId id) const;

  void set_import(build::ImportIndex index, void* fn);
  void* import_slot(build::ImportIndex index) const;

  // The address of a page of the given kind of unreadable memory, owned by the image.
  uint64_t bad_memory(BadMemory kind);

 private:
  template <auto Fn, auto Handler, class Signature>
  struct Dispatch;
  template <auto Fn, auto Handler, class R, class... A>
  struct Dispatch<Fn, Handler, R(A...)> {
    static R call(A... args) {
      using Owner = typename HandlerTraits<decltype(Handler)>::OwnerType;
      auto* owner = static_cast<Owner*>(current().entry_owner(Fn.offset));
      return (owner->*Handler)(args...);
    }
  };
  void set_code_entry(uint32_t offset, const void* handler, void* owner);
  void* entry_owner(uint32_t offset) const;
  void write_code(uint32_t offset, const void* bytes, size_t size);
  uint8_t* base_ = nullptr;
  bool guard_ok_[build::GUARD_COUNT] = {};
  void* bad_pages_[2] = {};
};

// Told of every address the VirtualQueryEx slot is asked about, before it answers (the
// game's own work between a reader's steps, for tests that need it). One at a time.
using QueryObserver = void (*)(uint64_t address, void* user);
void set_query_observer(QueryObserver observer, void* user);
void* query_observer_user();

// The look-alikes the Linux image puts in its import slots (Windows uses kernel32's own).
namespace lookalike {
uint64_t virtual_query_ex(void* process, const void* address, void* info, uint64_t length);
void* get_current_process();
void* virtual_alloc(void* address, uint64_t size, uint32_t type, uint32_t protect);
}  // namespace lookalike

}  // namespace gamesim
