// Ports on Linux: presence is one stat() of the path the tools open, links
// followed; identity and the list come from sysfs (sysfs_ports.cpp), reached
// through the device's numbers so that any name for it (COM<n>, a by-path
// link, /dev/ttyUSB0) leads to the same entry.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "port_identity.h"
#include "sysfs_ports.h"

namespace {
const char* const SYSFS_ROOT = "/sys";
const char* const DEV_ROOT = "/dev";
}  // namespace

bool PortPresent(const std::string& device) {
    struct stat info;
    return stat(device.c_str(), &info) == 0;
}

PortIdentity IdentifyPort(const std::string& device) {
    struct stat info;
    if (stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return PortIdentity();
    }
    std::string name = SysfsTtyName(SYSFS_ROOT, major(info.st_rdev), minor(info.st_rdev));
    return name.empty() ? PortIdentity() : SysfsTtyIdentity(SYSFS_ROOT, name);
}

std::vector<ListedPort> ListSerialPorts() {
    return SysfsListPorts(SYSFS_ROOT, DEV_ROOT);
}
