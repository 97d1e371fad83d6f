// What this machine holds beside the driver's answers: the driver's files
// and the desktop's monitors.
#pragma once

#include <string>
#include <vector>

#include "RecordingFile.h"

namespace infotool {

// The file's version resource as "1.2.3.4"; empty without one.
std::string FileVersion(const std::string& Path);
// A file's size, version and whether it is Wine's own; false when it is no file.
bool Describe(const std::string& Path, recording::TLibraryFile& Out);
// The desktop's monitors in physical pixels, each with its density where
// the system tells it.
std::vector<recording::TMonitor> DesktopMonitors();
// Every wintab32.dll in the program's folder and the system folders.
std::vector<recording::TLibraryFile> StrayCopies();

}  // namespace infotool
