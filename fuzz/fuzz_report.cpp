// glyphreport over a record file that holds whatever the input says: read
// as JSON Lines or CSV, counted, and made into the page and the summary.
// ASan and UBSan watch the reading; a file whose times lie far apart must
// not make the charts unbounded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "record_files.h"
#include "report_html.h"
#include "report_numbers.h"
#include "report_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    RecordReading reading;
    ReadRecordText("input", text, &reading);
    ReportNumbers numbers = CountReport(reading.records, ReportFilter{});
    if (numbers.buckets.size() > 200 || static_cast<long>(numbers.boards.size()) > numbers.recordsRead) {
        std::abort();
    }
    std::string page = ReportHtml(numbers, ReportSource{});
    std::string summary = ReportText(numbers);
    return page.empty() || summary.empty() ? 1 : 0;
}
