// Inside the ROM module: whether the processor has the x86 SHA extensions
// (with the SSSE3 and SSE4.1 instructions their routines use), for the
// SHA-1 and SHA-256 block routines to choose at run time.
#pragma once

// True on an x86 processor that has them; false elsewhere. Asked once per
// routine and kept.
bool sha_cpu_extensions();
