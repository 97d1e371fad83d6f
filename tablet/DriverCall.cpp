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

// A fault this guard takes: dispatched to it (the driver's own handlers
// passed it on), not the unwinding pass that follows.
bool TakesFault(const EXCEPTION_RECORD* Record) {
  return !(Record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) &&
         IsHardwareFault(Record->ExceptionCode);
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

#elif defined(__x86_64__)

// GCC has no __try. The guard is a small function whose unwind information
// names a handler of ours, as the compiler would write for __try/__except:
// the system consults it only for faults that every deeper frame (the
// driver's) passed on. The handler unwinds those frames and resumes the
// guard at its failure exit; no state outside the frames is needed.
extern "C" {
int PlDriverCallGuard(void (*Call)(void*), void* Context);
void PlDriverCallGuardFailed();
EXCEPTION_DISPOSITION PlDriverCallGuardHandler(EXCEPTION_RECORD* Record, void* EstablisherFrame,
                                               CONTEXT*, DISPATCHER_CONTEXT* Dispatcher);
}

__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl PlDriverCallGuard\n"
    ".def PlDriverCallGuard; .scl 2; .type 32; .endef\n"
    ".seh_proc PlDriverCallGuard\n"
    "PlDriverCallGuard:\n"
    "  subq $40, %rsp\n"
    "  .seh_stackalloc 40\n"
    "  .seh_endprologue\n"
    "  .seh_handler PlDriverCallGuardHandler, @except\n"
    "  movq %rcx, %rax\n"
    "  movq %rdx, %rcx\n"
    "  callq *%rax\n"
    "  movl $1, %eax\n"
    "  jmp 1f\n"
    ".globl PlDriverCallGuardFailed\n"
    "PlDriverCallGuardFailed:\n"
    "  xorl %eax, %eax\n"
    "1:\n"
    "  addq $40, %rsp\n"
    "  ret\n"
    ".seh_endproc\n");

extern "C" EXCEPTION_DISPOSITION PlDriverCallGuardHandler(EXCEPTION_RECORD* Record,
                                                          void* EstablisherFrame, CONTEXT*,
                                                          DISPATCHER_CONTEXT* Dispatcher) {
  if (!TakesFault(Record)) return ExceptionContinueSearch;
  // Runs the abandoned frames' own unwind handlers, then continues at the
  // failure exit with the guard's stack; never returns here.
  RtlUnwindEx(EstablisherFrame, reinterpret_cast<void*>(&PlDriverCallGuardFailed), Record, nullptr,
              Dispatcher->ContextRecord, Dispatcher->HistoryTable);
  return ExceptionContinueSearch;
}

bool Run(void (*Call)(void*), void* Context) noexcept {
  return PlDriverCallGuard(Call, Context) != 0;
}

#elif defined(__i386__)

// GCC has no __try. 32-bit code registers exception frames in a chain on
// the stack, headed in the thread's TIB; the guard pushes a record of its
// own there for the call, as __try does, so the system consults it only for
// faults that the driver's frames (registered below it) passed on. The
// jump buffer lives in the same frame: the handler finds it from the record
// it is given, so no state outside the stack is needed.
namespace {

struct TGuardFrame {
  EXCEPTION_REGISTRATION_RECORD Record;  // first: the handler receives its address
  void* Jump[5];                         // for __builtin_setjmp
};

EXCEPTION_REGISTRATION_RECORD* volatile& ExceptionListHead() {
  return reinterpret_cast<NT_TIB*>(ThreadInformationBlock())->ExceptionList;
}

EXCEPTION_DISPOSITION NTAPI OnFault(EXCEPTION_RECORD* Record, void* EstablisherFrame, CONTEXT*,
                                    void*) {
  if (!TakesFault(Record)) return ExceptionContinueSearch;
  auto* Frame = static_cast<TGuardFrame*>(EstablisherFrame);
  // Runs the unwind handlers of every frame registered after ours (the
  // driver's cleanup) and unlinks them. RtlUnwind is known not to keep
  // EBX, ESI and EDI, so the call tells the compiler so.
  void(NTAPI* const Unwind)(void*, void*, EXCEPTION_RECORD*, void*) = &RtlUnwind;
  void* Target = Frame;
  void* Exception = Record;
  void* Function = reinterpret_cast<void*>(Unwind);
  __asm__ __volatile__(
      "pushl $0\n\t"
      "pushl %1\n\t"
      "pushl $0\n\t"
      "pushl %0\n\t"
      "call *%2"
      : "+a"(Target), "+d"(Exception), "+c"(Function)
      :
      : "ebx", "esi", "edi", "memory", "cc");
  __builtin_longjmp(Frame->Jump, 1);
}

}  // namespace

bool Run(void (*Call)(void*), void* Context) noexcept {
  TGuardFrame Frame;
  Frame.Record.Next = ExceptionListHead();
  Frame.Record.Handler = &OnFault;
  if (__builtin_setjmp(Frame.Jump)) {
    ExceptionListHead() = Frame.Record.Next;
    return false;
  }
  ExceptionListHead() = &Frame.Record;
  Call(Context);
  ExceptionListHead() = Frame.Record.Next;
  return true;
}

#else
#error "no driver fault guard for this target"
#endif

#if defined(__i386__)
void* ThreadInformationBlock() noexcept {
  void* Tib;
  __asm__("movl %%fs:0x18, %0" : "=r"(Tib));
  return Tib;
}
#endif

}  // namespace drivercall
