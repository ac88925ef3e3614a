// Serial ports from sysfs: a tty's device link leads into the device tree; a
// USB serial tty sits under its USB interface ("1-1.2:1.0"), which sits under
// the USB device ("1-1.2") whose attributes hold the ids and strings. Links are
// resolved inside the given root, as the kernel lays them out relatively.
#include "sysfs_ports.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

namespace {
namespace fs = std::filesystem;

// One sysfs attribute: its first line without the line end; empty when absent.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
    }
    return line;
}

std::string Lowercase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The driver's latency timer in ms, as the kernel writes it ("16").
std::optional<int> LatencyTimer(const fs::path& file) {
    std::string text = ReadAttribute(file);
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    int ms = std::stoi(text);
    return ms <= 255 ? std::optional<int>(ms) : std::nullopt;
}

// True when PATH lies strictly inside ROOT (both canonical).
bool Inside(const fs::path& path, const fs::path& root) {
    const std::string p = path.string();
    const std::string r = root.string();
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}
}  // namespace

PortIdentity SysfsTtyIdentity(const std::string& sysfsRoot, const std::string& ttyName) {
    PortIdentity identity;
    std::error_code error;
    fs::path root = fs::canonical(sysfsRoot, error);
    if (error || ttyName.empty() || ttyName.find('/') != std::string::npos) {
        return identity;
    }
    fs::path device = fs::canonical(root / "class" / "tty" / ttyName / "device", error);
    if (error) {
        return identity;  // a virtual console or a tty that is gone
    }
    fs::path below;  // the step just under the USB device: its interface
    for (fs::path node = device; Inside(node, root); below = node, node = node.parent_path()) {
        if (!fs::exists(node / "idVendor", error) || !fs::exists(node / "idProduct", error)) {
            continue;
        }
        identity.vendorId = Lowercase(ReadAttribute(node / "idVendor"));
        identity.productId = Lowercase(ReadAttribute(node / "idProduct"));
        identity.manufacturer = ReadAttribute(node / "manufacturer");
        identity.product = ReadAttribute(node / "product");
        identity.serial = ReadAttribute(node / "serial");
        // An adapter with several ports has one serial number for all of
        // them; the interface tells them apart.
        std::string interface = below.filename().string();
        identity.location = interface.find(':') != std::string::npos ? interface : node.filename().string();
        identity.latencyMs = LatencyTimer(device / "latency_timer");
        break;
    }
    return identity;
}

std::string SysfsTtyName(const std::string& sysfsRoot, unsigned major, unsigned minor) {
    std::error_code error;
    fs::path root = fs::canonical(sysfsRoot, error);
    if (error) {
        return std::string();
    }
    fs::path entry =
        fs::canonical(root / "dev" / "char" / (std::to_string(major) + ":" + std::to_string(minor)), error);
    // Only a tty: the same numbers might name another kind of device.
    if (error || !fs::exists(root / "class" / "tty" / entry.filename(), error)) {
        return std::string();
    }
    return entry.filename().string();
}

std::vector<ListedPort> SysfsListPorts(const std::string& sysfsRoot, const std::string& devRoot) {
    std::vector<ListedPort> ports;
    std::error_code error;
    std::map<std::string, size_t> byDevice;  // tty name -> index in ports
    for (fs::directory_iterator it(fs::path(sysfsRoot) / "class" / "tty", error), end; !error && it != end;
         it.increment(error)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        std::error_code missing;
        // No device link: a virtual console, the console or ptmx. A UART
        // type of 0: a port the driver reserved with no chip behind it.
        if (!fs::exists(entry / "device", missing) || ReadAttribute(entry / "type") == "0" ||
            !fs::exists(fs::path(devRoot) / name, missing)) {
            continue;
        }
        ListedPort port;
        port.name = (fs::path(devRoot) / name).string();
        port.device = name;
        port.identity = SysfsTtyIdentity(sysfsRoot, name);
        byDevice[name] = ports.size();
        ports.push_back(port);
    }
    // udev's by-path links: the first in name order stands for its tty.
    std::vector<fs::path> links;
    for (fs::directory_iterator it(fs::path(devRoot) / "serial" / "by-path", error), end; !error && it != end;
         it.increment(error)) {
        links.push_back(it->path());
    }
    std::sort(links.begin(), links.end());
    std::map<std::string, bool> named;
    for (const fs::path& link : links) {
        std::error_code broken;
        fs::path target = fs::canonical(link, broken);
        auto found = broken ? byDevice.end() : byDevice.find(target.filename().string());
        if (found != byDevice.end() && !named[found->first]) {
            ports[found->second].name = link.string();
            named[found->first] = true;
        }
    }
    std::sort(ports.begin(), ports.end(), [](const ListedPort& a, const ListedPort& b) { return a.name < b.name; });
    return ports;
}
