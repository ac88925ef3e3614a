// Configuration errors of a connection, by SQLSTATE, in plain words.
#include "connect_problem.h"

#include <cctype>

namespace {
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The value of `key` in an ODBC connection string ("Driver={X};DSN=y"),
// braces taken off; empty when absent.
std::string Attribute(const std::string& connection, const std::string& key) {
    size_t at = 0;
    while (at < connection.size()) {
        size_t end = connection.find(';', at);
        size_t equals = connection.find('=', at);
        if (end == std::string::npos) {
            end = connection.size();
        }
        if (equals != std::string::npos && equals < end) {
            std::string name = connection.substr(at, equals - at);
            while (!name.empty() && name.front() == ' ') {
                name.erase(0, 1);
            }
            std::string value = connection.substr(equals + 1, end - equals - 1);
            if (!value.empty() && value.front() == '{') {
                size_t close = connection.find('}', equals + 1);
                if (close != std::string::npos) {
                    value = connection.substr(equals + 2, close - equals - 2);
                    end = connection.find(';', close);
                    if (end == std::string::npos) {
                        end = connection.size();
                    }
                }
            }
            if (Lower(name) == Lower(key)) {
                return value;
            }
        }
        at = end + 1;
    }
    return "";
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}
}  // namespace

std::string ConfigurationProblem(const std::string& sqlstate, const std::string& connection) {
    bool named = connection.find('=') == std::string::npos;
    std::string dsn = named ? connection : Attribute(connection, "DSN");
    std::string driver = named ? "" : Attribute(connection, "Driver");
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
    if (sqlstate.compare(0, 2, "28") == 0) {
        std::string user = named ? "" : Attribute(connection, "UID");
        return "the database refused the login" + (user.empty() ? std::string() : " of " + Quoted(user));
    }
    if (sqlstate == "3D000") {
        std::string database = named ? "" : Attribute(connection, "Database");
        return database.empty() ? "the server has no such database" : "no database " + Quoted(database);
    }
    return "";
}
