/*
 * Judges from a file's bytes alone whether the host can load it as a plinx library, without
 * mapping or running it. The answers are reasons in words, and an empty string means that nothing
 * was found wrong. check_library_file() reads the file and hands it to library_problem(), which
 * tells ELF from PE by the first bytes, checks the header and collects the exported names to
 * compare with REQUIRED. Offsets found in the file are followed through Bytes, so a cut-off or
 * damaged file ends in a message and not in a read past its end.
 */
#include "sim/library_file.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace gamesim {
namespace {

namespace fs = std::filesystem;

// What the host reaches in every copy it maps.
const char* const REQUIRED[] = {"PLINX_LINK",       "PLINX_GAME_TABLE",   "plinx_early_init",
                                "plinx_input_hook", "plinx_queue_action", "plinx_unload"};

// Little-endian reads that answer false past the end of the file.
struct Bytes {
  // A reference, so the string must outlive this view and keep its contents.
  const std::string& b;
  template <class T>
  bool at(uint64_t off, T& out) const {
    // The offset is tested first so that the subtraction can't wrap, and nothing is added to an
    // offset that may be huge. In a file of 100 bytes, four bytes at 98 fail because just two are
    // left.
    if (off > b.size() || b.size() - off < sizeof(T)) return false;
    std::memcpy(&out, b.data() + off, sizeof(T));
    return true;
  }
  // A NUL-terminated name at `off`; empty when it runs past the end.
  std::string name(uint64_t off) const {
    if (off >= b.size()) return {};
    size_t end = b.find('\0', off);
    return end == std::string::npos ? std::string() : b.substr(off, end - off);
  }
};

// The names an ELF shared object defines in its dynamic symbol table; false when it has none.
bool elf_exports(const Bytes& f, std::vector<std::string>& names) {
  uint64_t shoff = 0;
  uint16_t shentsize = 0, shnum = 0;
  // The section fields read below end 64 bytes into an entry, so a smaller entry size can't be a
  // usable table.
  if (!f.at(40, shoff) || !f.at(58, shentsize) || !f.at(60, shnum) || shentsize < 64) return false;
  for (uint16_t i = 0; i < shnum; ++i) {
    uint64_t sh = shoff + uint64_t{i} * shentsize;
    uint32_t type = 0, link = 0;
    uint64_t off = 0, size = 0, entsize = 0;
    if (!f.at(sh + 4, type) || type != 11 /* SHT_DYNSYM */) continue;
    // Demanding at least 24 bytes for each symbol also rules out 0, with which the loop below
    // would not move on.
    if (!f.at(sh + 24, off) || !f.at(sh + 32, size) || !f.at(sh + 40, link) || !f.at(sh + 56, entsize) || entsize < 24)
      return false;
    uint64_t strtab = 0;
    // The symbol section's link is the index of the section that holds its names; this reads where
    // that one starts in the file.
    if (!f.at(shoff + uint64_t{link} * shentsize + 24, strtab)) return false;
    // Takes whole symbols only. A table of 72 bytes with entries of 24 gives three, at 0, 24 and
    // 48.
    for (uint64_t s = off; s + 24 <= off + size; s += entsize) {
      uint32_t name = 0;
      uint16_t shndx = 0;
      if (!f.at(s, name) || !f.at(s + 6, shndx)) return false;
      // Section index 0 marks a symbol the library needs from elsewhere, so it is not an export.
      if (shndx != 0) names.push_back(f.name(strtab + name));
    }
    return true;
  }
  return false;
}

// The names in a PE image's export directory; false when it has none.
bool pe_exports(const Bytes& f, uint32_t pe, uint16_t sections, uint16_t optional_size,
                std::vector<std::string>& names) {
  uint32_t dir_rva = 0, dir_size = 0;
  // The headers before the optional one take 24 bytes. The export entry lies at 112 to 119 inside
  // it, hence the minimum of 120.
  if (optional_size < 120 || !f.at(pe + 24 + 112, dir_rva) || !f.at(pe + 24 + 116, dir_size) || dir_rva == 0)
    return false;
  uint64_t table = pe + 24 + uint64_t{optional_size};
  // Turns an address in the loaded image into a position in the file. With a section at 0x1000
  // stored at 0x400, address 0x1234 becomes 0x634. False when no section covers it.
  auto file_offset = [&](uint32_t rva, uint64_t& out) {
    for (uint16_t i = 0; i < sections; ++i) {
      uint32_t vsize = 0, va = 0, raw_size = 0, raw = 0;
      uint64_t s = table + 40ull * i;
      if (!f.at(s + 8, vsize) || !f.at(s + 12, va) || !f.at(s + 16, raw_size) || !f.at(s + 20, raw)) return false;
      // The first test keeps the subtraction from wrapping below the section's start.
      if (rva >= va && rva - va < std::max(vsize, raw_size)) {
        out = uint64_t{raw} + (rva - va);
        return true;
      }
    }
    return false;
  };
  uint64_t dir = 0, name_table = 0;
  uint32_t count = 0, names_rva = 0;
  if (!file_offset(dir_rva, dir) || !f.at(dir + 24, count) || !f.at(dir + 32, names_rva)) return false;
  // A directory without names has no table to look for. It succeeds with an empty list, and
  // library_problem() then reports every required name as missing.
  if (count > 0 && !file_offset(names_rva, name_table)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t rva = 0;
    uint64_t at = 0;
    if (!f.at(name_table + 4ull * i, rva) || !file_offset(rva, at)) return false;
    names.push_back(f.name(at));
  }
  return true;
}

}  // namespace

std::string read_library_file(const std::string& path, std::string& bytes) {
  return read_host_file(path, bytes, "a folder, not a library");
}

std::string read_host_file(const std::string& path, std::string& bytes, const char* a_folder) {
  std::error_code ec;
  // The overload with an error code doesn't throw; a failed query shows in the file type tested
  // next.
  fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) return "no such file";
  if (fs::is_directory(st)) return a_folder;
  // Pipes and devices stop here, before an open that could block.
  if (!fs::is_regular_file(st)) return "not a regular file";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  // An empty file ends here as well, because inserting no characters sets the stream's fail bit.
  // bytes is assigned after this point, so a failure leaves the caller's string alone.
  if (!in || !(all << in.rdbuf())) return "cannot be read";
  bytes = std::move(all).str();
  return {};
}

std::string library_problem(const std::string& bytes) {
  Bytes f{bytes};
#if defined(_WIN32)
  const char* wanted = "this plinx-sim.exe loads Windows DLLs (plinx-sim loads Linux libraries)";
#else
  const char* wanted = "this plinx-sim loads Linux libraries (plinx-sim.exe loads Windows DLLs)";
#endif
  std::vector<std::string> names;
  // The literal is in two parts because the E would otherwise be read as another hex digit of the
  // escape. A file shorter than four bytes simply compares unequal.
  bool elf = bytes.compare(0, 4,
                           "\x7f"
                           "ELF") == 0;
  bool pe = bytes.compare(0, 2, "MZ") == 0;
  if (elf) {
    uint16_t type = 0, machine = 0;
    f.at(16, type);
    f.at(18, machine);
    // The size is tested first, which makes the direct indexing valid. The two reads above may
    // fail unnoticed, since their zeros are rejected here.
    if (bytes.size() < 64 || bytes[4] != 2 || bytes[5] != 1 || machine != 62)
      return "an ELF file, but not for 64-bit x86";
    if (type != 3) return "an ELF file, but not a shared library";
#if defined(_WIN32)
    return std::string("a Linux library: ") + wanted;
#endif
    if (!elf_exports(f, names)) return "a shared library without a dynamic symbol table";
  } else if (pe) {
    uint32_t pe_at = 0, sig = 0;
    uint16_t machine = 0, sections = 0, optional_size = 0, flags = 0, magic = 0;
    if (!f.at(0x3c, pe_at) || !f.at(pe_at, sig) || sig != 0x4550 || !f.at(pe_at + 4, machine) ||
        !f.at(pe_at + 6, sections) || !f.at(pe_at + 20, optional_size) || !f.at(pe_at + 22, flags) ||
        !f.at(pe_at + 24, magic))
      return "an MZ file, but not a Windows image";
    // The second test matters to pe_exports() too: its offset of the export entry holds for the
    // 64-bit optional header and not for the 32-bit one.
    if (machine != 0x8664 || magic != 0x20b) return "a Windows image, but not for x64";
    if ((flags & 0x2000) == 0) return "a Windows program, not a DLL";
#if !defined(_WIN32)
    return std::string("a Windows DLL: ") + wanted;
#endif
    if (!pe_exports(f, pe_at, sections, optional_size, names)) return "a DLL without exports: not a plinx library";
  } else {
    return std::string("not a library (neither ELF nor PE): ") + wanted;
  }
  // Collects all the missing names, so one message tells everything, such as "PLINX_LINK,
  // plinx_unload".
  std::string missing;
  for (const char* r : REQUIRED) {
    bool found = false;
    for (const std::string& n : names) found = found || n == r;
    if (!found) missing += std::string(missing.empty() ? "" : ", ") + r;
  }
  if (missing.empty()) return {};
  return "not a plinx library: it does not export " + missing;
}

std::string check_library_file(const std::string& path) {
  std::string bytes;
  std::string why = read_library_file(path, bytes);
  return why.empty() ? library_problem(bytes) : why;
}

}  // namespace gamesim
