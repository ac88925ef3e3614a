// Splitting SQL text into statements, quotes and comments understood.
#include "sql_statements.h"

namespace {
void Keep(std::string* statement, std::vector<std::string>* statements) {
    if (statement->find_first_not_of(" \t\r\n") != std::string::npos) {
        statements->push_back(*statement);
    }
    statement->clear();
}
}  // namespace

std::vector<std::string> SplitSqlStatements(const std::string& text) {
    std::vector<std::string> statements;
    std::string statement;
    char quote = 0;  // the quote the text is inside, if any
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote != 0) {
            statement.push_back(c);
            // A doubled quote stays inside: it closes and opens again.
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            statement.push_back(c);
            quote = c;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            size_t end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end - 1;  // the line end itself is kept
        } else if (c == ';') {
            Keep(&statement, &statements);
        } else {
            statement.push_back(c);
        }
    }
    Keep(&statement, &statements);
    return statements;
}
