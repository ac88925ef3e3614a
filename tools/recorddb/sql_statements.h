// A file of SQL statements (the records' schema) split into the statements
// a driver runs one at a time.
#pragma once

#include <string>
#include <vector>

// The statements of `text`, each without its ';' and without its "--"
// comments; blank ones left out. A ';' or "--" inside a quoted literal
// ('...', with '' for a quote) or a quoted name ("...") is part of it.
std::vector<std::string> SplitSqlStatements(const std::string& text);
