// What the USB tier's tests share: a test skipped or failed when the guest
// is absent or broken, guest commands whose trouble fails the test, and the
// station's JSON Lines records read back from the guest.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "qemu_guest.h"
#include "usb_adapter.h"

namespace usbtest {

class UsbTest : public testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_GUEST(testsupport::USB_TIER); }
    guesttest::GuestRun InGuest(const std::string& command, std::chrono::seconds bound = std::chrono::seconds(90)) {
        guesttest::GuestRun run = guesttest::RunInGuest(command, bound);
        EXPECT_EQ(run.trouble, "") << command;
        return run;
    }
    // The records of a JSON Lines file in the guest, in their order.
    std::vector<nlohmann::json> Records(const std::string& path) {
        std::vector<nlohmann::json> records;
        guesttest::GuestRun file = InGuest("cat " + path);
        size_t start = 0;
        for (size_t end; (end = file.out.find('\n', start)) != std::string::npos; start = end + 1) {
            records.push_back(nlohmann::json::parse(file.out.substr(start, end - start), nullptr, false));
            EXPECT_FALSE(records.back().is_discarded()) << file.out.substr(start, end - start);
        }
        return records;
    }
};

// Plugs the adapter or fails the test.
#define PLUG(adapter, ...) ASSERT_TRUE((adapter).Plug(__VA_ARGS__)) << (adapter).Error()

}  // namespace usbtest
