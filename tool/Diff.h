// Comparing two recordings, or two --json dumps: what differs, by name,
// with both values. Plain C++: no Windows header.
#pragma once

#include <string>

namespace infotool {

struct TDiffResult {
  enum TOutcome { Equal, Different, BadInput } Outcome = Equal;
  std::string Text;   // the report, for standard output
  std::string Error;  // for BadInput: which file and why
};

// Reads both files; recordings are told from dumps by their first line.
TDiffResult DiffFiles(const std::string& PathA, const std::string& PathB);
// The same over texts already read, named for the messages.
TDiffResult DiffTexts(const std::string& NameA, const std::string& TextA, const std::string& NameB,
                      const std::string& TextB);

}  // namespace infotool
