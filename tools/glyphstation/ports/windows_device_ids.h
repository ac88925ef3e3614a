// The strings Windows keeps for a USB serial device, taken apart: hardware ids
// and device instance ids. Plain text in, fields out, so that they are tested
// on any system; the win32 backend of port_identity reads the strings.
#pragma once

#include <optional>
#include <string>

struct UsbDeviceId {
    std::string vendorId;  // four lowercase hex digits
    std::string productId;
    int interfaceNumber = -1;  // MI_xx: one function of a composite device; -1 for the device itself
    std::string serial;        // the device's serial number; empty when the id holds none
};

// Takes apart a hardware id or instance id of a USB device:
//   USB\VID_0403&PID_6001&REV_0600           hardware id: ids only
//   USB\VID_0403&PID_6001\A12345             the device, named by its serial number
//   USB\VID_2341&PID_0043&MI_00\6&2a8b3c&0&0000   one function of a composite device
//   USB\VID_1A86&PID_7523\5&2A8B3C&0&1       a device without a serial number
//   FTDIBUS\VID_0403+PID_6001+A12345A\0000   FTDI's own driver: serial plus channel letter
// Letters in the enumerator and keys may be either case. False, and *id left
// empty, for anything that names no USB vendor and product.
bool ParseUsbDeviceId(const std::string& text, UsbDeviceId* id);

// True for an instance part that Windows made up because the device gave no
// usable serial number: a decimal level and hex fields joined by '&'
// ("5&2a8b3c&0&1").
bool IsGeneratedInstancePart(const std::string& part);

// The registry's type number of a 32-bit little-endian value (REG_DWORD).
constexpr unsigned long REGISTRY_DWORD = 4;

// The latency timer in ms from the value LatencyTimer of a port device's
// key, as the registry gave it: a REG_DWORD from 0 to 255. None for another
// type, size or range.
std::optional<int> LatencyTimerValue(unsigned long type, const unsigned char* data, unsigned long size);
