// Writing and reading whole files in tests. Plain C++, so the tests that
// also build natively can use it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Writes Text to Path, failing the test if it cannot; returns Path.
inline std::string WriteText(const std::string& Path, const std::string& Text) {
  std::FILE* F = std::fopen(Path.c_str(), "wb");
  EXPECT_NE(F, nullptr) << Path;
  if (F) {
    EXPECT_EQ(std::fwrite(Text.data(), 1, Text.size(), F), Text.size()) << Path;
    std::fclose(F);
  }
  return Path;
}

// The file's bytes; empty when there is no such file.
inline std::string ReadText(const std::string& Path) {
  std::string Out;
  if (std::FILE* F = std::fopen(Path.c_str(), "rb")) {
    char Buffer[65536];
    std::size_t Read;
    while ((Read = std::fread(Buffer, 1, sizeof(Buffer), F)) > 0) Out.append(Buffer, Read);
    std::fclose(F);
  }
  return Out;
}
