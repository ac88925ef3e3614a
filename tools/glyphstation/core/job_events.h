// What the job runner tells the screen as a slot's job goes on: the round's
// rows and the fixture's screen each show these events in their own way.
#pragma once

#include <string>

#include "slot.h"

class JobEvents {
public:
    virtual ~JobEvents() = default;
    virtual void StepStarted(const Slot& slot) = 0;
    virtual void StepEnded(const Slot& slot, const StepResult& step) = 0;
    // `again`: the slot's job is tried again at once.
    virtual void TryEnded(const Slot& slot, bool again) = 0;
    virtual void RecordLost(const Slot& slot, const std::string& error) = 0;
    // Words on the slot's adapter (its latency timer), said once per adapter.
    virtual void AdapterNote(const Slot& slot, const std::string& text) = 0;
    // Something the record file's keeper found that the person at the
    // station should know (the file was removed and started afresh).
    virtual void RecordNotice(const std::string& notice) = 0;
};
