/*
 * Tells two recordings or two JSON dumps apart and writes a line-by-line report with the value
 * from A, then the one from B. Both public entries end in Compare, which picks the kind from the
 * texts, parses both sides and hands them to DiffRecordings or DiffDumps. For recordings, a
 * TFigures is fed event by event during the parse, so its Summary has meaning only once that parse
 * is over. Dumps are flattened to path and value pairs and compared as text. Input that can't be
 * opened or parsed, or a mix of kinds, comes back through Bad as BadInput.
 */
#include "Diff.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "FileNames.h"
#include "PacketFacts.h"
#include "RecordingFile.h"
#include "ShownText.h"
#include "WatchStats.h"

namespace infotool {
namespace {

using recording::ShownText;
using recording::TJson;
using recording::TRecording;

// Largest --json dump read; a real one is a few tens of kilobytes.
constexpr std::size_t kMaxDumpBytes = 16u << 20;

// These tables are in index order and Wintab's indexes start at 1, so entry K names index K + 1.
// An entry put in the middle would shift the names of those after it.
constexpr const char* kInterfaceNames[] = {
    "IFC_WINTABID",  "IFC_SPECVERSION", "IFC_IMPLVERSION", "IFC_NDEVICES",    "IFC_NCURSORS",
    "IFC_NCONTEXTS", "IFC_CTXOPTIONS",  "IFC_CTXSAVESIZE", "IFC_NEXTENSIONS", "IFC_NMANAGERS"};
constexpr const char* kStatusNames[] = {"STA_CONTEXTS",  "STA_SYSCTXS",  "STA_PKTRATE",
                                        "STA_PKTDATA",   "STA_MANAGERS", "STA_SYSTEM",
                                        "STA_BUTTONUSE", "STA_SYSBTNUSE"};
constexpr const char* kContextNames[] = {
    "CTX_NAME",    "CTX_OPTIONS", "CTX_STATUS",   "CTX_LOCKS",    "CTX_MSGBASE",   "CTX_DEVICE",
    "CTX_PKTRATE", "CTX_PKTDATA", "CTX_PKTMODE",  "CTX_MOVEMASK", "CTX_BTNDNMASK", "CTX_BTNUPMASK",
    "CTX_INORGX",  "CTX_INORGY",  "CTX_INORGZ",   "CTX_INEXTX",   "CTX_INEXTY",    "CTX_INEXTZ",
    "CTX_OUTORGX", "CTX_OUTORGY", "CTX_OUTORGZ",  "CTX_OUTEXTX",  "CTX_OUTEXTY",   "CTX_OUTEXTZ",
    "CTX_SENSX",   "CTX_SENSY",   "CTX_SENSZ",    "CTX_SYSMODE",  "CTX_SYSORGX",   "CTX_SYSORGY",
    "CTX_SYSEXTX", "CTX_SYSEXTY", "CTX_SYSSENSX", "CTX_SYSSENSY"};
constexpr const char* kDeviceNames[] = {
    "DVC_NAME",      "DVC_HARDWARE",    "DVC_NCSRTYPES", "DVC_FIRSTCSR", "DVC_PKTRATE",
    "DVC_PKTDATA",   "DVC_PKTMODE",     "DVC_CSRDATA",   "DVC_XMARGIN",  "DVC_YMARGIN",
    "DVC_ZMARGIN",   "DVC_X",           "DVC_Y",         "DVC_Z",        "DVC_NPRESSURE",
    "DVC_TPRESSURE", "DVC_ORIENTATION", "DVC_ROTATION",  "DVC_PNPID"};
constexpr const char* kCursorNames[] = {
    "CSR_NAME",       "CSR_ACTIVE",     "CSR_PKTDATA",    "CSR_BUTTONS",      "CSR_BUTTONBITS",
    "CSR_BTNNAMES",   "CSR_BUTTONMAP",  "CSR_SYSBTNMAP",  "CSR_NPBUTTON",     "CSR_NPBTNMARKS",
    "CSR_NPRESPONSE", "CSR_TPBUTTON",   "CSR_TPBTNMARKS", "CSR_TPRESPONSE",   "CSR_PHYSID",
    "CSR_MODE",       "CSR_MINPKTDATA", "CSR_MINBUTTONS", "CSR_CAPABILITIES", "CSR_TYPE"};
constexpr const char* kExtensionNames[] = {"EXT_NAME",       "EXT_TAG",       "EXT_MASK",
                                           "EXT_SIZE",       "EXT_AXES",      "EXT_DEFAULT",
                                           "EXT_DEFCONTEXT", "EXT_DEFSYSCTX", "EXT_CURSORS"};

// N is deduced from the table, so a longer table widens the accepted range by itself. With the
// eight status names, index 8 gives STA_SYSBTNUSE, while 0 and 9 give "index 0" and "index 9".
template <std::size_t N>
std::string IndexName(const char* const (&Names)[N], std::uint32_t Index) {
  if (Index >= 1 && Index <= N) return Names[Index - 1];
  return "index " + std::to_string(Index);
}

// "WTI_DEVICES+0 DVC_NAME", from the category and index alone.
std::string ItemName(std::uint32_t Category, std::uint32_t Index) {
  // The number after the plus is the category's distance from the first of its group: category
  // WTI_CURSORS + 1 with index 2 becomes "WTI_CURSORS+1 CSR_ACTIVE".
  const auto Group = [&](const char* Base, std::uint32_t First) {
    return std::string(Base) + "+" + std::to_string(Category - First);
  };
  if (Category == WTI_INTERFACE) return "WTI_INTERFACE " + IndexName(kInterfaceNames, Index);
  if (Category == WTI_STATUS) return "WTI_STATUS " + IndexName(kStatusNames, Index);
  if (Category == WTI_DEFCONTEXT || Category == WTI_DEFSYSCTX) {
    const std::string Base = Category == WTI_DEFCONTEXT ? "WTI_DEFCONTEXT" : "WTI_DEFSYSCTX";
    // Index 0 asks Wintab for the whole LOGCONTEXT, which the name table has no entry for.
    return Base + " " +
           (Index == 0 ? std::string("(whole record)") : IndexName(kContextNames, Index));
  }
  // Wintab's device, cursor and extension groups start 100 apart, so the upper bound keeps a
  // cursor category from being named as a device.
  if (Category >= WTI_DEVICES && Category < WTI_DEVICES + 100)
    return Group("WTI_DEVICES", WTI_DEVICES) + " " + IndexName(kDeviceNames, Index);
  if (Category >= WTI_CURSORS && Category < WTI_CURSORS + 100)
    return Group("WTI_CURSORS", WTI_CURSORS) + " " + IndexName(kCursorNames, Index);
  if (Category >= WTI_EXTENSIONS && Category < WTI_EXTENSIONS + 100)
    return Group("WTI_EXTENSIONS", WTI_EXTENSIONS) + " " + IndexName(kExtensionNames, Index);
  return "category " + std::to_string(Category) + " index " + std::to_string(Index);
}

// An item's answer in one short text: a fault, a size, text, a number or
// bytes. A text is the driver's, in its ANSI code page.
std::string ItemText(const recording::TItem* I, const TToUtf8& ToUtf8) {
  // The order matters: a fault or an impossible size is told before the bytes are looked at, since
  // otherwise such an item with no bytes would read as "(no answer)".
  if (!I) return "(not read)";
  if (I->Faulted) return "(driver fault)";
  if (I->TooLarge) return "(impossible size " + std::to_string(I->Reported) + ")";
  if (I->Bytes.empty()) return "(no answer)";
  const auto& B = I->Bytes;
  // Text needs a closing zero, at least one byte before it and no control bytes. This test comes
  // before the four-byte one, so 41 42 43 00 is shown as "ABC" and not as 4407873. A list of
  // several zero-separated strings fails it, because of the inner zeros, and is shown as bytes.
  const bool Text = B.back() == 0 && B.size() > 1 &&
                    std::all_of(B.begin(), B.end() - 1, [](std::uint8_t C) { return C >= 0x20; });
  if (Text) {
    const std::string Ansi(B.begin(), B.end() - 1);
    return "\"" + ShownText(ToUtf8 ? ToUtf8(Ansi) : Ansi) + "\"";
  }
  // Little-endian and unsigned: 10 27 00 00 gives 10000, and FF FF FF FF gives 4294967295. The top
  // byte is widened to unsigned before its shift, as a byte of 0x80 or more would not fit a signed
  // int there.
  if (B.size() == 4)
    return std::to_string(static_cast<std::uint32_t>(B[0] | B[1] << 8 | B[2] << 16 |
                                                     static_cast<std::uint32_t>(B[3]) << 24));
  static const char kDigits[] = "0123456789abcdef";
  std::string Out = std::to_string(B.size()) + " bytes:";
  // The cut at 24 bytes is for display; DiffRecordings compares the full bytes.
  for (std::size_t K = 0; K < B.size() && K < 24; ++K) {
    Out += ' ';
    Out += kDigits[B[K] >> 4];
    Out += kDigits[B[K] & 15];
  }
  return Out + (B.size() > 24 ? " ..." : "");
}

// Looks at device 0, as no device number is added to WTI_DEVICES. An answer too short for an AXIS
// counts as none. The bytes are copied out because a byte buffer promises no alignment for an
// AXIS. The resolution is not in the text, so a change in it alone shows up among the items and
// not in the axes rows.
std::string AxisText(const recording::TRecording& R, std::uint32_t Index) {
  const recording::TItem* I = R.FindItem(WTI_DEVICES, Index);
  if (!I || I->Bytes.size() < sizeof(AXIS)) return "(none)";
  AXIS A;
  std::memcpy(&A, I->Bytes.data(), sizeof(A));
  return std::to_string(A.axMin) + ".." + std::to_string(A.axMax) + " units " +
         std::to_string(A.axUnits);
}

// Four digits are the minimum, not the limit: 0x1C0 gives 0x01C0, and a full 32-bit value takes
// ten characters, which the buffer holds.
std::string Hex32(std::uint32_t V) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%04X", static_cast<unsigned>(V));
  return Text;
}

// The watch's figures over a recording's packets, as its summary line gives
// them, gathered while the file is read: the events are never held, so a
// recording at the packet limit compares in little memory.
class TFigures final : public recording::TEventSink {
 public:
  void Event(const TRecording& Head, const recording::TEvent& E) override {
    // The items and the context come before the first packet.
    if (!Stats) Begin(Head);
    // Items may follow the first packets (a cursor's button map, asked when
    // it first appears): the rules follow them.
    if (Head.Items.size() != ItemsSeen) {
      // A changed item count is the cue to work the rules out again; doing so for every packet
      // would repeat the same work over a long recording.
      ItemsSeen = Head.Items.size();
      Rules = recording::RulesOf(Head);
    }
    // Seconds that have run out are closed before the event is counted, so an event 2.5 s after
    // the start first ends seconds 1 and 2 and then falls into the third.
    Due(E.TimeUs);
    // What the watch did to the driver in a pause of its own is not the tablet's.
    if (E.Pause) {
      // A Pause of 1 opens the pause and any other nonzero value ends it; Resume is called at both
      // ends. Packets in between are dropped, but proximity messages still pass, so the pen's
      // state follows them.
      Paused = E.Pause == 1;
      if (Stats) Stats->Resume();
    }
    if (E.IsPacket && Paused) return;
    if (E.IsPacket) {
      const recording::TPacketFields F = recording::FieldsOf(Rules, E);
      // A packet that was not found has no fields to trust, so it leaves the pen's state alone and
      // is counted with empty facts.
      const recording::TPenState::TFacts P =
          E.Found ? Pen.Packet(Rules, F) : recording::TPenState::TFacts{};
      // Times are kept in microseconds and the statistics take whole milliseconds: 1234567 becomes
      // 1234.
      Stats->Packet({E.Serial, static_cast<std::uint32_t>(E.TimeUs / 1000), E.Found, F.Status,
                     F.Cursor, P.Down, F.Pressure, F.Orientation[0], F.Orientation[1], P.Touching});
    } else if (E.Message == WT_PROXIMITY - WT_DEFBASE) {
      // Message is compared as an offset from WT_DEFBASE. The low word of WT_PROXIMITY's LParam is
      // nonzero when the cursor enters the context and zero when it leaves; the high word is not
      // used. Both the statistics and the pen must hear of it.
      Stats->Proximity((E.LParam & 0xFFFF) != 0);
      Pen.Proximity((E.LParam & 0xFFFF) != 0);
    }
  }

  // R must be the recording whose events were fed in. One without events has not been through
  // Begin yet, so that is done here.
  TValue Summary(const TRecording& R) {
    if (!Stats) Begin(R);
    // The times are unsigned, so an end before the start would wrap to a huge duration; it is
    // raised to the start and gives 0 s. A start at 2000000 and an end at 12500000 give 10.5 s.
    const std::uint64_t EndTime = std::max(R.End.TimeUs, Start);
    return Stats->Summary(static_cast<double>(EndTime - Start) / 1e6);
  }

 private:
  void Begin(const TRecording& R) {
    TTiltScale Tilt;
    // The context's own device gives the tilt scale. Without a context, or with a device number of
    // 16 or more, device 0 stands in.
    const std::uint32_t Device =
        R.Context && R.Context->Log.lcDevice < 16 ? R.Context->Log.lcDevice : 0;
    if (const recording::TItem* O = R.FindItem(WTI_DEVICES + Device, DVC_ORIENTATION);
        O && O->Bytes.size() >= 2 * sizeof(AXIS)) {
      // Wintab's orientation item holds azimuth, altitude and twist in that order; the scale needs
      // the first two. A shorter answer leaves the default scale.
      AXIS Axes[2];
      std::memcpy(Axes, O->Bytes.data(), sizeof(Axes));
      Tilt = TiltScale(Axes[0], Axes[1]);
    }
    Stats.emplace(Tilt);
    // Seconds and the duration are counted from the moment of the context, or from time 0 when the
    // recording has none.
    Start = R.Context ? R.Context->TimeUs : 0;
  }

  void Due(std::uint64_t Time) {
    // A loop and not a single test, so that a gap without events still gives one interval per
    // second. Last catches up with Seconds on each round, so the length passed is 1 each time.
    // Stats must exist already, which Event sees to by calling Begin first.
    while (Time >= Start + (Seconds + 1) * 1000000ull) {
      ++Seconds;
      Stats->TakeInterval(Seconds - Last, Seconds);
      Last = Seconds;
    }
  }

  // Empty until Begin, as the tilt scale has to be known when it is built; being empty is also the
  // sign that Begin has not run.
  std::optional<TWatchStats> Stats;
  // Touching, buttons and fields by the rules the watch and the analysis use.
  recording::TPacketRules Rules;
  recording::TPenState Pen;
  // No real item count equals this start value, so the first event loads the rules even when the
  // recording has no items.
  std::size_t ItemsSeen = SIZE_MAX;
  bool Paused = false;
  std::uint64_t Start = 0;
  unsigned Seconds = 0;
  double Last = 0;
};

// Leaves of a tree as "path" -> "value", for side-by-side figures and dump comparison.
void FlattenValue(const TValue& V, const std::string& Path,
                  std::map<std::string, std::string>& Out) {
  if (V.Type() == TValue::Object || V.Type() == TValue::Array) {
    std::size_t N = 0;
    for (const auto& E : V.Entries()) {
      const std::string Key = V.Type() == TValue::Array ? "[" + std::to_string(N) + "]" : E.Key;
      // An array index joins its parent without a dot, a member with one: member "b" of the second
      // element of "a" is "a[1].b". At the root there is nothing to join.
      FlattenValue(E.Value, Path.empty() || Key[0] == '[' ? Path + Key : Path + "." + Key, Out);
      ++N;
    }
    // An empty container has no leaves, so it gets an entry of its own; otherwise it would look
    // the same as a missing one.
    if (V.Entries().empty()) Out[Path] = V.Type() == TValue::Array ? "[]" : "{}";
    return;
  }
  // The quotes keep the string "5" apart from the number 5. Scalar is the form meant for JSON, not
  // the one worded for people.
  Out[Path] = V.Type() == TValue::String ? "\"" + V.Scalar() + "\"" : V.Scalar();
}

// Builds the same paths as FlattenValue, for parsed JSON. If two members come to the same path,
// the later one replaces the earlier.
void FlattenJson(const TJson& V, const std::string& Path, std::map<std::string, std::string>& Out) {
  if (V.Kind == TJson::Object) {
    for (const auto& M : V.Members)
      FlattenJson(M.Value, Path.empty() ? M.Key : Path + "." + M.Key, Out);
    if (V.Members.empty()) Out[Path] = "{}";
    return;
  }
  if (V.Kind == TJson::Array) {
    for (std::size_t I = 0; I < V.Items.size(); ++I)
      FlattenJson(V.Items[I], Path + "[" + std::to_string(I) + "]", Out);
    if (V.Items.empty()) Out[Path] = "[]";
    return;
  }
  // Kinds not named here are put down by their text, so they are later compared as text and not by
  // numeric value.
  switch (V.Kind) {
    case TJson::Null:
      Out[Path] = "null";
      break;
    case TJson::Bool:
      Out[Path] = V.Truth ? "true" : "false";
      break;
    case TJson::String:
      Out[Path] = "\"" + V.Text + "\"";
      break;
    default:
      Out[Path] = V.Text;
  }
}

// At least one space always follows, so a text as wide as its column or wider pushes the next
// column along but never runs into it.
std::string Padded(const std::string& Text, std::size_t Width) {
  return Text.size() >= Width ? Text + " " : Text + std::string(Width - Text.size(), ' ');
}

// Both figures must have been fed by the parse of their own recording. Items, context, axes and
// rules add to Differences, which decides the outcome; the driver and system lines and the figures
// are shown without counting.
TDiffResult DiffRecordings(const TRecording& A, TFigures& FiguresA, const TRecording& B,
                           TFigures& FiguresB, const TToUtf8& ToUtf8) {
  TDiffResult Result;
  std::string& T = Result.Text;
  std::size_t Differences = 0;
  // Prints both values whether or not they differ; the caller does the counting.
  const auto Row = [&](const std::string& Name, const std::string& VA, const std::string& VB) {
    T += "  " + Name + ": " + VA + " | " + VB + "\n";
  };
  // The files' own texts, as shown: whoever wrote them chose them.
  T += "driver: " + ShownText(A.Driver.Path) + " | " + ShownText(B.Driver.Path) + "\n";
  const auto System = [](const TRecording& R) {
    return ShownText(R.Header.Os + (R.Header.Wine.empty() ? "" : " (Wine " + R.Header.Wine + ")")) +
           ", " + std::to_string(R.Header.Bits) + "-bit";
  };
  T += "system: " + System(A) + " | " + System(B) + "\n";

  // Items in the order A read them, then those only B has.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Keys;
  // The loop below walks this joined list, so an item that is missing on either side is still
  // reported.
  for (const auto& I : A.Items) Keys.emplace_back(I.Category, I.Index);
  for (const auto& I : B.Items)
    if (!A.FindItem(I.Category, I.Index)) Keys.emplace_back(I.Category, I.Index);
  std::string Items;
  std::size_t ItemDifferences = 0;
  for (const auto& [Category, Index] : Keys) {
    const recording::TItem* IA = A.FindItem(Category, Index);
    const recording::TItem* IB = B.FindItem(Category, Index);
    // An item differs when it is missing on one side or when how it was read differs, not just its
    // bytes. Two sides of a row can therefore read alike, as when the reported size alone changed,
    // which ItemText shows only for impossible sizes.
    const bool Same = IA && IB && IA->Faulted == IB->Faulted && IA->TooLarge == IB->TooLarge &&
                      IA->SizeKnown == IB->SizeKnown && IA->Reported == IB->Reported &&
                      IA->ShortFetch == IB->ShortFetch && IA->Fetched == IB->Fetched &&
                      IA->Bytes == IB->Bytes;
    if (Same) continue;
    ++ItemDifferences;
    Items += "  " + ItemName(Category, Index) + ": " + ItemText(IA, ToUtf8) + " | " +
             ItemText(IB, ToUtf8) + "\n";
  }
  Differences += ItemDifferences;
  T += "items: " + std::to_string(Keys.size()) + " read, " + std::to_string(ItemDifferences) +
       " differ\n" + Items;

  // Two recordings without a context agree here. If one has a context and the other has none, that
  // counts twice: for the mask and for the mapping.
  const std::string MaskA = A.Context ? Hex32(A.Context->Log.lcPktData) : "(no context)";
  const std::string MaskB = B.Context ? Hex32(B.Context->Log.lcPktData) : "(no context)";
  T += "context:\n";
  Row("packet mask", MaskA, MaskB);
  Differences += MaskA != MaskB;
  // The numbers after the plus are extents, not the far corner: origin 0,0 with extents 100 and 50
  // gives "0,0 +100x50".
  const auto Mapping = [](const TRecording& R) {
    if (!R.Context) return std::string("(no context)");
    const LOGCONTEXTA& G = R.Context->Log;
    return "in " + std::to_string(G.lcInOrgX) + "," + std::to_string(G.lcInOrgY) + " +" +
           std::to_string(G.lcInExtX) + "x" + std::to_string(G.lcInExtY) + ", out " +
           std::to_string(G.lcOutOrgX) + "," + std::to_string(G.lcOutOrgY) + " +" +
           std::to_string(G.lcOutExtX) + "x" + std::to_string(G.lcOutExtY);
  };
  Row("mapping", Mapping(A), Mapping(B));
  Differences += Mapping(A) != Mapping(B);
  T += "axes (device 0):\n";
  const std::pair<const char*, std::uint32_t> Axes[] = {
      {"x", DVC_X}, {"y", DVC_Y}, {"pressure", DVC_NPRESSURE}, {"tangential", DVC_TPRESSURE}};
  // An axis whose range or units changed is counted here as well as among the items, so the total
  // counts places in the report and not distinct causes.
  for (const auto& [Name, Index] : Axes) {
    const std::string VA = AxisText(A, Index), VB = AxisText(B, Index);
    Row(Name, VA, VB);
    Differences += VA != VB;
  }

  // The driver check's rules by key, where either file holds them: a driver
  // before and after an update.
  if (!A.Rules.empty() || !B.Rules.empty()) {
    // A's rules come first in their own order, then those that B alone has. A rule checked on one
    // side only counts as a difference, so a recording with rules differs from one without in each
    // of them.
    std::vector<std::string> RuleKeys;
    for (const auto& R : A.Rules) RuleKeys.push_back(R.Key);
    for (const auto& R : B.Rules)
      if (std::find(RuleKeys.begin(), RuleKeys.end(), R.Key) == RuleKeys.end())
        RuleKeys.push_back(R.Key);
    const auto Find = [](const TRecording& R, const std::string& Key) -> const recording::TRule* {
      for (const auto& Rule : R.Rules)
        if (Rule.Key == Key) return &Rule;
      return nullptr;
    };
    std::string Rules;
    std::size_t RuleDifferences = 0;
    for (const std::string& Key : RuleKeys) {
      const recording::TRule *RA = Find(A, Key), *RB = Find(B, Key);
      // By the verdict: what a rule saw holds counts and times that differ
      // between any two sessions of the same driver.
      if (RA && RB && RA->Verdict == RB->Verdict) continue;
      ++RuleDifferences;
      const auto Says = [](const recording::TRule* R) {
        return R ? ShownText(R->Verdict + ": " + R->Seen) : std::string("(not checked)");
      };
      Rules += "  " + ShownText(Key) + ": " + Says(RA) + " | " + Says(RB) + "\n";
    }
    Differences += RuleDifferences;
    T += "driver rules: " + std::to_string(RuleKeys.size()) + " checked, " +
         std::to_string(RuleDifferences) + " differ\n" + Rules;
  }

  // Summary is asked for here, after both files were read to their end.
  std::map<std::string, std::string> FA, FB;
  FlattenValue(FiguresA.Summary(A), "", FA);
  FlattenValue(FiguresB.Summary(B), "", FB);
  FA.erase("type");
  FB.erase("type");
  T += "figures (as --watch's summary; shown, not compared):\n";
  std::map<std::string, std::string> All = FA;
  // Serves for its keys alone: the joined paths of both sides, sorted as text, so "[10]" comes
  // before "[2]". The values are looked up in FA and FB, where a missing one is shown as a dash.
  All.insert(FB.begin(), FB.end());
  for (const auto& [Key, Unused] : All) {
    static_cast<void>(Unused);
    const auto VA = FA.find(Key), VB = FB.find(Key);
    T += "  " + Padded(Key, 24) + Padded(VA == FA.end() ? "-" : VA->second, 16) +
         (VB == FB.end() ? "-" : VB->second) + "\n";
  }
  T += Differences ? "the recordings differ in " + std::to_string(Differences) + " places\n"
                   : "the recordings agree\n";
  Result.Outcome = Differences ? TDiffResult::Different : TDiffResult::Equal;
  return Result;
}

// Arrays are matched by position, so an element put in front shifts the rest: [1,2] against
// [0,1,2] gives three differences, the last of them with "(missing)" on A's side.
TDiffResult DiffDumps(const TJson& A, const TJson& B) {
  TDiffResult Result;
  std::map<std::string, std::string> FA, FB;
  FlattenJson(A, "", FA);
  FlattenJson(B, "", FB);
  // Where the driver's file is, is no difference in what it answers.
  FA.erase("library");
  FB.erase("library");
  std::map<std::string, std::string> All = FA;
  All.insert(FB.begin(), FB.end());
  std::size_t Differences = 0;
  std::string Rows;
  for (const auto& [Key, Unused] : All) {
    static_cast<void>(Unused);
    const auto VA = FA.find(Key), VB = FB.find(Key);
    // Strings carry quotes in the flattened form, so a string value of (missing) can't be taken
    // for an absent one.
    const std::string SA = VA == FA.end() ? "(missing)" : VA->second;
    const std::string SB = VB == FB.end() ? "(missing)" : VB->second;
    if (SA == SB) continue;
    ++Differences;
    // The key goes through ShownText too, since member names come from the file just as values do.
    Rows += "  " + ShownText(Key + ": " + SA + " | " + SB) + "\n";
  }
  Result.Text = "values: " + std::to_string(All.size()) + " compared, " +
                std::to_string(Differences) + " differ\n" + Rows +
                (Differences ? "the dumps differ\n" : "the dumps agree\n");
  Result.Outcome = Differences ? TDiffResult::Different : TDiffResult::Equal;
  return Result;
}

// Appends to Text, so the caller passes an empty one. A file over the limit is still a success
// here, with its text cut short.
bool ReadText(const std::string& Path, std::string& Text, std::string& Error) {
  struct TClose {
    void operator()(std::FILE* F) const { std::fclose(F); }
  };
  std::unique_ptr<std::FILE, TClose> File(filenames::OpenFile(Path, "rb"));
  if (!File) {
    Error = Path + ": cannot open it: " + filenames::OpenFailure(Path, errno);
    return false;
  }
  char Buffer[65536];
  std::size_t Read = 0;
  while ((Read = std::fread(Buffer, 1, sizeof(Buffer), File.get())) > 0) {
    // A recording may be large; only its first line is needed to tell what it is.
    if (Text.size() + Read > kMaxDumpBytes) {
      Text.append(Buffer, Read);
      // One byte over the limit marks the text as cut: ParseDump refuses it by that size, while a
      // recording is read again from its path.
      Text.resize(kMaxDumpBytes + 1);
      return true;
    }
    Text.append(Buffer, Read);
  }
  return true;
}

// Turns down text that is too large before parsing it. Valid JSON is not enough: the root must be
// an object whose "program" string names this tool, or unrelated files would be compared as dumps.
bool ParseDump(const std::string& Name, const std::string& Text, TJson& Out, std::string& Error) {
  if (Text.size() > kMaxDumpBytes) {
    Error = Name + ": larger than " + std::to_string(kMaxDumpBytes) + " bytes; not a --json dump";
    return false;
  }
  std::string Why, Key;
  if (!recording::ParseJson(Text, Out, Why, Key)) {
    Error =
        Name + ": not valid JSON" + (Key.empty() ? "" : " (in field \"" + Key + "\")") + ": " + Why;
    return false;
  }
  const TJson* Program = Out.Kind == TJson::Object ? Out.Find("program") : nullptr;
  if (!Program || Program->Kind != TJson::String || Program->Text != "PelkWinTabInfo") {
    Error = Name + ": neither a recording nor a PelkWinTabInfo --json dump";
    return false;
  }
  return true;
}

// Leaves Text empty, so a failure carries a message and no partial report.
TDiffResult Bad(const std::string& Error) {
  TDiffResult R;
  R.Outcome = TDiffResult::BadInput;
  R.Error = ShownText(Error);  // it may quote the file
  return R;
}

// The paths are empty when the texts did not come from files. For recordings with a path, the text
// serves only to tell the kind, as it may have been cut.
TDiffResult Compare(const std::string& NameA, const std::string& TextA, const std::string& NameB,
                    const std::string& TextB, const std::string& PathA, const std::string& PathB,
                    const TToUtf8& ToUtf8) {
  const bool RecA = recording::LooksLikeRecording(TextA);
  const bool RecB = recording::LooksLikeRecording(TextB);
  if (RecA != RecB)
    return Bad("compare two recordings or two --json dumps, not one of each (" +
               (RecA ? NameA : NameB) + " is a recording)");
  if (RecA) {
    TRecording A, B;
    TFigures FiguresA, FiguresB;
    recording::TParseError Error;
    // From the file, where there is one: a recording may be larger than a dump.
    const auto Read = [&](const std::string& Text, const std::string& Path, TRecording& Out,
                          TFigures& Figures) {
      // The figures go in as the event sink, so they fill while the parser runs. Error is shared
      // by both reads and is used right after the one that failed.
      return Path.empty() ? recording::ParseText(Text, Out, Error, &Figures)
                          : recording::ReadRecordingFile(Path, Out, Error, &Figures);
    };
    if (!Read(TextA, PathA, A, FiguresA)) return Bad(NameA + ": " + Error.Text());
    if (!Read(TextB, PathB, B, FiguresB)) return Bad(NameB + ": " + Error.Text());
    return DiffRecordings(A, FiguresA, B, FiguresB, ToUtf8);
  }
  TJson A, B;
  std::string Error;
  // The second dump is not parsed once the first has failed, so Error tells of the first bad one.
  if (!ParseDump(NameA, TextA, A, Error) || !ParseDump(NameB, TextB, B, Error)) return Bad(Error);
  return DiffDumps(A, B);
}

}  // namespace

TDiffResult DiffTexts(const std::string& NameA, const std::string& TextA, const std::string& NameB,
                      const std::string& TextB, const TToUtf8& ToUtf8) {
  return Compare(NameA, TextA, NameB, TextB, {}, {}, ToUtf8);
}

TDiffResult DiffFiles(const std::string& PathA, const std::string& PathB, const TToUtf8& ToUtf8) {
  std::string TextA, TextB, Error;
  // Stops at the first file that can't be opened, before anything is compared.
  if (!ReadText(PathA, TextA, Error) || !ReadText(PathB, TextB, Error)) return Bad(Error);
  return Compare(PathA, TextA, PathB, TextB, PathA, PathB, ToUtf8);
}

}  // namespace infotool
