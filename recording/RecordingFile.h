// A recorded tablet session: the driver's identity, every item it answered
// as raw bytes, the context used and every packet and message with its time.
// One JSON object per line (docs/recording.md). RecordingFile.cpp writes
// those lines; RecordingRead.cpp reads them back with every field checked,
// since recordings come from other people. Plain C++: no Windows header, so
// the simulated driver, the console tool and the fuzzer share it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RecordingJson.h"
#include "WintabTypes.h"

namespace recording {

inline constexpr char kFormatName[] = "pelk-wintab-recording";
// Version 2 added the monitor lines, version 3 the end line's "hung",
// version 4 the context's "granted" and "asked" and the check's step lines,
// version 5 the driver check's rule lines, version 6 the pause lines; a
// reader takes them all.
inline constexpr std::uint32_t kFormatVersion = 6;
inline constexpr std::uint32_t kOldestFormatVersion = 1;

// What a reader accepts; the recorder stays within them.
inline constexpr std::size_t kMaxLineBytes = 256u << 10;
inline constexpr std::size_t kMaxItemBytes = 64u << 10;
inline constexpr std::size_t kMaxItems = 16384;
inline constexpr std::size_t kMaxCopies = 64;
inline constexpr std::size_t kMaxMonitors = 64;
inline constexpr std::size_t kMaxTextBytes = 4096;
inline constexpr std::size_t kMaxSteps = 64;
inline constexpr std::size_t kMaxRules = 256;
// An hour at 300 packets a second, with room: about 370 MB of packet lines.
inline constexpr std::uint64_t kMaxPackets = 1200000;
inline constexpr std::uint64_t kMaxMessages = 300000;
inline constexpr std::uint64_t kMaxTimeUs = 86400ull * 1000000ull;  // a day
// What a reader holds of one recording's items and events at most: the
// packet limit's events with room for items, far below the 2 GB of a 32-bit
// process (items alone could reach 1 GiB).
inline constexpr std::uint64_t kMaxHeldBytes = 512ull << 20;
// The longest packet any mask allows: every field, the context handle at 8 bytes.
inline constexpr std::size_t kMaxPacketBytes = 76;

// Bytes one packet of this mask takes, the context handle HandleBytes wide.
std::size_t PacketBytes(WTPKT Mask, std::size_t HandleBytes);

// A packet's fields as a driver writes them for a context's mask: in the
// order of the mask's bits, only the fields asked for. Fields not asked for
// stay 0.
struct TPacketFields {
  bool HasTime = false, HasSerial = false;
  std::uint32_t Status = 0, Time = 0, Changed = 0, Serial = 0, Cursor = 0, Buttons = 0;
  std::int32_t X = 0, Y = 0, Z = 0;
  std::uint32_t Pressure = 0, Tangent = 0;
  std::int32_t Orientation[3] = {}, Rotation[3] = {};
};
// False when Size holds fewer bytes than the mask asks for.
bool DecodePacket(const std::uint8_t* Raw, std::size_t Size, WTPKT Mask, std::size_t HandleBytes,
                  TPacketFields& Out);
// The bytes a driver writes for these fields and mask, the context handle
// zero; PacketBytes of them.
std::vector<std::uint8_t> EncodePacket(const TPacketFields& F, WTPKT Mask, std::size_t HandleBytes);

struct THeader {
  std::uint32_t Version = kFormatVersion;
  std::string Program, ProgramVersion, Os, Wine, Date;  // Wine empty when not under Wine
  std::uint32_t Bits = 0;                               // 32 or 64
  std::uint64_t PacketLimit = kMaxPackets;
};

struct TLibraryFile {
  std::string Path;
  std::uint64_t Size = 0;
  std::string FileVersion;  // empty: no version resource
  bool WineBuiltin = false;
};

// A monitor of the desktop as the recording program saw it, in its pixels.
struct TMonitor {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::uint32_t Dpi = 0;  // 0: not known
  bool Primary = false;
  std::string Name;
};

// One information item as the driver answered it.
struct TItem {
  std::uint32_t Category = 0, Index = 0;
  bool SizeKnown = true;  // false: the driver faulted in the size query
  std::uint32_t Reported = 0;
  bool Faulted = false;   // in the size query, or (SizeKnown) in the fetch
  bool TooLarge = false;  // a size no reader fetches; no bytes
  // What the fetch answered where that is less than Reported (0: it copied
  // nothing); Bytes then holds only what it copied.
  bool ShortFetch = false;
  std::uint32_t Fetched = 0;
  std::vector<std::uint8_t> Bytes;
};

struct TContext {
  std::uint64_t TimeUs = 0;
  std::uint64_t Handle = 0;
  std::uint32_t QueueSize = 0;
  // The record as the driver granted it (WTGetA); where the driver did not
  // say (not Granted), the one asked for. Packets follow Log.lcPktData.
  LOGCONTEXTA Log{};
  bool Granted = true;
  std::optional<std::uint32_t> Asked;  // the lcPktData asked for, where known
};

struct TEvent {
  std::uint64_t TimeUs = 0;
  bool IsPacket = true;
  // A packet.
  std::uint32_t Serial = 0;
  bool Found = true;  // false: the driver no longer had it
  std::uint32_t Status = 0, Cursor = 0, Buttons = 0;
  std::int32_t X = 0, Y = 0;
  std::uint32_t Pressure = 0, Tangent = 0;
  std::int32_t Orientation[3] = {}, Rotation[3] = {};
  std::uint8_t RawSize = 0;
  std::array<std::uint8_t, kMaxPacketBytes> Raw{};
  // A message other than WT_PACKET: its offset from the context's message base.
  std::uint32_t Message = 0;
  // Neither: where the watch began (1) or ended (2) a pause of its own, in
  // which it tried the driver and read packets out of the usual way: what
  // comes between is the watch's doing, not the tablet's, and is not judged.
  std::uint8_t Pause = 0;
  std::uint64_t WParam = 0;
  std::int64_t LParam = 0;

  // Every field alike, the raw bytes past RawSize too.
  friend bool operator==(const TEvent&, const TEvent&) = default;
};

// One step of the guided check as the check ran it: what it asked for
// between Begin and End, and whether the user did it.
struct TStep {
  enum TOutcome : std::uint8_t { Done, Skipped, Nothing };
  std::uint32_t Number = 0;  // from 1, as the check shows it
  std::uint64_t BeginUs = 0, EndUs = 0;
  TOutcome Outcome = Done;
  friend bool operator==(const TStep&, const TStep&) = default;
};
// "done", "skipped", "nothing" (the step's time passed without a packet).
const char* StepOutcomeName(TStep::TOutcome O);

// One rule of the driver check as it was judged on the recording's machine,
// with its texts: a report made elsewhere, or by another version, shows it
// as the check said it.
struct TRule {
  std::string Key;      // stable: "items.overrun"
  std::string Rule;     // in plain words
  std::string Verdict;  // "ok", "deviates" or "not measured"
  std::string Seen;     // what the driver did
  std::string Interface, Hurts;
  friend bool operator==(const TRule&, const TRule&) = default;
};

struct TEnd {
  std::uint64_t TimeUs = 0, Packets = 0, Messages = 0, NotRecorded = 0;
  // The driver call that never returned, where the session ended on one.
  std::string Hung;
};

struct TRecording {
  THeader Header;
  TLibraryFile Driver;
  std::vector<TLibraryFile> Copies;
  std::vector<TMonitor> Monitors;  // empty in version 1
  std::vector<TItem> Items;
  std::optional<TContext> Context;
  std::vector<TEvent> Events;
  std::optional<std::uint64_t> LimitTimeUs;  // when the packet limit was reached
  std::vector<TStep> Steps;                  // the check's; none outside a check
  std::vector<TRule> Rules;                  // the driver check's; none outside a check
  TEnd End;

  const TItem* FindItem(std::uint32_t Category, std::uint32_t Index) const;
};

// The name a message offset goes by in the file ("proximity"); null for an unknown one.
const char* MessageName(std::uint32_t Offset);

// Lines as the recorder writes them, each without its line end.
std::string HeaderLine(const THeader& H);
std::string LibraryLine(const char* Type, const TLibraryFile& L);  // "driver" or "copy"
std::string MonitorLine(const TMonitor& M);
std::string ItemLine(const TItem& I);
std::string ContextLine(const TContext& C);
std::string EventLine(const TEvent& E);
std::string LimitLine(std::uint64_t TimeUs, std::uint64_t Packets);
std::string StepLine(const TStep& S);
std::string RuleLine(const TRule& R);
// The rules' verdicts counted: "3 ok, 1 deviates, 0 not measured".
std::string RuleCountsText(std::size_t Ok, std::size_t Deviate, std::size_t NotMeasured);
std::string RuleCountsText(const std::vector<TRule>& Rules);
std::string EndLine(const TEnd& E);

// Takes the packets and messages as they are read, in file order, instead of
// the recording's Events, so that a long file need not be held. Head is the
// recording read so far: header, driver, items and the context (which comes
// before any packet; items may still follow).
class TEventSink {
 public:
  virtual void Event(const TRecording& Head, const TEvent& E) = 0;

 protected:
  ~TEventSink() = default;
};

// Reads an ordinary packet line (any key order, whitespace, numbers within
// their fields' ranges, no escapes) straight from its text, without building
// a JSON tree. False for anything else, valid or not: the full reader then
// judges the line, and Out holds nothing of use. Whatever it accepts, the
// full reader accepts with the same values.
bool QuickPacketLine(std::string_view Text, TEvent& Out);

struct TParseError {
  std::size_t Line = 0;  // 0: not tied to one line
  std::string Field;     // empty: the whole line
  std::string Message;
  std::string Text() const;
};

// Reads a recording line by line; every field is checked, and the first
// fault stops it.
class TParser {
 public:
  explicit TParser(TEventSink* Sink = nullptr) : Sink(Sink) {}
  bool Line(std::string_view Text);
  // After the last line: the recording must be whole.
  bool Finish();
  const TParseError& Error() const { return Err; }
  TRecording& Result() { return Rec; }
  // Packet lines through QuickPacketLine; off, every line goes through the
  // JSON tree (tests compare the two).
  bool Quick = true;
  // The bytes of items and kept events past which the file is refused.
  std::uint64_t MemoryBudget = kMaxHeldBytes;

 private:
  bool Fail(const std::string& Field, const std::string& Message);
  bool NotARecording(bool Dump);
  bool HeaderFields(const TJson& J);
  bool Body(const TJson& J);
  bool QuickPacket(std::string_view Text);
  bool Deliver(const TEvent& E);
  bool Hold(std::uint64_t Bytes);  // false, failed, past the budget

  TEventSink* Sink;
  TRecording Rec;
  TParseError Err;
  std::size_t LineNumber = 0;
  bool Failed = false, Ended = false;
  bool OpenBrace = false;  // the first line was "{" alone: perhaps a --json dump
  bool Paused = false;     // inside a pause line's begin and end
  std::uint64_t LastTime = 0, Packets = 0, Messages = 0, HeldBytes = 0;
  std::size_t RawAllowed = 0;  // bytes a packet's raw may hold, once the context is read
};

// With a Sink, the packets and messages go to it and Out.Events stays empty.
bool ParseText(std::string_view Text, TRecording& Out, TParseError& Error,
               TEventSink* Sink = nullptr);
// Reads a file in large blocks; lines longer than kMaxLineBytes are refused
// before they are held.
bool ReadRecordingFile(const std::string& Path, TRecording& Out, TParseError& Error,
                       TEventSink* Sink = nullptr);
// The same from a file already open, from where it stands; Path names it in
// the messages.
bool ReadRecordingStream(std::FILE* File, const std::string& Path, TRecording& Out,
                         TParseError& Error, TEventSink* Sink = nullptr);
// The first line of a file, for telling a recording from a --json dump.
bool LooksLikeRecording(std::string_view Text);

}  // namespace recording
