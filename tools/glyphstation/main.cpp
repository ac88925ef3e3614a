// glyphstation: loads and verifies the glyph image on many boards at once by
// running the tools for each board, round after round with --again; --list
// shows the serial ports and the devices behind them instead. Exit
// status 0 when every board of every round passed, 1 when any failed, 2 for a
// usage error, 130 after Ctrl+C.
#include <cstdio>
#include <map>
#include <string>

#include "board_record.h"
#include "image_identity.h"
#include "port_listing.h"
#include "station_display.h"
#include "station_options.h"
#include "station_round.h"
#include "station_system.h"

namespace {
constexpr int EXIT_INTERRUPTED = 130;

bool AllPassed(const std::vector<BoardState>& boards) {
    for (const BoardState& board : boards) {
        if (!board.record.passed) {
            return false;
        }
    }
    return true;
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
    // Two ports that name one device would put two tools on one board.
    std::map<std::string, std::string> devices;
    for (const PortSpec& port : options.ports) {
        std::string device = port.path.empty() ? PortDevice(port.number) : port.path;
        auto added = devices.emplace(device, PortLabel(port));
        if (!added.second) {
            std::fprintf(stderr, "glyphstation: %s and %s both name the device %s\n", added.first->second.c_str(),
                         PortLabel(port).c_str(), device.c_str());
            return 2;
        }
    }
    std::string toolsDir = options.toolsDir.empty() ? ExecutableDirectory(argv[0]) : options.toolsDir;
    for (const std::string& tool : options.steps) {
        std::FILE* probe = std::fopen(ToolPath(toolsDir, tool).c_str(), "rb");
        if (probe == nullptr) {
            std::fprintf(stderr, "glyphstation: tool not found: %s (see --tools)\n", ToolPath(toolsDir, tool).c_str());
            return 2;
        }
        std::fclose(probe);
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
    }
    CatchInterrupt();
    // Rows that do not all fit on the screen cannot be redrawn in place: the
    // cursor cannot move up past its top. Plain lines serve such a bench.
    bool live = StartConsole() && static_cast<int>(options.ports.size()) < ConsoleLines();
    StationDisplay display(live, ConsoleIsUtf8(), options.steps);
    bool recordLost = false;
    RoundSetup setup;
    setup.options = &options;
    setup.toolsDir = toolsDir;
    setup.station = HostName();
    setup.log = &log;
    setup.display = &display;
    setup.recordLost = &recordLost;

    bool allPassed = true;
    for (int round = 1;; ++round) {
        std::vector<BoardState> boards = RunRound(setup, round);
        display.Summary(boards, round);
        allPassed = allPassed && AllPassed(boards);
        if (InterruptRequested()) {
            return EXIT_INTERRUPTED;
        }
        if (!options.again) {
            break;
        }
        ConsoleWrite("Enter: next boards on the same ports, q: end\n");
        std::string line;
        bool more = ReadConsoleLine(&line);
        if (InterruptRequested()) {
            return EXIT_INTERRUPTED;
        }
        if (!more || line == "q" || line == "Q") {
            break;
        }
    }
    if (recordLost) {
        std::fputs("glyphstation: some records could not be written (see above)\n", stderr);
        return 1;
    }
    return allPassed ? 0 : 1;
}
