// Comparing two recordings, or two --json dumps: what differs, by name,
// with both values. Plain C++: no Windows header.
#pragma once

#include <functional>
#include <string>

namespace infotool {

struct TDiffResult {
  enum TOutcome { Equal, Different, BadInput } Outcome = Equal;
  std::string Text;   // the report, for standard output
  std::string Error;  // for BadInput: which file and why
};

// A driver's ANSI text as UTF-8: the conversion the dump uses, for the
// texts of recorded items. Null: their bytes are shown as they are, those
// that are not UTF-8 as \xNN.
using TToUtf8 = std::function<std::string(const std::string&)>;

// Reads both files; recordings are told from dumps by their first line.
// Every text from the files is shown with its control characters escaped.
TDiffResult DiffFiles(const std::string& PathA, const std::string& PathB,
                      const TToUtf8& ToUtf8 = nullptr);
// The same over texts already read, named for the messages.
TDiffResult DiffTexts(const std::string& NameA, const std::string& TextA, const std::string& NameB,
                      const std::string& TextB, const TToUtf8& ToUtf8 = nullptr);

}  // namespace infotool
