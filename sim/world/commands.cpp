/*
 * Hands out game memory by moving an offset through one page mapping, and checks script calls
 * against their slot counts; running out of heap aborts the process, while a bad call is only
 * recorded and refused.
 */
#include "sim/world/commands.h"

#include <cstdio>
#include <cstdlib>

#include "sim/world/memory.h"

namespace gamesim {

void world_fatal(const std::string& what) {
  std::fprintf(stderr, "gamesim: %s\n", what.c_str());
  std::abort();
}

GameHeap::GameHeap(size_t size) : base_(static_cast<uint8_t*>(map_pages(size, Access::ReadWrite))), size_(size) {}
GameHeap::~GameHeap() { unmap_pages(base_, size_); }

uint8_t* GameHeap::alloc(size_t size) {
  // Rounds up to a multiple of 16, so 20 bytes take 32 and the next block starts aligned.
  size = (size + 15) & ~size_t{15};
  if (used_ + size > size_) world_fatal("game heap full");
  uint8_t* p = base_ + used_;
  used_ += size;
  return p;
}

bool Commands::expect(const CallContext& ctx, uint32_t args, uint32_t results, const char* name) {
  char buf[160];
  if (ctx.arg_count != args || (args != 0 && ctx.args == nullptr)) {  // a command of none may get none
    std::snprintf(buf, sizeof buf, "%s: %u argument slots, takes %u", name, ctx.arg_count, args);
    protocol_error(buf);
    return false;
  }
  // Spare result slots are accepted, unlike spare arguments, since a caller may read more than the
  // command gives.
  if (ctx.result_slots < results || (results != 0 && ctx.results == nullptr)) {
    std::snprintf(buf, sizeof buf, "%s: %u result slots read, gives %u", name, ctx.result_slots, results);
    protocol_error(buf);
    return false;
  }
  return true;
}

uint64_t Commands::command_calls(build::GameCommand command) const {
  auto it = calls_.find(command.offset);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace gamesim
