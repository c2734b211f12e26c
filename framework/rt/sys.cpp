#include "framework/rt/sys.h"

#include <optional>

#include "framework/rt/link.h"
#include "framework/rt/utf8.h"
#include "framework/rt/win32.h"
#include "framework/rt/winabi.h"

namespace plinx::rt {
namespace {

using build::ImportIndex;

using namespace winabi;
constexpr Dword SHARE_ALL = WIN_FILE_SHARE_READ | WIN_FILE_SHARE_WRITE | WIN_FILE_SHARE_DELETE;
constexpr size_t MAX_LISTED = 4096;
const Handle INVALID_HANDLE = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));

using CreateFileWFn = Handle(const char16_t*, Dword, Dword, void*, Dword, Dword, Handle);
using ReadFileFn = Bool32(Handle, void*, Dword, Dword*, void*);
using WriteFileFn = Bool32(Handle, const void*, Dword, Dword*, void*);
using CloseHandleFn = Bool32(Handle);
using GetModuleFileNameWFn = Dword(Handle, char16_t*, Dword);
using GetFileAttributesWFn = Dword(const char16_t*);
using CreateDirectoryWFn = Bool32(const char16_t*, void*);
using DeleteFileWFn = Bool32(const char16_t*);
using MoveFileExWFn = Bool32(const char16_t*, const char16_t*, Dword);

using FindFirstFileWFn = Handle(const char16_t*, FindData*);
using FindNextFileWFn = Bool32(Handle, FindData*);
using FindCloseFn = Bool32(Handle);

void close_handle(Handle h) {
  if (auto close = cell_fn<CloseHandleFn>(CELL_CLOSE_HANDLE)) close(h);
}

Handle open_file(const std::u16string& path, Dword access, Dword disposition) {
  if (!files_available()) return INVALID_HANDLE;
  auto create = cell_fn<CreateFileWFn>(CELL_CREATE_FILE_W);
  if (create == nullptr) return INVALID_HANDLE;
  Handle h = create(path.c_str(), access, SHARE_ALL, nullptr, disposition, WIN_FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == nullptr ? INVALID_HANDLE : h;
}

// What a write left at its path.
enum class Put {
  Untouched,  // the file could not be opened: whatever was there is still there
  Whole,      // every byte is in
  Broken,     // emptied and then not filled (a short write means the disk is full)
};

// Creates (or empties) the file, writes every byte in one call and closes it.
Put write_whole(const std::u16string& path, std::string_view content) {
  auto write = cell_fn<WriteFileFn>(CELL_WRITE_FILE);
  if (content.size() > 0xffffffffu || (write == nullptr && !content.empty())) return Put::Untouched;
  Handle h = open_file(path, WIN_GENERIC_WRITE, WIN_CREATE_ALWAYS);
  if (h == INVALID_HANDLE) return Put::Untouched;
  Dword written = 0;
  bool ok = content.empty() || (write(h, content.data(), static_cast<Dword>(content.size()), &written, nullptr) &&
                                written == content.size());
  close_handle(h);
  return ok ? Put::Whole : Put::Broken;
}

// Reads until the end of the file or until `stop` bytes are in. A failed read is not the end of
// the file: what came before it is not the file.
Result<std::string> read_until(const std::u16string& path, size_t stop) {
  auto read = cell_fn<ReadFileFn>(CELL_READ_FILE);
  if (read == nullptr) return Error(ErrorKind::NotFound);  // as if there were no file
  Handle h = open_file(path, WIN_GENERIC_READ, WIN_OPEN_EXISTING);
  if (h == INVALID_HANDLE) return path_exists(path) ? io_error("can't open the file") : Error(ErrorKind::NotFound);
  std::string out;
  char piece[1024];
  bool failed = false;
  while (out.size() < stop) {
    Dword got = 0;
    if (!read(h, piece, sizeof(piece), &got, nullptr) || got > sizeof(piece)) {
      failed = true;
      break;
    }
    if (got == 0) break;
    out.append(piece, got);
  }
  close_handle(h);
  if (failed) return io_error("can't read the file");
  return out;
}

bool delete_file(const std::u16string& path) {
  auto del = win32::import_fn<DeleteFileWFn>(build::IMPORT_DELETE_FILE_W);
  return del != nullptr && del(path.c_str());
}

enum class Landed { New, AsBefore, Broken };

// Writes the target in place, for when the temporary could not be moved onto it. The target is
// only written over when its old bytes are at hand to put back; when the new content breaks off,
// the old file (or none, if there was none) goes back, else the new content is tried again.
Landed write_in_place(const std::u16string& target, std::string_view content) {
  std::optional<std::string> old;
  if (path_exists(target)) {
    auto back = read_until(target, MOD_FILE_LIMIT + 1);
    if (!back || back->size() > MOD_FILE_LIMIT) return Landed::AsBefore;
    old = std::move(*back);
  }
  Put put = write_whole(target, content);
  if (put != Put::Broken) return put == Put::Whole ? Landed::New : Landed::AsBefore;
  if (old ? write_whole(target, *old) == Put::Whole : delete_file(target)) return Landed::AsBefore;
  return write_whole(target, content) == Put::Whole ? Landed::New : Landed::Broken;
}

std::u16string u16(std::string_view s) { return utf8_to_utf16(s); }

bool bad_char(char16_t c) {
  return c < 32 || (c >= 127 && c <= 159) || c == u'"' || c == u'*' || c == u':' || c == u'<' || c == u'>' ||
         c == u'?' || c == u'|';
}

// Names Windows opens as devices in any folder: the part before the first dot, without the
// spaces Windows drops at its end.
bool device_name(std::string_view part) {
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
    if (equals_ignore_ascii_case(base, device)) return true;
  if (base.size() < 4) return false;
  std::string_view stem = base.substr(0, 3);
  std::string_view number = base.substr(3);
  if (!equals_ignore_ascii_case(stem, "COM") && !equals_ignore_ascii_case(stem, "LPT")) return false;
  // Windows counts the superscripts of Latin-1 as digits here.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\u00b9" || number == "\u00b2" ||
         number == "\u00b3";
}

}  // namespace

bool files_available() { return win32::import_function(build::IMPORT_GET_FILE_ATTRIBUTES_W) != nullptr; }

std::u16string game_folder() {
  auto get = cell_fn<GetModuleFileNameWFn>(CELL_GET_MODULE_FILE_NAME_W);
  if (get == nullptr) return {};
  char16_t buf[520];
  Dword n = get(nullptr, buf, 520);
  if (n == 0 || n > 519) return {};
  size_t end = n;
  while (end > 0 && buf[end - 1] != u'\\' && buf[end - 1] != u'/') --end;
  return std::u16string(buf, end);
}

std::u16string mod_folder(std::string_view package) { return game_folder() + u"mods\\" + u16(package); }

Result<std::string> read_file(const std::u16string& path, size_t limit) {
  auto r = read_until(path, limit);
  if (r && r->size() > limit) r->resize(limit);
  return r;
}

Result<std::string> read_mod_file(std::string_view package, std::string_view name, size_t limit) {
  std::string pkg = PLINX_TRY(check_package_name(package));
  std::string rel = PLINX_TRY(check_relative_path(name));
  return read_file(mod_folder(pkg) + u"\\" + u16(rel), limit);
}

Status write_mod_file(std::string_view package, std::string_view name, std::string_view content) {
  std::string pkg = PLINX_TRY(check_package_name(package));
  const std::string r = PLINX_TRY(check_relative_path(name));
  std::u16string folder = mod_folder(pkg);
  if (!ensure_folder(game_folder() + u"mods") || !ensure_folder(folder))
    return io_error("can't create the mod's folder");
  for (size_t slash = r.find('\\'); slash != std::string::npos; slash = r.find('\\', slash + 1)) {
    if (!ensure_folder(folder + u"\\" + u16(std::string_view(r).substr(0, slash))))
      return io_error("can't create a folder in the mod's folder");
  }
  std::u16string target = folder + u"\\" + u16(r);
  std::u16string temporary = target + u".tmp";
  bool staged = write_whole(temporary, content) == Put::Whole;
  if (staged) {
    auto move = win32::import_fn<MoveFileExWFn>(build::IMPORT_MOVE_FILE_EX_W);
    if (move != nullptr &&
        move(temporary.c_str(), target.c_str(), WIN_MOVEFILE_REPLACE_EXISTING | WIN_MOVEFILE_WRITE_THROUGH))
      return Status();
  }
  Landed landed = write_in_place(target, content);
  // While the target is broken, a whole temporary is the one whole copy of the new content.
  if (landed != Landed::Broken || !staged) delete_file(temporary);
  if (landed != Landed::New) return io_error("can't write the file");
  return Status();
}

bool path_exists(const std::u16string& path) {
  auto attrs = win32::import_fn<GetFileAttributesWFn>(build::IMPORT_GET_FILE_ATTRIBUTES_W);
  return attrs != nullptr && attrs(path.c_str()) != WIN_INVALID_FILE_ATTRIBUTES;
}

bool ensure_folder(const std::u16string& path) {
  auto attrs = win32::import_fn<GetFileAttributesWFn>(build::IMPORT_GET_FILE_ATTRIBUTES_W);
  if (attrs == nullptr) return false;
  auto is_folder = [&] {
    Dword a = attrs(path.c_str());
    return a != WIN_INVALID_FILE_ATTRIBUTES && (a & WIN_FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  if (is_folder()) return true;
  auto create = win32::import_fn<CreateDirectoryWFn>(build::IMPORT_CREATE_DIRECTORY_W);
  if (create == nullptr) return false;
  create(path.c_str(), nullptr);
  return is_folder();
}

Result<std::string> check_relative_path(std::string_view text) {
  auto refuse = [] { return invalid_argument("a path inside the mod's folder (no `..`, drive or leading slash)"); };
  // Characters are checked as code points: bytes of UTF-8 letters fall in the control range.
  if (text.empty() || text.size() > 200 || text.front() == '/' || text.front() == '\\' || !is_valid_utf8(text))
    return refuse();
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t sep = text.find_first_of("/\\", start);
    std::string_view part = text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ' || device_name(part))
      return refuse();
    for (char16_t c : u16(part))
      if (bad_char(c)) return refuse();
    if (!out.empty()) out += '\\';
    out += part;
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return out;
}

Result<std::string> check_package_name(std::string_view text) {
  auto r = check_relative_path(text);
  if (!r || r->find('\\') != std::string::npos) return invalid_argument("a mod's package name (one folder name)");
  return r;
}

Result<std::vector<FolderEntry>> list_mod_folder(std::string_view package) {
  std::string pkg = PLINX_TRY(check_package_name(package));
  auto first = win32::import_fn<FindFirstFileWFn>(build::IMPORT_FIND_FIRST_FILE_W);
  auto next = win32::import_fn<FindNextFileWFn>(build::IMPORT_FIND_NEXT_FILE_W);
  auto close = win32::import_fn<FindCloseFn>(build::IMPORT_FIND_CLOSE);
  if (first == nullptr || next == nullptr || close == nullptr) return io_error("can't list the mod's folder");
  std::u16string pattern = mod_folder(pkg) + u"\\*";
  FindData data{};
  Handle h = first(pattern.c_str(), &data);
  if (h == INVALID_HANDLE || h == nullptr) return io_error("can't list the mod's folder");
  std::vector<FolderEntry> out;
  do {
    size_t n = 0;
    while (n < 260 && data.name[n] != 0) ++n;
    std::u16string_view name(data.name, n);
    if (name == u"." || name == u"..") continue;
    FolderEntry e;
    e.name = utf16_to_utf8(name);
    e.size = static_cast<uint64_t>(data.size_high) << 32 | data.size_low;
    e.write_time = static_cast<uint64_t>(data.write[1]) << 32 | data.write[0];
    e.folder = (data.attributes & WIN_FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.push_back(std::move(e));
  } while (out.size() < MAX_LISTED && next(h, &data));
  close(h);
  return out;
}

}  // namespace plinx::rt
