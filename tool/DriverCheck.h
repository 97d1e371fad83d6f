// The driver measured against the interface programs rely on, rule by rule:
// what the interface says, what this driver did, and whom a deviation hurts.
// These are the rules that need no pen: the library, the items, the counts,
// the default contexts, contexts of the check's own, the queue and the time
// every call takes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Document.h"

namespace infotool {

enum class TRuleVerdict : std::uint8_t { Ok, Deviates, NotMeasured };
const char* RuleVerdictName(TRuleVerdict Verdict);  // "ok", "deviates", "not measured"

struct TRuleRow {
  std::string Key;        // stable, for scripts and comparisons: "items.overrun"
  std::string Rule;       // in plain words
  std::string Interface;  // what the interface says
  std::string Seen;       // what this driver did, with the values seen
  TRuleVerdict Verdict = TRuleVerdict::NotMeasured;
  std::string Hurts;  // whom a deviation hurts
};

struct TDriverCheck {
  std::string Library;  // the file that answered
  std::vector<TRuleRow> Rows;
  double Seconds = 0;
  bool Done = false;  // false: a call never returned, and the rows after it are not measured
};

// Every rule without the pen, on the bound driver. Filled in place, so that a
// call that never returns leaves the rows found before it. The driver is left
// as it was found: the only contexts opened are the check's own, all closed.
void CheckDriverWithoutPen(TDriverCheck& Check, HMODULE Library);

// A row for a call that never returned: the time rule's finding.
void MarkHung(TDriverCheck& Check, const std::string& Call, unsigned Seconds);

std::string DriverCheckText(const TDriverCheck& Check);
TValue DriverCheckDocument(const TDriverCheck& Check, const std::string& ProgramVersion);

// --driver-check: the rules, as text or as one JSON document; the exit code.
int RunDriverCheck(HMODULE Library, bool Json, const std::string& ProgramVersion);

}  // namespace infotool
