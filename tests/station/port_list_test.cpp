// glyphstation --list as a technician runs it: every port the system knows,
// or the ports given with whether each is there. The machines that run the
// tests have no USB serial device; the station must say so and end with 0.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "port_identity.h"
#include "port_listing.h"
#include "station_process.h"

namespace {
TEST(StationList, EveryPortTheSystemKnows) {
    StationResult run = RunStation({"--list"}, {}, std::chrono::seconds(10));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<ListedPort> ports = ListSerialPorts();
    EXPECT_EQ(run.out, PortListText(ports));
    bool anyUsb = false;
    for (const ListedPort& port : ports) {
        anyUsb = anyUsb || port.identity.IsUsb();
    }
    if (!anyUsb) {
        EXPECT_NE(run.out.find("no USB serial device found\n"), std::string::npos) << run.out;
    }
}

TEST(StationList, GivenPortsPresentOrAbsent) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    std::string pts = ptsname(master);
    StationResult run = RunStation({"--list", "5", "/dev/nonexistent-port", "6"},
                                   {"COM5=" + pts, "COM6=/dev/nonexistent-com6"}, std::chrono::seconds(10));
    close(master);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = run.out.substr(start, end - start);
        // One run of spaces between columns, whatever the padding.
        std::string squeezed;
        for (char c : line) {
            if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) {
                squeezed.push_back(c);
            }
        }
        lines.push_back(squeezed);
    }
    const std::vector<std::string> expected = {
        "COM5 " + pts + " present not USB",
        "/dev/nonexistent-port /dev/nonexistent-port absent",
        "COM6 /dev/nonexistent-com6 absent",
    };
    EXPECT_EQ(lines, expected) << run.out;
}
}  // namespace
