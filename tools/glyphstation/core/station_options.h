// The station's command line: which boards (ports), which steps, how long a
// silent tool may wait, how often a failed board is tried again, and where the
// record goes. Parsed once at start; everything after reads StationOptions.
#pragma once

#include <string>
#include <vector>

// One board's port: a number as the tools take it, or a device path (which
// begins with '/' or holds one, "slots/s3") handed to the tools unchanged;
// with LABEL=PORT, the name the station shows for it.
struct PortSpec {
    int number = 0;     // 1.., or 0 for a path
    std::string path;   // the device path, or empty for a number
    std::string label;  // LABEL= given, or empty
};

// The longest label: a slot's name, not a device's.
constexpr int MAX_PORT_LABEL = 20;

// How a step of the job runs. load-if-needed is three steps: a verifier run
// that decides (PROBE), then the write and its verification, which run only
// when the board's part 2 differs (IF_NEEDED).
enum class StepRole { ALWAYS, PROBE, IF_NEEDED };

struct StationOptions {
    std::vector<std::string> steps;  // tool names in job order
    std::vector<StepRole> roles;     // each step's role, beside it
    double silenceSeconds = 10;      // 0: wait for ever
    int retries = 0;
    std::string logPath;   // empty: no record
    std::string database;  // --db: the ODBC connection the records also go to; empty: none
    bool send = false;     // --send: only send the log's waiting records to the database, then end
    bool again = false;
    std::string toolsDir;      // empty: beside the station
    bool list = false;         // --list: show the serial ports (or the ports given) and end
    bool watch = false;        // --watch: every port a slot that starts its board on arrival or key
    int until = 0;             // --watch ends after this many boards passed; 0: until Ctrl+C
    double settleSeconds = 1;  // a device present this long has arrived
    // --missing-file-text: the only ERROR texts that, answering
    // load-if-needed's read, ask for the write; empty: any ERROR answering
    // the read does.
    std::vector<std::string> missingFileTexts;
    // --serve [ADDR:]PORT: the live state over HTTP; port -1: not served, 0: any free port.
    std::string serveAddress = "127.0.0.1";
    int servePort = -1;
    std::vector<PortSpec> ports;
    // What each record says of where and by whom it was made.
    std::string station;       // --station; empty: the host name
    std::string lot;           // --lot
    std::string operatorName;  // --operator
    // The boards' own serials: in rounds from a file (port or label, serial
    // per line); in --watch scanned. --require-unit starts no board without.
    std::string unitsPath;  // --units
    bool askUnits = false;  // --ask-units: asked at the console before each round
    bool requireUnit = false;
};

// The most ports one station serves: a range of more is far more likely a
// typing slip than a bench of that many boards.
constexpr int MAX_PORTS = 4096;

// Parses the command line. Returns -1 when the station should run; otherwise
// the exit status to end with at once (0 after --help, 2 for a usage error),
// with *message holding what to print (the help text, or the error).
int ParseStationOptions(int argc, char** argv, StationOptions* options, std::string* message);

// "load,check2,check1" -> tool names and their roles; false and *error for
// an unknown or repeated step, or an empty list.
bool ParseJob(const std::string& text, std::vector<std::string>* tools, std::vector<StepRole>* roles,
              std::string* error);
// The reason a write that was not needed is skipped for.
inline constexpr char NOT_NEEDED_REASON[] = "holds part 2 already";
// Port arguments ("3", "3-10", "/dev/ttyUSB0") -> ports in the order given;
// false and *error for anything malformed or any port named twice.
bool ParsePorts(const std::vector<std::string>& arguments, std::vector<PortSpec>* ports, std::string* error);
// "[ADDR:]PORT" of --serve -> the address (127.0.0.1 when none is given) and
// port; false and *error for anything malformed.
bool ParseServeAddress(const std::string& text, std::string* address, int* port, std::string* error);
// How the station names a board's slot on the screen, in its lines and its
// summary: the label given, else "COM3" for port 3, the path for a path.
std::string PortLabel(const PortSpec& port);
// What the tools get as their port argument, and the record as its port:
// "3", or the path.
std::string PortArgument(const PortSpec& port);
// The device the tools open: the path, or the device of port n.
std::string PortDeviceName(const PortSpec& port);
