// Faults raised inside the simulated driver's entry points, for tests of
// a caller's fault guard: a fault the driver leaves to its caller, and one
// it handles in a frame of its own as a driver probing memory does.
#include "SimTabFaults.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "SimTabControl.h"

namespace simtab {
namespace {

// Faults still to raise per entry point, and whether the driver handles them.
std::atomic<UINT> g_FaultsLeft[kEntryCount] = {};
std::atomic<bool> g_FaultsHandled[kEntryCount] = {};

// A write to an address that faults, inside a function whose own exception
// handler catches it, as a driver probing memory under __try does: the fault
// is raised and dispatched for real, and handled in this frame.
extern "C" {
void SimTabProbeWrite(volatile void* address, PEXCEPTION_ROUTINE handler);
void SimTabProbeResume();
EXCEPTION_DISPOSITION NTAPI SimTabProbeHandler(EXCEPTION_RECORD* record, void*, CONTEXT* context,
                                               void*);
}

#if defined(__x86_64__)
__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl SimTabProbeWrite\n"
    ".def SimTabProbeWrite; .scl 2; .type 32; .endef\n"
    ".seh_proc SimTabProbeWrite\n"
    "SimTabProbeWrite:\n"
    "  subq $40, %rsp\n"
    "  .seh_stackalloc 40\n"
    "  .seh_endprologue\n"
    "  .seh_handler SimTabProbeHandler, @except\n"
    "  movb $0x41, (%rcx)\n"
    ".globl SimTabProbeResume\n"
    "SimTabProbeResume:\n"
    "  addq $40, %rsp\n"
    "  ret\n"
    ".seh_endproc\n");
#elif defined(__i386__)
// The handler is registered in the thread's chain for the write.
__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl _SimTabProbeWrite\n"
    "_SimTabProbeWrite:\n"
    "  movl 4(%esp), %ecx\n"
    "  pushl 8(%esp)\n"
    "  pushl %fs:0\n"
    "  movl %esp, %fs:0\n"
    "  movb $0x41, (%ecx)\n"
    ".globl _SimTabProbeResume\n"
    "_SimTabProbeResume:\n"
    "  popl %fs:0\n"
    "  addl $4, %esp\n"
    "  ret\n");
#endif

extern "C" EXCEPTION_DISPOSITION NTAPI SimTabProbeHandler(EXCEPTION_RECORD* record, void*,
                                                          CONTEXT* context, void*) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) ||
      record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
    return ExceptionContinueSearch;
#if defined(__x86_64__)
  context->Rip = reinterpret_cast<DWORD64>(&SimTabProbeResume);
#else
  context->Eip = reinterpret_cast<DWORD>(&SimTabProbeResume);
#endif
  return ExceptionContinueExecution;
}

#if defined(__i386__)
EXCEPTION_DISPOSITION NTAPI PassOn(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
  return ExceptionContinueSearch;
}
#endif

}  // namespace

// A real access violation inside the driver, which the compiler cannot drop.
// In 32-bit code it happens, as in a driver built with structured exception
// handling, with a frame of the driver's own registered in the thread's chain
// that passes the fault on. The frame is built in assembly: a frame written
// in C++ is read by no C++ code, so the optimiser dropped its handler store.
void Fault() {
#if defined(__i386__)
  SimTabProbeWrite(reinterpret_cast<volatile void*>(std::uintptr_t{0x10}), &PassOn);
#else
  volatile std::uintptr_t address = 0x10;
  *reinterpret_cast<volatile std::uint8_t*>(address) = 0x41;
#endif
}

void FaultIfAsked(EntryId id) {
  UINT left = g_FaultsLeft[id].load();
  while (left > 0 && !g_FaultsLeft[id].compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) return;
  if (g_FaultsHandled[id].load())
    SimTabProbeWrite(reinterpret_cast<volatile void*>(std::uintptr_t{0x10}), &SimTabProbeHandler);
  else
    Fault();
}

void ResetFaults() {
  for (auto& n : g_FaultsLeft) n.store(0);
}

void SetFault(EntryId id, UINT count, bool handled) {
  g_FaultsHandled[id].store(handled);
  g_FaultsLeft[id].store(count);
}

}  // namespace simtab

extern "C" void __cdecl SimTabSetFault(const char* entryPoint, UINT count, BOOL handled) {
  const int i = simtab::EntryIndex(entryPoint);
  if (i >= 0) simtab::SetFault(static_cast<simtab::EntryId>(i), count, handled != FALSE);
}
