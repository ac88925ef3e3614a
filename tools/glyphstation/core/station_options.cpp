// Command line of the station, read with CLI11; the job and the port list have
// small parsers of their own so that their errors say exactly what is wrong.
#include "station_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <set>
#include <sstream>

#include "port_numbers.h"
#include "port_device.h"
#include "host.h"
#include "record_text.h"
#include "tool_table.h"

namespace {
// The step that writes part 2 only where the board does not hold it.
constexpr char LOAD_IF_NEEDED[] = "load-if-needed";

// The steps of the tool table in its order, the default job's: "load, check2, check1".
std::string StepNames(const char* between) {
    // Joined with `between`: ", " for help and error texts, "," for the default --job, which
    // ParseJob must read back.
    std::string names;
    for (const ToolEntry& entry : TOOLS) {
        names += (names.empty() ? "" : between) + std::string(entry.step);
    }
    return names;
}

// The most tries again, and the largest lot.
constexpr int MAX_RETRIES = 100;
constexpr int MAX_LOT = 1000000;
// The longest a silent tool may be waited for, and a board left to settle.
constexpr int MAX_SILENCE_SECONDS = 86400;
constexpr int MAX_SETTLE_SECONDS = 600;

// A whole decimal number of a port the tools take, nothing else.
bool ParsePortNumber(const std::string& text, int* number) {
    // Ten digits at most keeps strtoll well inside long long, so the range check below sees the
    // true value.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < LOWEST_PORT_NUMBER || value > HIGHEST_PORT_NUMBER) {
        return false;
    }
    *number = static_cast<int>(value);
    return true;
}
}  // namespace

bool ParseServeAddress(const std::string& text, std::string* address, int* port, std::string* error) {
    // The port follows the last colon, so that an IPv6 address in brackets
    // keeps its own colons.
    size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    std::string number = colon == std::string::npos ? text : text.substr(colon + 1);
    // "[::1]:80": the last colon splits off 80, and the brackets are stripped to leave "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // The order of the tests matters: std::stoi runs only on one to five digits, so it cannot
    // throw; ":80" fails on the empty host, "host:" on the empty port.
    if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(number) > 65535 || host.empty()) {
        *error = "--serve needs [ADDRESS:]PORT, a port from 0 to 65535 (0: any free port), not \"" + text + "\"";
        return false;
    }
    *address = host;
    *port = std::stoi(number);
    return true;
}

namespace {
// The port's own name, without its label: "COM3", or the path.
std::string PortName(const PortSpec& port) {
    if (!port.path.empty()) {
        return port.path;
    }
    char name[PORT_NAME_LENGTH];
    PortNumberName(port.number, name);
    return name;
}

// A device path: absolute, or relative with a folder in it ("slots/s3",
// "./s4"); a bare word is a number, a range or a label.
bool IsDevicePath(const std::string& argument) {
    // "./s4" and "slots/s3" are paths, while "A1", "3" and "3-10" are not; any leading '.' counts
    // as a path.
    return !argument.empty() && (argument[0] == '/' || argument[0] == '.' || argument.find('/') != std::string::npos);
}

// "A1" of "A1=...": printable, no blank, no '/', not too long; else why not.
std::string LabelError(const std::string& label, const std::string& argument) {
    if (label.empty()) {
        return "bad port \"" + argument + "\": the label before '=' is empty";
    }
    if (label.size() > static_cast<size_t>(MAX_PORT_LABEL)) {
        return "bad port \"" + argument + "\": a label has at most " + std::to_string(MAX_PORT_LABEL) + " characters";
    }
    for (char c : label) {
        // The cast makes the bytes of UTF-8 text (above 0x7F) count as printable rather than as
        // negative chars.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
            return "bad port \"" + argument + "\": a label has no blanks or control characters";
        }
    }
    // Empty means the label is good; ParsePorts tests for that.
    return std::string();
}
}  // namespace

std::string PortLabel(const PortSpec& port) {
    // A slot without its own label is called by its port's name, so the labels set in ParsePorts
    // never holds an empty name.
    return port.label.empty() ? PortName(port) : port.label;
}

std::string PortArgument(const PortSpec& port) {
    // The port as the command line names it: the number, or the path (already made absolute by
    // ParsePorts).
    return port.path.empty() ? std::to_string(port.number) : port.path;
}

std::string PortDeviceName(const PortSpec& port) {
    if (!port.path.empty()) {
        return port.path;
    }
    // A device too long for the tools to open is no device of theirs.
    char device[4096];
    // The device is empty when PortNumberDevice refuses the number or its name does not fit the
    // 4096-byte buffer.
    return PortNumberDevice(port.number, device, sizeof device) ? device : "";
}

bool ParseJob(const std::string& text, std::vector<std::string>* tools, std::vector<StepRole>* roles,
              std::string* error) {
    // Both lists are cleared, then grow in step: roles[i] is the role of tools[i].
    tools->clear();
    roles->clear();
    std::stringstream list(text);
    std::string step;
    std::set<std::string> seen;
    // Splits on commas only, so blanks stay in a step's name: "load, check2" looks up " check2".
    while (std::getline(list, step, ',')) {
        // Repeats are caught by name before the name is looked up, so "load,load" reports the
        // repeat.
        if (!seen.insert(step).second) {
            *error = "step \"" + step + "\" appears twice in --job";
            return false;
        }
        if (step == LOAD_IF_NEEDED) {
            const ToolEntry* writer = FindToolByStep("load");
            const ToolEntry* verifier = FindToolByStep("check2");
            // load-if-needed becomes three steps: check2 as the probe, then load and check2 again,
            // both with the IF_NEEDED role.
            tools->insert(tools->end(), {verifier->tool, writer->tool, verifier->tool});
            roles->insert(roles->end(), {StepRole::PROBE, StepRole::IF_NEEDED, StepRole::IF_NEEDED});
            continue;
        }
        const ToolEntry* found = FindToolByStep(step);
        if (found == nullptr) {
            *error = "unknown step \"" + step + "\" in --job (steps: " + StepNames(", ") + ", " + LOAD_IF_NEEDED + ")";
            return false;
        }
        tools->push_back(found->tool);
        roles->push_back(StepRole::ALWAYS);
    }
    // Checked after the loop, so the order does not matter: "load,load-if-needed" and
    // "load-if-needed,load" are both refused.
    if (seen.count(LOAD_IF_NEEDED) > 0 && (seen.count("load") > 0 || seen.count("check2") > 0)) {
        *error = "load-if-needed writes part 2 and verifies it itself: leave load and check2 out of --job";
        return false;
    }
    // A verifier before the writer of its part checks what is about to be
    // replaced: the job's order is a slip (load-if-needed is the step that
    // reads first on purpose).
    for (size_t i = 0; i < tools->size(); ++i) {
        const ToolEntry* check = FindTool((*tools)[i]);
        // Only an ALWAYS step at i is held against the steps after it, so the probe of
        // load-if-needed may read part 2 before its own write. Example: "check2,load" is refused,
        // since check2 verifies the part that load writes.
        for (size_t j = i + 1; j < tools->size() && (*roles)[i] == StepRole::ALWAYS; ++j) {
            const ToolEntry* write = FindTool((*tools)[j]);
            if (!check->writer && write->writer && check->part == write->part) {
                *error = std::string(check->step) + " would verify " + check->part->fileName + " before " +
                         write->step + " writes it: put " + check->step + " after " + write->step +
                         ", or use " + LOAD_IF_NEEDED + " to write only where needed";
                return false;
            }
        }
    }
    // std::getline yields no empty token after a trailing comma, so "load," would read as "load";
    // the last character is checked to refuse it. An empty text leaves tools empty.
    if (tools->empty() || text.back() == ',') {
        *error = "--job needs a comma list of " + StepNames(", ") + ", " + LOAD_IF_NEEDED;
        return false;
    }
    return true;
}

bool ParsePorts(const std::vector<std::string>& arguments, std::vector<PortSpec>* ports, std::string* error) {
    // seen holds port names and labels holds slot names: one catches the same port given twice,
    // the other two slots called alike.
    ports->clear();
    std::set<std::string> seen;
    std::set<std::string> labels;
    // Every port, single, ranged or a path, goes through here; false leaves *error set.
    auto add = [&](const PortSpec& port, const std::string& argument) {
        // Checked per port, so a run of single ports stops at MAX_PORTS just as a range does.
        if (ports->size() >= static_cast<size_t>(MAX_PORTS)) {
            *error = "too many ports: a station serves at most " + std::to_string(MAX_PORTS);
            return false;
        }
        if (!seen.insert(PortName(port)).second) {
            *error = "port " + PortArgument(port) + " is given twice (in \"" + argument + "\")";
            return false;
        }
        if (!labels.insert(PortLabel(port)).second) {
            *error = "the name " + PortLabel(port) + " is given to two ports (in \"" + argument + "\")";
            return false;
        }
        ports->push_back(port);
        return true;
    };
    for (const std::string& whole : arguments) {
        // LABEL=PORT; a path is never split, since a device's name may hold '='.
        std::string argument = whole;
        std::string label;
        size_t equals = whole.find('=');
        // The text before '=' is a label only when it is no path: "A1=/dev/ttyUSB0" splits into A1
        // and the path, while "/dev/by-id/x=y" stays one path.
        if (!IsDevicePath(whole.substr(0, equals)) && equals != std::string::npos) {
            label = whole.substr(0, equals);
            argument = whole.substr(equals + 1);
            *error = LabelError(label, whole);
            if (!error->empty()) {
                return false;
            }
        }
        if (IsDevicePath(argument)) {
            // The tools take a path from the root only: a relative one is
            // made whole here, and named as it was written.
            PortSpec port;
            port.path = argument;
            port.label = label;
            if (argument[0] != '/') {
                std::error_code failed;
                std::filesystem::path whole = std::filesystem::absolute(argument, failed);
                // std::filesystem::absolute works from the current folder; if it fails the path is
                // kept as written. "./s4" run from /work becomes /work/s4, labelled "./s4" unless
                // a label was given.
                port.path = failed ? argument : whole.lexically_normal().generic_string();
                port.label = label.empty() ? argument : label;
            }
            if (!add(port, whole)) {
                return false;
            }
            continue;
        }
        // A range would give one label to several ports, which add would then refuse with a less
        // clear message.
        if (!label.empty() && argument.find('-') != std::string::npos) {
            *error = "bad port \"" + whole + "\": a label names one port, not a range";
            return false;
        }
        // A '-' marks a range such as "3-10"; a path never gets here, so its dashes are never read
        // as one.
        size_t dash = argument.find('-');
        int low = 0;
        int high = 0;
        // The assignment inside makes a single number a range of one: "7" gives low = high = 7.
        bool ok = dash == std::string::npos ? ParsePortNumber(argument, &low) && (high = low) != 0
                                            : ParsePortNumber(argument.substr(0, dash), &low) &&
                                                  ParsePortNumber(argument.substr(dash + 1), &high);
        if (!ok) {
            *error = "bad port \"" + whole + "\": a number from " + std::to_string(LOWEST_PORT_NUMBER) + " to " +
                     std::to_string(HIGHEST_PORT_NUMBER) + ", a range such as 3-10, or a device path, each may be " +
                     "named LABEL=PORT";
            return false;
        }
        // "10-3" is refused rather than read backwards.
        if (low > high) {
            *error = "bad port range \"" + argument + "\": the first port is above the last";
            return false;
        }
        // Counted in long long before any port of the range is added: with 5 ports already taken,
        // "1-N" fits only when N is at most MAX_PORTS - 5.
        if (static_cast<long long>(high) - low + 1 > MAX_PORTS - static_cast<long long>(ports->size())) {
            *error = "too many ports with \"" + argument + "\": a station serves at most " + std::to_string(MAX_PORTS);
            return false;
        }
        for (long long n = low; n <= high; ++n) {  // wide: high may be the highest int
            PortSpec port;
            port.number = static_cast<int>(n);
            port.label = label;
            if (!add(port, whole)) {
                return false;
            }
        }
    }
    // Each argument adds at least one port or returns false, so this is reached only when no
    // argument was given at all.
    if (ports->empty()) {
        *error = "no port given";
        return false;
    }
    return true;
}

namespace {
// What the command line gives as text: the numbers are read here, so that a
// bad one is refused in the station's own words, and the job, the ports and
// the serve address by the station's own parsers.
struct OptionTexts {
    // The default job is the whole tool table joined by bare commas, which ParseJob reads back as
    // the same steps.
    std::string job = StepNames(",");
    std::vector<std::string> ports;
    std::string silence;
    std::string settle;
    std::string retries;
    std::string until;
    std::string serve;
};

// Every option with its help, bound to `options` or, to be read later, to `texts`.
void DeclareOptions(CLI::App* app, StationOptions* options, OptionTexts* texts) {
    // Options bound to texts are only strings here; ReadNumbers, CheckModes and ReadJobAndPorts
    // read them after parsing.
    app->add_option("--job", texts->job,
                    "comma list of " + StepNames(", ") + ", run in order per board; " + LOAD_IF_NEEDED +
                        " writes part 2 only where the board does not hold it already")
        ->capture_default_str();
    app->add_option("--missing-file-text", options->missingFileTexts,
                    "with load-if-needed: a text of the board's ERROR for a file it does not hold; repeatable. "
                    "Given, only these, answering the read, ask for the write; by default any ERROR that "
                    "answers the read itself (before any block) does")
        ->allow_extra_args(false);
    // The defaults are written into the texts before parsing, so --help shows them and an option
    // left out reads back as its default; %g writes a default of 30.0 as "30".
    char text[32];
    std::snprintf(text, sizeof text, "%g", options->silenceSeconds);
    texts->silence = text;
    std::snprintf(text, sizeof text, "%g", options->settleSeconds);
    texts->settle = text;
    texts->retries = std::to_string(options->retries);
    app->add_option("--silence", texts->silence,
                    "stop a tool that prints nothing for this many seconds, 0 to " +
                        std::to_string(MAX_SILENCE_SECONDS) + " (0: wait for ever)")
        ->capture_default_str();
    app->add_option("--retries", texts->retries,
                    "try a failed board again up to N times, 0 to " + std::to_string(MAX_RETRIES))
        ->capture_default_str();
    app->add_option("--log", options->logPath,
                    "append one record per board and try: CSV for a name ending in .csv, else JSON Lines");
    app->add_option("--db", options->database,
                    "also send every record to this database (an ODBC connection string or data source name); "
                    "the --log file stays the record and holds what waits");
    app->add_flag("--send", options->send, "with --db and --log: send the records that wait in the log, then end");
    app->add_flag("--again", options->again, "after each round, Enter runs the same ports again, q ends");
    app->add_option("--tools", options->toolsDir, "folder of the tools (default: beside glyphstation)");
    app->add_flag("--watch", options->watch,
                  "a slot per port: each starts its board when the board arrives or its key is pressed");
    app->add_option("--until", texts->until,
                    "with --watch: end after this many boards passed in all, 1 to " + std::to_string(MAX_LOT));
    app->add_option("--settle", texts->settle,
                    "with --watch: seconds a device must be there before its job starts, 0 to " +
                        std::to_string(MAX_SETTLE_SECONDS))
        ->capture_default_str();
    app->add_option("--serve", texts->serve,
                    "[ADDRESS:]PORT: show the station's live state to browsers over HTTP, read-only "
                    "(address 127.0.0.1 unless given)");
    app->add_flag("--list", options->list,
                  "show the serial ports and their USB identity (or whether each PORT given is there), then end");
    app->add_option("--station", options->station, "the station's name in each record (default: the host name)");
    app->add_option("--lot", options->lot, "the lot in each record");
    app->add_option("--operator", options->operatorName, "who runs the station, in each record");
    app->add_option("--units", options->unitsPath,
                    "in rounds: a file with a line per board, its port (or label) and its own serial, read "
                    "before each round");
    app->add_flag("--ask-units", options->askUnits,
                  "in rounds: before each round, ask for each port's board serial (scan it, or type it, and Enter)");
    app->add_flag("--require-unit", options->requireUnit,
                  "start no board without its own serial (--watch: scanned; rounds: in the --units file)");
    // Positional: every argument that is no option lands in texts->ports.
    app->add_option("PORT", texts->ports,
                    "port number (3), range (3-10) or device path; LABEL=PORT names its slot (A1=/dev/serial/...)");
}

// --silence, --settle, --retries and --until: numbers in range. False and
// *message when one is not.
bool ReadNumbers(const CLI::App& app, const OptionTexts& texts, StationOptions* options, std::string* message) {
    // Every value that is no finite number in range (a NaN, "2.5x") is
    // refused alike.
    const struct {
        const char* name;
        const std::string& text;
        double* value;
        int most;
    } seconds[] = {{"--silence", texts.silence, &options->silenceSeconds, MAX_SILENCE_SECONDS},
                   {"--settle", texts.settle, &options->settleSeconds, MAX_SETTLE_SECONDS}};
    // The seconds are always read, given or not, since their texts already hold the defaults.
    for (const auto& option : seconds) {
        char* end = nullptr;
        double value = std::strtod(option.text.c_str(), &end);
        // strtod must use up the whole text: "2.5x" leaves end on 'x', and "nan" parses but is not
        // finite; both are refused like "-1".
        if (option.text.empty() || *end != '\0' || !(std::isfinite(value) && value >= 0 && value <= option.most)) {
            *message = std::string("glyphstation: ") + option.name + " needs a number of seconds from 0 to " +
                       std::to_string(option.most) + ", not " + option.text + "\n";
            return false;
        }
        *option.value = value;
    }
    const struct {
        const char* name;
        const std::string& text;
        int* value;
        int least;
        int most;
    } wholes[] = {{"--retries", texts.retries, &options->retries, 0, MAX_RETRIES},
                  {"--until", texts.until, &options->until, 1, MAX_LOT}};
    for (const auto& option : wholes) {
        // --retries and --until are read only when given; left out, options keep their defaults,
        // and --until has no text to read.
        if (app.count(option.name) == 0) {
            continue;
        }
        const std::string& t = option.text;
        // Nine digits at most keep strtol below 10^9, inside int; leading zeros pass, so "007" is
        // 7, while "-1" or "+3" fail the digit test.
        bool digits = !t.empty() && t.size() <= 9 && t.find_first_not_of("0123456789") == std::string::npos;
        long value = digits ? std::strtol(t.c_str(), nullptr, 10) : -1;
        if (!digits || value < option.least || value > option.most) {
            *message = std::string("glyphstation: ") + option.name + " needs a whole number from " +
                       std::to_string(option.least) + " to " + std::to_string(option.most) + ", not " + t + "\n";
            return false;
        }
        *option.value = static_cast<int>(value);
    }
    return true;
}

// The modes and the options that go with some of them only: --watch, --list,
// --again, --until, --settle and --serve (whose address is read here).
bool CheckModes(const CLI::App& app, const OptionTexts& texts, StationOptions* options, std::string* message) {
    if (options->watch && options->list) {
        *message = "glyphstation: --list and --watch do not go together: --list shows the ports and ends\n";
        return false;
    }
    if (options->watch && options->again) {
        *message = "glyphstation: --watch and --again do not go together: in --watch each slot starts on its own\n";
        return false;
    }
    // Checked by count, not value: --settle 0 without --watch is still refused.
    if (!options->watch && (app.count("--until") > 0 || app.count("--settle") > 0)) {
        *message = "glyphstation: --until and --settle go with --watch\n";
        return false;
    }
    if (app.count("--serve") > 0) {
        std::string error;
        if (options->list || options->send) {
            *message = "glyphstation: --serve goes with the boards' runs, not with --list or --send\n";
            return false;
        }
        // The address is read only when --serve is given; otherwise serveAddress and servePort
        // keep their defaults.
        if (!ParseServeAddress(texts.serve, &options->serveAddress, &options->servePort, &error)) {
            *message = "glyphstation: " + error + "\n";
            return false;
        }
    }
    return true;
}

// What each record says of the station and its boards: --station, --lot,
// --operator, and where the boards' serials come from.
bool CheckRecordFacts(const CLI::App& app, const StationOptions& options, std::string* message) {
    const struct {
        const char* name;
        const std::string& text;
    } facts[] = {{"--station", options.station}, {"--lot", options.lot}, {"--operator", options.operatorName}};
    for (const auto& fact : facts) {
        std::string why;
        // Only the options given are checked; a value filled in elsewhere is not checked here.
        if (app.count(fact.name) > 0 && !CheckRecordText(fact.text, &why)) {
            *message = std::string("glyphstation: ") + fact.name + " " + why + "\n";
            return false;
        }
    }
    // --units and --ask-units feed rounds; in --watch the serials come from scans at the fixture,
    // so both are refused there.
    if (options.watch && (!options.unitsPath.empty() || options.askUnits)) {
        *message = "glyphstation: --units and --ask-units go with rounds; in --watch each board's serial is scanned\n";
        return false;
    }
    if (options.askUnits && !options.unitsPath.empty()) {
        *message = "glyphstation: --units and --ask-units do not go together: the serials come from one of them\n";
        return false;
    }
    // --require-unit needs a source of serials: scans in --watch, or in rounds the --units file or
    // --ask-units.
    if (options.requireUnit && !options.watch && options.unitsPath.empty() && !options.askUnits) {
        *message = "glyphstation: --require-unit needs --watch (scanned serials), --units FILE or --ask-units\n";
        return false;
    }
    return true;
}

// --db with the --log file it needs, and --send.
bool CheckDatabase(const CLI::App& app, const OptionTexts& texts, const StationOptions& options, std::string* message) {
    // An empty --db is given but names nothing, which the count tells apart from the option left
    // out.
    if (app.count("--db") > 0 && options.database.empty()) {
        *message = "glyphstation: --db needs an ODBC connection string or data source name\n";
        return false;
    }
    // /dev/null takes the records but keeps none, so it cannot hold what waits for the database.
    if (!options.database.empty() && (options.logPath.empty() || options.logPath == "/dev/null")) {
        *message =
            "glyphstation: --db needs --log FILE: the file holds every record first and keeps what waits "
            "for the database\n";
        return false;
    }
    // --send sends the waiting records and ends, so ports or --list beside it would go unused;
    // they are refused instead.
    if (options.send && (options.database.empty() || !texts.ports.empty() || options.list)) {
        *message =
            "glyphstation: --send goes with --db and --log alone: glyphstation --send --db CONNECTION --log FILE\n";
        return false;
    }
    return true;
}

// The job and the ports, each by its own parser.
bool ReadJobAndPorts(const OptionTexts& texts, StationOptions* options, std::string* message) {
    // Only --list may leave PORT out, since without ports it lists every port.
    if (texts.ports.empty() && !options->list) {
        *message = "glyphstation: PORT is required\nRun with --help for more information.\n";
        return false;
    }
    std::string error;
    // --list alone lists every port; it needs no port of its own.
    bool portsOk = texts.ports.empty() || ParsePorts(texts.ports, &options->ports, &error);
    if (!ParseJob(texts.job, &options->steps, &options->roles, &error) || !portsOk) {
        *message = "glyphstation: " + error + "\n";
        return false;
    }
    // Only load-if-needed adds a PROBE role, so without one --missing-file-text has no read to
    // answer.
    if (!options->missingFileTexts.empty() &&
        std::find(options->roles.begin(), options->roles.end(), StepRole::PROBE) == options->roles.end()) {
        *message = std::string("glyphstation: --missing-file-text goes with --job ") + LOAD_IF_NEEDED + "\n";
        return false;
    }
    return true;
}
}  // namespace

// Returns 0 with the help text in *message, 2 with an error message, or -1 when the station should
// go on with *options filled.
int ParseStationOptions(int argc, char** argv, StationOptions* options, std::string* message) {
    CLI::App app{
        "Loads the glyph image into many boards at once and verifies it, by running\n"
        "the tools glyphload2, glyphcheck2 and glyphcheck1 for every board."};
    app.name("glyphstation");
    OptionTexts texts;
    DeclareOptions(&app, options, &texts);
    try {
        // app.parse throws for --help as well as for errors; CLI::CallForHelp is caught first
        // because it derives from CLI::ParseError.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *message = app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        *message = std::string("glyphstation: ") + e.what() + "\nRun with --help for more information.\n";
        return 2;
    }
    // A --log given an empty value still counts as given, so the count tells it apart from the
    // option left out.
    if (app.count("--log") > 0 && options->logPath.empty()) {
        *message = "glyphstation: --log needs a file name (leave the option out to keep no record)\n";
        return 2;
    }
    // Stops at the first failure; each check writes its own message, so only one error is shown.
    if (!ReadNumbers(app, texts, options, message) || !CheckModes(app, texts, options, message) ||
        !CheckRecordFacts(app, *options, message) || !CheckDatabase(app, texts, *options, message)) {
        return 2;
    }
    // --send returns before ReadJobAndPorts: CheckDatabase has already refused ports with it, and
    // the job is not parsed.
    if (options->send) {
        return -1;
    }
    return ReadJobAndPorts(texts, options, message) ? -1 : 2;
}
