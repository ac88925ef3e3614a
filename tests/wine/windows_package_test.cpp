// The release archive for Windows users, as scripts/package-windows makes it
// from the cross build: exactly the three tools, the station, the report, the
// simulated board, glyphview and the README, the programs as built, the README
// as Windows text.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "wine_prefix.h"
#include "file_text.h"
#include "temp_folder.h"

namespace winetest {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

using testsupport::OurEnvironment;

// Each test gets a fresh archive: SetUp checks the Windows build, makes a temporary folder and
// runs the packaging script into it, and TearDown removes the folder with everything unpacked
// there.
class WindowsPackage : public ::testing::Test {
protected:
    void SetUp() override {
        // Empty when every Windows program is built; the skip-or-fail message is only formed from
        // a non-empty name.
        std::string missing = MissingTools();
        SKIP_OR_FAIL_WHEN_ABSENT(
            testsupport::WINE_TIER,
            missing.empty() ? missing : missing + " is not built (scripts/build-windows builds it)");
        dir_ = testsupport::MakeTempFolder("windows-package");
        ASSERT_FALSE(dir_.empty());
        zip_ = dir_ / "glyphtools-windows.zip";
        std::string output;
        // The packaging script takes the build folder, which is the parent of the folder the
        // Windows programs are in.
        std::string buildDir = fs::path(WindowsBinDir()).parent_path().string();
        // The script's combined output is captured so that a failing run shows it.
        ASSERT_EQ(RunBounded({"/bin/sh", GLYPH_SOURCE_DIR "/scripts/package-windows", buildDir, zip_.string()},
                             OurEnvironment(), seconds(60), &output),
                  0)
            << output;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        if (!dir_.empty()) {
            fs::remove_all(dir_, ignored);
        }
    }

    fs::path dir_;
    fs::path zip_;
};

TEST_F(WindowsPackage, HoldsExactlyTheToolsTheirLibrariesAndTheReadme) {
    std::string listing;
    // CMake's tar command also reads zip archives, so listing needs no separate unzip tool on the
    // host.
    ASSERT_EQ(
        RunBounded({GLYPH_CMAKE_COMMAND, "-E", "tar", "tf", zip_.string()}, OurEnvironment(), seconds(30), &listing), 0)
        << listing;
    std::vector<std::string> names;
    std::istringstream lines(listing);
    // The zone files glyphreport --tz reads travel in their own folder.
    bool tokyo = false;
    for (std::string name; std::getline(lines, name);) {
        // rfind from position 0 is a prefix test: every zoneinfo entry is left out of the exact
        // list below.
        if (name.rfind("zoneinfo/", 0) == 0) {
            // Of all the zone files only Asia/Tokyo is required.
            tokyo = tokyo || name == "zoneinfo/Asia/Tokyo";
            continue;
        }
        names.push_back(name);
    }
    // Sorted so the comparison does not depend on the order in the archive.
    std::sort(names.begin(), names.end());
    EXPECT_TRUE(tokyo) << listing;
    EXPECT_EQ(names, (std::vector<std::string>{"LGPL-2.1.txt", "README-windows.txt", "cpusim.exe", "glyphcheck1.exe",
                                               "glyphcheck2.exe", "glyphload2.exe", "glyphreport.exe",
                                               "glyphstation-schema.sql", "glyphstation.exe", "glyphview.exe",
                                               "libgcrypt-20.dll", "libgpg-error-0.dll"}));
}

TEST_F(WindowsPackage, UnpacksToTheBuiltToolsAndAWindowsTextReadme) {
    fs::path unpacked = dir_ / "unpacked";
    fs::create_directory(unpacked);
    ChildProcess unzip;
    ASSERT_TRUE(
        unzip.Start({GLYPH_CMAKE_COMMAND, "-E", "tar", "xf", zip_.string()}, OurEnvironment(), unpacked.string()));
    unzip.CloseInput();
    ASSERT_EQ(unzip.WaitForExit(seconds(30)), 0) << unzip.Stderr();

    for (const char* tool :
         {"glyphload2", "glyphcheck1", "glyphcheck2", "glyphstation", "glyphreport", "cpusim", "glyphview"}) {
        SCOPED_TRACE(tool);
        std::string packed = testsupport::ReadWholeFile(unpacked / (std::string(tool) + ".exe"));
        EXPECT_FALSE(packed.empty());
        // The packed program must equal the built one byte for byte.
        EXPECT_TRUE(packed == testsupport::ReadWholeFile(ToolPath(tool)));
    }
    // The station loads these beside it.
    for (const char* dll : {"libgcrypt-20.dll", "libgpg-error-0.dll"}) {
        SCOPED_TRACE(dll);
        std::string packed = testsupport::ReadWholeFile(unpacked / dll);
        EXPECT_FALSE(packed.empty());
        // The DLLs are compared with those beside the built station, the folder it loads them
        // from.
        EXPECT_TRUE(packed == testsupport::ReadWholeFile(fs::path(ToolPath("glyphstation")).parent_path() / dll));
    }

    std::string readme = testsupport::ReadWholeFile(unpacked / "README-windows.txt");
    ASSERT_FALSE(readme.empty());
    EXPECT_EQ(readme.substr(readme.size() - 2), "\r\n");
    // Every line feed must follow a carriage return; at > 0 keeps the check from reading before
    // the first byte.
    for (size_t at = readme.find('\n'); at != std::string::npos; at = readme.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && readme[at - 1] == '\r') << "bare line feed at byte " << at;
    }
    // A doubled carriage return would show that line ends were converted twice.
    EXPECT_EQ(readme.find("\r\r"), std::string::npos);
    // Where char is signed, bytes of 0x80 and above are negative, so this rejects both them and
    // NUL bytes.
    EXPECT_TRUE(std::all_of(readme.begin(), readme.end(), [](char c) { return c > 0; })) << "plain ASCII";
    // Each phrase below is a usage example the README must carry.
    EXPECT_NE(readme.find("glyphload2 3"), std::string::npos);
    EXPECT_NE(readme.find("cpusim --port COM"), std::string::npos) << "how to run the board";
    EXPECT_NE(readme.find("--factory-part1"), std::string::npos) << "how the board gets part 1";
    EXPECT_NE(readme.find("glyphreport -o report.html"), std::string::npos) << "how to make the report";
}

}  // namespace
}  // namespace winetest
