// Where the console tool writes: data to standard output, errors to
// standard error, each line flushed so that a pipe sees it at once.
#pragma once

#include <string>

namespace infotool {

void DataLine(const std::string& Line);
void DataText(const std::string& Text);
void ErrorLine(const std::string& Line);
// The driver's text, in the system's ANSI code page, as UTF-8.
std::string ToUtf8(const std::string& Ansi);

}  // namespace infotool
