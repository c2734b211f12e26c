/*
 * Finds Windows functions inside the running game by two routes, without asking the system loader.
 * Functions the game imports are read from its import slots, at offsets taken from a game table or
 * from a built-in list. Others are found by walking the process's list of loaded modules and
 * parsing the export table of the match, following forwarders from module to module. On top of
 * this sit a one-time cache for a single export and a set of system functions that is resolved
 * together and handed out only when complete. A failed lookup gives null or an empty optional.
 */
#include "framework/rt/win32.h"

#include "framework/rt/link.h"
#include "framework/rt/utf8.h"

namespace plinx::rt::win32 {
namespace {

// Byte offset in a game table where the slot offsets begin, four bytes per import: index 3 is read
// from bytes 240 to 243.
constexpr uint32_t GAME_TABLE_SLOTS = 228;

uint32_t table_slot(const unsigned char* table, uint32_t index) {
  const unsigned char* p = table + GAME_TABLE_SLOTS + 4 * index;
  // Assembled byte by byte as little-endian, so the table needs no alignment. The top byte is
  // widened to unsigned first, because shifting a promoted int by 24 could reach its sign bit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// Returns what the import slot holds at the time of the call; nothing is cached here.
void* import_function(build::ImportIndex index) {
  if (index >= build::IMPORT_COUNT || !link_valid()) return nullptr;
  uint32_t offset = 0;
  // An accepted table takes precedence over the built-in offsets. A zero in it means the import is
  // unknown and does not fall back to the built-in list, which is used only when the build stamp
  // matches.
  if (const unsigned char* table = accepted_game_table()) offset = table_slot(table, index);
  else if (build_stamp() == build::MEASURED_STAMP) offset = build::IMPORT_SLOTS[index];
  if (offset == 0 || image_base() == 0) return nullptr;
  auto slot = reinterpret_cast<void* const volatile*>(image_base() + offset);
  return *slot;
}

// The functions are looked up on the first call only, and a failure is remembered as a null
// query_, so later calls return empty at once. Both functions are required: without a process
// handle the query is dropped too.
std::optional<MemoryRegion> MemoryQuery::operator()(uint64_t address) {
  if (!looked_up_) {
    looked_up_ = true;
    query_ = import_fn<QueryFn>(build::IMPORT_VIRTUAL_QUERY_EX);
    auto current = import_fn<Handle()>(build::IMPORT_GET_CURRENT_PROCESS);
    if (query_ != nullptr && current != nullptr) process_ = current();
    else query_ = nullptr;
  }
  if (query_ == nullptr) return std::nullopt;
  winabi::MemoryBasicInformation info{};
  // The call returns the number of bytes it filled in, so a short answer counts as a failure and
  // no half-filled region gets out.
  if (query_(process_, reinterpret_cast<const void*>(address), &info, sizeof(info)) < sizeof(info)) return std::nullopt;
  return MemoryRegion{info.base_address, info.region_size, info.state, info.protect};
}

// ---- Loaded modules and export tables ----
namespace {

// The environment block's place in the thread block, and the loader structures' fields.
constexpr uint32_t PEB_LDR = 0x18;
// The load-order links are the first field of each module entry, so a link pointer is also the
// entry's address and the ENTRY_ offsets can be added to it directly.
constexpr uint32_t LDR_IN_LOAD_ORDER = 0x10;
constexpr uint32_t ENTRY_DLL_BASE = 0x30;
constexpr uint32_t ENTRY_SIZE_OF_IMAGE = 0x40;
constexpr uint32_t ENTRY_BASE_NAME = 0x58;  // UNICODE_STRING: Length, MaximumLength, Buffer at +8

// The same instruction in both builds: on Linux the host has pointed GS at its own block.
const unsigned char* process_environment_block() {
  const unsigned char* peb;
  __asm__ volatile("movq %%gs:0x60, %0" : "=r"(peb));
  return peb;
}

// Copies the bytes instead of dereferencing a cast pointer, so fields at unaligned addresses can
// be read without breaking alignment or aliasing rules.
template <class T>
T load(const unsigned char* p) {
  T v;
  __builtin_memcpy(&v, p, sizeof(T));
  return v;
}

const unsigned char* load_ptr(const unsigned char* p) { return load<const unsigned char*>(p); }

// Compares without regard to ASCII case. The stored length is in bytes of UTF-16, so "user32.dll"
// needs a length of 20.
bool base_name_matches(const unsigned char* entry, std::string_view wanted) {
  uint16_t length = load<uint16_t>(entry + ENTRY_BASE_NAME);
  uint16_t maximum = load<uint16_t>(entry + ENTRY_BASE_NAME + 2);
  const unsigned char* buffer = load_ptr(entry + ENTRY_BASE_NAME + 8);
  if (buffer == nullptr || length % 2 != 0 || length > maximum) return false;
  if (length / 2 != wanted.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    uint16_t c = load<uint16_t>(buffer + 2 * i);
    // Units outside ASCII are refused before the narrowing cast; otherwise 0x0175 would be cut to
    // 0x75 and match the letter u.
    if (c >= 0x80 || ascii_lower(static_cast<char>(c)) != ascii_lower(wanted[i])) return false;
  }
  return true;
}

// An export directory whose header and three tables lie inside the image.
struct ExportTable {
  const unsigned char* base = nullptr;
  uint64_t size = 0;  // the smaller of the list entry's and the headers' SizeOfImage
  uint64_t dir_begin = 0, dir_end = 0;
  uint32_t ordinal_base = 0, function_count = 0, name_count = 0;
  uint64_t functions = 0, names = 0, ordinals = 0;
};

// Written with a subtraction because offset + length could wrap. With offset 90, length 20 and
// size 100, only 10 bytes remain, so the result is false.
bool within(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// Each header is range-checked before it is read, and any mismatch gives an empty result. The
// lookups below rely on the table bounds established here and do not check them again.
std::optional<ExportTable> open_exports(const LoadedModule& module) {
  ExportTable t;
  t.base = module.base;
  t.size = module.size;
  if (t.base == nullptr || !within(0, 64, t.size)) return std::nullopt;
  if (load<uint16_t>(t.base) != 0x5A4D) return std::nullopt;  // "MZ"
  uint64_t nt = load<uint32_t>(t.base + 0x3C);
  // Signature, file header, then the PE32+ optional header up to the first data directory.
  constexpr uint64_t FILE_HEADER = 4, OPTIONAL_HEADER = 24, NEEDED = OPTIONAL_HEADER + 112 + 8;
  if (!within(nt, NEEDED, t.size)) return std::nullopt;
  if (load<uint32_t>(t.base + nt) != 0x00004550) return std::nullopt;                 // "PE\0\0"
  if (load<uint16_t>(t.base + nt + FILE_HEADER + 16) < 112 + 8) return std::nullopt;  // SizeOfOptionalHeader
  const unsigned char* opt = t.base + nt + OPTIONAL_HEADER;
  if (load<uint16_t>(opt) != 0x20B) return std::nullopt;
  uint32_t header_size = load<uint32_t>(opt + 56);
  if (header_size < t.size) t.size = header_size;
  // Checked again because the size may just have shrunk to the headers' own value.
  if (!within(nt, NEEDED, t.size)) return std::nullopt;
  if (load<uint32_t>(opt + 108) < 1) return std::nullopt;  // NumberOfRvaAndSizes
  uint64_t dir = load<uint32_t>(opt + 112);
  uint64_t dir_size = load<uint32_t>(opt + 116);
  if (dir == 0 || dir_size < 40 || !within(dir, 40, t.size)) return std::nullopt;
  const unsigned char* d = t.base + dir;
  t.dir_begin = dir;
  // The end is not limited to the image size; entry_at rejects addresses beyond the image before
  // it compares with this range.
  t.dir_end = dir + dir_size;
  t.ordinal_base = load<uint32_t>(d + 16);
  t.function_count = load<uint32_t>(d + 20);
  t.name_count = load<uint32_t>(d + 24);
  t.functions = load<uint32_t>(d + 28);
  t.names = load<uint32_t>(d + 32);
  t.ordinals = load<uint32_t>(d + 36);
  // The products are computed in 64 bits: in 32 bits, a count of 0x40000000 times 4 would wrap to
  // 0 and pass.
  if (!within(t.functions, uint64_t{4} * t.function_count, t.size)) return std::nullopt;
  if (!within(t.names, uint64_t{4} * t.name_count, t.size)) return std::nullopt;
  if (!within(t.ordinals, uint64_t{2} * t.name_count, t.size)) return std::nullopt;
  return t;
}

bool name_at(const ExportTable& t, uint64_t rva, std::string_view name) {
  // The extra byte is for the terminating zero, which must also lie in the image. Requiring it
  // keeps a name from matching a longer export that merely starts with it.
  if (!within(rva, name.size() + 1, t.size)) return false;
  const unsigned char* p = t.base + rva;
  for (size_t i = 0; i < name.size(); ++i)
    if (p[i] != static_cast<unsigned char>(name[i])) return false;
  return p[name.size()] == 0;
}

constexpr size_t FORWARD_TEXT_LIMIT = 512;

// What one export entry holds: an address, or the text of a forwarder.
struct ExportEntry {
  void* address = nullptr;
  char forward[FORWARD_TEXT_LIMIT];
  size_t forward_length = 0;
};

// `index` counts from the start of the function table, with the ordinal base already removed. On
// success, a forward_length of 0 means `address` is valid; otherwise the forwarder text is.
bool entry_at(const ExportTable& t, uint64_t index, ExportEntry& out) {
  out.forward_length = 0;
  if (index >= t.function_count) return false;
  uint64_t rva = load<uint32_t>(t.base + t.functions + 4 * index);
  if (rva == 0 || rva >= t.size) return false;
  // An address outside the export directory is the function itself; one inside it points to
  // forwarder text.
  if (rva < t.dir_begin || rva >= t.dir_end) {
    out.address = const_cast<unsigned char*>(t.base + rva);
    return true;
  }
  // Inside the directory: "module.Function" or "module.#ordinal", ended within the image.
  const unsigned char* p = t.base + rva;
  uint64_t room = t.size - rva;
  size_t n = 0;
  while (n < room && n < FORWARD_TEXT_LIMIT && p[n] != 0) ++n;
  if (n == room || n == FORWARD_TEXT_LIMIT || n == 0) return false;
  for (size_t i = 0; i < n; ++i) out.forward[i] = static_cast<char>(p[i]);
  out.forward_length = n;
  return true;
}

bool export_by_name(const ExportTable& t, std::string_view name, ExportEntry& out) {
  if (name.empty()) return false;
  for (uint64_t i = 0; i < t.name_count; ++i) {
    if (!name_at(t, load<uint32_t>(t.base + t.names + 4 * i), name)) continue;
    // The name's position selects an entry in the ordinals table, and that entry is the function
    // index. It carries no ordinal base, so none is subtracted.
    return entry_at(t, load<uint16_t>(t.base + t.ordinals + 2 * i), out);
  }
  return false;
}

bool export_by_ordinal(const ExportTable& t, uint32_t ordinal, ExportEntry& out) {
  if (ordinal < t.ordinal_base) return false;
  // With an ordinal base of 5, ordinal 7 is function index 2.
  return entry_at(t, uint64_t{ordinal} - t.ordinal_base, out);
}

// A forwarder split at its last dot; a module named without an extension gets ".dll".
struct ForwardTarget {
  // The four extra characters leave room for an appended ".dll".
  char module[FORWARD_TEXT_LIMIT + 4];
  size_t module_length = 0;
  std::string_view function;  // points into the entry's text
  bool by_ordinal = false;    // "module.#ordinal"
  uint32_t ordinal = 0;
};

bool parse_forward(const ExportEntry& entry, ForwardTarget& out) {
  std::string_view text(entry.forward, entry.forward_length);
  // The last dot is used because the module part may contain dots itself: "a.b.Func" gives module
  // "a.b", which gets no extension, while "a.Func" gives "a.dll".
  size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return false;
  std::string_view module = text.substr(0, dot);
  for (size_t i = 0; i < module.size(); ++i) out.module[i] = module[i];
  out.module_length = module.size();
  if (module.find('.') == std::string_view::npos) {
    for (char c : std::string_view(".dll")) out.module[out.module_length++] = c;
  }
  out.function = text.substr(dot + 1);
  out.by_ordinal = false;
  if (out.function[0] == '#') {
    std::string_view digits = out.function.substr(1);
    // At most five digits keeps the value at 99999 or less, so it cannot overflow before the
    // 16-bit range check.
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 0xFFFF) return false;
    out.by_ordinal = true;
    out.ordinal = value;
  }
  return true;
}

}  // namespace

// Walks the loader's list in load order and returns the first entry whose base name matches. It
// takes no lock and loads no module.
std::optional<LoadedModule> find_module(std::string_view base_name) {
  if (base_name.empty()) return std::nullopt;
  const unsigned char* peb = process_environment_block();
  if (peb == nullptr) return std::nullopt;
  const unsigned char* ldr = load_ptr(peb + PEB_LDR);
  if (ldr == nullptr) return std::nullopt;
  const unsigned char* head = ldr + LDR_IN_LOAD_ORDER;
  const unsigned char* link = load_ptr(head);
  // A loop that does not pass the head is caught by Brent's method: `mark` jumps forward
  // at doubling distances, and meeting it again means the links run in a circle.
  const unsigned char* mark = link;
  uint32_t distance = 0, power = 1;
  for (uint32_t seen = 0; seen < MODULE_LIST_LIMIT; ++seen) {
    // The head belongs to the loader data and is not a module entry, so it must be recognised
    // before any entry field is read. An empty list stops here at once.
    if (link == nullptr || link == head || reinterpret_cast<uintptr_t>(link) % 8 != 0) break;
    if (base_name_matches(link, base_name))
      return LoadedModule{load_ptr(link + ENTRY_DLL_BASE), load<uint32_t>(link + ENTRY_SIZE_OF_IMAGE)};
    link = load_ptr(link);
    if (link == mark) break;
    // The mark moves after 1, 3, 7, 15 and so on steps, so it ends up inside any circle with
    // enough distance to go all the way round.
    if (++distance == power) {
      mark = link;
      power *= 2;
      distance = 0;
    }
  }
  return std::nullopt;
}

// Each round opens one module and either returns an address or moves on to the module a forwarder
// names. All text stays in fixed buffers on the stack.
void* module_export(const LoadedModule& start, std::string_view function_name) {
  LoadedModule module = start;
  ExportEntry entry;
  ForwardTarget target;
  char name_buffer[FORWARD_TEXT_LIMIT];
  std::string_view name = function_name;
  bool by_ordinal = false;
  uint32_t ordinal = 0;
  for (uint32_t steps = 0;; ++steps) {
    auto table = open_exports(module);
    if (!table) return nullptr;
    bool found = by_ordinal ? export_by_ordinal(*table, ordinal, entry) : export_by_name(*table, name, entry);
    if (!found) return nullptr;
    if (entry.forward_length == 0) return entry.address;
    // Up to FORWARD_LIMIT forwarders are followed; one more gives null, which also ends forwarders
    // that point at each other.
    if (steps == FORWARD_LIMIT || !parse_forward(entry, target)) return nullptr;
    auto next = find_module(std::string_view(target.module, target.module_length));
    if (!next) return nullptr;
    module = *next;
    // The entry is reused by the next step: keep the function's name apart.
    for (size_t i = 0; i < target.function.size(); ++i) name_buffer[i] = target.function[i];
    name = std::string_view(name_buffer, target.function.size());
    by_ordinal = target.by_ordinal;
    ordinal = target.ordinal;
  }
}

void* find_export(std::string_view module_name, std::string_view function_name) {
  auto module = find_module(module_name);
  if (!module) return nullptr;
  return module_export(*module, function_name);
}

// The cell holds 0 before the lookup, CELL_MISSING after a failed one, and otherwise the address.
// A miss is final: a module loaded later is not found through the same cell.
void* cached_export(std::atomic<uintptr_t>& cell, std::string_view module_name, std::string_view function_name) {
  uintptr_t value = cell.load(std::memory_order_acquire);
  if (value == 0) {
    void* found = find_export(module_name, function_name);
    uintptr_t answer = found != nullptr ? reinterpret_cast<uintptr_t>(found) : CELL_MISSING;
    // Threads may search at the same time, but only the first result is stored. A failed exchange
    // puts the stored value into `value`, so every caller returns the same answer.
    value = cell.compare_exchange_strong(value, answer, std::memory_order_acq_rel) ? answer : value;
  }
  return value == CELL_MISSING ? nullptr : reinterpret_cast<void*>(value);
}

void spin_while_running(const std::atomic<uint8_t>& state) {
  // The lookup takes microseconds; yield through the host only if it is slow to finish.
  for (uint32_t spins = 0; state.load(std::memory_order_acquire) == ONCE_RUNNING; ++spins) {
    if (spins < 4096 || !link_valid()) __builtin_ia32_pause();
    else host_sleep(0);
  }
}

// ---- The system function set ----
namespace {

struct SystemEntry {
  std::string_view name;
  bool kernel;  // kernelbase.dll, then kernel32.dll; otherwise user32.dll
};

// The order matters: SystemFunction values index this array, and the addresses found are copied in
// the same order over SystemFunctions.
constexpr SystemEntry SYSTEM_ENTRIES[SYSTEM_FUNCTION_COUNT] = {
    {"VirtualAlloc", true},
    {"VirtualFree", true},
    {"VirtualProtect", true},
    {"FlushInstructionCache", true},
    {"GetCurrentProcess", true},
    {"GetCurrentProcessId", true},
    {"GetEnvironmentVariableW", true},
    {"GetAsyncKeyState", false},
    {"GetForegroundWindow", false},
    {"GetWindowThreadProcessId", false},
    {"GetWindowLongPtrW", false},
    {"SetWindowLongPtrW", false},
    {"CallWindowProcW", false},
};

// The second kernel module is tried when the first is not loaded or lacks the export.
void* find_system_function(const SystemEntry& entry) {
  if (!entry.kernel) return find_export("user32.dll", entry.name);
  if (void* p = find_export("kernelbase.dll", entry.name)) return p;
  return find_export("kernel32.dll", entry.name);
}

constinit SystemFunctionSet g_system_set;

}  // namespace

std::string_view system_function_name(SystemFunction which) {
  return which < SYSTEM_FUNCTION_COUNT ? SYSTEM_ENTRIES[which].name : std::string_view();
}

const SystemFunctions* resolve_system_functions(SystemFunctionSet& set) {
  bool ready = run_once(set.state, [&set] {
    void* found[SYSTEM_FUNCTION_COUNT];
    bool all = true;
    // Does not stop at the first miss, so every cell records whether its own function was found.
    for (uint32_t i = 0; i < SYSTEM_FUNCTION_COUNT; ++i) {
      found[i] = find_system_function(SYSTEM_ENTRIES[i]);
      all = all && found[i] != nullptr;
      set.cells[i].store(found[i] != nullptr ? reinterpret_cast<uintptr_t>(found[i]) : CELL_MISSING,
                         std::memory_order_relaxed);
    }
    // Filled only when nothing is missing, so callers that get the set need not test single
    // pointers.
    if (all) __builtin_memcpy(&set.functions, found, sizeof(found));
    return all;
  });
  return ready ? &set.functions : nullptr;
}

const SystemFunctions* system_functions() { return resolve_system_functions(g_system_set); }

// Only reads the cell and starts no lookup. The result can be CELL_MISSING, so it must not be used
// as an address unchecked.
uintptr_t system_function_cell(SystemFunction which) {
  return which < SYSTEM_FUNCTION_COUNT ? g_system_set.cells[which].load(std::memory_order_acquire) : 0;
}

}  // namespace plinx::rt::win32
