// Windows device ids: an enumerator, the hardware part with its keyed fields,
// and the instance part. USB names a device by its serial number where it has
// a usable one, else by a part it makes up; FTDI's bus driver puts the serial
// number with the channel letter into the hardware part instead.
#include "windows_device_ids.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string Uppercase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Lowercase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool IsHex(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// "VID_0403" with KEY "VID_" -> "0403" in *value; false when the field is another.
bool KeyedField(const std::string& field, const char* key, size_t digits, std::string* value) {
    std::string k(key);
    if (field.size() != k.size() + digits || Uppercase(field.substr(0, k.size())) != k ||
        !IsHex(field.substr(k.size()))) {
        return false;
    }
    *value = Lowercase(field.substr(k.size()));
    return true;
}

// The fields of a hardware part, joined by SEPARATOR. The FTDI form carries
// one more field, without a key: the serial number and the channel letter.
bool ParseFields(const std::string& hardware, char separator, UsbDeviceId* id, std::string* unkeyed) {
    for (const std::string& field : Split(hardware, separator)) {
        std::string interface;
        if (KeyedField(field, "VID_", 4, &id->vendorId) || KeyedField(field, "PID_", 4, &id->productId)) {
            continue;
        }
        if (KeyedField(field, "MI_", 2, &interface)) {
            id->interfaceNumber = static_cast<int>(std::strtol(interface.c_str(), nullptr, 16));
        } else if (unkeyed != nullptr && unkeyed->empty() && Uppercase(field.substr(0, 4)) != "REV_") {
            *unkeyed = field;
        }
    }
    return !id->vendorId.empty() && !id->productId.empty();
}
}  // namespace

bool IsGeneratedInstancePart(const std::string& part) {
    // A decimal level, then hex fields: "5&2a8b3c&0&1" or "7&1e54a3f&0".
    std::vector<std::string> fields = Split(part, '&');
    if (fields.size() < 3 || fields.size() > 4 || fields[0].find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    for (const std::string& field : fields) {
        if (!IsHex(field)) {
            return false;
        }
    }
    return true;
}

bool ParseUsbDeviceId(const std::string& text, UsbDeviceId* id) {
    *id = UsbDeviceId();
    std::vector<std::string> parts = Split(text, '\\');
    if (parts.size() < 2 || parts.size() > 3) {
        return false;
    }
    std::string enumerator = Uppercase(parts[0]);
    UsbDeviceId parsed;
    if (enumerator == "USB") {
        if (!ParseFields(parts[1], '&', &parsed, nullptr)) {
            return false;
        }
        // A function of a composite device is always named by a made-up part;
        // its serial number, if any, belongs to the parent device.
        if (parts.size() == 3 && parsed.interfaceNumber < 0 && !parts[2].empty() &&
            !IsGeneratedInstancePart(parts[2])) {
            parsed.serial = parts[2];
        }
    } else if (enumerator == "FTDIBUS") {
        std::string serialAndChannel;
        if (!ParseFields(parts[1], '+', &parsed, &serialAndChannel)) {
            return false;
        }
        // The driver appends the channel (A for the first port) to the
        // device's serial number.
        if (serialAndChannel.size() > 1 && !IsGeneratedInstancePart(serialAndChannel)) {
            parsed.serial = serialAndChannel.substr(0, serialAndChannel.size() - 1);
        }
    } else {
        return false;
    }
    *id = parsed;
    return true;
}

std::optional<int> LatencyTimerValue(unsigned long type, const unsigned char* data, unsigned long size) {
    if (type != REGISTRY_DWORD || size != 4 || data == nullptr) {
        return std::nullopt;
    }
    unsigned long value = data[0] | data[1] << 8 | data[2] << 16 | static_cast<unsigned long>(data[3]) << 24;
    return value <= 255 ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
}
