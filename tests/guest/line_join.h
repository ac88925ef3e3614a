// A guest's line joined to a board on the host: socat between the socket
// QEMU listens on for one of the guest's lines (a UART's, a USB adapter's)
// and the board's pseudo-terminal. While the join lives the line carries the
// board's bytes; ending it closes QEMU's side of the line, which for a USB
// adapter is the adapter being pulled.
#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace guesttest {

// The socket of the guest's line NAME, as the tier's devices named it.
std::string LineSocket(const std::string& name);

class LineJoin {
public:
    LineJoin() = default;
    ~LineJoin();
    // False, with Error(), when socat did not start or did not connect.
    bool Join(const std::string& socket, const std::string& boardPty);
    // Ends socat; QEMU is given time to take the dropped connection.
    void End();
    const std::string& Error() const { return error_; }

private:
    std::unique_ptr<testsupport::ChildProcess> socat_;
    std::string error_;
};

}  // namespace guesttest
