// How the binding table names a place in the game image: typed functions, script commands,
// data places and the spans the layout check keeps apart. The library calls a game function
// through its binding and the simulator implements it with exactly that type, so the two
// sides cannot disagree on a signature.
#pragma once
#include <cstdint>

namespace plinx::rt::build {

// A function of the game at image base + offset, with its signature.
template <class Signature>
struct GameFunction;
template <class R, class... A>
struct GameFunction<R(A...)> {
  using Signature = R(A...);
  using Result = R;
  uint32_t offset;
};

// What a script-command handler receives, in this order (the game's own definition).
struct CallContext {
  uint64_t* args;
  uint64_t* results;
  uint32_t arg_count;
  uint32_t result_slots;
};
static_assert(sizeof(CallContext) == 24);

// Every script command takes one argument, its call context.
using GameCommand = GameFunction<void(CallContext*)>;

// A stretch of the image one binding occupies.
struct Span {
  uint32_t begin;
  uint32_t size;
};
inline constexpr uint32_t CODE_ENTRY_SPAN = 32;  // room kept at each command and function entry
inline constexpr uint32_t PLACE_SPAN = 8;        // a data place holds one 8-byte word

}  // namespace plinx::rt::build

// Each area of the table lists its bindings once, as
//   FUNCTIONS(F): F(name, offset, signature)
//   COMMANDS(C):  C(name, offset)
//   PLACES(P):    P(name, offset)      an 8-byte word holding a pointer into the game
// and these expand a list into declarations or into the spans of the layout check.
#define PLINX_BIND_FUNCTION(name, offset, ...) \
  inline constexpr ::plinx::rt::build::GameFunction<__VA_ARGS__> name{offset};
#define PLINX_BIND_COMMAND(name, offset) inline constexpr ::plinx::rt::build::GameCommand name{offset};
#define PLINX_BIND_PLACE(name, offset) inline constexpr uint32_t name = offset;
#define PLINX_CODE_SPAN(name, offset, ...) ::plinx::rt::build::Span{offset, ::plinx::rt::build::CODE_ENTRY_SPAN},
#define PLINX_PLACE_SPAN(name, offset) ::plinx::rt::build::Span{offset, ::plinx::rt::build::PLACE_SPAN},
#define PLINX_COMMAND_OFFSET(name, offset) offset,
