// The guided check's steps: the figures for what no other figure covers
// (side buttons, eraser, the pen taken away), and each step's figures
// judged by what the recording says was done in it.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "AnalyzerParts.h"
#include "CheckSteps.h"

namespace analysis::detail {
namespace {

// The cursor's declared buttons: how many, their names by physical button,
// and the logical button each physical one reports as.
struct TDeclared {
  // Stays false if the cursor does not answer CSR_BUTTONS, which Buttons() reports differently
  // from a cursor that answers with no side button.
  bool Known = false;
  unsigned Count = 0;
  // Names and Logical get one entry per button, so both can be indexed by any physical button
  // below Count.
  std::vector<std::string> Names;
  std::vector<unsigned> Logical;
};

// Gathers three items of one cursor. Only the count is required: missing names become "button N",
// and a missing map leaves each button as its own logical one.
TDeclared Declared(const TRecording& Rec, std::uint32_t Cursor) {
  TDeclared D;
  const recording::TItem* Count = Rec.FindItem(WTI_CURSORS + Cursor, CSR_BUTTONS);
  if (!Count || Count->Bytes.empty()) return D;
  D.Known = true;
  // The cap matches the 32 bits of the packets' button state, which the logical numbers index.
  D.Count = std::min<unsigned>(Count->Bytes[0], 32);
  const recording::TItem* Names = Rec.FindItem(WTI_CURSORS + Cursor, CSR_BTNNAMES);
  const recording::TItem* Map = Rec.FindItem(WTI_CURSORS + Cursor, CSR_BUTTONMAP);
  // Runs on from button to button, since the names share one block of bytes.
  std::size_t At = 0;
  for (unsigned B = 0; B < D.Count; ++B) {
    std::string Name;
    // Names one after another, each ending in a zero.
    while (Names && At < Names->Bytes.size() && Names->Bytes[At]) {
      // Characters past the 64th are still consumed, so a long name is cut without shifting the
      // names after it. Bytes outside printable ASCII become '?'.
      const std::uint8_t C = Names->Bytes[At++];
      if (Name.size() < 64) Name += static_cast<char>(C >= 0x20 && C < 0x7F ? C : '?');
    }
    // Steps over the closing zero. In "Tip", zero, "Side", zero, button 0 ends with At at 3, and
    // button 1 starts at 4. Past the end At goes on growing, but the loop's bounds test then gives
    // empty names.
    ++At;
    D.Names.push_back(Name.empty() ? "button " + std::to_string(B) : Name);
    const unsigned Logical = Map && B < Map->Bytes.size() ? Map->Bytes[B] : B;
    // A logical number of 32 or more would make the shifts over the button bits undefined, so the
    // physical number, itself below 32, stands in.
    D.Logical.push_back(Logical < 32 ? Logical : B);
  }
  return D;
}

std::string Joined(const std::vector<std::string>& Parts) {
  std::string Out;
  for (const std::string& P : Parts) Out += (Out.empty() ? "" : ", ") + P;
  return Out;
}

// The step that judges a figure, by its key; kCheckStepCount for none.
std::size_t StepOf(std::string_view Key) {
  for (std::size_t I = 0; I < kCheckStepCount; ++I) {
    // A step lists its figures as keys parted by single spaces. Whole words are compared, so a key
    // that merely begins like another does not match, and the first step naming the key wins.
    std::string_view List = kCheckSteps[I].Figures;
    while (!List.empty()) {
      const std::size_t Space = List.find(' ');
      if (List.substr(0, Space) == Key) return I;
      // Without a space this was the last key, and the empty view ends the loop.
      List = Space == std::string_view::npos ? std::string_view() : List.substr(Space + 1);
    }
  }
  return kCheckStepCount;
}

// Text and the figure's value are left as they were; only the verdict and its reason change.
void Unjudged(TFigure& F, std::string Why) {
  F.Measured = false;
  F.Verdict = TVerdict::NotMeasured;
  F.How = std::move(Why);
}

}  // namespace

// The pen end's cursor: the one most packets not inverted come with.
std::uint32_t TAnalyzer::PenCursor() const {
  // Kept in the order the cursors first came, at most 64 of them; packets of later cursors are
  // then not counted.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> Counts;
  for (const TSample& P : S) {
    if (P.Inverted) continue;
    auto It = std::find_if(Counts.begin(), Counts.end(),
                           [&](const auto& C) { return C.first == P.Cursor; });
    if (It != Counts.end())
      ++It->second;
    else if (Counts.size() < 64)
      Counts.push_back({P.Cursor, 1});
  }
  // No packet of the pen end gives cursor 0, the same answer as a real cursor 0. Eraser()
  // therefore checks separately whether the tip was seen.
  if (Counts.empty()) return 0;
  // On a tie the cursor that came first wins, because max_element returns the first of equal
  // largest elements.
  return std::max_element(Counts.begin(), Counts.end(),
                          [](const auto& A, const auto& B) { return A.second < B.second; })
      ->first;
}

// Takes the declared side buttons of the pen's cursor and searches the samples for a press and a
// release of each. The figure passes only if none is missing.
void TAnalyzer::Buttons() {
  TFigure& Side = Add("buttons_side", "buttons", "side buttons", "buttons",
                      "each side button the pen declares seen down and up",
                      "the cursor's CSR_BUTTONS and CSR_BTNNAMES; the tip is what CSR_BUTTONMAP "
                      "gives physical button 0");
  if (HasContext && !(Log.lcPktData & PK_BUTTONS)) {
    NotMeasured(Side, "the recorded context's packets carry no buttons (PK_BUTTONS not granted)");
    return;
  }
  const std::uint32_t Cursor = PenCursor();
  const TDeclared D = Declared(Rec, Cursor);
  if (!D.Known) {
    NotMeasured(Side, "the pen's cursor declares no buttons (CSR_BUTTONS)");
    return;
  }
  // A logical number, like the entries of D.Logical, so the two can be compared directly. Physical
  // button numbers would not do.
  const unsigned Tip = recording::RulesOf(Rec).Tip(Cursor);
  std::vector<std::string> Seen, Missing;
  for (unsigned B = 0; B < D.Count; ++B) {
    const unsigned Bit = D.Logical[B];
    if (Bit == Tip) continue;
    // Down in one packet, up in a later one (or the pen taken away).
    bool Down = false, Up = false;
    for (const TSample& P : S) {
      if (P.Cursor != Cursor || P.Inverted) continue;
      const bool Held = (P.Down >> Bit) & 1;
      if (Held) Down = true;
      // Up counts only once Down is set, so the released state before the first press proves
      // nothing: for held states 0, 1, 1, 0 it is set at the fourth packet. A button still held as
      // the pen goes out of range counts as released too.
      if (Down && (!Held || !P.InRange)) Up = true;
    }
    (Down && Up ? Seen : Missing).push_back(D.Names[B]);
  }
  // Reached when the count is zero or each declared button maps to the tip.
  if (Seen.empty() && Missing.empty()) {
    NotMeasured(Side, "the pen declares no side button (CSR_BUTTONS)");
    return;
  }
  std::string Text = Seen.empty() ? std::string() : Joined(Seen) + " seen down and up";
  if (!Missing.empty())
    Text += (Text.empty() ? "" : "; ") + std::string("never seen down and up: ") + Joined(Missing);
  Set(Side, static_cast<double>(Seen.size()), Text, Missing.empty(),
      "the logical buttons of cursor " + std::to_string(Cursor) + " other than the tip (logical " +
          std::to_string(Tip) + "), over its packets");
}

// One pass over the samples feeds all three figures. Their references are held across later Add()
// calls, so Add() must return references that stay valid as figures are added.
void TAnalyzer::Eraser() {
  TFigure& Seen = Add("eraser_seen", "eraser", "eraser seen", "", "the eraser end reports",
                      "Wintab: the eraser end's packets carry TPS_INVERT");
  TFigure& Own =
      Add("eraser_cursor", "eraser", "eraser's own cursor", "", "another cursor than the pen's tip",
          "Wintab: each end of a pen is a cursor of its own, so programs tell them "
          "apart");
  TFigure& Pressure =
      Add("eraser_pressure", "eraser", "eraser pressure", "% of range",
          "pressure rises when the eraser touches", "the device's DVC_NPRESSURE axis");
  const std::uint32_t Pen = PenCursor();
  std::uint64_t Inverted = 0, Touching = 0;
  bool PenSeen = false, Shared = false;
  std::uint32_t EraserCursor = 0, Highest = 0;
  for (const TSample& P : S) {
    if (!P.Inverted) {
      PenSeen = true;
      continue;
    }
    // The count is tested before it goes up, so the cursor is taken from the first inverted packet
    // only.
    if (!Inverted++) EraserCursor = P.Cursor;
    // A single inverted packet with the tip's cursor is enough to make the cursor shared.
    Shared = Shared || P.Cursor == Pen;
    if (P.Touching) {
      ++Touching;
      Highest = std::max(Highest, P.Pressure);
    }
  }
  // Without the status, TPS_INVERT cannot arrive, and a count of zero would wrongly read as an
  // eraser that was never used.
  if (!(Log.lcPktData & PK_STATUS) && HasContext) {
    const char* Why = "the recorded context's packets carry no status (PK_STATUS not granted)";
    for (TFigure* F : {&Seen, &Own, &Pressure}) NotMeasured(*F, Why);
    return;
  }
  Set(Seen, static_cast<double>(Inverted),
      Inverted ? "the eraser end in " + std::to_string(Inverted) + " packets" : "never seen",
      Inverted > 0, "packets with TPS_INVERT");
  if (!Inverted) {
    NotMeasured(Own, "the eraser was never seen");
    NotMeasured(Pressure, "the eraser was never seen");
    return;
  }
  // Without tip packets PenCursor() gives 0, and an eraser on cursor 0 would look shared; hence
  // this test first.
  if (!PenSeen)
    NotMeasured(Own, "the pen's tip end was never seen");
  else
    Set(Own, Shared ? 0 : 1,
        Shared ? "the eraser comes as the tip's cursor " + std::to_string(Pen)
               : "cursor " + std::to_string(EraserCursor) + ", the tip's is " + std::to_string(Pen),
        !Shared, "the cursor numbers of the packets with and without TPS_INVERT");
  if (!HaveP || !(Log.lcPktData & PK_NORMAL_PRESSURE))
    NotMeasured(Pressure, "the device reports no pressure");
  else if (!Touching)
    NotMeasured(Pressure, "the eraser never touched");
  else {
    // Worked in double, so the axis ends cannot overflow when subtracted, and an empty axis
    // divides by 1 instead of 0. On an axis of 0 to 1023, a highest pressure of 512 gives 50.0 %.
    const double Span = static_cast<double>(AxisP.axMax) - AxisP.axMin;
    const double Frac = (Highest - AxisP.axMin) / (Span > 0 ? Span : 1) * 100;
    Set(Pressure, Frac, Format("up to %.0f of %.0f (%.1f %%)", Highest, AxisP.axMax, Frac),
        Highest > static_cast<std::uint32_t>(std::max(AxisP.axMin, 0)),
        "the highest pressure of the eraser's touching packets, over " + std::to_string(Touching) +
            " packets");
  }
}

void TAnalyzer::Away() {
  TFigure& F = Add("proximity_away", "proximity", "pen taken away", "",
                   "the driver says when the pen leaves",
                   "Wintab: WT_PROXIMITY as the pen leaves the tablet");
  // An empty list is judged here as a failure. Steps() takes that verdict back if the step was
  // skipped or showed nothing.
  Set(F, static_cast<double>(AwayUs.size()),
      AwayUs.empty() ? "never: the pen never left, or the driver did not say"
                     : "left " + std::to_string(AwayUs.size()) + " times",
      !AwayUs.empty(), "WT_PROXIMITY messages saying the pen left");
}

// First collects what the samples show within each step's time window, then goes through the
// figures and withdraws verdicts the step cannot support. It needs the figures to exist already,
// and it never turns a verdict into a pass.
void TAnalyzer::Steps() {
  struct TWindowSeen {
    std::uint64_t Packets = 0, Hovering = 0, Touching = 0, Erasing = 0, Aways = 0;
    std::uint32_t Highest = 0, Buttons = 0;
    bool Tilted = false;
  };
  const std::uint32_t Pen = PenCursor();
  const unsigned Tip = recording::RulesOf(Rec).Tip(Pen);
  std::vector<TWindowSeen> Seen(kCheckStepCount);
  std::vector<const recording::TStep*> Lines(kCheckStepCount, nullptr);
  for (const recording::TStep& St : Rec.Steps) {
    // Keeps the indexing by Number - 1 within both vectors. If a number comes twice, the later
    // line is kept while the counts of both add up.
    if (St.Number < 1 || St.Number > kCheckStepCount) continue;
    Lines[St.Number - 1] = &St;
    TWindowSeen& W = Seen[St.Number - 1];
    // Starts afresh for each step, so a tilt that differs from the previous step's is not taken
    // for a change within this one.
    bool First = true;
    std::int32_t Az = 0, Alt = 0;
    for (const TSample& P : S) {
      // Both ends belong to the window, so a packet on the boundary of two adjoining steps counts
      // in both.
      if (P.TimeUs < St.BeginUs || P.TimeUs > St.EndUs) continue;
      ++W.Packets;
      if (P.InRange && !P.Touching) ++W.Hovering;
      if (P.Touching) ++W.Touching;
      if (P.Touching) W.Highest = std::max(W.Highest, P.Pressure);
      if (P.Inverted) ++W.Erasing;
      // The tip's bit is masked out, since touching would otherwise show up as a button press.
      if (!P.Inverted && P.Cursor == Pen) W.Buttons |= P.Down & ~(1u << Tip);
      if (!P.InRange) continue;
      if (!First && (P.Azimuth != Az || P.Altitude != Alt)) W.Tilted = true;
      First = false;
      Az = P.Azimuth;
      Alt = P.Altitude;
    }
    // The comparison adds 1 or 0. Leaves are counted from the messages, so a step can show one
    // without any packet.
    for (const std::uint64_t T : AwayUs) W.Aways += T >= St.BeginUs && T <= St.EndUs;
  }

  for (std::size_t I = 0; I < kCheckStepCount; ++I) {
    // Steps the recording never reached get a row too, so the report lists the whole check.
    TStepSeen Out;
    Out.Number = static_cast<unsigned>(I + 1);
    Out.Instruction = kCheckSteps[I].Instruction;
    const recording::TStep* St = Lines[I];
    const TWindowSeen& W = Seen[I];
    Out.Outcome = !St                                        ? "not reached"
                  : St->Outcome == recording::TStep::Skipped ? "skipped"
                  : St->Outcome == recording::TStep::Nothing ? "nothing seen"
                                                             : "done";
    std::vector<std::string> Parts;
    if (W.Hovering) Parts.push_back("hovering");
    if (W.Touching) {
      std::string T = "touching";
      // An axis with no extent would divide by zero, so the pressure is then left out and only
      // "touching" is said.
      if (HaveP && AxisP.axMax > AxisP.axMin)
        T += Format(", pressure up to %.0f %%",
                    (W.Highest - AxisP.axMin) * 100.0 / (AxisP.axMax - AxisP.axMin));
      Parts.push_back(T);
    }
    if (W.Tilted) Parts.push_back("tilt changing");
    if (W.Buttons) {
      std::string B = "buttons";
      for (unsigned Bit = 0; Bit < 32; ++Bit)
        if ((W.Buttons >> Bit) & 1) B += " " + std::to_string(Bit);
      Parts.push_back(B);
    }
    if (W.Erasing) Parts.push_back("eraser");
    if (W.Aways) Parts.push_back("pen taken away");
    Out.Seen = !St ? "-" : Parts.empty() ? "no packet" : Joined(Parts);
    A.Steps.push_back(Out);
  }

  for (TFigure& F : A.Figures) {
    const std::size_t I = StepOf(F.Key);
    // A figure that no step lists keeps its verdict.
    if (I == kCheckStepCount) continue;
    const std::string Step = "step " + std::to_string(I + 1);
    const recording::TStep* St = Lines[I];
    const TWindowSeen& W = Seen[I];
    // Tested first, because the branches after it read through St.
    if (!St) {
      Unjudged(F, "its step was not reached (" + Step + "): the check ended before it");
    } else if (St->Outcome == recording::TStep::Skipped) {
      Unjudged(F, "step skipped (" + Step + ")");
    } else if (St->Outcome == recording::TStep::Nothing || W.Packets == 0) {
      Unjudged(F, "nothing seen in its step (" + Step + ")");
    } else if (F.Verdict == TVerdict::Look) {
      // Data from elsewhere may be short of the step's action; only the step
      // done as asked can show a fault.
      const TStepShows Shows = kCheckSteps[I].Shows;
      const bool Shown = Shows == TStepShows::Hover   ? W.Hovering > 0
                         : Shows == TStepShows::Touch ? W.Touching > 0
                                                      : W.Packets > 0;
      // The reason is built before Unjudged() clears Measured, so a measured figure still passes
      // on its text here, and an unmeasured one its earlier reason.
      if (!Shown)
        Unjudged(F, std::string("its step (") + Step + ") showed no " +
                        (Shows == TStepShows::Hover   ? "hovering pen"
                         : Shows == TStepShows::Touch ? "touch"
                                                      : "pen in range") +
                        "; " + (F.Measured ? F.Text : F.How));
    }
  }
}

}  // namespace analysis::detail
