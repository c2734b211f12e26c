// Files taken into the library's read-only data at build time (see cmake/embed.cmake).
#pragma once

#if defined(_WIN32)
#define PLINX_EMBED_VISIBILITY
#else
#define PLINX_EMBED_VISIBILITY __attribute__((visibility("hidden")))
#endif

// Declares the bytes the generated assembler file defines: `sym` up to `sym_end`.
#define PLINX_EMBEDDED(sym)                           \
  extern "C" PLINX_EMBED_VISIBILITY const char sym[]; \
  extern "C" PLINX_EMBED_VISIBILITY const char sym##_end[]
