// The game's message feed: notifications and help messages, kept for tests and plinx-sim.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/game_image.h"
#include "sim/part.h"

namespace gamesim {

struct FeedMessage {
  std::string text;
  uint32_t kind = 0;      // 0 a notification, 4 a help message
  uint32_t duration = 0;  // the game's unit
  bool cleared = false;   // a help message taken down again
};

class MessageFeed : public GamePart {
 public:
  explicit MessageFeed(GameImage& image);
  ~MessageFeed();
  MessageFeed(const MessageFeed&) = delete;
  MessageFeed& operator=(const MessageFeed&) = delete;

  // The feed exists once the game's UI has it; before that the place reads 0.
  void set_present(bool present);

  std::vector<FeedMessage> messages() const;
  std::vector<std::string> notifications() const;
  // Help messages still up.
  std::vector<std::string> help() const;
  size_t clears() const;
  void clear_record();

 private:
  void post(uint64_t feed, const char* text);
  void post_help(uint64_t feed, const char* text, uint64_t kind_duration);
  void clear_kind(uint64_t feed, uint32_t kind);

  GameImage& image_;
  uint8_t object_[64] = {};  // what the feed's place points at
  mutable std::mutex mu_;
  std::vector<FeedMessage> messages_;
  size_t clears_ = 0;
};

}  // namespace gamesim
