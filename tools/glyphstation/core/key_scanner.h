// Keys at the fixture told apart: a person presses one key (a slot's key, or
// Space), a barcode scanner types a board's serial fast and ends it with
// Enter. Keys arriving close together are one burst; a burst ended by Enter
// is a scanned serial, a short burst that goes quiet is keys, anything else
// (a long burst without Enter, a terminal's escape sequence) starts nothing.
#pragma once

#include <string>
#include <vector>

struct ScannedInput {
    enum Kind {
        KEY,      // text: the one key, lower case (Caps Lock on: the same keys)
        SERIAL,   // text: the serial as scanned
        REFUSED,  // text: why what was typed is not taken (shown to the operator)
    };
    Kind kind;
    std::string text;
};

class KeyScanner {
public:
    // Keys further apart than this begin a new burst. Above the fixture's
    // turn, in which keys are read, so that a scan read in two turns stays
    // one burst.
    static constexpr long long GAP_MS = 150;
    // At most this many keys close together are a person's.
    static constexpr size_t MOST_KEYS = 2;

    // A key as read, at `ms` on a steady clock in milliseconds.
    void Take(int key, long long ms);
    // What is decided by `ms`: a burst ended by Enter, or quiet since GAP_MS.
    std::vector<ScannedInput> Decided(long long ms);
    // A burst waits to be decided.
    bool Pending() const { return !burst_.empty(); }

private:
    void Decide(bool entered, std::vector<ScannedInput>* out);

    std::string burst_;
    long long last_ = 0;
    std::vector<ScannedInput> decided_;
};
