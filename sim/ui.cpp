/*
 * Plays the game's movie system for the library: it lays out the movie store in mapped memory,
 * answers the game functions bound to it and records what the library does. A movie is registered,
 * loaded (where its bytes are checked), instantiated, given a scene and attached, and its members
 * are then called under its lock. The handles passed out for loaded movies and instances are
 * addresses that are looked up again on use. Misuse is collected as error texts, and faults set by
 * a test make single steps fail. Menu calls are turned into a Screen that can be drawn as text.
 */
#include "sim/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gamesim {
namespace {

// Where things lie in the store's memory.
constexpr uint32_t VIEW_POINTERS = 0x100;
// The pointer table holds 256 entries of 8 bytes and ends at 0x900, below the view objects. These
// have 0x1800 bytes up to the root object, so 256 of them fit as long as a view takes no more than
// 24 bytes.
constexpr uint32_t VIEW_OBJECTS = 0x1000;
constexpr uint32_t ROOT_OBJECT = 0x2800;
constexpr uint32_t LOADER_OBJECT = 0x2900;
constexpr size_t STORE_BYTES = 0x3000;
constexpr uint32_t MAX_VIEWS = 256;

uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

// Copies bytes, so the offset need not be aligned. The type decides how much is written, which is
// why callers name it.
template <class T>
void put(uint8_t* base, uint32_t offset, T v) {
  std::memcpy(base + offset, &v, sizeof v);
}

// ---- Reading a GFX file ----

struct Reader {
  std::string_view b;
  size_t p = 0;
  // Once false it stays false: later reads give 0 or an empty text, so a parser can read on and
  // test it afterwards.
  bool ok = true;
  // Answers with ok rather than with this check alone, so after one failure even a read that would
  // fit is refused.
  bool need(size_t n) {
    if (p + n > b.size()) ok = false;
    return ok;
  }
  uint32_t u8() { return need(1) ? static_cast<uint8_t>(b[p++]) : 0; }
  uint32_t u16() {
    // The low half is read in a statement of its own, because the operands of | may be evaluated
    // in either order. Bytes 34 12 give 0x1234.
    uint32_t lo = u8();
    return lo | u8() << 8;
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | u16() << 16;
  }
  // Seven bits a byte, lowest first; a set top bit means another byte follows, up to five. AC 02
  // gives 0x2C + (2 << 7) = 300.
  uint32_t u30() {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      uint32_t byte = u8();
      v |= (byte & 0x7F) << (7 * i);
      if (!(byte & 0x80)) break;
    }
    return v;
  }
  std::string_view take(size_t n) {
    if (!need(n)) return {};
    std::string_view s = b.substr(p, n);
    p += n;
    return s;
  }
};

// The string pool of an ABC block.
std::vector<std::string> abc_strings(std::string_view abc) {
  Reader r{abc};
  r.u16();  // minor
  r.u16();  // major
  uint32_t n = r.u30();
  // A pool's count is one more than the entries stored, as entry 0 is implied, so 0 and 1 both
  // mean none. Integers vary in length and have to be read one by one to get past them.
  for (uint32_t i = 1; i < n && r.ok; ++i) r.u30();  // ints
  n = r.u30();
  for (uint32_t i = 1; i < n && r.ok; ++i) r.u30();  // uints
  n = r.u30();
  // Doubles take eight bytes each, so the whole pool is skipped at once.
  if (n > 1) r.take(size_t(n - 1) * 8);  // doubles
  n = r.u30();
  std::vector<std::string> out;
  // Ends at the first string that runs past the block; those read before it are still returned.
  for (uint32_t i = 1; i < n && r.ok; ++i) {
    uint32_t len = r.u30();
    std::string_view s = r.take(len);
    if (r.ok) out.emplace_back(s);
  }
  return out;
}

// Keeps empty parts: two tabs in a row give an empty cell, and an empty text gives one empty part,
// so callers test for empty text first. The parts are views into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// Counts the bytes that do not continue a UTF-8 sequence, so E2 80 BA counts as one.
size_t code_points(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first `n` code points of `s`.
std::string_view first_points(std::string_view s, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      // Cuts where the next code point starts, so a sequence is never split.
      if (seen == n) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

// Cuts or pads to exactly `width` code points; counting bytes would shift the right border on
// lines with accents.
std::string fit(std::string_view s, size_t width) {
  std::string out(first_points(s, width));
  for (size_t n = code_points(out); n < width; ++n) out += ' ';
  return out;
}

}  // namespace

void json_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    // char may be signed, and then UTF-8 bytes would be negative and pass for control characters
    // below. As unsigned they are copied unchanged.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

// Answers an empty text when the movie will do, otherwise the reason it will not. The member names
// are handed out only on success.
std::string check_menu_movie(std::string_view bytes, std::vector<std::string>* members_out) {
  if (bytes.size() < 8 || bytes.substr(0, 3) != "GFX") return "not a GFX file";
  Reader h{bytes, 4};
  if (h.u32() != bytes.size()) return "the header's length is not the file's";
  Reader r{bytes, 8};
  uint32_t nbits = r.u8() >> 3;
  // The frame rectangle is a 5-bit size and four fields of that size, rounded up to whole bytes.
  // With 15 bits that is 65 bits, so 9 bytes, and reading goes on at 17.
  r.p = 8 + (5 + 4 * nbits + 7) / 8;
  r.u16();  // frame rate
  r.u16();  // frame count
  std::vector<std::string> fonts, strings;
  while (r.ok && r.p < bytes.size()) {
    uint32_t head = r.u16();
    // The upper ten bits are the tag's code and the lower six its length, where 63 means a 32-bit
    // length follows: 0x0C3F is tag 48 with a long length.
    uint32_t code = head >> 6, len = head & 63;
    if (len == 63) len = r.u32();
    std::string_view body = r.take(len);
    if (!r.ok) return "a tag runs past the end of the file";
    if (code == 48 || code == 75) {  // DefineFont2, DefineFont3
      // Four bytes of id, flags and language stand before the length of the name.
      Reader f{body, 4};
      uint32_t name_len = f.u8();
      std::string name(f.take(name_len));
      while (!name.empty() && name.back() == '\0') name.pop_back();
      fonts.push_back(name);
    } else if (code == 72 || code == 82) {  // DoABC, DoABC2 (flags and a name first)
      std::string_view abc = body;
      if (code == 82) {
        // The search starts behind the four flag bytes, whose zeros would otherwise be taken for
        // the end of the name. With no NUL after them the block yields no strings.
        size_t nul = body.find('\0', 4);
        abc = nul == std::string_view::npos ? std::string_view() : body.substr(nul + 1);
      }
      for (auto& s : abc_strings(abc)) strings.push_back(std::move(s));
    }
    // Tag 0 ends the movie, and whatever follows it is not read.
    if (code == 0) break;
  }
  for (const char* font : {"MenuFont", "MenuFontBold"})
    if (std::find(fonts.begin(), fonts.end(), font) == fonts.end()) return std::string("no DefineFont named ") + font;
  std::vector<std::string> members;
  // Each name must be a whole entry in the string pool of some ActionScript block. That shows the
  // script mentions it, not that it is a function.
  for (const char* m : {"plinx_set", "plinx_hide", "plinx_images"}) {
    if (std::find(strings.begin(), strings.end(), m) == strings.end())
      return std::string("the ActionScript block doesn't name ") + m;
    members.push_back(m);
  }
  if (members_out) *members_out = members;
  return {};
}

// The frame holds 46 code points with a space on each side, hence the 48 dashes. Every text goes
// through fit, so one that is too long is cut and the border stays straight.
std::string Screen::text_box() const {
  constexpr size_t W = 46;
  std::string out;
  std::string rule = "+" + std::string(W + 2, '-') + "+\n";
  auto line = [&](std::string_view text) { out += "| " + fit(text, W) + " |\n"; };
  out += rule;
  if (!visible) {
    line("(menu hidden)");
    out += rule;
    return out;
  }
  line(title);
  // An open search takes the counter's line, even while nothing is typed yet.
  if (search) line(search_label + " " + *search + "_");
  else line(std::string(W > counter.size() ? W - counter.size() : 0, ' ') + counter);
  out += rule;
  if (rows.empty() && search) line(std::string((W - code_points(no_matches_label)) / 2, ' ') + no_matches_label);
  // At most the first ten rows are drawn, though `rows` can hold more.
  for (size_t i = 0; i < rows.size() && i < 10; ++i) {
    const ScreenRow& r = rows[i];
    std::string right = r.value;
    // Kinds 0 and 1 end in an empty or a ticked box and s in an angle mark, while a shows its
    // value alone. The leading space is needed only behind a value.
    if (r.kind == '0') right += right.empty() ? "[ ]" : " [ ]";
    else if (r.kind == '1') right += right.empty() ? "[x]" : " [x]";
    else if (r.kind == 's') right += right.empty() ? "\xE2\x80\xBA" : " \xE2\x80\xBA";
    std::string left = std::string(static_cast<int32_t>(i) == cursor ? "> " : "  ") + r.label;
    size_t rw = code_points(right);
    // The label gets what the right side leaves, less one space: beside a bare `[x]` that is 46 -
    // 3 - 1 = 42.
    size_t lw = W > rw + 1 ? W - rw - 1 : 0;
    line(fit(left, lw) + " " + right);
  }
  if (!description.empty()) {
    out += rule;
    std::string_view rest = description;
    while (!rest.empty()) {
      std::string_view part = first_points(rest, W);
      if (part.size() < rest.size()) {
        size_t space = part.rfind(' ');
        // Breaks at the last space of a part that does not end the text. A word longer than the
        // line has none and is cut at the width; a space at position 0 is no break, as the empty
        // part would never shorten the rest.
        if (space != std::string_view::npos && space > 0) part = part.substr(0, space);
      }
      line(part);
      rest.remove_prefix(part.size());
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
  }
  out += rule;
  return out;
}

std::string calls_json(const std::vector<MemberCall>& calls) {
  std::string out = "{\"calls\":[";
  for (size_t i = 0; i < calls.size(); ++i) {
    const MemberCall& c = calls[i];
    if (i > 0) out += ",";
    out += "{\"member\":";
    // Drops the `root.` in front, so the member has the name the movie itself uses.
    json_string(out, c.member.rfind("root.", 0) == 0 ? c.member.substr(5) : c.member);
    out += ",\"args\":[";
    for (size_t j = 0; j < c.args.size(); ++j) {
      const GfxArg& a = c.args[j];
      if (j > 0) out += ",";
      switch (a.type) {
        case GfxArg::Type::String:
          json_string(out, a.text);
          break;
        case GfxArg::Type::Int:
          out += std::to_string(a.i);
          break;
        case GfxArg::Type::UInt:
          out += std::to_string(a.u);
          break;
        case GfxArg::Type::Number: {
          char buf[32];
          // Seventeen significant digits are enough to read the same double back.
          std::snprintf(buf, sizeof buf, "%.17g", a.number);
          out += buf;
          break;
        }
        case GfxArg::Type::Bool:
          out += a.boolean ? "true" : "false";
          break;
        default:
          out += "null";
          break;
      }
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

// ---- The movie system ----

UiSystem::UiSystem(GameImage& image, UiOptions options) : image_(image), options_(std::move(options)) {
  store_ = static_cast<uint8_t*>(map_pages(STORE_BYTES, Access::ReadWrite));
  slot_taken_.assign(options_.slot_capacity, false);
  // Writes into the store, so the pages have to be mapped by now.
  set_views(options_.views);
  write_store();
  image_.bind<build::FN_UI_SCENE_FIND, &UiSystem::scene_find>(this);
  image_.bind<build::FN_UI_LOADER_REGISTER, &UiSystem::loader_register>(this);
  image_.bind<build::FN_UI_LOADER_LOAD, &UiSystem::loader_load>(this);
  image_.bind<build::FN_UI_STORE_TAKE_SLOT, &UiSystem::store_take_slot>(this);
  image_.bind<build::FN_UI_MOVIE_CREATE, &UiSystem::movie_create>(this);
  image_.bind<build::FN_UI_SCENE_CREATE, &UiSystem::scene_create>(this);
  image_.bind<build::FN_UI_SCREEN_ATTACH, &UiSystem::screen_attach>(this);
  image_.bind<build::FN_UI_MOVIE_LOCK, &UiSystem::movie_lock>(this);
  image_.bind<build::FN_UI_MOVIE_UNLOCK, &UiSystem::movie_unlock>(this);
  image_.bind<build::FN_UI_MOVIE_INVOKE, &UiSystem::movie_invoke>(this);
}

UiSystem::~UiSystem() {
  // Cleared before anything is released, so the image is not left pointing into unmapped memory.
  image_.set_place(build::MOVIE_STORE_PLACE, 0);
  for (Instance* m : instances_) {
    unmap_pages(m->memory, PAGE);
    delete m;
  }
  for (Definition* d : definitions_) delete d;
  unmap_pages(store_, STORE_BYTES);
}

// Copies the current state into the memory the library reads, so every change to these fields has
// to be followed by a call. A root or loader that is not up reads as null.
void UiSystem::write_store() {
  put<uint64_t>(store_, build::STORE_UI_ROOT, options_.ui_up ? addr(store_ + ROOT_OBJECT) : 0);
  put<uint64_t>(store_, build::STORE_LOADER, options_.loader_up ? addr(store_ + LOADER_OBJECT) : 0);
  put<uint32_t>(store_, build::STORE_SLOT_CAPACITY, options_.slot_capacity);
  put<uint32_t>(store_, build::STORE_SLOTS_USED, slots_used_);
  // Skipped while the store is removed or points at bad memory, so a later change of state does
  // not bring the pointer back.
  if (store_present_) image_.set_place(build::MOVIE_STORE_PLACE, addr(store_));
}

void UiSystem::set_ui_up(bool up) {
  options_.ui_up = up;
  write_store();
}

void UiSystem::set_loader_up(bool up) {
  options_.loader_up = up;
  write_store();
}

void UiSystem::set_views(const std::vector<std::pair<uint32_t, uint32_t>>& views) {
  options_.views = views;
  // Views beyond MAX_VIEWS stay out of the store's memory, and its count says so.
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(views.size(), MAX_VIEWS));
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = VIEW_OBJECTS + i * build::VIEW_SIZE;
    put<uint32_t>(store_, at + build::VIEW_WIDTH, views[i].first);
    put<uint32_t>(store_, at + build::VIEW_HEIGHT, views[i].second);
    put<uint64_t>(store_, VIEW_POINTERS + i * 8, addr(store_ + at));
  }
  put<uint64_t>(store_, build::STORE_VIEWS, addr(store_ + VIEW_POINTERS));
  put<uint32_t>(store_, build::STORE_VIEW_COUNT, n);
}

// Changes only the count the library reads; which slots are free still depends on slot_taken_.
void UiSystem::set_slots_used(uint32_t used) {
  slots_used_ = used;
  write_store();
}

void UiSystem::set_fault(UiFault fault, bool on) { faults_[static_cast<int>(fault)] = on; }

void UiSystem::remove_store() {
  store_present_ = false;
  image_.set_place(build::MOVIE_STORE_PLACE, 0);
}

void UiSystem::point_store_at(BadMemory kind) {
  store_present_ = false;
  image_.set_place(build::MOVIE_STORE_PLACE, image_.bad_memory(kind));
}

// Any value but 0 makes scene_find report the scene, and scene_create then refuses the key as
// existing. No movie instance stands behind it.
void UiSystem::add_stale_scene(uint32_t key) { scenes_[key] = 1; }

// With setup_frames at 2, a movie's root counts as set up on the second advance after its
// creation. The flag lies in the movie's own page.
void UiSystem::advance(const Frame&) {
  for (Instance* m : instances_) {
    if (m->frames < options_.setup_frames) ++m->frames;
    if (m->frames >= options_.setup_frames) m->memory[build::MOVIE_ROOT_SET_UP] = 1;
  }
}

std::vector<UiSystem::MovieInfo> UiSystem::movies() const {
  std::vector<MovieInfo> out;
  for (const Instance* m : instances_)
    out.push_back(MovieInfo{m->name, m->scene_key, m->width, m->height, m->memory[build::MOVIE_ROOT_SET_UP] != 0,
                            m->attached, m->slot});
  return out;
}

std::vector<std::string> UiSystem::registered_names() const {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : registered_) out.push_back(name);
  return out;
}

// Compares the full path, `root.` included, and counts calls that failed as well.
size_t UiSystem::call_count(std::string_view member) const {
  return static_cast<size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const MemberCall& c) { return c.member == member; }));
}

// Gives the first instance of that name. The pointer leads into the instance, so a later menu call
// changes what it shows.
const Screen* UiSystem::screen(std::string_view name) const {
  for (const Instance* m : instances_)
    if (m->name == name) return &m->screen;
  return nullptr;
}

const Screen* UiSystem::visible_menu() const {
  for (const Instance* m : instances_)
    if (m->name.rfind("plinx_menu", 0) == 0 && m->screen.visible) return &m->screen;
  return nullptr;
}

const std::vector<Picture>* UiSystem::pictures(std::string_view name) const {
  for (const Instance* m : instances_)
    if (m->name == name) return &m->pictures;
  return nullptr;
}

uint32_t UiSystem::slots_used() const { return slots_used_; }

// A movie's handle is the address of its memory page, not of the Instance. It is only compared, so
// a wrong value gives null and is never followed.
UiSystem::Instance* UiSystem::instance(uint64_t movie) {
  for (Instance* m : instances_)
    if (addr(m->memory) == movie) return m;
  return nullptr;
}

void UiSystem::error(std::string what) { errors_.push_back(std::move(what)); }

uint64_t UiSystem::scene_find(uint64_t store, uint32_t key) {
  // Noted as an error, but the lookup is answered all the same.
  if (store != addr(store_)) error("scene lookup on something that is not the movie store");
  auto it = scenes_.find(key);
  return it == scenes_.end() ? 0 : it->second;
}

uint8_t UiSystem::loader_register(uint64_t loader, const char* name, const build::UiMovieBytes* bytes) {
  if (loader != addr(store_ + LOADER_OBJECT) || !options_.loader_up) {
    error("register with something that is not the loader");
    return 0;
  }
  if (faults_[static_cast<int>(UiFault::Register)] || bytes == nullptr) return 0;
  // Keeps its own copy of the bytes, and a second registration under the same name replaces the
  // first. The content is checked only on load.
  registered_[name] = std::string(static_cast<const char*>(bytes->data), bytes->size);
  return 1;
}

uint64_t UiSystem::loader_load(uint64_t loader, const char* name) {
  if (faults_[static_cast<int>(UiFault::Load)]) return 0;
  auto it = registered_.find(name);
  if (it == registered_.end()) {
    error(std::string("load of a movie nobody registered: ") + name);
    return 0;
  }
  // Belongs to definitions_ once the check has passed and is deleted here when it fails. Its
  // address is the handle movie_create expects.
  auto* d = new Definition{name};
  std::string why = check_menu_movie(it->second, &d->member_names);
  if (!why.empty()) {
    error("movie `" + std::string(name) + "` refused: " + why);
    delete d;
    return 0;
  }
  definitions_.push_back(d);
  return addr(d);
}

// Hands out the lowest free slot and publishes the new count; -1 means there is none or the fault
// is on.
int32_t UiSystem::store_take_slot(uint64_t store) {
  if (faults_[static_cast<int>(UiFault::TakeSlot)]) return -1;
  for (size_t i = 0; i < slot_taken_.size(); ++i) {
    if (!slot_taken_[i]) {
      slot_taken_[i] = true;
      ++slots_used_;
      write_store();
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

uint64_t UiSystem::movie_create(uint64_t definition, uint32_t width, uint32_t height) {
  auto it = std::find_if(definitions_.begin(), definitions_.end(),
                         [&](const Definition* d) { return addr(d) == definition; });
  if (it == definitions_.end()) {
    error("instance of something that is not a loaded movie");
    return 0;
  }
  if (faults_[static_cast<int>(UiFault::Create)]) return 0;
  auto* m = new Instance;
  m->memory = static_cast<uint8_t*>(map_pages(PAGE, Access::ReadWrite));
  m->name = (*it)->name;
  m->width = width;
  m->height = height;
  m->members = (*it)->member_names;
  // With no setup frames the root is ready at once, without waiting for an advance.
  if (options_.setup_frames == 0) m->memory[build::MOVIE_ROOT_SET_UP] = 1;
  instances_.push_back(m);
  return addr(m->memory);
}

uint32_t UiSystem::scene_create(uint64_t store, uint32_t key, const build::UiSceneRequest* req) {
  // Faults are answered before the request is looked at, so a valid one fails too.
  if (faults_[static_cast<int>(UiFault::SceneExists)]) return build::SCENE_EXISTS;
  if (faults_[static_cast<int>(UiFault::SceneMemory)]) return build::SCENE_NO_MEMORY;
  if (faults_[static_cast<int>(UiFault::SceneRefused)]) return 7;
  Instance* m = req ? instance(req->movie) : nullptr;
  if (m == nullptr) {
    error("scene for something that is not a movie instance");
    return 7;
  }
  // One scene for each key; a stale one also holds its key.
  if (scenes_.count(key)) return build::SCENE_EXISTS;
  scenes_[key] = req->movie;
  m->scene_key = key;
  m->slot = req->slot;
  return build::SCENE_CREATED;
}

uint8_t UiSystem::screen_attach(uint64_t root, uint64_t movie) {
  Instance* m = instance(movie);
  if (m == nullptr || root != addr(store_ + ROOT_OBJECT)) {
    error("attach of something that is not a movie, or not to the UI root");
    return 0;
  }
  // An early attach is noted but still carried out.
  if (!m->memory[build::MOVIE_ROOT_SET_UP]) error("attach before the movie's root is set up");
  if (faults_[static_cast<int>(UiFault::Attach)]) return 0;
  m->attached = true;
  return 1;
}

void UiSystem::movie_lock(uint64_t movie) {
  // Locks are counted, so each needs its own unlock before the movie counts as unlocked.
  if (Instance* m = instance(movie)) ++m->lock;
  else error("lock of something that is not a movie");
}

void UiSystem::movie_unlock(uint64_t movie) {
  Instance* m = instance(movie);
  if (m == nullptr || m->lock <= 0) error("unlock of a movie that is not locked");
  else --m->lock;
}

uint8_t UiSystem::movie_invoke(uint64_t movie, const char* path, const build::UiInvokeRequest* req) {
  Instance* m = instance(movie);
  if (m == nullptr || req == nullptr) {
    error("member call on something that is not a movie");
    return 0;
  }
  MemberCall call;
  call.movie = m->name;
  call.scene_key = m->scene_key;
  call.member = path;
  call.locked = m->lock > 0;
  for (uint32_t i = 0; i < req->count; ++i) {
    const build::GfxValue& v = req->args[i];
    GfxArg a;
    switch (v.type) {
      case build::GFX_NULL:
        a.type = GfxArg::Type::Null;
        break;
      case build::GFX_BOOL:
        a.type = GfxArg::Type::Bool;
        a.boolean = v.boolean != 0;
        break;
      case build::GFX_INT:
        a.type = GfxArg::Type::Int;
        a.i = v.i;
        break;
      case build::GFX_UINT:
        a.type = GfxArg::Type::UInt;
        a.u = v.u;
        break;
      case build::GFX_NUMBER:
        a.type = GfxArg::Type::Number;
        a.number = v.number;
        break;
      case build::GFX_STRING:
        a.type = GfxArg::Type::String;
        // A null string reads as empty, and the text is copied, so the caller's buffer is not
        // needed after the call.
        a.text = v.string ? v.string : "";
        break;
      default:
        // The argument is still added to the list, so those behind it keep their positions.
        error("an argument of unknown GFx type");
        break;
    }
    call.args.push_back(std::move(a));
  }
  // Recorded before the checks below, so refused calls can be seen too. It is a copy, because the
  // arguments are moved on into call_member.
  calls_.push_back(call);
  if (!call.locked) error("member call without the movie's lock: " + call.member);
  if (!m->memory[build::MOVIE_ROOT_SET_UP]) error("member call before the root is set up: " + call.member);
  if (faults_[static_cast<int>(UiFault::Calls)]) return 0;
  std::string_view member = call.member;
  if (member.rfind("root.", 0) != 0 ||
      std::find(m->members.begin(), m->members.end(), member.substr(5)) == m->members.end()) {
    error("the movie has no member " + call.member);
    return 0;
  }
  call_member(*m, member.substr(5), std::move(call.args));
  return 1;
}

void UiSystem::call_member(Instance& m, std::string_view member, std::vector<GfxArg> args) {
  using T = GfxArg::Type;
  // False also for an argument that is not there, so short lists need no check of their own.
  auto is = [&](size_t i, T t) { return i < args.size() && args[i].type == t; };
  if (member == "plinx_set") {
    // In order: title, search text or null, counter, rows, cursor, description, search label and
    // the text for no matches. A call that does not fit leaves the old screen standing.
    bool ok = args.size() == 8 && is(0, T::String) && (is(1, T::String) || is(1, T::Null)) && is(2, T::String) &&
              is(3, T::String) && is(4, T::Int) && is(5, T::String) && is(6, T::String) && is(7, T::String);
    if (!ok) {
      error("plinx_set with arguments of the wrong number or types");
      return;
    }
    Screen s;
    s.visible = true;
    s.title = args[0].text;
    // Null means no search is open, while an empty text is an open search with nothing typed.
    if (args[1].type == T::String) s.search = args[1].text;
    s.counter = args[2].text;
    // Splitting an empty text would give one empty line, which would be reported as a bad row.
    if (!args[3].text.empty()) {
      for (std::string_view line : split(args[3].text, '\n')) {
        auto cells = split(line, '\t');
        // A line such as 1, tab, Lights, tab, Low becomes a ticked row. A bad line is left out and
        // the rest kept, so the cursor below is measured against the rows that remain.
        if (cells.size() != 3 || cells[0].size() != 1 ||
            std::string_view("01as").find(cells[0][0]) == std::string_view::npos) {
          error("a rows line that is not kind, tab, label, tab, value: " + std::string(line));
          continue;
        }
        s.rows.push_back(ScreenRow{cells[0][0], std::string(cells[1]), std::string(cells[2])});
      }
    }
    s.cursor = args[4].i;
    // -1 is allowed and marks no row. The row count is made signed, because against an unsigned
    // one -1 would look huge.
    if (s.cursor >= static_cast<int32_t>(s.rows.size()) || s.cursor < -1)
      error("plinx_set with a cursor outside the rows");
    s.description = args[5].text;
    s.search_label = args[6].text;
    s.no_matches_label = args[7].text;
    // Comes after every read of the arguments, since the move empties them.
    s.set_args = std::move(args);
    m.screen = std::move(s);
  } else if (member == "plinx_hide") {
    // Only the visibility changes; the last title and rows can still be read.
    m.screen.visible = false;
  } else if (member == "plinx_images") {
    if (!is(0, T::String)) {
      error("plinx_images without a list text");
      return;
    }
    // Each call replaces the whole list, so an empty text takes all pictures away.
    m.pictures.clear();
    if (args[0].text.empty()) return;
    for (std::string_view line : split(args[0].text, '\n')) {
      auto cells = split(line, '\t');
      if (cells.size() != 5) {
        error("an image line that is not path and four numbers: " + std::string(line));
        continue;
      }
      // The four numbers stay as the text they came in and are not parsed.
      m.pictures.push_back(Picture{std::string(cells[0]), std::string(cells[1]), std::string(cells[2]),
                                   std::string(cells[3]), std::string(cells[4])});
    }
  }
}

}  // namespace gamesim
