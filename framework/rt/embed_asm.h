/* Files taken into the library's read-only data, for the generated assembler file. */
/* Assembler text, not C++: */
/* clang-format off */
#pragma once

#if defined(_WIN32)
#define PLINX_EMBED_SECTION .section .rdata,"dr"
#define PLINX_EMBED_HIDE(sym)
#define PLINX_EMBED_END
#else
#define PLINX_EMBED_SECTION .section .rodata
#define PLINX_EMBED_HIDE(sym) .hidden sym
#define PLINX_EMBED_END .section .note.GNU-stack,"",@progbits
#endif

/* `sym` and `sym_end` around the file's bytes; a NUL follows them. */
#define PLINX_EMBED_FILE(sym, path)                                                         \
  PLINX_EMBED_SECTION; .balign 16; .globl sym; PLINX_EMBED_HIDE(sym); .globl sym##_end;     \
  PLINX_EMBED_HIDE(sym##_end); sym:; .incbin path; sym##_end:; .byte 0
