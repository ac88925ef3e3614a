// The test server's life: a data folder made once by initdb and copied,
// pg_ctl to start and stop it, signals to freeze it, psql to look inside.
#include "pg_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "temp_folder.h"

namespace dbtest {
namespace {
namespace fs = std::filesystem;
using testsupport::RunBounded;
using testsupport::STILL_RUNNING;

// DriverPath searches these folders in this order and returns the first one that holds
// psqlodbcw.so. Each name fits in the fixed 48-character row.
const char DRIVER_DIRS[][48] = {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc"};

// The newest PostgreSQL's programs folder, or "".
std::string BinDir() {
    // A version's bin folder counts only if it has both initdb and pg_ctl. Among those, the path
    // that is greatest by plain string comparison wins. If /usr/lib/postgresql is missing, the
    // error code leaves the loop empty and "" is returned.
    std::string best;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        std::string bin = entry.path().string() + "/bin";
        if (fs::exists(bin + "/initdb") && fs::exists(bin + "/pg_ctl") && bin > best) {
            best = bin;
        }
    }
    return best;
}

bool AsRoot() {
    return geteuid() == 0;
}

// The command, run as the user `postgres` when we are root.
std::vector<std::string> AsServerUser(std::vector<std::string> command) {
    if (!AsRoot()) {
        return command;
    }
    // As root, the command is prefixed with runuser -u postgres -- so it runs as that user.
    // Otherwise it is returned unchanged.
    std::vector<std::string> wrapped{"/usr/sbin/runuser", "-u", "postgres", "--"};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

std::vector<std::string> Environment() {
    // This is the environment list handed to every child run in this file: a fixed PATH and the
    // C.UTF-8 locale that initdb's --locale also names.
    return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"};
}

bool GiveToServerUser(const std::string& path) {
    // Without root there is nothing to hand over, so this returns true. As root it returns false
    // when the user postgres is missing or chown fails.
    if (!AsRoot()) {
        return true;
    }
    const passwd* user = getpwnam("postgres");
    return user != nullptr && chown(path.c_str(), user->pw_uid, user->pw_gid) == 0;
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// initdb once per test binary: its data folder is copied for every server.
struct Template {
    // The template folder holds the password file and the initdb data. It is removed when the
    // static Template is destroyed at program exit.
    std::string dir;
    // Set at most once. Every later Start copies it as its own error.
    std::string error;
    ~Template() {
        std::error_code ec;
        if (!dir.empty()) {
            fs::remove_all(dir, ec);
        }
    }
};

const Template& TheTemplate() {
    // made and tried are statics, so the work is done on the first call only. Later calls return
    // the same folder or the same error without running initdb again.
    static Template made;
    static bool tried = false;
    if (tried) {
        return made;
    }
    tried = true;
    made.dir = testsupport::MakeTempFolder("glyph-pg-template");
    std::string pwfile = made.dir + "/pw";
    // The password file lives in the template folder and is handed to postgres too, because initdb
    // runs as that user and must read it.
    std::ofstream(pwfile) << PASSWORD << "\n";
    if (made.dir.empty() || !GiveToServerUser(made.dir) || !GiveToServerUser(pwfile)) {
        made.error = "cannot make a folder for the server";
        return made;
    }
    std::string output;
    // Socket logins are trusted while TCP logins need the SCRAM password, which is why Query
    // passes no password and Connection does. --no-sync skips flushing to disk, and the run is
    // bounded at 120 s.
    int status = RunBounded(AsServerUser({BinDir() + "/initdb", "-D", made.dir + "/data", "-U", USER,
                                          "--pwfile=" + pwfile, "--auth-local=trust", "--auth-host=scram-sha-256", "-E",
                                          "UTF8", "--locale=C.UTF-8", "--no-sync"}),
                            Environment(), std::chrono::seconds(120), &output);
    if (status != 0) {
        // Only the first 600 characters of initdb's output go into the message.
        made.error = "initdb failed (" + std::to_string(status) + "): " + output.substr(0, 600);
    }
    return made;
}
}  // namespace

std::string DriverPath() {
    for (const char* dir : DRIVER_DIRS) {
        std::string path = std::string(dir) + "/psqlodbcw.so";
        if (fs::exists(path)) {
            return path;
        }
    }
    return "";
}

std::string SkipReason() {
    // The checks run in order and return the first lack found. As root, both the user postgres and
    // runuser are required because AsServerUser relies on them.
    if (BinDir().empty()) {
        return "PostgreSQL's server programs are not installed (Debian package postgresql)";
    }
    if (DriverPath().empty()) {
        return "the PostgreSQL ODBC driver is not installed (Debian package odbc-postgresql)";
    }
    if (testsupport::FindOnPath("psql").empty()) {
        return "psql is not installed (Debian package postgresql-client)";
    }
    if (AsRoot() && (getpwnam("postgres") == nullptr || !fs::exists("/usr/sbin/runuser"))) {
        return "running as root, but there is no user postgres to run the server as";
    }
    return "";
}

PgServer::~PgServer() {
    // An immediate stop is sent whenever running_ is still set, including after a failed
    // StopImmediately. The whole folder, log included, is then removed, and removal errors are
    // ignored.
    if (running_) {
        Ctl({"stop", "-m", "immediate"});
    }
    std::error_code ec;
    if (!dir_.empty()) {
        fs::remove_all(dir_, ec);
    }
}

bool PgServer::Ctl(const std::vector<std::string>& arguments) {
    // -w makes pg_ctl wait for the action with its own 60 s limit. The outer 90 s bound is longer,
    // so that limit is reached first.
    std::vector<std::string> command{BinDir() + "/pg_ctl", "-D", dir_ + "/data", "-w", "-t", "60"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string output;
    int status = RunBounded(AsServerUser(command), Environment(), std::chrono::seconds(90), &output);
    if (status != 0) {
        // arguments[0] is the first word passed: "stop" for a stop, but "-l" for the start issued
        // by Restart.
        error_ = "pg_ctl " + arguments[0] + " failed (" + std::to_string(status) + "): " + output.substr(0, 600);
        return false;
    }
    return true;
}

bool PgServer::Start() {
    const Template& made = TheTemplate();
    if (!made.error.empty()) {
        error_ = made.error;
        return false;
    }
    // Each server gets its own folder and port. cp -a, run as the server user, copies the template
    // data with its owner and modes, so initdb is not repeated.
    dir_ = testsupport::MakeTempFolder("glyph-pg");
    port_ = FreePort();
    std::string output;
    if (dir_.empty() || port_ == 0 || !GiveToServerUser(dir_) ||
        RunBounded(AsServerUser({"/bin/cp", "-a", made.dir + "/data", dir_ + "/data"}), Environment(),
                   std::chrono::seconds(60), &output) != 0) {
        // All four failures land here, with cp's output if cp ran.
        error_ = "cannot copy the server's data folder: " + output;
        return false;
    }
    return Restart();
}

bool PgServer::Restart() {
    running_ = Ctl({"-l", dir_ + "/server.log", "-o",
                    "-k " + dir_ + " -p " + std::to_string(port_) + " -h 127.0.0.1 -c fsync=off", "start"});
    return running_;
}

bool PgServer::StopImmediately() {
    bool stopped = Ctl({"stop", "-m", "immediate"});
    // If the stop fails, running_ stays true and the destructor tries the stop again.
    running_ = !stopped;
    return stopped;
}

std::vector<pid_t> PgServer::Processes() const {
    std::vector<pid_t> pids;
    // The first value in postmaster.pid is the postmaster's pid. With no file or no positive
    // number, the list is empty and Freeze and Thaw do nothing.
    std::ifstream pidFile(dir_ + "/data/postmaster.pid");
    pid_t postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0) {
        return pids;
    }
    pids.push_back(postmaster);
    std::error_code ec;
    // Only direct children of the postmaster are collected, matched by the parent field of each
    // /proc/<pid>/stat.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The name in parentheses can hold spaces or ')', so parsing starts after the last ')'.
        // For example, "812 (postgres) S 800 ..." gives state 'S' and parent 800. Entries without
        // a stat file read an empty line and are skipped.
        size_t close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == postmaster) {
            pids.push_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
        }
    }
    return pids;
}

void PgServer::Freeze() {
    for (pid_t pid : Processes()) {
        kill(pid, SIGSTOP);
    }
}

void PgServer::Thaw() {
    for (pid_t pid : Processes()) {
        kill(pid, SIGCONT);
    }
}

std::string PgServer::Connection(const std::string& database, const std::string& password) const {
    return "Driver=" + DriverPath() + ";Servername=127.0.0.1;Port=" + std::to_string(port_) + ";Database=" + database +
           ";Uid=" + USER + ";Pwd=" + password;
}

std::string PgServer::Query(const std::string& database, const std::string& sql) const {
    std::string output;
    // Giving -h a folder makes psql use the trusted socket in dir_. -X ignores any psqlrc, and -At
    // with -F prints bare rows with fields joined by '|'. psql's exit status is dropped; only its
    // output is returned.
    RunBounded({testsupport::FindOnPath("psql"), "-X", "-q", "-h", dir_, "-p", std::to_string(port_), "-U", USER, "-d",
                database, "-At", "-F", "|", "-c", sql},
               Environment(), std::chrono::seconds(30), &output);
    return output;
}

bool PgServer::CreateDatabase(const std::string& name) {
    // Any output at all is taken as the failure text and stored in error_.
    std::string output = Query("postgres", "CREATE DATABASE " + name);
    if (!output.empty()) {
        error_ = output;
        return false;
    }
    return true;
}

}  // namespace dbtest
