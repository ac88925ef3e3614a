// A record file as a whole: which form it keeps, and its lines read one by
// one, each a record or named as damaged, none hiding the lines after it.
#pragma once

#include <functional>
#include <string>

#include "record.h"
#include "record_csv.h"

enum class LogFormat { JSON_LINES, CSV };

// The one rule for a log's form: by its content when it holds a line that is
// not blank (JSON Lines when that line begins with "{", CSV otherwise), by
// its name when it holds none yet (a name ending in ".csv", in any case, is
// CSV). `firstLine` is that line, or empty.
LogFormat DecideLogFormat(const std::string& name, const std::string& firstLine);
// The text's first line that is not blank, without its end and without a
// byte-order mark before it; empty when there is none.
std::string FirstLineOf(const std::string& text);
// The same read from a file (empty when absent).
std::string FirstLineOfFile(const std::string& path);

// A line without its end ("\r\n" too), and whether it holds only blanks.
bool IsBlankLine(const char* begin, const char* end);

// What a reader of a record file is told, line by line (from 1).
struct RecordFileEvents {
    std::function<void(int line, Record&& record)> record;
    std::function<void(int line, const std::string& why)> damaged;
};

// Reads a file's text, named `name`, in the form DecideLogFormat gives it. A
// damaged line is reported and passed over. False, with the line and why,
// when the text is no record file (a CSV text whose first line is no header).
bool ReadRecordLines(const std::string& name, const std::string& text, const RecordFileEvents& events, int* whyLine,
                     std::string* why);

// The same, a line at a time, for a file too large to hold: each line of the
// text in turn, without its "\n", the last even when no "\n" ends it. The
// form is decided at the first line that is not blank, as for a whole text.
class RecordLineReader {
  public:
    RecordLineReader(const std::string& name, const RecordFileEvents& events);
    // False, with the line and why, when the text is no record file; the
    // lines after it must not be given.
    bool Line(const char* begin, const char* end, int* whyLine, std::string* why);

    // Line in two halves, for a reader that parses lines on other threads.
    // Take does what must go in line order (numbering, a byte-order mark, a
    // line's end, the form, a CSV header): false as Line is; else *number is
    // the line's and, when the line holds a record to parse, *begin and *end
    // are narrowed to it and *parse is true.
    bool Take(const char** begin, const char** end, int* number, bool* parse, int* whyLine, std::string* why);
    // A line Take said to parse, into *record or *why. Several threads may
    // parse at once, while Take goes on with later lines.
    bool Parse(const char* begin, const char* end, Record* record, std::string* why) const;

  private:
    const std::string& name_;
    const RecordFileEvents& events_;
    int number_ = 0;
    bool decided_ = false;
    bool csv_ = false;
    bool haveHeader_ = false;
    CsvLayout layout_;  // set once, by the header, before any line is parsed
    std::string line_;
    Record record_;
    std::string problem_;
};
