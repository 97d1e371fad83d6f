// Folders for the tool's output, named in UTF-8 and made with wide calls.
#pragma once

#include <windows.h>

#include <string>

namespace infotool {

// A loaded module's file (null: the program's own) in UTF-8, read with the
// wide call; empty when the system does not say.
std::string ModulePath(HMODULE Module);

// Makes Dir and every missing folder above it. An existing folder (a drive
// root too) is fine. False with Error naming the folder that could not be
// made and the system's reason.
bool MakeFolders(const std::string& Dir, std::string& Error);

// Dir\Name, without doubling the separator after a drive root ("C:\").
std::string JoinPath(const std::string& Dir, const std::string& Name);

// The current folder, in full (empty if the system does not say).
std::string CurrentFolder();

// The user's Documents folder (empty if the system does not say).
std::string DocumentsFolder();

// A new folder for one check under Parent, named after the local time
// ("2026-12-16 14-05", then "2026-12-16 14-05 (2)" within the same minute).
bool MakeCheckFolder(const std::string& Parent, std::string& Made, std::string& Error);

// The system's message for an error code, in UTF-8, without its line end.
std::string SystemMessage(unsigned long Code);

}  // namespace infotool
