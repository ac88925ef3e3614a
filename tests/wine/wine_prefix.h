// The Wine side of the tests: where the cross-built tools are, and the one
// Wine prefix that every test of a binary shares. Making a prefix takes
// seconds, so it is made once, by the environment registered in wine_main.cpp,
// and removed with its wine server at the end.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"
#include "required_here.h"

namespace winetest {

using testsupport::ChildProcess;
using testsupport::RunBounded;
using testsupport::STILL_RUNNING;

// The folder of glyphload2.exe, glyphcheck1.exe and glyphcheck2.exe: the
// GLYPH_WINDOWS_BIN environment variable, else the cross build's default.
std::string WindowsBinDir();
// The path of one tool, e.g. ToolPath("glyphload2").
std::string ToolPath(const std::string& tool);
// Empty when all three tools are there; else which one is missing.
std::string MissingTools();

using testsupport::FindOnPath;

struct WinePrefix {
    std::string path;                      // the prefix folder; empty when there is none
    std::string skipReason;                // what is absent for the tests to run
    std::string failure;                   // how making the prefix failed
    std::string winePath;                  // the wine launcher
    std::vector<std::string> environment;  // KEY=VALUE for every wine child
};

// The prefix of this test binary (made by WineEnvironment).
const WinePrefix& Prefix();

// $WINEPREFIX/dosdevices/com<n>: the device name COM<n> resolves to.
std::string DosDevicePath(int port);

// Makes the prefix: wineboot -i, then a lasting wine server with the system
// services started once, so that every tool run finds them up.
void MakePrefix();
// Ends the prefix's wine server and processes, and removes the folder.
void RemovePrefix();

}  // namespace winetest

// Skips the current test, with the reason, when the tools or Wine are
// absent (fails it when the Wine tier is required here); fails it when they
// are there but the prefix could not be made.
#define SKIP_WITHOUT_WINE()                                                                  \
    do {                                                                                     \
        SKIP_OR_FAIL_WHEN_ABSENT(::testsupport::WINE_TIER, ::winetest::Prefix().skipReason); \
        if (!::winetest::Prefix().failure.empty()) {                                         \
            FAIL() << ::winetest::Prefix().failure;                                          \
        }                                                                                    \
    } while (0)
