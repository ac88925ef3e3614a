// glyphstation in the guest, over emulated FTDI-type adapters that the host
// plugs and pulls as a technician does: what --list and the record say of
// an adapter, a board served again by its serial number, the hands-free
// fixture's slot through arrivals and removals, adapters pulled in the
// middle of a load and of a check, and two adapters at once.
#include <string>
#include <thread>

#include "e2e_support.h"
#include "usb_fixture.h"

namespace usbtest {
namespace {
using namespace std::chrono_literals;
using guesttest::GuestRun;

// What the kernel reports of the device's place: the USB interface the
// tty sits under ("1-2:1.0").
std::string InterfaceOf(const std::string& tty) {
    GuestRun run = guesttest::RunInGuest("basename $(dirname $(readlink -f /sys/class/tty/" + tty + "/device))");
    return run.out.substr(0, run.out.find('\n'));
}

TEST_F(UsbTest, ListAndRecordCarryTheAdapterAsTheDriverReportsIt) {
    UsbAdapter adapter(0);
    // Paced as a fast UART, the check lasts seconds, so the station reads the
    // adapter while the tool holds it however slowly the guest runs.
    PLUG(adapter, "GLYLST01", {"--baud", "460800"});
    const std::string place = InterfaceOf(adapter.Tty());
    ASSERT_NE(place.find(":1.0"), std::string::npos) << place;

    // The timer as a real adapter of this kind comes (QEMU's emulation
    // reads 0 until set). No udev in the guest: the port is named by its
    // node.
    ASSERT_EQ(InGuest("echo 16 > /sys/bus/usb-serial/devices/" + adapter.Tty() + "/latency_timer").status, 0);
    GuestRun list = InGuest("glyphstation --list");
    EXPECT_EQ(list.status, 0) << list.err;
    const std::string line = adapter.Device() + "  usb 0403:6001 serial GLYLST01 at " + place +
                             ", latency timer 16 ms, QEMU QEMU USB SERIAL\n";
    EXPECT_NE(list.out.find(line), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("no USB serial device found"), std::string::npos) << list.out;

    GuestRun station = InGuest("glyphstation --job check1 --log /tmp/list.jsonl " + adapter.Device());
    EXPECT_EQ(station.status, 0) << station.out << station.err;
    std::vector<nlohmann::json> records = Records("/tmp/list.jsonl");
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& record = records[0];
    EXPECT_EQ(record.value("result", ""), "passed");
    EXPECT_EQ(record.value("device", ""), adapter.Device());
    const nlohmann::json expected = {{"vendor_id", "0403"},
                                     {"product_id", "6001"},
                                     {"manufacturer", "QEMU"},
                                     {"product", "QEMU USB SERIAL"},
                                     {"serial", "GLYLST01"},
                                     {"location", place},
                                     // Read while the tool holds the port, which it has set low.
                                     {"latency_ms", 1}};
    for (const auto& field : expected.items()) {
        EXPECT_EQ(record["adapter"].value(field.key(), nlohmann::json()), field.value())
            << field.key() << ": " << record.dump();
    }
}

TEST_F(UsbTest, TheFixtureServesEachArrivalOnceAndCountsASerialSeenAgain) {
    // One slot, served hands-free until three boards have passed: adapter A,
    // left in place, then B, then A again.
    ASSERT_EQ(guesttest::StartInGuest("watch",
                                      "glyphstation --watch --until 3 --settle 0.5 --job check1 "
                                      "--log /tmp/watch.jsonl /dev/ttyUSB0",
                                      180s)
                  .trouble,
              "");
    // An adapter there before the station looks would wait for a key.
    ASSERT_TRUE(guesttest::AwaitOutputInGuest("watch", "/dev/ttyUSB0 waiting for a board"));
    UsbAdapter adapter(0);
    const char* const serials[] = {"GLYWAT0A", "GLYWAT0B", "GLYWAT0A"};
    for (int arrival = 0; arrival < 3; ++arrival) {
        PLUG(adapter, serials[arrival]);
        ASSERT_TRUE(WaitUntil(1, &UsbAdapter::SessionsEnded, adapter, 60)) << serials[arrival] << " was not served";
        if (arrival == 0) {
            // Left in place past the settle time: not served again.
            std::this_thread::sleep_for(3s);
            EXPECT_EQ(adapter.SessionsEnded(), 1) << "a board left in place was served again";
        }
        if (arrival < 2) {
            ASSERT_TRUE(adapter.Pull()) << adapter.Error();
        }
    }
    GuestRun station = guesttest::FinishInGuest("watch", 60s);
    EXPECT_EQ(station.status, 0) << station.out << station.err;
    EXPECT_EQ(CountOccurrences(station.out, "/dev/ttyUSB0 board arrived"), 3) << station.out;
    std::vector<nlohmann::json> records = Records("/tmp/watch.jsonl");
    ASSERT_EQ(records.size(), 3u);
    const int repeats[] = {0, 0, 1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(records[k].value("result", ""), "passed") << records[k].dump();
        EXPECT_EQ(records[k].value("started_by", ""), "arrival") << records[k].dump();
        EXPECT_EQ(records[k]["adapter"].value("serial", ""), serials[k]) << records[k].dump();
        EXPECT_EQ(records[k].value("repeat", -1), repeats[k]) << records[k].dump();
    }
}

TEST_F(UsbTest, AnAdapterPulledMidLoadOrMidCheckFailsItsBoardAndTheSlotServesTheNext) {
    struct Case {
        const char* job;
        const char* tool;
        const char* serial;
    } cases[] = {{"load", "glyphload2", "GLYCUT01"}, {"check1", "glyphcheck1", "GLYCUT02"}};
    for (const Case& c : cases) {
        const std::string log = std::string("/tmp/cut-") + c.job + ".jsonl";
        ASSERT_EQ(guesttest::StartInGuest("cut",
                                          std::string("glyphstation --watch --until 1 --settle 0.5 --job ") + c.job +
                                              " --log " + log + " /dev/ttyUSB0",
                                          120s)
                      .trouble,
                  "");
        ASSERT_TRUE(guesttest::AwaitOutputInGuest("cut", "/dev/ttyUSB0 waiting for a board")) << c.job;
        UsbAdapter adapter(0);
        PLUG(adapter, c.serial, {"--baud", "115200"});
        ASSERT_TRUE(WaitUntil(10, &UsbAdapter::FramesSent, adapter, 60)) << c.tool << " did not get under way";
        ASSERT_TRUE(adapter.Pull()) << adapter.Error();
        // A fresh adapter in the same place.
        PLUG(adapter, "GLYNEW01");
        GuestRun station = guesttest::FinishInGuest("cut", 60s);
        EXPECT_EQ(station.status, 1) << c.job << ": " << station.out << station.err;
        EXPECT_EQ(CountOccurrences(station.out, "/dev/ttyUSB0 board arrived"), 2) << station.out;
        std::vector<nlohmann::json> records = Records(log);
        ASSERT_EQ(records.size(), 2u) << c.job;
        const nlohmann::json& cut = records[0];
        EXPECT_EQ(cut.value("result", ""), "failed") << cut.dump();
        EXPECT_EQ(cut["adapter"].value("serial", ""), c.serial) << cut.dump();
        ASSERT_EQ(cut["steps"].size(), 1u) << cut.dump();
        EXPECT_EQ(cut["steps"][0].value("tool", ""), c.tool) << cut.dump();
        // Pulled mid-job: not judged, so its step says it was removed.
        EXPECT_EQ(cut["steps"][0].value("outcome", ""), "removed") << cut.dump();
        EXPECT_NE(cut["steps"][0].value("reason", "").find("PORT ERROR"), std::string::npos) << cut.dump();
        EXPECT_EQ(records[1].value("result", ""), "passed") << records[1].dump();
        EXPECT_EQ(records[1]["adapter"].value("serial", ""), "GLYNEW01") << records[1].dump();
    }
}

TEST_F(UsbTest, TwoAdaptersInOneStationAtOnce) {
    UsbAdapter first(0);
    UsbAdapter second(1);
    PLUG(first, "GLYTWO0A");
    PLUG(second, "GLYTWO0B");
    GuestRun station = InGuest("glyphstation --log /tmp/two.jsonl " + first.Device() + " " + second.Device(), 180s);
    EXPECT_EQ(station.status, 0) << station.out << station.err;
    EXPECT_NE(station.out.find("2 passed, 0 failed"), std::string::npos) << station.out;
    for (UsbAdapter* adapter : {&first, &second}) {
        Bytes stored;
        EXPECT_TRUE(adapter->Board().ReadStoreFile(PART2_FILE_NAME, &stored));
        EXPECT_EQ(stored, PartBytes(IMAGE_PART2)) << adapter->Device();
    }
    std::vector<nlohmann::json> records = Records("/tmp/two.jsonl");
    ASSERT_EQ(records.size(), 2u);
    for (const nlohmann::json& record : records) {
        const std::string serial = record["adapter"].value("serial", "");
        const std::string device = record.value("device", "");
        EXPECT_EQ(device, serial == "GLYTWO0A" ? first.Device() : second.Device()) << record.dump();
        EXPECT_EQ(record.value("result", ""), "passed") << record.dump();
    }
}

}  // namespace
}  // namespace usbtest
