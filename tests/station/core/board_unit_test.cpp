// The board's own serial at the station: the key rule that tells a scan from
// a person's keys, the --units file, the check of outside texts, and which
// board a record counts as for repeats.
#include <gtest/gtest.h>

#include "key_scanner.h"
#include "record_text.h"
#include "repeat_key.h"
#include "station_options.h"
#include "unit_list.h"

namespace {
struct Typed {
    int key;
    long long ms;  // when it was read
};

// Every input decided after the keys, with a look long after the last.
std::string Inputs(const std::vector<Typed>& keys) {
    // Each key is fed at its own time and the scanner is asked right then, as a live loop would;
    // the final look 10000 ms after the last key releases any key still held, which is the only
    // way a lone key shows up.
    KeyScanner scanner;
    std::string said;
    auto add = [&](const std::vector<ScannedInput>& inputs) {
        for (const ScannedInput& input : inputs) {
            // Each input becomes its kind's word, its text and a '|', so an empty result means
            // nothing was decided.
            said += input.kind == ScannedInput::KEY      ? "key " + input.text + "|"
                    : input.kind == ScannedInput::SERIAL ? "serial " + input.text + "|"
                                                         : "refused " + input.text + "|";
        }
    };
    for (const Typed& typed : keys) {
        scanner.Take(typed.key, typed.ms);
        add(scanner.Decided(typed.ms));
    }
    add(scanner.Decided(keys.empty() ? 0 : keys.back().ms + 10000));
    return said;
}

// With apart 0 all keys share one time, like one read; the unsigned char cast keeps bytes above
// 0x7F from turning negative.
std::vector<Typed> Burst(const std::string& text, long long ms, long long apart = 0) {
    std::vector<Typed> keys;
    for (char c : text) {
        keys.push_back({static_cast<unsigned char>(c), ms});
        ms += apart;
    }
    return keys;
}

std::vector<Typed> Join(std::vector<Typed> a, const std::vector<Typed>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(KeyScanner, ScansAreSerialsAndAPersonsKeysAreKeys) {
    struct Case {
        const char* what;
        std::vector<Typed> keys;
        std::string inputs;
    };
    // A burst ended by Enter is a serial with the Enter dropped and its case and inner blanks
    // kept; a few keys, even in one read, stay keys, an uppercase key comes out lowercase, and
    // Enter alone or an escape sequence gives nothing; a burst without Enter too long for keys, or
    // a serial with a control character or over 255 bytes, is refused.
    const Case cases[] = {
        {"one key", {{'3', 0}}, "key 3|"},
        {"Caps Lock on", {{'A', 0}}, "key a|"},
        {"Space", {{' ', 0}}, "key  |"},
        {"two keys a person apart", {{'1', 0}, {'2', 400}}, "key 1|key 2|"},
        {"two keys in one read", {{'1', 0}, {'2', 0}}, "key 1|key 2|"},
        {"a scan in one read", Burst("U-0042\r", 0), "serial U-0042|"},
        {"a scan keeps its case and inner blank", Burst("Ab 12\n", 0), "serial Ab 12|"},
        {"a scan read in two turns", Join(Burst("U-00", 0), Burst("42\r", 100)), "serial U-0042|"},
        {"a scan with 5 ms between keys", Burst("SN123456\r", 0, 5), "serial SN123456|"},
        {"a scan that begins with a slot's key", Burst("1A2B\r", 0), "serial 1A2B|"},
        {"a key, then a scan", Join({{'2', 0}}, Burst("X99\r", 1000)), "key 2|serial X99|"},
        {"a scan, then a key", Join(Burst("X99\r", 0), {{'2', 1000}}), "serial X99|key 2|"},
        {"a key and Enter", {{'4', 0}, {'\r', 50}}, "key 4|"},
        {"Enter alone", {{'\r', 0}}, ""},
        {"a long burst without Enter", Burst("U-0042", 0),
         "refused typed too fast for keys and not ended by Enter: 6 "
         "characters not taken|"},
        {"an arrow key's sequence", Burst("\x1b[A", 0), ""},
        {"a scan with a control character",
         Burst("U-\x01"
               "42\r",
               0),
         "refused scanned serial not taken: it holds a control character|"},
        {"a scan longer than a record holds", Burst(std::string(256, '7') + "\r", 0),
         "refused scanned serial not taken: it is longer than 255 bytes|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Inputs(c.keys), c.inputs) << c.what;
    }
}

// A key stays pending while a scan could still follow it: exactly GAP_MS after it nothing is
// decided, and one millisecond later it comes out.
TEST(KeyScanner, AKeyWaitsUntilNoScanCanFollowIt) {
    KeyScanner scanner;
    scanner.Take('1', 1000);
    EXPECT_TRUE(scanner.Decided(1000 + KeyScanner::GAP_MS).empty());
    EXPECT_TRUE(scanner.Pending());
    std::vector<ScannedInput> later = scanner.Decided(1001 + KeyScanner::GAP_MS);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].text, "1");
    EXPECT_FALSE(scanner.Pending());
}

// Taken is UTF-8 text of 1 to 255 bytes without control characters, tab and DEL included;
// otherwise why names the rule broken.
TEST(RecordText, OutsideTextsMustReadBackAndFit) {
    struct Case {
        std::string text;
        std::string why;  // empty: taken
    } cases[] = {
        {"U-0042", ""},
        {"佐藤 一郎", ""},
        {std::string(255, 'x'), ""},
        {"", "is empty"},
        {std::string(256, 'x'), "is longer than 255 bytes"},
        {"a\tb", "holds a control character"},
        {"a\x7f", "holds a control character"},
        {"\x82\xa0", "is not UTF-8 text"},  // Shift_JIS
        {"\xe4\xbd", "is not UTF-8 text"},  // cut short
        {"\xc0\xaf", "is not UTF-8 text"},  // overlong
    };
    for (const Case& c : cases) {
        std::string why;
        // why is compared as well, so a taken text must leave it empty.
        EXPECT_EQ(CheckRecordText(c.text, &why), c.why.empty()) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
}

// Parses the ports, adds one glyphload2 step that always runs, and returns what SlotsOfPorts
// makes, one slot per port as the expectations show; a parse failure is reported from inside the
// helper.
std::vector<Slot> SlotsOf(const std::vector<std::string>& ports) {
    StationOptions options;
    std::string error;
    EXPECT_TRUE(ParsePorts(ports, &options.ports, &error)) << error;
    options.steps = {"glyphload2"};
    options.roles = {StepRole::ALWAYS};
    return SlotsOfPorts(options);
}

// A line gives a port as a number, as COMn or as a path, then a serial that keeps inner blanks and
// loses trailing ones; '#' lines, blank lines and CRLF ends are skipped, and an unknown port, a
// missing serial or a port or serial given twice is an error naming the line.
TEST(UnitList, EachLineGivesItsPortsBoardItsSerial) {
    struct Case {
        std::string text;
        bool requireUnit;
        std::string units;  // each slot's unit, '|' after each; or the error
    } cases[] = {
        {"3 U-1\nCOM4 U-2\n", false, "U-1|U-2||"},
        {"# bench A\r\n\r\n/dev/ttyUSB0   serial with blanks  \r\n", false, "||serial with blanks|"},
        {"3\tU-1\n", true, "no serial for COM4 (--require-unit)"},
        {"3 U-1\n4 U-2\n/dev/ttyUSB0 U-3", true, "U-1|U-2|U-3|"},
        {"3\n", false, "line 1: no serial after 3"},
        {"9 U-1\n", false, "line 1: 9 is none of the station's ports"},
        {"3 U-1\nCOM3 U-2\n", false, "line 2: COM3 is given a serial again"},
        {"3 U-1\n\n4 U-1\n", false, "line 3: the serial U-1 is on line 1 too"},
        {"3 U-\x1b[2J\n", false, "line 1: the serial of 3 holds a control character"},
    };
    for (const Case& c : cases) {
        // Fresh slots for every case, since AssignUnits writes into them.
        std::vector<Slot> slots = SlotsOf({"3", "4", "/dev/ttyUSB0"});
        std::vector<UnitLine> lines;
        std::string why;
        std::string units;
        // With --require-unit a slot the file leaves out is an error naming its port.
        if (ParseUnitList(c.text, &lines, &why) && AssignUnits(lines, c.requireUnit, &slots, &why)) {
            for (const Slot& slot : slots) {
                units += slot.unit + "|";
            }
        } else {
            units = why;
        }
        EXPECT_EQ(units, c.units) << c.text;
    }
}

// The unit decides the key; without one, only a record started by arrival goes by its adapter's
// serial, and every other record gets an empty key.
TEST(RepeatKey, ABoardIsItsUnitOrAnAdapterThatCameWithIt) {
    struct Case {
        const char* unit;
        const char* startedBy;
        const char* adapterSerial;
        const char* key;
    } cases[] = {
        {"U-1", "key", "A1", "unit U-1"},
        {"U-1", "arrival", "A1", "unit U-1"},
        {"", "arrival", "A1", "adapter A1"},
        {"", "key", "A1", ""},    // a fixed adapter serves many boards
        {"", "round", "A1", ""},  // so does a round's
        {"", "arrival", "", ""},
    };
    for (const Case& c : cases) {
        Record record;
        record.unit = c.unit;
        record.startedBy = c.startedBy;
        record.adapterSerial = c.adapterSerial;
        EXPECT_EQ(RepeatKey(record), c.key) << c.unit << " " << c.startedBy;
    }
}
}  // namespace
