// The driver check's run, shared by the files of its rules: the library,
// the items, the counts and the default contexts (DriverCheck.cpp), and the
// contexts of the check's own (DriverCheckContexts.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DriverCalls.h"
#include "DriverCheck.h"
#include "WintabDriver.h"

namespace infotool::drivercheck {

using V = TRuleVerdict;

// How long a posted context message may take to arrive.
inline constexpr DWORD kMessageWaitMs = 150;

std::string Join(const std::vector<std::string>& Parts, const char* Between = ", ");

// Every item read, as the driver answered it, by category and index.
struct TSeenItem {
  std::uint32_t Category = 0, Index = 0;
  bool SizeKnown = false, Faulted = false, TooLarge = false, Overrun = false;
  std::uint32_t Reported = 0, Fetched = 0;
  std::vector<std::uint8_t> Bytes;
};

struct TContextMessage {
  UINT Offset;  // from the context's message base
  WPARAM WParam;
  LPARAM LParam;
  // Which context it is about: packets and cursor changes name it in lParam.
  bool Names(HCTX H) const {
    const bool InLParam = Offset == WT_PACKET - WT_DEFBASE || Offset == WT_CSRCHANGE - WT_DEFBASE ||
                          Offset == WT_PACKETEXT - WT_DEFBASE;
    return (InLParam ? static_cast<WPARAM>(LParam) : WParam) == reinterpret_cast<WPARAM>(H);
  }
};

class TRun {
 public:
  // Every rule's row, not measured until its rule runs.
  TRun(TDriverCheck& Check, HMODULE Library);
  void All();

 private:
  TRuleRow& Row(const char* Key) {
    for (TRuleRow& R : Check.Rows)
      if (R.Key == Key) return R;
    return Check.Rows.back();
  }
  void Set(const char* Key, V Verdict, std::string Seen) {
    TRuleRow& R = Row(Key);
    R.Verdict = Verdict;
    R.Seen = std::move(Seen);
  }

  void LibraryRules();
  void ItemRules();
  void CountRules();
  void DefaultRules();
  void ContextRules();
  void TimeRule();

  bool ReadRecord(std::uint32_t Category, LOGCONTEXTA& Out);
  void RecordAgrees(const char* Key, std::uint32_t Category, const LOGCONTEXTA* Record);
  HCTX Open(LOGCONTEXTA Log, bool& Faulted);
  template <class R, class F>
  bool Call(const char* Name, R& Result, F Do) {
    auto Run = [&] { Result = Do(); };
    return CallDriver(Name, Run);
  }
  void Pump(DWORD WaitMs, UINT Want = 0, WPARAM For = 0);
  bool Arrived(UINT Offset, HCTX For) const {
    for (const TContextMessage& M : Messages)
      if (M.Offset == Offset && M.WParam == reinterpret_cast<WPARAM>(For)) return true;
    return false;
  }

  TDriverCheck& Check;
  HMODULE Library;
  std::map<std::uint64_t, TSeenItem> Items;
  std::uint32_t Devices = 0, Cursors = 0, Contexts = 0, Extensions = 0;
  HWND Window = nullptr;
  UINT MessageBase = WT_DEFBASE;
  std::vector<TContextMessage> Messages;
  int MostOpen = 0;
  // The default contexts' whole records, read once for every rule.
  LOGCONTEXTA Dig{}, Sys{};
  bool HaveDig = false, HaveSys = false;
};

}  // namespace infotool::drivercheck
