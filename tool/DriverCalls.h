// Every driver call the tool makes: guarded against faults, and timed. A
// diagnostic tool meets hung drivers (a stopped tablet service is a common
// cause); a call that does not return in time ends the tool with the call's
// name instead of hanging it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DriverCall.h"

namespace infotool {

inline constexpr unsigned kDriverTimeoutSeconds = 10;
// The process exit code when a driver call did not return.
inline constexpr int kExitDriverHung = 4;

// Starts the watchdog thread; 0 seconds: calls are never timed out.
void StartDriverWatchdog(unsigned Seconds);
unsigned DriverTimeoutSeconds();

// What to write before the process ends on a timeout. It runs on the
// watchdog's thread while the calling thread is still inside the driver (and
// is kept from leaving it), so the state it reads is not changing.
void SetTimeoutReport(std::function<void(const std::string& Call)> Report);
// What must be completed after that report, on the same terms: a recording's
// end. Kept apart from the report, which the watch replaces while it runs.
void SetTimeoutFinish(std::function<void(const std::string& Call)> Finish);

// While it lives: what the user is still told once the call is named, last of
// all (the check's report of what was recorded; double-clicked, a console
// that stays open until Enter). It may wait for the user: the process ends
// when it returns, with the hung thread still held inside the driver. The
// one set before it comes back when it goes.
class TTimeoutClose {
 public:
  explicit TTimeoutClose(std::function<void(const std::string& Call)> Close);
  ~TTimeoutClose();
  TTimeoutClose(const TTimeoutClose&) = delete;
  TTimeoutClose& operator=(const TTimeoutClose&) = delete;

 private:
  std::function<void(const std::string& Call)> Before;
};

// The slowest driver call since the last take, and how many were made.
struct TSlowestCall {
  std::string Call;
  double Ms = 0;
  std::uint64_t Calls = 0;
};
TSlowestCall TakeSlowestDriverCall();

// One driver call in progress, named as the timeout message names it.
class TDriverCallScope {
 public:
  explicit TDriverCallScope(std::string Call);
  ~TDriverCallScope();
  TDriverCallScope(const TDriverCallScope&) = delete;
  TDriverCallScope& operator=(const TDriverCallScope&) = delete;
};

// Runs a driver call, timed and with faults caught; false when it faulted.
template <class F>
bool CallDriver(std::string Name, F& Call) {
  const TDriverCallScope Scope(std::move(Name));
  return drivercall::Run([](void* P) { (*static_cast<F*>(P))(); }, &Call);
}

// One information item read as Wintab says: the size query, then the fetch,
// whose answer is how many bytes the driver copied.
struct TItemRead {
  enum TResult : std::uint8_t {
    Answered,        // Bytes holds what the fetch copied
    NoItem,          // the size query answered 0
    FetchFailed,     // a size was reported, then the fetch copied nothing
    ImpossibleSize,  // the size query answered more than any item can be
    Fault,           // the driver faulted in one of the two calls
  };
  TResult Result = NoItem;
  std::vector<std::uint8_t> Bytes;
  std::uint32_t Reported = 0;  // what the size query answered
  std::uint32_t Fetched = 0;   // what the fetch answered
  bool Overrun = false;        // a Fault: the fetch wrote past the size the query gave
};
// What names the item in messages, for example "WTI_DEVICES+0, DVC_NAME".
TItemRead ReadInfo(std::uint32_t Category, std::uint32_t Index, const std::string& What);
// The item's first four bytes; 0 when it did not answer.
std::uint32_t ReadInfoDword(std::uint32_t Category, std::uint32_t Index, const std::string& What);

}  // namespace infotool
