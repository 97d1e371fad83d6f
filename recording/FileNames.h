// File names are UTF-8 everywhere inside the programs and UTF-16 at the
// system: an ANSI call cannot name "Łódź.rec" on most code pages, and
// best-fit mapping would quietly write another file. No Windows header, so
// the recording reader and the report stay screen-free.
#pragma once

#include <cstdio>
#include <string>

namespace filenames {

// UTF-16 (in wchar_t) from UTF-8, and back. Bytes that are not UTF-8 come
// out as U+FFFD, as do unpaired surrogates the other way.
std::wstring Utf8ToWide(const std::string& Utf8);
std::string WideToUtf8(const std::wstring& Wide);

// std::fopen for a UTF-8 file name.
std::FILE* OpenFile(const std::string& Utf8Path, const char* Mode);

// Why OpenFile failed, in the C library's words for Errno (the errno it
// left), said plainly where that would mislead: the path is a folder, or the
// folder it names is not there.
std::string OpenFailure(const std::string& Utf8Path, int Errno);

}  // namespace filenames
