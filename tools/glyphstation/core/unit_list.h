// The boards' own serials for a round, from the --units file: a line per
// board, its port (3, COM3, a device path, or its slot's label) and, after
// blanks, its serial. Blank lines and lines that begin with '#' are passed
// over.
#pragma once

#include <string>
#include <vector>

#include "slot.h"

struct UnitLine {
    int line = 0;  // from 1, for messages
    std::string port;
    std::string unit;
};

// The file's text as lines; false and *why ("line 3: no serial after COM3")
// for a line without a serial, or a serial the records cannot hold.
bool ParseUnitList(const std::string& text, std::vector<UnitLine>* lines, std::string* why);
// Each slot's unit from the lines (a slot no line names gets none); false and
// *why for a line naming no slot, a slot named twice, one serial on two
// slots, or with `requireUnit` a slot left without one.
bool AssignUnits(const std::vector<UnitLine>& lines, bool requireUnit, std::vector<Slot>* slots, std::string* why);
// Both, for the file at `path`; *why names the file.
bool ReadUnitsFile(const std::string& path, bool requireUnit, std::vector<Slot>* slots, std::string* why);
