// glyphstation --list as a technician runs it: every port the system knows,
// or the ports given with whether each is there. The machines that run the
// tests have no USB serial device; the station must say so and end with 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "port_identity.h"
#include "port_listing.h"
#include "station_process.h"
#include "temp_folder.h"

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
    // What is there but is no device says what it is.
    std::string folder = testsupport::TempPath("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string file = testsupport::TempPath("plain-file");
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
    std::string fifo = testsupport::TempPath("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    StationResult run = RunStation({"--list", "5", "/dev/nonexistent-port", "6", folder, file, fifo},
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
        folder + " " + folder + " present a directory, not a device",
        file + " " + file + " present a regular file, not a device",
        fifo + " " + fifo + " present a named pipe, not a device",
    };
    EXPECT_EQ(lines, expected) << run.out;
}
}  // namespace
