// Ports on Windows: presence is one QueryDosDeviceW of the COM name. Identity
// comes from the device tree: the Ports (or Modem) class device whose
// PortName is the COM name, then up through its parents (a composite
// device's function, FTDI's bus device) to the USB device itself, whose
// instance id holds the serial number and whose location information the hub
// socket. The port device's own key (where the driver keeps PortName) holds
// the FTDI driver's LatencyTimer. windows_device_ids.cpp takes the id strings
// and that value apart.
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <algorithm>
#include <cwctype>
#include <utility>

#include "port_identity.h"
#include "port_device.h"
#include "windows_device_ids.h"

namespace {
// Deep enough for a port under a composite device under a few hubs.
constexpr int MAX_TREE_STEPS = 8;

std::wstring Widen(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
    }
    return wide;
}

std::string Narrow(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], size, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(size - 1));
    return narrow;
}

// "COM3" from "COM3" or "\\.\COM3", as the tools accept either.
std::wstring DosName(const std::string& device) {
    std::wstring name = Widen(device);
    if (name.compare(0, 4, L"\\\\.\\") == 0) {
        name.erase(0, 4);
    }
    return name;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

std::string InstanceId(DEVINST node) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    return CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS ? Narrow(id) : std::string();
}

// A registry property of a device node; for a list (REG_MULTI_SZ), its first
// entry.
std::string NodeProperty(DEVINST node, ULONG property) {
    wchar_t value[512] = {};
    ULONG size = sizeof value - sizeof(wchar_t);
    ULONG type = 0;
    if (CM_Get_DevNode_Registry_PropertyW(node, property, &type, value, &size, 0) != CR_SUCCESS) {
        return std::string();
    }
    return Narrow(value);
}

// The product string the device itself reports, where Windows kept it.
std::string BusReportedDescription(DEVINST node) {
    wchar_t value[512] = {};
    ULONG size = sizeof value - sizeof(wchar_t);
    DEVPROPTYPE type = 0;
    if (CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_BusReportedDeviceDesc, &type, reinterpret_cast<PBYTE>(value),
                                 &size, 0) != CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING) {
        return std::string();
    }
    return Narrow(value);
}

// A present port device: its COM name, its node, and the latency timer its
// driver keeps beside the name.
struct PortNode {
    std::wstring name;
    DEVINST node;
    std::optional<int> latencyMs;
};

std::optional<int> LatencyTimerOf(HKEY key) {
    BYTE value[8] = {};
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key, L"LatencyTimer", nullptr, &type, value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return LatencyTimerValue(type, value, size);
}

// Every present port device with its COM name, from the classes that hold
// serial ports.
std::vector<PortNode> PortNodes() {
    std::vector<PortNode> nodes;
    const GUID* const classes[] = {&GUID_DEVCLASS_PORTS, &GUID_DEVCLASS_MODEM};
    for (const GUID* deviceClass : classes) {
        HDEVINFO set = SetupDiGetClassDevsW(deviceClass, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE) {
            continue;
        }
        SP_DEVINFO_DATA info;
        info.cbSize = sizeof info;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
            HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
            if (key == INVALID_HANDLE_VALUE) {
                continue;
            }
            wchar_t port[64] = {};
            DWORD size = sizeof port - sizeof(wchar_t);
            DWORD type = 0;
            LONG status = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size);
            std::optional<int> latency = LatencyTimerOf(key);
            RegCloseKey(key);
            if (status == ERROR_SUCCESS && type == REG_SZ) {
                nodes.push_back(PortNode{port, info.DevInst, latency});
            }
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    return nodes;
}

PortIdentity IdentityOfNode(DEVINST port) {
    PortIdentity identity;
    UsbDeviceId fallback;  // a USB id seen on the way, should the USB device not be found
    DEVINST node = port;
    for (int step = 0; step < MAX_TREE_STEPS; ++step) {
        std::string instance = InstanceId(node);
        UsbDeviceId id;
        if (ParseUsbDeviceId(instance, &id)) {
            if (id.interfaceNumber < 0 && instance.compare(0, 4, "USB\\") == 0) {
                identity.vendorId = id.vendorId;
                identity.productId = id.productId;
                identity.serial = id.serial;
                UsbDeviceId hardware;  // the hardware id holds the ids too; it is what Windows matched drivers by
                if (ParseUsbDeviceId(NodeProperty(node, CM_DRP_HARDWAREID), &hardware)) {
                    identity.vendorId = hardware.vendorId;
                    identity.productId = hardware.productId;
                }
                identity.location = NodeProperty(node, CM_DRP_LOCATION_INFORMATION);
                identity.product = BusReportedDescription(node);
                if (identity.product.empty()) {
                    identity.product = NodeProperty(node, CM_DRP_DEVICEDESC);
                }
                identity.manufacturer = NodeProperty(port, CM_DRP_MFG);
                return identity;
            }
            if (fallback.vendorId.empty()) {
                fallback = id;
            }
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) {
            break;
        }
        node = parent;
    }
    if (!fallback.vendorId.empty()) {
        identity.vendorId = fallback.vendorId;
        identity.productId = fallback.productId;
        identity.serial = fallback.serial;
        identity.manufacturer = NodeProperty(port, CM_DRP_MFG);
        identity.location = NodeProperty(port, CM_DRP_LOCATION_INFORMATION);
    }
    return identity;
}

PortIdentity IdentityOfPort(const PortNode& found) {
    PortIdentity identity = IdentityOfNode(found.node);
    identity.latencyMs = found.latencyMs;
    return identity;
}

// The port number of "COM12", or 0 for any other name.
int ComNumber(const std::wstring& name) {
    if (name.size() < 4 || name.size() > 8 || !SameName(name.substr(0, 3), L"COM")) {
        return 0;
    }
    int number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') {
            return 0;
        }
        number = number * 10 + (name[i] - L'0');
    }
    return number;
}
}  // namespace

bool PortPresent(const std::string& device) {
    wchar_t target[1024];
    std::wstring name = DosName(device);
    return QueryDosDeviceW(name.c_str(), target, 1024) != 0 || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

DeviceLook LookAtDevice(const std::string& device) {
    DeviceLook look;
    std::vector<wchar_t> target(1024);
    std::wstring name = DosName(device);
    DWORD length = QueryDosDeviceW(name.c_str(), target.data(), static_cast<DWORD>(target.size()));
    look.present = length != 0 || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    // What the name maps to (\Device\VCP0): another adapter under the
    // same COM name usually maps elsewhere.
    for (DWORD i = 0; i < length && target[i] != L'\0'; ++i) {
        look.identity.push_back(target[i] < 0x80 ? static_cast<char>(target[i]) : '?');
    }
    return look;
}

std::string NotADeviceReason(const std::string&) {
    return "";  // the name list holds devices only
}

double SecondsSinceArrival(const std::string&) {
    return 0;  // the name list keeps no time of arrival
}

PortIdentity IdentifyPort(const std::string& device) {
    std::wstring name = DosName(device);
    for (const PortNode& node : PortNodes()) {
        if (SameName(node.name, name)) {
            return IdentityOfPort(node);
        }
    }
    return PortIdentity();
}

std::vector<ListedPort> ListSerialPorts() {
    // Every DOS device name, as a list of strings ending with an empty one;
    // the buffer grows until the list fits.
    std::vector<wchar_t> names(16384);
    while (QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size())) == 0) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= (1u << 22)) {
            return std::vector<ListedPort>();
        }
        names.resize(names.size() * 2);
    }
    std::vector<PortNode> nodes = PortNodes();
    std::vector<std::pair<int, ListedPort>> found;
    for (const wchar_t* name = names.data(); *name != L'\0'; name += wcslen(name) + 1) {
        int number = ComNumber(name);
        if (number == 0) {
            continue;
        }
        ListedPort port;
        char portName[PORT_NAME_LENGTH];
        PortNumberName(number, portName);
        port.name = portName;
        wchar_t target[1024] = {};
        if (QueryDosDeviceW(name, target, 1024) != 0) {
            port.device = Narrow(target);
        }
        for (const PortNode& node : nodes) {
            if (SameName(node.name, name)) {
                port.identity = IdentityOfPort(node);
            }
        }
        found.emplace_back(number, port);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ListedPort> ports;
    for (const auto& entry : found) {
        if (ports.empty() || ports.back().name != entry.second.name) {  // a name listed twice counts once
            ports.push_back(entry.second);
        }
    }
    return ports;
}

const char* LatencyTimerRemedy() {
    return "Lower it to 1 ms, as an administrator: Device Manager, the port's Properties, Port Settings, Advanced, "
           "Latency Timer (msec); it holds from the next time the port opens.";
}
