// How the watch takes each packet a WT_PACKET message names, and what it
// learns of the driver on the way: the first packets of a session are also
// read by the queue's other readers, asked for again, and their pkContext
// compared with the handle. The rules judged from that go into the recording.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GuardedBuffer.h"
#include "PacketFacts.h"
#include "RecordingFile.h"
#include "WintabTypes.h"

namespace infotool {

class TPacketTaker {
 public:
  // The first packets of a session are probed; the rest only taken.
  static constexpr std::uint64_t kProbedPackets = 64;

  // Takes the packet Serial names into Bytes() (the layout's size, in
  // guarded room): true when a reader handed it out. Throws bad_alloc when
  // there is no memory for the room.
  bool Take(HCTX Context, UINT Serial, LPARAM Handle, const recording::TPacketRules& Rules);
  const std::uint8_t* Bytes() const { return Room.Data(); }

  // Faults while handing out packets, and WTPacket writing past the packet.
  std::uint64_t Faults() const { return Faults_; }
  std::uint64_t Overruns() const { return Overruns_; }
  std::uint64_t Taken() const { return Found; }
  std::vector<recording::TRule> Judged(const recording::TPacketRules& Rules) const;

 private:
  // One of the queue's readers, on the probed packets.
  struct TReader {
    std::uint64_t Tried = 0, None = 0, Differ = 0, Kept = 0, Overrun = 0;
    bool Bad() const { return None || Differ || Kept || Overrun; }
  };
  enum TReaderId { QueueEx, DataPeek, PacketsPeek, DataGet, PacketsGet, kReaders };

  bool TakeBy(TReaderId Id, HCTX Context, UINT Serial, std::size_t Size);
  std::vector<std::uint8_t> Peek(TReaderId Id, HCTX Context, UINT Serial, std::size_t Size);
  void Compare(TReaderId Id, const std::vector<std::uint8_t>& Peeked, bool Tried, std::size_t Size);
  std::string ReadersSeen() const;

  wintabdriver::TGuardedBuffer Room, ProbeRoom;
  std::uint64_t Faults_ = 0, Overruns_ = 0;
  std::uint64_t Messages = 0, OtherHandle = 0, Found = 0, Sampled = 0, Retaken = 0;
  std::uint64_t ContextChecked = 0, ContextOther = 0;
  std::uint64_t FirstOtherContext = 0;
  bool HaveLast = false;
  UINT LastTaken = 0;
  TReader Readers[kReaders];
};

}  // namespace infotool
