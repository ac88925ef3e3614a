// The supervisor's view of the station: slot views, counts and alerts from
// the slots, turned into the JSON state and the events the server hands out.
#include "station_view.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "record_sender.h"
#include "station_display.h"
#include "station_serve.h"

namespace {
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Events kept for clients that read a little behind; one further behind
// gets the whole state again.
constexpr size_t EVENTS_KEPT = 256;
// The blocks and seconds of running slots change on every turn: a snapshot
// for them at most this often, an event at most once a second.
constexpr auto SNAPSHOT_EVERY = std::chrono::milliseconds(250);
// Progress events carry only the running slots' blocks and seconds, gated by lastProgress_ in
// Publish, so a slot that stays running yields at most one such event a second.
constexpr auto PROGRESS_EVERY = std::chrono::seconds(1);

// Never throws on a reason that is no valid UTF-8: such bytes are replaced.
std::string Dump(const Json& json) {
    // Compact output with no indentation; non-ASCII UTF-8 is kept as is rather than escaped, and
    // invalid bytes become U+FFFD instead of throwing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string VerdictState(const std::string& result) {
    // Only "no port" is rewritten; every other result, the empty one included, becomes the state
    // unchanged.
    return result == "no port" ? "no-port" : result;
}

Json SlotJson(const SlotView& view, size_t index, bool withProgress) {
    Json json = {{"index", index},        {"label", view.label},
                 {"port", view.port},     {"state", view.state},
                 {"step", view.step},     {"total", view.total},
                 {"result", view.result}, {"failed_step", view.failedStep},
                 {"reason", view.reason}, {"serial", view.serial},
                 {"board", view.board},   {"failures_in_a_row", view.failuresInARow}};
    // Blocks and seconds are added only on request; every call shown here passes true.
    if (withProgress) {
        json["blocks"] = view.blocks;
        // Rounded to one decimal: 12.34 gives 123.4, rounded to 123, then 12.3.
        json["seconds"] = std::round(view.seconds * 10) / 10;
    }
    return json;
}
}  // namespace

// True once the backlog has stayed above zero for at least BACKLOG_GROWING_AFTER and is now larger
// than when that stretch began; for example, 40 waiting at the start and 55 later is growing, 40
// later is not.
bool BacklogWatch::Update(long long waiting, Clock::time_point now) {
    // Zero or less ends the stretch, so the next nonzero count starts a fresh baseline.
    if (waiting <= 0) {
        open_ = false;
        return false;
    }
    // The baseline is taken only on the first nonzero call of a stretch, so later calls compare
    // against it, not against the previous call.
    if (!open_) {
        open_ = true;
        since_ = now;
        atStart_ = waiting;
    }
    return now - since_ >= BACKLOG_GROWING_AFTER && waiting > atStart_;
}

SlotView ViewOfSlot(const Slot& slot, bool watch, const std::vector<std::string>& steps) {
    SlotView view;
    view.label = slot.label;
    // The record's port comes first, then the slot's path, then its number as text.
    view.port = slot.record.port.empty() ? (slot.port.path.empty() ? std::to_string(slot.port.number) : slot.port.path)
                                         : slot.record.port;
    view.serial = slot.record.adapterSerial;
    // In watch mode running follows the fixture; otherwise any slot not done counts as running.
    bool running = watch ? slot.fixture.state == FixtureState::RUNNING : !slot.done;
    // In watch mode a done slot shows a verdict only after its fixture has served a board, so an
    // untouched fixture shows no result.
    bool verdict = slot.done && (!watch || slot.fixture.served > 0);
    if (verdict || running) {
        view.board = slot.round;
    }
    if (verdict) {
        view.result = BoardResult(slot);
        // With no failed step, failedStep and reason stay empty.
        if (const StepResult* failed = FailedStep(slot)) {
            view.failedStep = failed->tool;
            view.reason = failed->reason;
        }
    }
    // Running wins; in round mode the verdict comes next; in watch mode the fixture's state
    // decides.
    if (running) {
        view.state = "running";
    } else if (!watch) {
        view.state = VerdictState(view.result);
    } else {
        switch (slot.fixture.state) {
            // An empty fixture that never served is "empty"; one that has served is "removed".
            case FixtureState::EMPTY: view.state = slot.fixture.served == 0 ? "empty" : "removed"; break;
            case FixtureState::SETTLING: view.state = "settling"; break;
            case FixtureState::IN_PLACE: view.state = "ready"; break;
            case FixtureState::RUNNING: view.state = "running"; break;
            case FixtureState::VERDICT: view.state = VerdictState(view.result); break;
        }
    }
    // A step index past the step list leaves the view without step or progress.
    if (running && slot.stepIndex < steps.size()) {
        view.step = steps[slot.stepIndex];
        view.total = StepBlockTotal(view.step);
        // Clamped so a reading beyond the step's total never shows more than all of it.
        view.blocks = std::min(slot.reading.blocks, view.total);
        view.seconds = std::chrono::duration<double>(Clock::now() - slot.tryStart).count();
    } else if (verdict && !slot.record.steps.empty()) {
        // The step the board stopped at: the failed one, else the last run.
        const StepResult* failed = FailedStep(slot);
        const StepResult& step = failed != nullptr ? *failed : slot.record.steps.back();
        view.step = step.tool;
        view.total = StepBlockTotal(step.tool);
        view.blocks = step.blocks;
        // The record's seconds, not the time since tryStart as for a running slot.
        view.seconds = slot.record.seconds;
    }
    return view;
}

// Without a server and without keepState, Publish stops after counts and alerts and builds no
// JSON.
StationView::StationView(std::string station, std::vector<std::string> steps, StationServer* server, bool keepState)
    : station_(std::move(station)),
      steps_(std::move(steps)),
      server_(server),
      buildsState_(server != nullptr || keepState),
      started_(Clock::now()) {}

std::vector<Alert> StationView::CurrentAlerts(const std::vector<SlotView>& views, const StationFacts& facts,
                                              Clock::time_point now) {
    std::vector<Alert> alerts;
    for (const SlotView& view : views) {
        // One alert per slot at or over the threshold, keyed by its label so each slot's alert is
        // told apart.
        if (view.failuresInARow >= FAILURES_IN_A_ROW_ALERT) {
            alerts.push_back({"failures " + view.label,
                              view.label + " failed " + std::to_string(view.failuresInARow) + " boards in a row"});
        }
    }
    // Held records win over lost ones, and both share the key "records", so at most one of them
    // shows.
    if (facts.recordsHeld > 0) {
        alerts.push_back({"records", "records not written: " + std::to_string(facts.recordsHeld) +
                                         " held, no new board starts until the file takes them"});
    } else if (facts.recordsLost > 0) {
        alerts.push_back({"records", "records not written: " + std::to_string(facts.recordsLost) +
                                         " lost (they go to standard error at the end)"});
    }
    SenderStatus database;
    // The comma expression fetches the status only when a sender exists; the backlog watch is
    // updated only then too.
    if (sender_ != nullptr && (database = sender_->Status(), true) && backlog_.Update(database.waiting, now)) {
        alerts.push_back({"database", "database backlog growing: " + std::to_string(database.waiting) +
                                          " records waiting" +
                                          (database.lastError.empty() ? "" : " (" + database.lastError + ")")});
    }
    return alerts;
}

void StationView::AddEvent(std::string json) {
    // seq_ is incremented before use, so the first event is 1 and numbers run without gaps, which
    // SendEvents relies on to see that a client fell behind.
    events_.emplace_back(++seq_, std::make_shared<const std::string>(std::move(json)));
    // Only the newest EVENTS_KEPT remain: at 257 the single oldest is erased.
    if (events_.size() > EVENTS_KEPT) {
        events_.erase(events_.begin(), events_.begin() + static_cast<long>(events_.size() - EVENTS_KEPT));
    }
    // Marks a snapshot due so the server receives the new events.
    dirty_ = true;
}

void StationView::Publish(const std::vector<Slot>& slots, const StationFacts& facts, JobEvents* events) {
    Clock::time_point now = Clock::now();
    std::vector<SlotView> views;
    views.reserve(slots.size());
    bool anyRunning = false;
    for (const Slot& slot : slots) {
        SlotView view = ViewOfSlot(slot, facts.watch, steps_);
        // Each board's verdict counted once: by its slot and its number there.
        bool verdict = !view.result.empty();
        // The last round counted for this label: a verdict still shown on later turns with the
        // same round is not counted again.
        int& counted = countedBoard_[view.label];
        if (verdict && counted != slot.round) {
            counted = slot.round;
            int& inARow = failuresInARow_[view.label];
            // A pass resets the streak, a failure extends it; "no port" and any other result leave
            // it as it was.
            if (view.result == "passed") {
                ++passed_;
                inARow = 0;
            } else if (view.result == "failed") {
                ++failed_;
                ++inARow;
            } else if (view.result == "no port") {
                ++noPort_;
            } else {
                ++interrupted_;
            }
        }
        view.failuresInARow = failuresInARow_[view.label];
        anyRunning = anyRunning || view.state == "running";
        views.push_back(std::move(view));
    }

    // Alerts are matched to the previous turn's by key: only keys new this turn give a notice, and
    // one that clears and returns gives another.
    std::vector<Alert> alerts = CurrentAlerts(views, facts, now);
    for (const Alert& alert : alerts) {
        bool known = std::any_of(alerts_.begin(), alerts_.end(), [&](const Alert& a) { return a.key == alert.key; });
        if (!known && events != nullptr) {
            events->RecordNotice("alert: " + alert.text);
        }
    }
    alerts_ = alerts;
    // Without a reader the JSON below would be built for nobody, on every
    // turn of the loop.
    if (!buildsState_) {
        return;
    }

    // What changed since the last turn becomes events: each slot whose
    // state, step or verdict changed, and the header.
    for (size_t i = 0; i < views.size(); ++i) {
        const SlotView& view = views[i];
        // Blocks and seconds are left out of the key, so progress alone makes no slot event; the
        // key always holds newlines, so it never equals a label's empty first entry and every slot
        // gets an event on its first turn.
        std::string key = view.state + '\n' + view.step + '\n' + view.result + '\n' + view.reason + '\n' + view.serial +
                          '\n' + std::to_string(view.board) + '\n' + std::to_string(view.failuresInARow);
        std::string& last = lastSlotKey_[view.label];
        if (key != last) {
            last = key;
            AddEvent(Dump({{"type", "slot"}, {"label", view.label}, {"slot", SlotJson(view, i, true)}}));
        }
    }
    if (anyRunning && now - lastProgress_ >= PROGRESS_EVERY) {
        lastProgress_ = now;
        Json progress = Json::array();
        for (size_t i = 0; i < views.size(); ++i) {
            if (views[i].state == "running") {
                progress.push_back({{"index", i},
                                    {"label", views[i].label},
                                    {"blocks", views[i].blocks},
                                    {"seconds", std::round(views[i].seconds * 10) / 10}});
            }
        }
        AddEvent(Dump({{"type", "progress"}, {"slots", progress}}));
    }
    // Only passes and failures count toward yield, in integer percent: 7 passes of 9 gives 700 / 9
    // = 77.
    int verdicts = passed_ + failed_;
    bool withDatabase = sender_ != nullptr;
    // The status is fetched again here, separately from the one CurrentAlerts read.
    SenderStatus status = withDatabase ? sender_->Status() : SenderStatus();
    // The header is built only when what it tells changed, or for a snapshot.
    std::string headerKey = std::to_string(passed_) + ' ' + std::to_string(failed_) + ' ' + std::to_string(noPort_) +
                            ' ' + std::to_string(interrupted_) + ' ' + std::to_string(facts.round) + ' ' +
                            std::to_string(facts.recordsHeld) + ' ' + std::to_string(facts.recordsLost) + ' ' +
                            std::to_string(facts.lotComplete) + ' ' + std::to_string(withDatabase);
    if (withDatabase) {
        headerKey += ' ' + std::to_string(status.sent) + ' ' + std::to_string(status.waiting) + ' ' +
                     std::to_string(status.refused) + ' ' + std::to_string(status.connected) + std::to_string(status.setup) + '\n' + status.lastError;
    }
    for (const Alert& alert : alerts_) {
        headerKey += '\n' + alert.text;
    }
    bool headerChanged = headerKey != lastHeaderKey_;
    // A snapshot follows new events, a changed header, or, while a slot runs, every
    // SNAPSHOT_EVERY; since headerChanged is part of it, the header below is built exactly when a
    // snapshot is due.
    bool snapshotDue = dirty_ || headerChanged || (anyRunning && now - lastSnapshot_ >= SNAPSHOT_EVERY);
    Json header;
    if (headerChanged || snapshotDue) {
        Json alertList = Json::array();
        for (const Alert& alert : alerts_) {
            alertList.push_back(alert.text);
        }
        Json database = nullptr;
        if (withDatabase) {
            database = {{"sent", status.sent},
                        {"waiting", status.waiting},
                        {"refused", status.refused},
                        {"connected", status.connected},
                        {"error", status.lastError},
                        {"setup", status.setup}};
        }
        header = {
            {"station", station_},
            {"mode", facts.watch ? "watch" : "round"},
            {"round", facts.round},
            {"counts", {{"passed", passed_}, {"failed", failed_}, {"no_port", noPort_}, {"interrupted", interrupted_}}},
            {"yield", verdicts == 0 ? Json(nullptr) : Json(100 * passed_ / verdicts)},
            {"lot", facts.until > 0 ? Json{{"until", facts.until}, {"passed", passed_}, {"complete", facts.lotComplete}}
                                    : Json(nullptr)},
            {"records",
             {{"held", facts.recordsHeld},
              {"lost", facts.recordsLost},
              {"ok", facts.recordsHeld == 0 && facts.recordsLost == 0}}},
            {"database", database},
            {"alerts", alertList}};
    }
    if (headerChanged) {
        lastHeaderKey_ = headerKey;
        // The station event is the header alone, without boards_per_hour, seq or slots, which only
        // the snapshot carries.
        Json event = header;
        event["type"] = "station";
        AddEvent(Dump(event));
    }
    if (!snapshotDue) {
        return;
    }
    // dirty_ is cleared only once a snapshot is actually built.
    dirty_ = false;
    lastSnapshot_ = now;
    double hours = std::chrono::duration<double>(now - started_).count() / 3600.0;
    // Rounded rate over the whole run: 30 verdicts in half an hour gives 60.
    header["boards_per_hour"] = hours > 0 ? std::round(verdicts / hours) : 0.0;
    // The number of the last event the snapshot covers; SendEvents resumes a client's stream after
    // it.
    header["seq"] = seq_;
    Json slotList = Json::array();
    for (size_t i = 0; i < views.size(); ++i) {
        slotList.push_back(SlotJson(views[i], i, true));
    }
    header["slots"] = std::move(slotList);
    stateJson_ = Dump(header);
    // stateJson_ is kept even without a server, for the keepState case.
    if (server_ != nullptr) {
        auto state = std::make_shared<ServedState>();
        state->stateJson = stateJson_;
        state->lastSeq = seq_;
        // Copying the vector copies the shared pointers, not the event texts.
        state->events = events_;
        server_->Publish(std::move(state));
    }
}
