// The script commands the world's parts answer: each bound to a handler at its offset in the
// image, with its calls counted and calls that break the convention recorded.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/game_image.h"

namespace gamesim {

class Commands {
 public:
  Commands() = default;
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  void count(build::GameCommand command) { ++calls_[command.offset]; }
  // Whether the call brings `args` argument slots and reads at least `results` results.
  bool expect(const CallContext& ctx, uint32_t args, uint32_t results, const char* name);
  void protocol_error(std::string what) { protocol_errors_.push_back(std::move(what)); }

  uint64_t command_calls(build::GameCommand command) const;
  // Calls that broke the calling convention (too few arguments or result slots, unknown handles).
  const std::vector<std::string>& protocol_errors() const { return protocol_errors_; }

 private:
  std::map<uint32_t, uint64_t> calls_;
  std::vector<std::string> protocol_errors_;
};

// What a part that answers script commands derives from: install<Command, &Part::handler>()
// binds the command in the image, each call counted, then handled.
template <class Part>
class CommandHandlers {
 protected:
  CommandHandlers(GameImage& image, Commands& commands) : commands_(commands), handlers_image_(image) {}

  template <build::GameCommand Command, void (Part::*Handler)(CallContext&)>
  void install() {
    handlers_image_.template bind<Command, &CommandHandlers::command<Command, Handler>>(this);
  }

  Commands& commands_;

 private:
  template <build::GameCommand Command, void (Part::*Handler)(CallContext&)>
  void command(CallContext* ctx) {
    commands_.count(Command);
    (static_cast<Part*>(this)->*Handler)(*ctx);
  }
  GameImage& handlers_image_;
};

}  // namespace gamesim
