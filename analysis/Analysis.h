// The tablet health check's figures and verdicts, computed from a parsed
// recording: timing, noise of a still pen, pressure, tilt and the mapping
// onto the screen, each with the reference it is judged against. Plain C++:
// no Windows header, so tests and the fuzzer run it natively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RecordingFile.h"

namespace analysis {

enum class TVerdict { Ok, Look, NotMeasured };
const char* VerdictName(TVerdict V);  // "ok", "look", "not measured"

struct TFigure {
  std::string Key;    // stable name for scripts and tests: "rate_hz"
  std::string Group;  // "timing", "noise", "pressure", "tilt", "mapping"
  std::string Name;   // what a person reads: "report rate"
  bool Measured = false;
  double Value = 0;  // in Unit; meaningful only when measured
  std::string Unit;  // "Hz", "mm", "levels", ...
  std::string Text;  // the value as shown, with its spread where there is one
  std::string How;   // how it was measured
  TVerdict Verdict = TVerdict::NotMeasured;
  std::string Reference;  // what "ok" means
  std::string Source;     // where the reference comes from
};

// Noise of the still pen in one cell of a 3 x 3 grid over the plots' frame.
struct TRegionNoise {
  int Windows = 0;   // still windows whose mean lies in this cell
  double RmsMm = 0;  // mean over those windows
};

// Summaries for the report's plots, bounded in size whatever the length.
struct TPlots {
  // The frame of the trace and the regions: the input area of the context
  // the recording program opened, whose output units its packets come in,
  // whatever area the system context (the cursor's) maps; its width and
  // height in mm, or in device units where the device states no size.
  // Without a recorded context, the device's axes.
  double AreaW = 0, AreaH = 0;
  bool AreaMm = false, AreaOfContext = false;
  // The trace while touching, thinned to at most kMaxTracePoints; x, y in
  // the frame's fractions (0..1, y down), pressure as a fraction of the range.
  struct TPoint {
    float X, Y, Pressure;
    bool Start;  // a new stroke begins here
  };
  std::vector<TPoint> Trace;
  // Pressure over time: per time bin, the highest pressure (fraction) and whether the pen touched.
  std::vector<float> PressureMax;
  std::vector<bool> Touching;
  double DurationS = 0;
  std::vector<double> ContactStartsS;  // at most kMaxContacts, for marks
  // Intervals: bin edges in ms (Edges.size() == Counts.size() + 1); the last bin holds the rest.
  std::vector<double> IntervalEdgesMs;
  std::vector<std::uint64_t> IntervalCounts;
  TRegionNoise Regions[3][3];
  // Tilt: azimuth (degrees, 0 = up, clockwise) and altitude (degrees above the surface), thinned.
  std::vector<std::pair<float, float>> Tilt;
};

inline constexpr std::size_t kMaxTracePoints = 6000;
inline constexpr std::size_t kPressureBins = 600;
inline constexpr std::size_t kMaxContacts = 400;
inline constexpr std::size_t kMaxTiltPoints = 1500;

// The system context's mapping, for the figures and the plot.
struct TMapping {
  bool Known = false;
  const char* From = "";  // which record it was read from
  // The whole tablet and the input area, in device units.
  double TabletW = 0, TabletH = 0, InX = 0, InY = 0, InW = 0, InH = 0;
  double MmPerUnitX = 0, MmPerUnitY = 0;  // 0: the device states no physical size
  // The output area on the screen, in pixels.
  double OutX = 0, OutY = 0, OutW = 0, OutH = 0;
  double Distortion = 0;  // output aspect over input aspect, minus 1
  // The desktop's monitors, in pixels, where the recording lists them.
  struct TScreen {
    double X, Y, W, H;
    std::uint32_t Dpi;  // 0: not known
    bool Primary;
  };
  std::vector<TScreen> Monitors;
};

struct TIdentity {
  std::string Device, Driver, DriverVersion, WintabId, SpecVersion, ImplVersion, Os, Wine, Program,
      Date;
  std::uint32_t Bits = 0;
  std::string Hung;          // the driver call the session ended on, which never returned
  bool WineBuiltin = false;  // Wine's own wintab32 answered, not the file named
};

// What a recording that ended on a hung driver says of it; empty otherwise.
std::string HungText(const TIdentity& I);

// One step of a guided check and what its own packets showed.
struct TStepSeen {
  unsigned Number = 0;
  std::string Instruction;
  std::string Outcome;  // "done", "skipped", "nothing seen", "not reached"
  std::string Seen;     // "hovering, touching, pressure up to 41 %", or "no packet"
};

struct TAnalysis {
  TIdentity Identity;
  // The check's steps, where the recording is a check's; figures tied to a
  // step are judged by what was done in it.
  std::vector<TStepSeen> Steps;
  // The driver check's rules, as the recording's check judged them; none
  // outside a check. Their texts are shown as the file has them.
  std::vector<recording::TRule> DriverRules;
  std::vector<TFigure> Figures;
  TPlots Plots;
  TMapping Mapping;
  std::uint64_t Packets = 0;

  const TFigure* Find(std::string_view Key) const;
};

TAnalysis Analyze(const recording::TRecording& Rec);
// Reads a recording file and analyses it in the same pass, keeping of each
// packet only what the figures use: the same figures as Analyze over the
// file's recording, for a fraction of the memory.
bool AnalyzeRecordingFile(const std::string& Path, TAnalysis& Out, recording::TParseError& Error);
// The same over a recording's text.
bool AnalyzeRecordingText(std::string_view Text, TAnalysis& Out, recording::TParseError& Error);

// What a recording without a single packet says of it, first.
std::string NoPacketText();

// The verdicts as console lines: one figure a line, the check's steps where
// it was one, the driver's rules that deviate and their count, then a count
// of each verdict.
std::string VerdictText(const TAnalysis& A);

}  // namespace analysis
