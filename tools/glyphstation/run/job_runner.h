// The job on one slot: a try is the job's steps in order, each a tool run as
// a child; a failed try may be tried again. Rounds and the fixture mode both
// drive slots through here: they start tries, and call Serve for every slot
// whose tool may have said something; records go to the log as tries end.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "held_records.h"
#include "record_log.h"
#include "record_sender.h"
#include "slot.h"
#include "job_events.h"
#include "station_options.h"
#include "station_view.h"

struct JobSetup {
    const StationOptions* options = nullptr;
    std::string toolsDir;
    std::string station;  // --station, or the host name
    std::string lot;
    std::string operatorName;
    std::string software;  // the station's version
    RecordLog* log = nullptr;
    RecordSender* sender = nullptr;  // with --db; the log tells it of each record appended
    JobEvents* events = nullptr;
    // The supervisor's view (alerts, --serve), published once per loop turn; null: none.
    StationView* view = nullptr;
    int* recordsLost = nullptr;  // counts the records that could not be written
    // When set (the fixture), a record the file does not take is held here
    // and written later rather than counted as lost.
    HeldRecords* held = nullptr;
    // How often each board (RepeatKey) has passed, in the record file and
    // in this run: a board served again is marked as a repeat.
    std::map<std::string, int>* passesBySerial = nullptr;
    // The adapters whose slow latency timer has been pointed out in this run
    // (serial number, or device and place); null: none is.
    std::set<std::string>* adaptersAdvised = nullptr;
    // The fixture: a try that fails while the slot's device is gone, or
    // another, was a board taken out, not judged (TryRecord::removed).
    bool seesRemoval = false;
};

class JobRunner {
public:
    explicit JobRunner(const JobSetup& setup) : setup_(setup), options_(*setup.options) {}

    // Starts the job's try `tryNumber` (1 for a new board) on the slot;
    // `round` is the record's round (the round, or the board's number on
    // its slot), `startedBy` what started it.
    void Begin(Slot* slot, int round, StartedBy startedBy, int tryNumber = 1);
    // Reads what the slot's tool said, judges it when it ended, starts the
    // next step or try, and stops a tool that stayed silent too long.
    void Serve(Slot* slot);
    // Stops the slot's tool at once; its step is recorded as interrupted.
    void Interrupt(Slot* slot);

private:
    void BeginTry(Slot* slot, int tryNumber);
    void StartStep(Slot* slot);
    void EndStep(Slot* slot, StepOutcome outcome, const std::string& reason);
    // The try's end: its record judged, counted and written, and the slot
    // tried again or done.
    void EndTry(Slot* slot);
    // A failed step of a board taken out mid-job says "removed".
    void MarkRemoval(Slot* slot);
    // The retry rules: whether the slot's failed try is tried again at once.
    bool TriesAgain(const Slot& slot) const;
    // A board that passed counts towards its repeats (RepeatKey).
    void CountPass(const TryRecord& record);
    // Appends the record, or holds it when the file takes none; the screen
    // hears of a record lost or of the file's notice.
    void WriteRecord(const Slot& slot);
    void IdentifyAdapter(Slot* slot, bool toolHoldsPort);
    // Records the step as skipped; a reason says why it was not needed.
    void Skip(Slot* slot, size_t stepIndex, const std::string& reason);

    const JobSetup& setup_;
    const StationOptions& options_;
};

// The children of the slots whose tool runs now.
std::vector<ChildProcess*> RunningChildren(const std::vector<Slot>& slots);
