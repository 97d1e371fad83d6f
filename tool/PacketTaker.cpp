/*
 * Each call to Take handles one announced serial: it may look at the queue, removes the packet
 * into Room, checks its context handle, then compares and asks again. Looking must come before
 * removal, and comparison after it, because Room then holds the reference bytes. Secondary reads
 * go to ProbeRoom, so Bytes() still shows the taken packet when Take returns true. Counters
 * gathered on the way are turned into verdict rows by Judged, which calls no driver function
 * itself.
 */
#include "PacketTaker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "DriverCalls.h"
#include "WintabDriver.h"

namespace infotool {
namespace {

// Indexed by TReaderId, so the order must match the enum; Exported's case numbers follow the same
// order.
const char* const kReaderNames[] = {"WTQueuePacketsEx", "WTDataPeek", "WTPacketsPeek", "WTDataGet",
                                    "WTPacketsGet"};

bool Exported(int Id) {
  switch (Id) {
    case 0:
      return WinTab.WTQueuePacketsEx != nullptr;
    case 1:
      return WinTab.WTDataPeek != nullptr;
    case 2:
      return WinTab.WTPacketsPeek != nullptr;
    case 3:
      return WinTab.WTDataGet != nullptr;
    default:
      return WinTab.WTPacketsGet != nullptr;
  }
}

std::string N(std::uint64_t V) { return std::to_string(V); }

}  // namespace

// Before the packet leaves the queue, a reader that only looks; empty when
// it gave nothing.
std::vector<std::uint8_t> TPacketTaker::Peek(TReaderId Id, HCTX Context, UINT Serial,
                                             std::size_t Size) {
  std::vector<std::uint8_t> Out;
  // An empty result stands for no memory, a fault, an overrun or no packet alike; Compare later
  // counts it under None.
  if (!ProbeRoom.Arm(Size)) return Out;
  int Copied = 0, InQueue = 0;
  // WTDataPeek is limited to this one serial by passing it as both ends of the range.
  // WTPacketsPeek takes no serial, which is why Take checks the packet's place in the queue first.
  auto Call = [&] {
    Copied = Id == DataPeek
                 ? WinTab.WTDataPeek(Context, Serial, Serial, 1, ProbeRoom.Data(), &InQueue)
                 : WinTab.WTPacketsPeek(Context, 1, ProbeRoom.Data());
  };
  if (!CallDriver(kReaderNames[Id], Call)) {
    ++Faults_;
    return Out;
  }
  if (ProbeRoom.Overrun()) {
    ++Readers[Id].Overrun;
    return Out;
  }
  if (Copied == 1) Out.assign(ProbeRoom.Data(), ProbeRoom.Data() + Size);
  return Out;
}

void TPacketTaker::Compare(TReaderId Id, const std::vector<std::uint8_t>& Peeked, bool Tried,
                           std::size_t Size) {
  // Tried is false where the reader was not asked, so its counters stay untouched. Room must still
  // hold the packet just taken, as its first Size bytes are what the peeked copy is measured
  // against.
  if (!Tried) return;
  TReader& R = Readers[Id];
  ++R.Tried;
  if (Peeked.empty())
    ++R.None;
  else if (std::memcmp(Peeked.data(), Room.Data(), Size) != 0)
    ++R.Differ;
}

// The packet taken by a reader other than WTPacket; false when it gave
// nothing (WTPacket then takes it).
bool TPacketTaker::TakeBy(TReaderId Id, HCTX Context, UINT Serial, std::size_t Size) {
  if (!Room.Arm(Size)) throw std::bad_alloc();
  TReader& R = Readers[Id];
  ++R.Tried;
  int Copied = 0, InQueue = 0;
  auto Call = [&] {
    Copied = Id == DataGet ? WinTab.WTDataGet(Context, Serial, Serial, 1, Room.Data(), &InQueue)
                           : WinTab.WTPacketsGet(Context, 1, Room.Data());
  };
  if (!CallDriver(kReaderNames[Id], Call)) {
    ++Faults_;
    ++R.None;
    return false;
  }
  // Unlike in Peek, an overrun does not discard the packet: it has already left the queue, so it
  // is kept and only the count records the excess. Overruns_ is left alone, being WTPacket's own.
  if (Room.Overrun()) ++R.Overrun;
  if (Copied != 1) {
    ++R.None;
    return false;
  }
  return true;
}

bool TPacketTaker::Take(HCTX Context, UINT Serial, LPARAM Handle,
                        const recording::TPacketRules& Rules) {
  ++Messages;
  // The watch has one context: a message naming another handle is the
  // driver's fault, counted, and its packet still asked for by ours.
  if (reinterpret_cast<HCTX>(Handle) != Context) ++OtherHandle;
  const std::size_t Size = Rules.PacketSize();
  // Sampled grows only when a packet was really taken, so messages whose packet could not be had
  // do not use up the probes.
  const bool Sample = Sampled < kProbedPackets;

  // Before the packet leaves the queue: where the queue says it is, and what
  // the readers that only look give for it.
  bool Oldest = HaveLast && Serial == LastTaken + 1;
  std::vector<std::uint8_t> DataPeeked, PacketsPeeked;
  bool PeekedOldest = false;
  if (Sample) {
    if (Exported(QueueEx)) {
      UINT Old = 0, New = 0;
      BOOL Answered = FALSE;
      auto Ask = [&] { Answered = WinTab.WTQueuePacketsEx(Context, &Old, &New); };
      TReader& R = Readers[QueueEx];
      ++R.Tried;
      if (!CallDriver("WTQueuePacketsEx", Ask)) {
        ++Faults_;
        ++R.None;
      } else if (!Answered || Serial - Old > New - Old) {
        // Unsigned subtraction keeps the range test right when serials wrap. With Old 0xFFFFFFFE
        // and New 3, serial 1 gives 3 > 5, false, so it is held; serial 5 gives 7 > 5 and counts
        // as missing.
        ++R.None;  // no queue, or one that does not hold the packet just announced
      } else {
        // The driver's own answer replaces the guess made from LastTaken, in either direction.
        // Where it faults or gives no usable range, the guess stands.
        Oldest = Old == Serial;
      }
    }
    if (Exported(DataPeek)) DataPeeked = Peek(DataPeek, Context, Serial, Size);
    // WTPacketsPeek gives the oldest packet: compared only where that is this one.
    if (Exported(PacketsPeek) && Oldest) {
      PacketsPeeked = Peek(PacketsPeek, Context, Serial, Size);
      // Set even if the peek came back empty, so that Compare counts an attempt that gave nothing.
      PeekedOldest = true;
    }
  }

  // Taken: mostly by WTPacket, as programs do; a few of the probed packets
  // by WTDataGet or WTPacketsGet (the oldest one only), whose answer is then
  // the packet.
  TReaderId By = kReaders;
  // Of every four samples, numbers 0 and 2 go to WTPacket, 1 to WTDataGet and 3 to WTPacketsGet,
  // so each getter takes at most 16 of the 64. By left at kReaders means WTPacket.
  if (Sample && Sampled % 4 == 1 && Exported(DataGet)) By = DataGet;
  // WTPacketsGet removes the oldest packet whatever its serial; without the Oldest test it could
  // hand back a different packet than the message named.
  if (Sample && Sampled % 4 == 3 && Exported(PacketsGet) && Oldest) By = PacketsGet;
  bool Taken = By != kReaders && TakeBy(By, Context, Serial, Size);
  if (!Taken) {
    // Reset after a failed getter, so that a later retake is charged to WTPacket. Room is armed
    // again because the failed call may have written into it.
    By = kReaders;
    if (!Room.Arm(Size)) throw std::bad_alloc();
    BOOL Answer = FALSE;
    auto Call = [&] { Answer = WinTab.WTPacket(Context, Serial, Room.Data()); };
    if (!CallDriver("WTPacket", Call)) {
      ++Faults_;
    } else {
      if (Room.Overrun()) ++Overruns_;
      Taken = Answer != FALSE;
    }
  }
  // LastTaken stays as it was. If 10 was taken and 11 failed, 12 is not guessed to be the oldest,
  // and only WTQueuePacketsEx can say that it is.
  if (!Taken) return false;
  ++Found;
  HaveLast = true;
  LastTaken = Serial;

  if (Rules.Has(PK_CONTEXT)) {
    // pkContext comes first; a handle narrower than the tool's is compared as far as it goes.
    std::uint64_t Named = 0, Ours = 0;
    const HCTX Own = Context;
    // Both values start at zero, so bytes beyond the shortest width compare equal. With 4 handle
    // bytes in a 64-bit build, only the low four bytes of each handle count.
    const std::size_t Bytes = std::min({Rules.HandleBytes(), sizeof(Named), sizeof(Own)});
    std::memcpy(&Named, Room.Data(), Bytes);
    std::memcpy(&Ours, &Own, Bytes);
    ++ContextChecked;
    // The post-increment runs only on a mismatch, and its old value of 0 picks out the first one
    // to remember.
    if (Named != Ours && ContextOther++ == 0) FirstOtherContext = Named;
  }
  if (!Sample) return true;
  ++Sampled;
  Compare(DataPeek, DataPeeked, Exported(DataPeek), Size);
  Compare(PacketsPeek, PacketsPeeked, PeekedOldest, Size);
  // Taken once: the same serial again must be refused, whichever reader took it.
  if (ProbeRoom.Arm(Size)) {
    BOOL Again = FALSE;
    // Written to ProbeRoom, since Room still has to serve the caller through Bytes(). A success
    // counts against whichever reader took the packet: Retaken for WTPacket, Kept for a getter.
    auto Retake = [&] { Again = WinTab.WTPacket(Context, Serial, ProbeRoom.Data()); };
    if (!CallDriver("WTPacket", Retake))
      ++Faults_;
    else if (Again)
      ++(By == kReaders ? Retaken : Readers[By].Kept);
  }
  return true;
}

// Builds one clause per reader, for example "WTDataPeek 64 read, 2 gave none", joined by
// semicolons.
std::string TPacketTaker::ReadersSeen() const {
  std::string Out = "of the first " + N(Sampled) + " packets: ";
  for (int Id = 0; Id < kReaders; ++Id) {
    const TReader& R = Readers[Id];
    if (Id) Out += "; ";
    Out += kReaderNames[Id];
    if (!Exported(Id)) {
      Out += " is not exported";
      continue;
    }
    if (!R.Tried) {
      Out += Id == PacketsPeek ? " not compared (the packet was never the queue's oldest)"
                               : " not tried";
      continue;
    }
    // Relies on the enum order: QueueEx first, the peeking readers next, and the getters from
    // DataGet on.
    const char* Done = Id == QueueEx ? " asked" : Id >= DataGet ? " taken" : " read";
    Out.append(" ").append(N(R.Tried)).append(Done);
    if (!R.Bad()) {
      Out += Id == QueueEx ? ", each range holding the packet" : ", the same as WTPacket";
      continue;
    }
    // Zero counts are left out, so a deviating reader lists just what went wrong.
    const auto Count = [&](std::uint64_t V, const char* What) {
      if (V) Out.append(", ").append(N(V)).append(What);
    };
    Count(R.None, Id == QueueEx ? " without the packet" : " gave none");
    Count(R.Differ, " other bytes");
    Count(R.Kept, " left in the queue");
    Count(R.Overrun, " written past the packet");
  }
  return Out;
}

std::vector<recording::TRule> TPacketTaker::Judged(const recording::TPacketRules& Rules) const {
  // Measured is looked at before Ok: a rule with no evidence reads "not measured" even though its
  // error count of zero would pass.
  const auto Row = [](const char* Key, const char* Rule, bool Measured, bool Ok, std::string Seen,
                      const char* Interface, const char* Hurts) {
    return recording::TRule{Key,  Rule,      Measured ? (Ok ? "ok" : "deviates") : "not measured",
                            Seen, Interface, Hurts};
  };
  char Hex[32];
  std::snprintf(Hex, sizeof(Hex), "0x%llX", static_cast<unsigned long long>(FirstOtherContext));
  // ReadersOk starts true and would hold with no reader tried, so AnyReader is kept beside it to
  // tell agreement from absence.
  bool AnyReader = false, ReadersOk = true;
  for (const TReader& R : Readers) {
    AnyReader = AnyReader || R.Tried;
    ReadersOk = ReadersOk && !R.Bad();
  }
  std::vector<recording::TRule> Out;
  Out.push_back(Row("pen.lparam", "WT_PACKET names its context", Messages > 0, OtherHandle == 0,
                    Messages ? N(Messages) + " WT_PACKET messages, " + N(OtherHandle) +
                                   " with another lParam than the context's handle"
                             : "no packet",
                    "WT_PACKET's wParam is the packet's serial number and its lParam the context",
                    "programs that match lParam against their context drop every packet"));
  // Counts WTPacket's overruns alone; those of the other readers show up in the pen.readers row.
  Out.push_back(Row("pen.packetsize", "WTPacket writes the packet's size", Found > 0,
                    Overruns_ == 0,
                    Found ? N(Found) + " packets of " + N(Rules.PacketSize()) + " bytes, " +
                                N(Overruns_) + " written past it"
                          : "no packet",
                    "WTPacket writes exactly the granted layout's bytes",
                    "programs with a packet structure of that size have their memory "
                    "overwritten"));
  Out.push_back(Row("pen.retake", "A packet is handed out once", Sampled > 0, Retaken == 0,
                    Sampled ? "of the first " + N(Sampled) + " packets, " + N(Retaken) +
                                  " given again for the same serial"
                            : "no packet",
                    "WTPacket removes the packet it hands out (and every older one): the same "
                    "serial again is refused",
                    "programs that drain the queue read the same packet twice"));
  // Without PK_CONTEXT in the layout, ContextChecked stays 0, so the verdict is "not measured" and
  // the text names the reason.
  Out.push_back(Row("pen.pkcontext", "pkContext is the context", ContextChecked > 0,
                    ContextOther == 0,
                    !Rules.Has(PK_CONTEXT) ? "PK_CONTEXT was not granted"
                    : ContextChecked       ? N(ContextChecked) + " packets, " + N(ContextOther) +
                                           " naming another handle" +
                                           (ContextOther ? " (first " + std::string(Hex) + ")" : "")
                                     : "no packet",
                    "a packet's pkContext is the handle of the context it was queued for",
                    "programs that route packets by pkContext lose them or hand them to the wrong "
                    "window"));
  // If none of the five functions is exported, the row is "not measured", yet its text still lists
  // each as not exported.
  Out.push_back(Row("pen.readers", "The queue's readers agree", Sampled > 0 && AnyReader, ReadersOk,
                    Sampled ? ReadersSeen() : "no packet",
                    "WTDataPeek, WTPacketsPeek, WTDataGet and WTPacketsGet give a queued packet's "
                    "same bytes as WTPacket, the getters remove it, and WTQueuePacketsEx's range "
                    "holds it",
                    "programs that read the queue by serial range, or drain it in one call, get "
                    "nothing, other data, or the same packet twice"));
  return Out;
}

}  // namespace infotool
