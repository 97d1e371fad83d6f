// Calls into the driver that survive a hardware fault inside it.
#pragma once

#include <type_traits>

namespace drivercall {

// Runs Call(Context) and reports whether it ran to its end: false when the
// call raised a hardware fault (an access violation, an illegal
// instruction, a division by zero) that the driver did not handle itself.
// The guard is a frame-based handler around the call, so the driver's own
// handlers see every fault first, and the frames the fault abandons are
// unwound before the call returns false: their own unwind handlers run (a
// driver's __finally blocks, its destructors where its compiler runs them
// for hardware faults). The caller's own state is intact.
bool Run(void (*Call)(void*), void* Context) noexcept;

// Run over any callable: Guarded([&] { Result = WinTab.WTOpenA(...); }).
template <class F>
bool Guarded(F&& Call) noexcept {
  using TCall = std::remove_reference_t<F>;
  return Run([](void* P) { (*static_cast<TCall*>(P))(); },
             const_cast<void*>(static_cast<const void*>(&Call)));
}

#if defined(__i386__)
// The running thread's information block (NT_TIB), whose first field heads
// the chain of exception frames that 32-bit code registers on its stack.
void* ThreadInformationBlock() noexcept;
#endif

}  // namespace drivercall
