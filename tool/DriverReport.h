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
  std::uint32_t Devices = 0;  // as the driver reports the count
};

// Reads everything through WinTab.WTInfoA, which must be bound.
TDriverReport ReadDriverReport(const std::string& ProgramVersion, const std::string& LibraryPath);

// One item rendered by its kind; exposed for the watch's header.
TValue AxisValue(const void* Bytes, std::size_t Size);

}  // namespace infotool
