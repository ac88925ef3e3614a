// Writes the database schema made from the records' field table to the file
// named, or to standard output.
#include <cstdio>
#include <string>

#include "record_sql.h"

int main(int argc, char** argv) {
    const std::string text = SchemaText();
    std::FILE* out = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    ok = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 && ok;
    return ok ? 0 : 1;
}
