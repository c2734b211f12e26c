/*
 * Turns the lock's saved fields into texts by key and back, without touching the store itself.
 * Loading runs through read_lock_texts, where a Reader looks keys up in the store's map, falls
 * back to the values of a default LockState and adds a line to the caller's notes for what it
 * cannot read. The order of that load matters: lead outfits come before the snapshot, which fills
 * gaps in them, and the mod settings come last because they override store values. Saving runs
 * through lock_store_texts and lock_setting_texts. Both directions share the key constants, the
 * switch table and the mode names, so a text form changed on the writing side must still be
 * accepted by its reader.
 */
#include "mod/lock/lock_codec.h"

#include <cfloat>

#include "framework/plinx/storage.h"
#include "framework/rt/config.h"
#include "framework/rt/format.h"
#include "framework/rt/utf8.h"
#include "mod/lock/lock.h"

namespace vestory {
namespace {

using plinx::rt::format;
using plinx::rt::format_append;
using plinx::rt::next_field;
using plinx::rt::trim_ascii;

// The preset kinds as their keys spell them, indexed by Preset.
constexpr std::string_view PRESET_KEY_NAMES[PRESET_COUNT] = {"home", "workout", "outside"};
// The closing dot belongs to the prefix: what follows it is the kind, or the kind, a dot and the
// owner.
constexpr std::string_view PRESET_PREFIX = "outfit_lock.preset.";
constexpr std::string_view LEAD_PREFIX = "outfit_lock.lead.";
// Load and save both loop over these names. valid_owner and read_snapshot spell the same two names
// themselves, so a change here has to be made there too.
constexpr std::string_view LEADS[] = {"jason", "lucia"};

// The store keys of the switches, with the field each one fills.
struct Switch {
  // The key is a view, so it must point at text that outlives the table, as the literals below do.
  std::string_view key;
  bool LockState::*field;
};
// Loading and saving both walk this table through the member pointers, so one new row makes a
// switch both read and written. Its default comes from the LockState initialiser, not from here.
constexpr Switch SWITCHES[] = {
    {"outfit_lock.clothing_only", &LockState::clothing_only},
    {"outfit_lock.notify", &LockState::notify},
    {"outfit_lock.allow_special", &LockState::allow_special},
    {"outfit_lock.allow_cutscene", &LockState::allow_cutscene},
    {"outfit_lock.clear_heat_on_swap", &LockState::clear_heat},
    {"outfit_lock.auto_home_outside", &LockState::auto_home_outside},
    {"outfit_lock.home_exit_buffer", &LockState::home_exit_buffer},
};
constexpr std::string_view KEY_FULL = "outfit_lock.full";
constexpr std::string_view KEY_SLOTS = "outfit_lock.slots";
constexpr std::string_view KEY_HOME_MODE = "outfit_lock.home_switch_mode";
constexpr std::string_view KEY_AUTO_WORKOUT = "outfit_lock.auto_workout";
constexpr std::string_view KEY_WORKOUT_MODE = "outfit_lock.workout_mode";
constexpr std::string_view KEY_GYMS = "outfit_lock.gyms";
constexpr std::string_view KEY_OTHER_LEAD = "outfit_lock.other_lead";
constexpr std::string_view KEY_HOMES = "outfit_lock.homes";
// Read when KEY_HOMES is absent, and marked for removal on each save.
constexpr std::string_view KEY_HOME_POS = "outfit_lock.home_pos";
constexpr std::string_view KEY_MODEL = "outfit_lock.model";
constexpr std::string_view KEY_ITEMS = "outfit_lock.items";

// Changes ASCII letters alone, which is enough for the mode names it is compared with.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = plinx::rt::ascii_lower(c);
  return out;
}

// x, y, z and an optional radius: at least three fields, each a finite 32-bit float.
struct Place {
  float x, y, z;
  std::optional<float> radius;
};
// One bad field rejects the whole entry, so a place is never half filled. "1,2" fails for want of
// a third field, "1,2,3" gives a place without a radius, and "1,2,3,25,9" gives radius 25.
std::optional<Place> read_place(std::string_view entry) {
  float v[4] = {};
  size_t fields = 0;
  for (size_t pos = 0; pos != std::string_view::npos; ++fields) {
    // The range limits keep the value within a finite float, so it can be stored in v without
    // overflowing.
    auto f = plinx::rt::parse_decimal(next_field(entry, ',', pos), -FLT_MAX, FLT_MAX);
    if (!f) return std::nullopt;
    // Fields after the fourth still have to read as numbers but are then dropped; the test keeps
    // them from writing past v.
    if (fields < 4) v[fields] = *f;
  }
  if (fields < 3) return std::nullopt;
  return Place{v[0], v[1], v[2], fields >= 4 ? std::optional<float>(v[3]) : std::nullopt};
}
// A radius that is missing or below 1 is replaced rather than rejecting the entry: 0.5 gives the
// fallback, 1 stays 1.
float radius_or(const Place& p, float fallback) { return p.radius && *p.radius >= 1.0f ? *p.radius : fallback; }

// Writes the fields in the order read_place takes them. The radius is always written, so a reload
// does not depend on the caller's fallback for a missing one.
void append_place(std::string& out, float x, float y, float z, float radius) {
  format_append(out, "{:.2},{:.2},{:.2},{:.0}", x, y, z, radius);
}

// Splits at ';' and hands each trimmed, non-blank entry to `read` until `max` values are kept.
template <class T, class F>
ReadList<T> read_entries(std::string_view text, size_t max, F read) {
  ReadList<T> out;
  // Unreadable entries do not use up the limit. Once max values are kept the loop stops, and
  // whatever follows is neither read nor counted as skipped.
  for (size_t pos = 0; pos != std::string_view::npos && out.values.size() < max;) {
    std::string_view entry = next_field(text, ';', pos);
    // Blank entries, as in "a;;b" or after a closing ';', are passed over without being counted.
    if (entry.empty()) continue;
    if (std::optional<T> v = read(entry)) out.values.push_back(*v);
    else ++out.skipped;
  }
  return out;
}

// Whitespace anywhere in the digits is refused here, before parse_model_id sees them, so the
// result does not depend on how that function treats blanks.
std::optional<ModelId> read_hex64(std::string_view digits) {
  if (digits.find_first_of(" \t\r\n\v\f") != std::string_view::npos) return std::nullopt;
  return parse_model_id(digits);
}

// "jason", "lucia", or "m" and hexadecimal digits that fit 64 bits.
bool valid_owner(std::string_view owner) {
  if (owner == "jason" || owner == "lucia") return true;
  // The length test refuses a bare "m", and also keeps front() from being called on an empty
  // owner.
  return owner.size() >= 2 && owner.front() == 'm' && read_hex64(owner.substr(1)).has_value();
}

// Matches the exact lower-case spelling. The index found becomes the enum value, so the name table
// must stay in the order of Preset.
std::optional<Preset> preset_of_name(std::string_view name) {
  for (int i = 0; i < PRESET_COUNT; ++i)
    if (PRESET_KEY_NAMES[i] == name) return static_cast<Preset>(i);
  return std::nullopt;
}

// KeyTexts compares with std::less<>, so a view can be looked up without building a string. The
// pointer refers into the map and is null for a missing key.
const std::string* find(const KeyTexts& texts, std::string_view key) {
  auto it = texts.find(key);
  return it == texts.end() ? nullptr : &it->second;
}

// Reads the keys one by one; whatever does not read is noted with its key and skipped.
class Reader {
 public:
  // Both arguments are kept as references, so the map and the notes must outlive the Reader. The
  // notes can grow through const methods because only the reference is const.
  Reader(const KeyTexts& texts, std::vector<std::string>& notes) : texts_(texts), notes_(notes) {}

  bool has(std::string_view key) const { return find(texts_, key) != nullptr; }

  // A missing key gives the fallback silently; a key that is there but does not read gives the
  // same fallback and a note.
  bool boolean(std::string_view key, bool fallback) const {
    const std::string* t = find(texts_, key);
    if (t == nullptr) return fallback;
    if (auto b = plinx::rt::parse_bool(*t)) return *b;
    unreadable(key, *t, fallback ? "true" : "false");
    return fallback;
  }

  // The parser and the naming function have to belong to the same enum; the name is needed only to
  // say in the note which fallback was kept.
  template <class T>
  T mode(std::string_view key, std::optional<T> (*parse)(std::string_view), T fallback,
         std::string_view (*name)(T)) const {
    const std::string* t = find(texts_, key);
    if (t == nullptr) return fallback;
    if (auto m = parse(*t)) return *m;
    unreadable(key, *t, name(fallback));
    return fallback;
  }

  uint8_t slots(std::string_view key) const {
    const std::string* t = find(texts_, key);
    if (t == nullptr) return 0;
    // Keeps the low eight bits instead of refusing larger numbers: 257 becomes 1, and -1 becomes
    // 255, which sets all eight bits.
    if (auto v = plinx::Store::parse_int(*t)) return static_cast<uint8_t>(static_cast<uint64_t>(*v) & 0xFF);
    unreadable(key, *t, "0");
    return 0;
  }

  template <class T>
  std::vector<T> list(std::string_view key, ReadList<T> (*read)(std::string_view)) const {
    // A missing key gives an empty list without a note, so callers cannot tell it from a list in
    // which nothing could be read.
    const std::string* t = find(texts_, key);
    if (t == nullptr) return {};
    ReadList<T> r = read(*t);
    skipped(key, r.skipped, r.values.size());
    // The move is needed because a member of a local variable is not moved out implicitly; without
    // it the vector would be copied.
    return std::move(r.values);
  }

  void unreadable(std::string_view key, std::string_view text, std::string_view kept) const {
    notes_.push_back(format("{}: unreadable value \"{:.40}\" skipped, {} kept", key, text, kept));
  }
  void skipped(std::string_view key, size_t count, size_t kept) const {
    if (count > 0) notes_.push_back(format("{}: {} unreadable part(s) skipped, {} kept", key, count, kept));
  }
  void ignored(std::string_view key) const { notes_.push_back(format("{}: key not understood, ignored", key)); }

 private:
  const KeyTexts& texts_;
  std::vector<std::string>& notes_;
};

// The map is sorted, so the keys with the prefix stand together: the walk starts at the first and
// ends at the first key without it. Old presets are cleared beforehand so that none survives a
// reload.
void read_presets(LockState& lock, const KeyTexts& store, const Reader& in) {
  lock.presets.clear();
  lock.legacy_presets = {};
  for (auto it = store.lower_bound(PRESET_PREFIX); it != store.end() && it->first.starts_with(PRESET_PREFIX); ++it) {
    std::string_view rest = std::string_view(it->first).substr(PRESET_PREFIX.size());
    // The last dot parts kind from owner. "home.lucia" gives Home for "lucia"; "home" has no dot,
    // so substr takes it whole and the preset goes to legacy_presets; "home." has an empty owner
    // and is ignored.
    size_t dot = rest.rfind('.');
    std::optional<Preset> kind = preset_of_name(rest.substr(0, dot));
    std::optional<std::string_view> owner;
    if (dot != std::string_view::npos) owner = rest.substr(dot + 1);
    if (!kind || (owner && !valid_owner(*owner))) {
      in.ignored(it->first);
      continue;
    }
    ItemList items = in.list(it->first, &read_items);
    // Leaving before the lookup below matters, since operator[] would otherwise create an empty
    // set for an owner with no readable items.
    if (items.empty()) continue;
    PresetSet& set = owner ? lock.presets[std::string(*owner)] : lock.legacy_presets;
    set[static_cast<size_t>(*kind)] = std::move(items);
  }
}

// Step 6 of the load: the snapshot needs a model that reads and a non-empty item list; full
// and the slot locks come only with it.
void read_snapshot(LockState& lock, const KeyTexts& store, const Reader& in) {
  // Cleared first, so that each early return below leaves no snapshot and no locks, whatever the
  // lock held before.
  lock.snapshot.reset();
  lock.full = false;
  lock.slot_locks = {};
  const std::string* model_text = find(store, KEY_MODEL);
  if (model_text == nullptr || !in.has(KEY_ITEMS)) return;
  std::optional<ModelId> model = parse_model_id(*model_text);
  if (!model) {
    in.unreadable(KEY_MODEL, *model_text, "no snapshot");
    return;
  }
  ItemList items = in.list(KEY_ITEMS, &read_items);
  if (items.empty()) return;
  // try_emplace leaves an outfit already read from the lead's own key alone, so the snapshot only
  // fills a gap. These copies must be made before the items are moved into the snapshot.
  if (*model == JASON_MODEL) lock.lead_outfits.try_emplace("jason", items);
  if (*model == LUCIA_MODEL) lock.lead_outfits.try_emplace("lucia", items);
  lock.snapshot = OutfitSnapshot{*model, std::move(items)};
  lock.full = in.boolean(KEY_FULL, false);
  uint8_t bits = in.slots(KEY_SLOTS);
  // Bit i unlocks nothing but slot i's flag: a saved 5 is binary 101 and sets slots 0 and 2.
  // slot_bits packs them the same way.
  for (int i = 0; i < LOCK_SLOT_COUNT; ++i) lock.slot_locks[static_cast<size_t>(i)] = (bits >> i & 1) != 0;
}

// Step 7: a setting counts only when it is there and reads; else the store's value stays.
void read_settings(LockState& lock, const KeyTexts& settings, std::vector<std::string>& notes) {
  // One lambda serves booleans and modes alike, because each parser returns an optional of its
  // field's type. On failure the field is not touched, so it keeps what the store pass put there.
  auto over = [&](std::string_view key, auto parse, auto& field) {
    const std::string* t = find(settings, key);
    if (t == nullptr) return;
    if (auto v = parse(*t)) field = *v;
    else notes.push_back(format("settings.toml {}: unreadable value \"{:.40}\" skipped, the saved one kept", key, *t));
  };
  over(SETTING_EXIT_BUFFER, &plinx::rt::parse_bool, lock.home_exit_buffer);
  over(SETTING_HOME_MODE, &parse_home_switch_mode, lock.home_switch_mode);
  over(SETTING_AUTO_WORKOUT, &plinx::rt::parse_bool, lock.auto_workout);
  over(SETTING_WORKOUT_MODE, &parse_workout_trigger, lock.workout_trigger);
}

// Builds the form read_presets takes apart: "home" with "lucia" gives
// "outfit_lock.preset.home.lucia", and an empty owner gives "outfit_lock.preset.home", the legacy
// key.
std::string preset_key(std::string_view kind, std::string_view owner) {
  std::string key(PRESET_PREFIX);
  key += kind;
  if (!owner.empty()) {
    key += '.';
    key += owner;
  }
  return key;
}

}  // namespace

// ---- Text forms ----

ReadList<HomeSpot> read_homes(std::string_view text) {
  return read_entries<HomeSpot>(text, HOMES_MAX, [](std::string_view entry) -> std::optional<HomeSpot> {
    auto p = read_place(entry);
    if (!p) return std::nullopt;
    return HomeSpot{p->x, p->y, p->z, radius_or(*p, HOME_RADIUS_NEW)};
  });
}

ReadList<GymSpot> read_gyms(std::string_view text) {
  return read_entries<GymSpot>(text, GYMS_MAX, [](std::string_view entry) -> std::optional<GymSpot> {
    // substr(2) throws on a text shorter than two characters, so such entries have to be turned
    // away first.
    if (entry.size() < 2) return std::nullopt;
    std::string_view body = entry.substr(2);
    if (entry.starts_with("i:")) {
      auto id = read_hex64(body);
      // Zero is what interior_id reports outside, so it cannot name a gym's interior.
      if (!id || *id == 0) return std::nullopt;
      GymSpot g;
      g.kind = GymSpot::Kind::Interior;
      g.interior = *id;
      return g;
    }
    if (entry.starts_with("p:")) {
      auto p = read_place(body);
      if (!p) return std::nullopt;
      GymSpot g;
      g.kind = GymSpot::Kind::Spot;
      g.x = p->x, g.y = p->y, g.z = p->z, g.radius = radius_or(*p, GYM_RADIUS_NEW);
      return g;
    }
    return std::nullopt;
  });
}

ReadList<OutfitItem> read_items(std::string_view text) {
  ReadList<OutfitItem> out;
  // parse_items returns just the items it could read, so the failures are found by counting the
  // non-blank parts separately: three parts and two items mean one skipped.
  out.values = parse_items(text);
  size_t parts = 0;
  for (size_t pos = 0; pos != std::string_view::npos;)
    if (!next_field(text, ',', pos).empty()) ++parts;
  // The sizes are unsigned, so the comparison keeps the difference from wrapping to a huge count.
  out.skipped = parts > out.values.size() ? parts - out.values.size() : 0;
  return out;
}

std::vector<HomeSpot> parse_homes(std::string_view text) { return read_homes(text).values; }
std::vector<GymSpot> parse_gyms(std::string_view text) { return read_gyms(text).values; }

// No homes give an empty text, which lock_store_texts turns into a removal of the key.
std::string format_homes(const std::vector<HomeSpot>& homes) {
  std::string out;
  for (const HomeSpot& h : homes) {
    if (!out.empty()) out += ';';
    append_place(out, h.x, h.y, h.z, h.radius);
  }
  return out;
}

std::string format_gyms(const std::vector<GymSpot>& gyms) {
  std::string out;
  for (const GymSpot& g : gyms) {
    if (!out.empty()) out += ';';
    if (g.kind == GymSpot::Kind::Interior) {
      // The id is padded to 16 hexadecimal digits, the full width of 64 bits, and read_gyms takes
      // it back through read_hex64.
      format_append(out, "i:{:016x}", g.interior);
    } else {
      out += "p:";
      append_place(out, g.x, g.y, g.z, g.radius);
    }
  }
  return out;
}

std::string_view home_switch_mode_name(HomeSwitchMode mode) {
  switch (mode) {
    case HomeSwitchMode::HomeOnly:
      return "home_only";
    case HomeSwitchMode::OutsideOnly:
      return "outside_only";
    case HomeSwitchMode::Both:
      break;
  }
  // Standing after the switch, this also answers for a value outside the enum, so the function
  // always returns a name that parse_home_switch_mode accepts.
  return "both";
}

std::string_view workout_trigger_name(WorkoutTrigger trigger) {
  return trigger == WorkoutTrigger::EquipmentOnly ? "equipment_only" : "equipment_and_gyms";
}

std::optional<HomeSwitchMode> parse_home_switch_mode(std::string_view text) {
  std::string t = lower(trim_ascii(text));
  if (t == "both" || t == "all" || t == "home_and_outside") return HomeSwitchMode::Both;
  if (t == "home_only" || t == "home") return HomeSwitchMode::HomeOnly;
  if (t == "outside_only" || t == "outside") return HomeSwitchMode::OutsideOnly;
  return std::nullopt;
}

std::optional<WorkoutTrigger> parse_workout_trigger(std::string_view text) {
  std::string t = lower(trim_ascii(text));
  if (t == "equipment_and_gyms" || t == "both" || t == "all") return WorkoutTrigger::EquipmentAndGyms;
  if (t == "equipment_only" || t == "equipment") return WorkoutTrigger::EquipmentOnly;
  return std::nullopt;
}

// The shift binds tighter than the bitwise or, so slots 0 and 2 give 1 | 4 = 5. Eight bits hold at
// most eight slots; a ninth would be lost in the cast.
uint8_t slot_bits(const LockState& lock) {
  uint8_t bits = 0;
  for (int i = 0; i < LOCK_SLOT_COUNT; ++i)
    if (lock.slot_locks[static_cast<size_t>(i)]) bits = static_cast<uint8_t>(bits | 1u << i);
  return bits;
}

// ---- The store and the settings ----

void read_lock_texts(LockState& lock, const KeyTexts& store, const KeyTexts& settings,
                     std::vector<std::string>& notes) {
  // Fallbacks come from a fresh LockState rather than from the lock passed in, so a reload does
  // not carry earlier values over for missing keys.
  const LockState defaults;
  const Reader in(store, notes);
  lock.enabled = in.boolean(LOCK_ENABLED_KEY, defaults.enabled);
  for (const Switch& s : SWITCHES) lock.*s.field = in.boolean(s.key, defaults.*s.field);
  lock.home_switch_mode =
      in.mode(KEY_HOME_MODE, &parse_home_switch_mode, defaults.home_switch_mode, &home_switch_mode_name);
  lock.auto_workout = in.boolean(KEY_AUTO_WORKOUT, defaults.auto_workout);
  lock.workout_trigger =
      in.mode(KEY_WORKOUT_MODE, &parse_workout_trigger, defaults.workout_trigger, &workout_trigger_name);
  lock.gyms = in.list(KEY_GYMS, &read_gyms);
  lock.other_lead = in.boolean(KEY_OTHER_LEAD, defaults.other_lead);

  // Has to come before read_snapshot, which adds a lead's outfit only where none was read here.
  lock.lead_outfits.clear();
  for (std::string_view lead : LEADS) {
    ItemList items = in.list(std::string(LEAD_PREFIX) + std::string(lead), &read_items);
    if (!items.empty()) lock.lead_outfits.emplace(lead, std::move(items));
  }

  // The older key counts only when KEY_HOMES is absent. A KEY_HOMES that is present but unreadable
  // gives no homes rather than falling back.
  lock.homes = in.list(in.has(KEY_HOMES) ? KEY_HOMES : KEY_HOME_POS, &read_homes);
  read_presets(lock, store, in);
  read_snapshot(lock, store, in);
  read_settings(lock, settings, notes);
}

std::vector<std::pair<std::string, std::optional<std::string>>> lock_store_texts(const LockState& lock) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  auto text = [&](std::string_view key, std::string value) { out.emplace_back(key, std::move(value)); };
  auto boolean = [&](std::string_view key, bool value) { text(key, value ? "true" : "false"); };
  // An empty list is saved as a removal, which loads back as an empty list because Reader::list
  // treats a missing key that way.
  auto list = [&](std::string_view key, std::string value) {
    if (value.empty()) out.emplace_back(key, std::nullopt);
    else text(key, std::move(value));
  };

  // Full and the slot mask are written even without a snapshot, but read_snapshot ignores them
  // unless a model and items load as well.
  boolean(KEY_FULL, lock.full);
  text(KEY_SLOTS, format("{}", slot_bits(lock)));
  for (const Switch& s : SWITCHES) boolean(s.key, lock.*s.field);
  text(KEY_HOME_MODE, std::string(home_switch_mode_name(lock.home_switch_mode)));
  boolean(KEY_AUTO_WORKOUT, lock.auto_workout);
  text(KEY_WORKOUT_MODE, std::string(workout_trigger_name(lock.workout_trigger)));
  list(KEY_GYMS, format_gyms(lock.gyms));
  boolean(KEY_OTHER_LEAD, lock.other_lead);
  list(KEY_HOMES, format_homes(lock.homes));
  // Removing the older key keeps it from coming back: after the last home is deleted KEY_HOMES is
  // removed too, and the next load would otherwise take the home from here.
  out.emplace_back(KEY_HOME_POS, std::nullopt);
  if (lock.snapshot) text(KEY_MODEL, format_model_id(lock.snapshot->model));
  else out.emplace_back(KEY_MODEL, std::nullopt);
  list(KEY_ITEMS, lock.snapshot ? format_items(lock.snapshot->items) : std::string());
  for (std::string_view lead : LEADS) {
    auto it = lock.lead_outfits.find(std::string(lead));
    list(std::string(LEAD_PREFIX) + std::string(lead), it == lock.lead_outfits.end() ? "" : format_items(it->second));
  }
  for (int i = 0; i < PRESET_COUNT; ++i)
    list(preset_key(PRESET_KEY_NAMES[i], {}), format_items(lock.legacy_presets[static_cast<size_t>(i)]));
  // Each owner gets an entry for every preset kind, so a kind that has been emptied has its key
  // removed.
  for (const auto& [owner, set] : lock.presets)
    for (int i = 0; i < PRESET_COUNT; ++i)
      list(preset_key(PRESET_KEY_NAMES[i], owner), format_items(set[static_cast<size_t>(i)]));
  return out;
}

// These four values are also in the store's texts, and on load a readable setting wins. A change
// written to the store alone would be undone by an older setting at the next load.
std::vector<std::pair<std::string_view, std::string>> lock_setting_texts(const LockState& lock) {
  return {
      {SETTING_EXIT_BUFFER, lock.home_exit_buffer ? "true" : "false"},
      {SETTING_HOME_MODE, std::string(home_switch_mode_name(lock.home_switch_mode))},
      {SETTING_AUTO_WORKOUT, lock.auto_workout ? "true" : "false"},
      {SETTING_WORKOUT_MODE, std::string(workout_trigger_name(lock.workout_trigger))},
  };
}

// The mask is printed as two hexadecimal digits, so slots 0 and 2 show as 0x05. Homes appear in
// their saved form, while gyms and locked items appear as counts.
std::string restored_state_line(const LockState& lock) {
  return format(
      "restored saved state ({} locked items, full={}, clothing_only={}, clear_heat={}, mask=0x{:02X}, auto_home={}, "
      "home_mode={}, exit_buf={}, auto_workout={}, workout_mode={}, gyms={}, homes=[{}])",
      lock.snapshot ? lock.snapshot->items.size() : size_t{0}, lock.full, lock.clothing_only, lock.clear_heat,
      slot_bits(lock), lock.auto_home_outside, home_switch_mode_name(lock.home_switch_mode), lock.home_exit_buffer,
      lock.auto_workout, workout_trigger_name(lock.workout_trigger), lock.gyms.size(), format_homes(lock.homes));
}

}  // namespace vestory
