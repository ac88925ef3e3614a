// The real tools in the guest on the kernel's ftdi_sio driver, through an
// emulated FTDI-type adapter on xHCI joined to a simulated board on the host:
// the whole job byte for byte, the adapter's latency timer held at 1 ms while
// a tool runs and given back after, and an adapter pulled in the middle of a
// transfer.
#include <cstdlib>
#include <sstream>
#include <string>

#include "console_texts.h"
#include "e2e_support.h"
#include "usb_fixture.h"

namespace usbtest {
namespace {
using namespace std::chrono_literals;
using guesttest::GuestRun;

const std::string PORT_GONE_END = MSG_PORT_ERROR + FAILURE_END;

TEST_F(UsbTest, TheWholeJobPassesByteForByteOverTtyUsb) {
    UsbAdapter adapter(0);
    PLUG(adapter, "GLYJOB01");
    GuestRun load = InGuest("glyphload2 " + adapter.Device());
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, AckLines(0, 68) + WRITTEN_END);
    EXPECT_EQ(load.err, "");
    Bytes stored;
    ASSERT_TRUE(adapter.Board().ReadStoreFile(PART2_FILE_NAME, &stored));
    EXPECT_EQ(stored, PartBytes(IMAGE_PART2));

    struct Check {
        const char* tool;
        const ImagePart& part;
    } checks[] = {{"glyphcheck2", IMAGE_PART2}, {"glyphcheck1", IMAGE_PART1}};
    for (const Check& check : checks) {
        GuestRun run = InGuest(std::string(check.tool) + " " + adapter.Device());
        EXPECT_EQ(run.status, 0) << check.tool << ": " << run.err;
        EXPECT_EQ(run.out, VerifierLines(check.part, PartBytes(check.part)) + VERIFIED_END) << check.tool;
        EXPECT_EQ(run.err, "") << check.tool;
    }
}

TEST_F(UsbTest, TheLatencyTimerIsOneWhileEachToolRunsAndAsItWasAfter) {
    // Paced, so that a tool is still at work when its fifth line is out.
    UsbAdapter adapter(0);
    PLUG(adapter, "GLYLAT01", {"--baud", "460800"});
    const std::string timer = "/sys/bus/usb-serial/devices/" + adapter.Tty() + "/latency_timer";
    // As udev leaves an adapter for the group dialout; a timer not at the
    // driver's default, so that "as it was" is told from a reset.
    ASSERT_EQ(InGuest("chgrp dialout " + adapter.Device() + " && chmod 660 " + adapter.Device() + " && echo 7 > " +
                      timer + " && cat " + timer)
                  .out,
              "7\n");
    for (const char* tool : {"glyphload2", "glyphcheck2", "glyphcheck1"}) {
        GuestRun run =
            InGuest(": >/tmp/lt.out; su -s /bin/sh tester -c " +
                    guesttest::ShellQuote(std::string(tool) + " " + adapter.Device()) +
                    " >/tmp/lt.out 2>/tmp/lt.err & tool=$!; "
                    "while [ $(wc -l </tmp/lt.out) -lt 5 ] && kill -0 $tool 2>/dev/null; do sleep 0.02; done; "
                    "during=$(cat " +
                    timer +
                    "); wait $tool; status=$?; "
                    "echo \"$during $(cat " +
                    timer + ") $status\"; cat /tmp/lt.err >&2");
        EXPECT_EQ(run.out, "1 7 0\n") << tool << " (the timer while it ran, after it, its exit status): " << run.err;
    }
}

TEST_F(UsbTest, AnAdapterPulledMidTransferEndsTheToolWithinASecond) {
    struct Case {
        const char* tool;
        const char* serial;
    } cases[] = {{"glyphload2", "GLYPUL01"}, {"glyphcheck1", "GLYPUL02"}};
    for (const Case& c : cases) {
        UsbAdapter adapter(0);
        // Paced at the real line rate, so that the transfer is under way
        // when the adapter goes.
        PLUG(adapter, c.serial, {"--baud", "115200"});
        const std::string device = adapter.Device();
        // The guest notes when the device's node went and when the tool
        // ended, on its own clock.
        ASSERT_EQ(
            guesttest::StartInGuest("pulled",
                                    "(while [ -e " + device +
                                        " ]; do sleep 0.005; done; cut -d\" \" -f1 /proc/uptime >/tmp/gone) & "
                                        "GLYPH_RESULT=stderr " +
                                        std::string(c.tool) + " " + device +
                                        "; status=$?; cut -d\" \" -f1 /proc/uptime >/tmp/ended; wait; exit $status",
                                    120s)
                .trouble,
            "");
        ASSERT_TRUE(WaitUntil(10, &UsbAdapter::FramesSent, adapter, 60)) << c.tool << " did not get under way";
        ASSERT_TRUE(adapter.Pull()) << adapter.Error();
        GuestRun run = guesttest::FinishInGuest("pulled", 30s);
        EXPECT_EQ(run.trouble, "");
        EXPECT_EQ(run.status, 1) << c.tool;
        EXPECT_EQ(Tail(run.out, 3), PORT_GONE_END) << c.tool;
        EXPECT_NE(run.err.find("glyph-result: outcome=failed kind=port-gone"), std::string::npos) << c.tool << run.err;
        std::istringstream times(InGuest("cat /tmp/gone /tmp/ended").out);
        double gone = 0;
        double ended = 0;
        ASSERT_TRUE(times >> gone >> ended) << c.tool;
        EXPECT_LT(ended - gone, 1.0) << c.tool << ": the node went at " << gone << " s, the tool ended at " << ended;
    }
}

}  // namespace
}  // namespace usbtest
