// The coroutine context switch, Windows x64 calling convention.
//
// A saved context lies on the stack it belongs to. From the saved stack
// pointer upwards:
//   +0     512 bytes laid out as an FXSAVE image, of which a switch saves and
//          restores what the calling convention keeps across calls: the x87
//          control word (+0), MXCSR (+24) and XMM6-XMM15 (+256 to +415)
//   +512   thread environment block: fiber data        (gs:0x20)
//   +520                             deallocation stack (gs:0x1478)
//   +528                             stack limit        (gs:0x10)
//   +536                             stack base         (gs:0x08)
//   +544   r15, r14, r13, r12, rbp, rsi, rdi, rbx
//   +608   the exception-list word (gs:0x00), in the context's alignment word
//   +616   the return address at which the context continues
// 624 bytes in all; the FXSAVE area is 16-byte aligned because the return
// address sits at 8 modulo 16, as after any call. A switch is a call, so the
// other x87 and vector registers hold nothing the caller still needs: saving
// only the kept ones spares the whole-state FXSAVE and FXRSTOR on every
// generator step.
//
// 64-bit Windows does not use the exception-list word, but Wine chains its
// own handler frames through it and compares them with stack addresses while
// it dispatches exceptions, so each stack keeps its own chain.
//
// Coroutine.cpp lays out the first context of a new coroutine to match and
// relies on the offsets above.

    .intel_syntax noprefix
    .text

// void core_coroutine_switch(void** slot)
// Saves the running context on the current stack, stores its stack pointer
// in *slot and continues the context whose stack pointer *slot held.
    .globl core_coroutine_switch
    .def core_coroutine_switch; .scl 2; .type 32; .endef
    .p2align 4
core_coroutine_switch:
    .seh_proc core_coroutine_switch
    push qword ptr gs:[0x00]
    .seh_stackalloc 8
    push rbx
    .seh_pushreg rbx
    push rdi
    .seh_pushreg rdi
    push rsi
    .seh_pushreg rsi
    push rbp
    .seh_pushreg rbp
    push r12
    .seh_pushreg r12
    push r13
    .seh_pushreg r13
    push r14
    .seh_pushreg r14
    push r15
    .seh_pushreg r15
    push qword ptr gs:[0x08]
    .seh_stackalloc 8
    push qword ptr gs:[0x10]
    .seh_stackalloc 8
    push qword ptr gs:[0x1478]
    .seh_stackalloc 8
    push qword ptr gs:[0x20]
    .seh_stackalloc 8
    sub rsp, 512
    .seh_stackalloc 512
    fnstcw word ptr [rsp]
    stmxcsr dword ptr [rsp + 24]
    movaps xmmword ptr [rsp + 256], xmm6
    .seh_savexmm xmm6, 256
    movaps xmmword ptr [rsp + 272], xmm7
    .seh_savexmm xmm7, 272
    movaps xmmword ptr [rsp + 288], xmm8
    .seh_savexmm xmm8, 288
    movaps xmmword ptr [rsp + 304], xmm9
    .seh_savexmm xmm9, 304
    movaps xmmword ptr [rsp + 320], xmm10
    .seh_savexmm xmm10, 320
    movaps xmmword ptr [rsp + 336], xmm11
    .seh_savexmm xmm11, 336
    movaps xmmword ptr [rsp + 352], xmm12
    .seh_savexmm xmm12, 352
    movaps xmmword ptr [rsp + 368], xmm13
    .seh_savexmm xmm13, 368
    movaps xmmword ptr [rsp + 384], xmm14
    .seh_savexmm xmm14, 384
    movaps xmmword ptr [rsp + 400], xmm15
    .seh_savexmm xmm15, 400
    .seh_endprologue
    mov rax, qword ptr [rcx]
    mov qword ptr [rcx], rsp
    mov rsp, rax
.Lrestore:
    fldcw word ptr [rsp]
    ldmxcsr dword ptr [rsp + 24]
    movaps xmm6, xmmword ptr [rsp + 256]
    movaps xmm7, xmmword ptr [rsp + 272]
    movaps xmm8, xmmword ptr [rsp + 288]
    movaps xmm9, xmmword ptr [rsp + 304]
    movaps xmm10, xmmword ptr [rsp + 320]
    movaps xmm11, xmmword ptr [rsp + 336]
    movaps xmm12, xmmword ptr [rsp + 352]
    movaps xmm13, xmmword ptr [rsp + 368]
    movaps xmm14, xmmword ptr [rsp + 384]
    movaps xmm15, xmmword ptr [rsp + 400]
    add rsp, 512
    pop qword ptr gs:[0x20]
    pop qword ptr gs:[0x1478]
    pop qword ptr gs:[0x10]
    pop qword ptr gs:[0x08]
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbp
    pop rsi
    pop rdi
    pop rbx
    pop qword ptr gs:[0x00]
    ret
    .seh_endproc

// void core_coroutine_leave(void** slot), never returns
// Leaves a finished coroutine for good: continues the context in *slot
// without saving anything of the current one.
    .globl core_coroutine_leave
    .def core_coroutine_leave; .scl 2; .type 32; .endef
    .p2align 4
core_coroutine_leave:
    .seh_proc core_coroutine_leave
    .seh_endprologue
    mov rax, qword ptr [rcx]
    mov qword ptr [rcx], rsp
    mov rsp, rax
    jmp .Lrestore
    .seh_endproc

// The first return address of every coroutine. Entered with rbx holding the
// coroutine record and rsp pointing at a zero word, which stands where a
// return address would: stack walks end here. Reserves the 32-byte home area
// and calls the entry frame, which never returns.
    .globl core_coroutine_start
    .def core_coroutine_start; .scl 2; .type 32; .endef
    .p2align 4
core_coroutine_start:
    .seh_proc core_coroutine_start
    sub rsp, 32
    .seh_stackalloc 32
    .seh_endprologue
    mov rcx, rbx
    call core_coroutine_entry
    int3
    .seh_endproc
