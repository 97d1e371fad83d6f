// Fuzzes the recording reader and --diff: both read files that come from
// other people. The input is one recording, or two texts split at the first
// zero byte for the comparison (recordings or --json dumps). Built natively
// with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Diff.h"
#include "RecordingFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  recording::TRecording Recording;
  recording::TParseError Error;
  if (recording::ParseText(Text, Recording, Error)) {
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
