#include "framework/plinx/notify.h"

#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/link.h"

namespace plinx {
namespace {

constexpr size_t NOTIFY_MAX_BYTES = 250;

// The feed object, read through the readable-memory check; null when there is none.
void* feed_object() {
  uint64_t base = rt::image_base();
  if (base == 0) return nullptr;
  uint64_t place = base + rt::build::FEED_PLACE;
  rt::ReadableCache cache;
  auto feed = cache.read<uint64_t>(place);
  return feed ? reinterpret_cast<void*>(*feed) : nullptr;
}

template <class Fn>
Fn* game_fn(uint32_t offset) {
  return reinterpret_cast<Fn*>(rt::image_base() + offset);
}

// NUL-free, NUL-terminated, at most `limit` bytes of text (a cut may split a character).
size_t prepare(std::string_view text, char* out, size_t limit) {
  size_t n = 0;
  for (char c : text) {
    if (n >= limit) break;
    if (c != 0) out[n++] = c;
  }
  out[n] = 0;
  return n;
}

}  // namespace

bool notify(std::string_view text) {
  void* feed = feed_object();
  if (feed == nullptr) return false;
  char buf[NOTIFY_MAX_BYTES + 1];
  prepare(text, buf, NOTIFY_MAX_BYTES);
  game_fn<void(void*, const char*)>(rt::build::FN_FEED_POST)(feed, buf);
  return true;
}

bool feed_post_help(std::string_view text) {
  void* feed = feed_object();
  if (feed == nullptr) return false;
  std::string line;
  line.reserve(text.size() + 1);
  for (char c : text)
    if (c != 0) line += c;
  game_fn<void(void*, const char*, uint64_t)>(rt::build::FN_FEED_POST_HELP)(
      feed, line.c_str(), rt::build::FEED_KIND_HELP | uint64_t{rt::build::FEED_HELP_DURATION} << 32);
  return true;
}

bool feed_clear_help() {
  void* feed = feed_object();
  if (feed == nullptr) return false;
  game_fn<void(void*, uint64_t)>(rt::build::FN_FEED_CLEAR)(feed, rt::build::FEED_KIND_HELP);
  return true;
}

}  // namespace plinx
