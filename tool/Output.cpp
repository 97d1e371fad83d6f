#include "Output.h"

#include <windows.h>

#include <cstdio>

namespace infotool {

void DataText(const std::string& Text) {
  std::fwrite(Text.data(), 1, Text.size(), stdout);
  std::fflush(stdout);
}

void DataLine(const std::string& Line) { DataText(Line + "\n"); }

void ErrorLine(const std::string& Line) {
  const std::string Text = "PelkWinTabInfo: " + Line + "\n";
  std::fwrite(Text.data(), 1, Text.size(), stderr);
  std::fflush(stderr);
}

std::string ToUtf8(const std::string& Ansi) {
  if (Ansi.empty()) return {};
  const int Size = static_cast<int>(Ansi.size());
  const int Wide = MultiByteToWideChar(CP_ACP, 0, Ansi.data(), Size, nullptr, 0);
  if (Wide <= 0) return {};
  std::wstring Text(static_cast<std::size_t>(Wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, Ansi.data(), Size, Text.data(), Wide);
  const int Bytes =
      WideCharToMultiByte(CP_UTF8, 0, Text.data(), Wide, nullptr, 0, nullptr, nullptr);
  if (Bytes <= 0) return {};
  std::string Utf8(static_cast<std::size_t>(Bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), Wide, Utf8.data(), Bytes, nullptr, nullptr);
  return Utf8;
}

}  // namespace infotool
