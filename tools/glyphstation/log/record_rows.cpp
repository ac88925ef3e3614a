// A record's id (libgcrypt's SHA-256 of its line) and its JSON Lines line.
#include "record_rows.h"

#include "image_identity.h"

std::string RecordLineId(const std::string& line) {
    return Sha256Hex(line.data(), line.size());
}

std::string RecordRowJson(const RecordRow& row) {
    return JsonRecordLine(row);
}
