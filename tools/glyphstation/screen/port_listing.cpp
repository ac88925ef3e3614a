// --list: asks the port_identity seam and lays out its answers, one port a
// line.
#include "port_listing.h"

#include <algorithm>

#include "latency_advice.h"
#include "display_text.h"
#include "text_ends.h"

// Builds the text in a fixed order: ids, serial, location, latency timer, then the device's own
// strings. A USB identity with only a product "X" and no manufacturer gets ", X", because the
// blank between the two strings is added only when the manufacturer is there.
std::string DescribeIdentity(const PortIdentity& identity) {
    if (!identity.IsUsb()) {
        return "not USB";
    }
    std::string text = "usb " + identity.vendorId + ":" + identity.productId;
    text += identity.serial.empty() ? " no serial" : " serial " + identity.serial;
    if (!identity.location.empty()) {
        text += " at " + identity.location;
    }
    if (identity.latencyMs) {
        text += ", latency timer " + std::to_string(*identity.latencyMs) + " ms";
    }
    std::string strings = identity.manufacturer;
    if (!identity.product.empty()) {
        strings += (strings.empty() ? "" : " ") + identity.product;
    }
    if (!strings.empty()) {
        text += ", " + strings;
    }
    return text;
}

// Two passes: the first makes every shown name and finds the widest, so that the second can pad
// each name to that one width and the identities start in one column.
std::string PortListText(const std::vector<ListedPort>& ports) {
    std::vector<std::string> names;
    size_t width = 0;
    for (const ListedPort& port : ports) {
        // The device is left out when it is empty or ends the name after a slash: a name
        // "/dev/ttyUSB0" with device "ttyUSB0" shows alone, while a name "A1" with that device
        // shows as "A1 (ttyUSB0)".
        bool saysDevice = port.device.empty() || EndsWith(port.name, "/" + port.device);
        names.push_back(saysDevice ? port.name : port.name + " (" + port.device + ")");
        width = std::max(width, names.back().size());
    }
    std::string text;
    bool anyUsb = false;
    bool anySlow = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        text += Pad(names[i], width) + "  " + DescribeIdentity(ports[i].identity) + "\n";
        anyUsb = anyUsb || ports[i].identity.IsUsb();
        anySlow = anySlow || LatencyTimerSlow(ports[i].identity);
    }
    if (!anyUsb) {
        text += "no USB serial device found\n";
    }
    return text + (anySlow ? LatencyTimerFootnote() : "");
}

// With no ports given, the list is every port the system reports; otherwise both columns are built
// first so their widths are known before any line is written.
std::string ListPortsText(const std::vector<PortSpec>& ports) {
    if (ports.empty()) {
        return PortListText(ListSerialPorts());
    }
    std::vector<std::string> columns[2];
    for (const PortSpec& port : ports) {
        columns[0].push_back(PortLabel(port));
        columns[1].push_back(PortDeviceName(port));
    }
    size_t widths[2] = {0, 0};
    for (int c = 0; c < 2; ++c) {
        for (const std::string& cell : columns[c]) {
            widths[c] = std::max(widths[c], cell.size());
        }
    }
    std::string text;
    bool anySlow = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        const std::string& device = columns[1][i];
        text += Pad(columns[0][i], widths[0]) + "  " + Pad(device, widths[1]) + "  ";
        // An absent port stops here: it gets no identity and cannot add the latency timer's
        // footnote.
        if (!PortPresent(device)) {
            text += "absent\n";
            continue;
        }
        // An empty reason means the path can be identified; otherwise the reason stands where the
        // identity would, and that port is not checked for a slow timer.
        std::string notDevice = NotADeviceReason(device);
        if (notDevice.empty()) {
            PortIdentity identity = IdentifyPort(device);
            text += "present  " + DescribeIdentity(identity) + "\n";
            anySlow = anySlow || LatencyTimerSlow(identity);
        } else {
            text += "present  " + notDevice + "\n";
        }
    }
    return text + (anySlow ? LatencyTimerFootnote() : "");
}
