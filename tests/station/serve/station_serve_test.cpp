// glyphstation --serve with simulated boards: the state served at a round's
// end against its records, an event for every verdict and the alert after
// three failures in a row, the refusals (methods, paths, malformed requests),
// the event stream's framing for HTTP/1.1 and 1.0, hostile clients that hold
// up neither the boards nor other clients, and the loopback address by
// default. Every client connects to 127.0.0.1 only.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "cpusim_process.h"
#include "image_part.h"
#include "json_lines.h"
#include "served_station.h"
#include "station_process.h"
#include "temp_folder.h"

namespace {
using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::CpusimProcess;

// A board holding part 1, one byte wrong in block 51 when `wrong`; at
// `link` when given (its arrival in a fixture).
std::unique_ptr<CpusimProcess> Board(bool wrong, const std::string& link = "") {
    auto board = std::make_unique<CpusimProcess>();
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    if (wrong) {
        part1[50 * IMAGE_BLOCK_SIZE + 3] ^= 0x21;
    }
    EXPECT_TRUE(board->PutStoreFile(PART1_FILE_NAME, part1));
    std::vector<std::string> options;
    if (!link.empty()) {
        options = {"--link", link};
    }
    EXPECT_TRUE(board->Start(options)) << board->Error();
    return board;
}

std::string NewFolder(const std::string& name) {
    std::string folder = testsupport::TempPath(name);
    mkdir(folder.c_str(), 0755);
    return folder;
}

// The slot events of `label`, in order.
std::vector<json> SlotEvents(const std::vector<json>& events, const std::string& label) {
    std::vector<json> found;
    for (const json& event : events) {
        if (event.value("type", "") == "slot" && event.value("label", "") == label) {
            found.push_back(event["slot"]);
        }
    }
    return found;
}

// True when a slot event says board `board` of `label` ended with `result`.
bool HasVerdict(const std::vector<json>& events, const std::string& label, int board, const std::string& result) {
    for (const json& slot : SlotEvents(events, label)) {
        if (slot["board"] == board && slot["result"] == result) {
            return true;
        }
    }
    return false;
}

TEST(ServedRound, StateAtTheRoundsEndMatchesTheRecords) {
    auto good = Board(false);
    auto bad = Board(true);
    std::string log = testsupport::TempPath("records.jsonl");
    StationProcess station;
    ASSERT_TRUE(station.Start({"--again", "--serve", "0", "--job", "check1", "--log", log, "21-23"},
                              {"COM21=" + good->PtyPath(), "COM22=" + bad->PtyPath(), "COM23=/dev/glyph-no-such-board"},
                              "C.UTF-8", "", false));
    int port = ServedPort(&station, 10s);
    ASSERT_GT(port, 0) << station.Out() << station.Err();
    ASSERT_TRUE(station.WaitForOutput("Enter: next boards on the same ports, q: end", 1, 30s)) << station.Out();

    HttpAnswer answer = Get(port, "/api/state");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "application/json");
    json state = json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(state.is_object()) << answer.body;

    std::map<std::string, json> records;
    for (const json& record : testsupport::JsonLinesIn(log)) {
        records["COM" + record["port"].get<std::string>()] = record;
    }
    ASSERT_EQ(records.size(), 3u);
    // The state of each slot, beside what its record says.
    const struct {
        const char* label;
        const char* state;
    } expected[] = {{"COM21", "passed"}, {"COM22", "failed"}, {"COM23", "no-port"}};
    ASSERT_EQ(state["slots"].size(), 3u) << state.dump(1);
    for (size_t i = 0; i < 3; ++i) {
        const json& slot = state["slots"][i];
        const json& record = records[expected[i].label];
        const json& step = record["steps"][0];
        EXPECT_EQ(slot["label"], expected[i].label);
        EXPECT_EQ(slot["port"], record["port"]);
        EXPECT_EQ(slot["state"], expected[i].state);
        EXPECT_EQ(slot["step"], step["tool"]);
        EXPECT_EQ(slot["blocks"], step["blocks"]) << expected[i].label;
        EXPECT_EQ(slot["reason"], step["reason"]) << expected[i].label;
    }
    EXPECT_EQ(state["slots"][1]["reason"], "VERIFY : NG at block 51");
    EXPECT_EQ(state["counts"], (json{{"passed", 1}, {"failed", 1}, {"no_port", 1}, {"interrupted", 0}}));
    EXPECT_EQ(state["yield"], 50);
    EXPECT_EQ(state["records"]["ok"], true);
    EXPECT_EQ(state["database"], nullptr);
    EXPECT_EQ(state["station"], records["COM21"]["station"]);

    ASSERT_TRUE(station.SendLastInput("q\n"));
    EXPECT_EQ(station.Wait(20s), 1) << station.Out() << station.Err();
}

TEST(ServedFixture, AnEventForEveryVerdictAndAnAlertAfterThreeFailuresInARow) {
    std::string folder = NewFolder("by-path");
    std::string slot1 = folder + "/slot1";
    std::string slot2 = folder + "/slot2";
    StationProcess station;
    ASSERT_TRUE(station.Start({"--watch", "--settle", "0.2", "--job", "check1", "--serve", "0", "--log",
                               folder + "/records.jsonl", slot1, slot2},
                              {}));
    int port = ServedPort(&station, 10s);
    ASSERT_GT(port, 0) << station.Out() << station.Err();
    ASSERT_TRUE(station.WaitForOutput(slot2 + " waiting for a board\n", 1, 10s)) << station.Out();
    EventStream stream(port);
    // The whole state comes first: both slots waiting for a board.
    ASSERT_TRUE(stream.WaitFor(
        [](const std::vector<json>& events) { return !events.empty() && events[0]["type"] == "state"; }, 5s))
        << (stream.Unparsed().empty() ? "" : stream.Unparsed()[0]);
    json first = stream.Events()[0]["state"];
    ASSERT_EQ(first["slots"].size(), 2u);
    EXPECT_EQ(first["slots"][0]["state"], "empty");
    EXPECT_EQ(first["slots"][1]["label"], slot2);

    auto good = Board(false, slot1);
    for (int board = 1; board <= 3; ++board) {
        auto failing = Board(true, slot2);
        ASSERT_TRUE(
            stream.WaitFor([&](const std::vector<json>& e) { return HasVerdict(e, slot2, board, "failed"); }, 20s))
            << station.Out();
        failing.reset();
        ASSERT_TRUE(stream.WaitFor(
            [&](const std::vector<json>& events) {
                std::vector<json> slot = SlotEvents(events, slot2);
                return !slot.empty() && slot.back()["state"] == "removed" && slot.back()["board"] == board;
            },
            10s))
            << station.Out();
    }
    ASSERT_TRUE(stream.WaitFor([&](const std::vector<json>& e) { return HasVerdict(e, slot1, 1, "passed"); }, 20s))
        << station.Out();

    // Every event is a JSON object of a known kind; a slot event names its slot.
    std::vector<json> events = stream.Events();
    EXPECT_TRUE(stream.Unparsed().empty()) << stream.Unparsed()[0];
    for (const json& event : events) {
        std::string type = event.value("type", "");
        EXPECT_TRUE(type == "state" || type == "slot" || type == "station" || type == "progress") << event.dump();
        if (type == "slot") {
            EXPECT_EQ(event["label"], event["slot"]["label"]);
        }
    }
    // The first board on slot 2 went through every state, in order, until it was taken away.
    std::vector<std::string> states;
    for (const json& slot : SlotEvents(events, slot2)) {
        if (states.empty() || states.back() != slot["state"]) {
            states.push_back(slot["state"]);
        }
        if (slot["state"] == "removed") {
            break;
        }
    }
    EXPECT_EQ(states, (std::vector<std::string>{"settling", "running", "failed", "removed"}));
    for (int board = 1; board <= 3; ++board) {
        for (const json& slot : SlotEvents(events, slot2)) {
            if (slot["board"] == board && slot["state"] == "failed") {
                EXPECT_EQ(slot["reason"], "VERIFY : NG at block 51");
                EXPECT_EQ(slot["failures_in_a_row"], board);
            }
        }
    }

    // The alert: in the served state, in a station event, and in the plain lines.
    std::string alert = slot2 + " failed 3 boards in a row";
    json state = json::parse(Get(port, "/api/state").body, nullptr, false);
    EXPECT_EQ(state["alerts"], json::array({alert})) << state.dump(1);
    EXPECT_EQ(state["counts"]["passed"], 1);
    EXPECT_EQ(state["counts"]["failed"], 3);
    bool alertEvent = false;
    for (const json& event : events) {
        alertEvent = alertEvent || (event["type"] == "station" && event["alerts"] == json::array({alert}));
    }
    EXPECT_TRUE(alertEvent);
    EXPECT_NE(station.Out().find("alert: " + alert + "\n"), std::string::npos) << station.Out();

    kill(station.Pid(), SIGINT);
    EXPECT_EQ(station.Wait(20s), 130) << station.Out() << station.Err();
}

// What the server answers a request sent whole.
int AnswerStatus(int port, const std::string& request, std::string* answer = nullptr) {
    RawConnection connection(port);
    EXPECT_TRUE(connection.Connected());
    connection.Send(request);
    bool closed = false;
    std::string got = connection.ReadUntilClosed(5s, &closed);
    EXPECT_TRUE(closed) << "one request per connection: " << request.substr(0, 40);
    if (answer != nullptr) {
        *answer = got;
    }
    return StatusOf(got);
}

// A station watching one empty slot, serving on any port: the port, 0 when
// it did not come to serve.
int ServeAnEmptySlot(StationProcess* station) {
    std::string folder = NewFolder("by-path");
    if (!station->Start({"--watch", "--job", "check1", "--serve", "0", folder + "/slot"}, {})) {
        return 0;
    }
    return ServedPort(station, 10s);
}

TEST(ServedFixture, ReadOnlyAndNothingFromDisk) {
    StationProcess station;
    int port = ServeAnEmptySlot(&station);
    ASSERT_GT(port, 0) << station.Out() << station.Err();
    const struct {
        std::string request;
        int status;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 200},
        {"GET /api/state?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", 200},
        {"HEAD /api/state HTTP/1.1\r\nHost: a\r\n\r\n", 200},
        {"GET /api/state HTTP/1.0\r\n\r\n", 200},
        {"POST /api/state HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", 405},
        {"PUT / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", 405},
        {"DELETE /api/events HTTP/1.1\r\nHost: a\r\n\r\n", 405},
        {"PATCH /api/state HTTP/1.1\r\nHost: a\r\n\r\n", 405},
        {"OPTIONS / HTTP/1.1\r\nHost: a\r\n\r\n", 405},
        {"POST /nope HTTP/1.1\r\nHost: a\r\nContent-Length: 100000000\r\n\r\n", 405},
        {"GET /nope HTTP/1.1\r\nHost: a\r\n\r\n", 404},
        {"GET /api HTTP/1.1\r\nHost: a\r\n\r\n", 404},
        {"GET /../../../etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 404},
        {"GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n", 404},
        {"HELLO\r\n\r\n", 400},
        {"GET\r\n\r\n", 400},
        {"GET / HTTP/1.1 more\r\n\r\n", 400},
        {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        std::string answer;
        EXPECT_EQ(AnswerStatus(port, c.request, &answer), c.status) << c.request.substr(0, 60);
        EXPECT_EQ(answer.find("root:"), std::string::npos);
        if (c.status == 405) {
            EXPECT_NE(answer.find("Allow: GET, HEAD"), std::string::npos) << answer;
        }
    }
    // The page stands alone: nothing it loads comes from elsewhere.
    HttpAnswer page = Get(port, "/");
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("new EventSource(\"/api/events\")"), std::string::npos);
    for (const char* outside : {"http://", "https://", "src=", "href=", "@import", "url("}) {
        EXPECT_EQ(page.body.find(outside), std::string::npos) << outside;
    }
    kill(station.Pid(), SIGINT);
    EXPECT_EQ(station.Wait(20s), 130) << station.Out() << station.Err();
}

// An event stream comes in chunks to a client of HTTP/1.1, and to one of
// 1.0, which knows no chunks, as plain bytes until the close.
TEST(ServedFixture, EventStreamsInChunksOnlyToHttp11) {
    StationProcess station;
    int port = ServeAnEmptySlot(&station);
    ASSERT_GT(port, 0) << station.Out() << station.Err();
    const struct {
        const char* version;
        bool chunked;
    } cases[] = {{"1.1", true}, {"1.0", false}};
    for (const auto& c : cases) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.Send(std::string("GET /api/events HTTP/") + c.version + "\r\nHost: a\r\n\r\n"));
        bool closed = false;
        std::string got = connection.ReadUntilClosed(1s, &closed);
        EXPECT_FALSE(closed) << c.version;
        EXPECT_EQ(StatusOf(got), 200) << got;
        size_t body = got.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << got;
        EXPECT_EQ(got.find("Transfer-Encoding: chunked\r\n") < body, c.chunked) << got;
        // The first chunk's size in hex on a line of its own, or the event itself.
        std::string first = got.substr(body + 4, got.find('\n', body + 4) - body - 4);
        if (c.chunked) {
            EXPECT_EQ(first.find_first_not_of("0123456789abcdefABCDEF\r"), std::string::npos) << first;
        } else {
            EXPECT_EQ(first, "retry: 1000") << got;
        }
        EXPECT_NE(got.find("retry: 1000\ndata: {\"type\":\"state\""), std::string::npos) << got;
    }
    kill(station.Pid(), SIGINT);
    EXPECT_EQ(station.Wait(20s), 130) << station.Out() << station.Err();
}

// The listening socket of `port` in /proc/net/tcp and tcp6: its local
// address in the kernel's hex ("0100007F" is 127.0.0.1); empty when none.
std::vector<std::string> ListeningAddresses(int port) {
    std::vector<std::string> found;
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slotNumber, local, remote, state;
            fields >> slotNumber >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == portHex) {
                found.push_back(local.substr(0, local.size() - 5));
            }
        }
    }
    return found;
}

TEST(ServedFixture, ServesOnLoopbackOnlyUnlessAnAddressIsGiven) {
    const struct {
        std::string serve;
        std::string listening;
    } cases[] = {{"0", "0100007F"}, {"127.0.0.1:0", "0100007F"}};
    for (const auto& c : cases) {
        std::string folder = NewFolder("by-path");
        StationProcess station;
        ASSERT_TRUE(station.Start({"--watch", "--job", "check1", "--serve", c.serve, folder + "/slot"}, {}));
        int port = ServedPort(&station, 10s);
        ASSERT_GT(port, 0) << station.Out() << station.Err();
        EXPECT_EQ(ListeningAddresses(port), std::vector<std::string>{c.listening}) << c.serve;
        kill(station.Pid(), SIGINT);
        EXPECT_EQ(station.Wait(20s), 130) << station.Out() << station.Err();
    }
    // A port that is taken, and one that is malformed: a usage error, no board started.
    StationProcess holder;
    std::string folder = NewFolder("by-path");
    ASSERT_TRUE(holder.Start({"--watch", "--job", "check1", "--serve", "0", folder + "/slot"}, {}));
    int taken = ServedPort(&holder, 10s);
    ASSERT_GT(taken, 0);
    for (const std::string& serve : {std::to_string(taken), std::string("70000"), std::string("web")}) {
        StationResult result = RunStation({"--watch", "--serve", serve, folder + "/other"}, {}, 20s);
        EXPECT_EQ(result.status, 2) << serve << result.out;
        EXPECT_NE(result.err.find("serve"), std::string::npos) << result.err;
    }
    kill(holder.Pid(), SIGINT);
    EXPECT_EQ(holder.Wait(20s), 130);
}

TEST(ServedFixture, HostileClientsHoldUpNeitherTheBoardsNorOtherClients) {
    std::string folder = NewFolder("by-path");
    std::string slot = folder + "/slot";
    StationProcess station;
    ASSERT_TRUE(station.Start(
        {"--watch", "--settle", "0.2", "--job", "check1", "--serve", "0", "--log", folder + "/records.jsonl", slot},
        {}));
    int port = ServedPort(&station, 10s);
    ASSERT_GT(port, 0) << station.Out() << station.Err();

    // Hundreds of connections that send nothing, and streams never read.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port));
    }
    std::vector<std::unique_ptr<RawConnection>> stuck;
    for (int i = 0; i < 8; ++i) {
        stuck.push_back(std::make_unique<RawConnection>(port));
        stuck.back()->ShrinkReceiveBuffer();
        stuck.back()->Send("GET /api/events HTTP/1.1\r\nHost: a\r\n\r\n");
    }
    // A header a byte a second, one of 100 KB, and random bytes: each is
    // answered with a refusal or let go, on threads of their own.
    struct Hostile {
        std::string name;
        bool closed = false;
        std::string answer;
    };
    std::vector<Hostile> hostile = {
        {"a byte a second", false, ""}, {"100 KB header", false, ""}, {"random bytes", false, ""}};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        RawConnection c(port);
        std::string request = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
        for (size_t i = 0; i < request.size() && c.Send(request.substr(i, 1)); ++i) {
            std::this_thread::sleep_for(1s);
            if (i == 5) {
                break;  // long enough to be let go; a bound for the test
            }
        }
        hostile[0].answer = c.ReadUntilClosed(5s, &hostile[0].closed);
    });
    threads.emplace_back([&] {
        RawConnection c(port);
        c.Send("GET / HTTP/1.1\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n");
        hostile[1].answer = c.ReadUntilClosed(5s, &hostile[1].closed);
    });
    threads.emplace_back([&] {
        RawConnection c(port);
        std::mt19937 random(7);
        std::string bytes(64 * 1024, '\0');
        for (char& b : bytes) {
            b = static_cast<char>(random());
        }
        c.Send(bytes);
        hostile[2].answer = c.ReadUntilClosed(5s, &hostile[2].closed);
    });

    // Meanwhile a board arrives and passes, and ordinary requests answer
    // within a second each.
    auto board = Board(false, slot);
    for (int i = 0; i < 5; ++i) {
        HttpAnswer answer = Get(port, "/api/state", 1s);
        EXPECT_EQ(answer.status, 200) << "request " << i;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(station.WaitForOutput(slot + " passed in ", 1, 20s)) << station.Out();
    for (std::thread& t : threads) {
        t.join();
    }
    for (const Hostile& h : hostile) {
        EXPECT_TRUE(h.closed) << h.name;
        EXPECT_NE(StatusOf(h.answer), 200) << h.name;
    }
    // The idle connections were let go by the server.
    for (size_t i = 0; i < idle.size(); i += 50) {
        bool closed = false;
        idle[i]->ReadUntilClosed(5s, &closed);
        EXPECT_TRUE(closed) << "idle connection " << i;
    }
    json state = json::parse(Get(port, "/api/state").body, nullptr, false);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["slots"][0]["result"], "passed");
    kill(station.Pid(), SIGINT);
    EXPECT_EQ(station.Wait(20s), 130) << station.Out() << station.Err();
}
}  // namespace
