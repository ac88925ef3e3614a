// Configuration errors of a connection, by SQLSTATE, in plain words.
#include "connect_problem.h"

#include "connection_string.h"

namespace {
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}
}  // namespace

// A connection with no '=' is a bare data source name, and then only `dsn` is known. Example:
// "Driver={X};UID=u" gives an empty dsn and driver X.
std::string ConfigurationProblem(const std::string& sqlstate, const std::string& connection) {
    bool named = connection.find('=') == std::string::npos;
    std::string dsn = named ? connection : ConnectionAttribute(connection, "DSN");
    std::string driver = named ? "" : ConnectionAttribute(connection, "Driver");
    // When a DSN is given it is the one named, even if a driver is given too.
    if (sqlstate == "IM002") {
        // The driver manager found neither the data source nor the driver.
        if (!dsn.empty()) {
            return "no data source " + Quoted(dsn);
        }
        return driver.empty() ? "no data source or driver named in the connection"
                              : "no ODBC driver " + Quoted(driver);
    }
    if (sqlstate == "IM003") {
        return "the ODBC driver " + (driver.empty() ? std::string() : Quoted(driver) + " ") +
               "is installed but could not be loaded";
    }
    // Class 28 is invalid authorization. Only the first two characters are compared, so any code
    // of that class matches, while a shorter or empty state does not.
    if (sqlstate.compare(0, 2, "28") == 0) {
        std::string user = named ? "" : ConnectionAttribute(connection, "UID");
        return "the database refused the login" + (user.empty() ? std::string() : " of " + Quoted(user));
    }
    if (sqlstate == "3D000") {
        std::string database = named ? "" : ConnectionAttribute(connection, "Database");
        return database.empty() ? "the server has no such database" : "no database " + Quoted(database);
    }
    // Any other state, 08 connection failures included, is taken as a failure that may pass.
    return "";
}
