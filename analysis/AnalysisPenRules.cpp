// The driver's rules that need the pen, judged from what a recording holds:
// the packets and messages as the driver sent them, tallied as they are
// read, against the items it answered and the context it granted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AnalyzerParts.h"

namespace analysis::detail {
namespace {

// Events are compared with this offset directly, so E.Message counts from the context's message
// base and holds no absolute window message number.
constexpr std::uint32_t kCsrChangeOffset = 7;  // WT_CSRCHANGE from the message base
// TPS_PROXIMITY, TPS_QUEUE_ERR, TPS_MARGIN, TPS_GRAB, TPS_INVERT.
constexpr std::uint32_t kDefinedStatusBits = 0x1F;

// One row of the table below. Key ties the row to the verdict: PenRules() looks rows up by
// comparing this text, so a key spelled differently in the two places leaves its row at "not
// measured".
struct TPenRuleText {
  const char* Key;
  const char* Rule;
  const char* Interface;
  const char* Hurts;
};

// PenRules() copies the rows in this order, and the report keeps it. Keys must be unique, because
// a verdict is written to whichever row matches.
const TPenRuleText kPenRules[] = {
    {"pen.serials", "Serial numbers rise",
     "every packet's serial number is one more than the one before (a gap only where packets "
     "were lost)",
     "programs that fetch packets by serial, or sort them by it, get them twice or out of order"},
    {"pen.time", "Packet times never go back",
     "pkTime, the tablet's milliseconds, never goes down from one packet to the next",
     "programs that compute speed or smooth strokes by time draw spikes"},
    {"pen.status", "Packet status holds only defined bits",
     "pkStatus holds TPS_PROXIMITY, TPS_QUEUE_ERR, TPS_MARGIN, TPS_GRAB and TPS_INVERT only",
     "programs that test the status as a whole take every packet for a special one"},
    {"pen.proximity", "Proximity in pairs",
     "WT_PROXIMITY comes with the context's handle, entering and leaving in turn, and no packet "
     "in the context comes between a leave and the next enter",
     "programs that follow the pen in and out of range lose track of it (the cursor stays, or "
     "strokes go on after the pen left)"},
    {"pen.csrchange", "A new cursor is announced",
     "with CXO_CSRMESSAGES, WT_CSRCHANGE comes before the first packet of a new cursor (the "
     "eraser, another pen)",
     "programs that switch to the eraser on WT_CSRCHANGE keep drawing with the tip"},
    {"pen.cursors", "Packets name cursors that exist",
     "pkCursor is a cursor number whose items answer (WTI_CURSORS + pkCursor)",
     "programs that read the cursor's name, buttons or type for a packet read nothing"},
    {"pen.position", "Positions inside the context",
     "pkX and pkY lie inside the context's output area (lcOutOrg to lcOutOrg + lcOutExt)",
     "programs that map the output area onto their canvas draw off its edge"},
    {"pen.pressure", "Pressure inside its axis",
     "pkNormalPressure lies inside DVC_NPRESSURE, and a firm press comes near its maximum",
     "programs that scale pressure by the declared maximum get strokes too thin or clipped"},
    {"pen.orientation", "Tilt inside its axes",
     "azimuth and altitude lie inside DVC_ORIENTATION's first two axes",
     "programs that scale tilt by the declared axes turn brushes wrongly"},
};

}  // namespace

// Tallied as the file is read: the file need not be held.
void TCollector::TallyMessage(const TRecording& Head, const TEvent& E) {
  // The tally is shared with TallyPacket(), and both must be called in the order the events were
  // recorded: Announced and Proximity, set here, are read when the next packet comes.
  TPenTally& T = Tally;
  // The announcement holds for the next packet only, since TallyPacket() clears it again when
  // packets carry a cursor.
  if (E.Message == kCsrChangeOffset) T.Announced = true;
  if (E.Message != kProximityOffset) return;
  // Wintab puts entering or leaving the context in the low word of lParam. The high word tells of
  // hardware proximity and is masked off, so it cannot turn a leave into an enter.
  const bool Enter = (E.LParam & 0xFFFF) != 0;
  (Enter ? T.Enters : T.Leaves) += 1;
  // In pairs: an enter after an enter, or a leave after a leave, lost its partner.
  if (T.Proximity == (Enter ? 1 : 0)) ++T.Unpaired;
  // Stored after the pair test above, which needs the previous state; stored before it, each
  // message would match itself and count as unpaired. Enter, leave, leave gives Unpaired 1.
  T.Proximity = Enter ? 1 : 0;
  // Without a recorded context there is no handle to compare with, so nothing is counted.
  if (Head.Context && E.WParam != Head.Context->Handle) ++T.ProximityOtherHandle;
}

// Folds one packet into running counts and extremes, so memory stays bounded however long the
// recording is. PenRules() later reads these totals and never sees the packets themselves. A field
// is tallied by its own rule only if the layout holds it.
void TCollector::TallyPacket(const TEvent& E, const recording::TPacketFields& F) {
  TPenTally& T = Tally;
  ++T.Packets;
  if (E.RawSize && Layout.Has(PK_STATUS)) {
    // A status of 0x21 leaves 0x20 here: StatusOdd goes up by one for the packet, and StatusBits
    // gathers the bit so that the report can name all the undefined bits met.
    const std::uint32_t Odd = F.Status & ~kDefinedStatusBits;
    if (Odd) ++T.StatusOdd;
    T.StatusBits |= Odd;
  }
  if (E.RawSize && Layout.Has(PK_TIME)) {
    ++T.Clocked;
    // pkTime is milliseconds on a 32-bit clock: a wrap is not a step back.
    if (T.HaveClock && F.Time != T.LastClock && F.Time - T.LastClock >= (1u << 31)) ++T.ClockBack;
    T.HaveClock = true;
    // The clock is taken over even after a step back, so one jump counts once. For 100, 50, 60 the
    // difference 50 - 100 wraps past 2^31 and counts, while 60 - 50 is an ordinary step.
    T.LastClock = F.Time;
  }
  // TPS_PROXIMITY set means that the cursor is out of the context, hence the negation. A packet
  // still in the context while the last message was a leave breaks the pairing rule.
  const bool InContext = !(F.Status & TPS_PROXIMITY);
  if (T.Proximity == 0 && InContext) ++T.InContextAfterLeave;
  if (Layout.Has(PK_CURSOR)) {
    // The first packet has nothing to differ from, so it sets the starting cursor without counting
    // as a change.
    if (T.HaveCursor && F.Cursor != T.LastCursor) {
      ++T.CursorChanges;
      if (!T.Announced) ++T.CursorChangesUnannounced;
    }
    T.HaveCursor = true;
    T.LastCursor = F.Cursor;
    // Cleared by each packet, not just by one that changes the cursor. After WT_CSRCHANGE, a
    // packet of the old cursor uses the announcement up, and a change in the packet after that
    // counts as unannounced.
    T.Announced = false;
    // Distinct cursors in the order they first came, at most 64. The cap bounds both this search
    // and the list in the report; cursors beyond it are not checked for items.
    if (std::find(T.Cursors.begin(), T.Cursors.end(), F.Cursor) == T.Cursors.end() &&
        T.Cursors.size() < 64)
      T.Cursors.push_back(F.Cursor);
  }
  if (Layout.Has(PK_X) && Layout.Has(PK_Y)) {
    // The first position sets both ends of the range. Starting from zero instead would stretch a
    // range of 500 to 900 down to 0 and could fail the position rule.
    T.MinX = T.HaveXY ? std::min(T.MinX, F.X) : F.X;
    T.MaxX = T.HaveXY ? std::max(T.MaxX, F.X) : F.X;
    T.MinY = T.HaveXY ? std::min(T.MinY, F.Y) : F.Y;
    T.MaxY = T.HaveXY ? std::max(T.MaxY, F.Y) : F.Y;
    // Set after the four lines above, which all read it to tell the first position from later
    // ones.
    T.HaveXY = true;
  }
  if (Layout.Has(PK_NORMAL_PRESSURE)) T.MaxPressure = std::max(T.MaxPressure, F.Pressure);
  if (Layout.Has(PK_ORIENTATION)) {
    // Azimuth and altitude, in the order of Wintab's ORIENTATION. They share HaveTilt, because one
    // packet brings both.
    const std::int32_t Az = F.Orientation[0], Alt = F.Orientation[1];
    T.MinAz = T.HaveTilt ? std::min(T.MinAz, Az) : Az;
    T.MaxAz = T.HaveTilt ? std::max(T.MaxAz, Az) : Az;
    T.MinAlt = T.HaveTilt ? std::min(T.MinAlt, Alt) : Alt;
    T.MaxAlt = T.HaveTilt ? std::max(T.MaxAlt, Alt) : Alt;
    T.HaveTilt = true;
  }
}

// Turns the tally into one verdict per rule. All rows start as "not measured", each section below
// overwrites its own row, and Keep() adds the result to the answer. Both ways out must go through
// Keep(), or the rows are lost.
void TAnalyzer::PenRules() {
  // After the recorded rules; a rule the file already holds stays as it was judged.
  const auto Keep = [&](const std::vector<recording::TRule>& Rows) {
    for (const recording::TRule& R : Rows) {
      const bool Known = std::any_of(A.DriverRules.begin(), A.DriverRules.end(),
                                     [&](const recording::TRule& K) { return K.Key == R.Key; });
      if (!Known) A.DriverRules.push_back(R);
    }
  };
  const TPenTally& T = Tally;
  std::vector<recording::TRule> Rows;
  for (const TPenRuleText& R : kPenRules)
    Rows.push_back({R.Key, R.Rule, "not measured", "", R.Interface, R.Hurts});
  // A key that matches no row changes nothing and gives no error. Seen is moved into the matching
  // row, so a second row with the same key would get a moved-from text.
  const auto Set = [&](const char* Key, const char* Verdict, std::string Seen) {
    for (recording::TRule& R : Rows)
      if (R.Key == Key) {
        R.Verdict = Verdict;
        R.Seen = std::move(Seen);
      }
  };
  const auto Judge = [&](const char* Key, bool Ok, std::string Seen) {
    Set(Key, Ok ? "ok" : "deviates", std::move(Seen));
  };
  // A rule whose step was skipped, or saw nothing, is not measured, as that
  // step's figure is.
  const auto StepLeft = [&](const char* Key, const char* Figure) {
    // Reads the state that Steps() leaves, where a skipped or empty step clears Measured; so this
    // must run after Steps(). A recording without steps, or a figure that does not exist, returns
    // false, and the rule is judged on the tally alone.
    const TFigure* F = A.Find(Figure);
    if (Rec.Steps.empty() || !F || F->Measured) return false;
    Set(Key, "not measured", F->How);
    return true;
  };
  const auto N = [](std::uint64_t V) { return std::to_string(V); };
  // Without this exit, counts of zero would pass as "ok" for rules such as the serial numbers,
  // though nothing was seen.
  if (T.Packets == 0) {
    for (recording::TRule& R : Rows) R.Seen = "no packet";
    Keep(Rows);
    return;
  }
  const recording::TPacketRules Layout = recording::RulesOf(Rec);

  // Gaps are reported but do not decide: lost serials leave the verdict at "ok", and only a
  // repeated or falling number makes it deviate.
  Judge("pen.serials", T.SerialBack == 0,
        N(T.Packets) + " packets; " + N(T.SerialBack) + " repeated or going back, " +
            N(LostSerials) + " lost in gaps");
  if (!Layout.Has(PK_TIME))
    Set("pen.time", "not measured", "PK_TIME was not granted");
  else
    Judge("pen.time", T.ClockBack == 0,
          N(T.Clocked) + " stamped packets; " + N(T.ClockBack) + " went back");
  if (!Layout.Has(PK_STATUS))
    Set("pen.status", "not measured", "PK_STATUS was not granted");
  else {
    // "0x", eight hex digits and the closing zero take 11 characters, so a 32-bit value fits.
    char Bits[16];
    std::snprintf(Bits, sizeof(Bits), "0x%X", T.StatusBits);
    Judge("pen.status", T.StatusOdd == 0,
          T.StatusOdd ? N(T.StatusOdd) + " packets with undefined bits " + Bits
                      : "only defined bits in " + N(T.Packets) + " packets");
  }

  if (!StepLeft("pen.proximity", "proximity_away")) {
    // Silence counts against the driver only in a guided recording, where StepLeft() has already
    // ruled out an unmeasured step. In any other recording the pen may simply have stayed in
    // range.
    if (T.Enters + T.Leaves == 0)
      Set("pen.proximity", Rec.Steps.empty() ? "not measured" : "deviates",
          "no WT_PROXIMITY came" +
              std::string(Rec.Steps.empty() ? "" : ", though the pen was taken away in its step"));
    else
      Judge("pen.proximity",
            T.Unpaired == 0 && T.ProximityOtherHandle == 0 && T.InContextAfterLeave == 0,
            N(T.Enters) + " enters, " + N(T.Leaves) + " leaves; " + N(T.Unpaired) +
                " out of turn, " + N(T.ProximityOtherHandle) + " with another handle, " +
                N(T.InContextAfterLeave) + " packets in the context after a leave");
  }

  // WT_CSRCHANGE is sent only to contexts that ask for it, so its absence proves nothing without
  // this option.
  const bool CsrMessages = Rec.Context && (Rec.Context->Log.lcOptions & CXO_CSRMESSAGES);
  if (!Layout.Has(PK_CURSOR)) {
    Set("pen.csrchange", "not measured", "PK_CURSOR was not granted");
    Set("pen.cursors", "not measured", "PK_CURSOR was not granted");
  } else {
    if (!CsrMessages)
      Set("pen.csrchange", "not measured", "the context did not ask for CXO_CSRMESSAGES");
    else if (!StepLeft("pen.csrchange", "eraser_seen")) {
      if (T.CursorChanges == 0)
        Set("pen.csrchange", "not measured", "the cursor never changed");
      else
        Judge("pen.csrchange", T.CursorChangesUnannounced == 0,
              N(T.CursorChanges) + " cursor changes, " + N(T.CursorChangesUnannounced) +
                  " without WT_CSRCHANGE before them");
    }
    std::vector<std::string> Seen, Silent;
    for (const std::uint32_t C : T.Cursors) {
      Seen.push_back(N(C));
      // Either item is enough to show that the cursor exists; a cursor is silent only if both are
      // missing.
      if (!Rec.FindItem(WTI_CURSORS + C, CSR_NAME) && !Rec.FindItem(WTI_CURSORS + C, CSR_PKTDATA))
        Silent.push_back(N(C));
    }
    std::string List;
    for (const std::string& S : Seen) List += (List.empty() ? "" : ", ") + S;
    std::string Bad;
    for (const std::string& S : Silent) Bad += (Bad.empty() ? "" : ", ") + S;
    Judge("pen.cursors", Silent.empty(),
          "cursors in the packets: " + List + (Bad.empty() ? "" : "; no items answer for " + Bad));
  }

  if (!Rec.Context || !T.HaveXY) {
    Set("pen.position", "not measured", "no context, or no position granted");
  } else {
    const LOGCONTEXTA& G = Rec.Context->Log;
    // The sum is taken in 64 bits, so a large origin plus extent cannot overflow. Both ends count
    // as inside: origin 100 and extent 500 accept 100 to 600, and 601 fails.
    const auto Inside = [](std::int32_t Lo, std::int32_t Hi, std::int32_t Org, std::int32_t Ext) {
      const std::int64_t A = Org, B = static_cast<std::int64_t>(Org) + Ext;
      return Lo >= std::min(A, B) && Hi <= std::max(A, B);
    };
    // A negative lcOutExtY is judged by its size: origin 0 and extent -800 allow Y from 0 to 800.
    const bool Ok =
        Inside(T.MinX, T.MaxX, G.lcOutOrgX, G.lcOutExtX) &&
        Inside(T.MinY, T.MaxY, G.lcOutOrgY, G.lcOutExtY < 0 ? -G.lcOutExtY : G.lcOutExtY);
    Judge("pen.position", Ok,
          "X " + std::to_string(T.MinX) + " to " + std::to_string(T.MaxX) + ", Y " +
              std::to_string(T.MinY) + " to " + std::to_string(T.MaxY) + "; the output area " +
              std::to_string(G.lcOutOrgX) + ", " + std::to_string(G.lcOutOrgY) + " + " +
              std::to_string(G.lcOutExtX) + " x " + std::to_string(G.lcOutExtY));
  }

  // With no recorded context, the first device's axes are used.
  const std::uint32_t Device = WTI_DEVICES + (Rec.Context ? Rec.Context->Log.lcDevice : 0);
  const recording::TItem* Pressure = Rec.FindItem(Device, DVC_NPRESSURE);
  // An answer shorter than one AXIS counts as none, which keeps the copy below within the bytes.
  if (!Layout.Has(PK_NORMAL_PRESSURE) || !Pressure || Pressure->Bytes.size() < sizeof(AXIS)) {
    Set("pen.pressure", "not measured", "no pressure granted, or DVC_NPRESSURE does not answer");
  } else if (!StepLeft("pen.pressure", "pressure_max")) {
    AXIS Axis{};
    std::copy_n(Pressure->Bytes.data(), sizeof(Axis), reinterpret_cast<std::uint8_t*>(&Axis));
    const std::int64_t Max = Axis.axMax;
    // Compared in 64 bits, because the packet's pressure is unsigned and the axis signed: a
    // negative maximum would otherwise turn into a huge one.
    const bool Over = static_cast<std::int64_t>(T.MaxPressure) > Max;
    // A firm press of a healthy pen reaches most of the range; under half
    // of it, the packets follow another range than the one declared.
    const bool Far = !Rec.Steps.empty() && Max > 0 &&
                     static_cast<double>(T.MaxPressure) < 0.5 * static_cast<double>(Max);
    // With a maximum of 1023 the half is 511.5, so a highest pressure of 511 deviates, 512 passes
    // and 1024 is past the maximum. The lower limit needs a guided recording, as no other asks for
    // a firm press.
    Judge("pen.pressure", !Over && !Far,
          "up to " + N(T.MaxPressure) + "; DVC_NPRESSURE " + std::to_string(Axis.axMin) + " to " +
              std::to_string(Axis.axMax) +
              (Over  ? ": past its maximum"
               : Far ? ": a firm press stayed under half of it"
                     : ""));
  }

  const recording::TItem* Tilt = Rec.FindItem(Device, DVC_ORIENTATION);
  // Only the first two axes are used, so an answer of two is long enough even without the third,
  // twist.
  if (!Layout.Has(PK_ORIENTATION) || !Tilt || Tilt->Bytes.size() < 2 * sizeof(AXIS)) {
    Set("pen.orientation", "not measured",
        "no orientation granted, or DVC_ORIENTATION does not answer");
  } else if (!StepLeft("pen.orientation", "tilt_reported")) {
    AXIS Axes[2]{};
    std::copy_n(Tilt->Bytes.data(), sizeof(Axes), reinterpret_cast<std::uint8_t*>(Axes));
    // Altitude is negative for the eraser end on some drivers: its size counts.
    const std::int64_t AltLimit =
        std::max<std::int64_t>(std::abs(static_cast<std::int64_t>(Axes[1].axMin)),
                               std::abs(static_cast<std::int64_t>(Axes[1].axMax)));
    // Azimuth is held to its axis as it stands, altitude by size: with an altitude axis of 0 to
    // 900, -600 passes and -901 does not. Testing the two extremes is enough, since no value
    // between them is larger in size.
    const bool Ok = T.MinAz >= Axes[0].axMin && T.MaxAz <= Axes[0].axMax &&
                    std::abs(static_cast<std::int64_t>(T.MinAlt)) <= AltLimit &&
                    std::abs(static_cast<std::int64_t>(T.MaxAlt)) <= AltLimit;
    Judge("pen.orientation", Ok,
          "azimuth " + std::to_string(T.MinAz) + " to " + std::to_string(T.MaxAz) + " (axis " +
              std::to_string(Axes[0].axMin) + " to " + std::to_string(Axes[0].axMax) +
              "), altitude " + std::to_string(T.MinAlt) + " to " + std::to_string(T.MaxAlt) +
              " (axis " + std::to_string(Axes[1].axMin) + " to " + std::to_string(Axes[1].axMax) +
              ")");
  }
  Keep(Rows);
}

}  // namespace analysis::detail
