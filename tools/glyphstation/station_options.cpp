// Command line of the station, read with CLI11; the job and the port list have
// small parsers of their own so that their errors say exactly what is wrong.
#include "station_options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "port_numbers.h"
#include "record_text.h"
#include "tool_table.h"

namespace {
// The step that writes part 2 only where the board does not hold it.
constexpr char LOAD_IF_NEEDED[] = "load-if-needed";

// The steps of the tool table in its order, the default job's: "load, check2, check1".
std::string StepNames(const char* between) {
    // Joins the table's step names with `between`; only the first name goes in with no separator,
    // since `names` is still empty then.
    std::string names;
    for (const ToolEntry& entry : TOOLS) {
        names += (names.empty() ? "" : between) + std::string(entry.step);
    }
    return names;
}

// The longest a silent tool may be waited for, and a board left to settle.
constexpr int MAX_SILENCE_SECONDS = 86400;
constexpr int MAX_SETTLE_SECONDS = 600;

// A whole decimal number of a port the tools take, nothing else.
bool ParsePortNumber(const std::string& text, int* number) {
    // Only plain digits pass, so signs, spaces and "0x" are refused. Leading zeros are read as
    // decimal, so "007" is port 7. Ten digits at most keeps strtoll well inside long long and
    // cannot overflow.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // The text is all digits and at most ten long here, so strtoll reads all of it and needs no
    // end pointer or errno check.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    // The range is checked in long long, before narrowing, so an eleven-figure value never reaches
    // the int.
    if (value < LOWEST_PORT_NUMBER || value > HIGHEST_PORT_NUMBER) {
        return false;
    }
    *number = static_cast<int>(value);
    return true;
}
}  // namespace

// A device path is its own label. A numbered port is labelled "COM" and its number, e.g. 3 gives
// "COM3". These labels are the keys ParsePorts uses to find ports given twice.
std::string PortLabel(const PortSpec& port) {
    return port.path.empty() ? "COM" + std::to_string(port.number) : port.path;
}

// Turns --job into parallel lists of tools and roles, one entry per step run. For example,
// "load-if-needed,check1" gives the verifier, writer, verifier and check1 tools, with roles PROBE,
// IF_NEEDED, IF_NEEDED and ALWAYS.
bool ParseJob(const std::string& text, std::vector<std::string>* tools, std::vector<StepRole>* roles,
              std::string* error) {
    tools->clear();
    roles->clear();
    std::stringstream list(text);
    std::string step;
    std::set<std::string> seen;
    // getline yields no final empty piece after a trailing comma, so "load," reads as just "load".
    // The check after the loop catches that case through text.back().
    while (std::getline(list, step, ',')) {
        // The same name twice is refused at its second appearance, e.g. "load,check1,load".
        if (!seen.insert(step).second) {
            *error = "step \"" + step + "\" appears twice in --job";
            return false;
        }
        // The composite step expands to three tool runs, so that one name probes with the
        // verifier, writes only if needed and verifies again.
        if (step == LOAD_IF_NEEDED) {
            const ToolEntry* writer = FindToolByStep("load");
            const ToolEntry* verifier = FindToolByStep("check2");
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
    // This runs after the whole list is read, so the clash is found in either order, e.g.
    // "load,load-if-needed" and "load-if-needed,check2".
    if (seen.count(LOAD_IF_NEEDED) > 0 && (seen.count("load") > 0 || seen.count("check2") > 0)) {
        *error = "load-if-needed writes part 2 and verifies it itself: leave load and check2 out of --job";
        return false;
    }
    // The emptiness test comes first, so text.back() is never taken on an empty string.
    if (tools->empty() || text.back() == ',') {
        *error = "--job needs a comma list of " + StepNames(", ") + ", " + LOAD_IF_NEEDED;
        return false;
    }
    return true;
}

// Fills `ports` in the order given. Each argument is a device path starting with '/', a single
// number, or a low-high range. Every port counts toward MAX_PORTS, and the same label may appear
// only once across all arguments.
bool ParsePorts(const std::vector<std::string>& arguments, std::vector<PortSpec>* ports, std::string* error) {
    ports->clear();
    std::set<std::string> seen;
    auto add = [&](const PortSpec& port, const std::string& argument) {
        std::string label = PortLabel(port);
        // The limit is checked before the duplicate test, so past MAX_PORTS the error is "too
        // many" even for a repeated port.
        if (ports->size() >= static_cast<size_t>(MAX_PORTS)) {
            *error = "too many ports: a station serves at most " + std::to_string(MAX_PORTS);
            return false;
        }
        // Duplicates are found across arguments too, e.g. "3-5 4" fails on 4, and the message
        // quotes the argument "4".
        if (!seen.insert(label).second) {
            *error = "port " + (port.path.empty() ? std::to_string(port.number) : port.path) +
                     " is given twice (in \"" + argument + "\")";
            return false;
        }
        ports->push_back(port);
        return true;
    };
    for (const std::string& argument : arguments) {
        if (!argument.empty() && argument[0] == '/') {
            PortSpec port;
            port.path = argument;
            if (!add(port, argument)) {
                return false;
            }
            continue;
        }
        // Only the first dash splits, so "3-4-5" leaves "4-5" as the high part, and the digit
        // check refuses it. "3-" and "-3" fail on their empty half.
        size_t dash = argument.find('-');
        int low = 0;
        int high = 0;
        // For a single number the assignment copies low into high, making a one-port range. The
        // comparison only carries that assignment into the condition.
        bool ok = dash == std::string::npos ? ParsePortNumber(argument, &low) && (high = low) != 0
                                            : ParsePortNumber(argument.substr(0, dash), &low) &&
                                                  ParsePortNumber(argument.substr(dash + 1), &high);
        if (!ok) {
            *error = "bad port \"" + argument + "\": a number from " + std::to_string(LOWEST_PORT_NUMBER) + " to " +
                     std::to_string(HIGHEST_PORT_NUMBER) + ", a range such as 3-10, or a device path";
            return false;
        }
        if (low > high) {
            *error = "bad port range \"" + argument + "\": the first port is above the last";
            return false;
        }
        // The whole range is measured before any port of it is added, in long long so high - low +
        // 1 cannot overflow. For example, "3-10" needs 8 free places.
        if (static_cast<long long>(high) - low + 1 > MAX_PORTS - static_cast<long long>(ports->size())) {
            *error = "too many ports with \"" + argument + "\": a station serves at most " + std::to_string(MAX_PORTS);
            return false;
        }
        for (long long n = low; n <= high; ++n) {  // wide: high may be the highest int
            PortSpec port;
            port.number = static_cast<int>(n);
            if (!add(port, argument)) {
                return false;
            }
        }
    }
    if (ports->empty()) {
        *error = "no port given";
        return false;
    }
    return true;
}

// Returns 0 with the help text in `message`, or 2 with an error in `message`, or -1 when the
// station should go on. On -1, `options` is filled, with ports and steps parsed unless --send or a
// bare --list.
int ParseStationOptions(int argc, char** argv, StationOptions* options, std::string* message) {
    CLI::App app{
        "Loads the glyph image into many boards at once and verifies it, by running\n"
        "the tools glyphload2, glyphcheck2 and glyphcheck1 for every board."};
    app.name("glyphstation");
    // The default job is the whole tool table in its order, so leaving out --job runs every step.
    std::string job = StepNames(",");
    std::vector<std::string> portArguments;
    app.add_option("--job", job,
                   "comma list of " + StepNames(", ") + ", run in order per board; " + LOAD_IF_NEEDED +
                       " writes part 2 only where the board does not hold it already")
        ->capture_default_str();
    app.add_option("--silence", options->silenceSeconds,
                   "stop a tool that prints nothing for this many seconds, 0 to " +
                       std::to_string(MAX_SILENCE_SECONDS) + " (0: wait for ever)")
        ->capture_default_str();
    app.add_option("--retries", options->retries, "try a failed board again up to N times")
        ->capture_default_str()
        ->check(CLI::Range(0, 100));
    app.add_option("--log", options->logPath,
                   "append one record per board and try: CSV for a name ending in .csv, else JSON Lines");
    app.add_option("--db", options->database,
                   "also send every record to this database (an ODBC connection string or data source name); "
                   "the --log file stays the record and holds what waits");
    app.add_flag("--send", options->send, "with --db and --log: send the records that wait in the log, then end");
    app.add_flag("--again", options->again, "after each round, Enter runs the same ports again, q ends");
    app.add_option("--tools", options->toolsDir, "folder of the tools (default: beside glyphstation)");
    app.add_flag("--watch", options->watch,
                 "a slot per port: each starts its board when the board arrives or its key is pressed");
    app.add_option("--until", options->until, "with --watch: end after this many boards passed in all")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--settle", options->settleSeconds,
                   "with --watch: seconds a device must be there before its job starts, 0 to " +
                       std::to_string(MAX_SETTLE_SECONDS))
        ->capture_default_str();
    app.add_flag("--list", options->list,
                 "show the serial ports and their USB identity (or whether each PORT given is there), then end");
    app.add_option("--station", options->station, "the station's name in each record (default: the host name)");
    app.add_option("--lot", options->lot, "the lot in each record");
    app.add_option("--operator", options->operatorName, "who runs the station, in each record");
    app.add_option("--units", options->unitsPath,
                   "in rounds: a file with a line per board, its port (or label) and its own serial, read "
                   "before each round");
    app.add_flag("--ask-units", options->askUnits,
                 "in rounds: before each round, ask for each port's board serial (scan it, or type it, and Enter)");
    app.add_flag("--require-unit", options->requireUnit,
                 "start no board without its own serial (--watch: scanned; rounds: in the --units file)");
    app.add_option("PORT", portArguments, "port number (3), range (3-10) or device path");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *message = app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        *message = std::string("glyphstation: ") + e.what() + "\nRun with --help for more information.\n";
        return 2;
    }
    std::string error;
    // The option is counted as given, so "--log" with an empty value is refused rather than read
    // as no log.
    if (app.count("--log") > 0 && options->logPath.empty()) {
        *message = "glyphstation: --log needs a file name (leave the option out to keep no record)\n";
        return 2;
    }
    // Seconds are checked here rather than by a range check of CLI11,
    // which lets a NaN through: every value that is no finite number in
    // range is refused alike.
    const struct {
        const char* name;
        double value;
        int most;
    } seconds[] = {{"--silence", options->silenceSeconds, MAX_SILENCE_SECONDS},
                   {"--settle", options->settleSeconds, MAX_SETTLE_SECONDS}};
    for (const auto& option : seconds) {
        // The test is written negated, so NaN fails it: every comparison with NaN is false. The
        // refusal quotes the option's value as CLI11 took it.
        if (!(std::isfinite(option.value) && option.value >= 0 && option.value <= option.most)) {
            *message = std::string("glyphstation: ") + option.name + " needs a number of seconds from 0 to " +
                       std::to_string(option.most) + ", not " + app[option.name]->as<std::string>() + "\n";
            return 2;
        }
    }
    if (options->watch && options->list) {
        *message = "glyphstation: --list and --watch do not go together: --list shows the ports and ends\n";
        return 2;
    }
    if (options->watch && options->again) {
        *message = "glyphstation: --watch and --again do not go together: in --watch each slot starts on its own\n";
        return 2;
    }
    // app.count counts options given on the command line, so even a value equal to the default is
    // refused without --watch.
    if (!options->watch && (app.count("--until") > 0 || app.count("--settle") > 0)) {
        *message = "glyphstation: --until and --settle go with --watch\n";
        return 2;
    }
    const struct {
        const char* name;
        const std::string& text;
    } facts[] = {{"--station", options->station}, {"--lot", options->lot}, {"--operator", options->operatorName}};
    for (const auto& fact : facts) {
        std::string why;
        // Only values given on the command line are checked. A station name left to its default is
        // not checked here.
        if (app.count(fact.name) > 0 && !CheckRecordText(fact.text, &why)) {
            *message = std::string("glyphstation: ") + fact.name + " " + why + "\n";
            return 2;
        }
    }
    if (options->watch && (!options->unitsPath.empty() || options->askUnits)) {
        *message = "glyphstation: --units and --ask-units go with rounds; in --watch each board's serial is scanned\n";
        return 2;
    }
    if (options->askUnits && !options->unitsPath.empty()) {
        *message = "glyphstation: --units and --ask-units do not go together: the serials come from one of them\n";
        return 2;
    }
    if (options->requireUnit && !options->watch && options->unitsPath.empty() && !options->askUnits) {
        *message = "glyphstation: --require-unit needs --watch (scanned serials), --units FILE or --ask-units\n";
        return 2;
    }
    if (app.count("--db") > 0 && options->database.empty()) {
        *message = "glyphstation: --db needs an ODBC connection string or data source name\n";
        return 2;
    }
    // /dev/null counts as no log, since the database needs a file that keeps the records waiting
    // for it.
    if (!options->database.empty() && (options->logPath.empty() || options->logPath == "/dev/null")) {
        *message =
            "glyphstation: --db needs --log FILE: the file holds every record first and keeps what waits "
            "for the database\n";
        return 2;
    }
    if (options->send && (options->database.empty() || !portArguments.empty() || options->list)) {
        *message =
            "glyphstation: --send goes with --db and --log alone: glyphstation --send --db CONNECTION --log FILE\n";
        return 2;
    }
    // --send ends its checks here and needs no PORT and no job.
    if (options->send) {
        return -1;
    }
    if (portArguments.empty() && !options->list) {
        *message = "glyphstation: PORT is required\nRun with --help for more information.\n";
        return 2;
    }
    // --list alone lists every port; it needs no port of its own.
    bool portsOk = portArguments.empty() || ParsePorts(portArguments, &options->ports, &error);
    if (!ParseJob(job, &options->steps, &options->roles, &error) || !portsOk) {
        *message = "glyphstation: " + error + "\n";
        return 2;
    }
    // -1 tells the caller to go on and run the station with `options` as filled here.
    return -1;
}
