// Fuzzes the health check's analysis and report over recordings whose every
// number comes from the input: the device's axes, the context, and packets
// with any positions, pressures, angles, buttons, serials and times the
// parser lets through. Where the recording writes to a file the reader
// takes, the analysis made as that text is read must be the same to the
// byte as the one over the recording. scripts/fuzz builds it natively with clang,
// libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and runs it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Analysis.h"
#include "RecordingFile.h"
#include "Report.h"

namespace {

template <class T>
T Take(const std::uint8_t*& Data, std::size_t& Size) {
  T Value{};
  const std::size_t N = Size < sizeof(T) ? Size : sizeof(T);
  if (N) std::memcpy(&Value, Data, N);
  Data += N;
  Size -= N;
  return Value;
}

void AddItem(recording::TRecording& R, std::uint32_t Category, std::uint32_t Index,
             const void* Bytes, std::size_t Length) {
  recording::TItem I;
  I.Category = Category;
  I.Index = Index;
  I.Reported = static_cast<std::uint32_t>(Length);
  I.Bytes.assign(static_cast<const std::uint8_t*>(Bytes),
                 static_cast<const std::uint8_t*>(Bytes) + Length);
  R.Items.push_back(std::move(I));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  recording::TRecording R;
  R.Header.Bits = 64;
  R.Driver.Path = "fuzz";
  const std::uint8_t Present = Take<std::uint8_t>(Data, Size);
  AXIS Axes[3];
  for (const std::uint32_t Index : {DVC_X, DVC_Y, DVC_NPRESSURE})
    if (Present & (1u << Index % 8)) {
      Axes[0] = Take<AXIS>(Data, Size);
      AddItem(R, WTI_DEVICES, Index, Axes, sizeof(AXIS));
    }
  if (Present & 1) {
    for (AXIS& A : Axes) A = Take<AXIS>(Data, Size);
    AddItem(R, WTI_DEVICES, DVC_ORIENTATION, Axes, (Present >> 1 & 1 ? 2 : 3) * sizeof(AXIS));
  }
  if (Present & 2) {
    const auto Rate = Take<std::uint32_t>(Data, Size);
    AddItem(R, WTI_DEVICES, DVC_PKTRATE, &Rate, sizeof(Rate));
  }
  if (Present & 0x80) {
    const auto Sys = Take<LOGCONTEXTA>(Data, Size);
    AddItem(R, WTI_DEFSYSCTX, 0, &Sys, sizeof(Sys));
  }
  if (Present & 0x40) {
    // Monitors as the parser lets them through: rectangles that are not empty.
    for (unsigned Count = Take<std::uint8_t>(Data, Size) % 5; Count > 0; --Count) {
      recording::TMonitor M;
      M.Left = Take<std::int32_t>(Data, Size);
      M.Top = Take<std::int32_t>(Data, Size);
      M.Right = Take<std::int32_t>(Data, Size);
      M.Bottom = Take<std::int32_t>(Data, Size);
      M.Dpi = Take<std::uint16_t>(Data, Size) % 10001;
      if (M.Right > M.Left && M.Bottom > M.Top) R.Monitors.push_back(M);
    }
  }
  recording::TContext C;
  C.Log = Take<LOGCONTEXTA>(Data, Size);
  R.Context = C;
  std::uint64_t Time = 0;
  while (Size > 0 && R.Events.size() < 20000) {
    recording::TEvent E;
    const auto Kind = Take<std::uint8_t>(Data, Size);
    Time += Kind & 0x80 ? Take<std::uint32_t>(Data, Size) : Take<std::uint16_t>(Data, Size);
    E.TimeUs = Time;
    if ((Kind & 7) == 7) {
      E.IsPacket = false;
      E.Message = 1 + Take<std::uint8_t>(Data, Size) % 8;
      E.LParam = Take<std::int32_t>(Data, Size);
    } else {
      E.Serial = Take<std::uint32_t>(Data, Size);
      E.Found = (Kind & 7) != 6;
      E.Status = Take<std::uint8_t>(Data, Size);
      E.Buttons = Kind & 0x40 ? Take<std::uint32_t>(Data, Size) : Kind >> 3 & 1;
      E.X = Take<std::int32_t>(Data, Size);
      E.Y = Take<std::int32_t>(Data, Size);
      E.Pressure = Take<std::uint32_t>(Data, Size);
      E.Orientation[0] = Take<std::int32_t>(Data, Size);
      E.Orientation[1] = Take<std::int32_t>(Data, Size);
    }
    R.Events.push_back(E);
  }
  const analysis::TAnalysis A = analysis::Analyze(R);
  const std::string Text = analysis::VerdictText(A);
  const std::string Html = analysis::ReportHtml(A);
  if (Html.size() > (2u << 20)) __builtin_trap();  // the report stays attachable

  std::string File =
      recording::HeaderLine(R.Header) + "\n" + recording::LibraryLine("driver", R.Driver) + "\n";
  for (const recording::TMonitor& M : R.Monitors) File += recording::MonitorLine(M) + "\n";
  for (const recording::TItem& I : R.Items) File += recording::ItemLine(I) + "\n";
  File += recording::ContextLine(*R.Context) + "\n";
  for (const recording::TEvent& E : R.Events) {
    File += recording::EventLine(E) + "\n";
    ++(E.IsPacket ? R.End.Packets : R.End.Messages);
  }
  R.End.TimeUs = Time;
  File += recording::EndLine(R.End) + "\n";
  analysis::TAnalysis Streamed;
  recording::TParseError Error;
  if (analysis::AnalyzeRecordingText(File, Streamed, Error) &&
      (analysis::VerdictText(Streamed) != Text || analysis::ReportHtml(Streamed) != Html))
    __builtin_trap();
  return static_cast<int>(Text.size() & 0);
}
