// Replaying a recording: the driver answers every item with the recorded
// bytes (and faults where the recorded driver faulted), and plays the
// recorded packets and messages to the opened context with their spacing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "WintabTypes.h"

namespace simtab {

// Replaces what the driver answers with the recording; a bad file leaves a
// driver that answers nothing, and the reason in Error. SpeedPercent 100
// keeps the recorded spacing, 200 plays twice as fast. With the lock held.
bool LoadReplayLocked(const std::string& Path, UINT SpeedPercent, std::string& Error);
// A scripted pen doing the health check's steps with the faults of a
// profile ("noise=0.3,levels=1024", see AnalysisSynth.h), played as a
// recording is; the same driver-that-answers-nothing and Error when the
// profile is bad. With the lock held.
bool LoadCheckProfileLocked(const std::string& Profile, std::string& Error);
// SIMTAB_CHECK=PROFILE, or else SIMTAB_REPLAY=FILE (and SIMTAB_REPLAY_SPEED=PERCENT), read once
// with the profile.
void LoadReplayFromEnvironmentLocked();
void ClearReplayLocked();
// An item while a recording is loaded: true when it answered for the profile.
bool ReplayItemLocked(UINT Category, UINT Index, bool Fetch, std::vector<std::uint8_t>& Bytes,
                      UINT& Answer, bool& Fault);
// Starts playing to a context just opened, if a recording is loaded; the
// lock must not be held.
void StartReplay(HCTX Context);
void StopReplay(HCTX OnlyFor);  // nullptr: whichever context it plays to
void SignalReplay();            // from DllMain: ask the thread to stop, never wait

}  // namespace simtab
