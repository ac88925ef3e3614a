// JSON Lines records through nlohmann-json, field by field from the table.
#include "record_json.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "field_access.h"

namespace {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The value a "group.name" path names in an object; nullptr when absent.
// False when a group is there but is no object.
bool Find(const Json& object, const char* path, const Json** value, std::string* why) {
    *value = nullptr;
    // Splits at the first dot and hands the rest to itself, so deeper paths nest further. A
    // missing group leaves *value null and returns true, so its fields read as absent rather than
    // damaged.
    const char* dot = std::strchr(path, '.');
    if (dot == nullptr) {
        auto found = object.find(path);
        *value = found == object.end() ? nullptr : &*found;
        return true;
    }
    std::string group(path, dot);
    auto found = object.find(group);
    if (found == object.end()) {
        return true;
    }
    if (!found->is_object()) {
        *why = "field `" + group + "` is not an object";
        return false;
    }
    return Find(*found, dot + 1, value, why);
}

template <typename Owner>
bool ReadFields(const Json& object, const std::vector<FieldAccess<Owner>>& access, Owner* owner, std::string* why) {
    // Stops at the first field that fails. An absent field reaches readJson as nullptr, which
    // leaves that reader to accept or refuse it.
    for (const FieldAccess<Owner>& field : access) {
        const Json* value = nullptr;
        if (!Find(object, field.info.json, &value, why) || !field.readJson(field.info.json, value, owner, why)) {
            return false;
        }
    }
    return true;
}

template <typename Owner>
void WriteFields(const Owner& owner, const std::vector<FieldAccess<Owner>>& access, OrderedJson* out) {
    for (const FieldAccess<Owner>& field : access) {
        // operator[] makes a "group.name" field's object on first use and adds later ones to it,
        // so the adapter's fields share one object, with ordered_json keeping row order.
        const char* dot = std::strchr(field.info.json, '.');
        if (dot == nullptr) {
            (*out)[field.info.json] = field.json(owner);
        } else {
            (*out)[std::string(field.info.json, dot)][dot + 1] = field.json(owner);
        }
    }
}
}  // namespace

std::string JsonRecordLine(const Record& record) {
    OrderedJson out = OrderedJson::object();
    WriteFields(record, RecordAccess(), &out);
    // Steps come last, as an array even when the record has none.
    OrderedJson& steps = out[STEPS_JSON] = OrderedJson::array();
    for (const RecordStep& step : record.steps) {
        OrderedJson one = OrderedJson::object();
        WriteFields(step, StepAccess(), &one);
        steps.push_back(std::move(one));
    }
    // No indent keeps the record on one line. The replace handler writes invalid UTF-8 as a
    // replacement character instead of throwing.
    return out.dump(-1, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

bool ParseJsonRecord(const char* begin, const char* end, Record* record, std::string* why) {
    // With exceptions off, bad syntax gives a discarded value rather than a throw.
    Json json = Json::parse(begin, end, nullptr, false);
    if (json.is_discarded()) {
        *why = "not a JSON record";
        return false;
    }
    if (!json.is_object()) {
        *why = "not a JSON object";
        return false;
    }
    // Filled in a local, so *record stays untouched unless every field and step reads.
    Record r;
    if (!ReadFields(json, RecordAccess(), &r, why)) {
        return false;
    }
    auto steps = json.find(STEPS_JSON);
    // A record without "steps" is refused, even one that has no steps.
    if (steps == json.end() || !steps->is_array()) {
        *why = steps == json.end() ? "field `steps` is missing" : "field `steps` is not a list";
        return false;
    }
    for (const Json& s : *steps) {
        RecordStep step;
        if (!s.is_object()) {
            *why = "a step of field `steps`: not an object";
            return false;
        }
        if (!ReadFields(s, StepAccess(), &step, why)) {
            *why = "a step of field `steps`: " + *why;
            return false;
        }
        r.steps.push_back(std::move(step));
    }
    SetStart(&r);
    *record = std::move(r);
    return true;
}

bool ParseJsonRecord(const std::string& line, Record* record, std::string* why) {
    return ParseJsonRecord(line.data(), line.data() + line.size(), record, why);
}
