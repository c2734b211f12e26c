#include "framework/plinx/notify.h"

#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/link.h"

namespace plinx {
namespace {

constexpr size_t NOTIFY_MAX_BYTES = 250;

// The feed object, read through the readable-memory check; null when there is none.
uint64_t feed_object() {
  // Only where the binding table applies: another build keeps something else at that place.
  rt::ReadableCache cache;
  uint64_t base = cache.game_base();
  if (base == 0) return 0;
  return cache.read<uint64_t>(base + rt::build::FEED_PLACE).value_or(0);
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
  uint64_t feed = feed_object();
  if (feed == 0) return false;
  char buf[NOTIFY_MAX_BYTES + 1];
  prepare(text, buf, NOTIFY_MAX_BYTES);
  rt::call_game(rt::build::FN_FEED_POST, feed, buf);
  return true;
}

bool feed_post_help(std::string_view text) {
  uint64_t feed = feed_object();
  if (feed == 0) return false;
  std::string line;
  line.reserve(text.size() + 1);
  for (char c : text)
    if (c != 0) line += c;
  rt::call_game(rt::build::FN_FEED_POST_HELP, feed, line.c_str(),
                rt::build::FEED_KIND_HELP | uint64_t{rt::build::FEED_HELP_DURATION} << 32);
  return true;
}

bool feed_clear_help() {
  uint64_t feed = feed_object();
  if (feed == 0) return false;
  rt::call_game(rt::build::FN_FEED_CLEAR, feed, rt::build::FEED_KIND_HELP);
  return true;
}

}  // namespace plinx
