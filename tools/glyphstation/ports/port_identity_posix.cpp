// Ports on Linux: presence is one stat() of the path the tools open, links
// followed; identity and the list come from sysfs (sysfs_ports.cpp), reached
// through the device's numbers so that any name for it (COM<n>, a by-path
// link, /dev/ttyUSB0) leads to the same entry.
#include <sys/stat.h>
#include <cstdio>
#include <ctime>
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

DeviceLook LookAtDevice(const std::string& device) {
    DeviceLook look;
    struct stat name;
    struct stat target;
    if (lstat(device.c_str(), &name) != 0 || stat(device.c_str(), &target) != 0) {
        return look;
    }
    look.present = true;
    // A link made again, or a node made again for a new adapter (even with
    // the old name and numbers), has a new change time. Opening the port and
    // setting its line leave these alone.
    char text[160];
    std::snprintf(text, sizeof text, "%llx:%llx:%lld.%09ld/%llx:%llx:%lld.%09ld",
                  static_cast<unsigned long long>(name.st_dev), static_cast<unsigned long long>(name.st_ino),
                  static_cast<long long>(name.st_ctim.tv_sec), name.st_ctim.tv_nsec,
                  static_cast<unsigned long long>(target.st_rdev), static_cast<unsigned long long>(target.st_ino),
                  static_cast<long long>(target.st_ctim.tv_sec), target.st_ctim.tv_nsec);
    look.identity = text;
    return look;
}

std::string NotADeviceReason(const std::string& device) {
    struct stat info;
    if (stat(device.c_str(), &info) != 0 || S_ISCHR(info.st_mode)) {
        return "";
    }
    return S_ISDIR(info.st_mode)    ? "a directory, not a device"
           : S_ISREG(info.st_mode)  ? "a regular file, not a device"
           : S_ISFIFO(info.st_mode) ? "a named pipe, not a device"
           : S_ISSOCK(info.st_mode) ? "a socket, not a device"
           : S_ISBLK(info.st_mode)  ? "a disk (block device), not a serial port"
                                    : "not a device";
}

double SecondsSinceArrival(const std::string& device) {
    struct stat name;
    struct stat target;
    if (lstat(device.c_str(), &name) != 0 || stat(device.c_str(), &target) != 0) {
        return 0;
    }
    const timespec& newest =
        name.st_ctim.tv_sec > target.st_ctim.tv_sec ||
                (name.st_ctim.tv_sec == target.st_ctim.tv_sec && name.st_ctim.tv_nsec > target.st_ctim.tv_nsec)
            ? name.st_ctim
            : target.st_ctim;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    double ago = static_cast<double>(now.tv_sec - newest.tv_sec) + (now.tv_nsec - newest.tv_nsec) / 1e9;
    return ago > 0 ? ago : 0;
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

const char* LatencyTimerRemedy() {
    return "The tools ask the driver for a 1 ms latency timer while they run and put it back after; a driver that "
           "does not follow is set by root: echo 1 > /sys/class/tty/ttyUSB0/device/latency_timer (the adapter's "
           "tty in place of ttyUSB0).";
}
