/*
 * Converts file names between UTF-8 and wide strings, opens files by UTF-8 path and puts a failed
 * open into words. Both converters work one code point at a time and write U+FFFD for a sequence
 * they refuse, so neither reports an error to its caller. On Windows, opening and the folder test
 * go through Utf8ToWide to the wide runtime calls; elsewhere the path's bytes reach the system
 * unchanged.
 */
#include "FileNames.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace filenames {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// With a 16-bit wchar_t, a code point from 0x10000 up becomes a surrogate pair: 0x1F600 less
// 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
void AppendWide(std::wstring& Out, char32_t C) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (C >= 0x10000) {
      C -= 0x10000;
      Out.push_back(static_cast<wchar_t>(0xD800 + (C >> 10)));
      Out.push_back(static_cast<wchar_t>(0xDC00 + (C & 0x3FF)));
      return;
    }
  }
  Out.push_back(static_cast<wchar_t>(C));
}

// Does no range check: C must not exceed 0x10FFFF, which WideToUtf8 ensures before the call.
void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

}  // namespace

std::wstring Utf8ToWide(const std::string& Utf8) {
  std::wstring Out;
  Out.reserve(Utf8.size());
  const auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  const auto* End = P + Utf8.size();
  while (P < End) {
    const unsigned char Lead = *P++;
    if (Lead < 0x80) {
      Out.push_back(static_cast<wchar_t>(Lead));
      continue;
    }
    // The sequence's length and the smallest code point it may carry, so
    // that overlong forms are refused.
    int More = 0;
    char32_t C = 0, Least = 0;
    if ((Lead & 0xE0) == 0xC0) {
      More = 1, C = Lead & 0x1F, Least = 0x80;
    } else if ((Lead & 0xF0) == 0xE0) {
      More = 2, C = Lead & 0x0F, Least = 0x800;
    } else if ((Lead & 0xF8) == 0xF0) {
      More = 3, C = Lead & 0x07, Least = 0x10000;
    } else {
      // A stray continuation byte or a lead of 0xF8 and up costs one replacement, and decoding
      // resumes at the next byte.
      AppendWide(Out, kReplacement);
      continue;
    }
    int Taken = 0;
    // Stops in front of a byte that doesn't continue the sequence, so that byte is read as a new
    // lead: E2 82 41 gives U+FFFD, then "A".
    while (Taken < More && P < End && (*P & 0xC0) == 0x80) {
      C = (C << 6) | (*P++ & 0x3F);
      ++Taken;
    }
    // C0 AF, for example, decodes to 0x2F, below the least 0x80 for two bytes, so it becomes
    // U+FFFD and not a slash.
    const bool Valid =
        Taken == More && C >= Least && C <= 0x10FFFF && !(C >= 0xD800 && C <= 0xDFFF);
    AppendWide(Out, Valid ? C : kReplacement);
  }
  return Out;
}

std::string WideToUtf8(const std::wstring& Wide) {
  std::string Out;
  Out.reserve(Wide.size());
  for (std::size_t I = 0; I < Wide.size(); ++I) {
    char32_t C = static_cast<char32_t>(Wide[I]);
    if constexpr (sizeof(wchar_t) == 2) {
      C &= 0xFFFF;
      if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Wide.size() &&
          (static_cast<char32_t>(Wide[I + 1]) & 0xFC00) == 0xDC00) {
        C = 0x10000 + ((C - 0xD800) << 10) +
            ((static_cast<char32_t>(Wide[I + 1]) & 0xFFFF) - 0xDC00);
        // The low half is already in C; without this step it would be read again as a lone
        // surrogate.
        ++I;
      } else if (C >= 0xD800 && C <= 0xDFFF) {
        C = kReplacement;
      }
    }
    if (C > 0x10FFFF) C = kReplacement;
    AppendUtf8(Out, C);
  }
  return Out;
}

std::FILE* OpenFile(const std::string& Utf8Path, const char* Mode) {
#ifdef _WIN32
  std::wstring WideMode;
  for (const char* M = Mode; *M; ++M) WideMode.push_back(static_cast<wchar_t>(*M));
  return _wfopen(Utf8ToWide(Utf8Path).c_str(), WideMode.c_str());
#else
  return std::fopen(Utf8Path.c_str(), Mode);
#endif
}

namespace {

bool IsFolder(const std::string& Utf8Path) {
#ifdef _WIN32
  struct _stat64 Info;
  return _wstat64(Utf8ToWide(Utf8Path).c_str(), &Info) == 0 && (Info.st_mode & _S_IFDIR);
#else
  struct stat Info;
  return stat(Utf8Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
#endif
}

}  // namespace

// Errno is the value from the failed open, passed in because the folder checks here can overwrite
// errno.
std::string OpenFailure(const std::string& Utf8Path, int Errno) {
  // The system refuses a folder as "access denied", which sends the user
  // looking for permissions.
  if (IsFolder(Utf8Path)) return "it is a folder, not a file";
  if (Errno == ENOENT) {
    const std::size_t Cut = Utf8Path.find_last_of("\\/");
    // A bare name, or one directly under a leading separator, has no parent to test and gets the
    // system's text.
    if (Cut != std::string::npos && Cut > 0) {
      std::string Parent = Utf8Path.substr(0, Cut);
      // "C:" alone is the drive's current folder; its root is meant.
      if (Parent.size() == 2 && Parent[1] == ':') Parent += Utf8Path[Cut];
      if (!IsFolder(Parent)) return "no such folder: " + Parent;
    }
  }
  const char* Text = std::strerror(Errno);
  return Text && *Text ? std::string(Text) : "error " + std::to_string(Errno);
}

}  // namespace filenames
