// The record of a try filled in from what the station learns.
#include "try_record.h"

// Copies each field of the port's identity into the record's own adapter field, one by one, so a
// record holds the adapter as it was found for this try.
void SetAdapter(TryRecord* record, const PortIdentity& adapter) {
    record->adapterVendorId = adapter.vendorId;
    record->adapterProductId = adapter.productId;
    record->adapterManufacturer = adapter.manufacturer;
    record->adapterProduct = adapter.product;
    record->adapterSerial = adapter.serial;
    record->adapterLocation = adapter.location;
    record->adapterLatencyMs = adapter.latencyMs;
}

bool WasRemoved(const TryRecord& record) {
    for (const StepResult& step : record.steps) {
        if (StepIs(step, StepOutcome::REMOVED)) {
            return true;
        }
    }
    return false;
}

// A step keeps its outcome as text, so the match is against OutcomeText's words for `outcome`, not
// against an enum value.
bool StepIs(const StepResult& step, StepOutcome outcome) {
    return step.outcome == OutcomeText(outcome);
}
