// The holder of a mod's state record: one value shared by every handler and task that keeps
// a copy of the holder (reference counted, freed with the last copy), used through a borrow
// that lasts one step. Everything runs on the home thread, so the count is a plain integer;
// a second borrow while one is live is a broken invariant and panics.
#pragma once
#include <cstdint>
#include <utility>

#include "framework/rt/panic.h"

namespace plinx {

template <class T>
class Shared {
  struct Block {
    template <class... A>
    explicit Block(A&&... args) : value(std::forward<A>(args)...) {}
    uint32_t refs = 1;
    bool borrowed = false;
    T value;
  };

 public:
  // Exclusive use of the value until it goes out of scope; keeps the value alive meanwhile.
  class Borrow {
   public:
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() {
      b_->borrowed = false;
      Shared::drop(b_);
    }
    T& operator*() const { return b_->value; }
    T* operator->() const { return &b_->value; }

   private:
    friend class Shared;
    explicit Borrow(Block* b) : b_(b) {
      b_->borrowed = true;
      ++b_->refs;
    }
    Block* b_;
  };

  template <class... A>
  static Shared make(A&&... args) {
    return Shared(new Block(std::forward<A>(args)...));
  }

  Shared(const Shared& o) : b_(o.b_) {
    if (b_ != nullptr) ++b_->refs;
  }
  Shared(Shared&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  Shared& operator=(Shared o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  ~Shared() { drop(b_); }

  // The panic names the caller's line: that is where the second borrow was taken. (The
  // builtins rather than std::source_location: the fuzz build's clang has no such type.)
  Borrow borrow(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
    if (b_ == nullptr) rt::panic_at(file, line, "borrow of an empty state holder");
    if (b_->borrowed) rt::panic_at(file, line, "the state is already borrowed");
    return Borrow(b_);
  }

 private:
  explicit Shared(Block* b) : b_(b) {}
  // Out of line: GCC 12 cannot follow the count and warns of a use after the delete inlined here.
  [[gnu::noinline]] static void drop(Block* b) {
    if (b != nullptr && --b->refs == 0) delete b;
  }
  Block* b_;
};

}  // namespace plinx
