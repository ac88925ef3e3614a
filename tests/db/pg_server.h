// A real PostgreSQL server for the database tests: made with initdb into a
// temporary folder (once per test binary, then copied for each server), run
// as the unprivileged user `postgres` because the server refuses root, with
// its unix socket in its folder and a free TCP port on 127.0.0.1. The ODBC
// driver is named by its library path, so no system ODBC setup is needed.
// Where PostgreSQL, the ODBC driver or the user are missing, the tests skip
// with the reason, unless GLYPH_REQUIRE_DB is set: then they fail.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dbtest {

// Empty when a server can be made here; else what is missing.
std::string SkipReason();

// The role the tests connect as, and its password (TCP asks for it).
inline constexpr char USER[] = "glyph";
inline constexpr char PASSWORD[] = "glyph-test-pw";

class PgServer {
public:
    PgServer() = default;
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;
    ~PgServer();  // stops the server and removes its folder

    // Makes and starts a server; false and Error() on failure.
    bool Start();
    // Stops it at once, as a crash would (pg_ctl stop -m immediate), and
    // starts it again on the same port and data.
    bool StopImmediately();
    bool Restart();
    // Stops every process of the server (SIGSTOP) and wakes them (SIGCONT).
    void Freeze();
    void Thaw();

    int Port() const { return port_; }
    const std::string& Error() const { return error_; }
    // The ODBC connection string for `database`, over TCP with the password.
    std::string Connection(const std::string& database, const std::string& password = PASSWORD) const;
    // A fresh, empty database.
    bool CreateDatabase(const std::string& name);
    // Runs SQL through psql over the socket; its output, rows as a|b lines.
    std::string Query(const std::string& database, const std::string& sql) const;

private:
    bool Ctl(const std::vector<std::string>& arguments);
    std::vector<pid_t> Processes() const;

    std::string dir_;
    int port_ = 0;
    std::string error_;
    bool running_ = false;
};

// The ODBC driver library (psqlodbcw.so) used by the tests.
std::string DriverPath();

}  // namespace dbtest
