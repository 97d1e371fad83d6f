// --driver-check against drivers whose truth is known: the simulated driver
// follows the interface, and each of its habits breaks one rule.
#include <algorithm>
#include <map>
#include <set>

#include "RecordingFile.h"
#include "ToolRunner.h"

namespace {

// Starts the tool as a program of its own against a simulated driver whose setup string switches
// on one habit, then compares the verdict of each rule with the one the habit should cause. The
// verdicts come by three routes: the JSON output, read into maps by rule key; the text output,
// matched line by line; and the rules stored in a recording. The case tables pair a habit with the
// rule keys it must break, so a failure names both the case and the rule. The runs share no state
// but the recording's path, which each watch case uses again.
struct TCheckRun {
  ToolRun Run;
  std::map<std::string, std::string> Verdicts;  // by rule key
  std::map<std::string, std::string> Seen;
};

// Indexes the JSON rows by rule key, so callers need not know their order; Exe selects which copy
// of the program runs.
TCheckRun DriverCheck(const std::vector<EnvSetting>& Settings,
                      const std::string& Exe = ExeDir() + "PelkWinTabInfo.exe") {
  TCheckRun C;
  C.Run = RunTool("--driver-check --json", Settings, Exe);
  recording::TJson Root;
  std::string Error;
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning
  // TCheckRun cannot do.
  EXPECT_TRUE(ReadJson(C.Run.Out, Root, Error)) << Error << "\n" << C.Run.Out << C.Run.Err;
  const recording::TJson* Rules = JsonAt(Root, "driverCheck.rules");
  // Without the rules both maps stay empty, so callers must check for that; a loop over no
  // verdicts would pass without testing anything.
  if (!Rules) return C;
  for (const recording::TJson& Rule : Rules->Items) {
    const std::string Key = Canonical(Rule.Find("key"));
    C.Verdicts[Key] = Canonical(Rule.Find("verdict"));
    C.Seen[Key] = Canonical(Rule.Find("seen"));
  }
  return C;
}

// Builds the failure message, one line a rule in key order. at() finds every key because
// DriverCheck fills both maps together.
std::string Report(const TCheckRun& C) {
  std::string Out;
  for (const auto& [Key, Verdict] : C.Verdicts)
    Out += Key + ": " + Verdict + ": " + C.Seen.at(Key) + "\n";
  return Out;
}

// Each habit makes its rows deviate and no other; the plain driver, none.
TEST(DriverCheck, EachHabitMakesItsOwnRowsDeviate) {
  // A missing entry point needs a different driver library, so those cases run a copy of the
  // program from the folder of that driver variant.
  const std::string Root = ExeDir() + "..\\";
  const struct {
    const char* Name;
    std::string Setup;
    std::set<std::string> Deviate;
    std::string Exe;
  } Cases[] = {
      {"the plain driver", "", {}},
      {"a size query larger than the read", "quirk=1,4,4,4,2,0", {"items.size"}},
      {"a read past the size", "quirk=2,3,4,24,4,0", {"items.overrun"}},
      {"a read that faults", "quirk=2,3,4,4,4,1", {"items.faults"}},
      {"a text without its zero", "nonul=100,1", {"items.text"}},
      {"a UINT item of two bytes", "quirk=2,3,2,2,2,0", {"items.types"}},
      {"a largest-item size too small", "quirk=0,0,8,8,8,0", {"items.category"}},
      {"one device more than answer", "u32=1,4,2", {"counts.devices"}},
      {"cursors numbered from 1", "cursorsfrom=1", {"counts.cursors"}},
      {"one context in the count, two open", "u32=1,6,1", {"counts.contexts"}},
      {"an extension more than answer", "u32=1,9,2", {"counts.extensions"}},
      {"a stale digitizing record", "staledefault=3", {"defaults.digitizing"}},
      {"a stale system record", "staledefault=4", {"defaults.system"}},
      {"defaults asking for pressure the device lacks", "u32=100,6,511", {"defaults.pktdata"}},
      {"a system context over half the screen", "u32=4,31,640", {"defaults.output"}},
      {"contexts refused", "fail=WTOpenA", {"context.digitizing", "context.system"}},
      {"fields granted beyond the asked", "grantadd=8192", {"context.granted"}},
      {"WTSetA refused", "fail=WTSetA", {"context.set"}},
      {"WTSetA ignored", "setignored=1", {"context.set"}},
      {"WTOverlap refused", "fail=WTOverlap", {"context.enable"}},
      {"no context messages", "nocontextmessages=1", {"context.messages"}},
      {"one context at a time", "onecontext=1", {"context.second"}},
      {"closed handles answer", "closedanswers=1", {"context.closed"}},
      {"a message for a closed context", "messagesafterclose=1", {"context.afterclose"}},
      {"no queue", "noqueue=1", {"queue.size"}},
      {"a queue size that is not kept", "queuesetlies=1", {"queue.resize"}},
      {"a slow call", "slow=WTOverlap,1100", {"time.calls"}},
      {"no WTEnable", "", {"library.window"}, Root + "simtab-no-WTEnable\\PelkWinTabInfo.exe"},
      {"no WTDataPeek", "", {"library.exports"}, Root + "simtab-no-WTDataPeek\\PelkWinTabInfo.exe"},
  };
  // Gathers every rule key the runs report. A rule added to the tool therefore fails the final
  // loop until some case breaks it or it is exempted there.
  std::set<std::string> Keys;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // An empty Exe must leave the argument out; passing it on would replace the default path with
    // an empty one.
    const TCheckRun Run =
        C.Exe.empty() ? DriverCheck(Simulated(C.Setup)) : DriverCheck(Simulated(C.Setup), C.Exe);
    // Deviations do not make the tool fail: the exit code is 0 even when rules are broken. A
    // failure here ends the whole test, not just this case.
    ASSERT_EQ(Run.Run.Exit, 0u) << Run.Run.Err;
    ASSERT_FALSE(Run.Verdicts.empty()) << Run.Run.Out;
    for (const auto& [Key, Verdict] : Run.Verdicts) {
      Keys.insert(Key);
      // Three levels of strictness. A listed rule must deviate; with the plain driver every rule
      // must be ok; under a habit the other rules may also be "not measured". For "no queue",
      // queue.size must deviate, while queue.resize may be ok or not measured. The Exe test keeps
      // the missing-export cases, whose Setup is also empty, out of the plain driver's branch.
      if (C.Deviate.count(Key))
        EXPECT_EQ(Verdict, "deviates") << Key << "\n" << Report(Run);
      else if (C.Setup.empty() && C.Exe.empty())
        EXPECT_EQ(Verdict, "ok") << Key << "\n" << Report(Run);
      else
        EXPECT_NE(Verdict, "deviates") << Key << "\n" << Report(Run);
    }
  }
  // Every rule has a driver that breaks it, but those whose truth is the machine's files.
  std::set<std::string> Broken;
  for (const auto& C : Cases) Broken.insert(C.Deviate.begin(), C.Deviate.end());
  for (const std::string& Key : Keys) {
    if (Key != "library.file" && Key != "library.otherwidth" && Key != "library.beside") {
      EXPECT_TRUE(Broken.count(Key)) << "no case breaks " << Key;
    }
  }
}

// The text form: the counts first, then a row a rule, a deviation with what
// the interface says and whom it hurts; within the watchdog's time a call
// that never returns ends the check with the rows found before it.
TEST(DriverCheck, TextSaysWhatDeviatesAndAHungCallEndsIt) {
  // With two cursors numbered from 1, cursors 1 and 2 answer. The count of 2 allows only 0 and 1,
  // so cursor 2 is the one reported beyond it.
  const ToolRun Run = RunTool("--driver-check", Simulated("cursorsfrom=1"));
  ASSERT_EQ(Run.Exit, 0u) << Run.Err;
  const std::vector<std::string> Out = Lines(Run.Out);
  // Guards the fixed indexes below, which would read past the end of a shorter output.
  ASSERT_GT(Out.size(), 3u);
  EXPECT_EQ(Out[0].rfind("The driver check of ", 0), 0u) << Run.Out;
  // The counts add up to 31 rules, so adding or removing a rule changes this line. The comparison
  // stops before the elapsed time, which varies.
  EXPECT_EQ(Out[1].rfind("30 ok, 1 deviates, 0 not measured, in ", 0), 0u) << Run.Out;
  // The deviating row, then what the interface says and whom it hurts.
  const std::vector<std::string> Row = {
      "deviates     Cursors counted: IFC_NCURSORS says 2; cursors answering: 1, 2, beyond the "
      "count: 2",
      "             the interface: cursors are numbered 0 to IFC_NCURSORS - 1",
      "             hurts: programs that count cursors from 0 never see the last one (often the "
      "eraser)"};
  // The three lines must match whole and stand next to each other, but may appear anywhere in the
  // output.
  EXPECT_NE(std::search(Out.begin(), Out.end(), Row.begin(), Row.end()), Out.end()) << Run.Out;

  // The timeout is in seconds: the 1 set here is the "1 s" in the message expected below. It also
  // keeps the test from waiting long on the blocked call.
  const ToolRun Hung = RunTool(
      "--driver-check", {{"SIMTAB_SETUP", "block=WTSetA,1"}, {"PELKWINTABINFO_TIMEOUT", "1"}});
  // A hung call has its own exit code, unlike a finished check with deviations, which gives 0.
  EXPECT_EQ(Hung.Exit, 4u) << Hung.Err;
  EXPECT_NE(
      Hung.Out.find("deviates     Every call answers at once: WTSetA did not return within 1 s; "
                    "the check ended there"),
      std::string::npos)
      << Hung.Out;
  // Found before the hung call, and not after it.
  EXPECT_NE(Hung.Out.find("ok           A new context has a queue"), std::string::npos) << Hung.Out;
  // Rules the check did not reach still get a row that says why, instead of vanishing from the
  // output.
  EXPECT_NE(Hung.Out.find("not measured A system context opens: the check ended before it"),
            std::string::npos)
      << Hung.Out;
  EXPECT_NE(Hung.Err.find("did not return from WTSetA"), std::string::npos) << Hung.Err;
}

// The watch's own rules, from how the driver hands out the packets, through
// the recorder: the plain driver keeps them all; each habit breaks its own.
TEST(DriverCheck, TheWatchJudgesHowPacketsAreHandedOut) {
  const std::string File = ExeDir() + "driver-check-watch.rec";
  const struct {
    const char* Name;
    const char* Setup;
    const char* Deviates;
  } Cases[] = {
      {"the plain driver", "", nullptr},
      {"WTPacket writing past the packet", "packetoverrun=8", "pen.packetsize"},
      {"WT_PACKET naming another handle", "packetlparam=1", "pen.lparam"},
      {"a packet handed out twice", "retake=1", "pen.retake"},
      {"WTDataPeek giving other bytes", "datapeekwrong=1", "pen.readers"},
      {"packets naming another context", "pkcontextwrong=1", "pen.pkcontext"},
      {"getters leaving the packet queued", "getkeeps=1", "pen.readers"},
      {"packets while disabled", "enableignored=1", "pen.enable"},
      {"a queue that overflows silently", "queueerrnever=1", "pen.queuefull"},
  };
  // Every case looks up all seven keys, so a habit that disturbs a neighbouring rule fails too.
  // Two habits share pen.readers.
  const char* const Keys[] = {"pen.lparam",  "pen.packetsize", "pen.retake",   "pen.pkcontext",
                              "pen.readers", "pen.enable",     "pen.queuefull"};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // All cases write to the same path. Without this, a run that wrote nothing could be judged by
    // the recording of the case before it.
    DeleteFileA(File.c_str());
    // The packet stream comes first in every setup, since these rules are judged from packets; the
    // semicolon separates it from the habit. The quotes keep a path with spaces as one argument.
    const ToolRun Run = RunTool("--record \"" + File + "\" --seconds 2 --driver-check",
                                Simulated(std::string("stream=600,400;") + C.Setup));
    ASSERT_EQ(Run.Exit, 0u) << Run.Err;
    recording::TRecording Rec;
    recording::TParseError Error;
    ASSERT_TRUE(recording::ReadRecordingFile(File, Rec, Error)) << Error.Text();
    for (const char* Key : Keys) {
      const auto It = std::find_if(Rec.Rules.begin(), Rec.Rules.end(),
                                   [&](const recording::TRule& R) { return R.Key == Key; });
      // Fatal, because It is dereferenced below and the end iterator must not be.
      ASSERT_NE(It, Rec.Rules.end()) << Key;
      // The null test comes first, as a std::string cannot be built from a null pointer. Building
      // one makes the comparison one of text, not of addresses.
      const bool Expected = C.Deviates && std::string(C.Deviates) == Key;
      // Stricter than the check above: a rule the habit leaves alone must be ok, so "not measured"
      // fails here.
      EXPECT_EQ(It->Verdict, Expected ? "deviates" : "ok") << Key << ": " << It->Seen;
    }
  }
  // A fatal failure above returns before this line and leaves the file behind; the delete at the
  // start of each case clears it on the next run.
  DeleteFileA(File.c_str());
}

}  // namespace
