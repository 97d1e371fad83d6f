// Where the console tool writes: data to standard output, errors to
// standard error, in order. A thread of its own does the writing, so a
// console or pipe that stops taking text never stops the caller; each text
// is flushed as it is written, so a pipe sees it at once.
#pragma once

#include <string>

namespace infotool {

void DataLine(const std::string& Line);
void DataText(const std::string& Text);
void ErrorLine(const std::string& Line);  // prefixed with the program's name
void ErrorText(const std::string& Text);  // as it stands
// Waits until every text so far is written; false when the time ran out
// first (a stalled console). The process must not end before this.
inline constexpr unsigned kWaitForever = ~0u;
bool FlushOutput(unsigned TimeoutMs = kWaitForever);
// The driver's text, in the system's ANSI code page, as UTF-8.
std::string ToUtf8(const std::string& Ansi);

}  // namespace infotool
