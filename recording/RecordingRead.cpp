// Reading recordings: every field of every line checked, since recordings
// come from other people; ordinary packet lines go first by the quick road
// (PacketLineQuick.cpp), which gives up to this reader on anything it does
// not take.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "FileNames.h"
#include "RecordingFile.h"

namespace recording {

std::string TParseError::Text() const {
  std::string Out;
  if (Line) Out = "line " + std::to_string(Line);
  if (!Field.empty()) Out += (Out.empty() ? "field \"" : ", field \"") + Field + "\"";
  return Out + (Out.empty() ? "" : ": ") + Message;
}

// Only the first error is kept, and Failed stays set, so Line and Finish refuse from then on. The
// line number is taken at this moment; a caller whose fault is the whole file sets LineNumber to 0
// beforehand.
bool TParser::Fail(const std::string& Field, const std::string& Message) {
  if (!Failed) Err = {LineNumber, Field, Message};
  Failed = true;
  return false;
}

namespace {

// Field readers: each names the field it fails on.
struct TFields {
  // Refers to the caller's tree, which must outlive this reader.
  const TJson& J;
  // Bad stays empty while no field is at fault, so a caller can read a run of fields, drop their
  // results and test once afterwards.
  std::string Bad, Why;
  // The keys asked for so far, against which OnlyKnown holds the line's members.
  std::vector<std::string> Known;

  // Notes the key even if it is absent. A key the line may carry has to pass through here before
  // OnlyKnown runs, or its presence is refused as unknown.
  const TJson* Get(const char* Key, bool Required = true) {
    Known.emplace_back(Key);
    const TJson* V = J.Find(Key);
    if (!V && Required) Flag(Key, "missing");
    return V;
  }
  // The first flag wins, so the field reported depends on the order of the reads, not on the order
  // in the line.
  void Flag(const char* Key, const std::string& Message) {
    if (Bad.empty()) {
      Bad = Key;
      Why = Message;
    }
  }
  // Out is written only on a good value, so an absent optional field keeps the caller's default
  // and still returns true.
  bool U(const char* Key, std::uint64_t& Out, std::uint64_t Max, bool Required = true) {
    const TJson* V = Get(Key, Required);
    if (!V) return !Required;
    const auto N = V->Unsigned(Max);
    if (!N) {
      Flag(Key, "must be a whole number from 0 to " + std::to_string(Max));
      return false;
    }
    Out = *N;
    return true;
  }
  bool U32(const char* Key, std::uint32_t& Out, bool Required = true) {
    // Starts from the old value, so that an absent or faulty field writes back what was there.
    std::uint64_t V = Out;
    const bool Ok = U(Key, V, UINT32_MAX, Required);
    Out = static_cast<std::uint32_t>(V);
    return Ok;
  }
  bool I32(const char* Key, std::int32_t& Out) {
    const TJson* V = Get(Key);
    if (!V) return false;
    const auto N = V->Signed(INT32_MIN, INT32_MAX);
    if (!N) {
      Flag(Key, "must be a whole number within 32 bits");
      return false;
    }
    Out = static_cast<std::int32_t>(*N);
    return true;
  }
  // Out needs room for three. A bad later element leaves the earlier ones written, so the values
  // count only when true is returned.
  bool Triple(const char* Key, std::int32_t* Out) {
    const TJson* V = Get(Key);
    if (!V) return false;
    if (V->Kind != TJson::Array || V->Items.size() != 3) {
      Flag(Key, "must be a list of three whole numbers");
      return false;
    }
    for (int I = 0; I < 3; ++I) {
      const auto N = V->Items[I].Signed(INT32_MIN, INT32_MAX);
      if (!N) {
        Flag(Key, "must be a list of three whole numbers within 32 bits");
        return false;
      }
      Out[I] = static_cast<std::int32_t>(*N);
    }
    return true;
  }
  bool Str(const char* Key, std::string& Out, bool NullAllowed = false) {
    const TJson* V = Get(Key);
    if (!V) return false;
    // Null reads as the empty text; afterwards the two cannot be told apart.
    if (NullAllowed && V->Kind == TJson::Null) {
      Out.clear();
      return true;
    }
    // The limit is on decoded bytes, so an escape such as "\n" counts as one.
    if (V->Kind != TJson::String || V->Text.size() > kMaxTextBytes) {
      Flag(Key, std::string("must be a text of at most ") + std::to_string(kMaxTextBytes) +
                    " bytes" + (NullAllowed ? " or null" : ""));
      return false;
    }
    Out = V->Text;
    return true;
  }
  bool Bool(const char* Key, bool& Out, bool Required = true) {
    const TJson* V = Get(Key, Required);
    if (!V) return !Required;
    if (V->Kind != TJson::Bool) {
      Flag(Key, "must be true or false");
      return false;
    }
    Out = V->Truth;
    return true;
  }
  // Two digits make a byte: "1f" gives 1 * 16 + 15 = 31. The length is checked against Max before
  // anything is written, so Out needs room for Max bytes at most; with a null Out the digits are
  // only checked. An empty text is valid and gives Size 0. Size is set before the digits are
  // checked, so rely on it only after true.
  bool Bytes(const char* Key, std::size_t Max, std::uint8_t* Out, std::size_t& Size) {
    const TJson* V = Get(Key);
    if (!V) return false;
    if (V->Kind != TJson::String || V->Text.size() % 2) {
      Flag(Key, "must be a text of hex digit pairs");
      return false;
    }
    if (V->Text.size() / 2 > Max) {
      Flag(Key, "holds " + std::to_string(V->Text.size() / 2) + " bytes, more than the " +
                    std::to_string(Max) + " allowed");
      return false;
    }
    Size = V->Text.size() / 2;
    for (std::size_t I = 0; I < Size; ++I) {
      const int High = HexDigit(V->Text[2 * I]), Low = HexDigit(V->Text[2 * I + 1]);
      if (High < 0 || Low < 0) {
        Flag(Key, "must be a text of hex digit pairs");
        return false;
      }
      if (Out) Out[I] = static_cast<std::uint8_t>(High * 16 + Low);
    }
    return true;
  }
  // Every member must be one this line's type knows.
  bool OnlyKnown() {
    // A fault flagged by an earlier read goes first, which makes this one call the test for all
    // the reads before it.
    if (!Bad.empty()) return false;
    for (const auto& M : J.Members) {
      bool Found = false;
      for (const std::string& K : Known) Found = Found || K == M.Key;
      if (!Found) {
        Bad = M.Key;
        Why = "is not a field of this line";
        return false;
      }
    }
    return true;
  }
};

}  // namespace

bool TParser::HeaderFields(const TJson& J) {
  TFields F{J, {}, {}, {}};
  std::string Format;
  // Looked up directly and ahead of everything else, so that some other JSON file is told it is no
  // recording rather than blamed for a missing field.
  const TJson* Name = J.Find("format");
  if (!Name || Name->Kind != TJson::String || Name->Text != kFormatName)
    return Fail("format", std::string("the first line must name the format \"") + kFormatName +
                              "\": this is not a recording");
  // Only marks the key as known, as the lookup above went past Get.
  F.Get("format");
  std::uint64_t Version = 0;
  if (!F.U("version", Version, UINT32_MAX)) return Fail(F.Bad, F.Why);
  // Judged before the other fields are read, so a file of an unknown version is refused for its
  // version and not for a field that differs in it.
  if (Version < kOldestFormatVersion || Version > kFormatVersion)
    return Fail("version", "format version " + std::to_string(Version) +
                               " is not known; this program reads versions " +
                               std::to_string(kOldestFormatVersion) + " to " +
                               std::to_string(kFormatVersion));
  THeader& H = Rec.Header;
  H.Version = static_cast<std::uint32_t>(Version);
  F.Str("program", H.Program);
  F.Str("programVersion", H.ProgramVersion);
  F.Str("os", H.Os);
  F.Str("wine", H.Wine, true);
  F.U32("bits", H.Bits);
  F.Str("date", H.Date);
  F.U("packetLimit", H.PacketLimit, kMaxPackets);
  // Covers all the reads since the version, whose results were dropped.
  if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
  // Body hands Bits / 8 to PacketBytes, so this check leaves it 4 or 8.
  if (H.Bits != 32 && H.Bits != 64) return Fail("bits", "must be 32 or 64");
  return true;
}

// Takes the lines after the header. A type's block reads its fields, has OnlyKnown settle them,
// then checks the values against each other and against earlier lines. A type that the header's
// version does not have yet matches no block and ends at the last line here, refused as unknown.
bool TParser::Body(const TJson& J) {
  TFields F{J, {}, {}, {}};
  std::string Type;
  if (!F.Str("type", Type)) return Fail(F.Bad, F.Why);
  // The types that carry "t". On a "driver", "copy", "monitor", "item" or "rule" line nobody asks
  // for it, so there it is refused as an unknown field.
  const bool Timed = Type == "context" || Type == "packet" || Type == "message" ||
                     Type == "limit" || Type == "end" || Type == "step" || Type == "pause";
  std::uint64_t Time = 0;
  if (Timed) {
    if (!F.U("t", Time, kMaxTimeUs))
      return Fail("t", "must be microseconds from the start, a whole number up to " +
                           std::to_string(kMaxTimeUs) + " (a day)");
    // Equal times pass. The order runs across all timed types together, and QuickPacket keeps the
    // same LastTime.
    if (Time < LastTime)
      return Fail("t", "goes backwards (" + std::to_string(Time) + " after " +
                           std::to_string(LastTime) + ")");
    LastTime = Time;
  }

  if (Type == "driver" || Type == "copy") {
    TLibraryFile L;
    F.Str("path", L.Path);
    F.U("size", L.Size, UINT64_MAX);
    F.Str("fileVersion", L.FileVersion, true);
    F.Bool("wineBuiltin", L.WineBuiltin);
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    if (Type == "driver") {
      // A filled path is the mark that a driver line has come. That is why an empty one is refused
      // next, and Finish goes by the same mark.
      if (!Rec.Driver.Path.empty()) return Fail("type", "a second \"driver\" line");
      if (L.Path.empty()) return Fail("path", "must name the driver's file");
      Rec.Driver = L;
    } else {
      if (Rec.Copies.size() >= kMaxCopies)
        return Fail("type", "more than " + std::to_string(kMaxCopies) + " \"copy\" lines");
      Rec.Copies.push_back(L);
    }
    return true;
  }

  if (Type == "monitor" && Rec.Header.Version >= 2) {
    TMonitor M;
    F.I32("left", M.Left);
    F.I32("top", M.Top);
    F.I32("right", M.Right);
    F.I32("bottom", M.Bottom);
    F.U32("dpi", M.Dpi);
    F.Bool("primary", M.Primary);
    F.Str("name", M.Name);
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    // Coordinates may be negative, as for a monitor left of the primary one: left -1920 and right
    // 0 pass. Only a width or height of zero or less is refused.
    if (M.Right <= M.Left || M.Bottom <= M.Top)
      return Fail("right", "the monitor's rectangle is empty");
    if (M.Dpi > 10000) return Fail("dpi", "must be at most 10000");
    if (Rec.Monitors.size() >= kMaxMonitors)
      return Fail("type", "more than " + std::to_string(kMaxMonitors) + " \"monitor\" lines");
    Rec.Monitors.push_back(M);
    return true;
  }

  if (Type == "item") {
    if (Rec.Items.size() >= kMaxItems)
      return Fail("type", "more than " + std::to_string(kMaxItems) + " items");
    // An item has one of four shapes: whole, with "reported" and that many bytes; short, with
    // "fetched" below "reported" and only the fetched bytes; too large, with a size but no bytes;
    // or faulted, without bytes and perhaps without a size.
    TItem I;
    F.U32("category", I.Category);
    F.U32("index", I.Index);
    // Presence is kept apart from the value, since 0 is a possible size.
    I.SizeKnown = J.Find("reported") != nullptr;
    F.U32("reported", I.Reported, false);
    F.Bool("fault", I.Faulted, false);
    F.Bool("tooLarge", I.TooLarge, false);
    I.ShortFetch = J.Find("fetched") != nullptr;
    F.U32("fetched", I.Fetched, false);
    // The checks below compare these values, so a faulty one has to stop here. OnlyKnown cannot do
    // it yet, because "bytes" has not been asked for.
    if (!F.Bad.empty()) return Fail(F.Bad, F.Why);
    if (I.ShortFetch && (I.Faulted || I.TooLarge || I.Fetched >= I.Reported))
      return Fail("fetched",
                  "only an answered item whose fetch copied less than \"reported\" has it");
    if (I.Faulted && I.TooLarge)
      return Fail("tooLarge", "an item cannot both fault and be too large");
    if (!I.SizeKnown && !I.Faulted)
      return Fail("reported", "missing (only an item whose size query faulted has none)");
    // A size of exactly kMaxItemBytes is not too large; the flag and the size have to agree.
    if (I.TooLarge && I.Reported <= kMaxItemBytes)
      return Fail("tooLarge",
                  "the reported size " + std::to_string(I.Reported) + " is not too large");
    if (!I.Faulted && !I.TooLarge) {
      if (I.Reported > kMaxItemBytes)
        return Fail("reported", std::to_string(I.Reported) + " bytes is more than the " +
                                    std::to_string(kMaxItemBytes) + " an item may have");
      const TJson* B = J.Find("bytes");
      const std::size_t Length = B && B->Kind == TJson::String ? B->Text.size() / 2 : 0;
      // Sized before decoding, because F.Bytes writes straight into it. The cap keeps an overlong
      // text from growing the buffer; F.Bytes refuses such a text before it writes.
      I.Bytes.resize(std::min(Length, kMaxItemBytes));
      std::size_t Size = 0;
      if (!F.Bytes("bytes", kMaxItemBytes, I.Bytes.data(), Size)) return Fail(F.Bad, F.Why);
      I.Bytes.resize(Size);
      // With 100 reported and 60 fetched, the text must hold 60 bytes, which is 120 hex digits.
      const std::uint32_t Expected = I.ShortFetch ? I.Fetched : I.Reported;
      if (Size != Expected)
        return Fail("bytes", "holds " + std::to_string(Size) + " bytes where \"" +
                                 (I.ShortFetch ? "fetched" : "reported") + "\" says " +
                                 std::to_string(Expected));
    }
    // By now the keys this shape may have were asked for, so "bytes" on a faulted or too large
    // item is refused here as an unknown field.
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    if (Rec.FindItem(I.Category, I.Index))
      return Fail("index", "item " + std::to_string(I.Category) + "," + std::to_string(I.Index) +
                               " appears twice");
    // Charged before the item is stored, by its decoded bytes and not by the hex text.
    if (!Hold(sizeof(TItem) + I.Bytes.size())) return false;
    Rec.Items.push_back(std::move(I));
    return true;
  }

  if (Type == "context") {
    if (Rec.Context) return Fail("type", "a second \"context\" line");
    TContext C;
    C.TimeUs = Time;
    F.U("handle", C.Handle, UINT64_MAX);
    F.U32("queueSize", C.QueueSize);
    F.Bool("granted", C.Granted, false);
    if (const TJson* Asked = J.Find("asked"); Asked) {
      // Read through a local, so that C.Asked is assigned only when the field is there and valid;
      // a mask of 0 stays distinct from no mask.
      std::uint32_t Mask = 0;
      if (F.U32("asked", Mask)) C.Asked = Mask;
    }
    std::size_t Size = 0;
    // The hex is decoded right over the record, so its length must match exactly. F.Bytes refuses
    // a longer text, and the check after it a shorter one, which would leave the record's tail
    // unfilled.
    if (!F.Bytes("log", sizeof(LOGCONTEXTA), reinterpret_cast<std::uint8_t*>(&C.Log), Size))
      return Fail(F.Bad, F.Why);
    if (Size != sizeof(LOGCONTEXTA))
      return Fail("log", "must hold the " + std::to_string(sizeof(LOGCONTEXTA)) +
                             " bytes of the context record");
    // The readable copies must say what the record says.
    const LOGCONTEXTA& G = C.Log;
    std::uint32_t Options = 0, Device = 0, Data = 0, Mode = 0;
    std::int32_t In[3], InExt[3], Out[3], OutExt[3], Sys[3];
    F.U32("options", Options);
    F.U32("device", Device);
    F.U32("pktData", Data);
    F.U32("pktMode", Mode);
    F.Triple("inOrg", In);
    F.Triple("inExt", InExt);
    F.Triple("outOrg", Out);
    F.Triple("outExt", OutExt);
    // Four numbers, so Triple does not fit. It is asked for here and compared further down.
    F.Get("sys");
    // Has to come before the comparisons: the arrays above have no initial values and are filled
    // only if their reads succeeded. It also makes sure that "sys" exists, so S below is not null.
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    static_cast<void>(Sys);
    const auto Mismatch = [&](const char* Key) {
      return Fail(Key, "does not match the context record in \"log\"");
    };
    if (Options != G.lcOptions) return Mismatch("options");
    if (Device != G.lcDevice) return Mismatch("device");
    if (Data != G.lcPktData) return Mismatch("pktData");
    if (Mode != G.lcPktMode) return Mismatch("pktMode");
    if (In[0] != G.lcInOrgX || In[1] != G.lcInOrgY || In[2] != G.lcInOrgZ) return Mismatch("inOrg");
    if (InExt[0] != G.lcInExtX || InExt[1] != G.lcInExtY || InExt[2] != G.lcInExtZ)
      return Mismatch("inExt");
    if (Out[0] != G.lcOutOrgX || Out[1] != G.lcOutOrgY || Out[2] != G.lcOutOrgZ)
      return Mismatch("outOrg");
    if (OutExt[0] != G.lcOutExtX || OutExt[1] != G.lcOutExtY || OutExt[2] != G.lcOutExtZ)
      return Mismatch("outExt");
    const TJson* S = J.Find("sys");
    // One list holds both pairs: origin x and y, then extent x and y.
    const std::int32_t SysWant[4] = {G.lcSysOrgX, G.lcSysOrgY, G.lcSysExtX, G.lcSysExtY};
    if (S->Kind != TJson::Array || S->Items.size() != 4) return Mismatch("sys");
    for (int I = 0; I < 4; ++I) {
      const auto N = S->Items[I].Signed(INT32_MIN, INT32_MAX);
      if (!N || *N != SysWant[I]) return Mismatch("sys");
    }
    Rec.Context = C;
    // Sets how many raw bytes a packet may carry, from the context's packet mask and the header's
    // bits. Body and QuickPacket both check against it.
    RawAllowed = PacketBytes(C.Log.lcPktData, Rec.Header.Bits / 8);
    return true;
  }

  if (Type == "packet") {
    // RawAllowed comes from the context, so no packet can be judged before it.
    if (!Rec.Context) return Fail("type", "a packet before the \"context\" line");
    // Tested before the count goes up, so exactly PacketLimit packets pass.
    if (Packets >= Rec.Header.PacketLimit)
      return Fail("type", "more packets than the header's packetLimit of " +
                              std::to_string(Rec.Header.PacketLimit));
    TEvent E;
    E.TimeUs = Time;
    F.U32("serial", E.Serial);
    F.Bool("found", E.Found);
    // Found decides which fields are read next, so it must be valid first.
    if (!F.Bad.empty()) return Fail(F.Bad, F.Why);
    // A packet that was not found has only its type, time, serial and "found"; a further field is
    // refused as unknown.
    if (E.Found) {
      F.U32("status", E.Status);
      F.U32("cursor", E.Cursor);
      F.U32("buttons", E.Buttons);
      F.I32("x", E.X);
      F.I32("y", E.Y);
      F.U32("pressure", E.Pressure);
      F.U32("tangent", E.Tangent);
      F.Triple("orientation", E.Orientation);
      F.Triple("rotation", E.Rotation);
      std::size_t Size = 0;
      if (!F.Bytes("raw", kMaxPacketBytes, E.Raw.data(), Size)) return Fail(F.Bad, F.Why);
      // The fixed maximum bounds the write into E.Raw; this is the tighter bound that the
      // recording's own context sets.
      if (Size > RawAllowed)
        return Fail("raw", "holds " + std::to_string(Size) + " bytes; the packet mask allows " +
                               std::to_string(RawAllowed));
      E.RawSize = static_cast<std::uint8_t>(Size);
    }
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    ++Packets;
    return Deliver(E);
  }

  if (Type == "message") {
    if (Messages >= kMaxMessages)
      return Fail("type", "more than " + std::to_string(kMaxMessages) + " messages");
    TEvent E;
    E.IsPacket = false;
    E.TimeUs = Time;
    std::string Name;
    F.Str("message", Name);
    F.U("wParam", E.WParam, UINT64_MAX);
    const TJson* L = F.Get("lParam");
    // A missing "lParam" is caught here, before L is used below.
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    // The lower bound is one above INT64_MIN because Signed cannot return that value.
    const auto LParam = L->Signed(INT64_MIN + 1, INT64_MAX);
    if (!LParam) return Fail("lParam", "must be a whole number within 64 bits");
    E.LParam = *LParam;
    E.Message = 0;
    // The numbers start at 1 and MessageName ends the loop, which leaves 0 free to mean that no
    // name matched.
    for (std::uint32_t I = 1; MessageName(I); ++I)
      if (Name == MessageName(I)) E.Message = I;
    if (E.Message == 0) return Fail("message", "\"" + Name + "\" is no Wintab message");
    ++Messages;
    return Deliver(E);
  }

  if (Type == "pause" && Rec.Header.Version >= 6) {
    // Pauses share the message counter, so they use up the same allowance and are part of the
    // "messages" total on the end line.
    if (Messages >= kMaxMessages)
      return Fail("type", "more than " + std::to_string(kMaxMessages) + " messages");
    TEvent E;
    E.IsPacket = false;
    E.TimeUs = Time;
    bool Begins = false;
    F.Bool("begin", Begins);
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    // Pauses come one at a time: begun, then ended.
    if (Begins == Paused)
      return Fail("begin", Begins ? "a pause begins inside a pause" : "no pause to end");
    // Neither the end line nor Finish asks for this to be false, so a recording may end inside a
    // pause.
    Paused = Begins;
    E.Pause = Begins ? 1 : 2;
    ++Messages;
    return Deliver(E);
  }

  if (Type == "limit") {
    std::uint64_t Count = 0;
    std::string Note;
    F.U("packets", Count, kMaxPackets);
    F.Str("note", Note);
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    if (Rec.LimitTimeUs) return Fail("type", "a second \"limit\" line");
    // Packets taken by the quick road are in this count too, as QuickPacket raises the same
    // counter.
    if (Count != Packets)
      return Fail("packets", "says " + std::to_string(Count) + " where " + std::to_string(Packets) +
                                 " packets came before it");
    Rec.LimitTimeUs = Time;
    return true;
  }

  if (Type == "step" && Rec.Header.Version >= 4) {
    TStep S;
    // The line's "t" is the step's end and follows the running order of times. The start comes in
    // "begin" and is checked only against this end and the step before.
    S.EndUs = Time;
    std::string Outcome;
    F.U32("step", S.Number);
    F.U("begin", S.BeginUs, kMaxTimeUs);
    F.Str("outcome", Outcome);
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    if (S.Number < 1 || S.Number > kMaxSteps)
      return Fail("step", "must be 1 to " + std::to_string(kMaxSteps));
    // Numbers must rise but may leave gaps: 1, 2, 4 passes, 1, 2, 2 does not.
    if (!Rec.Steps.empty() && S.Number <= Rec.Steps.back().Number)
      return Fail("step", "step " + std::to_string(S.Number) + " after step " +
                              std::to_string(Rec.Steps.back().Number));
    if (S.BeginUs > S.EndUs) return Fail("begin", "after the step's end (its t)");
    // A step may begin in the same microsecond in which the one before ended.
    if (!Rec.Steps.empty() && S.BeginUs < Rec.Steps.back().EndUs)
      return Fail("begin", "before the end of the step before");
    bool Known = false;
    for (const auto O : {TStep::Done, TStep::Skipped, TStep::Nothing})
      if (Outcome == StepOutcomeName(O)) {
        S.Outcome = O;
        Known = true;
      }
    if (!Known) return Fail("outcome", "must be \"done\", \"skipped\" or \"nothing\"");
    Rec.Steps.push_back(S);
    return true;
  }

  if (Type == "rule" && Rec.Header.Version >= 5) {
    TRule R;
    F.Str("key", R.Key);
    F.Str("rule", R.Rule);
    F.Str("verdict", R.Verdict);
    F.Str("seen", R.Seen);
    F.Str("interface", R.Interface);
    F.Str("hurts", R.Hurts);
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    if (R.Key.empty()) return Fail("key", "must name the rule");
    if (R.Verdict != "ok" && R.Verdict != "deviates" && R.Verdict != "not measured")
      return Fail("verdict", "must be \"ok\", \"deviates\" or \"not measured\"");
    // Compares with every rule stored so far; kMaxRules keeps that list, and so this loop,
    // bounded.
    for (const TRule& Before : Rec.Rules)
      if (Before.Key == R.Key) return Fail("key", "rule " + R.Key + " appears twice");
    if (Rec.Rules.size() >= kMaxRules)
      return Fail("type", "more than " + std::to_string(kMaxRules) + " \"rule\" lines");
    // Must come before the move below, which takes the texts whose sizes are added up here.
    if (!Hold(sizeof(TRule) + R.Rule.size() + R.Seen.size() + R.Interface.size() + R.Hurts.size()))
      return false;
    Rec.Rules.push_back(std::move(R));
    return true;
  }

  if (Type == "end") {
    // Filled in place, not through a local. When the line is refused, ParseText and
    // ReadRecordingStream do not hand the record on.
    TEnd& E = Rec.End;
    E.TimeUs = Time;
    F.U("packets", E.Packets, kMaxPackets);
    F.U("messages", E.Messages, kMaxMessages);
    F.U("notRecorded", E.NotRecorded, UINT64_MAX);
    // Asked for as optional first, because Str would flag it as missing. Before version 3 it is
    // not asked for at all, so it is refused as unknown.
    if (Rec.Header.Version >= 3 && F.Get("hung", false)) {
      F.Str("hung", E.Hung);
      if (F.Bad.empty() && E.Hung.empty()) F.Flag("hung", "must name the call");
    }
    if (!F.OnlyKnown()) return Fail(F.Bad, F.Why);
    // The totals must match what was counted while reading, so a file with packet lines cut out of
    // its middle is refused.
    if (E.Packets != Packets)
      return Fail("packets", "says " + std::to_string(E.Packets) + " but the file holds " +
                                 std::to_string(Packets));
    if (E.Messages != Messages)
      return Fail("messages", "says " + std::to_string(E.Messages) + " but the file holds " +
                                  std::to_string(Messages));
    // From here on Line refuses further text, and Finish accepts only a recording that got this
    // far.
    Ended = true;
    return true;
  }
  return Fail("type", "\"" + Type + "\" is no line type of this format");
}

bool TParser::Deliver(const TEvent& E) {
  if (Sink) {
    Sink->Event(Rec, E);
    return true;
  }
  if (!Hold(sizeof(TEvent))) return false;
  Rec.Events.push_back(E);
  return true;
}

// A running total that is never lowered, to be charged before the thing is stored. Reaching the
// budget exactly still passes. The shift turns bytes into MiB: 268435456 >> 20 is 256.
bool TParser::Hold(std::uint64_t Bytes) {
  HeldBytes += Bytes;
  if (HeldBytes <= MemoryBudget) return true;
  return Fail({}, "the recording's items and events need more than " +
                      std::to_string(MemoryBudget >> 20) +
                      " MiB, more than this program holds in memory");
}

// An ordinary packet line the body would take, taken without the JSON tree;
// any line it would refuse is left to it, so the refusal is worded as always.
bool TParser::QuickPacket(std::string_view Text) {
  TEvent E;
  if (!QuickPacketLine(Text, E)) return false;
  // The conditions Body sets for a packet, tested before any state changes, so that Body can take
  // the same line from the start.
  if (!Rec.Context || Packets >= Rec.Header.PacketLimit || E.TimeUs < LastTime ||
      E.RawSize > RawAllowed)
    return false;
  LastTime = E.TimeUs;
  ++Packets;
  // A failure here has set Failed, which Line returns. Passing it on as false would send the line
  // to Body as well, after it was already counted.
  Deliver(E);
  return true;
}

// What the file is, when it is none: the fault is the file, not a field of it.
bool TParser::NotARecording(bool Dump) {
  LineNumber = 0;
  return Fail({}, Dump ? "this is a --json dump, not a recording (--diff compares two dumps)"
                       : "not a recording: it does not begin with the recording line");
}

bool TParser::Line(std::string_view Text) {
  if (Failed) return false;
  ++LineNumber;
  // Takes lines ended by "\r\n" as well; the caller has already cut off the '\n'.
  if (!Text.empty() && Text.back() == '\r') Text.remove_suffix(1);
  // The tool's own dump opens with "{" alone and names the program next.
  if (OpenBrace)
    return NotARecording(Text.find("\"program\"") != std::string_view::npos &&
                         Text.find("\"PelkWinTabInfo\"") != std::string_view::npos);
  if (LineNumber == 1 && !Text.empty() && !LooksLikeRecording(Text)) {
    const std::size_t From = Text.find_first_not_of(" \t");
    if (From != std::string_view::npos && Text.substr(From) == "{") {
      // The verdict waits for the next line, which tells the tool's own dump from other JSON. It
      // is a refusal either way, and if no line follows, Finish gives it.
      OpenBrace = true;
      return true;
    }
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix: the dump written on one line.
    return NotARecording(Text.rfind("{\"program\":\"PelkWinTabInfo\"", 0) == 0);
  }
  if (Text.size() > kMaxLineBytes)
    return Fail({}, "longer than " + std::to_string(kMaxLineBytes) + " bytes");
  if (Ended) return Fail({}, "text after the \"end\" line");
  if (Text.empty()) return Fail({}, "an empty line");
  // The first line is left out because it must be the header. Returning !Failed carries over a
  // failure that happened while delivering the packet.
  if (Quick && LineNumber > 1 && QuickPacket(Text)) return !Failed;
  TJson J;
  std::string Why, Key;
  TJsonLimits Limits;
  // The lines read here need only three levels: the object, a list in it, and the list's numbers.
  Limits.MaxDepth = 4;
  if (!ParseJson(Text, J, Why, Key, Limits)) return Fail(Key, "not valid JSON: " + Why);
  if (J.Kind != TJson::Object) return Fail({}, "not a JSON object");
  if (LineNumber == 1) return HeaderFields(J);
  return Body(J);
}

// To be called once, after the last line; it finds what only the end of the text can show.
bool TParser::Finish() {
  if (Failed) return false;
  if (OpenBrace) return NotARecording(false);
  if (LineNumber == 0) return Fail({}, "the file is empty");
  if (!Ended) {
    ++LineNumber;
    return Fail({}, "the recording ends without its \"end\" line: it is cut short");
  }
  // Can be judged only now, since the driver line may stand anywhere between the header and the
  // end.
  if (Rec.Driver.Path.empty()) {
    LineNumber = 0;
    return Fail({}, "the recording has no \"driver\" line");
  }
  return true;
}

// Out is replaced only on success, while Error is set either way.
bool ParseText(std::string_view Text, TRecording& Out, TParseError& Error, TEventSink* Sink) {
  TParser Parser(Sink);
  std::size_t At = 0;
  bool Ok = true;
  while (Ok && At < Text.size()) {
    std::size_t End = Text.find('\n', At);
    if (End == std::string_view::npos) End = Text.size();
    Ok = Parser.Line(Text.substr(At, End - At));
    // A newline at the very end adds no empty line: "a\nb" and "a\nb\n" both give two lines.
    At = End + 1;
  }
  if (Ok) Ok = Parser.Finish();
  Error = Parser.Error();
  if (Ok) Out = std::move(Parser.Result());
  return Ok;
}

bool ReadRecordingFile(const std::string& Path, TRecording& Out, TParseError& Error,
                       TEventSink* Sink) {
  struct TClose {
    void operator()(std::FILE* F) const { std::fclose(F); }
  };
  // Closes the file on every return; unique_ptr does not call the deleter for null, so a failed
  // open needs nothing extra.
  std::unique_ptr<std::FILE, TClose> File(filenames::OpenFile(Path, "rb"));
  if (!File) {
    Error = {0, {}, "cannot open it: " + filenames::OpenFailure(Path, errno)};
    return false;
  }
  // Reads go straight into our block; lines are parsed where they lie in it.
  std::setvbuf(File.get(), nullptr, _IONBF, 0);
  return ReadRecordingStream(File.get(), Path, Out, Error, Sink);
}

// Works like ParseText but holds about one block of the file at a time. The stream stays open;
// closing it is the caller's part.
bool ReadRecordingStream(std::FILE* File, const std::string& Path, TRecording& Out,
                         TParseError& Error, TEventSink* Sink) {
  // Of a line too long, the parser is given this much: past the limit even
  // after a line end's '\r' is taken off, so it refuses it, whatever follows.
  constexpr std::size_t kKept = kMaxLineBytes + 2;
  constexpr std::size_t kBlock = 1u << 20;
  // Room for a full read behind a carried-over rest shorter than kKept.
  std::vector<char> Buffer(kBlock + kKept);
  TParser Parser(Sink);
  bool Ok = true;
  std::size_t Held = 0;  // bytes of an unfinished line at the buffer's start
  while (Ok) {
    const std::size_t Read = std::fread(Buffer.data() + Held, 1, kBlock, File);
    // Either the end or a read error; ferror after the loop tells them apart.
    if (Read == 0) break;
    const char* At = Buffer.data();
    const char* End = At + Held + Read;
    while (Ok) {
      const void* Newline = std::memchr(At, '\n', static_cast<std::size_t>(End - At));
      if (!Newline) break;
      const char* Stop = static_cast<const char*>(Newline);
      Ok = Parser.Line(std::string_view(At, std::min(static_cast<std::size_t>(Stop - At), kKept)));
      At = Stop + 1;
    }
    // What follows the last newline goes to the front, and the next read lands right behind it:
    // after "ab\ncd", Held is 2 and "cd" leads the buffer.
    Held = static_cast<std::size_t>(End - At);
    if (Ok && Held >= kKept)
      Ok = Parser.Line(std::string_view(At, kKept));  // refused as too long
    else if (Ok)
      std::memmove(Buffer.data(), At, Held);
  }
  // Checked before the rest is parsed, because after a read error that rest may be a torn line,
  // and the blame would fall on its content.
  if (Ok && std::ferror(File)) {
    Error = {0, {}, "cannot read it: " + filenames::OpenFailure(Path, errno)};
    return false;
  }
  // The last line, when the file does not end in a newline.
  if (Ok && Held) Ok = Parser.Line(std::string_view(Buffer.data(), Held));
  if (Ok) Ok = Parser.Finish();
  Error = Parser.Error();
  if (Ok) Out = std::move(Parser.Result());
  return Ok;
}

// A cheap look at the first line without parsing it: both texts may stand anywhere in it, and
// HeaderFields makes the exact check. Without a newline, End is npos and the whole text counts as
// the first line.
bool LooksLikeRecording(std::string_view Text) {
  const std::size_t End = Text.find('\n');
  const std::string_view First = Text.substr(0, End);
  return First.find("\"format\"") != std::string_view::npos &&
         First.find(kFormatName) != std::string_view::npos;
}

}  // namespace recording
