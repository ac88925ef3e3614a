// --serve in a build without the HTTP library: the station says so and ends
// with a usage error rather than run without what was asked for.
#include "station_serve.h"

struct StationServer::Impl {};

StationServer::StationServer() = default;
StationServer::~StationServer() = default;

bool StationServer::Start(const std::string&, int, std::string* error) {
    *error = "this build of glyphstation has no HTTP server (--serve is not available here)";
    return false;
}

int StationServer::Port() const {
    return 0;
}

void StationServer::Publish(std::shared_ptr<const ServedState>) {}

void StationServer::Stop() {}
