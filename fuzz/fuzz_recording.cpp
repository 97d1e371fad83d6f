// Fuzzes the recording reader and --diff: both read files that come from
// other people. The input is one recording, or two texts split at the first
// zero byte for the comparison (recordings or --json dumps). The reader's
// quick road for packet lines must take and refuse exactly what its full
// reader does, with the same values and words, and a sink must get the
// events the recording would hold. Built natively with clang, libFuzzer,
// AddressSanitizer and UndefinedBehaviorSanitizer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Diff.h"
#include "RecordingFile.h"

namespace {

struct TKeep final : recording::TEventSink {
  std::vector<recording::TEvent> Events;
  void Event(const recording::TRecording&, const recording::TEvent& E) override {
    Events.push_back(E);
  }
};

// Both roads over the same lines, line by line.
void CompareRoads(std::string_view Text) {
  recording::TParser Full, Both;
  Full.Quick = false;
  std::size_t At = 0;
  bool Going = true;
  while (Going && At < Text.size()) {
    std::size_t End = Text.find('\n', At);
    if (End == std::string_view::npos) End = Text.size();
    const std::string_view Line = Text.substr(At, End - At);
    recording::TEvent Quick;
    const bool QuickTook = recording::QuickPacketLine(Line, Quick);
    const std::size_t Before = Full.Result().Events.size();
    Going = Full.Line(Line);
    if (Both.Line(Line) != Going) __builtin_trap();
    // What the quick road takes, the full reader takes as the same packet,
    // wherever the parser's state lets a packet in.
    if (QuickTook && Going &&
        (Full.Result().Events.size() != Before + 1 || Quick != Full.Result().Events.back()))
      __builtin_trap();
    At = End + 1;
  }
  if (Going && Full.Finish() != Both.Finish()) __builtin_trap();
  if (Full.Error().Text() != Both.Error().Text()) __builtin_trap();
  const auto& A = Full.Result().Events;
  const auto& B = Both.Result().Events;
  if (A.size() != B.size()) __builtin_trap();
  for (std::size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  CompareRoads(Text);
  recording::TRecording Recording;
  recording::TParseError Error;
  if (recording::ParseText(Text, Recording, Error)) {
    recording::TRecording Streamed;
    TKeep Sink;
    if (!recording::ParseText(Text, Streamed, Error, &Sink) || !Streamed.Events.empty() ||
        Sink.Events.size() != Recording.Events.size())
      __builtin_trap();
    for (std::size_t I = 0; I < Sink.Events.size(); ++I)
      if (Sink.Events[I] != Recording.Events[I]) __builtin_trap();
    // What was read writes back to lines that read again.
    std::string Again = recording::HeaderLine(Recording.Header) + "\n" +
                        recording::LibraryLine("driver", Recording.Driver) + "\n";
    for (const auto& Item : Recording.Items) Again += recording::ItemLine(Item) + "\n";
    if (Recording.Context) Again += recording::ContextLine(*Recording.Context) + "\n";
    for (const auto& Event : Recording.Events) Again += recording::EventLine(Event) + "\n";
    Again += recording::EndLine(Recording.End) + "\n";
    recording::TRecording Second;
    if (!recording::ParseText(Again, Second, Error)) __builtin_trap();
  } else if (Error.Message.empty()) {
    __builtin_trap();  // every refusal says why
  }
  const std::size_t Split = Text.find('\0');
  if (Split != std::string_view::npos) {
    const infotool::TDiffResult Diff = infotool::DiffTexts(
        "a", std::string(Text.substr(0, Split)), "b", std::string(Text.substr(Split + 1)));
    if (Diff.Outcome == infotool::TDiffResult::BadInput && Diff.Error.empty()) __builtin_trap();
  }
  return 0;
}
