// The health check's report: one HTML page with its styles and plots inline
// (SVG), nothing fetched, readable offline and small enough to attach.
// Plain C++: no Windows header.
#pragma once

#include <string>

#include "Analysis.h"

namespace analysis {

std::string ReportHtml(const TAnalysis& A);

// A figure as the report names it: in plain words, with the names it has
// in Wintab and in the figure itself as small print, and what its "look"
// means and asks of the user, from docs/verdicts.md (empty if that table
// has no row for it).
struct TFigureWords {
  std::string Plain, Wintab, Advice;
};
TFigureWords WordsFor(const TFigure& F);

// The console's closing lines: Wine's own driver, if it answered, and each
// figure to look at with what to do.
std::string LookText(const TAnalysis& A);

}  // namespace analysis

namespace analysis {

// What the console tool's --analyze and --report print and return.
struct TFileResult {
  int Exit = 0;  // 0 done (also when some verdicts are "look"), 1 OUT cannot be written,
                 // 6 a bad or unreadable recording
  std::string Out, Error;
};

TFileResult AnalyzeFile(const std::string& Path);
TFileResult ReportFile(const std::string& Path, const std::string& OutPath);

}  // namespace analysis
