// The simulated driver's setup commands (SIMTAB_SETUP, SimTabSetup): each
// one habit of a real driver, applied once the profile loads or at run time.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "SimTabState.h"

namespace simtab {
namespace {

// The longest a "slow" entry point sleeps: a minute, past any watchdog.
constexpr std::uint32_t kMaxSlowMs = 60000;

}  // namespace

namespace {

// Unsigned numbers of a setup command's arguments, decimal or 0x hexadecimal.
bool ParseNumbers(const std::string& text, std::vector<std::uint32_t>& out, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The last field has no comma after it, so find gives npos and min turns that into the end of
    // the text.
    const std::size_t end = std::min(text.find(',', at), text.size());
    const std::string field = text.substr(at, end - at);
    // strtoull reads an empty field as 0 and leaves stop on the terminator, so without this test
    // "1,,3" would pass as 1, 0, 3.
    if (field.empty()) return false;
    char* stop = nullptr;
    // Base 0 takes the radix from the prefix, so a leading zero means octal: "010" is 8. A minus
    // sign is accepted too: "-5" wraps, and its low 32 bits are 0xFFFFFFFB, which signed settings
    // such as xadd cast back to -5.
    const unsigned long long value = std::strtoull(field.c_str(), &stop, 0);
    if (*stop) return false;
    out.push_back(static_cast<std::uint32_t>(value));
    at = end + 1;
  }
  // Only the first count fields are looked at; whatever follows them is ignored, so "1,2,3" with a
  // count of 2 succeeds.
  return true;
}

// An entry point and a number after it ("WTOpenA,3").
bool ParseEntryAndNumber(const std::string& text, int& entry, std::uint32_t& number) {
  const std::size_t comma = text.find(',');
  std::vector<std::uint32_t> n;
  if (comma == std::string::npos || !ParseNumbers(text.substr(comma + 1), n, 1)) return false;
  // entry is written even when the name is unknown, as -1, so callers may use it as an array index
  // only after a true result.
  entry = EntryIndex(text.substr(0, comma).c_str());
  number = n[0];
  return entry >= 0;
}

// A switch: 0 off, any other number on.
bool ParseOn(const std::string& text, bool& out) {
  std::vector<std::uint32_t> n;
  if (!ParseNumbers(text, n, 1)) return false;
  out = n[0] != 0;
  return true;
}

// Applies one NAME=ARGS command to the shared state, which the caller must have locked. Each name
// occurs in one branch only and is compared before its arguments are parsed, so n is filled at
// most once, and a known name with bad arguments falls through to the final else like an unknown
// one.
bool ApplySetupCommand(const std::string& command) {
  const std::size_t equals = command.find('=');
  // An empty command counts as understood, which allows a trailing ';' or ";;" in the list.
  if (equals == std::string::npos) return command.empty();
  const std::string name = command.substr(0, equals), args = command.substr(equals + 1);
  std::vector<std::uint32_t> n;
  int entry = -1;
  std::uint32_t number = 0;
  bool on = false;
  if (name == "random" && ParseNumbers(args, n, 1)) {
    State().RandomItems = true;
    // Widening before adding 1 keeps the factor from 1 to 2^32, even for 0xFFFFFFFF. The
    // multiplier is odd, so the product modulo 2^64 is never zero.
    State().RandomState = (static_cast<std::uint64_t>(n[0]) + 1) * 0x9E3779B97F4A7C15ULL;
  } else if (name == "u32" && ParseNumbers(args, n, 3)) {
    State().Items.Set(n[0], n[1], &n[2], sizeof(n[2]));
  } else if (name == "text") {
    // With no comma at all, npos + 1 wraps to 0 and the second search fails as well, so one test
    // covers both missing commas.
    const std::size_t second = args.find(',', args.find(',') + 1);
    if (second == std::string::npos || !ParseNumbers(args.substr(0, second), n, 2)) return false;
    const std::string text = args.substr(second + 1);
    // Everything after the second comma is taken verbatim, further commas included: "text=1,2,a,b"
    // stores "a,b" in 4 bytes, counting the terminating zero. A ';' cannot be part of it, since
    // the list is split there first.
    State().Items.Set(n[0], n[1], text.c_str(), static_cast<UINT>(text.size() + 1));
  } else if (name == "remove" && ParseNumbers(args, n, 2)) {
    State().Items.Remove(n[0], n[1]);
  } else if (name == "quirk" && ParseNumbers(args, n, 6)) {
    State().Quirks[MakeKey(n[0], n[1])] = SimTabQuirk{n[2], n[3], n[4], n[5] != 0};
  } else if (name == "rate" && ParseNumbers(args, n, 1)) {
    State().PlaybackRate = n[0];
  } else if (name == "fail" && EntryIndex(args.c_str()) >= 0) {
    // Only ever switched on: unlike the 0 or 1 switches below, no setup command clears it again.
    State().Fail[EntryIndex(args.c_str())] = true;
  } else if (name == "cursorsfrom" && ParseNumbers(args, n, 1)) {
    State().Items.NumberCursorsFrom(n[0]);
  } else if ((name == "block" || name == "oom") && ParseEntryAndNumber(args, entry, number)) {
    (name == "block" ? State().BlockEntry : State().OomEntry) = entry;
    (name == "block" ? State().BlockCall : State().OomCall) = number;
  } else if (name == "queue" && ParseNumbers(args, n, 2)) {
    // Zero selects the built-in value for either number: "queue=0,10000" gives a default of 32 and
    // a maximum of 8192.
    State().DefaultQueueSize = n[0] > 0 ? std::min<int>(n[0], kMaxQueueSize) : kDefaultQueueSize;
    State().MaxQueueSize = n[1] > 0 ? std::min<int>(n[1], kMaxQueueSize) : kMaxQueueSize;
  } else if (name == "queuestubs" && ParseOn(args, on)) {
    State().StubQueues.store(on);
  } else if (name == "grant" && ParseNumbers(args, n, 1)) {
    State().GrantMask = n[0];
  } else if (name == "tipbutton" && ParseNumbers(args, n, 1)) {
    // 31 is the highest bit number of a 32-bit button mask.
    State().TipButton = std::min<UINT>(n[0], 31);
  } else if (name == "packetoverrun" && ParseNumbers(args, n, 1)) {
    State().PacketOverrun = std::min<UINT>(n[0], 1u << 16);
  } else if (name == "stream" && ParseNumbers(args, n, 2)) {
    State().OpenStreamCount = n[0];
    State().OpenStreamRate = n[1];
  } else if (name == "nonul" && ParseNumbers(args, n, 2)) {
    State().NoNul.insert(MakeKey(n[0], n[1]));
  } else if (name == "staledefault" && ParseNumbers(args, n, 1) &&
             (n[0] == WTI_DEFCONTEXT || n[0] == WTI_DEFSYSCTX)) {
    // Any category but these two fails the condition above and is refused.
    State().StaleDefault.insert(n[0]);
  } else if (name == "grantadd" && ParseNumbers(args, n, 1)) {
    State().GrantAdd = n[0];
  } else if (name == "setignored" && ParseOn(args, on)) {
    State().SetIgnored = on;
  } else if (name == "nocontextmessages" && ParseOn(args, on)) {
    State().NoContextMessages = on;
  } else if (name == "onecontext" && ParseOn(args, on)) {
    State().OneContext = on;
  } else if (name == "closedanswers" && ParseOn(args, on)) {
    State().ClosedAnswers = on;
  } else if (name == "queuesetlies" && ParseOn(args, on)) {
    State().QueueSetLies = on;
  } else if (name == "noqueue" && ParseOn(args, on)) {
    State().OpenWithoutQueue.store(on);
  } else if (name == "packetlparam" && ParseOn(args, on)) {
    State().PacketLParam = on;
  } else if (name == "retake" && ParseOn(args, on)) {
    State().Retake = on;
  } else if (name == "datapeekwrong" && ParseOn(args, on)) {
    State().DataPeekWrong = on;
  } else if (name == "pkcontextwrong" && ParseOn(args, on)) {
    State().PkContextWrong = on;
  } else if (name == "getkeeps" && ParseOn(args, on)) {
    State().GetKeeps = on;
  } else if (name == "messagesafterclose" && ParseOn(args, on)) {
    State().MessagesAfterClose = on;
  } else if (name == "enableignored" && ParseOn(args, on)) {
    State().EnableIgnored = on;
  } else if (name == "queueerrnever" && ParseOn(args, on)) {
    State().QueueErrNever = on;
  } else if (name == "statusbits" && ParseNumbers(args, n, 1)) {
    State().Bend.StatusBits = n[0];
  } else if (name == "cursoradd" && ParseNumbers(args, n, 1)) {
    State().Bend.CursorAdd = n[0];
  } else if (name == "xadd" && ParseNumbers(args, n, 1)) {
    State().Bend.XAdd = static_cast<std::int32_t>(n[0]);
  } else if (name == "pressureadd" && ParseNumbers(args, n, 1)) {
    // Kept unsigned, unlike xadd and altitudeadd: "-5" is stored as 0xFFFFFFFB.
    State().Bend.PressureAdd = n[0];
  } else if (name == "altitudeadd" && ParseNumbers(args, n, 1)) {
    State().Bend.AltitudeAdd = static_cast<std::int32_t>(n[0]);
  } else if (name == "timeback" && ParseOn(args, on)) {
    State().Bend.TimeBack = on;
  } else if (name == "serialrepeat" && ParseOn(args, on)) {
    State().Bend.SerialRepeat = on;
  } else if (name == "proximitytwice" && ParseOn(args, on)) {
    State().Bend.ProximityTwice = on;
  } else if (name == "nocsrchange" && ParseOn(args, on)) {
    State().Bend.NoCsrChange = on;
  } else if (name == "slow" && ParseEntryAndNumber(args, entry, number)) {
    // ParseEntryAndNumber has already ruled out a negative entry; "slow=WTOpenA,90000" stores
    // 60000.
    State().SlowMs[entry].store(std::min<std::uint32_t>(number, kMaxSlowMs));
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Commands run from left to right, so where two set the same value the later one wins.
bool ApplySetupLocked(const std::string& all) {
  bool understood = true;
  std::size_t at = 0;
  // The test is <= so that an empty last command still gets its turn; the loop ends because at
  // becomes size + 1 after the last one. For "a;b" at goes 0, 2, 4.
  while (at <= all.size()) {
    const std::size_t end = std::min(all.find(';', at), all.size());
    if (!ApplySetupCommand(all.substr(at, end - at))) understood = false;
    at = end + 1;
  }
  return understood;
}

std::string SetupFromEnvironment() {
  char text[4096] = {};
  const DWORD length = GetEnvironmentVariableA("SIMTAB_SETUP", text, sizeof(text));
  // On success the length excludes the terminator, so 4095 characters is the most that fits. When
  // the buffer is too small the call returns the size it needs instead, and text must not be used.
  if (length == 0 || length >= sizeof(text)) return {};
  return std::string(text, length);
}

}  // namespace simtab
