// Faults raised inside the simulated driver's entry points on request.
#pragma once

#include "SimTabState.h"

namespace simtab {

// A real access violation inside the driver, left to the caller.
void Fault();
// Raises the fault SimTabSetFault asked for on this entry point, if any.
void FaultIfAsked(EntryId id);
void ResetFaults();
void SetFault(EntryId id, UINT count, bool handled);

}  // namespace simtab
