// The driver check's rows as text and as a JSON document, and --driver-check.
#include <cstdio>

#include "DriverCalls.h"
#include "DriverCheck.h"
#include "Output.h"
#include "RecordingFile.h"
#include "ShownText.h"

namespace infotool {
namespace {

// Uses the verdict's numeric value as the index, so the verdict values must stay within 0 to 2.
// Both callers read the slots as ok, deviates and not measured, in that order. The counts are
// added to what Out already holds, so it must come in zeroed.
void Counts(const TDriverCheck& Check, std::size_t (&Out)[3]) {
  for (const TRuleRow& R : Check.Rows) ++Out[static_cast<int>(R.Verdict)];
}

}  // namespace

// Overwrites the time.calls row and leaves the findings of the other rows as they are. If no row
// has that key, nothing changes.
void MarkHung(TDriverCheck& Check, const std::string& Call, unsigned Seconds) {
  for (TRuleRow& R : Check.Rows)
    if (R.Key == "time.calls") {
      R.Verdict = TRuleVerdict::Deviates;
      R.Seen =
          Call + " did not return within " + std::to_string(Seconds) + " s; the check ended there";
    }
}

std::string DriverCheckText(const TDriverCheck& Check) {
  std::size_t N[3] = {};
  Counts(Check, N);
  char Time[32];
  // Formatted in any case but shown for a finished check alone; one cut short gets its counts
  // without a time.
  std::snprintf(Time, sizeof(Time), "%.2f s", Check.Seconds);
  std::string Out = "The driver check of " + recording::ShownText(Check.Library) + "\n" +
                    recording::RuleCountsText(N[0], N[1], N[2]) +
                    (Check.Done ? std::string(", in ") + Time : "") + "\n\n";
  for (const TRuleRow& R : Check.Rows) {
    char Head[24];
    // Pads the verdict to 13 columns, so that the rule's name lines up with the indented lines
    // under a deviation.
    std::snprintf(Head, sizeof(Head), "%-13s", RuleVerdictName(R.Verdict));
    Out += Head + R.Rule + ": " + R.Seen + "\n";
    if (R.Verdict == TRuleVerdict::Deviates)
      Out +=
          "             the interface: " + R.Interface + "\n             hurts: " + R.Hurts + "\n";
  }
  return Out;
}

TValue DriverCheckDocument(const TDriverCheck& Check, const std::string& ProgramVersion) {
  std::size_t N[3] = {};
  Counts(Check, N);
  TValue Root = TValue::MakeObject();
  Root.Add("program", "Program", TValue::Str("PelkWinTabInfo"));
  Root.Add("version", "Version", TValue::Str(ProgramVersion));
  Root.Add("library", "Driver library", TValue::Str(Check.Library));
  // The last member added to Root, because adding another could move this one and leave C pointing
  // at the old place.
  TValue& C = Root.Add("driverCheck", "Driver check", TValue::MakeObject());
  C.Add("ok", "ok", TValue::Unsigned(N[0]));
  C.Add("deviates", "deviates", TValue::Unsigned(N[1]));
  C.Add("notMeasured", "not measured", TValue::Unsigned(N[2]));
  C.Add("done", "done", TValue::Boolean(Check.Done));
  char Seconds[32];
  std::snprintf(Seconds, sizeof(Seconds), "%.3f", Check.Seconds);
  C.Add("seconds", "seconds", TValue::Decimal(Seconds, Seconds));
  TValue& Rows = C.Add("rules", "Rules", TValue::MakeArray());
  for (const TRuleRow& R : Check.Rows) {
    TValue& Row = Rows.Push(R.Rule, TValue::MakeObject());
    Row.Add("key", "key", TValue::Str(R.Key));
    Row.Add("rule", "rule", TValue::Str(R.Rule));
    Row.Add("verdict", "verdict", TValue::Str(RuleVerdictName(R.Verdict)));
    Row.Add("seen", "seen", TValue::Str(R.Seen));
    Row.Add("interface", "interface", TValue::Str(R.Interface));
    Row.Add("hurts", "hurts", TValue::Str(R.Hurts));
  }
  return Root;
}

int RunDriverCheck(HMODULE Library, bool Json, const std::string& ProgramVersion) {
  TDriverCheck Check;
  const auto Print = [&] {
    if (Json)
      DataLine(RenderJson(DriverCheckDocument(Check, ProgramVersion), false));
    else
      DataText(DriverCheckText(Check));
  };
  // A call that never returns is the time rule's finding; what was found before it is printed.
  SetTimeoutReport([&](const std::string& Call) {
    MarkHung(Check, Call, DriverTimeoutSeconds());
    Print();
  });
  CheckDriverWithoutPen(Check, Library);
  // The handler refers to Check and Print, which are locals here, so it has to be removed before
  // they go away.
  SetTimeoutReport(nullptr);
  Print();
  // Deviations do not change the result; they are told in the output.
  return 0;
}

}  // namespace infotool
