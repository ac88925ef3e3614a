// glyphstation: loads and verifies the glyph image on many boards at once by
// running the tools for each board, round after round with --again; --list
// shows the serial ports and the devices behind them instead. Exit
// status 0 when every board of every round passed, 1 when any failed, 2 for a
// usage error, 130 after Ctrl+C (129 for a closed terminal, 143 when asked to
// end), after every running tool was stopped and its board recorded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "again_prompt.h"
#include "record_log.h"
#include "fixture_display.h"
#include "fixture_loop.h"
#include "image_identity.h"
#include "open_log.h"
#include "port_listing.h"
#include "record_sender.h"
#include "station_display.h"
#include "station_options.h"
#include "station_round.h"
#include "station_serve.h"
#include "station_view.h"
#include "console.h"
#include "host.h"
#include "station_signals.h"
#include "station_version.h"
#include "unit_list.h"
#include "unit_prompt.h"

namespace {
// How long the records still waiting at the end get to reach the database.
constexpr auto DATABASE_END_BOUND = std::chrono::seconds(5);

// How long --send waits on one call the database does not answer (a server
// frozen mid-transaction, whose driver cannot cancel through it) before it
// ends anyway: a scheduled --send always ends.
constexpr int SEND_SILENCE_BOUND_SECONDS = DB_STATEMENT_TIMEOUT_SECONDS + 10;

// --send: the records waiting in the log go to the database, with a line on
// the progress each second; 0 when nothing of the log is left outside it
// (none waiting, none refused and kept, none lost), 2 when the log cannot
// be read at all.
int SendWaitingRecords(const StationOptions& options) {
    OpenLog log;
    std::string error;
    if (!log.Open(options.logPath, &error)) {
        std::fprintf(stderr, "glyphstation: --send: cannot read the log %s\n", error.c_str());
        return 2;
    }
    log.Close();
    RecordSender sender;
    sender.Start(options.logPath, options.database, true);
    CatchInterrupt();
    bool silent = false;
    while (!sender.Ended(std::chrono::seconds(1)) && !InterruptRequested()) {
        std::string news = sender.News();
        SenderStatus status = sender.Status();
        ConsoleWrite((news.empty() ? "" : news + "\n") + SenderStatusText(status) + "\n");
        if (status.silentSeconds >= SEND_SILENCE_BOUND_SECONDS) {
            silent = true;
            break;
        }
    }
    bool ended = sender.Finish(std::chrono::milliseconds(0));
    std::string news = sender.News();
    SenderStatus status = sender.Status();
    ConsoleWrite((news.empty() ? "" : news + "\n") + DatabaseEndText(status, options.logPath));
    int exitStatus = InterruptRequested() ? InterruptExitStatus() : !silent && AllInDatabase(status) ? 0 : 1;
    if (!ended) {
        // A call to a frozen server is still under way: end without it.
        std::fflush(nullptr);
        std::_Exit(exitStatus);
    }
    return exitStatus;
}

bool AllPassed(const std::vector<Slot>& slots) {
    for (const Slot& slot : slots) {
        if (!slot.record.passed) {
            return false;
        }
    }
    return true;
}

// Round after round while --again asks for more; the exit status.
int RunRounds(const JobSetup& setup, StationDisplay* display) {
    bool allPassed = true;
    std::vector<Slot> everyBoard;  // the boards of every round, for the totals
    int rounds = 0;
    for (int round = 1;; ++round) {
        // Keys typed during the round would be echoed over the rows.
        HideTyping(display->Live());
        std::vector<Slot> slots = SlotsOfPorts(*setup.options);
        std::string why;
        if (!setup.options->unitsPath.empty() &&
            !ReadUnitsFile(setup.options->unitsPath, setup.options->requireUnit, &slots, &why)) {
            // No board is run under a serial that may not be its own.
            HideTyping(false);
            std::fprintf(stderr, "glyphstation: round %d not run: %s\n", round, why.c_str());
            return 2;
        }
        if (setup.options->askUnits && !AskForUnits(setup.options->requireUnit, &slots)) {
            std::fprintf(stderr, "glyphstation: round %d not run: the input ended before every board's serial\n",
                         round);
            return InterruptRequested() ? InterruptExitStatus() : 2;
        }
        HideTyping(display->Live());
        RunRound(setup, display, round, &slots);
        display->Summary(slots, round);
        allPassed = allPassed && AllPassed(slots);
        everyBoard.insert(everyBoard.end(), slots.begin(), slots.end());
        rounds = round;
        if (InterruptRequested() || !setup.options->again || !AskForAnotherRound()) {
            break;
        }
    }
    if (rounds > 1) {
        ConsoleWrite("all " + std::to_string(rounds) + " rounds: " + CountLine(everyBoard) + "\n");
    }
    if (InterruptRequested()) {
        return InterruptExitStatus();
    }
    return allPassed && *setup.recordsLost == 0 ? 0 : 1;
}

// Two ports that name one device, in any spelling, would put two tools on
// one board: false, and it is said.
bool PortsNameDistinctDevices(const StationOptions& options) {
    std::map<std::string, std::string> devices;
    for (const PortSpec& port : options.ports) {
        std::string device = PortDeviceName(port);
        auto added = devices.emplace(CanonicalDevice(device), PortLabel(port));
        if (!added.second) {
            std::fprintf(stderr, "glyphstation: %s and %s both name the device %s\n", added.first->second.c_str(),
                         PortLabel(port).c_str(), added.first->first.c_str());
            return false;
        }
    }
    return true;
}

// A tool that cannot run is found now, not after the boards were written:
// false, and it is said.
bool ToolsCanRun(const StationOptions& options, const std::string& toolsDir) {
    for (const std::string& tool : options.steps) {
        std::string reason;
        if (!ToolRunnable(ToolPath(toolsDir, tool), &reason)) {
            std::fprintf(stderr, "glyphstation: cannot run the tool %s: %s (see --tools)\n",
                         ToolPath(toolsDir, tool).c_str(), reason.c_str());
            return false;
        }
    }
    return true;
}

// --serve: the live state for browsers, bound before any board starts so
// that a taken port ends the station at once. False, and it is said, when
// the address cannot be had; true without --serve.
bool StartServing(const StationOptions& options, StationServer* server) {
    if (options.servePort < 0) {
        return true;
    }
    std::string error;
    if (!server->Start(options.serveAddress, options.servePort, &error)) {
        std::fprintf(stderr, "glyphstation: %s\n", error.c_str());
        return false;
    }
    std::string host =
        options.serveAddress.find(':') != std::string::npos ? "[" + options.serveAddress + "]" : options.serveAddress;
    ConsoleWrite("serving the live state at http://" + host + ":" + std::to_string(server->Port()) + "/\n");
    return true;
}

// The boards, in the fixture mode or round after round, each on its screen;
// the exit status.
int RunBoards(JobSetup* setup) {
    const StationOptions& options = *setup->options;
    // Rows that do not all fit on the screen cannot be redrawn in place: the
    // cursor cannot move up past its top. Plain lines serve such a bench.
    // The fixture's screen looks at the window's size on each redraw. A
    // round's rows have the database's line under them with --db.
    bool terminal = StartConsole();
    int lines = static_cast<int>(options.ports.size()) + (options.database.empty() ? 0 : 1);
    bool live = terminal && lines < ConsoleLines();
    if (options.watch) {
        FixtureDisplay display(terminal, ConsoleIsUtf8(), options.steps);
        display.ShowDatabase(setup->sender);
        setup->events = &display;
        return RunFixture(*setup, &display);
    }
    StationDisplay display(live, ConsoleIsUtf8(), options.steps);
    display.ShowDatabase(setup->sender);
    setup->events = &display;
    return RunRounds(*setup, &display);
}

// The records that waited at the end go to the database for a bounded time.
// A database that cannot be reached fails no board: the status stays the
// boards'; what waits is said, and goes at the next start.
void FinishSending(RecordSender* sender, const std::string& logPath, int status) {
    bool ended = sender->Finish(DATABASE_END_BOUND);
    std::string news = sender->News();
    ConsoleWrite((news.empty() ? "" : news + "\n") + DatabaseEndText(sender->Status(), logPath));
    if (!ended) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
}
}  // namespace

int main(int argc, char** argv) {
    StationOptions options;
    std::string message;
    int early = ParseStationOptions(argc, argv, &options, &message);
    if (early >= 0) {
        std::fputs(message.c_str(), early == 0 ? stdout : stderr);
        return early;
    }
    if (options.list) {
        ConsoleWrite(ListPortsText(options.ports));
        return 0;
    }
    if (options.send) {
        return SendWaitingRecords(options);
    }
    std::string toolsDir = options.toolsDir.empty() ? ExecutableDirectory(argv[0]) : options.toolsDir;
    if (!PortsNameDistinctDevices(options) || !ToolsCanRun(options, toolsDir)) {
        return 2;
    }
    if (GetImageIdentity().part1Sha256.empty()) {
        std::fputs("glyphstation: the hash library did not start\n", stderr);
        return 1;
    }
    RecordLog log;
    if (!options.logPath.empty()) {
        std::string error;
        if (!log.Open(options.logPath, static_cast<int>(options.steps.size()), &error)) {
            std::fprintf(stderr, "glyphstation: cannot keep the record: %s\n", error.c_str());
            return 2;
        }
        if (!log.Notice().empty()) {
            std::fprintf(stderr, "glyphstation: %s\n", log.Notice().c_str());
        }
    }
    CatchInterrupt();
    int recordsLost = 0;
    std::map<std::string, int> passesBySerial = log.EarlierPasses();
    JobSetup setup;
    setup.options = &options;
    setup.toolsDir = toolsDir;
    setup.station = options.station.empty() ? HostName() : options.station;
    setup.lot = options.lot;
    setup.operatorName = options.operatorName;
    setup.software = StationVersion();
    setup.log = &log;
    setup.recordsLost = &recordsLost;
    setup.passesBySerial = &passesBySerial;
    std::set<std::string> adaptersAdvised;
    setup.adaptersAdvised = &adaptersAdvised;
    // The file takes every record first; the database gets them from it.
    RecordSender sender;
    if (!options.database.empty()) {
        sender.Start(options.logPath, options.database, true);
        setup.sender = &sender;
        log.Watch(&sender);  // the sender hears of every record the file takes
    }
    StationServer server;
    if (!StartServing(options, &server)) {
        return 2;
    }
    StationView view(setup.station, options.steps, options.servePort >= 0 ? &server : nullptr);
    view.ShowDatabase(setup.sender);
    setup.view = &view;
    int status = RunBoards(&setup);
    HideTyping(false);
    server.Stop();
    if (recordsLost > 0) {
        std::fprintf(stderr, "glyphstation: %d record%s could not be written to %s (listed above)\n", recordsLost,
                     recordsLost == 1 ? "" : "s", options.logPath.c_str());
    }
    if (!options.database.empty()) {
        FinishSending(&sender, options.logPath, status);
    }
    return status;
}
