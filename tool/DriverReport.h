// Every information item the bound driver answers, with its name.
#pragma once

#include <cstdint>
#include <string>

#include "Document.h"

namespace infotool {

// How far the report walks counts the driver gives: a count beyond these is
// capped, and the report says so.
inline constexpr std::uint32_t kMaxDevices = 16;
inline constexpr std::uint32_t kMaxCursors = 64;
inline constexpr std::uint32_t kMaxExtensions = 32;
// Longest text, and most list elements, shown of one item.
inline constexpr std::size_t kMaxTextBytes = 256;
inline constexpr std::size_t kMaxListElements = 64;

struct TDriverReport {
  TValue Root;
  TValue Notes;                  // while reading; the finished Root holds them
  bool Done = false;             // every item read
  std::uint32_t Devices = 0;     // as the driver reports the count
  bool DevicesAnswered = false;  // false: the count could not be read
  // The report to print: finished, or as far as it got with a last note.
  TValue Document(const std::string& LastNote = {}) const;
};

// Reads everything through WinTab.WTInfoA, which must be bound; the driver's
// texts are converted from its ANSI code page to UTF-8 as they are read, and
// LibraryPath is UTF-8 already. Fills the report in place: what was read
// before a driver call that never returns is there to print.
void ReadDriverReport(TDriverReport& Report, const std::string& ProgramVersion,
                      const std::string& LibraryPath);

// One item rendered by its kind; exposed for the watch's header.
TValue AxisValue(const void* Bytes, std::size_t Size);

}  // namespace infotool
