// A recording's text, read and analysed as the tool does; a text that does
// not read is a test failure.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Analysis.h"
#include "RecordingFile.h"

inline analysis::TAnalysis AnalyzeText(const std::string& Text) {
  recording::TRecording Rec;
  recording::TParseError Error;
  EXPECT_TRUE(recording::ParseText(Text, Rec, Error)) << Error.Text();
  return analysis::Analyze(Rec);
}
