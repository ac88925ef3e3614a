// glyphstation.exe --list under Wine. Wine has no USB serial devices; it
// knows the COM names its mount manager made at boot (COM1 for /dev/ttyS0,
// for instance), each through QueryDosDeviceW, which is also how the station
// tells whether a port is there.
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "windows_tool.h"
#include "wine_prefix.h"

namespace winetest {
namespace {

TEST(WineStationList, ComNamesWineKnowsNoneOfThemUsb) {
    SKIP_WITHOUT_WINE();
    if (access(ToolPath("glyphstation").c_str(), F_OK) != 0) {
        GTEST_SKIP() << ToolPath("glyphstation") << " not built (scripts/build-windows)";
    }
    ToolRun all = RunTool("glyphstation", {"--list"});
    ASSERT_EQ(all.status, 0) << all.out << all.err;
    all.out.erase(std::remove(all.out.begin(), all.out.end(), '\r'), all.out.end());
    EXPECT_EQ(all.err, "");
    std::istringstream lines(all.out);
    std::vector<std::string> listed;
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "no USB serial device found") {
            continue;
        }
        // "COM1 (\Device\Serial0)  not USB"
        const std::string device = " (\\Device\\Serial";
        const std::string ending = "  not USB";
        ASSERT_GT(line.size(), 3 + device.size() + ending.size()) << line;
        size_t digits = line.find_first_not_of("0123456789", 3);
        std::string number = line.substr(3, digits == std::string::npos ? 0 : digits - 3);
        EXPECT_EQ(line.substr(0, 3), "COM") << line;
        EXPECT_FALSE(number.empty()) << line;
        EXPECT_EQ(line.compare(3 + number.size(), device.size(), device), 0) << line;
        EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << line;
        listed.push_back(number);
    }
    ASSERT_GE(all.out.size(), 27u) << all.out;
    EXPECT_EQ(all.out.substr(all.out.size() - 27), "no USB serial device found\n") << all.out;
    if (access("/dev/ttyS0", F_OK) == 0) {  // Wine makes COM1 of it when the prefix is made
        EXPECT_NE(std::find(listed.begin(), listed.end(), "1"), listed.end()) << all.out;
    }

    // Each listed name is present; a name Wine never made is absent.
    std::vector<std::string> arguments = {"--list"};
    size_t width = 6;  // "COM250"
    for (const std::string& number : listed) {
        arguments.push_back(number);
        width = std::max(width, number.size() + 3);
    }
    arguments.push_back("250");
    ToolRun some = RunTool("glyphstation", arguments);
    ASSERT_EQ(some.status, 0) << some.out << some.err;
    std::string expected;
    for (const std::string& number : listed) {
        std::string name = "COM" + number + std::string(width - 3 - number.size(), ' ');
        expected += name + "  " + name + "  present  not USB\n";
    }
    expected += "COM250" + std::string(width - 6, ' ') + "  COM250" + std::string(width - 6, ' ') + "  absent\n";
    some.out.erase(std::remove(some.out.begin(), some.out.end(), '\r'), some.out.end());
    EXPECT_EQ(some.out, expected);
}

}  // namespace
}  // namespace winetest
