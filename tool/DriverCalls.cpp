#include "DriverCalls.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "GuardedBuffer.h"
#include "InfoText.h"
#include "Output.h"
#include "WintabDriver.h"

namespace infotool {
namespace {

constexpr unsigned kHungFlushMs = 2000;

// The call in progress. The watchdog holds the lock from the moment it
// gives up until the process ends, so a call that returns late waits there
// and changes nothing the report reads.
struct TWatchdog {
  std::mutex Lock;
  bool Active = false;
  std::string Call;
  ULONGLONG Since = 0;
  LONGLONG Began = 0;  // the performance counter's, for the slowest call
  TSlowestCall Slowest;
  std::function<void(const std::string&)> Report, Finish, Close;
  unsigned Seconds = 0;
};

TWatchdog& Dog() {
  static TWatchdog* const Instance = new TWatchdog;  // outlives every thread
  return *Instance;
}

DWORD WINAPI WatchdogThread(void*) {
  TWatchdog& D = Dog();
  const ULONGLONG Limit = static_cast<ULONGLONG>(D.Seconds) * 1000;
  // A tenth of the limit, so the message comes at most 10 % late.
  const DWORD Period = static_cast<DWORD>(std::clamp<ULONGLONG>(Limit / 10, 10, 1000));
  for (;;) {
    Sleep(Period);
    std::unique_lock<std::mutex> Held(D.Lock);
    if (!D.Active || GetTickCount64() - D.Since < Limit) continue;
    // Never unlocked: the process ends here. An exception must not end it
    // any other way (the runtime's exit would detach the hung driver).
    const auto Run = [&D](const std::function<void(const std::string&)>& Hook) {
      try {
        if (Hook) Hook(D.Call);
      } catch (...) {
      }
    };
    Run(D.Report);
    Run(D.Finish);
    ErrorLine("the driver did not return from " + D.Call + " within " + std::to_string(D.Seconds) +
              " s; giving up on it");
    Run(D.Close);
    // A bounded wait: a console that takes no text must not keep a hung
    // driver's process alive.
    FlushOutput(kHungFlushMs);
    // Not ExitProcess: it would run the hung driver's DLL detach code.
    TerminateProcess(GetCurrentProcess(), kExitDriverHung);
    Held.release();
    return 0;
  }
}

UINT TimedInfo(std::uint32_t Category, std::uint32_t Index, void* Output, const std::string& What) {
  const TDriverCallScope Scope("WTInfoA(" + What + (Output ? ")" : ", size query)"));
  return wintabdriver::Info(Category, Index, Output);
}

}  // namespace

void StartDriverWatchdog(unsigned Seconds) {
  TWatchdog& D = Dog();
  D.Seconds = Seconds;
  if (Seconds == 0) return;
  HANDLE Thread = CreateThread(nullptr, 0, &WatchdogThread, nullptr, 0, nullptr);
  // Without the thread the tool still works; it only cannot time calls out.
  if (Thread) CloseHandle(Thread);
}

unsigned DriverTimeoutSeconds() { return Dog().Seconds; }

void SetTimeoutReport(std::function<void(const std::string& Call)> Report) {
  TWatchdog& D = Dog();
  const std::lock_guard<std::mutex> Held(D.Lock);
  D.Report = std::move(Report);
}

void SetTimeoutFinish(std::function<void(const std::string& Call)> Finish) {
  TWatchdog& D = Dog();
  const std::lock_guard<std::mutex> Held(D.Lock);
  D.Finish = std::move(Finish);
}

TTimeoutClose::TTimeoutClose(std::function<void(const std::string& Call)> Close) {
  TWatchdog& D = Dog();
  const std::lock_guard<std::mutex> Held(D.Lock);
  Before = std::exchange(D.Close, std::move(Close));
}

TTimeoutClose::~TTimeoutClose() {
  TWatchdog& D = Dog();
  const std::lock_guard<std::mutex> Held(D.Lock);
  D.Close = std::move(Before);
}

TDriverCallScope::TDriverCallScope(std::string Call) {
  TWatchdog& D = Dog();
  const std::lock_guard<std::mutex> Held(D.Lock);
  D.Active = true;
  D.Call = std::move(Call);
  D.Since = GetTickCount64();
  LARGE_INTEGER Now;
  QueryPerformanceCounter(&Now);
  D.Began = Now.QuadPart;
}

TDriverCallScope::~TDriverCallScope() {
  LARGE_INTEGER Now, Frequency;
  QueryPerformanceCounter(&Now);
  QueryPerformanceFrequency(&Frequency);
  TWatchdog& D = Dog();
  const std::lock_guard<std::mutex> Held(D.Lock);
  D.Active = false;
  const double Ms = static_cast<double>(Now.QuadPart - D.Began) * 1000.0 /
                    static_cast<double>(Frequency.QuadPart);
  ++D.Slowest.Calls;
  if (Ms >= D.Slowest.Ms) {
    D.Slowest.Ms = Ms;
    D.Slowest.Call = D.Call;
  }
}

TSlowestCall TakeSlowestDriverCall() {
  TWatchdog& D = Dog();
  const std::lock_guard<std::mutex> Held(D.Lock);
  return std::exchange(D.Slowest, TSlowestCall{});
}

namespace {

TItemRead ReadAndKeep(std::uint32_t Category, std::uint32_t Index, const std::string& What,
                      wintabdriver::TItemRead& Told) {
  TItemRead R;
  try {
    R.Reported = TimedInfo(Category, Index, nullptr, What);
    Told.SizeKnown = true;
    Told.Reported = R.Reported;
    if (R.Reported == 0) {
      Told.Faulted = false;
      return R;
    }
    if (R.Reported > wintabdriver::kMaxItemSize) {
      Told.Faulted = false;
      Told.TooLarge = true;
      R.Result = TItemRead::ImpossibleSize;
      return R;
    }
    // Room past what the driver announced, guarded: a driver that writes
    // more is a driver fault, never damage to the tool's memory.
    wintabdriver::TGuardedBuffer Guarded;
    if (!Guarded.Arm(R.Reported)) throw std::bad_alloc();
    R.Fetched = TimedInfo(Category, Index, Guarded.Data(), What);
    if (Guarded.Overrun()) {
      R.Overrun = Told.Overrun = true;
      throw std::runtime_error("wrote past the size it gave");
    }
    R.Bytes.assign(Guarded.Data(), Guarded.Data() + R.Reported);
    Told.Faulted = false;
  } catch (const std::exception&) {
    R.Bytes.clear();
    R.Result = TItemRead::Fault;
    return R;
  }
  Told.Fetched = R.Fetched;
  if (R.Fetched == 0) {
    R.Bytes.clear();
    R.Result = TItemRead::FetchFailed;
    return R;
  }
  // Only what the driver says it copied is its answer.
  if (R.Fetched < R.Reported) R.Bytes.resize(R.Fetched);
  R.Result = TItemRead::Answered;
  return R;
}

}  // namespace

TItemRead ReadInfo(std::uint32_t Category, std::uint32_t Index, const std::string& What) {
  // A recording sees every read as the driver answered it, faults included.
  wintabdriver::TItemRead Told{Category, Index, false, 0, true, false, nullptr, 0, 0};
  TItemRead R = ReadAndKeep(Category, Index, What, Told);
  Told.Bytes = R.Bytes.data();
  Told.Size = R.Bytes.size();
  wintabdriver::TellItemObserver(Told);
  return R;
}

std::uint32_t ReadInfoDword(std::uint32_t Category, std::uint32_t Index, const std::string& What) {
  const TItemRead R = ReadInfo(Category, Index, What);
  return R.Result == TItemRead::Answered ? infotext::LowDword(R.Bytes.data(), R.Bytes.size()) : 0;
}

}  // namespace infotool
