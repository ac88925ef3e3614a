// The one rule for tiers that need what a machine may lack (Wine and the
// Windows build, QEMU and a kernel image, a PostgreSQL server with its ODBC
// driver, Chromium): run on their own, their tests skip
// with the reason; under a run that promises the tier (its GLYPH_REQUIRE_...
// variable set, as scripts/test sets them) the absence fails them instead.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// A tier: its name in messages and the variable that makes it required here.
struct Tier {
    const char* name;
    const char* requireVariable;
};

constexpr Tier WINE_TIER{"Wine", "GLYPH_REQUIRE_WINE"};
constexpr Tier UART_TIER{"UART", "GLYPH_REQUIRE_UART"};
constexpr Tier USB_TIER{"USB", "GLYPH_REQUIRE_USB"};
constexpr Tier DB_TIER{"Database", "GLYPH_REQUIRE_DB"};
constexpr Tier CHROMIUM_TIER{"Chromium", "GLYPH_REQUIRE_CHROMIUM"};

// True when the tier's variable is set and not empty.
bool Required(const Tier& tier);
// What a test reports when it fails because a required piece is absent.
std::string RequiredButAbsent(const Tier& tier, const std::string& reason);

// Runs the binary's tests (gtest initialised, its environments added). One
// ctest entry stands for the whole binary, so when every test skipped and
// none failed it prints "<name> tests not run: <reason>", which the entry's
// SKIP_REGULAR_EXPRESSION shows as skipped.
int RunTierTests(const Tier& tier, const std::function<std::string()>& skipReason);

}  // namespace testsupport

// Skips the current test with `absent` when it is not empty, or fails it when
// the tier is required here.
#define SKIP_OR_FAIL_WHEN_ABSENT(tier, absent)                                    \
    do {                                                                          \
        const std::string absentPiece_ = (absent);                                \
        if (!absentPiece_.empty()) {                                              \
            if (::testsupport::Required(tier)) {                                  \
                FAIL() << ::testsupport::RequiredButAbsent((tier), absentPiece_); \
            }                                                                     \
            GTEST_SKIP() << absentPiece_;                                         \
        }                                                                         \
    } while (0)
