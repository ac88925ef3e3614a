// The store the records' sender feeds: the few database operations it
// needs, so that its rules (progress only after a commit, what waits, what
// is refused and kept, bounds, a rotated log) are tried against a fake
// store as well as against a real server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "record_db.h"
#include "record_rows.h"

class RecordStore {
public:
    virtual ~RecordStore() = default;
    // Connected, with the tables there (made when missing and allowed);
    // false and *error when not. *setup is then the plain words of a
    // configuration error that waiting will not mend (no such data source,
    // a refused login), empty for an outage that may pass.
    virtual bool Ready(std::string* error, std::string* setup) = 0;
    // One verdict per record, in their order; false and *error when the
    // connection or the server failed and nothing of the batch is known to
    // be stored (the store then connects again at the next Ready).
    virtual bool Store(const std::vector<RecordRow>& records, std::vector<RecordVerdict>* verdicts,
                       std::string* error) = 0;
};

// The records' database at `connection` over ODBC.
std::unique_ptr<RecordStore> DatabaseStore(const std::string& connection, bool createTables);
