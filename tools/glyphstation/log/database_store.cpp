// RecordStore over RecordDb: connects when it is not, and looks for the
// tables once per connection.
#include <memory>

#include "connect_problem.h"
#include "record_store.h"

namespace {
class DatabaseRecordStore : public RecordStore {
public:
    DatabaseRecordStore(std::string connection, bool createTables)
        : connection_(std::move(connection)), createTables_(createTables) {}

    bool Ready(std::string* error, std::string* setup) override {
        setup->clear();
        if (!db_.Connected()) {
            // A new connection may face other tables, so the check is made again for each
            // connection.
            tablesReady_ = false;
            if (!db_.Connect(connection_, error)) {
                *setup = ConfigurationProblem(db_.LastState(), connection_);
                return false;
            }
        }
        // Once the tables were found, later calls go no further than the connection check; a
        // failed EnsureTables leaves tablesReady_ false, so the next call looks again.
        return tablesReady_ || (tablesReady_ = db_.EnsureTables(createTables_, error));
    }

    bool Store(const std::vector<RecordRow>& records, std::vector<RecordVerdict>* verdicts,
               std::string* error) override {
        return db_.Store(records, verdicts, error);
    }

private:
    RecordDb db_;
    std::string connection_;
    bool createTables_;
    bool tablesReady_ = false;
};
}  // namespace

std::unique_ptr<RecordStore> DatabaseStore(const std::string& connection, bool createTables) {
    return std::make_unique<DatabaseRecordStore>(connection, createTables);
}
