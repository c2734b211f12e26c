// Files taken into the library's read-only data at build time.
#pragma once

#if defined(_WIN32)
#define PLINX_EMBED_SECTION ".rdata,\"dr\""
#define PLINX_EMBED_HIDE(sym)
#else
#define PLINX_EMBED_SECTION ".rodata"
#define PLINX_EMBED_HIDE(sym) ".hidden " #sym "\n"
#endif

// Defines `sym` and `sym_end` around the bytes of the file at `path` (an absolute path); a
// NUL follows the bytes.
#define PLINX_EMBED(sym, path)                                                                 \
  __asm__(".pushsection " PLINX_EMBED_SECTION "\n.balign 16\n.globl " #sym "\n"                \
          PLINX_EMBED_HIDE(sym) ".globl " #sym "_end\n" PLINX_EMBED_HIDE(sym##_end) #sym       \
          ":\n.incbin \"" path "\"\n" #sym "_end:\n.byte 0\n.popsection\n");                 \
  extern "C" const char sym[];                                                                 \
  extern "C" const char sym##_end[]
