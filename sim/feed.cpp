/*
 * Stands in for the game's message feed by binding its own methods to the image's post, help and
 * clear functions and recording what they receive. Callers reach it through the address in the
 * feed's place, and a call with another address is dropped. One mutex guards the record, and
 * readers get copies.
 */
#include "sim/feed.h"

namespace gamesim {

MessageFeed::MessageFeed(GameImage& image) : image_(image) {
  image_.bind<build::FN_FEED_POST, &MessageFeed::post>(this);
  image_.bind<build::FN_FEED_POST_HELP, &MessageFeed::post_help>(this);
  image_.bind<build::FN_FEED_CLEAR, &MessageFeed::clear_kind>(this);
  set_present(true);
}

// Zeroes the place so that it does not go on pointing into a destroyed object.
MessageFeed::~MessageFeed() { image_.set_place(build::FEED_PLACE, 0); }

void MessageFeed::set_present(bool present) {
  image_.set_place(build::FEED_PLACE, present ? reinterpret_cast<uint64_t>(object_) : 0);
}

void MessageFeed::post(uint64_t feed, const char* text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (feed != reinterpret_cast<uint64_t>(object_)) return;  // not our feed: the game ignores it
  messages_.push_back(FeedMessage{text, 0, 0, false});
}

// The kind sits in the low half of `kind_duration` and the duration in the high half:
// 0x0000138800000004 is kind 4 for 5000 units.
void MessageFeed::post_help(uint64_t feed, const char* text, uint64_t kind_duration) {
  std::lock_guard<std::mutex> lock(mu_);
  if (feed != reinterpret_cast<uint64_t>(object_)) return;
  messages_.push_back(
      FeedMessage{text, static_cast<uint32_t>(kind_duration), static_cast<uint32_t>(kind_duration >> 32), false});
}

void MessageFeed::clear_kind(uint64_t feed, uint32_t kind) {
  std::lock_guard<std::mutex> lock(mu_);
  if (feed != reinterpret_cast<uint64_t>(object_)) return;
  // Counts the call even when no message is of that kind.
  ++clears_;
  for (auto& m : messages_)
    if (m.kind == kind) m.cleared = true;
}

std::vector<FeedMessage> MessageFeed::messages() const {
  std::lock_guard<std::mutex> lock(mu_);
  return messages_;
}

std::vector<std::string> MessageFeed::notifications() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  // Cleared notifications stay in this list, unlike help messages in help().
  for (const auto& m : messages_)
    if (m.kind == 0) out.push_back(m.text);
  return out;
}

std::vector<std::string> MessageFeed::help() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const auto& m : messages_)
    if (m.kind == build::FEED_KIND_HELP && !m.cleared) out.push_back(m.text);
  return out;
}

size_t MessageFeed::clears() const {
  std::lock_guard<std::mutex> lock(mu_);
  return clears_;
}

void MessageFeed::clear_record() {
  std::lock_guard<std::mutex> lock(mu_);
  messages_.clear();
  clears_ = 0;
}

}  // namespace gamesim
