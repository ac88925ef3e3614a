// The board a record is of, for counting the boards served again.
#include "repeat_key.h"

#include "slot.h"

std::string RepeatKey(const Record& record) {
    if (!record.unit.empty()) {
        return "unit " + record.unit;
    }
    if (record.startedBy == StartedByText(StartedBy::ARRIVAL) && !record.adapterSerial.empty()) {
        return "adapter " + record.adapterSerial;
    }
    return "";
}

std::string RepeatSubject(const Record& record) {
    return record.unit.empty() ? record.adapterSerial : record.unit;
}
