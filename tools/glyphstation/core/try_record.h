// One record per board and try: what was run on which port, with which image,
// and how each step ended. The log (record_log.h) writes it.
#pragma once

#include "port_identity.h"
#include "record.h"
#include "step_judge.h"

// The record and its steps are the records library's; the station fills
// them in as the try goes.
using TryRecord = Record;
using StepResult = RecordStep;

// The adapter's identity into the record's adapter fields.
void SetAdapter(TryRecord* record, const PortIdentity& adapter);
bool StepIs(const StepResult& step, StepOutcome outcome);
// The board was taken out while its job ran: its failing step says
// "removed", so it is not judged and stays out of the yield.
bool WasRemoved(const TryRecord& record);
