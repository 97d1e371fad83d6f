// A recording as the recorder writes one: its lines, from the recorder's own
// line writers. Plain C++, so the tests that also build natively can use it.
#pragma once

#include <string>

#include "RecordingFile.h"

inline std::string Written(const recording::TRecording& R) {
  std::string Text =
      recording::HeaderLine(R.Header) + "\n" + recording::LibraryLine("driver", R.Driver) + "\n";
  for (const auto& Copy : R.Copies) Text += recording::LibraryLine("copy", Copy) + "\n";
  for (const auto& Monitor : R.Monitors) Text += recording::MonitorLine(Monitor) + "\n";
  for (const auto& Item : R.Items) Text += recording::ItemLine(Item) + "\n";
  for (const auto& Rule : R.Rules) Text += recording::RuleLine(Rule) + "\n";
  if (R.Context) Text += recording::ContextLine(*R.Context) + "\n";
  for (const auto& E : R.Events) Text += recording::EventLine(E) + "\n";
  return Text + recording::EndLine(R.End) + "\n";
}
