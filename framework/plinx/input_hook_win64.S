/* plinx_input_hook for Win64: runs the tick, then continues in the game's own
   cheat-input function with rcx, rdx, r8, r9 and xmm0 to xmm3 as the caller left them. */
        .text
        .globl  plinx_input_hook
        .def    plinx_input_hook; .scl 2; .type 32; .endef
plinx_input_hook:
        pushq   %rbp
        movq    %rsp, %rbp
        subq    $144, %rsp
        andq    $-16, %rsp
        movq    %rcx, 32(%rsp)
        movq    %rdx, 40(%rsp)
        movq    %r8, 48(%rsp)
        movq    %r9, 56(%rsp)
        movq    %rax, 64(%rsp)
        movdqu  %xmm0, 80(%rsp)
        movdqu  %xmm1, 96(%rsp)
        movdqu  %xmm2, 112(%rsp)
        movdqu  %xmm3, 128(%rsp)
        call    plinx_tick_entry        /* 32 bytes of shadow space below the saves */
        movq    32(%rsp), %rcx
        movq    40(%rsp), %rdx
        movq    48(%rsp), %r8
        movq    56(%rsp), %r9
        movq    64(%rsp), %rax
        movdqu  80(%rsp), %xmm0
        movdqu  96(%rsp), %xmm1
        movdqu  112(%rsp), %xmm2
        movdqu  128(%rsp), %xmm3
        movq    %rbp, %rsp
        popq    %rbp
        jmp     *PLINX_LINK+24(%rip)
