// The analyser's parts shared by the files that compute its figures: the
// packets as kept, the collector that gathers them, and the analyser
// itself. Internal to the analysis; plain C++, no Windows header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Analysis.h"
#include "PacketFacts.h"

namespace analysis::detail {

using recording::TEvent;
using recording::TRecording;

inline constexpr std::uint32_t kProximityOffset = 5;  // WT_PROXIMITY from the message base

std::string Format(const char* Pattern, double A, double B = 0, double C = 0, double D = 0);
// The value below which Fraction of the sorted values lie.
double Percentile(const std::vector<double>& Sorted, double Fraction);
bool ItemU32(const TRecording& Rec, std::uint32_t Category, std::uint32_t Index,
             std::uint32_t& Out);

// One packet as the analysis keeps it: only what the figures use, as the
// packet gave it (positions in the context's output units), so an hour of
// packets takes tens of megabytes. Positions are scaled where they are used,
// once the whole recording (items may come after the packets) is read.
struct TSample {
  std::uint64_t TimeUs;  // when the packet reached the recording program
  std::int32_t X, Y;
  std::uint32_t Pressure, Cursor;
  std::int32_t Azimuth, Altitude;
  std::uint32_t Clock;  // the driver's own time stamp (pkTime, ms), where HasClock
  std::uint32_t Down;   // the logical buttons held
  bool HasClock, Tip, Touching, InRange, NewRun;  // NewRun: no interval from the packet before
  bool Inverted;                                  // TPS_INVERT: the eraser end
};

// Samples in blocks of a fixed size: growing never moves what is held, so a
// long recording never needs its samples twice over while it is read.
class TSamples {
  static constexpr unsigned kShift = 14;
  static constexpr std::size_t kBlock = std::size_t{1} << kShift, kMask = kBlock - 1;

 public:
  template <class TOwner, class T>
  struct TIter {
    TOwner* Of;
    std::size_t At;
    T& operator*() const { return (*Of)[At]; }
    TIter& operator++() {
      ++At;
      return *this;
    }
    bool operator!=(const TIter& Other) const { return At != Other.At; }
  };

  std::size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  TSample& operator[](std::size_t I) { return Blocks[I >> kShift][I & kMask]; }
  const TSample& operator[](std::size_t I) const { return Blocks[I >> kShift][I & kMask]; }
  const TSample& front() const { return (*this)[0]; }
  const TSample& back() const { return (*this)[Count - 1]; }
  void push_back(const TSample& S) {
    // Not zeroed: every sample is written before it is read.
    if ((Count & kMask) == 0) Blocks.push_back(std::make_unique_for_overwrite<TSample[]>(kBlock));
    (*this)[Count++] = S;
  }
  TIter<TSamples, TSample> begin() { return {this, 0}; }
  TIter<TSamples, TSample> end() { return {this, Count}; }
  TIter<const TSamples, const TSample> begin() const { return {this, 0}; }
  TIter<const TSamples, const TSample> end() const { return {this, Count}; }

 private:
  std::vector<std::unique_ptr<TSample[]>> Blocks;
  std::size_t Count = 0;
};

// What the figures take from the packets and messages, gathered in one pass
// in file order: from a recording's events, or from the reader as it goes.
// What the driver's packets and messages showed of the interface's rules,
// tallied as they are read.
struct TPenTally {
  std::uint64_t Packets = 0, SerialBack = 0, SerialGaps = 0;
  std::uint64_t Clocked = 0, ClockBack = 0;
  std::uint64_t StatusOdd = 0;
  std::uint32_t StatusBits = 0;  // the undefined ones seen
  std::uint64_t Enters = 0, Leaves = 0, Unpaired = 0, ProximityOtherHandle = 0;
  std::uint64_t InContextAfterLeave = 0;
  std::uint64_t CursorChanges = 0, CursorChangesUnannounced = 0;
  std::vector<std::uint32_t> Cursors;  // each cursor number seen, at most 64
  bool HaveXY = false;
  std::int32_t MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
  std::uint32_t MaxPressure = 0;
  bool HaveTilt = false;
  std::int32_t MinAz = 0, MaxAz = 0, MinAlt = 0, MaxAlt = 0;
  // The reading's state.
  int Proximity = -1;  // -1 not known yet, 0 left, 1 entered
  bool Announced = false, HaveCursor = false, HaveClock = false;
  std::uint32_t LastCursor = 0, LastClock = 0;
};

class TCollector final : public recording::TEventSink {
 public:
  void Event(const TRecording& Head, const TEvent& E) override;
  // Once the whole recording is read: touching by the one rule, now that
  // the device's items are known.
  void Finish(const TRecording& Rec);

  TSamples S;
  recording::TPacketRules Rules;  // as the whole recording gives them, after Finish
  bool ButtonsReported = true;
  std::uint64_t LostSerials = 0, NotFound = 0, Overflows = 0;
  // When the pen left proximity (WT_PROXIMITY), the first of them.
  std::vector<std::uint64_t> AwayUs;
  TPenTally Tally;

 private:
  void TallyMessage(const TRecording& Head, const TEvent& E);
  void TallyPacket(const TEvent& E, const recording::TPacketFields& F);
  bool InRange = true, Break = true, HaveSerial = false, QueueErr = false, HaveLayout = false;
  bool Paused = false;  // inside a pause of the watch's own: its packets are not judged
  recording::TPacketRules Layout;  // the context's, for decoding as the packets come
  recording::TPenState Pen;
  std::uint32_t LastSerial = 0;
  std::uint64_t LastTime = 0;
};

class TAnalyzer {
 public:
  TAnalyzer(const TRecording& Rec, TCollector& Packets, TAnalysis& Out)
      : Rec(Rec),
        A(Out),
        S(Packets.S),
        ButtonsReported(Packets.ButtonsReported),
        LostSerials(Packets.LostSerials),
        NotFound(Packets.NotFound),
        Overflows(Packets.Overflows),
        AwayUs(Packets.AwayUs),
        Tally(Packets.Tally) {}
  void Run();

 private:
  TFigure& Add(const char* Key, const char* Group, const char* Name, const char* Unit,
               const char* Reference, const char* Source) {
    TFigure F;
    F.Key = Key;
    F.Group = Group;
    F.Name = Name;
    F.Unit = Unit;
    F.Reference = Reference;
    F.Source = Source;
    A.Figures.push_back(F);
    return A.Figures.back();
  }
  static void Set(TFigure& F, double Value, std::string Text, bool Ok, std::string How) {
    F.Measured = true;
    F.Value = Value;
    F.Text = std::move(Text);
    F.Verdict = Ok ? TVerdict::Ok : TVerdict::Look;
    F.How = std::move(How);
  }
  static void NotMeasured(TFigure& F, std::string Why) { F.How = std::move(Why); }

  void Identity();
  void Device();
  void Samples();
  // A packet's place as fractions of the context's area, y down.
  double Fx(const TSample& P) const { return (P.X - OrgX) / ExtX; }
  double Fy(const TSample& P) const {
    const double F = (P.Y - OrgY) / ExtY;
    // Wintab's y grows upwards unless the output extent is negative.
    return YUp ? 1 - F : F;
  }
  void Clock();
  void Timing();
  void Delivery();
  void Noise();
  void Pressure();
  void Tilt();
  void Mapping();
  bool SystemContextFields(LOGCONTEXTA& Out) const;
  void Monitors();
  void Plots();
  // The check's own: figures for the steps no other figure covers, then
  // every step's figures judged by what was done in it.
  void Buttons();
  void Eraser();
  void Away();
  void Steps();
  void PenRules();
  std::uint32_t PenCursor() const;

  const TRecording& Rec;
  TAnalysis& A;
  LOGCONTEXTA Log{};
  bool HasContext = false;
  std::uint32_t DeviceIndex = 0;
  AXIS AxisX{}, AxisY{}, AxisP{}, AxisTilt[3] = {};
  bool HaveX = false, HaveY = false, HaveP = false, HaveTilt = false;
  double MmX = 0, MmY = 0;        // per device unit
  double UnitsX = 1, UnitsY = 1;  // device units per packet unit
  double OrgX = 0, OrgY = 0, ExtX = 1, ExtY = 1;
  bool YUp = true;
  TSamples& S;
  const bool ButtonsReported;
  const std::uint64_t LostSerials, NotFound, Overflows;
  const std::vector<std::uint64_t>& AwayUs;
  const TPenTally& Tally;
  double MedianIntervalUs = 0;  // of the tablet's intervals
  // The tablet's clock: each packet's time from its pkTime, in microseconds
  // from the first; empty where it cannot be used, ClockWhy says why.
  std::vector<std::uint64_t> ClockUs;
  std::string ClockWhy;
  double ClockStepMs = 1;
  std::vector<double> TabletIntervalsUs;  // in range, in file order
};

}  // namespace analysis::detail
