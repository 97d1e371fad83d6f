// Calls into the driver that survive a hardware fault inside it.
#pragma once

namespace drivercall {

// Runs Call(Context) and reports whether it ran to its end: false when the
// call raised a hardware fault (an access violation, an illegal
// instruction, a division by zero). What the faulting code held is lost;
// the caller's own state is intact.
bool Run(void (*Call)(void*), void* Context) noexcept;

#if defined(__i386__)
// The running thread's information block (NT_TIB), whose first field heads
// the chain of exception frames that 32-bit code registers on its stack.
void* ThreadInformationBlock() noexcept;
#endif

}  // namespace drivercall
