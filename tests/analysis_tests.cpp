// The health check's analysis against recordings whose faults are known:
// each case puts faults into a synthetic session from a seed, and the
// figures must find the injected values and give "look" to exactly the
// figures those faults touch. Plain C++: runs natively and under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Analysis.h"
#include "AnalysisCases.h"
#include "AnalysisSynth.h"
#include "CheckSteps.h"
#include "Diff.h"
#include "PacketFacts.h"
#include "RecordingFile.h"
#include "Report.h"
#include "TextFiles.h"
#include "WrittenRecording.h"

namespace {

using analysis::TAnalysis;
using analysis::TSynthProfile;
using analysis::TVerdict;

TAnalysis AnalyzeText(const std::string& Text) {
  recording::TRecording Rec;
  recording::TParseError Error;
  EXPECT_TRUE(recording::ParseText(Text, Rec, Error)) << Error.Text();
  return analysis::Analyze(Rec);
}

class AnalysisCase : public testing::TestWithParam<TCase> {};

TEST_P(AnalysisCase, FindsTheInjectedFaultsAndOnlyThem) {
  const TCase& C = GetParam();
  TSynthProfile Profile;
  std::string Error;
  ASSERT_TRUE(analysis::ParseSynthProfile(C.Profile, Profile, Error)) << Error;
  analysis::TSynthTruth Made;
  const TAnalysis A = AnalyzeText(analysis::SynthRecording(Profile, &Made));
  ASSERT_GT(A.Packets, 1000u);
  for (const TTruth& T : C.Truths) {
    const analysis::TFigure* F = A.Find(T.Key);
    ASSERT_NE(F, nullptr) << T.Key;
    ASSERT_TRUE(F->Measured) << T.Key << ": " << F->How;
    const double Value = Expected(T, Made);
    if (T.From != TTruth::Given) {
      EXPECT_GT(Value, 0) << T.Key << ": no fault was put in";
    }
    const double Allowed = T.Relative ? Value * T.Tolerance : T.Tolerance;
    EXPECT_NEAR(F->Value, Value, Allowed) << T.Key << ": " << F->Text;
  }
  for (const analysis::TFigure& F : A.Figures) {
    const bool Expected = C.Looks.count(F.Key) > 0;
    EXPECT_EQ(F.Verdict == TVerdict::Look, Expected)
        << F.Key << " is " << analysis::VerdictName(F.Verdict) << ": "
        << (F.Measured ? F.Text : F.How);
    // The session does every step: every figure is measured.
    EXPECT_NE(F.Verdict, TVerdict::NotMeasured) << F.Key << ": " << F.How;
    EXPECT_FALSE(F.Reference.empty()) << F.Key;
    EXPECT_FALSE(F.Source.empty()) << F.Key;
  }
  for (const std::string& Key : C.Looks) EXPECT_NE(A.Find(Key), nullptr) << Key;
}

// The profile text the simulated driver takes: what it sets, and what it refuses.
TEST(Analysis, ProfileTextSetsEachFaultAndRefusesTheRest) {
  TSynthProfile P;
  std::string Error;
  ASSERT_TRUE(analysis::ParseSynthProfile(
      "seed=7,noise=0.25,levels=1024,hover=150,cap=5800,rate=150,advertised=133,"
      "dropout=2.5/40,lose=100,screen=2560x1080,monitors=1920x1080+640x480,repeat=3,"
      "bursts=8/40,sysctx=1024x768,cursors=1",
      P, Error))
      << Error;
  EXPECT_EQ(P.Seed, 7u);
  EXPECT_DOUBLE_EQ(P.NoiseRmsMm, 0.25);
  EXPECT_EQ(P.PressureLevels, 1024u);
  EXPECT_EQ(P.HoverPressure, 150u);
  EXPECT_EQ(P.PressureCap, 5800u);
  EXPECT_DOUBLE_EQ(P.RateHz, 150);
  EXPECT_EQ(P.AdvertisedHz, 133u);
  EXPECT_DOUBLE_EQ(P.DropoutEveryS, 2.5);
  EXPECT_DOUBLE_EQ(P.DropoutMs, 40);
  EXPECT_EQ(P.LoseEvery, 100u);
  EXPECT_EQ(P.ScreenW, 2560);
  EXPECT_EQ(P.ScreenH, 1080);
  EXPECT_EQ(P.Repeat, 3u);
  EXPECT_EQ(P.BurstCount, 8u);
  EXPECT_DOUBLE_EQ(P.BurstMs, 40);
  EXPECT_EQ(P.SysW, 1024);
  EXPECT_EQ(P.SysH, 768);
  EXPECT_EQ(P.FirstCursor, 1u);
  const std::vector<std::pair<std::int32_t, std::int32_t>> Monitors = {{1920, 1080}, {640, 480}};
  EXPECT_EQ(P.Monitors, Monitors);
  const struct {
    const char* Text;
    const char* Error;
  } Bad[] = {
      {"noise", "bad value in \"noise\""},
      {"noise=", "bad value in \"noise=\""},
      {"noise=-1", "bad value in \"noise=-1\""},
      {"noise=0x1p3", "bad value in \"noise=0x1p3\""},
      {"noise=nan", "bad value in \"noise=nan\""},
      {"levels=8193", "bad value in \"levels=8193\""},
      {"levels=10.5", "bad value in \"levels=10.5\""},
      {"rate=0", "bad value in \"rate=0\""},
      {"lose=1", "bad value in \"lose=1\""},
      {"screen=2560", "bad value in \"screen=2560\""},
      {"screen=0x1080", "bad value in \"screen=0x1080\""},
      {"dropout=1", "bad value in \"dropout=1\""},
      {"seed=1,,levels=4", "bad value in \"\""},
      {"monitors=", "bad value in \"monitors=\""},
      {"monitors=1920x1080+", "bad value in \"monitors=1920x1080+\""},
      {"monitors=1920", "bad value in \"monitors=1920\""},
      {"bursts=8", "bad value in \"bursts=8\""},
      {"bursts=0.5/40", "bad value in \"bursts=0.5/40\""},
      {"sysctx=1024", "bad value in \"sysctx=1024\""},
      {"cursors=9", "bad value in \"cursors=9\""},
      {"jitter=3", "unknown setting \"jitter=3\""},
  };
  for (const auto& B : Bad) {
    TSynthProfile Untouched;
    Untouched.Seed = 99;
    Error.clear();
    EXPECT_FALSE(analysis::ParseSynthProfile(B.Text, Untouched, Error)) << B.Text;
    EXPECT_EQ(Error, B.Error) << B.Text;
    EXPECT_EQ(Untouched.Seed, 99u) << B.Text << ": a refused profile changes nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, AnalysisCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& Info) {
                           std::string Name;
                           for (const char* P = Info.param.Profile; *P; ++P)
                             Name += std::isalnum(static_cast<unsigned char>(*P)) ? *P : '_';
                           return Name.empty() ? std::string("clean") : Name;
                         });

// The tablet's clock carries the timing only where it can be trusted; else
// every timing line says it fell back to arrival times, and why, and the
// delivery cannot be told apart.
TEST(Analysis, TimingFallsBackToArrivalWhereTheClockCannotBeTrusted) {
  const std::string Text = analysis::SynthRecording({});
  // Each packet's pkTime changed in its raw bytes, as a driver would write it.
  using TSpoil = std::uint32_t (*)(std::size_t Index, std::uint32_t Time, std::uint32_t Before);
  const struct {
    const char* Name;
    bool DropClock;
    TSpoil Spoil;
    const char* Why;  // null: the clock is used
  } Cases[] = {
      {"a steady clock", false, nullptr, nullptr},
      {"a clock that wraps", false,
       // 2^32 ms less 16.4 s: past its top halfway through the session.
       [](std::size_t, std::uint32_t T, std::uint32_t) { return T + 0xFFFFC000u; }, nullptr},
      {"no clock", true, nullptr, "the packets carry no time stamp"},
      {"a clock standing still", false,
       [](std::size_t, std::uint32_t, std::uint32_t) { return 5000u; }, "stands still"},
      {"a clock going back once", false,
       [](std::size_t I, std::uint32_t T, std::uint32_t Before) {
         return I == 300 ? Before - 10 : T;
       },
       "goes back"},
      {"a clock of 16 ms ticks", false,
       [](std::size_t, std::uint32_t T, std::uint32_t) { return T / 16 * 16; },
       "ticks more coarsely than packets come"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    recording::TRecording Rec;
    recording::TParseError Error;
    ASSERT_TRUE(recording::ParseText(Text, Rec, Error)) << Error.Text();
    const WTPKT Mask = Rec.Context->Log.lcPktData;
    std::size_t Index = 0;
    std::uint32_t Before = 0;
    for (recording::TEvent& E : Rec.Events) {
      if (!E.IsPacket || !C.Spoil) continue;
      recording::TPacketFields F;
      ASSERT_TRUE(recording::DecodePacket(E.Raw.data(), E.RawSize, Mask, 8, F));
      F.Time = C.Spoil(Index++, F.Time, Before);
      Before = F.Time;
      const std::vector<std::uint8_t> Raw = recording::EncodePacket(F, Mask, 8);
      std::copy(Raw.begin(), Raw.end(), E.Raw.begin());
      ASSERT_TRUE(recording::DecodePacket(E.Raw.data(), E.RawSize, Mask, 8, F));
      ASSERT_EQ(F.Time, Before);
    }
    if (C.DropClock) Rec.Context->Log.lcPktData &= ~PK_TIME;
    const TAnalysis A = analysis::Analyze(Rec);
    for (const analysis::TFigure& F : A.Figures) {
      if (F.Group == "timing" && F.Measured && F.Key != "lost_packets" &&
          F.Key != "queue_overflows") {
        EXPECT_EQ(F.Text.find("(arrival times: no usable tablet clock)") != std::string::npos,
                  C.Why != nullptr)
            << F.Key << ": " << F.Text;
        if (C.Why) {
          EXPECT_NE(F.How.find(C.Why), std::string::npos) << F.Key << ": " << F.How;
        } else {
          EXPECT_NE(F.How.find("the tablet's own clock (pkTime, in steps of"), std::string::npos)
              << F.Key << ": " << F.How;
        }
      }
      if (F.Group == "delivery") {
        EXPECT_EQ(F.Measured, C.Why == nullptr) << F.Key << ": " << F.How;
      }
    }
    // Arrival times of this session are the tablet's own: the rate holds either way.
    const analysis::TFigure* Rate = A.Find("rate_hz");
    ASSERT_TRUE(Rate && Rate->Measured);
    EXPECT_NEAR(Rate->Value, 200, 2) << Rate->Text;
  }
}

// Each limit of the verdicts pinned: a session just inside it is "ok", one
// just outside is "look". The session is the scripted pen's clean one, with
// one thing changed as a driver or a machine would have it.
TEST(Analysis, LimitsHoldJustInsideAndJustOutside) {
  using TChange = void (*)(recording::TRecording & Rec, double Amount);
  // Every Nth packet carries the time of the one before (Amount: the share).
  const TChange RepeatClock = [](recording::TRecording& Rec, double Share) {
    const WTPKT Mask = Rec.Context->Log.lcPktData;
    const std::size_t Every = static_cast<std::size_t>(std::lround(1 / Share));
    std::size_t Index = 0;
    std::uint32_t Before = 0;
    for (recording::TEvent& E : Rec.Events) {
      if (!E.IsPacket || !E.Found) continue;
      recording::TPacketFields F;
      ASSERT_TRUE(recording::DecodePacket(E.Raw.data(), E.RawSize, Mask, 8, F));
      if (Index++ % Every == Every - 1) F.Time = Before;
      Before = F.Time;
      const std::vector<std::uint8_t> Raw = recording::EncodePacket(F, Mask, 8);
      std::copy(Raw.begin(), Raw.end(), E.Raw.begin());
    }
  };
  // That share of packets arrives 0.1 ms after the one before, in runs.
  const TChange Bunch = [](recording::TRecording& Rec, double Share) {
    std::size_t Index = 0;
    std::uint64_t Before = 0;
    for (recording::TEvent& E : Rec.Events) {
      if (!E.IsPacket || !E.Found) continue;
      if (Index > 0 && static_cast<double>(Index % 100) < Share * 100) E.TimeUs = Before + 100;
      Before = E.TimeUs;
      ++Index;
    }
  };
  // The default system context's input area ends Amount device units past
  // the tablet's right edge (0: on it).
  const TChange PastRightEdge = [](recording::TRecording& Rec, double Past) {
    for (recording::TItem& I : Rec.Items) {
      if (I.Category != WTI_DEFSYSCTX || I.Index != 0) continue;
      const recording::TItem* X = Rec.FindItem(WTI_DEVICES, DVC_X);
      ASSERT_TRUE(X && X->Bytes.size() >= sizeof(AXIS));
      AXIS Axis;
      std::memcpy(&Axis, X->Bytes.data(), sizeof(Axis));
      LOGCONTEXTA Log;
      std::memcpy(&Log, I.Bytes.data(), sizeof(Log));
      Log.lcInOrgX = Axis.axMin;
      Log.lcInExtX = Axis.axMax - Axis.axMin + 1 + static_cast<std::int32_t>(Past);
      std::memcpy(I.Bytes.data(), &Log, sizeof(Log));
    }
  };
  const struct {
    const char* What;
    TChange Change;
    double Inside, Outside;
    const char* Key;
  } kLimits[] = {
      {"pkTime repeated (at most 5 %)", RepeatClock, 1.0 / 25, 1.0 / 16, "rate_hz"},
      {"packets arriving in bursts (at most 25 %)", Bunch, 0.23, 0.27, "delivery_bursts"},
      {"input area past the tablet's right edge", PastRightEdge, 0, 1, "mapping_input"},
  };
  const std::string Text = analysis::SynthRecording({});
  for (const auto& L : kLimits) {
    for (const bool Outside : {false, true}) {
      SCOPED_TRACE(std::string(L.What) + (Outside ? ", just outside" : ", just inside"));
      recording::TRecording Rec;
      recording::TParseError Error;
      ASSERT_TRUE(recording::ParseText(Text, Rec, Error)) << Error.Text();
      L.Change(Rec, Outside ? L.Outside : L.Inside);
      const TAnalysis A = analysis::Analyze(Rec);
      const analysis::TFigure* F = A.Find(L.Key);
      ASSERT_NE(F, nullptr);
      ASSERT_TRUE(F->Measured) << F->How;
      if (L.Change == RepeatClock) {
        // Past the limit the tablet's clock is not trusted: the timing falls
        // back to arrival times, and says so.
        EXPECT_EQ(F->How.find("ticks more coarsely") != std::string::npos, Outside) << F->How;
      } else {
        EXPECT_EQ(F->Verdict, Outside ? TVerdict::Look : TVerdict::Ok) << F->Text;
      }
    }
  }
}

// Packets whose status says the pen left the context (TPS_PROXIMITY) are no
// reports of the pen in range: a driver that sends them at its own pace
// does not change the tablet's rate or intervals.
TEST(Analysis, OutOfContextPacketsAreNoReportsOfThePen) {
  recording::TRecording Rec;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), Rec, Error)) << Error.Text();
  const WTPKT Mask = Rec.Context->Log.lcPktData;
  // A run of packets well inside the session: out of the context, and 1 ms apart.
  std::size_t Index = 0;
  std::uint32_t Clock = 0;
  for (recording::TEvent& E : Rec.Events) {
    if (!E.IsPacket || !E.Found) continue;
    ++Index;
    if (Index < 2000 || Index >= 2400) continue;
    recording::TPacketFields F;
    ASSERT_TRUE(recording::DecodePacket(E.Raw.data(), E.RawSize, Mask, 8, F));
    if (Index == 2000) Clock = F.Time;
    F.Time = Clock + static_cast<std::uint32_t>(Index - 2000);
    F.Status |= TPS_PROXIMITY;
    E.Status = F.Status;
    const std::vector<std::uint8_t> Raw = recording::EncodePacket(F, Mask, 8);
    std::copy(Raw.begin(), Raw.end(), E.Raw.begin());
  }
  // After the run the clock jumps on to the tablet's own time: that interval
  // starts from a packet out of the context, so it is none of the pen's either.
  const TAnalysis A = analysis::Analyze(Rec);
  const analysis::TFigure* Spread = A.Find("intervals");
  ASSERT_TRUE(Spread && Spread->Measured) << (Spread ? Spread->How : "");
  EXPECT_EQ(Spread->Verdict, TVerdict::Ok) << Spread->Text;
  EXPECT_EQ(Spread->Text.find("1.00 /"), std::string::npos) << Spread->Text;
}

// A recording with nothing but its identity: every figure says why it is not measured.
TEST(Analysis, NoPacketsMeansNotMeasuredNeverLook) {
  std::string Text = analysis::SynthRecording({});
  // Keep the lines up to the context, then end it.
  std::string Kept;
  std::size_t At = 0;
  while (At < Text.size()) {
    const std::size_t End = Text.find('\n', At);
    const std::string Line = Text.substr(At, End - At);
    At = End + 1;
    if (Line.find("\"type\":\"packet\"") != std::string::npos ||
        Line.find("\"type\":\"message\"") != std::string::npos ||
        Line.find("\"type\":\"end\"") != std::string::npos)
      continue;
    Kept += Line + "\n";
  }
  Kept += "{\"type\":\"end\",\"t\":0,\"packets\":0,\"messages\":0,\"notRecorded\":0}\n";
  const TAnalysis A = AnalyzeText(Kept);
  for (const analysis::TFigure& F : A.Figures) {
    EXPECT_NE(F.Verdict, TVerdict::Look) << F.Key << ": " << F.Text;
    if (F.Verdict == TVerdict::NotMeasured) {
      EXPECT_FALSE(F.How.empty()) << F.Key;
    }
  }
  EXPECT_EQ(A.Find("rate_hz")->Verdict, TVerdict::NotMeasured);
  EXPECT_EQ(A.Find("noise_touch_mm")->Verdict, TVerdict::NotMeasured);
  // The mapping needs no packets.
  EXPECT_EQ(A.Find("mapping_distortion")->Verdict, TVerdict::Ok);
}

// Plots summarise: a long session draws no more than a short one.
TEST(Analysis, PlotsStayBoundedForLongSessions) {
  TSynthProfile Long;
  Long.Repeat = 12;
  const TAnalysis A = AnalyzeText(analysis::SynthRecording(Long));
  EXPECT_GT(A.Packets, 12u * 5000);
  EXPECT_LE(A.Plots.Trace.size(), analysis::kMaxTracePoints + 12 * 4);
  EXPECT_GT(A.Plots.Trace.size(), analysis::kMaxTracePoints / 2);
  EXPECT_LE(A.Plots.Tilt.size(), analysis::kMaxTiltPoints + 1);
  EXPECT_EQ(A.Plots.PressureMax.size(), analysis::kPressureBins);
  EXPECT_LE(A.Plots.ContactStartsS.size(), analysis::kMaxContacts);
  std::uint64_t Intervals = 0;
  for (const std::uint64_t C : A.Plots.IntervalCounts) Intervals += C;
  // Two runs per session (the pen leaves to turn to its eraser): their
  // first packets have no interval.
  EXPECT_EQ(Intervals + 2 * 12, A.Packets);
  const std::string Html = analysis::ReportHtml(A);
  EXPECT_LT(Html.size(), 2u << 20);
}

// The frame's width over its height in the report's plot Id.
double FrameAspect(const std::string& Html, const char* Id) {
  const std::size_t Plot = Html.find(std::string("id=\"") + Id + "\"");
  const std::size_t Frame = Html.find("<rect class=\"frame\"", Plot);
  const std::size_t End = Html.find("</svg>", Plot);
  if (Plot == std::string::npos || Frame == std::string::npos || Frame > End) return 0;
  const auto Number = [&](const char* Name) {
    const std::size_t At = Html.find(std::string(" ") + Name + "=\"", Frame);
    return At < End ? std::stod(Html.substr(At + std::strlen(Name) + 3)) : 0.0;
  };
  const double H = Number("height");
  return H > 0 ? Number("width") / H : 0;
}

// The trace and the regions are drawn in the input area of the context the
// recording program opened, since its packets come in that context's
// units, and say so; the default system context covering the whole tablet
// (WTI_DEFSYSCTX) changes neither. The packets outside the recorded
// context's area come clamped to it, as a driver keeps them.
TEST(Report, PlotsTheTraceInTheRecordedContextsArea) {
  recording::TRecording Whole;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), Whole, Error)) << Error.Text();
  const LOGCONTEXTA Full = Whole.Context->Log;
  const struct {
    const char* Name;
    std::int32_t ExtX, ExtY;  // the recorded context's, in and out
    const char* Label;
  } Cases[] = {
      {"the whole tablet", Full.lcInExtX, Full.lcInExtY,
       "input area of the recorded context, 220.0 x 137.5 mm"},
      {"its left half", Full.lcInExtX / 2, Full.lcInExtY,
       "input area of the recorded context, 110.0 x 137.5 mm"},
      {"its lower half", Full.lcInExtX, Full.lcInExtY / 2,
       "input area of the recorded context, 220.0 x 68.8 mm"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    recording::TRecording R = Whole;
    LOGCONTEXTA& Log = R.Context->Log;
    Log.lcInExtX = Log.lcOutExtX = C.ExtX;
    Log.lcInExtY = Log.lcOutExtY = C.ExtY;
    for (recording::TEvent& E : R.Events) {
      if (!E.IsPacket) continue;
      recording::TPacketFields F;
      ASSERT_TRUE(recording::DecodePacket(E.Raw.data(), E.RawSize, Log.lcPktData, 8, F));
      E.X = F.X = std::clamp(F.X, 0, C.ExtX - 1);
      E.Y = F.Y = std::clamp(F.Y, 0, C.ExtY - 1);
      const std::vector<std::uint8_t> Raw = recording::EncodePacket(F, Log.lcPktData, 8);
      std::copy(Raw.begin(), Raw.end(), E.Raw.begin());
    }
    const TAnalysis A = AnalyzeText(Written(R));
    const double Aspect = static_cast<double>(C.ExtX) / C.ExtY;  // square device units
    EXPECT_NEAR(A.Plots.AreaW / A.Plots.AreaH, Aspect, 1e-9);
    const std::string Html = analysis::ReportHtml(A);
    EXPECT_NEAR(FrameAspect(Html, "plot-trace"), Aspect, 0.01 * Aspect);
    EXPECT_NEAR(FrameAspect(Html, "plot-regions"), Aspect, 0.01 * Aspect);
    EXPECT_NE(Html.find(std::string(">") + C.Label + "</text>"), std::string::npos) << C.Label;
  }
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  for (std::size_t At = 0; At < Text.size();) {
    const std::size_t End = Text.find('\n', At);
    Lines.push_back(Text.substr(At, End - At));
    At = End + 1;
  }
  return Lines;
}

bool IsType(const std::string& Line, const char* Type) {
  return Line.find(std::string("{\"type\":\"") + Type + "\"") == 0;
}

// The file's lines rearranged as another writer may: items after the
// packets, the context after the first message, or neither context nor
// events; or the pen out of range (proximity messages) at every thousandth packet.
enum class TOrder { AsWritten, ItemsLast, ContextLate, NoEvents, AwayAWhile };

std::string Rearranged(const std::string& Text, TOrder Order) {
  std::vector<std::string> Lines = SplitLines(Text), Items, Out;
  std::string Context;
  std::size_t Packets = 0, Messages = 0;
  for (const std::string& L : Lines) {
    if (Order == TOrder::AwayAWhile && IsType(L, "packet") && ++Packets % 1000 < 2) {
      const std::string T =
          L.substr(L.find("\"t\":") + 4, L.find(",\"serial\"") - L.find("\"t\":") - 4);
      Out.push_back("{\"type\":\"message\",\"t\":" + T +
                    ",\"message\":\"proximity\",\"wParam\":1,\"lParam\":" +
                    (Packets % 1000 ? "65537}" : "0}"));
      ++Messages;
    }
    if (Order == TOrder::ItemsLast && IsType(L, "item")) {
      Items.push_back(L);
    } else if (Order == TOrder::ContextLate && IsType(L, "context")) {
      Context = L;
    } else if (Order == TOrder::NoEvents &&
               (IsType(L, "context") || IsType(L, "packet") || IsType(L, "message"))) {
    } else if (IsType(L, "end")) {
      Out.insert(Out.end(), Items.begin(), Items.end());
      std::string End = L;
      if (Order == TOrder::NoEvents)
        End = "{\"type\":\"end\",\"t\":0,\"packets\":0,\"messages\":0,\"notRecorded\":0}";
      if (Messages) {
        const std::size_t At = End.find("\"messages\":") + 11;
        const std::size_t Was = std::stoul(End.substr(At));
        End.replace(At, End.find(',', At) - At, std::to_string(Was + Messages));
      }
      Out.push_back(End);
    } else {
      Out.push_back(L);
      // The context's time stays within the times around it: the message's.
      if (!Context.empty() && IsType(L, "message")) {
        const std::size_t T = Context.find("\"t\":") + 4;
        Context.replace(
            T, Context.find(',', T) - T,
            L.substr(L.find("\"t\":") + 4, L.find(",\"message\"") - L.find("\"t\":") - 4));
        Out.push_back(Context);
        Context.clear();
      }
    }
  }
  std::string Joined;
  for (const std::string& L : Out) Joined += L + "\n";
  return Joined;
}

std::string Written(const std::string& Name, const std::string& Text) {
  return WriteText(testing::TempDir() + "analysis-streamed-" + Name, Text);
}

// Reading a file and analysing it as it goes gives exactly the figures and
// plots of the recording read whole, whatever order its lines come in.
TEST(Analysis, FileAnalysedAsItIsReadGivesTheFiguresOfTheWholeRecording) {
  TSynthProfile Faults;
  Faults.NoiseRmsMm = 0.15;
  Faults.LoseEvery = 100;
  Faults.DropoutEveryS = 1;
  Faults.DropoutMs = 40;
  Faults.PressureLevels = 1024;
  Faults.HoverPressure = 150;
  TSynthProfile Twice = Faults;
  Twice.Repeat = 2;
  struct TStreamCase {
    const char* Name;
    TSynthProfile Profile;
    TOrder Order;
  } const Cases[] = {
      {"clean, as written", {}, TOrder::AsWritten},
      {"faults, as written", Faults, TOrder::AsWritten},
      {"items after the packets", Faults, TOrder::ItemsLast},
      {"the context after the first message", Faults, TOrder::ContextLate},
      {"two sessions", Twice, TOrder::AsWritten},
      {"the pen away for a while", Faults, TOrder::AwayAWhile},
      {"no context and no events", {}, TOrder::NoEvents},
  };
  for (const TStreamCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Text = Rearranged(analysis::SynthRecording(C.Profile), C.Order);
    const TAnalysis Whole = AnalyzeText(Text);
    TAnalysis Streamed;
    recording::TParseError Error;
    ASSERT_TRUE(analysis::AnalyzeRecordingFile(Written("case.rec", Text), Streamed, Error))
        << Error.Text();
    EXPECT_EQ(Streamed.Packets, Whole.Packets);
    if (C.Order != TOrder::NoEvents) {
      EXPECT_GT(Whole.Packets, 2900u);
    }
    ASSERT_EQ(Streamed.Figures.size(), Whole.Figures.size());
    for (std::size_t I = 0; I < Whole.Figures.size(); ++I) {
      const analysis::TFigure &S = Streamed.Figures[I], &W = Whole.Figures[I];
      EXPECT_EQ(S.Key, W.Key);
      EXPECT_EQ(S.Measured, W.Measured) << W.Key;
      EXPECT_EQ(S.Value, W.Value) << W.Key;  // exactly: the same numbers, the same sums
      EXPECT_EQ(S.Text, W.Text) << W.Key;
      EXPECT_EQ(S.How, W.How) << W.Key;
      EXPECT_EQ(S.Verdict, W.Verdict) << W.Key;
    }
    const analysis::TPlots &S = Streamed.Plots, &W = Whole.Plots;
    ASSERT_EQ(S.Trace.size(), W.Trace.size());
    for (std::size_t I = 0; I < W.Trace.size(); ++I) {
      EXPECT_EQ(S.Trace[I].X, W.Trace[I].X) << I;
      EXPECT_EQ(S.Trace[I].Y, W.Trace[I].Y) << I;
      EXPECT_EQ(S.Trace[I].Pressure, W.Trace[I].Pressure) << I;
      EXPECT_EQ(S.Trace[I].Start, W.Trace[I].Start) << I;
    }
    EXPECT_EQ(S.PressureMax, W.PressureMax);
    EXPECT_EQ(S.Touching, W.Touching);
    EXPECT_EQ(S.ContactStartsS, W.ContactStartsS);
    EXPECT_EQ(S.IntervalEdgesMs, W.IntervalEdgesMs);
    EXPECT_EQ(S.IntervalCounts, W.IntervalCounts);
    EXPECT_EQ(S.Tilt, W.Tilt);
    for (int Y = 0; Y < 3; ++Y)
      for (int X = 0; X < 3; ++X) {
        EXPECT_EQ(S.Regions[Y][X].Windows, W.Regions[Y][X].Windows);
        EXPECT_EQ(S.Regions[Y][X].RmsMm, W.Regions[Y][X].RmsMm);
      }
    EXPECT_EQ(analysis::ReportHtml(Streamed), analysis::ReportHtml(Whole));
  }
}

TEST(Report, IsOneSelfContainedPageWithEveryPlot) {
  TSynthProfile P;
  P.PressureLevels = 1024;
  const TAnalysis A = AnalyzeText(analysis::SynthRecording(P));
  const std::string Html = analysis::ReportHtml(A);
  EXPECT_EQ(Html.rfind("<!DOCTYPE html>", 0), 0u);
  // Nothing fetched from anywhere: no external reference of any kind.
  for (const char* Outside : {"http:", "https:", "src=", "href=", "@import", "url("})
    EXPECT_EQ(Html.find(Outside), std::string::npos) << Outside;
  for (const char* Plot : {"plot-trace", "plot-pressure", "plot-intervals", "plot-regions",
                           "plot-mapping", "plot-tilt"})
    EXPECT_NE(Html.find(std::string("id=\"") + Plot + "\""), std::string::npos) << Plot;
  EXPECT_NE(Html.find("Synthetic pen tablet"), std::string::npos);
  EXPECT_NE(Html.find("steps of 8"), std::string::npos);
  EXPECT_NE(Html.find("class=\"v look\""), std::string::npos);
}

// The report starts with what to do: the figures to look at, each with the
// advice docs/verdicts.md gives, then the whole table with those rows first.
// Every figure has plain words and advice, whatever its verdict.
TEST(Report, StartsWithWhatToLookAtAndWhatToDo) {
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.Profile);
    TSynthProfile Profile;
    std::string Error;
    ASSERT_TRUE(analysis::ParseSynthProfile(C.Profile, Profile, Error)) << Error;
    const TAnalysis A = AnalyzeText(analysis::SynthRecording(Profile));
    const std::string Html = analysis::ReportHtml(A);
    const std::size_t Summary = Html.find("<section id=\"summary\">");
    const std::size_t SummaryEnd = Html.find("</section>", Summary);
    const std::size_t Table = Html.find("<table class=\"verdicts\">");
    ASSERT_NE(Summary, std::string::npos);
    ASSERT_LT(SummaryEnd, Table);
    ASSERT_LT(Table, Html.find("<h2>Identity</h2>"));
    const std::string Top = Html.substr(Summary, SummaryEnd - Summary);
    const std::size_t Looks = C.Looks.size();
    EXPECT_NE(Top.find(Looks ? "<h2>" + std::to_string(Looks) +
                                   (Looks == 1 ? " thing" : " things") + " to look at</h2>"
                             : std::string("<h2>Nothing to look at</h2>")),
              std::string::npos)
        << Top;
    const std::string Console = analysis::LookText(A);
    for (const analysis::TFigure& F : A.Figures) {
      const analysis::TFigureWords W = analysis::WordsFor(F);
      EXPECT_FALSE(W.Advice.empty()) << F.Key << ": no row of docs/verdicts.md";
      for (const char* Jargon : {"DVC_", "WTI_", "TPS_", "pkTime", "lcSys", "p50", "p99"})
        EXPECT_EQ(W.Plain.find(Jargon), std::string::npos) << F.Key << ": " << W.Plain;
      const bool Look = F.Verdict == TVerdict::Look;
      // The advice is shown where the summary lists the figure, and on the console.
      EXPECT_EQ(Top.find("<b>" + W.Plain + "</b>") != std::string::npos, Look) << F.Key;
      EXPECT_EQ(Console.find("look at: " + W.Plain + " (") != std::string::npos, Look) << F.Key;
      if (Look) {
        EXPECT_NE(Console.find(W.Advice), std::string::npos) << F.Key;
      }
    }
    // In the table, no look row after the first row of another verdict.
    const std::size_t FirstOther =
        std::min(Html.find("<tr class=\"ok\">", Table), Html.find("<tr class=\"nm\">", Table));
    EXPECT_EQ(Html.find("<tr class=\"look\">", FirstOther), std::string::npos);
  }
}

// What makes every figure suspect is said at the top of the summary, before
// any figure: Wine's own driver answering (with how to have the vendor's
// answer, on the console too), or a driver that hung; otherwise neither.
TEST(Report, SummarySaysFirstWhatMakesTheFiguresSuspect) {
  recording::TRecording Base;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), Base, Error)) << Error.Text();
  const struct {
    const char* Name;
    bool Builtin;
    const char* Hung;
    bool NoPackets;
  } Cases[] = {
      {"a driver's file", false, "", false},
      {"Wine's own driver", true, "", false},
      {"a hung driver", false, "WTPacket", false},
      {"no packet at all", false, "", true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    recording::TRecording R = Base;
    R.Driver.WineBuiltin = C.Builtin;
    R.End.Hung = C.Hung;
    if (C.NoPackets) {
      R.Events.clear();
      R.End.Packets = R.End.Messages = 0;
    }
    const TAnalysis A = AnalyzeText(::Written(R));
    const std::string Html = analysis::ReportHtml(A);
    const std::size_t Summary = Html.find("<section id=\"summary\">");
    const std::size_t Heading = Html.find("to look at</h2>");
    const std::size_t Wine = Html.find("<b>Wine's own driver answered.</b>");
    const std::size_t Hung = Html.find(
        "<b>The driver hung.</b> the session ended on a hung driver: "
        "WTPacket did not return");
    EXPECT_EQ(Wine != std::string::npos, C.Builtin);
    EXPECT_NE(Html.find("WINEDLLOVERRIDES=wintab32=n") != std::string::npos, !C.Builtin);
    const std::size_t NoPen =
        Html.find("<b>No pen data.</b> no pen data: the recording holds not a single packet");
    EXPECT_EQ(Hung != std::string::npos, *C.Hung != 0);
    EXPECT_EQ(NoPen != std::string::npos, C.NoPackets);
    for (const std::size_t Note : {Wine, Hung, NoPen})
      if (Note != std::string::npos) {
        EXPECT_GT(Note, Summary);
        EXPECT_LT(Note, Heading);
      }
    EXPECT_EQ(analysis::LookText(A).rfind("driver: Wine's own wintab32 answered", 0) == 0,
              C.Builtin);
  }
}

// The check's steps as the scripted pen plays them, each done in its time.
std::vector<recording::TStep> PlayedSteps() {
  std::vector<recording::TStep> Steps;
  std::uint64_t Begin = 0;
  for (std::size_t I = 0; I < analysis::kCheckStepCount; ++I) {
    const std::uint64_t End = Begin + analysis::kCheckSteps[I].Seconds * 1000000ull;
    Steps.push_back({static_cast<std::uint32_t>(I + 1), Begin, End, recording::TStep::Done});
    Begin = End;
  }
  // The check ends its last step before it ends the recording.
  Steps.back().EndUs -= 100000;
  return Steps;
}

std::uint64_t LineTime(const std::string& Line) {
  const std::size_t At = Line.find("\"t\":");
  return At == std::string::npos ? 0 : std::stoull(Line.substr(At + 4));
}

// Step lines put in where the check writes them: each as its step ends,
// after every line of the session before that time.
std::string WithStepLines(const std::string& Text,
                          const std::vector<std::pair<std::uint64_t, std::string>>& Steps) {
  std::string Out;
  std::size_t Next = 0;
  for (std::size_t From = 0, To; From < Text.size(); From = To + 1) {
    To = Text.find('\n', From);
    if (To == std::string::npos) To = Text.size();
    const std::string L = Text.substr(From, To - From);
    const bool End = L.find("\"type\":\"end\"") != std::string::npos;
    while (Next < Steps.size() && (End || LineTime(L) > Steps[Next].first))
      Out += Steps[Next++].second + "\n";
    Out += L + "\n";
  }
  return Out;
}

std::string WithSteps(const std::string& Text, const std::vector<recording::TStep>& Steps) {
  std::vector<std::pair<std::uint64_t, std::string>> Lines;
  for (const recording::TStep& S : Steps) Lines.push_back({S.EndUs, recording::StepLine(S)});
  return WithStepLines(Text, Lines);
}

std::string Synth(const char* ProfileText) {
  TSynthProfile Profile;
  std::string Error;
  EXPECT_TRUE(analysis::ParseSynthProfile(ProfileText, Profile, Error)) << Error;
  return analysis::SynthRecording(Profile);
}

// What the check says of its steps decides which figures are judged: a
// skipped step's figures are not measured, whatever other steps show; a
// "look" stands only where the step's own packets show what it asked for.
TEST(Analysis, GuidedStepsDecideWhatIsJudged) {
  using recording::TStep;
  using TSteps = std::vector<TStep>;
  // The pen's cursor (200) declares one button more than it has.
  const std::pair<std::string, std::string> FourButtons = {
      "\"category\":200,\"index\":4,\"reported\":1,\"bytes\":\"03\"",
      "\"category\":200,\"index\":4,\"reported\":1,\"bytes\":\"04\""};
  const struct {
    const char* Name;
    const char* Profile;
    std::function<void(TSteps&)> Change;
    std::pair<std::string, std::string> Replace;
    const char* Key;
    TVerdict Verdict;
    const char* Says;  // how the text, or why it was not measured, begins
  } Cases[] = {
      {"firm press done, the pen capped",
       "cap=5800",
       [](TSteps&) {},
       {},
       "pressure_max",
       TVerdict::Look,
       "5800 of 8191"},
      {"firm press skipped",
       "cap=5800",
       [](TSteps& S) { S[3].Outcome = TStep::Skipped; },
       {},
       "pressure_max",
       TVerdict::NotMeasured,
       "step skipped (step 4)"},
      {"firm press saw nothing",
       "cap=5800",
       [](TSteps& S) { S[3].Outcome = TStep::Nothing; },
       {},
       "pressure_max",
       TVerdict::NotMeasured,
       "nothing seen in its step (step 4)"},
      {"firm press done while only hovering",
       "cap=5800",
       [](TSteps& S) {
         S.erase(S.begin(), S.begin() + 3);
         S[0].BeginUs = 500000;
         S[0].EndUs = 3500000;
       },
       {},
       "pressure_max",
       TVerdict::NotMeasured,
       "its step (step 4) showed no touch"},
      {"the check ended after step 3",
       "cap=5800",
       [](TSteps& S) { S.resize(3); },
       {},
       "pressure_max",
       TVerdict::NotMeasured,
       "its step was not reached (step 4)"},
      {"no step lines: as any recording",
       "cap=5800",
       [](TSteps& S) { S.clear(); },
       {},
       "pressure_max",
       TVerdict::Look,
       "5800 of 8191"},
      {"hover step skipped",
       "hover=150",
       [](TSteps& S) { S[0].Outcome = TStep::Skipped; },
       {},
       "pressure_hover",
       TVerdict::NotMeasured,
       "step skipped (step 1)"},
      {"tilt step done", "", [](TSteps&) {}, {}, "tilt_reported", TVerdict::Ok, "yes"},
      {"tilt step skipped",
       "",
       [](TSteps& S) { S[5].Outcome = TStep::Skipped; },
       {},
       "tilt_reported",
       TVerdict::NotMeasured,
       "step skipped (step 6)"},
      {"side buttons each down and up",
       "",
       [](TSteps&) {},
       {},
       "buttons_side",
       TVerdict::Ok,
       "Lower barrel, Upper barrel seen down and up"},
      {"a declared button never came", "", [](TSteps&) {}, FourButtons, "buttons_side",
       TVerdict::Look,
       "Lower barrel, Upper barrel seen down and up; never seen down and up: button 3"},
      {"a declared button, its step skipped", "", [](TSteps& S) { S[6].Outcome = TStep::Skipped; },
       FourButtons, "buttons_side", TVerdict::NotMeasured, "step skipped (step 7)"},
      {"eraser seen", "", [](TSteps&) {}, {}, "eraser_seen", TVerdict::Ok, "the eraser end in "},
      {"eraser on its own cursor",
       "",
       [](TSteps&) {},
       {},
       "eraser_cursor",
       TVerdict::Ok,
       "cursor 1, the tip's is 0"},
      {"eraser pressure", "", [](TSteps&) {}, {}, "eraser_pressure", TVerdict::Ok, "up to "},
      {"pen taken away", "", [](TSteps&) {}, {}, "proximity_away", TVerdict::Ok, "left "},
      {"eraser step skipped",
       "",
       [](TSteps& S) { S[7].Outcome = TStep::Skipped; },
       {},
       "eraser_seen",
       TVerdict::NotMeasured,
       "step skipped (step 8)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSteps Steps = PlayedSteps();
    C.Change(Steps);
    std::string Text = WithSteps(Synth(C.Profile), Steps);
    if (!C.Replace.first.empty()) {
      const std::size_t At = Text.find(C.Replace.first);
      ASSERT_NE(At, std::string::npos);
      Text.replace(At, C.Replace.first.size(), C.Replace.second);
    }
    const TAnalysis A = AnalyzeText(Text);
    const analysis::TFigure* F = A.Find(C.Key);
    ASSERT_NE(F, nullptr) << C.Key;
    EXPECT_EQ(F->Verdict, C.Verdict) << F->Text << " / " << F->How;
    EXPECT_EQ((F->Measured ? F->Text : F->How).rfind(C.Says, 0), 0u) << F->Text << " / " << F->How;
  }
}

// Every step done: every step's figures judged, and each step says what it saw.
TEST(Analysis, GuidedStepsDoneJudgeEveryStep) {
  const TAnalysis A = AnalyzeText(WithSteps(Synth(""), PlayedSteps()));
  for (const analysis::TFigure& F : A.Figures) {
    EXPECT_EQ(F.Verdict, TVerdict::Ok) << F.Key << ": " << F.Text << F.How;
  }
  for (const char* Key :
       {"buttons_side", "eraser_seen", "eraser_cursor", "eraser_pressure", "proximity_away"})
    EXPECT_NE(A.Find(Key), nullptr) << Key;
  ASSERT_EQ(A.Steps.size(), analysis::kCheckStepCount);
  const char* Seen[] = {"hovering",
                        "touching, pressure up to 30 %",
                        "touching, pressure up to 35 %",
                        "touching, pressure up to 100 %",
                        "touching, pressure up to 100 %",
                        "tilt changing",
                        "buttons 1 2",
                        "eraser"};
  for (std::size_t I = 0; I < A.Steps.size(); ++I) {
    EXPECT_EQ(A.Steps[I].Outcome, "done");
    EXPECT_NE(A.Steps[I].Seen.find(Seen[I]), std::string::npos) << A.Steps[I].Seen;
  }
  const std::string Text = analysis::VerdictText(A);
  EXPECT_NE(Text.find("step 7 done: Press each side button: hovering, buttons 1 2"),
            std::string::npos)
      << Text;
  // Outside a check, none of the check's own figures and no steps.
  const TAnalysis Plain = AnalyzeText(Synth(""));
  EXPECT_EQ(Plain.Find("buttons_side"), nullptr);
  EXPECT_TRUE(Plain.Steps.empty());
  EXPECT_EQ(Plain.Figures.size() + 5, A.Figures.size());
}

// The report lists the check's steps in a section of its own, with each
// step's outcome and what its packets showed; other recordings have none.
TEST(Report, ListsTheChecksStepsWithWhatEachSaw) {
  std::vector<recording::TStep> Steps = PlayedSteps();
  Steps[6].Outcome = recording::TStep::Skipped;
  Steps.resize(7);
  const std::string Html = analysis::ReportHtml(AnalyzeText(WithSteps(Synth(""), Steps)));
  const std::size_t At = Html.find("<h2>Steps</h2>");
  ASSERT_NE(At, std::string::npos);
  const char* Rows[] = {
      "<tr><td>4</td><td>Press firmly, as hard as you ever draw</td><td>done</td><td>touching, "
      "pressure up to 100 %</td></tr>",
      "<tr><td>7</td><td>Press each side button</td><td>skipped</td><td>hovering, buttons 1 2, "
      "pen taken away</td></tr>",
      "<tr><td>8</td><td>Turn the pen to its eraser and touch</td><td>not reached</td><td>-</td>"
      "</tr>"};
  for (const char* Row : Rows) EXPECT_NE(Html.find(Row, At), std::string::npos) << Row;
  EXPECT_EQ(analysis::ReportHtml(AnalyzeText(Synth(""))).find("<h2>Steps</h2>"), std::string::npos);
}

// The step line, read back as written and checked like every other line.
TEST(Analysis, StepLinesAreReadBackAndChecked) {
  const std::string Base = Synth("");
  const recording::TStep Good{2, 4000000, 8000000, recording::TStep::Skipped};
  const std::string Line = recording::StepLine(Good);
  EXPECT_EQ(
      Line,
      "{\"type\":\"step\",\"t\":8000000,\"step\":2,\"begin\":4000000,\"outcome\":\"skipped\"}");
  {
    recording::TRecording Rec;
    recording::TParseError Error;
    ASSERT_TRUE(recording::ParseText(WithStepLines(Base, {{8000000, Line}}), Rec, Error))
        << Error.Text();
    ASSERT_EQ(Rec.Steps.size(), 1u);
    EXPECT_EQ(Rec.Steps[0], Good);
  }
  const auto Replaced = [&](const char* From, const char* To) {
    std::string L = Line;
    L.replace(L.find(From), std::strlen(From), To);
    return L;
  };
  const struct {
    const char* Name;
    std::vector<std::pair<std::uint64_t, std::string>> Steps;
    const char* Version;  // the header's, where not 4
    const char* Field;
    const char* Says;
  } Cases[] = {
      {"an outcome not known",
       {{8000000, Replaced("skipped", "maybe")}},
       nullptr,
       "outcome",
       "must be \"done\", \"skipped\" or \"nothing\""},
      {"a field not known",
       {{8000000, Replaced("\"step\":2", "\"step\":2,\"why\":1")}},
       nullptr,
       "why",
       "is not a field of this line"},
      {"step 0",
       {{8000000, Replaced("\"step\":2", "\"step\":0")}},
       nullptr,
       "step",
       "must be 1 to 64"},
      {"begin after its end",
       {{8000000, Replaced("4000000", "9000000")}},
       nullptr,
       "begin",
       "after the step's end"},
      {"a number not rising",
       {{8000000, Line}, {9000000, Replaced("8000000", "9000000")}},
       nullptr,
       "step",
       "step 2 after step 2"},
      {"begin before the step before ended",
       {{8000000, Line},
        {9000000, Replaced("\"t\":8000000,\"step\":2", "\"t\":9000000,\"step\":3")}},
       nullptr,
       "begin",
       "before the end of the step before"},
      {"in a version 3 file", {{8000000, Line}}, "3", "type", "\"step\" is no line type"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Text = WithStepLines(Base, C.Steps);
    if (C.Version)
      Text.replace(Text.find("\"version\":" + std::to_string(recording::kFormatVersion)), 11,
                   std::string("\"version\":") + C.Version);
    recording::TRecording Rec;
    recording::TParseError Error;
    EXPECT_FALSE(recording::ParseText(Text, Rec, Error));
    EXPECT_EQ(Error.Field, C.Field) << Error.Text();
    EXPECT_NE(Error.Message.find(C.Says), std::string::npos) << Error.Text();
  }
}

}  // namespace

#ifdef _WIN32
// The console tool as a user runs it: --analyze and --report over files.
#include "ToolRunner.h"

namespace {

std::string WriteFile(const std::string& Name, const std::string& Text) {
  return WriteText(ExeDir() + "analysis-" + Name, Text);
}

struct TToolCase {
  const char* Name;
  std::string Arguments;
  DWORD Exit;
  const char* Out;  // the start of a line that must be printed, or null
  const char* Err;  // text the error must hold, or null
};

TEST(AnalysisTool, AnswersEachFileWithItsVerdictsOrItsFault) {
  TSynthProfile P;
  P.PressureLevels = 1024;
  const std::string Good = WriteFile("good.rec", analysis::SynthRecording(P));
  std::string Cut = analysis::SynthRecording(P);
  Cut.resize(Cut.rfind("{\"type\":\"end\""));
  const std::string Short = WriteFile("short.rec", Cut);
  const std::string Html = ExeDir() + "analysis-good.html";
  std::remove(Html.c_str());
  const std::string Folder = "the report's folder: " + ExeDir();
  const TToolCase Cases[] = {
      {"verdicts; a look is no failure", "--analyze \"" + Good + "\"", 0,
       "look         pressure pressure levels that arrive: 1024 levels: steps of 8 on a scale of "
       "8192;",
       nullptr},
      {"a recording cut short", "--analyze \"" + Short + "\"", 6, nullptr, "cut short"},
      {"no such file", "--analyze \"" + ExeDir() + "analysis-none.rec\"", 6, nullptr,
       "cannot open"},
      {"a report names what to look at", "--report \"" + Good + "\" \"" + Html + "\"", 0,
       "look at: pressure levels that arrive (1024 levels: steps of 8", nullptr},
      {"and its folder", "--report \"" + Good + "\" \"" + Html + "\"", 0, Folder.c_str(), nullptr},
      {"a report nowhere", "--report \"" + Good + "\" \"" + ExeDir() + "no-such-dir\\r.html\"", 1,
       nullptr, "cannot write"},
      {"a report of a bad file", "--report \"" + Short + "\" \"" + Html + ".bad\"", 6, nullptr,
       "cut short"},
      {"--analyze without its file", "--analyze", 1, nullptr, "--analyze"},
      {"--report without its output", "--report \"" + Good + "\"", 1, nullptr, "--report"},
      {"two modes at once", "--analyze \"" + Good + "\" --diff a b", 1, nullptr, "one at a time"},
      {"--out without --check", "--out here", 1, nullptr, "--out goes with --check"},
  };
  for (const TToolCase& C : Cases) {
    const ToolRun Run = RunTool(C.Arguments, Simulated());
    EXPECT_EQ(Run.Exit, C.Exit) << C.Name << "\n" << Run.Out << Run.Err;
    if (C.Out) {
      bool Found = false;
      for (const std::string& L : Lines(Run.Out)) Found = Found || L.rfind(C.Out, 0) == 0;
      EXPECT_TRUE(Found) << C.Name << "\n" << Run.Out;
    }
    if (C.Err) {
      EXPECT_NE(Run.Err.find(C.Err), std::string::npos) << C.Name << "\n" << Run.Err;
    }
  }
  const std::string Page = ReadText(Html);
  EXPECT_EQ(Page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(Page.find("id=\"plot-tilt\""), std::string::npos);
  EXPECT_EQ(ReadText(Html + ".bad"), "");
}

// The driver check's rule lines: read back as written, in the order
// written; a bad one is refused with the field that is wrong.
TEST(Recording, RuleLinesReadBackAndBadOnesAreRefused) {
  recording::TRecording Base;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), Base, Error)) << Error.Text();
  const recording::TRule Ok{"items.size",
                            "Item sizes agree",
                            "ok",
                            "each of 154 items",
                            "the size query and the read agree",
                            "programs that size buffers"};
  const recording::TRule Bad{"counts.cursors",  "Cursors counted",
                             "deviates",        "IFC_NCURSORS says 2; cursors answering: 1, 2",
                             "numbered from 0", "programs that count from 0 \x1b[2J"};
  {
    recording::TRecording R = Base;
    R.Rules = {Ok, Bad};
    recording::TRecording Back;
    ASSERT_TRUE(recording::ParseText(::Written(R), Back, Error)) << Error.Text();
    EXPECT_EQ(Back.Rules, R.Rules);
  }
  const auto Line = [](const recording::TRule& R) { return recording::RuleLine(R); };
  recording::TRule Maybe = Ok, NoKey = Ok;
  Maybe.Verdict = "maybe";
  NoKey.Key.clear();
  const std::string Context = "{\"type\":\"context\"";
  const struct {
    const char* Name;
    std::vector<std::string> Rules;
    bool AfterContext;
    const char* Version;
    const char* Field;
    const char* Says;
  } Cases[] = {
      {"an unknown verdict", {Line(Maybe)}, false, nullptr, "verdict", "must be \"ok\""},
      {"no key", {Line(NoKey)}, false, nullptr, "key", "must name the rule"},
      {"a key twice", {Line(Ok), Line(Ok)}, false, nullptr, "key", "appears twice"},
      {"in a version 4 file", {Line(Ok)}, false, "4", "type", "\"rule\" is no line type"},
  };
  const std::string Text = ::Written(Base);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Lines;
    for (const std::string& L : C.Rules) Lines += L + "\n";
    std::string T = Text;
    std::size_t At = T.find(Context);
    ASSERT_NE(At, std::string::npos);
    if (C.AfterContext) At = T.find('\n', At) + 1;
    T.insert(At, Lines);
    if (C.Version)
      T.replace(T.find("\"version\":" + std::to_string(recording::kFormatVersion)), 11,
                std::string("\"version\":") + C.Version);
    recording::TRecording Rec;
    EXPECT_FALSE(recording::ParseText(T, Rec, Error));
    EXPECT_EQ(Error.Field, C.Field) << Error.Text();
    EXPECT_NE(Error.Message.find(C.Says), std::string::npos) << Error.Text();
  }
}

// The report's section on the driver: its rules with the deviations first,
// named in the summary, the file's texts escaped; the console names the
// deviations and counts the rules; without rules, no section.
TEST(Report, TheDriverSectionShowsItsRulesDeviationsFirst) {
  recording::TRecording R;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), R, Error)) << Error.Text();
  {
    // Without the check's rules, the rules the pen's packets show.
    const TAnalysis A = AnalyzeText(::Written(R));
    const std::string Html = analysis::ReportHtml(A);
    EXPECT_NE(Html.find("id=\"driver\""), std::string::npos);
    EXPECT_NE(Html.find("pen.serials"), std::string::npos);
    EXPECT_EQ(Html.find("items.size"), std::string::npos);
    EXPECT_NE(analysis::VerdictText(A).find("the driver: 9 ok, 0 deviate, 0 not measured"),
              std::string::npos);
  }
  R.Rules = {{"items.size", "Item sizes agree", "ok", "each of 154 items", "agree", "buffers"},
             {"context.set", "A context can be changed", "deviates", "WTSetA answered 0 <b>",
              "WTSetA changes an open context", "programs that follow a display change"},
             {"queue.size", "A new context has a queue", "not measured", "no context opened",
              "a queue", "readers"}};
  const TAnalysis A = AnalyzeText(::Written(R));
  const std::string Html = analysis::ReportHtml(A);
  const std::size_t Section = Html.find("<h2 id=\"driver\">The driver</h2>");
  ASSERT_NE(Section, std::string::npos);
  EXPECT_NE(Html.find("10 ok, 1 deviates, 1 not measured", Section), std::string::npos);
  const std::size_t Deviates =
      Html.find("<tr class=\"look\"><td class=\"v look\">deviates", Section);
  const std::size_t Ok = Html.find("<tr class=\"ok\"><td class=\"v ok\">ok", Section);
  ASSERT_NE(Deviates, std::string::npos);
  ASSERT_NE(Ok, std::string::npos);
  EXPECT_LT(Deviates, Ok);
  EXPECT_NE(Html.find("WTSetA answered 0 &lt;b&gt;", Section), std::string::npos);
  EXPECT_NE(Html.find("hurts: programs that follow a display change", Section), std::string::npos);
  // In the summary, ahead of the full table.
  const std::size_t Summary = Html.find("<section id=\"summary\">");
  const std::size_t Named = Html.find(
      "<b>The driver deviates from the interface in 1 rule</b>: A context can be changed");
  EXPECT_GT(Named, Summary);
  EXPECT_LT(Named, Html.find("</section>", Summary));
  const std::string Console = analysis::VerdictText(A);
  EXPECT_NE(Console.find("deviates     driver   A context can be changed: WTSetA answered 0"),
            std::string::npos)
      << Console;
  EXPECT_EQ(Console.find("Item sizes agree"), std::string::npos) << Console;
  EXPECT_NE(Console.find("the driver: 10 ok, 1 deviates, 1 not measured\n"), std::string::npos)
      << Console;
}

// The packet as the driver wrote it, changed: its raw bytes, which the
// analysis reads by the granted layout, and the fields named on its line.
void Rewrite(const recording::TRecording& R, recording::TEvent& E,
             const std::function<void(recording::TPacketFields&)>& Change) {
  const WTPKT Mask = R.Context->Log.lcPktData;
  const std::size_t Handle = R.Header.Bits / 8;
  recording::TPacketFields F;
  ASSERT_TRUE(recording::DecodePacket(E.Raw.data(), E.RawSize, Mask, Handle, F));
  Change(F);
  const std::vector<std::uint8_t> Bytes = recording::EncodePacket(F, Mask, Handle);
  ASSERT_EQ(Bytes.size(), E.RawSize);
  std::copy(Bytes.begin(), Bytes.end(), E.Raw.begin());
  recording::NameFields(F, E);
}

// The driver's rules that need the pen, judged from the packets and messages
// a recording holds: a healthy session keeps every one; each fault, put into
// the recording as a driver would send it, breaks its own rule and no other.
TEST(Analysis, PenRulesFindEachFaultOfThePacketsAndOnlyIt) {
  recording::TRecording Base;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), Base, Error)) << Error.Text();
  const auto Packets = [](recording::TRecording& R) {
    std::vector<recording::TEvent*> Out;
    for (recording::TEvent& E : R.Events)
      if (E.IsPacket && E.Found && E.RawSize) Out.push_back(&E);
    return Out;
  };
  const std::int32_t RightEdge = Base.Context->Log.lcOutOrgX + Base.Context->Log.lcOutExtX;
  const struct {
    const char* Name;
    std::function<void(recording::TRecording&)> Fault;
    const char* Deviates;
  } Cases[] = {
      {"a healthy session", [](recording::TRecording&) {}, nullptr},
      {"a serial number repeated",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         P[100]->Serial = P[99]->Serial;
       },
       "pen.serials"},
      {"a packet time going back",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         Rewrite(R, *P[200], [](recording::TPacketFields& F) { F.Time -= 500; });
       },
       "pen.time"},
      {"an undefined status bit",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         Rewrite(R, *P[300], [](recording::TPacketFields& F) { F.Status |= 0x100; });
       },
       "pen.status"},
      {"two leaves in a row",
       [](recording::TRecording& R) {
         // The last enter: its leave then follows the leave before it.
         for (auto It = R.Events.rbegin(); It != R.Events.rend(); ++It)
           if (!It->IsPacket && It->Message == 5 && (It->LParam & 0xFFFF) != 0) {
             R.Events.erase(std::next(It).base());
             break;
           }
       },
       "pen.proximity"},
      {"a cursor change not announced",
       [](recording::TRecording& R) {
         R.Events.erase(std::remove_if(R.Events.begin(), R.Events.end(),
                                       [](const recording::TEvent& E) {
                                         return !E.IsPacket && E.Message == 7;
                                       }),
                        R.Events.end());
       },
       "pen.csrchange"},
      {"a cursor without items",
       [](recording::TRecording& R) {
         const std::uint32_t Eraser = WTI_CURSORS + 1;
         R.Items.erase(std::remove_if(R.Items.begin(), R.Items.end(),
                                      [&](const recording::TItem& I) {
                                        return I.Category == Eraser;
                                      }),
                       R.Items.end());
       },
       "pen.cursors"},
      {"a position past the output area",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         Rewrite(R, *P[400], [&](recording::TPacketFields& F) { F.X = RightEdge + 10; });
       },
       "pen.position"},
      {"pressure past its axis",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         Rewrite(R, *P[500], [](recording::TPacketFields& F) { F.Pressure = 9000; });
       },
       "pen.pressure"},
      {"azimuth past its axis",
       [&](recording::TRecording& R) {
         auto P = Packets(R);
         Rewrite(R, *P[600], [](recording::TPacketFields& F) { F.Orientation[0] = 3700; });
       },
       "pen.orientation"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    recording::TRecording R = Base;
    C.Fault(R);
    if (::testing::Test::HasFatalFailure()) return;
    // The end line counts what the file holds.
    R.End.Messages = static_cast<std::uint64_t>(
        std::count_if(R.Events.begin(), R.Events.end(),
                      [](const recording::TEvent& E) { return !E.IsPacket; }));
    const TAnalysis A = AnalyzeText(::Written(R));
    int Pen = 0;
    for (const recording::TRule& Rule : A.DriverRules) {
      if (Rule.Key.rfind("pen.", 0) != 0) continue;
      ++Pen;
      const bool Expected = C.Deviates && Rule.Key == C.Deviates;
      EXPECT_EQ(Rule.Verdict, Expected ? "deviates" : "ok") << Rule.Key << ": " << Rule.Seen;
    }
    EXPECT_EQ(Pen, 9);
  }
}

// --diff names the driver's rules that differ between two recordings (a
// driver before and after an update), and those only one of them checked.
TEST(Recording, DiffNamesTheDriverRulesThatDiffer) {
  recording::TRecording A;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ParseText(analysis::SynthRecording({}), A, Error)) << Error.Text();
  recording::TRecording B = A;
  A.Rules = {{"items.size", "Item sizes agree", "ok", "each of 154 items", "", ""},
             {"context.set", "A context can be changed", "ok", "set and read back", "", ""}};
  B.Rules = {{"items.size", "Item sizes agree", "ok", "each of 154 items", "", ""},
             {"context.set", "A context can be changed", "deviates", "WTSetA answered 0", "", ""},
             {"queue.size", "A new context has a queue", "ok", "32 packets", "", ""}};
  const infotool::TDiffResult Same = infotool::DiffTexts("a", ::Written(A), "a", ::Written(A));
  EXPECT_EQ(Same.Outcome, infotool::TDiffResult::Equal) << Same.Text;
  const infotool::TDiffResult D = infotool::DiffTexts("a", ::Written(A), "b", ::Written(B));
  EXPECT_EQ(D.Outcome, infotool::TDiffResult::Different) << D.Text;
  EXPECT_NE(D.Text.find("driver rules: 3 checked, 2 differ\n"
                        "  context.set: ok: set and read back | deviates: WTSetA answered 0\n"
                        "  queue.size: (not checked) | ok: 32 packets\n"),
            std::string::npos)
      << D.Text;
  EXPECT_EQ(D.Text.find("  items.size:"), std::string::npos) << D.Text;
  EXPECT_NE(D.Text.find("the recordings differ in 2 places"), std::string::npos) << D.Text;
}

// The guided check runs the driver's rules before its steps: the recording
// carries them as --driver-check finds them on the same driver, and its
// report, made again from the file alone, has the section on the driver;
// the pen's session comes through whole after them.
TEST(AnalysisTool, GuidedCheckCarriesTheDriverRulesIntoItsReport) {
  const std::string Dir = ExeDir() + "analysis-driver-check";
  const std::string Recorded = Dir + "\\tablet.rec", Html = Dir + "\\report.html";
  std::remove(Recorded.c_str());
  std::remove(Html.c_str());
  std::vector<EnvSetting> Env = Simulated("fail=WTSetA");
  Env.push_back({"SIMTAB_CHECK", "seed=5"});
  const ToolRun Alone = RunTool("--driver-check --json", Env);
  ASSERT_EQ(Alone.Exit, 0u) << Alone.Err;
  recording::TJson Root;
  std::string JsonError;
  ASSERT_TRUE(ReadJson(Alone.Out, Root, JsonError)) << JsonError;
  const recording::TJson* Rules = JsonAt(Root, "driverCheck.rules");
  ASSERT_NE(Rules, nullptr);
  const ToolRun Run = RunTool("--check --out \"" + Dir + "\"", Env);
  ASSERT_EQ(Run.Exit, 0u) << Run.Out << Run.Err;
  EXPECT_TRUE(HasLine(Run.Out,
                      "deviates     driver   A context can be changed: WTSetA answered 0 "
                      "(refused, or not implemented)"))
      << Run.Out;
  recording::TRecording Rec;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ReadRecordingFile(Recorded, Rec, Error)) << Error.Text();
  // The driver check's rules first, then the watch's own.
  ASSERT_EQ(Rec.Rules.size(), Rules->Items.size() + 4);
  int Deviating = 0;
  for (std::size_t I = 0; I < Rules->Items.size(); ++I) {
    const recording::TRule& R = Rec.Rules[I];
    EXPECT_EQ(R.Key, Canonical(Rules->Items[I].Find("key")));
    EXPECT_EQ(R.Verdict, Canonical(Rules->Items[I].Find("verdict"))) << R.Key << ": " << R.Seen;
    Deviating += R.Verdict == "deviates";
    if (R.Key == "context.set") {
      EXPECT_EQ(R.Verdict, "deviates");
    }
  }
  const std::string Counts =
      std::to_string(Deviating) + (Deviating == 1 ? " deviates" : " deviate");
  EXPECT_NE(Run.Out.find("the driver: "), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find(Counts), std::string::npos) << Run.Out;
  // The pen's session came through whole after the rules had run, and its
  // packets keep every rule that needs the pen.
  const TAnalysis A = analysis::Analyze(Rec);
  EXPECT_GT(A.Packets, 5000u);
  int PenRules = 0;
  for (const recording::TRule& R : A.DriverRules)
    if (R.Key.rfind("pen.", 0) == 0) {
      ++PenRules;
      EXPECT_EQ(R.Verdict, "ok") << R.Key << ": " << R.Seen;
    }
  EXPECT_EQ(PenRules, 4 + 9);
  for (const char* Key : {"pressure_max", "tilt_reported", "eraser_seen"}) {
    const analysis::TFigure* F = A.Find(Key);
    ASSERT_NE(F, nullptr) << Key;
    EXPECT_EQ(F->Verdict, TVerdict::Ok) << Key << ": " << F->Text << F->How;
  }
  // Made again elsewhere from the file alone, the page has the section.
  const std::string Again = ExeDir() + "analysis-driver-check-again.html";
  const ToolRun Report = RunTool("--report \"" + Recorded + "\" \"" + Again + "\"", {});
  ASSERT_EQ(Report.Exit, 0u) << Report.Err;
  for (const std::string& Page : {ReadText(Html), ReadText(Again)}) {
    EXPECT_NE(Page.find("<h2 id=\"driver\">The driver</h2>"), std::string::npos);
    EXPECT_NE(Page.find("A context can be changed"), std::string::npos);
    EXPECT_NE(Page.find(Counts + ", "), std::string::npos);
  }
  std::remove(Again.c_str());
}

// The guided check with the simulated driver's scripted pen doing the steps,
// with known faults: the window sees the pen, its buttons, tilt and eraser as
// they come; the recording and report come out; the faults come through.
// The tablet's timing is judged on its own clock; the delivery is not judged
// here: it measures this machine's scheduler.
TEST(AnalysisTool, GuidedCheckFindsTheFaultsOfTheScriptedPen) {
  const std::string Dir = ExeDir() + "analysis-check";
  const std::string Recorded = Dir + "\\tablet.rec", Html = Dir + "\\report.html";
  std::remove(Recorded.c_str());
  std::remove(Html.c_str());
  std::vector<EnvSetting> Env = Simulated();
  Env.push_back({"SIMTAB_CHECK", "seed=5,levels=1024,hover=150,screen=2560x1080"});
  const ToolRun Run = RunTool("--check --out \"" + Dir + "\"", Env);
  ASSERT_EQ(Run.Exit, 0u) << Run.Out << Run.Err;
  EXPECT_NE(Run.Out.find("step 1/8: Hold the pen still"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("step 8/8: "), std::string::npos) << Run.Out;
  // What the guide saw, step by step: a hovering pen with pressure is not
  // taken for a touch; the buttons, the tilt and the eraser show when they come.
  std::vector<std::string> Seen;
  for (const std::string& L : Lines(Run.Out))
    if (L.rfind("  seen so far: ", 0) == 0) Seen.push_back(L.substr(15));
  const std::vector<std::string> Expected = {
      "pen seen",
      "pen seen, touching",
      "pen seen, touching",
      "pen seen, touching",
      "pen seen, touching",
      "pen seen, touching, tilt seen",
      "pen seen, touching, tilt seen, side buttons 1 2",
      "pen seen, touching, tilt seen, side buttons 1 2, eraser seen"};
  EXPECT_EQ(Seen, Expected) << Run.Out;
  EXPECT_NE(Run.Out.find("look         pressure pressure levels that arrive: 1024 levels"),
            std::string::npos)
      << Run.Out;
  EXPECT_EQ(ReadText(Html).rfind("<!DOCTYPE html>", 0), 0u);
  recording::TRecording Rec;
  recording::TParseError Error;
  ASSERT_TRUE(recording::ReadRecordingFile(Recorded, Rec, Error)) << Error.Text();
  const TAnalysis A = analysis::Analyze(Rec);
  EXPECT_GT(A.Packets, 5000u);
  const TTruth Truths[] = {{"pressure_levels", 1024, 0, false},
                           {"pressure_hover", 150, 0, false},
                           {"pressure_max", 8184.0 / 8191 * 100, 0.01, false},
                           {"mapping_distortion", (2560.0 / 1080) / 1.6 * 100 - 100, 0.5, false},
                           {"noise_touch_mm", 0.03, 0.15, true}};
  for (const TTruth& T : Truths) {
    const analysis::TFigure* F = A.Find(T.Key);
    ASSERT_TRUE(F && F->Measured) << T.Key;
    EXPECT_NEAR(F->Value, T.Value, T.Relative ? T.Value * T.Tolerance : T.Tolerance)
        << T.Key << ": " << F->Text;
  }
  // The output area put in is not the desktop's: it distorts, and it is no monitor.
  const std::set<std::string> Looks = {"pressure_levels", "pressure_hover", "mapping_distortion",
                                       "mapping_monitors"};
  for (const analysis::TFigure& F : A.Figures) {
    if (F.Group == "delivery") continue;
    EXPECT_EQ(F.Verdict == TVerdict::Look, Looks.count(F.Key) > 0)
        << F.Key << " is " << analysis::VerdictName(F.Verdict) << ": " << F.Text << F.How;
  }
  // Every step done as the check wrote it, and every step's figures judged.
  ASSERT_EQ(Rec.Steps.size(), analysis::kCheckStepCount);
  for (const recording::TStep& S : Rec.Steps) EXPECT_EQ(S.Outcome, recording::TStep::Done);
  for (const char* Key : {"tilt_reported", "buttons_side", "eraser_seen", "eraser_cursor",
                          "eraser_pressure", "proximity_away"}) {
    const analysis::TFigure* F = A.Find(Key);
    ASSERT_NE(F, nullptr) << Key;
    EXPECT_EQ(F->Verdict, TVerdict::Ok) << Key << ": " << F->Text << F->How;
  }
  EXPECT_NE(Run.Out.find("ok           buttons  side buttons: Lower barrel, Upper barrel seen down "
                         "and up"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("step 7 done: Press each side button: hovering, buttons 1 2"),
            std::string::npos)
      << Run.Out;
  EXPECT_NE(ReadText(Html).find("<h2>Steps</h2>"), std::string::npos);
}

// Every step skipped with a key in the window: the check ends early, and
// what it could not measure says so and is no failure, the scripted pen's
// low cap included. With no pen ever near, that is said first, with its
// own exit code.
TEST(AnalysisTool, GuidedCheckStepsSkippedAreNotMeasuredNeverLook) {
  auto SkipEach = [](const ToolProcess& P) {
    const DWORD Deadline = GetTickCount() + 30000;
    for (unsigned Step = 1; Step <= 8 && GetTickCount() < Deadline;) {
      if (!P.WaitForOut("step " + std::to_string(Step) + "/8", 20000)) return;
      HWND Window = nullptr;
      while ((Window = FindWindowExA(nullptr, Window, "PelkWinTabInfoWatch", nullptr))) {
        DWORD Process = 0;
        GetWindowThreadProcessId(Window, &Process);
        if (Process == P.dwProcessId) break;
      }
      // The window is made before the first step shows, but look again if not found.
      if (!Window) {
        Sleep(50);
        continue;
      }
      PostMessageA(Window, WM_KEYDOWN, Step % 2 ? VK_RETURN : VK_SPACE, 1);
      ++Step;
    }
  };
  const struct {
    const char* Name;
    const char* Profile;  // the scripted pen's; null: no pen
    bool Skip;            // each step skipped; otherwise each runs its time
    DWORD Exit;
    recording::TStep::TOutcome Outcome;
    const char* Said;  // of each step, in the verdicts
    const char* Why;   // of the firm press's figure
  } Cases[] = {
      {"no pen", nullptr, true, 8, recording::TStep::Skipped, "skipped", "step skipped (step 4)"},
      {"a pen whose press is capped", "seed=2,cap=5800", true, 0, recording::TStep::Skipped,
       "skipped", "step skipped (step 4)"},
      {"no pen, no key", nullptr, false, 8, recording::TStep::Nothing, "nothing seen",
       "nothing seen in its step (step 4)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Dir = ExeDir() + "analysis-skipped";
    std::vector<EnvSetting> Env = Simulated();
    if (C.Profile) Env.push_back({"SIMTAB_CHECK", C.Profile});
    const ToolRun Run =
        RunTool("--check --out \"" + Dir + "\"", Env, ExeDir() + "PelkWinTabInfo.exe", "",
                C.Skip ? std::function<void(const ToolProcess&)>(SkipEach) : nullptr);
    ASSERT_EQ(Run.Exit, C.Exit) << Run.Out << Run.Err;
    if (C.Skip) {
      EXPECT_LT(Run.Ms, 20000u) << "skipping should end the check early";
    }
    std::size_t Skipped = 0;
    for (const std::string& L : Lines(Run.Out)) {
      if (L == "  skipped: its figures will say \"not measured (step skipped)\"") ++Skipped;
      EXPECT_NE(L.rfind("look ", 0), 0u) << L;
    }
    EXPECT_EQ(Skipped, C.Skip ? 8u : 0u) << Run.Out;
    EXPECT_NE(Run.Out.find(std::string("not measured pressure highest pressure reached: ") + C.Why),
              std::string::npos)
        << Run.Out;
    EXPECT_NE(
        Run.Out.find(std::string("step 8 ") + C.Said + ": Turn the pen to its eraser and touch"),
        std::string::npos)
        << Run.Out;
    // The recording says so, as the check wrote it.
    recording::TRecording Rec;
    recording::TParseError Error;
    ASSERT_TRUE(recording::ReadRecordingFile(Dir + "\\tablet.rec", Rec, Error)) << Error.Text();
    ASSERT_EQ(Rec.Steps.size(), 8u);
    for (const recording::TStep& S : Rec.Steps) EXPECT_EQ(S.Outcome, C.Outcome);
    const std::size_t NoPen = Run.Err.find("no pen data: the tablet sent not a single packet");
    if (!C.Profile) {
      EXPECT_TRUE(HasLine(Run.Out, "  seen so far: nothing")) << Run.Out;
      ASSERT_NE(NoPen, std::string::npos) << Run.Err;
      for (const char* Cause : {"not near the tablet", "service is stopped", "another program"})
        EXPECT_NE(Run.Err.find(Cause, NoPen), std::string::npos) << Cause;
      // First in the verdicts too.
      const std::size_t First = Run.Out.find("no pen data: ");
      EXPECT_LT(First, Run.Out.find("timing   report rate")) << Run.Out;
      EXPECT_LT(First, Run.Out.find(" ok, ")) << Run.Out;
    } else {
      EXPECT_EQ(NoPen, std::string::npos) << Run.Err;
    }
  }
}

}  // namespace
#endif
