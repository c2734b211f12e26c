// The few C run time symbols a freestanding C++ build needs, all through the host's cells.
// Only the freestanding library links this file.
#include <cstddef>
#include <new>

#include "framework/rt/link.h"
#include "framework/rt/panic.h"

using namespace plinx::rt;

PLINX_EXPORT void* memcpy(void* dst, const void* src, size_t n) {
  return cell_fn<void*(void*, const void*, size_t)>(CELL_MEMCPY)(dst, src, n);
}
PLINX_EXPORT void* memmove(void* dst, const void* src, size_t n) {
  return cell_fn<void*(void*, const void*, size_t)>(CELL_MEMMOVE)(dst, src, n);
}
PLINX_EXPORT void* memset(void* dst, int c, size_t n) {
  return cell_fn<void*(void*, int, size_t)>(CELL_MEMSET)(dst, c, n);
}
PLINX_EXPORT int memcmp(const void* a, const void* b, size_t n) {
  return cell_fn<int(const void*, const void*, size_t)>(CELL_MEMCMP)(a, b, n);
}
PLINX_EXPORT int bcmp(const void* a, const void* b, size_t n) {
  return cell_fn<int(const void*, const void*, size_t)>(CELL_MEMCMP)(a, b, n);
}
PLINX_EXPORT int __CxxFrameHandler3(void* record, void* frame, void* context, void* dispatch) {
  return cell_fn<int(void*, void*, void*, void*)>(CELL_CXX_FRAME_HANDLER3)(record, frame, context, dispatch);
}
// Marks floating-point use for toolchains that look for it; its value is never read.
extern "C" {
PLINX_EXPORT_DATA int _fltused = 0;
}

// char_traits needs these two; they are plain loops, not worth a cell.
extern "C" size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}
extern "C" void* memchr(const void* p, int c, size_t n) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(b + i);
  return nullptr;
}

namespace {
void* allocate_or_panic(size_t n) {
  void* p = host_alloc(n == 0 ? 1 : n);
  if (p == nullptr) PLINX_PANIC("out of memory");
  return p;
}
}  // namespace

void* operator new(size_t n) { return allocate_or_panic(n); }
void* operator new[](size_t n) { return allocate_or_panic(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return host_alloc(n == 0 ? 1 : n); }
void operator delete(void* p) noexcept { host_free(p); }
void operator delete[](void* p) noexcept { host_free(p); }
void operator delete(void* p, size_t) noexcept { host_free(p); }
void operator delete[](void* p, size_t) noexcept { host_free(p); }

// The host's allocator is malloc-like: aligned for any fundamental type only.
void* operator new(size_t, std::align_val_t) { PLINX_PANIC("over-aligned allocation"); }
void operator delete(void* p, std::align_val_t) noexcept { host_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { host_free(p); }

extern "C" void __cxa_pure_virtual() { PLINX_PANIC("pure virtual call"); }

namespace std {
void __throw_bad_alloc() { PLINX_PANIC("out of memory"); }
void __throw_bad_array_new_length() { PLINX_PANIC("bad array length"); }
void __throw_length_error(const char* what) { PLINX_PANIC(what); }
void __throw_logic_error(const char* what) { PLINX_PANIC(what); }
void __throw_out_of_range(const char* what) { PLINX_PANIC(what); }
void __throw_out_of_range_fmt(const char* what, ...) { PLINX_PANIC(what); }
void __throw_invalid_argument(const char* what) { PLINX_PANIC(what); }
void __throw_bad_function_call() { PLINX_PANIC("empty function called"); }
void __throw_system_error(int) { PLINX_PANIC("system error"); }
}  // namespace std
