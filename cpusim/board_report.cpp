// The board's report lines, formatted here and handed to the report op.
#include "board_report.h"

#include <cstdarg>
#include <cstdio>

#include "board.h"

namespace {
void Report(Board* board, const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    board->ops.report(board->ops.context, nullptr, line);
}
}  // namespace

void Note(Board* board, const char* format, ...) {
    if (!board->verbose) {
        return;
    }
    va_list args;
    va_start(args, format);
    Report(board, format, args);
    va_end(args);
}

void Warn(Board* board, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Report(board, format, args);
    va_end(args);
}
