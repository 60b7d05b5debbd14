#include "cdecl_probe.h"

// The stack is aligned to 16 bytes at the call, as gcc's code inside the DLL may assume.
// %ebx holds the stack pointer as it was with the arguments pushed; %edi the frame's own.
asm(R"(
    .text
    .globl _probeCdeclCall
    .def _probeCdeclCall; .scl 2; .type 32; .endef
_probeCdeclCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    leal 0(,%ecx,4), %eax
    subl %eax, %esp
    andl $-16, %esp
    addl %eax, %esp
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl %esp, %ebx
    call *8(%ebp)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    movl %edi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
