// The board a record is of, for counting the boards served again.
#include "repeat_key.h"

namespace {
// As started_by says it for a board whose adapter arrived with it.
constexpr char ARRIVAL[] = "arrival";
}  // namespace

std::string RepeatKey(const Record& record) {
    if (!record.unit.empty()) {
        return "unit " + record.unit;
    }
    if (record.startedBy == ARRIVAL && !record.adapterSerial.empty()) {
        return "adapter " + record.adapterSerial;
    }
    return "";
}

std::string RepeatSubject(const Record& record) {
    return record.unit.empty() ? record.adapterSerial : record.unit;
}
