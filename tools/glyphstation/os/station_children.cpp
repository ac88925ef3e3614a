// The parts of the children seam that do not depend on the system: taking a
// child's gathered output, and the environment it is started with.
#include <cctype>

#include "station_children_shared.h"

namespace {
// True when entry sets the same variable as setting. The name is setting up to its '=', and entry
// must hold '=' at that same place. With ignoreCase, "Path=x" matches "PATH=/bin". "PATHX=1" never
// matches, since its fifth character is not '='. A setting without '=' matches nothing.
bool SameName(const std::string& entry, const std::string& setting, bool ignoreCase) {
    size_t eq = setting.find('=');
    if (eq == std::string::npos || entry.size() <= eq || entry[eq] != '=') {
        return false;
    }
    for (size_t i = 0; i < eq; ++i) {
        char a = entry[i];
        char b = setting[i];
        if (ignoreCase) {
            a = static_cast<char>(std::toupper(static_cast<unsigned char>(a)));
            b = static_cast<char>(std::toupper(static_cast<unsigned char>(b)));
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}
}  // namespace

void TakeChildOutput(ChildProcess* child, std::string* out, std::string* err) {
    GatheredOutput* output = OutputOf(child);
    // Swapping hands the gathered text over without a copy. The clears then drop whatever the
    // caller's strings held, so the next call returns only output gathered after this one.
    out->swap(output->streams[0]);
    err->swap(output->streams[1]);
    output->streams[0].clear();
    output->streams[1].clear();
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& ours, const std::vector<std::string>& extra,
                                           bool ignoreCase) {
    std::vector<std::string> result;
    // An entry of ours is dropped whenever any extra setting names the same variable. All of extra
    // then follows the kept entries in its own order, so extra wins.
    for (const std::string& entry : ours) {
        bool replaced = false;
        for (const std::string& setting : extra) {
            replaced = replaced || SameName(entry, setting, ignoreCase);
        }
        if (!replaced) {
            result.push_back(entry);
        }
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}
