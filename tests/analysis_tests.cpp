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
#include "AnalyzedText.h"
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

}  // namespace
