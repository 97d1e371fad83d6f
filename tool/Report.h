// The health check's report: one HTML page with its styles and plots inline
// (SVG), nothing fetched, readable offline and small enough to attach.
// Plain C++: no Windows header.
#pragma once

#include <string>

#include "Analysis.h"

namespace analysis {

std::string ReportHtml(const TAnalysis& A);

}  // namespace analysis
