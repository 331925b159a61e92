// SPDX-License-Identifier: MIT
// MACHINE_LOCAL marks the state of one machine's program: the current machine, and the part's and
// the host's module-global variables. Natively it is thread_local, so that two machines run side by
// side on two threads (a player and the frame cache it builds) without sharing a byte. A web page
// runs one machine per worker, each worker a WebAssembly instance of its own, and there
// thread_local would need the shared memory a page without special headers cannot have: a plain
// global is that instance's own already.
#pragma once

#if defined(__EMSCRIPTEN__)
#define MACHINE_LOCAL
#else
#define MACHINE_LOCAL thread_local
#endif
