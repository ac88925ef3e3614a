// socat between a guest's line socket and a board's pseudo-terminal, waited
// for until it has connected both ends.
#include "line_join.h"

#include <chrono>
#include <thread>
#include <vector>

#include "qemu_guest.h"

namespace guesttest {

namespace {
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::FindOnPath;
using testsupport::STILL_RUNNING;
}  // namespace

std::string LineSocket(const std::string& name) {
    return Guest().folder + "/" + name + ".sock";
}

LineJoin::~LineJoin() {
    End();
}

void LineJoin::End() {
    if (socat_) {
        socat_->KillGroup();
        socat_.reset();
        // QEMU takes the dropped connection in its own time; the next join
        // must not reach it while it still holds this one.
        std::this_thread::sleep_for(300ms);
    }
}

bool LineJoin::Join(const std::string& socket, const std::string& boardPty) {
    End();
    socat_ = std::make_unique<ChildProcess>();
    if (!socat_->Start({FindOnPath("socat"), "-d", "-d", "UNIX-CONNECT:" + socket, "OPEN:" + boardPty + ",rawer"},
                       testsupport::OurEnvironment())) {
        error_ = "socat did not start: " + socat_->Error();
        socat_.reset();
        return false;
    }
    socat_->CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (socat_->Stderr().find("starting data transfer loop") == std::string::npos) {
        if (socat_->WaitForExit(0ms) != STILL_RUNNING || std::chrono::steady_clock::now() > deadline) {
            error_ = "socat did not join the line: " + socat_->Stderr();
            socat_.reset();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Let QEMU take the connection before the guest puts bytes on its line.
    std::this_thread::sleep_for(200ms);
    return true;
}

}  // namespace guesttest
