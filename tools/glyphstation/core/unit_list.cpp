// The --units file read and matched to the round's slots.
#include "unit_list.h"

#include <fstream>
#include <map>

#include "record_text.h"

namespace {
// Only spaces and tabs count as blanks: they end the port field and surround the serial, and any
// other character stays part of a field.
constexpr char BLANKS[] = " \t";
// Far more than a bench's lines: a larger file is not a units file.
constexpr size_t MOST_BYTES = 1 << 20;

// Whether `name` in the file means the slot's port.
bool Names(const std::string& name, const Slot& slot) {
    // A port field names the slot by its label, by PortLabel's text ("COM3" for port 3, the path
    // for a path), or by the bare number, but only for a numbered port: "3" never names a path
    // slot.
    return name == slot.label || name == PortLabel(slot.port) ||
           (slot.port.path.empty() && name == std::to_string(slot.port.number));
}
}  // namespace

bool ParseUnitList(const std::string& text, std::vector<UnitLine>* lines, std::string* why) {
    lines->clear();
    size_t begin = 0;
    // `number` counts every line, blank and '#' lines too, so each message points at the line's
    // place in the file.
    for (int number = 1; begin < text.size(); ++number) {
        size_t end = text.find('\n', begin);
        std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // `begin` moves past the newline, or to the text's end for a last line without one, and
        // that ends the loop.
        begin = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        size_t first = line.find_first_not_of(BLANKS);
        // A line that is all blanks, or whose first nonblank is '#', is passed over; a '#' later
        // on a line is part of the serial.
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        size_t portEnd = line.find_first_of(BLANKS, first);
        size_t unitBegin = portEnd == std::string::npos ? std::string::npos : line.find_first_not_of(BLANKS, portEnd);
        UnitLine read;
        read.line = number;
        read.port = line.substr(first, portEnd == std::string::npos ? std::string::npos : portEnd - first);
        if (unitBegin == std::string::npos) {
            *why = "line " + std::to_string(number) + ": no serial after " + read.port;
            return false;
        }
        // The serial runs from its first nonblank to the line's last nonblank, so blanks inside it
        // stay: "3  AB 12  " gives the serial "AB 12".
        read.unit = line.substr(unitBegin, line.find_last_not_of(BLANKS) + 1 - unitBegin);
        std::string wrong;
        if (!CheckRecordText(read.unit, &wrong)) {
            *why = "line " + std::to_string(number) + ": the serial of " + read.port + " " + wrong;
            return false;
        }
        lines->push_back(read);
    }
    return true;
}

bool AssignUnits(const std::vector<UnitLine>& lines, bool requireUnit, std::vector<Slot>* slots, std::string* why) {
    // Units are gathered apart from the slots and are set only once every check has passed, so a
    // failing file leaves each slot's unit as it was.
    std::vector<std::string> units(slots->size());
    std::map<std::string, int> lineOfUnit;
    for (const UnitLine& line : lines) {
        std::string at = "line " + std::to_string(line.line) + ": ";
        size_t found = 0;
        // The first slot the port field names takes the line.
        while (found < slots->size() && !Names(line.port, (*slots)[found])) {
            ++found;
        }
        if (found == slots->size()) {
            *why = at + line.port + " is none of the station's ports";
            return false;
        }
        if (!units[found].empty()) {
            *why = at + (*slots)[found].label + " is given a serial again";
            return false;
        }
        // emplace keeps the line of a serial's first use, so a repeated serial is reported with
        // the line where it first came.
        auto added = lineOfUnit.emplace(line.unit, line.line);
        if (!added.second) {
            *why = at + "the serial " + line.unit + " is on line " + std::to_string(added.first->second) + " too";
            return false;
        }
        units[found] = line.unit;
    }
    for (size_t i = 0; i < slots->size(); ++i) {
        // The --require-unit check runs only after all lines are placed, since any line may fill
        // any slot.
        if (requireUnit && units[i].empty()) {
            *why = "no serial for " + (*slots)[i].label + " (--require-unit)";
            return false;
        }
    }
    for (size_t i = 0; i < slots->size(); ++i) {
        (*slots)[i].unit = units[i];
    }
    return true;
}

bool ReadUnitsFile(const std::string& path, bool requireUnit, std::vector<Slot>* slots, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot read the units file " + path;
        return false;
    }
    // Asking for one byte more than the limit tells a file of exactly MOST_BYTES from a larger one
    // without reading the larger one to its end.
    std::string text(MOST_BYTES + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > MOST_BYTES) {
        *why = path + " is larger than " + std::to_string(MOST_BYTES) + " bytes: not a units file";
        return false;
    }
    std::vector<UnitLine> lines;
    if (!ParseUnitList(text, &lines, why) || !AssignUnits(lines, requireUnit, slots, why)) {
        *why = path + ": " + *why;
        return false;
    }
    return true;
}
