// Interiors, the ped each one holds, and peds' activities (what ped_matches compares with).
#pragma once
#include <cstdint>
#include <map>

#include "sim/part.h"
#include "sim/world/commands.h"
#include "sim/world/entities.h"

namespace gamesim {

struct Interior {
  uint32_t number = 0;  // what ped_interior gives
  uint64_t value = 0;   // the details command's answer (non-zero)
  uint32_t second = 0;  // its 32-bit output
  uint64_t id = 0;      // its 64-bit output: the interior's identity
};

class Interiors : public GamePart, public CommandHandlers<Interiors> {
 public:
  Interiors(GameImage& image, Commands& commands, Entities& entities);

  uint32_t add_interior(uint64_t id, uint32_t second = 0);
  const Interior* interior(uint32_t number) const;
  // The number of the interior with this identity, added when the game had none.
  uint32_t interior_with_id(uint64_t id);
  void enter_interior(EntityId ped, uint32_t number);  // 0 leaves
  uint32_t ped_interior(EntityId ped) const;
  void set_activity(EntityId ped, uint32_t hash);  // what ped_matches compares with; 0 for none

 private:
  void cmd_ped_interior(CallContext& ctx);
  void cmd_interior_details(CallContext& ctx);
  void cmd_ped_matches(CallContext& ctx);

  Entities& entities_;
  std::map<uint32_t, Interior> interiors_;
  uint32_t next_interior_ = 137473;
  std::map<EntityId, uint32_t> ped_interiors_;
  std::map<EntityId, uint32_t> activities_;
};

}  // namespace gamesim
