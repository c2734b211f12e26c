// Game memory the world's parts lay their structures in, and how they write it.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "sim/game_image.h"

namespace gamesim {

[[noreturn]] void world_fatal(const std::string& what);

template <class T>
void put(uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);
}
template <class T>
T get(const uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

// The game's small-object heap: records that live as long as the world.
class GameHeap {
 public:
  explicit GameHeap(size_t size = size_t{1} << 20);
  ~GameHeap();
  GameHeap(const GameHeap&) = delete;
  GameHeap& operator=(const GameHeap&) = delete;
  uint8_t* alloc(size_t size);

 private:
  uint8_t* base_;
  size_t size_;
  size_t used_ = 0;
};

}  // namespace gamesim
