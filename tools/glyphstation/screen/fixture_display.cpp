// The fixture's screen: its header, its slot rows and its plain lines. Live
// rows are redrawn as the round's are: up over the lines drawn before, each
// line written again, cut to the width and erased to its end. Messages that
// come while the rows are live (a record not written) are kept in the lines
// under the rows, never under the cursor's redraw. Each redraw looks at the
// window's size: a window too short for the rows gets plain lines until it
// grows again, since the cursor cannot move up past the window's top.
#include "fixture_display.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "display_text.h"
#include "outcome_mark.h"
#include "repeat_key.h"
#include "record_sender.h"
#include "console.h"
#include "terminal_text.h"

namespace {
constexpr size_t NOTES_SHOWN = 3;
// A slot's label in the grid, cut to this.
constexpr size_t GRID_LABEL_COLUMNS = 12;
// A reason cut shorter than this says nothing and is left out.
constexpr int LEAST_REASON = 8;
// Boards per hour mean something only over this much time and boards.
constexpr double RATE_LEAST_SECONDS = 60;
constexpr int RATE_LEAST_BOARDS = 3;

std::string KeyName(char key) {
    return key == 0 ? " " : std::string(1, key);
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// What the operator does next with a slot that shows its verdict.
std::string NextStep(const Slot& slot) {
    if (slot.fixture.state == FixtureState::EMPTY) {
        return "insert board";
    }
    return slot.startedBy == StartedBy::KEY ? "next: press " + KeyName(slot.fixture.key) : "remove board";
}

void Count(const Slot& slot, BoardCounts* counts) {
    counts->passed += slot.fixture.counts.passed;
    counts->failed += slot.fixture.counts.failed;
    counts->noPort += slot.fixture.counts.noPort;
    counts->interrupted += slot.fixture.counts.interrupted;
    counts->removed += slot.fixture.counts.removed;
}

// The keys of the slots as a short list: "1-8", "1-9, a-p", "1-9, a-p, r-z".
std::string KeyRange(const std::vector<Slot>& slots) {
    std::string text;
    size_t i = 0;
    while (i < slots.size() && slots[i].fixture.key != 0) {
        size_t j = i;
        // A run of keys one after the other.
        while (j + 1 < slots.size() && slots[j + 1].fixture.key == slots[j].fixture.key + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ", ") + KeyName(slots[i].fixture.key) +
                (j > i ? "-" + KeyName(slots[j].fixture.key) : "");
        i = j + 1;
    }
    return text;
}
}  // namespace

FixtureDisplay::FixtureDisplay(bool terminal, bool utf8, std::vector<std::string> steps)
    : terminal_(terminal),
      utf8_(utf8),
      plain_(false, utf8, steps),
      steps_(std::move(steps)),
      started_(std::chrono::steady_clock::now()) {}

void FixtureDisplay::Line(const std::string& text) {
    if (!live_) {
        ConsoleWrite(text + "\n");
    }
}

size_t FixtureDisplay::FrameLines() const {
    return 2 + std::min(notes_.size(), NOTES_SHOWN);
}

bool FixtureDisplay::Fits(size_t slotCount) const {
    return terminal_ && static_cast<int>(FrameLines() + slotCount) < ConsoleLines();
}

bool FixtureDisplay::GridFits(const std::vector<Slot>& slots, int columns) const {
    return terminal_ && static_cast<int>(FrameLines() + Grid(slots, SteadyTime(), columns, false).size()) <
                            ConsoleLines();
}

std::vector<std::string> FixtureDisplay::Grid(const std::vector<Slot>& slots, SteadyTime now, int columns,
                                              bool colours, size_t lineCount, std::vector<Tone>* tones) const {
    size_t labelColumns = 1;
    for (const Slot& slot : slots) {
        labelColumns = std::max(labelColumns, static_cast<size_t>(TextColumns(slot.label, utf8_)));
    }
    labelColumns = std::min(labelColumns, GRID_LABEL_COLUMNS);
    // "4 XX A12    ": key, mark, label, and two blanks apart.
    int cellColumns = static_cast<int>(5 + labelColumns + 2);
    size_t perLine = static_cast<size_t>(std::max(1, (columns + 2) / cellColumns));
    std::vector<const Slot*> order;
    size_t needing = 0;
    for (int needs = 1; needs >= 0; --needs) {
        for (const Slot& slot : slots) {
            Tone tone = FixtureTone(slot, held_ > 0);
            if ((tone == Tone::FAILED || tone == Tone::WAITING) == (needs == 1)) {
                order.push_back(&slot);
                needing += needs;
            }
        }
    }
    std::vector<std::string> lines;
    for (size_t i = 0; i < order.size(); ++i) {
        const Slot& slot = *order[i];
        Tone tone = FixtureTone(slot, held_ > 0);
        std::string label = CutToColumns(slot.label, static_cast<int>(labelColumns), utf8_);
        std::string cell = KeyName(slot.fixture.key) + " " + ToneMark(tone) + " " + label +
                           std::string(labelColumns - static_cast<size_t>(TextColumns(label, utf8_)), ' ');
        if (colours && tone != Tone::NONE) {
            cell = ToneColour(tone) + cell + "\x1b[0m";
        }
        if (i % perLine == 0) {
            lines.emplace_back();
        } else {
            lines.back() += "  ";
        }
        lines.back() += cell;
    }
    // The cells carry their own colours.
    std::vector<Tone> lineTones(lines.size(), Tone::NONE);
    // Under the cells, what the slots waiting on the operator want, in their
    // own words, first first: one line at least, more as the window holds,
    // with a failure's reason under a row too narrow for it.
    size_t room = std::max(lines.size() + 1, lineCount);
    if (needing == 0) {
        lines.emplace_back();
        lineTones.push_back(Tone::NONE);
    }
    for (size_t i = 0; i < needing && lines.size() < room; ++i) {
        const Slot& slot = *order[i];
        Tone tone = FixtureTone(slot, held_ > 0);
        std::string row = SlotRow(slot, now, columns);
        std::string reason = ReasonLine(slot, row, columns);
        lines.push_back(row);
        lineTones.push_back(tone);
        if (!reason.empty() && lines.size() < room) {
            lines.push_back(reason);
            lineTones.push_back(tone);
        }
    }
    if (tones != nullptr) {
        *tones = std::move(lineTones);
    }
    return lines;
}

std::string FixtureDisplay::ReasonLine(const Slot& slot, const std::string& row, int columns) const {
    const StepResult* failed = FailedStep(slot);
    if (FixtureTone(slot, held_ > 0) != Tone::FAILED || failed == nullptr) {
        return "";
    }
    std::string reason = EscapeControls(utf8_ ? failed->reason : failed->reasonSjis);
    if (reason.empty() || row.find(reason) != std::string::npos) {
        return "";
    }
    // Under the label, past the key and the mark.
    return CutToColumns("     " + failed->tool + ": " + reason, columns, utf8_);
}

void FixtureDisplay::Start(const std::vector<Slot>& slots, const std::string& whyNoKeys) {
    for (const Slot& slot : slots) {
        labelWidth_ = std::max(labelWidth_, slot.label.size());
    }
    live_ = Fits(slots.size()) || GridFits(slots, ConsoleColumns() - 1);
    colour_ = terminal_ && ColourWanted();
    // Said before any row, live or not.
    if (!whyNoKeys.empty()) {
        ConsoleWrite("(" + whyNoKeys + ": here each slot starts when its board arrives)\n");
    }
    for (const Slot& slot : slots) {
        bool present = slot.fixture.state == FixtureState::IN_PLACE;
        Line(slot.label + (present ? " board present: waiting for it to be taken away" +
                                         std::string(whyNoKeys.empty() && slot.fixture.key != 0
                                                         ? ", or for key " + KeyName(slot.fixture.key)
                                                         : "")
                                   : " waiting for a board"));
    }
}

void FixtureDisplay::Arrived(const Slot& slot) {
    Line(slot.label + " board arrived");
}

void FixtureDisplay::Removed(const Slot& slot) {
    Line(slot.label + " board removed");
}

void FixtureDisplay::JobEnded(const Slot& slot) {
    if (!slot.record.passed && live_) {
        ConsoleWrite("\a");
    }
}

void FixtureDisplay::RecordsHeld(size_t count, const std::string& error) {
    if (count > 0 && held_ == 0) {
        Note("records cannot be written: no new board starts until they can (" + error + ")");
    } else if (count == 0 && held_ > 0) {
        Note("records written again: " + std::to_string(held_) + " held record" + (held_ == 1 ? "" : "s") +
             " now in the file; boards start again");
    }
    held_ = count;
}

void FixtureDisplay::LotComplete(int passed) {
    Note("lot complete: " + std::to_string(passed) + " board" + (passed == 1 ? "" : "s") + " passed");
}

void FixtureDisplay::Note(const std::string& text) {
    notes_.push_back(text);
    Line(text);
}

void FixtureDisplay::Continued() {
    lines_.Forget();
    force_ = true;
}

void FixtureDisplay::StepStarted(const Slot& slot) {
    if (!live_) {
        plain_.StepStarted(slot);
    }
}

void FixtureDisplay::StepEnded(const Slot& slot, const StepResult& step) {
    if (!live_) {
        plain_.StepEnded(slot, step);
    }
}

void FixtureDisplay::TryEnded(const Slot& slot, bool again) {
    if (live_) {
        return;
    }
    std::string text = slot.label + " " + BoardResult(slot) + " in " + Seconds(slot.record.seconds);
    if (again) {
        text += ", trying again";
    } else if (!WasInterrupted(slot)) {
        text += ", started by " + slot.record.startedBy + ": " + NextStep(slot);
    }
    if (slot.record.repeat > 0) {
        text += " (board " + RepeatSubject(slot.record) + " passed " + std::to_string(slot.record.repeat) + " time" +
                (slot.record.repeat == 1 ? "" : "s") + " before)";
    }
    ConsoleWrite(text + "\n");
}

void FixtureDisplay::AdapterNote(const Slot&, const std::string& text) {
    if (live_) {
        notes_.push_back(text);
    } else {
        std::fprintf(stderr, "glyphstation: %s\n", text.c_str());
    }
}

void FixtureDisplay::RecordLost(const Slot& slot, const std::string& error) {
    std::string text = "record not written yet: " + slot.label + " board " + std::to_string(slot.record.round) +
                       " try " + std::to_string(slot.record.tryNumber) + ": " + error;
    if (live_) {
        notes_.push_back(text);
    } else {
        std::fprintf(stderr, "glyphstation: %s\n", text.c_str());
    }
}

void FixtureDisplay::RecordNotice(const std::string& notice) {
    Note(notice);
}

std::string FixtureDisplay::Header(const std::vector<Slot>& slots, SteadyTime now) const {
    BoardCounts counts;
    for (const Slot& slot : slots) {
        Count(slot, &counts);
    }
    std::string text;
    if (held_ > 0) {
        text += "RECORDS NOT WRITTEN (" + std::to_string(held_) + " held): no new board starts  ";
    }
    text += "passed " + std::to_string(counts.passed) + "  failed " + std::to_string(counts.failed);
    if (counts.noPort > 0) {
        text += "  no port " + std::to_string(counts.noPort);
    }
    if (counts.interrupted > 0) {
        text += "  interrupted " + std::to_string(counts.interrupted);
    }
    // Yield and rate count the boards that ran to a verdict.
    if (counts.removed > 0) {
        text += "  removed " + std::to_string(counts.removed);
    }
    int verdicts = counts.Verdicts();
    // Rounded to the nearest: 2 of 3 is 67 %.
    text += "  yield " +
            (verdicts == 0 ? std::string("-") : std::to_string((200 * counts.passed + verdicts) / (2 * verdicts)) + "%");
    if (lotSize_ > 0) {
        text += "  lot " + std::to_string(std::min(lotPassed_, lotSize_)) + "/" + std::to_string(lotSize_);
    }
    double seconds = std::chrono::duration<double>(now - started_).count();
    if (seconds >= RATE_LEAST_SECONDS && verdicts >= RATE_LEAST_BOARDS) {
        char rate[48];
        std::snprintf(rate, sizeof rate, "  boards/hour %.0f", verdicts * 3600.0 / seconds);
        text += rate;
    }
    std::string database = DatabaseLine();
    return text + (database.empty() ? "" : "  " + database);
}

// "FAILED glyphcheck1: " and the reason apart; "PASSED" with no reason.
std::string FixtureDisplay::Verdict(const Slot& slot, std::string* reason) const {
    const StepResult* failed = FailedStep(slot);
    std::string outcome = Upper(BoardResult(slot));
    reason->clear();
    if (failed == nullptr) {
        return outcome;
    }
    *reason = EscapeControls(utf8_ ? failed->reason : failed->reasonSjis);
    return outcome + " " + failed->tool + (reason->empty() ? "" : ": ");
}

std::string FixtureDisplay::SlotRow(const Slot& slot, SteadyTime now, int columns) const {
    const FixtureSlot& fixture = slot.fixture;
    // The mark beside the key: the outcome reads without colour too.
    std::string prefix = KeyName(fixture.key) + " " + ToneMark(FixtureTone(slot, held_ > 0)) + " " +
                         Pad(slot.label, labelWidth_) + " ";
    // The state is head + middle + end; the middle is what gives way first:
    // the bar, dropped whole, or the reason, cut.
    std::string head;
    std::string middle;
    std::string end;
    bool bar = false;
    if (fixture.state == FixtureState::RUNNING) {
        const std::string& tool = steps_[slot.stepIndex];
        int total = StepBlockTotal(tool);
        int done = std::min(slot.reading.blocks, total);
        head = Pad(tool, 12) + " ";
        middle = StepBar(done, total) + " ";
        bar = true;
        end = BlockCount(done, total) + " " + Seconds(Since(slot.tryStart, now));
    } else if (fixture.state == FixtureState::SETTLING) {
        head = held_ > 0            ? "board arrived: not started, records not written"
               : fixture.awaitingUnit ? "board arrived: scan its serial"
                                      : "board arrived: settling";
    } else if (fixture.state == FixtureState::IN_PLACE) {
        head = fixture.key != 0 ? "board in place: press " + KeyName(fixture.key) : "board in place: remove it";
        head += fixture.awaitingUnit ? " (scan its serial first)" : "";
    } else if (fixture.served == 0) {
        head = "insert board";
    } else {
        head = Verdict(slot, &middle);
        end = " - " + NextStep(slot);
        // A failed board still in place is tested again by its key.
        if (fixture.state == FixtureState::VERDICT && slot.startedBy == StartedBy::ARRIVAL && !slot.record.passed &&
            keys_ && fixture.key != 0) {
            end += " or press " + KeyName(fixture.key);
        }
    }
    // The board's own serial where it has one: scanned for the board to
    // come, or the last board's.
    std::string board = !slot.unit.empty() ? slot.unit : RepeatSubject(slot.record);
    std::string tail = "  " + (board.empty() ? std::string() : board + "  ") + std::to_string(fixture.counts.passed) +
                       " passed " + std::to_string(fixture.counts.failed) + " failed";
    if (slot.record.repeat > 0 && fixture.state != FixtureState::RUNNING) {
        tail += "  repeat " + std::to_string(slot.record.repeat);
    }
    int fixed = TextColumns(prefix + head + end, utf8_);
    int middleColumns = TextColumns(middle, utf8_);
    int tailColumns = TextColumns(tail, utf8_);
    auto row = [&](const std::string& state, bool withTail) {
        if (!withTail) {
            return CutToColumns(prefix + state, columns, utf8_);
        }
        int room = columns - TextColumns(prefix, utf8_) - tailColumns;
        return prefix + state + std::string(static_cast<size_t>(std::max(0, room - TextColumns(state, utf8_))), ' ') +
               tail;
    };
    // Whole, with the serial number and counts; then without the bar; then
    // without the serial number and counts, which the header sums up too.
    if (fixed + middleColumns + tailColumns <= columns) {
        return row(head + middle + end, true);
    }
    if (bar) {
        return row(head + end, fixed + tailColumns <= columns);
    }
    // The reason cut to the room left beside the slot's counts; then without
    // them; none where too little is left.
    if (!middle.empty() && columns - fixed - tailColumns >= LEAST_REASON) {
        return row(head + CutToColumns(middle, columns - fixed - tailColumns, utf8_) + end, true);
    }
    int room = columns - fixed;
    if (!middle.empty() && room >= LEAST_REASON) {
        return row(head + CutToColumns(middle, room, utf8_) + end, false);
    }
    if (!middle.empty() && head.size() >= 2) {
        head.resize(head.size() - 2);  // its ": "
    }
    // Then the failed step's name: the outcome and what to do next stay.
    if (TextColumns(prefix + head + end, utf8_) > columns && fixture.served > 0 && !end.empty()) {
        head = Upper(BoardResult(slot));
    }
    return row(head + end, false);
}

void FixtureDisplay::Refresh(const std::vector<Slot>& slots, bool force) {
    if (!live_) {
        std::string news = DatabaseNews();
        if (!news.empty()) {
            ConsoleWrite(news + "\n");
        }
    }
    if (!terminal_) {
        return;
    }
    int columns = ConsoleColumns();
    int rows = ConsoleLines();
    bool resized = columns != columns_ || rows != rows_;
    columns_ = columns;
    rows_ = rows;
    bool rowsFit = Fits(slots.size());
    // Too short for a row per slot: the grid, and only below it plain lines.
    bool fits = rowsFit || GridFits(slots, columns - 1);
    if (live_ && !fits) {
        live_ = false;
        lines_.Forget();
        ConsoleWrite("(the window is too short for the rows: one line per event until it is taller)\n");
        return;
    }
    if (!fits) {
        return;
    }
    if (!live_) {
        live_ = true;
        resized = true;
    }
    SteadyTime now = std::chrono::steady_clock::now();
    if (!lines_.Due(now, force || resized || force_)) {
        return;
    }
    force_ = false;
    std::vector<std::string> lines = {Header(slots, now)};
    std::vector<std::string> colours = {held_ > 0 && colour_ ? ToneColour(Tone::WAITING) : ""};
    // The lines left for the slots once the header, footer and notes have theirs.
    size_t slotLines = static_cast<size_t>(std::max(0, rows - 1 - static_cast<int>(FrameLines())));
    if (rowsFit) {
        // A failure's reason that its row had no room for goes under it
        // while the window has lines to spare.
        size_t spare = slotLines - slots.size();
        for (const Slot& slot : slots) {
            std::string row = SlotRow(slot, now, columns - 1);
            std::string colour = colour_ ? ToneColour(FixtureTone(slot, held_ > 0)) : "";
            lines.push_back(row);
            colours.push_back(colour);
            std::string reason = spare > 0 ? ReasonLine(slot, row, columns - 1) : "";
            if (!reason.empty()) {
                lines.push_back(reason);
                colours.push_back(colour);
                --spare;
            }
        }
    } else {
        std::vector<Tone> tones;
        std::vector<std::string> grid = Grid(slots, now, columns - 1, colour_, slotLines, &tones);
        lines.insert(lines.end(), grid.begin(), grid.end());
        // The cells carry their own colours; the rows under them the colour
        // of the slot each is for.
        for (Tone tone : tones) {
            colours.push_back(colour_ && tone != Tone::NONE ? ToneColour(tone) : "");
        }
    }
    lines.push_back(Footer(slots));
    size_t first = notes_.size() > NOTES_SHOWN ? notes_.size() - NOTES_SHOWN : 0;
    lines.insert(lines.end(), notes_.begin() + static_cast<long>(first), notes_.end());
    notesDrawn_ = notes_.size() - first;
    ConsoleWrite(lines_.Frame(lines, columns - 1, utf8_, now, colours));
}

void FixtureDisplay::End(const std::vector<Slot>& slots) {
    std::string text = "\n" + Header(slots, std::chrono::steady_clock::now()) + "\n";
    if (live_) {
        // The notes the last frame left on the screen are not said twice.
        for (size_t i = 0; i + notesDrawn_ < notes_.size(); ++i) {
            text += notes_[i] + "\n";
        }
    }
    ConsoleWrite(text);
}

std::string FixtureDisplay::DatabaseLine() const {
    return sender_ == nullptr ? "" : SenderStatusText(sender_->Status());
}

std::string FixtureDisplay::DatabaseNews() {
    return sender_ == nullptr ? "" : sender_->News();
}

std::string FixtureDisplay::KeysHelp(const std::vector<Slot>& slots) const {
    std::string range = KeyRange(slots);
    return "keys: " + (range.empty() ? std::string() : range + " start that slot's board (a failed one again), ") +
           "space every slot waiting, q or Esc end once the running boards finish, Ctrl+C stops them, ? this help";
}

std::string FixtureDisplay::Footer(const std::vector<Slot>& slots) const {
    if (!keys_) {
        return "Ctrl+C end";
    }
    std::string range = KeyRange(slots);
    return (range.empty() ? std::string() : range + " start  ") + "q/Esc end  ? help";
}
