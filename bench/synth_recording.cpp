// Writes a long recording for the analysis benchmark: the health check's
// synthetic session, repeated. Built natively by scripts/bench.
//   synth_recording FILE SESSIONS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AnalysisSynth.h"

int main(int Count, char** Values) {
  if (Count != 3) {
    std::fputs("usage: synth_recording FILE SESSIONS\n", stderr);
    return 1;
  }
  analysis::TSynthProfile P;
  P.Repeat = static_cast<std::uint32_t>(std::strtoul(Values[2], nullptr, 10));
  const std::string Text = analysis::SynthRecording(P);
  std::FILE* F = std::fopen(Values[1], "wb");
  if (!F || std::fwrite(Text.data(), 1, Text.size(), F) != Text.size() || std::fclose(F) != 0) {
    std::fprintf(stderr, "cannot write %s\n", Values[1]);
    return 1;
  }
  return 0;
}
