// The binding table of the measured game build (stamp 0x6AF783D4): every offset, data place,
// pool location and guard the library uses. Nothing else in the library knows an address.
// The simulator lays out its fake game image from this very table.
#pragma once
#include <cstdint>

namespace plinx::rt::build {

inline constexpr uint32_t MEASURED_STAMP = 0x6AF783D4;

// Extent of the game image that the bindings below fall in.
inline constexpr uint64_t IMAGE_SIZE = 0x02000000;

// ---- Import slots of the game executable (8-byte words holding function addresses) ----
enum ImportIndex : uint32_t {
  IMPORT_GET_FILE_ATTRIBUTES_W,
  IMPORT_CREATE_DIRECTORY_W,
  IMPORT_DELETE_FILE_W,
  IMPORT_MOVE_FILE_EX_W,
  IMPORT_FIND_FIRST_FILE_W,
  IMPORT_FIND_NEXT_FILE_W,
  IMPORT_FIND_CLOSE,
  IMPORT_VIRTUAL_ALLOC,
  IMPORT_VIRTUAL_QUERY_EX,
  IMPORT_GET_CURRENT_PROCESS,
  IMPORT_LOAD_LIBRARY_EX_W,
  IMPORT_LOAD_LIBRARY_EX_A,
  IMPORT_COUNT,
};

inline constexpr uint32_t IMPORT_SLOTS[IMPORT_COUNT] = {
    0x01C00010,  // GetFileAttributesW      api-ms-win-core-file-l1-1-0
    0x01C00018,  // CreateDirectoryW        api-ms-win-core-file-l1-1-0
    0x01C00020,  // DeleteFileW             api-ms-win-core-file-l1-1-0
    0x01C00080,  // MoveFileExW             api-ms-win-core-file-l2-1-0
    0x01C00028,  // FindFirstFileW          api-ms-win-core-file-l1-1-0
    0x01C00030,  // FindNextFileW           api-ms-win-core-file-l1-1-0
    0x01C00038,  // FindClose               api-ms-win-core-file-l1-1-0
    0x01C000C0,  // VirtualAlloc            api-ms-win-core-memory-l1-1-0
    0x01C000C8,  // VirtualQueryEx          api-ms-win-core-memory-l1-1-0
    0x01C00100,  // GetCurrentProcess       api-ms-win-core-processthreads-l1-1-0
    0x01C00140,  // LoadLibraryExW          api-ms-win-core-libraryloader-l1-2-0
    0x01C00148,  // LoadLibraryExA          api-ms-win-core-libraryloader-l1-2-0
};

}  // namespace plinx::rt::build
