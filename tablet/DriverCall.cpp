#include "DriverCall.h"

#include <windows.h>

namespace drivercall {
namespace {

bool IsHardwareFault(DWORD Code) {
  switch (Code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return true;
    default:
      return false;
  }
}

}  // namespace

#if defined(_MSC_VER)

bool Run(void (*Call)(void*), void* Context) noexcept {
  __try {
    Call(Context);
  } __except (IsHardwareFault(GetExceptionCode()) ? EXCEPTION_EXECUTE_HANDLER
                                                  : EXCEPTION_CONTINUE_SEARCH) {
    return false;
  }
  return true;
}

#else

// GCC has no structured exception handling: a vectored handler sees the
// fault first and jumps back to the guarded call's frame on this thread.
namespace {

struct TGuard {
  void* Jump[5];  // for __builtin_setjmp
  TGuard* Outer;
#if defined(__i386__)
  // 32-bit code registers exception frames in a chain on the stack, headed
  // in the thread's TIB. Frames the driver registered below this call die
  // with the jump, so the head is put back as it was before the call.
  EXCEPTION_REGISTRATION_RECORD* ExceptionList;
#endif
};

#if defined(__i386__)
EXCEPTION_REGISTRATION_RECORD*& ExceptionListHead() {
  return reinterpret_cast<NT_TIB*>(ThreadInformationBlock())->ExceptionList;
}
#endif

thread_local TGuard* t_Guard = nullptr;

LONG CALLBACK OnFault(EXCEPTION_POINTERS* Pointers) {
  TGuard* Guard = t_Guard;
  if (!Guard || !IsHardwareFault(Pointers->ExceptionRecord->ExceptionCode))
    return EXCEPTION_CONTINUE_SEARCH;
  t_Guard = Guard->Outer;
  __builtin_longjmp(Guard->Jump, 1);
}

}  // namespace

bool Run(void (*Call)(void*), void* Context) noexcept {
  static const PVOID Handler = AddVectoredExceptionHandler(1, &OnFault);
  if (!Handler) {
    Call(Context);
    return true;
  }
  TGuard Guard;
  Guard.Outer = t_Guard;
#if defined(__i386__)
  Guard.ExceptionList = ExceptionListHead();
#endif
  if (__builtin_setjmp(Guard.Jump)) {
#if defined(__i386__)
    ExceptionListHead() = Guard.ExceptionList;
#endif
    return false;
  }
  t_Guard = &Guard;
  Call(Context);
  t_Guard = Guard.Outer;
  return true;
}

#endif

#if defined(__i386__)
void* ThreadInformationBlock() noexcept {
  void* Tib;
  __asm__("movl %%fs:0x18, %0" : "=r"(Tib));
  return Tib;
}
#endif

}  // namespace drivercall
