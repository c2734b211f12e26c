/*
 * Builds outfits in the game's store, streams them in and puts them on peds, in steps that
 * continue through polls and scheduled tasks after the first call returns. dress_ped handles one
 * request at a time: it asks for the NPC sets the pieces need, waits for them, builds and streams
 * the outfit, applies it and reports through a callback. apply_game_outfit and restore_items take
 * a shorter path without sets or callback. All share one dressing state, whose generation number
 * marks stale work and whose records of held outfits and set requests show what must still be
 * released.
 */
#include "mod/shared/dressing.h"

#include <algorithm>

#include "framework/plinx/game.h"
#include "framework/rt/build.h"
#include "framework/rt/command.h"
#include "framework/rt/link.h"
#include "framework/rt/log.h"
#include "mod/shared/outfit_game.h"
#include "mod/shared/wardrobe.h"

namespace vestory {
namespace {

namespace build = plinx::rt::build;
namespace rt = plinx::rt;
using plinx::GameAccess;
using plinx::ModContext;
using plinx::ScriptHandle;

// ---- The game's outfit store and NPC sets ----

struct OutfitRef {
  uint64_t a = 0;
  uint64_t b = 0;
};

std::optional<uint16_t> outfit_alloc(GameAccess& game) {
  int32_t n = game.command(build::CMD_OUTFIT_ALLOC, rt::CommandArgs{}, 1).i32();
  // The range is checked before narrowing, since a cast alone would turn 0x10000 into outfit 0.
  if (n < 0 || n > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(n);
}

// A refusal is handled differently by the callers: stream_onto gives up the whole outfit, while
// build_and_stream leaves the item out and goes on.
bool outfit_add_item(GameAccess& game, uint16_t outfit, const OutfitItem& item) {
  rt::CommandArgs args;
  args.push_u32(outfit).push_u64(item.packed());
  return game.command(build::CMD_OUTFIT_ADD_ITEM, args, 1).yes_no();
}

bool outfit_stream(GameAccess& game, uint16_t outfit) {
  uint8_t a[build::OUTFIT_STREAM_BLOCK_SIZE] = {};
  uint8_t b[build::OUTFIT_STREAM_BLOCK_SIZE] = {};
  // A true answer only means streaming has begun; outfit_streamed tells when it is finished.
  // Direct calls into the game are followed by forget_regions throughout this code, so keep the
  // pair together.
  bool started = rt::call_game(build::FN_OUTFIT_STREAM, outfit, build::OUTFIT_STREAM_MODE, a, b) != 0;
  game.memory().forget_regions();
  return started;
}

OutfitRef outfit_ref(GameAccess& game, uint16_t outfit) {
  rt::CommandArgs args;
  args.push_u32(outfit);
  rt::CommandResults r = game.command(build::CMD_OUTFIT_REF, args, 2);
  // The two values are passed on in this order to the streamed and apply commands. They are
  // fetched again for each use rather than stored.
  return OutfitRef{r.slot[0], r.slot[1]};
}

bool outfit_streamed(GameAccess& game, uint16_t outfit) {
  OutfitRef ref = outfit_ref(game, outfit);
  rt::CommandArgs args;
  args.push_u64(ref.a).push_u64(ref.b);
  return game.command(build::CMD_OUTFIT_STREAMED, args, 1).yes_no();
}

bool outfit_apply(GameAccess& game, const ScriptHandle& ped, uint16_t outfit) {
  OutfitRef ref = outfit_ref(game, outfit);
  rt::CommandArgs args;
  args.push_handle(ped).push_u64(ref.a).push_u64(ref.b).push_u64(0);
  return game.command(build::CMD_OUTFIT_APPLY, args, 1).yes_no();
}

// One mismatch turns off the whole prefetch, and build_and_stream then carries on without it.
bool prefetch_guards_match(GameAccess& game) {
  for (build::GuardId id : {build::GUARD_OUTFIT_STORE, build::GUARD_OUTFIT_STORE_LOCK, build::GUARD_PIECE_KNOWN,
                            build::GUARD_PIECE_ASSET, build::GUARD_ASSET_REQUEST})
    if (!game.guard_matches(id)) return false;
  return true;
}

// When a guard doesn't match, no set is requested or released and set_loaded answers false.
bool set_guards_match(GameAccess& game) {
  for (build::GuardId id : {build::GUARD_SET_REQUEST, build::GUARD_SET_LOADED, build::GUARD_SET_RELEASE})
    if (!game.guard_matches(id)) return false;
  return true;
}

bool set_loaded(GameAccess& game, uint16_t handle) {
  if (handle == 0 || !set_guards_match(game)) return false;
  bool loaded = rt::call_game(build::FN_SET_LOADED, handle) != 0;
  game.memory().forget_regions();
  return loaded;
}

void set_release(GameAccess& game, uint16_t handle) {
  if (handle == 0 || !set_guards_match(game)) return;
  rt::call_game(build::FN_SET_RELEASE, handle);
  game.memory().forget_regions();
}

// ---- Putting a built outfit on a ped ----

// Every outfit dressing obtains stays recorded until it is released here.
void let_go(GameAccess& game, const SharedDressing& state, uint16_t outfit) {
  // The borrow lasts only for this statement, so the state is free again when the game is called.
  state.borrow()->held_outfits.erase(outfit);
  outfit_release(game, outfit);
}

// Waits for the outfit to stream, puts it on, then waits until the ped is seen wearing it;
// the outfit is released on every way out.
void apply_wait(ModContext& ctx, const SharedDressing& state, const plinx::EntityRef& ped, const ScriptHandle& handle,
                uint16_t outfit, ItemList applied) {
  // Returns at once. The callbacks own copies of what they use, because they run after this
  // function's arguments are gone.
  ctx.poll_until(
      ctx.now_ms() + STREAM_WAIT_MS, [outfit](ModContext& c) { return outfit_streamed(c.game().access(), outfit); },
      [state, ped, handle, outfit, applied = std::move(applied)](ModContext& c, bool streamed) {
        GameAccess& game = c.game().access();
        // After a timeout the apply command is not attempted, as the test stops at the first
        // condition.
        if (!streamed || !outfit_apply(game, handle, outfit)) {
          let_go(game, state, outfit);
          return;
        }
        // The outfit is held until the ped is seen in it or the check time runs out; both ways end
        // in the same release.
        c.poll_until(
            c.now_ms() + CHECK_WAIT_MS,
            [ped, applied](ModContext& cc) { return wears_exactly(cc.game().access(), ped, applied); },
            [state, outfit](ModContext& cc, bool) { let_go(cc.game().access(), state, outfit); });
      });
}

// A new outfit of exactly these items, streaming, with the apply wait planned.
rt::Status stream_onto(ModContext& ctx, const SharedDressing& state, const plinx::EntityRef& ped,
                       const ScriptHandle& handle, const std::vector<OutfitItem>& items) {
  GameAccess& game = ctx.game().access();
  auto outfit = outfit_alloc(game);
  if (!outfit) return rt::refused("no free outfit");
  // Recorded straight after allocation, so release_held_outfits can find it during the waits that
  // follow.
  state.borrow()->held_outfits.insert(*outfit);
  for (const OutfitItem& item : items) {
    // All or nothing: a single refused item drops the new outfit, and the ped keeps what it has
    // on.
    if (!outfit_add_item(game, *outfit, item)) {
      let_go(game, state, *outfit);
      return rt::refused("the game has no such item, or it doesn't fit");
    }
  }
  if (!outfit_stream(game, *outfit)) {
    let_go(game, state, *outfit);
    return rt::refused("the game won't stream the outfit");
  }
  ItemList applied(items.begin(), items.end());
  // Pieces 7, 3, 7 become 3, 7, 7, and the stable sort keeps the two items of piece 7 in their
  // given order.
  std::stable_sort(applied.begin(), applied.end(),
                   [](const OutfitItem& a, const OutfitItem& b) { return a.piece < b.piece; });
  apply_wait(ctx, state, ped, handle, *outfit, std::move(applied));
  return rt::Ok{};
}

// ---- One dressing ----

struct Request {
  DressTarget target;
  ItemList items;
  // Copied from the state when the request starts. A different number in the state later means
  // this request is no longer the current one.
  uint64_t generation = 0;
  DressDone on_done;
  std::vector<uint16_t> pending;     // set request handles waited on
  std::vector<uint32_t> npc_pieces;  // sorted, unique
};

// The result goes to the request's callback only while its generation is the current one.
void deliver(ModContext& ctx, const SharedDressing& state, const Request& req, rt::Result<ItemList> result) {
  DressDone done;
  {
    auto s = state.borrow();
    // The last_done test limits a request to one result, even if two steps try to deliver.
    if (req.generation != s->generation || s->last_done == req.generation) return;
    s->busy = false;
    s->last_done = req.generation;
    s->in_flight_sets.clear();
    // Copied out and called after the borrow has ended, with busy already cleared, so the callback
    // may itself start the next dressing.
    done = req.on_done;
  }
  if (done) done(ctx, std::move(result));
}

// After delivery: the outfit goes, and so do the NPC sets no keep list needs.
void schedule_release(ModContext& ctx, const SharedDressing& state, uint16_t outfit) {
  // If another dressing has begun by then, its sets are listed in in_flight_sets and survive this
  // clean-up.
  ctx.schedule_at(ctx.now_ms() + RELEASE_DELAY_MS, [state, outfit](ModContext& c) {
    let_go(c.game().access(), state, outfit);
    release_unneeded_sets(c, state);
    return plinx::TaskAnswer::done();
  });
}

void stream_wait(ModContext& ctx, const SharedDressing& state, const Request& req, ScriptHandle ped, uint16_t outfit,
                 ItemList accepted) {
  ctx.poll_until(
      ctx.now_ms() + STREAM_WAIT_MS, [outfit](ModContext& c) { return outfit_streamed(c.game().access(), outfit); },
      [state, req, ped, outfit, accepted = std::move(accepted)](ModContext& c, bool streamed) {
        GameAccess& game = c.game().access();
        // A request that is no longer current only gives its outfit back; its callback isn't
        // called.
        bool current = state.borrow()->generation == req.generation;
        if (!current) {
          let_go(game, state, outfit);
          return;
        }
        if (!streamed) {
          let_go(game, state, outfit);
          deliver(c, state, req, rt::refused("the outfit didn't stream in in time"));
          return;
        }
        // The ped may have vanished during the wait, so its handle is resolved again before the
        // outfit is applied. A missing ped and a refused apply are both reported as EntityGone.
        bool worn = game.entity_from_handle(ped).has_value() && outfit_apply(game, ped, outfit);
        rt::Result<ItemList> result =
            worn ? rt::Result<ItemList>(accepted) : rt::Result<ItemList>(rt::ErrorKind::EntityGone);
        // Delivery empties in_flight_sets, so from here on only keep lists or a newer request hold
        // sets back from the planned release.
        deliver(c, state, req, std::move(result));
        schedule_release(c, state, outfit);
      });
}

// Steps from the target on: prefetch, build, stream; a failure is delivered and returned.
rt::Status build_and_stream(ModContext& ctx, const SharedDressing& state, const Request& req) {
  GameAccess& game = ctx.game().access();
  ScriptHandle ped;
  // Without a given ped the player is looked up now, after any wait for sets, not when the request
  // was made.
  if (req.target.ped) {
    ped = *req.target.ped;
  } else {
    auto handle = [&]() -> rt::Result<ScriptHandle> {
      auto player = game.player_entity();
      if (!player) return player.error();
      return game.script_handle(*player);
    }();
    if (!handle) {
      // The early returns in this function deliver first. Otherwise busy would stay set and
      // dress_ped would turn down later requests.
      deliver(ctx, state, req, handle.error());
      return handle.error();
    }
    ped = *handle;
  }

  if (prefetch_guards_match(game)) {
    std::vector<OutfitItem> wanted;
    {
      auto s = state.borrow();
      for (const OutfitItem& item : req.items) {
        auto key = std::make_pair(item.piece, item.variant);
        // A piece and variant pair already asked for is not prefetched again. Once the record is
        // full, new pairs are still prefetched but no longer remembered.
        if (s->requested_pieces.count(key) != 0) continue;
        if (s->requested_pieces.size() < REQUESTED_PIECES_MAX) s->requested_pieces.insert(key);
        wanted.push_back(item);
      }
    }
    for (const OutfitItem& item : wanted) {
      bool known = rt::call_game(build::FN_PIECE_KNOWN, uint64_t{0}, item.piece, item.variant) != 0;
      game.memory().forget_regions();
      if (!known) continue;
      std::optional<uint64_t> store = outfit_store(game);
      // Without the store no other piece can be prefetched either, so the loop ends instead of
      // moving to the next one.
      if (!store) break;
      {
        // The store's lock covers just the asset lookup and its request, and is let go at the end
        // of this block.
        rt::LockGuard held(outfit_store_lock(*store));
        uint64_t asset = rt::call_game(build::FN_PIECE_ASSET, item.piece, item.variant);
        if (asset != 0) rt::call_game(build::FN_ASSET_REQUEST, asset);
      }
      game.memory().forget_regions();
    }
  }

  auto outfit = outfit_alloc(game);
  if (!outfit) {
    rt::Error e = rt::refused("no free outfit");
    deliver(ctx, state, req, e);
    return e;
  }
  state.borrow()->held_outfits.insert(*outfit);
  ItemList accepted;
  for (const OutfitItem& item : req.items) {
    // The callback receives the accepted items, not the requested ones: five asked for with one
    // refused gives a list of four.
    if (outfit_add_item(game, *outfit, item)) accepted.push_back(item);
    else rt::logf("vestory: refused piece {:08X} variant {:08X}", item.piece, item.variant);
  }
  // Testing for an empty list first means an outfit without items is never sent to stream.
  if (accepted.empty() || !outfit_stream(game, *outfit)) {
    let_go(game, state, *outfit);
    rt::Error e = rt::refused("the game won't stream the outfit");
    deliver(ctx, state, req, e);
    return e;
  }
  stream_wait(ctx, state, req, ped, *outfit, std::move(accepted));
  return rt::Ok{};
}

}  // namespace

rt::Status dress_ped(ModContext& ctx, const SharedDressing& state, DressTarget target, const ItemList& items,
                     DressDone on_done) {
  if (items.empty()) return rt::invalid_argument("the outfit is empty");
  GameAccess& game = ctx.game().access();
  Request req;
  {
    auto s = state.borrow();
    // A call during another dressing does nothing: it answers Ok, and its on_done is not called.
    if (s->busy) return rt::Ok{};
    s->busy = true;
    req.generation = ++s->generation;
    req.target = target;
    req.items = items;
    req.on_done = std::move(on_done);

    const NpcClothingIndex& index = s->pieces.npc_index();
    // Keyed by set number so that pieces sharing a set cause one request. Three pieces, two of
    // them from set 4 and one from set 9, give two entries here but three in npc_pieces.
    std::map<uint16_t, NpcSet> sets;
    for (const OutfitItem& item : items) {
      if (auto set = npc_set_of(index, item.piece)) {
        req.npc_pieces.push_back(item.piece);
        sets.emplace(set->first, set->second);
      }
    }
    s->in_flight_sets.clear();
    for (const auto& [set_index, set] : sets) {
      s->in_flight_sets.insert(set_index);
      auto held = s->set_requests.find(set_index);
      // A set already requested keeps its handle, and is waited for only if it hasn't loaded yet.
      if (held != s->set_requests.end()) {
        if (!set_loaded(game, held->second)) req.pending.push_back(held->second);
        continue;
      }
      uint16_t handle = 0;
      if (set_guards_match(game)) {
        handle = rt::call_game(build::FN_SET_REQUEST, set.id, set.second_key, build::SET_REQUEST_FLAGS) &
                 build::SET_HANDLE_MASK;
        game.memory().forget_regions();
      }
      // Not fatal: the set is missing from pending, but its pieces must still appear in the
      // registry, or the wait runs to its limit and dressing goes ahead.
      if (handle == 0) {
        rt::logf("vestory: failed to request NPC set {} ({:08X})", set_index, set.second_key);
        continue;
      }
      s->set_requests[set_index] = handle;
      if (!set_loaded(game, handle)) req.pending.push_back(handle);
    }
  }
  // std::unique removes only neighbouring duplicates, so sorting has to come first: 9, 4, 9
  // becomes 4, 9.
  std::sort(req.npc_pieces.begin(), req.npc_pieces.end());
  req.npc_pieces.erase(std::unique(req.npc_pieces.begin(), req.npc_pieces.end()), req.npc_pieces.end());

  // On this direct path the caller gets the build's own status. On the waiting path Ok only means
  // the wait is planned, and later failures arrive through on_done.
  if (req.pending.empty() && registry_has_all(game, req.npc_pieces)) return build_and_stream(ctx, state, req);

  rt::logf("vestory: streaming {} NPC set(s) for {} piece(s) first", req.pending.size(), req.npc_pieces.size());
  auto ready = [pending = req.pending, npc_pieces = req.npc_pieces](ModContext& c) {
    GameAccess& g = c.game().access();
    for (uint16_t handle : pending)
      if (!set_loaded(g, handle)) return false;
    return registry_has_all(g, npc_pieces);
  };
  ctx.poll_until(ctx.now_ms() + SET_WAIT_MS, ready, [state, req](ModContext& c, bool ok) {
    if (state.borrow()->generation != req.generation) return;
    // Pieces whose set is still missing may be refused when the outfit is built; the others can
    // still go on.
    if (!ok) rt::log_line("vestory: not all NPC sets loaded in time; dressing anyway");
    (void)build_and_stream(c, state, req);
  });
  return rt::Ok{};
}

rt::Status apply_game_outfit(ModContext& ctx, const SharedDressing& state, const plinx::EntityRef& ped,
                             uint16_t outfit) {
  GameAccess& game = ctx.game().access();
  ScriptHandle handle = PLINX_TRY(game.script_handle(ped));
  std::optional<std::vector<OutfitItem>> items = outfit_items(game, outfit);
  if (!items || items->empty()) return rt::invalid_argument("the outfit is empty");
  // The items are copied into a new outfit, so the caller may release its own as soon as this
  // returns.
  return stream_onto(ctx, state, ped, handle, *items);
}

bool restore_items(ModContext& ctx, const SharedDressing& state, const plinx::EntityRef& ped, const ItemList& items) {
  GameAccess& game = ctx.game().access();
  auto scratch = outfit_alloc(game);
  if (!scratch) return false;
  // The scratch outfit acts as a filter. Items the game refuses are dropped here, because
  // stream_onto would fail on the first of them; what the game kept is read back below.
  for (const OutfitItem& item : items) (void)outfit_add_item(game, *scratch, item);
  bool planned = false;
  if (auto handle = game.script_handle(ped)) {
    std::optional<std::vector<OutfitItem>> accepted = outfit_items(game, *scratch);
    if (accepted && !accepted->empty()) planned = stream_onto(ctx, state, ped, *handle, *accepted).ok();
  }
  // Released on success and failure alike before returning, so it never needs an entry in
  // held_outfits.
  outfit_release(game, *scratch);
  return planned;
}

void release_unneeded_sets(ModContext& ctx, const SharedDressing& state) {
  std::vector<uint16_t> dropped;
  {
    auto s = state.borrow();
    // A copy, so that adding the keep lists' sets doesn't mark them as in flight in the shared
    // state.
    std::set<uint16_t> needed = s->in_flight_sets;
    const NpcClothingIndex& index = s->pieces.npc_index();
    for (const auto& [owner, pieces] : s->keep_lists)
      for (uint32_t piece : pieces)
        if (auto set = npc_set_of(index, piece)) needed.insert(set->first);
    for (auto it = s->set_requests.begin(); it != s->set_requests.end();) {
      if (needed.count(it->first) != 0) {
        ++it;
        continue;
      }
      dropped.push_back(it->second);
      // erase returns the next element, which keeps the loop valid. The handle was saved in
      // dropped beforehand and is released after the borrow ends.
      it = s->set_requests.erase(it);
    }
  }
  GameAccess& game = ctx.game().access();
  for (uint16_t handle : dropped) set_release(game, handle);
}

void keep_pieces(DressingState& state, uint8_t owner, std::vector<uint32_t> pieces) {
  // An empty list means the owner keeps nothing. No set is released here; that happens when
  // release_unneeded_sets next runs.
  if (pieces.empty()) {
    state.keep_lists.erase(owner);
    return;
  }
  auto it = state.keep_lists.find(owner);
  if (it != state.keep_lists.end() && it->second == pieces) return;
  state.keep_lists[owner] = std::move(pieces);
}

void release_set_requests(ModContext& ctx, const SharedDressing& state) {
  std::map<uint16_t, uint16_t> held;
  // Swapping empties the shared map in one step, so a second call finds nothing and no handle is
  // released twice. Sets still in flight or on a keep list go as well.
  std::swap(held, state.borrow()->set_requests);
  GameAccess& game = ctx.game().access();
  for (const auto& [set, handle] : held) set_release(game, handle);
}

void release_held_outfits(ModContext& ctx, const SharedDressing& state) {
  std::set<uint16_t> held;
  // Takes the whole record at once, as for the sets, and releases outside the borrow.
  std::swap(held, state.borrow()->held_outfits);
  GameAccess& game = ctx.game().access();
  for (uint16_t outfit : held) outfit_release(game, outfit);
}

}  // namespace vestory
