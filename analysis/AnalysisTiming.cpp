// The timing figures: the tablet's own, judged on the time stamps the driver
// put on its packets (pkTime) where that clock can be trusted; and the
// delivery to the program, judged on when packets arrived, which is the
// machine's and the driver's doing, never the tablet's.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "AnalyzerParts.h"

namespace analysis::detail {
namespace {

// More packets than this share carrying the time of the one before, and the
// clock ticks more coarsely than the packets come.
constexpr double kMaxRepeatedClock = 0.05;
// Packets arriving closer than this (or than a quarter of the tablet's own
// interval, for a fast tablet) came together, not as the tablet made them:
// a driver's batch comes within microseconds, while a program taking each
// packet as it is posted sees them its own scheduling's milliseconds apart.
constexpr double kTogetherUs = 1000;

}  // namespace

// Whether the packets' own clock can carry the timing, and the tablet's time
// of each packet in microseconds from the first.
void TAnalyzer::Clock() {
  ClockUs.clear();
  if (S.size() < 2) {
    ClockWhy = "too few packets";
    return;
  }
  for (const TSample& P : S)
    if (!P.HasClock) {
      ClockWhy = "the packets carry no time stamp of the driver's (pkTime)";
      return;
    }
  std::vector<std::uint64_t> Us(S.size());
  std::uint64_t Ms = 0;
  std::size_t Intervals = 0, Repeated = 0;
  std::uint32_t Step_ = 0;  // the common step of the clock's intervals
  for (std::size_t I = 1; I < S.size(); ++I) {
    // Unsigned difference: a clock that wraps at 2^32 ms goes on counting.
    const std::uint32_t Step = S[I].Clock - S[I - 1].Clock;
    if (Step > 0x80000000u) {
      ClockWhy = "the driver's packet clock (pkTime) goes back";
      return;
    }
    Ms += Step;
    Us[I] = Ms * 1000;
    if (S[I].NewRun) continue;
    ++Intervals;
    if (Step == 0)
      ++Repeated;
    else
      Step_ = std::gcd(Step_, Step);
  }
  if (Ms == 0) {
    ClockWhy = "the driver's packet clock (pkTime) stands still";
    return;
  }
  if (Intervals && static_cast<double>(Repeated) / Intervals > kMaxRepeatedClock) {
    ClockWhy = Format(
        "the driver's packet clock (pkTime) ticks more coarsely than packets come: %.0f %% of "
        "packets carry the time of the one before",
        100.0 * Repeated / Intervals);
    return;
  }
  ClockUs = std::move(Us);
  // The clock's resolution shows as the common step of its intervals; where
  // every interval is one and the same, it cannot show, and pkTime's unit
  // (1 ms) is taken.
  std::vector<double> Steps;
  for (std::size_t I = 1; I < S.size(); ++I)
    if (!S[I].NewRun) Steps.push_back(static_cast<double>(ClockUs[I] - ClockUs[I - 1]));
  std::sort(Steps.begin(), Steps.end());
  const double Median = Percentile(Steps, 0.5) / 1000;
  ClockStepMs = Step_ == 0 || Step_ >= Median ? 1 : Step_;
}

void TAnalyzer::Timing() {
  Clock();
  const bool Own = !ClockUs.empty();
  const auto T = [&](std::size_t I) {
    return Own ? static_cast<double>(ClockUs[I]) : static_cast<double>(S[I].TimeUs);
  };
  std::vector<double> All, Touch, Hover;
  for (std::size_t I = 1; I < S.size(); ++I) {
    // Intervals of the pen in range only, by the rule every reader uses: a
    // packet whose status says it left the context is no report of the pen.
    if (S[I].NewRun || !S[I].InRange || !S[I - 1].InRange) continue;
    const double D = T(I) - T(I - 1);
    All.push_back(D);
    if (S[I].Touching && S[I - 1].Touching) Touch.push_back(D);
    if (!S[I].Touching && !S[I - 1].Touching) Hover.push_back(D);
  }
  TabletIntervalsUs = All;
  std::sort(All.begin(), All.end());
  // How every timing figure was measured, and for the fallback what each says.
  const std::string Base =
      Own ? Format("from the tablet's own clock (pkTime, in steps of %.0f ms)", ClockStepMs)
          : "from the times packets reached the program, since " + ClockWhy +
                ": the machine's delays count against the tablet";
  const std::string Mark = Own ? "" : " (arrival times: no usable tablet clock)";
  // A clock in whole milliseconds puts up to one step on any interval.
  const double Slack = Own ? ClockStepMs * 1000 : 0;
  const char* kRateSource = "the long-standing minimum for pen digitizers";
  TFigure& Rate = Add("rate_hz", "timing", "report rate", "Hz", "at least 100 Hz", kRateSource);
  TFigure& Adv = Add("rate_advertised", "timing", "report rate against the advertised rate", "%",
                     "within 10 % of the device's DVC_PKTRATE", "the device's own claim");
  TFigure& Spread = Add("intervals", "timing", "report intervals p1 / p50 / p99 / max", "ms",
                        "p99 at most twice the median (plus one step of the clock)",
                        "a digitizer reports on a steady clock; intervals twice as long show "
                        "as uneven strokes");
  TFigure& RateT = Add("rate_touch_hz", "timing", "report rate while touching", "Hz",
                       "at least 100 Hz", kRateSource);
  TFigure& RateH = Add("rate_hover_hz", "timing", "report rate while hovering", "Hz",
                       "at least 100 Hz", kRateSource);
  TFigure& Drop = Add("dropouts", "timing", "dropouts (gaps over 3 times the median interval)",
                      "gaps", "none", "a steady device has no gaps while the pen is in range");
  TFigure& Lost = Add("lost_packets", "timing", "lost packets (serial numbers skipped)", "packets",
                      "none", "every packet the driver numbers should reach the program");
  TFigure& Over = Add("queue_overflows", "timing", "queue overflows", "times", "none",
                      "an overflow loses packets: the program read the queue too slowly");
  const std::string Count = " over " + std::to_string(All.size()) + " intervals, " + Base;
  // One over the mean of the steady intervals: a clock in whole milliseconds
  // rounds each interval, never their sum.
  const auto SteadyRate = [&](const std::vector<double>& V, double Gap) {
    double Sum = 0;
    std::size_t N = 0;
    for (const double D : V) {
      if (D > Gap) continue;
      Sum += D;
      ++N;
    }
    return Sum > 0 ? 1e6 * static_cast<double>(N) / Sum : 0;
  };
  double Gap = 0;
  if (All.size() < 10) {
    const char* Why = "fewer than 10 report intervals with the pen in range";
    for (TFigure* F : {&Rate, &Adv, &Spread, &RateT, &RateH, &Drop}) NotMeasured(*F, Why);
  } else {
    MedianIntervalUs = Percentile(All, 0.5);
    Gap = 3 * MedianIntervalUs + Slack;
    const double Hz = SteadyRate(All, Gap);
    Set(Rate, Hz, Format("%.1f Hz", Hz) + Mark, Hz >= 100,
        "one over the mean interval between packets, gaps left out" + Count);
    std::uint32_t Advertised = 0;
    if (ItemU32(Rec, WTI_DEVICES + DeviceIndex, DVC_PKTRATE, Advertised) && Advertised > 0) {
      const double Off = (Hz / Advertised - 1) * 100;
      Set(Adv, Off,
          Format("%.1f Hz measured, %.0f Hz advertised (%+.1f %%)", Hz, Advertised, Off) + Mark,
          std::fabs(Off) <= 10, "the measured rate against DVC_PKTRATE, " + Base);
    } else {
      NotMeasured(Adv, "the device does not state its rate (DVC_PKTRATE)");
    }
    const double P1 = Percentile(All, 0.01), P50 = MedianIntervalUs, P99 = Percentile(All, 0.99);
    Set(Spread, P99 / 1000,
        Format("%.2f / %.2f / %.2f / %.1f ms", P1 / 1000, P50 / 1000, P99 / 1000,
               All.back() / 1000) +
            Mark,
        P99 <= 2 * P50 + Slack, "percentiles of the intervals" + Count);
    std::uint64_t Gaps = 0;
    double Longest = 0;
    for (const double D : All)
      if (D > Gap) {
        ++Gaps;
        Longest = std::max(Longest, D);
      }
    const double Seconds = std::accumulate(All.begin(), All.end(), 0.0) * 1e-6;
    Set(Drop, static_cast<double>(Gaps),
        (Gaps ? Format("%.0f in %.1f s in range, longest %.1f ms", static_cast<double>(Gaps),
                       Seconds, Longest / 1000)
              : Format("none in %.1f s in range", Seconds)) +
            Mark,
        Gaps == 0,
        Format("intervals over 3 times the median (over %.1f ms), the pen in range, ", Gap / 1000) +
            Base);
  }
  auto SubRate = [&](TFigure& F, std::vector<double>& V, const char* State) {
    if (V.size() < 10 || !MedianIntervalUs) {
      NotMeasured(F, std::string("fewer than 10 intervals ") + State);
      return;
    }
    const double Hz = SteadyRate(V, Gap);
    Set(F, Hz, Format("%.1f Hz", Hz) + Mark, Hz >= 100,
        std::string("one over the mean interval ") + State + ", gaps left out, over " +
            std::to_string(V.size()) + " intervals, " + Base);
  };
  SubRate(RateT, Touch, "while touching");
  SubRate(RateH, Hover, "while hovering");
  if (S.empty()) {
    NotMeasured(Lost, "no packets");
    NotMeasured(Over, "no packets");
  } else {
    const std::uint64_t Missing = LostSerials + NotFound;
    Set(Lost, static_cast<double>(Missing),
        Format("%.0f (%.0f serial numbers skipped, %.0f no longer in the queue)",
               static_cast<double>(Missing), static_cast<double>(LostSerials),
               static_cast<double>(NotFound)),
        Missing == 0, "gaps in the packets' serial numbers, and packets the driver no longer had");
    Set(Over, static_cast<double>(Overflows), Format("%.0f", static_cast<double>(Overflows)),
        Overflows == 0, "packets whose status says the queue overflowed (TPS_QUEUE_ERR)");
  }
  Delivery();
}

// How packets reached the program against when the tablet made them. Long
// waits, bursts and delays here come from the machine (its load, other
// programs) or from how the driver hands packets on, not from the tablet.
void TAnalyzer::Delivery() {
  const char* kSource =
      "what the machine and the driver's delivery add; the tablet's own timing is judged apart";
  TFigure& Together = Add("delivery_bursts", "delivery", "packets arriving in bursts", "%",
                          "at most 25 % of packets", kSource);
  TFigure& Delay =
      Add("delivery_delay_ms", "delivery", "delay from the tablet to the program, beyond the least",
          "ms", "median at most 10 ms", kSource);
  TFigure& Wait =
      Add("delivery_wait_ms", "delivery", "longest wait for packets beyond the tablet's own gap",
          "ms", "at most 100 ms", kSource);
  if (ClockUs.empty()) {
    const std::string Why =
        ClockWhy + ", so the delivery cannot be told apart from the tablet's timing";
    for (TFigure* F : {&Together, &Delay, &Wait}) NotMeasured(*F, Why);
    return;
  }
  std::size_t Intervals = 0, Bunched = 0;
  double Longest = 0;
  const double Together_ = std::min(kTogetherUs, MedianIntervalUs / 4);
  for (std::size_t I = 1; I < S.size(); ++I) {
    if (S[I].NewRun) continue;
    const double Arrival = static_cast<double>(S[I].TimeUs - S[I - 1].TimeUs);
    const double Made = static_cast<double>(ClockUs[I] - ClockUs[I - 1]);
    ++Intervals;
    if (Arrival < Together_ && Made >= Together_) ++Bunched;
    Longest = std::max(Longest, Arrival - Made);
  }
  if (Intervals < 10) {
    for (TFigure* F : {&Together, &Delay, &Wait})
      NotMeasured(*F, "fewer than 10 report intervals with the pen in range");
    return;
  }
  const double Share = 100.0 * static_cast<double>(Bunched) / Intervals;
  Set(Together, Share,
      Format("%.1f %% of %.0f packets came within %.1f ms of the one before", Share,
             static_cast<double>(Intervals), Together_ / 1000),
      Share <= 25,
      "arrival intervals under 1 ms (or a quarter of the tablet's own) where the tablet's clock "
      "has them apart");
  // The clocks' offset is unknown and they may drift apart: each packet's
  // delay counts from the quickest packet within a second either side.
  std::vector<double> Lag(S.size());
  for (std::size_t I = 0; I < S.size(); ++I)
    Lag[I] = static_cast<double>(S[I].TimeUs) - static_cast<double>(ClockUs[I]);
  const std::uint64_t Start = S.front().TimeUs;
  const std::size_t Blocks = static_cast<std::size_t>((S.back().TimeUs - Start) / 1000000) + 1;
  std::vector<double> Least(Blocks, 1e300);
  for (std::size_t I = 0; I < S.size(); ++I) {
    const std::size_t B = static_cast<std::size_t>((S[I].TimeUs - Start) / 1000000);
    Least[B] = std::min(Least[B], Lag[I]);
  }
  std::vector<double> Delays;
  Delays.reserve(S.size());
  for (std::size_t I = 0; I < S.size(); ++I) {
    const std::size_t B = static_cast<std::size_t>((S[I].TimeUs - Start) / 1000000);
    double Base = Least[B];
    if (B > 0) Base = std::min(Base, Least[B - 1]);
    if (B + 1 < Blocks) Base = std::min(Base, Least[B + 1]);
    Delays.push_back(std::max(0.0, Lag[I] - Base));
  }
  std::sort(Delays.begin(), Delays.end());
  const double Median = Percentile(Delays, 0.5), P99 = Percentile(Delays, 0.99);
  Set(Delay, Median / 1000,
      Format("median %.1f ms, p99 %.1f ms, longest %.1f ms", Median / 1000, P99 / 1000,
             Delays.back() / 1000),
      Median <= 10000,
      "each packet's arrival against its pkTime, less the quickest within a second either side");
  Set(Wait, Longest / 1000, Format("%.1f ms", Longest / 1000), Longest <= 100000,
      "the longest arrival interval less the tablet's own interval between the same packets");
}

}  // namespace analysis::detail
