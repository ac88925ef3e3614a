// The --serve page in headless Chromium while boards run: its DOM, read live
// through the browser's debugging pipe (a page with an open event stream
// never finishes loading, so a dump of its DOM would never come), holds a
// tile for every slot and follows a board from arrival to its verdict and its
// removal without a reload. Without Chromium the test is skipped with the
// reason, unless GLYPH_REQUIRE_CHROMIUM is set: then it fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <thread>
#include <memory>

#include "child_process.h"
#include "cpusim_process.h"
#include "image_part.h"
#include "required_here.h"
#include "served_station.h"
#include "station_process.h"
#include "temp_folder.h"

namespace {
using namespace std::chrono_literals;
using nlohmann::json;

const char NOT_RUN[] = "Chromium test not run: ";

// Chromium with its debugging protocol on a pair of pipes: commands go in on
// its descriptor 3, answers and events come out of its descriptor 4, each
// message JSON ended by a NUL.
class Browser {
public:
    bool Start(const std::string& chromium, const std::string& profile) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return false;
        }
        // The shell puts the pipes' ends on 3 and 4, then becomes Chromium.
        std::string redirect = "exec \"$0\" \"$@\" 3<&" + std::to_string(in[0]) + " 4>&" + std::to_string(out[1]);
        bool started =
            process_.Start({"/bin/sh", "-c", redirect, chromium, "--headless", "--no-sandbox", "--disable-gpu",
                            "--no-first-run", "--disable-background-networking", "--disable-component-update",
                            "--disable-sync", "--remote-debugging-pipe", "--user-data-dir=" + profile, "about:blank"},
                           {"PATH=/usr/bin:/bin", "HOME=" + profile});
        close(in[0]);
        close(out[1]);
        toBrowser_ = in[1];
        fromBrowser_ = out[0];
        fcntl(toBrowser_, F_SETFD, FD_CLOEXEC);
        fcntl(fromBrowser_, F_SETFD, FD_CLOEXEC);
        return started;
    }
    ~Browser() {
        close(toBrowser_);
        close(fromBrowser_);
        process_.KillGroup();
    }

    // Sends a command and waits up to `bound` for its answer.
    json Call(const std::string& method, const json& params, const std::string& session = "",
              std::chrono::milliseconds bound = 20s) {
        json command = {{"id", ++lastId_}, {"method", method}, {"params", params}};
        if (!session.empty()) {
            command["sessionId"] = session;
        }
        std::string bytes = command.dump() + '\0';
        if (write(toBrowser_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            return json();
        }
        auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            for (size_t end; (end = pending_.find('\0')) != std::string::npos;) {
                json message = json::parse(pending_.substr(0, end), nullptr, false);
                pending_.erase(0, end + 1);
                if (message.is_object() && message.value("id", 0) == lastId_) {
                    return message;
                }
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fromBrowser_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return json();
            }
            char buffer[65536];
            ssize_t n = read(fromBrowser_, buffer, sizeof buffer);
            if (n <= 0) {
                return json();
            }
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }
    std::string Log() const { return process_.Stderr(); }

private:
    testsupport::ChildProcess process_;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int lastId_ = 0;
    std::string pending_;
};

// The tiles as the page shows them now: label -> state, and the header's counts.
struct Shown {
    std::map<std::string, std::string> tiles;
    // A tile's state, empty when there is no such tile.
    std::string Tile(const std::string& label) const {
        auto found = tiles.find(label);
        return found == tiles.end() ? "" : found->second;
    }
    std::string counts;
    std::string link;
};

const char READ_DOM[] =
    "JSON.stringify({tiles: Array.from(document.querySelectorAll('.slot')).map("
    "e => [e.querySelector('.label').textContent, e.getAttribute('data-state')]),"
    " counts: document.getElementById('counts').textContent,"
    " link: document.getElementById('link').textContent})";

bool ReadPage(Browser* browser, const std::string& session, Shown* shown) {
    json answer = browser->Call("Runtime.evaluate", {{"expression", READ_DOM}, {"returnByValue", true}}, session);
    const json* value = answer.contains("result") && answer["result"].contains("result")
                            ? &answer["result"]["result"]["value"]
                            : nullptr;
    if (value == nullptr || !value->is_string()) {
        return false;
    }
    json page = json::parse(value->get<std::string>(), nullptr, false);
    if (!page.is_object()) {
        return false;
    }
    shown->tiles.clear();
    for (const json& tile : page["tiles"]) {
        shown->tiles[tile[0].get<std::string>()] = tile[1].is_string() ? tile[1].get<std::string>() : "";
    }
    shown->counts = page["counts"];
    shown->link = page["link"];
    return true;
}

// Reads the page until `pred` holds, up to `bound`; the last reading in *shown.
template <class Pred>
bool WaitForPage(Browser* browser, const std::string& session, Shown* shown, Pred pred,
                 std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    do {
        if (ReadPage(browser, session, shown) && pred(*shown)) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::string Describe(const Shown& shown) {
    std::string text = "counts: " + shown.counts + "; link: " + shown.link + "; tiles:";
    for (const auto& tile : shown.tiles) {
        text += " " + tile.first + "=" + tile.second;
    }
    return text;
}

TEST(ServedPage, FollowsBoardsLiveInTheBrowser) {
    std::string chromium = testsupport::FindOnPath("chromium");
    SKIP_OR_FAIL_WHEN_ABSENT(
        testsupport::CHROMIUM_TIER,
        chromium.empty() ? std::string(NOT_RUN) + "chromium is not on PATH (Debian package chromium)" : std::string());
    std::string folder = testsupport::TempPath("by-path");
    mkdir(folder.c_str(), 0755);
    std::vector<std::string> slots = {folder + "/slot1", folder + "/slot2", folder + "/slot3"};
    StationProcess station;
    ASSERT_TRUE(station.Start({"--watch", "--settle", "0.2", "--job", "check1", "--serve", "0", "--log",
                               folder + "/records.jsonl", slots[0], slots[1], slots[2]},
                              {}));
    int port = ServedPort(&station, 10s);
    ASSERT_GT(port, 0) << station.Out() << station.Err();

    Browser browser;
    ASSERT_TRUE(browser.Start(chromium, folder + "/profile"));
    json target = browser.Call("Target.createTarget", {{"url", "http://127.0.0.1:" + std::to_string(port) + "/"}});
    ASSERT_TRUE(target.contains("result")) << target.dump() << browser.Log();
    json attached =
        browser.Call("Target.attachToTarget", {{"targetId", target["result"]["targetId"]}, {"flatten", true}});
    ASSERT_TRUE(attached.contains("result")) << attached.dump();
    std::string session = attached["result"]["sessionId"];

    // Every slot's tile, waiting for a board; the stream live.
    Shown shown;
    ASSERT_TRUE(WaitForPage(
        &browser, session, &shown,
        [&](const Shown& s) {
            return s.tiles.size() == 3 && s.link == "live" &&
                   std::all_of(slots.begin(), slots.end(), [&](const std::string& l) { return s.Tile(l) == "empty"; });
        },
        20s))
        << Describe(shown) << browser.Log();

    // A board that passes on slot 1 and one that fails on slot 3.
    auto board = std::make_unique<testsupport::CpusimProcess>();
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    ASSERT_TRUE(board->PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(board->Start({"--link", slots[0]})) << board->Error();
    auto failing = std::make_unique<testsupport::CpusimProcess>();
    part1[50 * IMAGE_BLOCK_SIZE + 3] ^= 0x21;
    ASSERT_TRUE(failing->PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(failing->Start({"--link", slots[2]})) << failing->Error();
    EXPECT_TRUE(WaitForPage(
        &browser, session, &shown,
        [&](const Shown& s) {
            return s.Tile(slots[0]) == "passed" && s.Tile(slots[1]) == "empty" && s.Tile(slots[2]) == "failed" &&
                   s.counts.find("passed 1") != std::string::npos && s.counts.find("failed 1") != std::string::npos;
        },
        20s))
        << Describe(shown) << station.Out();

    // Taken away: the page says so, still without a reload.
    board.reset();
    EXPECT_TRUE(WaitForPage(
        &browser, session, &shown, [&](const Shown& s) { return s.Tile(slots[0]) == "removed"; }, 10s))
        << Describe(shown);
    kill(station.Pid(), SIGINT);
    EXPECT_EQ(station.Wait(20s), 130) << station.Out() << station.Err();
}
}  // namespace
