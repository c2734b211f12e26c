// The action context and the runtime's exclusive-use guard. Apart from runtime.h so that the
// modules the runtime is made of (menus, the scheduler) can name them without it.
#pragma once
#include <cstdint>

namespace plinx {

struct Runtime;

// Handed to every action, task, event handler and menu handler inside the framework; mod code
// gets a ModContext (mod_api.h) made from it.
struct ActionContext {
  Runtime& rt;
  uint64_t now_ms;
};

// Exclusive use of the runtime: a second simultaneous borrow is an internal error.
class RuntimeBorrow {
 public:
  explicit RuntimeBorrow(Runtime& rt);
  ~RuntimeBorrow();
  RuntimeBorrow(const RuntimeBorrow&) = delete;
  RuntimeBorrow& operator=(const RuntimeBorrow&) = delete;

 private:
  Runtime& rt_;
};

// Lets go of a borrow for the length of a call into mod code, and takes it back after.
class RuntimeRelease {
 public:
  explicit RuntimeRelease(Runtime& rt);
  ~RuntimeRelease();
  RuntimeRelease(const RuntimeRelease&) = delete;
  RuntimeRelease& operator=(const RuntimeRelease&) = delete;

 private:
  Runtime& rt_;
  bool was_in_use_;
};

}  // namespace plinx
