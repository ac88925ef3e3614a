// Tells a connection that can never succeed as set up (no such data source,
// no such driver, a refused login, no such database) from an outage that
// may pass, and says the former in plain words.
#pragma once

#include <string>

// Plain words for a failed connect's SQLSTATE when it is a configuration
// error of `connection` ("no data source \"glyphrecrds\""); empty when the
// failure may be an outage that passes (a server down, a network cut).
std::string ConfigurationProblem(const std::string& sqlstate, const std::string& connection);
