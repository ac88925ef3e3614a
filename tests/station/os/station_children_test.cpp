// The station's children on this system: when their output is taken. A
// tool's lines are gathered a few times a second, but its first words are
// taken at once, since the station reads the adapter the tool holds then.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "station_children.h"
#include "temp_folder.h"

namespace {
using namespace std::chrono_literals;

ChildProcess* StartShell(const std::string& script) {
    std::string error;
    ChildProcess* child = StartChild({"/bin/sh", {"-c", script}, {}}, &error);
    EXPECT_NE(child, nullptr) << error;
    return child;
}

// Waits on `children` until `child` has written `want` on standard output
// (bounded); returns what it wrote.
std::string WaitForWords(std::vector<ChildProcess*> children, ChildProcess* child, const std::string& want) {
    std::string said;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         said.find(want) == std::string::npos && std::chrono::steady_clock::now() < until;) {
        WaitForChildren(children.data(), static_cast<int>(children.size()), 20);
        std::string out;
        std::string err;
        TakeChildOutput(child, &out, &err);
        said += out;
    }
    return said;
}

TEST(StationChildren, AChildsFirstOutputIsTakenAtOnceBetweenGatherings) {
    testsupport::TempFolder folder("glyph-children");
    ASSERT_FALSE(folder.Path().empty());
    const std::string flag = folder.Path() + "/spoken";
    // `early` speaks, then stays; `late` has spoken (its words wait in the
    // pipe) by the time the flag exists.
    ChildProcess* early = StartShell("echo early; exec sleep 30");
    ChildProcess* late = StartShell("echo late; : > '" + flag + "'; exec sleep 30");
    ASSERT_NE(early, nullptr);
    ASSERT_NE(late, nullptr);
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !std::filesystem::exists(flag) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(std::filesystem::exists(flag));
    // A gathering of `early` alone: the next one is not due for a while.
    ASSERT_EQ(WaitForWords({early}, early, "early\n"), "early\n");

    ChildProcess* both[] = {early, late};
    WaitForChildren(both, 2, 1000);
    std::string out;
    std::string err;
    TakeChildOutput(late, &out, &err);
    EXPECT_EQ(out, "late\n") << "a child's first output waited for the next gathering";

    ReleaseChild(early);
    ReleaseChild(late);
}
}  // namespace
