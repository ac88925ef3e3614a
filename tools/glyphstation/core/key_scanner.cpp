// The rule that tells a person's key from a scanned serial.
#include "key_scanner.h"

#include <cctype>

#include "record_text.h"

namespace {
constexpr char ESCAPE = 0x1B;
// The fewest characters of a serial: one key and Enter is a person's.
constexpr size_t FEWEST_SERIAL = 2;
}  // namespace

void KeyScanner::Take(int key, long long ms) {
    if (!burst_.empty() && ms - last_ > GAP_MS) {
        Decide(false, &decided_);
    }
    last_ = ms;
    if (key == '\r' || key == '\n') {
        Decide(true, &decided_);
        return;
    }
    if (key >= 0 && key <= 0xFF) {
        burst_ += static_cast<char>(key);
    }
}

std::vector<ScannedInput> KeyScanner::Decided(long long ms) {
    if (!burst_.empty() && ms - last_ > GAP_MS) {
        Decide(false, &decided_);
    }
    std::vector<ScannedInput> out;
    out.swap(decided_);
    return out;
}

void KeyScanner::Decide(bool entered, std::vector<ScannedInput>* out) {
    std::string burst;
    burst.swap(burst_);
    if (burst.empty()) {
        return;
    }
    if (burst[0] == ESCAPE) {
        // Esc alone is a key (it ends the fixture); an arrow or function
        // key's sequence is no key at all.
        if (burst.size() == 1) {
            out->push_back({ScannedInput::KEY, burst});
        }
        return;
    }
    if (entered && burst.size() >= FEWEST_SERIAL) {
        std::string why;
        if (CheckRecordText(burst, &why)) {
            out->push_back({ScannedInput::SERIAL, burst});
        } else {
            out->push_back({ScannedInput::REFUSED, "scanned serial not taken: it " + why});
        }
        return;
    }
    if (burst.size() > MOST_KEYS) {
        out->push_back({ScannedInput::REFUSED, "typed too fast for keys and not ended by Enter: " +
                                                   std::to_string(burst.size()) + " characters not taken"});
        return;
    }
    for (char key : burst) {
        out->push_back(
            {ScannedInput::KEY, std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key))))});
    }
}
