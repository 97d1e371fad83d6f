// The driver check's rules on contexts of the check's own: opened, read
// back, changed, enabled, overlapped, closed, and what their messages and
// queues do. Opened disabled, so the pen never reaches them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "DriverCheckRun.h"
#include "GuardedBuffer.h"
#include "InfoText.h"

namespace infotool::drivercheck {
namespace {

// Opens up to two WinTab contexts on a hidden window, puts them through a fixed sequence of calls
// and records a verdict for each rule. ContextRules drives everything: it opens through Open,
// closes through its own Close helper, and both wait in Pump, which files the driver's messages in
// the shared Messages list. The order matters, since the rules on late and missing messages are
// judged at the end from what that list gathered during the earlier steps. MostOpen and the
// handles carry over between steps in the same way. When a precondition is missing, the rules that
// depend on it are set to not measured with the reason.
constexpr char kWindowClass[] = "PelkWinTabInfoDriverCheck";
constexpr char kContextName[] = "PelkWinTabInfo driver check";

// Context messages that Pump takes off the queue are filed there and never dispatched, so this
// procedure needs no cases of its own.
LRESULT CALLBACK CheckWindowProc(HWND Window, UINT Message, WPARAM W, LPARAM L) {
  return DefWindowProcA(Window, Message, W, L);
}

}  // namespace

// Files context messages until the wanted one has come for the handle in For, or until WaitMs has
// passed. Want is an offset from the message base, and 0 means no particular message, so the full
// time is waited. WT_PACKET has offset 0 and therefore cannot be waited for.
void TRun::Pump(DWORD WaitMs, UINT Want, WPARAM For) {
  const ULONGLONG Until = GetTickCount64() + WaitMs;
  for (;;) {
    MSG Msg;
    bool Got = false;
    while (PeekMessageA(&Msg, Window, 0, 0, PM_REMOVE)) {
      // Offsets 0 to 15 from the base count as the driver's messages. They are stored as offsets,
      // so later comparisons do not depend on which base a context used.
      if (Msg.message >= MessageBase && Msg.message < MessageBase + 16) {
        Messages.push_back({Msg.message - MessageBase, Msg.wParam, Msg.lParam});
        Got = Got || (Want && Msg.message - MessageBase == Want && Msg.wParam == For);
      } else {
        DispatchMessageA(&Msg);
      }
    }
    // Tested only once the queue is empty, so messages queued behind the wanted one are filed too.
    // With WaitMs 0 the queue is still drained once.
    if (Got || GetTickCount64() >= Until) return;
    // With no handles to wait on, this sleeps for at most 10 ms and wakes early on input, so the
    // deadline is checked often without spinning.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Log is taken by value: the name, options and base set here, and whatever the driver writes
// through the pointer, stay out of the caller's record, which the granted-context rule later reads
// as what was asked.
HCTX TRun::Open(LOGCONTEXTA Log, bool& Faulted) {
  // strncpy fills the rest of the range with zeros, so no tail of the default context's name is
  // left behind the shorter one.
  std::strncpy(Log.lcName, kContextName, sizeof(Log.lcName) - 1);
  // Without this option the driver owes the window no context messages, and the message rules
  // would have nothing to judge.
  Log.lcOptions |= CXO_MESSAGES;
  // A record without a message base would have the notices posted as window
  // messages 0 to 15 (WM_CREATE, WM_DESTROY, ...): the check's own ask for
  // the usual base, as the watch's do.
  if (!Log.lcMsgBase) Log.lcMsgBase = WT_DEFBASE;
  // Opened disabled: the pen does not reach a context of the check's own.
  HCTX Handle = nullptr;
  // Faulted separates a call that crashed from one that returned a null handle; the callers word
  // the two differently.
  Faulted = !Call("WTOpenA", Handle, [&] { return WinTab.WTOpenA(Window, &Log, FALSE); });
  if (Handle) {
    Pump(kMessageWaitMs, WT_CTXOPEN - WT_DEFBASE, reinterpret_cast<WPARAM>(Handle));
    // The grant is read by the granted-context rule; the base, by the first.
    MessageBase = Log.lcMsgBase;
  }
  return Handle;
}

namespace {

// The table is indexed by offset from the message base, so its order must not change: offset 4
// gives WT_CTXOVERLAP. Offsets 9 to 15 pass Pump's filter but have no name here and get the
// general phrase.
const char* MessageName(UINT Offset) {
  static const char* const Names[] = {"WT_PACKET",     "WT_CTXOPEN",    "WT_CTXCLOSE",
                                      "WT_CTXUPDATE",  "WT_CTXOVERLAP", "WT_PROXIMITY",
                                      "WT_INFOCHANGE", "WT_CSRCHANGE",  "WT_PACKETEXT"};
  return Offset < std::size(Names) ? Names[Offset] : "a message of the context's base";
}

std::string HandleText(HCTX H) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(H)));
  return Text;
}

}  // namespace

void TRun::ContextRules() {
  // Every key this method can set. The early returns below go through the list so that each rule
  // still gets a row with its reason; a new rule has to be added here as well.
  const char* Later[] = {"context.digitizing", "context.system", "context.granted",
                         "context.set",        "context.enable", "context.messages",
                         "context.second",     "context.closed", "context.afterclose",
                         "queue.size",         "queue.resize",   "counts.contexts"};
  if (!WinTab.WTOpenA || !WinTab.WTClose) {
    for (const char* Key : Later) Set(Key, V::NotMeasured, "WTOpenA or WTClose is not exported");
    return;
  }
  WNDCLASSA Class{};
  Class.lpfnWndProc = &CheckWindowProc;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.lpszClassName = kWindowClass;
  RegisterClassA(&Class);  // a second check in the process finds it registered
  Window = CreateWindowExA(0, kWindowClass, kContextName, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           Class.hInstance, nullptr);
  if (!Window) {
    for (const char* Key : Later) Set(Key, V::NotMeasured, "the check's window could not be made");
    return;
  }
  // Has to be set before the first Open, whose Pump already filters by it. The fallback is the
  // same one Open applies to a record without a base.
  MessageBase = HaveDig && Dig.lcMsgBase ? Dig.lcMsgBase : WT_DEFBASE;

  std::vector<HCTX> Open;
  // Each closed handle, and the messages that came while it was closed: from
  // its WTClose's return to the end, or until a new context got its handle.
  struct TClosed {
    HCTX Handle;
    std::size_t From, Until = SIZE_MAX;
  };
  std::vector<TClosed> ClosedAt;
  // Closes one context and waits for its WT_CTXCLOSE. The handle leaves the Open list even when
  // WTClose answers 0, so it is not tried again, but only a successful close enters ClosedAt.
  const auto Close = [&](HCTX H) {
    BOOL Closed = FALSE;
    Call("WTClose", Closed, [&] { return WinTab.WTClose(H); });
    // The message count is taken before the Pump below, so whatever that Pump files already counts
    // as having come after the close.
    if (Closed) ClosedAt.push_back({H, Messages.size()});
    Open.erase(std::remove(Open.begin(), Open.end(), H), Open.end());
    Pump(kMessageWaitMs, WT_CTXCLOSE - WT_DEFBASE, reinterpret_cast<WPARAM>(H));
    return Closed != FALSE;
  };
  bool Faulted = false;
  HCTX A = nullptr, B = nullptr;
  if (!HaveDig) {
    Set("context.digitizing", V::NotMeasured, "WTI_DEFCONTEXT does not answer");
  } else {
    // The local vector Open hides the method of the same name, hence the explicit this.
    A = this->Open(Dig, Faulted);
    Set("context.digitizing", A ? V::Ok : V::Deviates,
        A         ? "opened, handle " + HandleText(A)
        : Faulted ? std::string("the driver faulted in WTOpenA")
                  : "WTOpenA answered no handle");
    if (A) Open.push_back(A);
  }
  MostOpen = static_cast<int>(Open.size());

  // What was granted, against what was asked.
  LOGCONTEXTA Granted{};
  bool HaveGrant = false;
  if (A && WinTab.WTGetA) {
    BOOL Got = FALSE;
    // The driver writes into a guarded buffer first, and the record is copied out only if nothing
    // ran past its end.
    wintabdriver::TGuardedBuffer Buffer;
    const bool Armed = Buffer.Arm(sizeof(LOGCONTEXTA));
    const bool Ran = Armed && Call("WTGetA", Got, [&] {
                       return WinTab.WTGetA(A, reinterpret_cast<LOGCONTEXTA*>(Buffer.Data()));
                     });
    if (Ran && Got && !Buffer.Overrun()) std::memcpy(&Granted, Buffer.Data(), sizeof(Granted));
    HaveGrant = Ran && Got && !Buffer.Overrun();
    if (!Ran)
      Set("context.granted", V::Deviates,
          Buffer.Overrun() ? "WTGetA wrote past the 172-byte record"
                           : "the driver faulted in WTGetA");
    else if (!Got)
      Set("context.granted", V::Deviates, "WTGetA answered 0 on the context just opened");
    else {
      // Bits granted but not asked for, and bits asked for but not granted. Asked 0110 and granted
      // 0101 gives Added 0001 and Dropped 0010. Only Added makes the rule deviate; Dropped is
      // merely reported.
      const std::uint32_t Added = Granted.lcPktData & ~Dig.lcPktData,
                          Dropped = Dig.lcPktData & ~Granted.lcPktData;
      std::string Seen = "asked " + infotext::BitNames(Dig.lcPktData, infotext::kPacketDataBits);
      if (!Added && !Dropped) Seen += "; granted the same";
      if (Dropped)
        Seen += "; dropped " + infotext::BitNames(Dropped, infotext::kPacketDataBits) +
                " (told, so programs that read the grant are right)";
      if (Added) Seen += "; added " + infotext::BitNames(Added, infotext::kPacketDataBits);
      Set("context.granted", Added ? V::Deviates : V::Ok, Seen);
    }
  } else {
    Set("context.granted", V::NotMeasured,
        A ? "WTGetA is not exported" : "no digitizing context opened");
  }

  // The queue of the new context.
  if (A && WinTab.WTQueueSizeGet) {
    int Size = 0;
    Call("WTQueueSizeGet", Size, [&] { return WinTab.WTQueueSizeGet(A); });
    Set("queue.size", Size > 0 ? V::Ok : V::Deviates,
        Size > 0 ? std::to_string(Size) + " packets"
                 : "WTQueueSizeGet answered " + std::to_string(Size));
    if (WinTab.WTQueueSizeSet) {
      // The requested size must differ from the current one, or a call that changes nothing would
      // look like success: 64 leads to 128, anything else to 64.
      const int Want = Size == 64 ? 128 : 64;
      BOOL Accepted = FALSE;
      int After = 0;
      Call("WTQueueSizeSet", Accepted, [&] { return WinTab.WTQueueSizeSet(A, Want); });
      Call("WTQueueSizeGet", After, [&] { return WinTab.WTQueueSizeGet(A); });
      const std::string Seen = "WTQueueSizeSet(" + std::to_string(Want) + ") " +
                               (Accepted ? "accepted" : "refused") + ", then WTQueueSizeGet " +
                               std::to_string(After);
      // An accepted size has to read back exactly. A refusal passes as long as the queue still
      // reads a positive size, for example 128 after a refused 64.
      Set("queue.resize", (Accepted ? After == Want : After > 0) ? V::Ok : V::Deviates, Seen);
      // Back to the size it had.
      if (Size > 0 && After != Size) {
        BOOL Ignored = FALSE;
        Call("WTQueueSizeSet", Ignored, [&] { return WinTab.WTQueueSizeSet(A, Size); });
      }
    } else {
      Set("queue.resize", V::NotMeasured, "WTQueueSizeSet is not exported");
    }
  } else {
    Set("queue.size", V::NotMeasured, A ? "WTQueueSizeGet is not exported" : "no context opened");
    Set("queue.resize", V::NotMeasured, A ? "WTQueueSizeGet is not exported" : "no context opened");
  }

  // A change read back, then undone.
  bool Updated = false;
  if (A && HaveGrant && WinTab.WTSetA) {
    LOGCONTEXTA Changed = Granted;
    // The new value must differ from the granted one for the read-back to prove anything. Halving
    // does that except for 0, and the fallback also catches 1, which would halve to 0: both become
    // 1000.
    Changed.lcOutExtX = Granted.lcOutExtX / 2 ? Granted.lcOutExtX / 2 : 1000;
    BOOL Accepted = FALSE, Got = FALSE;
    LOGCONTEXTA Back{};
    const bool Ran = Call("WTSetA", Accepted, [&] { return WinTab.WTSetA(A, &Changed); });
    if (Ran && Accepted) Call("WTGetA", Got, [&] { return WinTab.WTGetA(A, &Back); });
    if (!Ran) {
      Set("context.set", V::Deviates, "the driver faulted in WTSetA");
    } else if (!Accepted) {
      Set("context.set", V::Deviates, "WTSetA answered 0 (refused, or not implemented)");
    } else {
      const bool Kept = Got && Back.lcOutExtX == Changed.lcOutExtX;
      // A change that did not happen owes no message.
      Updated = Kept;
      if (Kept) Pump(kMessageWaitMs, WT_CTXUPDATE - WT_DEFBASE, reinterpret_cast<WPARAM>(A));
      Set("context.set", Kept ? V::Ok : V::Deviates,
          "output extent X " + std::to_string(Granted.lcOutExtX) + " set to " +
              std::to_string(Changed.lcOutExtX) + "; WTGetA reads " +
              (Got ? std::to_string(Back.lcOutExtX) : std::string("nothing")));
      BOOL Ignored = FALSE;
      // The whole granted record goes back, so the steps that follow work on the context as it was
      // opened.
      Call("WTSetA", Ignored, [&] { return WinTab.WTSetA(A, &Granted); });
      // Takes in the notices of this second change now, before the next context opens.
      Pump(kMessageWaitMs);
    }
  } else {
    Set("context.set", V::NotMeasured,
        !A               ? "no digitizing context opened"
        : !WinTab.WTSetA ? "WTSetA is not exported"
                         : "WTGetA gave no context to change");
  }

  // The system context, beside the first where the driver allows two.
  if (!HaveSys) {
    Set("context.system", V::NotMeasured, "WTI_DEFSYSCTX does not answer");
    Set("context.second", V::NotMeasured, "WTI_DEFSYSCTX does not answer");
  } else {
    B = this->Open(Sys, Faulted);
    if (B) Open.push_back(B);
    // The peak is kept, since the lists shrink again as contexts close; the count rule at the end
    // compares it with IFC_NCONTEXTS.
    MostOpen = std::max(MostOpen, static_cast<int>(Open.size()));
    if (B && A) {
      Set("context.system", V::Ok, "opened beside the digitizing context, handle " + HandleText(B));
      Set("context.second", V::Ok, "two contexts open at once");
    } else if (!A) {
      Set("context.system", B ? V::Ok : V::Deviates,
          B         ? "opened, handle " + HandleText(B)
          : Faulted ? std::string("the driver faulted in WTOpenA")
                    : "WTOpenA answered no handle");
      Set("context.second", V::NotMeasured, "no digitizing context opened to go beside");
    } else {
      // Refused beside the first: alone, it shows whether it opens at all.
      Close(A);
      A = nullptr;
      // Marks where the closed context's messages end if the driver reuses its handle. If A closed
      // at count 3 and B gets the same handle with Before at 5, only messages 3 and 4 count as
      // late for A; later ones belong to B.
      const std::size_t Before = Messages.size();
      B = this->Open(Sys, Faulted);
      if (B) Open.push_back(B);
      for (TClosed& C : ClosedAt)
        if (B && C.Handle == B) C.Until = Before;
      Set("context.system", B ? V::Ok : V::Deviates,
          B         ? "opened once the digitizing context was closed, handle " + HandleText(B)
          : Faulted ? std::string("the driver faulted in WTOpenA")
                    : "WTOpenA answered no handle");
      // Refusing a second context is a deviation only if the driver claims room for at least two.
      // With a count of 1 the refusal agrees with the claim, and the rule stays not measured.
      const bool Allows = Contexts >= 2;
      Set("context.second", B && Allows ? V::Deviates : V::NotMeasured,
          B ? "refused while another was open; IFC_NCONTEXTS says " + std::to_string(Contexts)
            : "the system context does not open even alone");
    }
  }

  // Enable, disable, and bring to the top.
  bool Overlapped = false;
  // A is null here if it never opened or was closed to make room, and B then stands in. The handle
  // value is kept past the closing below, where the closed-handle calls use it.
  const HCTX Ctx = A ? A : B;
  if (Ctx && WinTab.WTEnable && WinTab.WTOverlap) {
    BOOL On = FALSE, Off = FALSE, Top = FALSE;
    Call("WTEnable", On, [&] { return WinTab.WTEnable(Ctx, TRUE); });
    Call("WTEnable", Off, [&] { return WinTab.WTEnable(Ctx, FALSE); });
    // The first context lies under the second: to the top is a change.
    Call("WTOverlap", Top, [&] { return WinTab.WTOverlap(Ctx, TRUE); });
    // With a single context there is no order to change, so WT_CTXOVERLAP is expected only when
    // both are open.
    Overlapped = Top && A && B;
    if (Overlapped) Pump(kMessageWaitMs, WT_CTXOVERLAP - WT_DEFBASE, reinterpret_cast<WPARAM>(A));
    const auto Said = [](BOOL R) { return R ? std::string("answered non-zero") : "answered 0"; };
    Set("context.enable", On && Off && Top ? V::Ok : V::Deviates,
        "WTEnable(TRUE) " + Said(On) + ", WTEnable(FALSE) " + Said(Off) + ", WTOverlap " +
            Said(Top));
    Pump(kMessageWaitMs / 3);
  } else {
    Set("context.enable", V::NotMeasured,
        Ctx ? "WTEnable or WTOverlap is not exported" : "no context opened");
  }

  // Every context of the check's own closed; then calls on the closed handle.
  const std::vector<HCTX> Opened = Open;
  bool AllClosed = true;
  // Close stands to the left of &&, so the remaining contexts are still closed after one has
  // failed.
  for (const HCTX H : Opened) AllClosed = Close(H) && AllClosed;
  if (Ctx) {
    std::vector<std::string> Answered;
    std::vector<std::string> Faults;
    // Sorts each call on the closed handle into faulted, answered non-zero or answered 0; only the
    // first two are listed. The lambdas return long long so that BOOL and int results share one
    // path.
    const auto Try = [&](const char* Name, auto Do) {
      long long Result = 0;
      if (!Call(Name, Result, Do))
        Faults.push_back(Name);
      else if (Result)
        Answered.push_back(std::string(Name) + " " + std::to_string(Result));
    };
    if (WinTab.WTGetA) {
      wintabdriver::TGuardedBuffer Buffer;
      if (Buffer.Arm(sizeof(LOGCONTEXTA)))
        Try("WTGetA", [&]() -> long long {
          return WinTab.WTGetA(Ctx, reinterpret_cast<LOGCONTEXTA*>(Buffer.Data()));
        });
    }
    if (WinTab.WTEnable) Try("WTEnable", [&]() -> long long { return WinTab.WTEnable(Ctx, TRUE); });
    if (WinTab.WTQueueSizeGet)
      Try("WTQueueSizeGet", [&]() -> long long { return WinTab.WTQueueSizeGet(Ctx); });
    if (WinTab.WTPacketsPeek) {
      wintabdriver::TGuardedBuffer Buffer;
      if (Buffer.Arm(4096))
        Try("WTPacketsPeek",
            [&]() -> long long { return WinTab.WTPacketsPeek(Ctx, 1, Buffer.Data()); });
    }
    // The verdict below is taken from the opening words of this text, so the phrase "all answered
    // 0" must stay the same in both places.
    std::string Seen = Faults.empty() && Answered.empty()
                           ? "all answered 0 on the closed handle " + HandleText(Ctx)
                           : std::string();
    if (!Answered.empty()) Seen = "answered as if open: " + Join(Answered);
    if (!Faults.empty())
      Seen += (Seen.empty() ? "" : "; ") + std::string("the driver faulted in ") + Join(Faults);
    if (!AllClosed) Seen += (Seen.empty() ? "" : "; ") + std::string("WTClose answered 0");
    Set("context.closed", Seen.rfind("all answered 0", 0) == 0 ? V::Ok : V::Deviates, Seen);
  } else {
    Set("context.closed", V::NotMeasured, "no context opened");
  }

  // What still came for a closed context, the calls on its handle above included.
  if (ClosedAt.empty()) {
    Set("context.afterclose", V::NotMeasured,
        Opened.empty() ? "no context opened" : "WTClose answered 0");
  } else {
    Pump(kMessageWaitMs / 3);
    std::vector<std::string> Late;
    for (const TClosed& C : ClosedAt)
      for (std::size_t I = C.From; I < std::min(C.Until, Messages.size()); ++I) {
        const TContextMessage& M = Messages[I];
        // WT_CTXCLOSE is the notice of the close itself and may rightly come after WTClose
        // returns. The list stops at eight entries to keep the row readable.
        if (M.Offset != WT_CTXCLOSE - WT_DEFBASE && M.Names(C.Handle) && Late.size() < 8)
          Late.push_back(std::string(MessageName(M.Offset)) + " for " + HandleText(C.Handle));
      }
    Set("context.afterclose", Late.empty() ? V::Ok : V::Deviates,
        Late.empty() ? "none came for the " + std::to_string(ClosedAt.size()) +
                           (ClosedAt.size() == 1 ? " context" : " contexts") + " closed"
                     : "came after the close: " + Join(Late));
  }

  // Which context messages came, for every context of the check's own.
  if (Opened.empty() && !A && !B && MostOpen == 0) {
    Set("context.messages", V::NotMeasured, "no context opened");
  } else {
    std::vector<std::string> Came, Missing;
    // Adds a message to Came or Missing, and skips it when the step that causes it did not take
    // effect. With a handle the message must have arrived for that context; with null, one of that
    // kind from whichever context is enough.
    const auto Look = [&](const char* Name, UINT Offset, bool Expected, HCTX For) {
      if (!Expected) return;
      bool Any = false;
      for (const TContextMessage& M : Messages) Any = Any || M.Offset == Offset;
      if (For ? Arrived(Offset, For) : Any)
        Came.push_back(Name);
      else
        Missing.push_back(Name);
    };
    const HCTX First = Opened.empty() ? nullptr : Opened.front();
    Look("WT_CTXOPEN", WT_CTXOPEN - WT_DEFBASE, true, First);
    Look("WT_CTXUPDATE", WT_CTXUPDATE - WT_DEFBASE, Updated, nullptr);
    Look("WT_CTXOVERLAP", WT_CTXOVERLAP - WT_DEFBASE, Overlapped, nullptr);
    Look("WT_CTXCLOSE", WT_CTXCLOSE - WT_DEFBASE, true, First);
    Set("context.messages", Missing.empty() ? V::Ok : V::Deviates,
        (Came.empty() ? std::string("none came") : "came: " + Join(Came)) +
            (Missing.empty() ? "" : "; missing: " + Join(Missing)));
  }
  // Can only show that the driver's count is too low: a claim of 1 with two open deviates, while a
  // claim of 1 with one open passes.
  Set("counts.contexts",
      MostOpen == 0                                      ? V::NotMeasured
      : Contexts >= static_cast<std::uint32_t>(MostOpen) ? V::Ok
                                                         : V::Deviates,
      "IFC_NCONTEXTS says " + std::to_string(Contexts) + "; " + std::to_string(MostOpen) +
          (MostOpen == 1 ? " context" : " contexts") + " of the check's own open at once");
  // Comes last, because Pump reads this window's queue and messages still waiting there are lost
  // with the window.
  DestroyWindow(Window);
  Window = nullptr;
}

}  // namespace infotool::drivercheck
