// The serials of a round's boards asked one by one at the console.
#include "unit_prompt.h"

#include <set>

#include "record_text.h"
#include "console.h"
#include "station_signals.h"

namespace {
// Blanks, tabs and carriage returns go from both ends, so a scanner's line ending is not kept; a
// line of only blanks gives the empty text.
std::string Trimmed(const std::string& line) {
    const char* blanks = " \t\r";
    size_t first = line.find_first_not_of(blanks);
    return first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(blanks) + 1 - first);
}
}  // namespace

bool AskForUnits(bool requireUnit, std::vector<Slot>* slots) {
    // Typing is shown and anything typed or scanned before the first question is dropped, so it
    // cannot become the first board's serial.
    HideTyping(false);
    DiscardTypedAhead();
    std::set<std::string> given;
    for (Slot& slot : *slots) {
        for (;;) {
            ConsoleWrite(slot.label + " board serial" + (requireUnit ? "" : " (Enter: none)") + ": ");
            std::string line;
            // End of input or Ctrl+C ends the whole asking; units already set on earlier slots
            // stay set.
            if (!ReadConsoleLine(&line) || InterruptRequested()) {
                ConsoleWrite("\n");
                return false;
            }
            std::string unit = Trimmed(line);
            std::string why;
            // Enter alone leaves the slot's unit as it was; it is not cleared.
            if (unit.empty() && !requireUnit) {
                break;
            }
            if (unit.empty()) {
                ConsoleWrite("a serial is needed for each board (--require-unit)\n");
            } else if (!CheckRecordText(unit, &why)) {
                ConsoleWrite("that serial " + why + "; scan it again\n");
            } else if (!given.insert(unit).second) {
                ConsoleWrite("serial " + unit + " is given to another board of this round already\n");
            } else {
                slot.unit = unit;
                break;
            }
        }
    }
    return true;
}
