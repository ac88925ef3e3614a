// Synthetic record files for the report's benchmark, written by the station's
// own record writer: several stations of eight slots each, over days, with
// failures of several kinds, retries, ports that did not open, interrupted
// boards and slow ones, from a fixed seed so that every run gets the same.
//
//   report_records DIR RECORDS [STATIONS]
//
// Writes DIR/station-N.jsonl for the even stations and DIR/station-N.csv for
// the odd ones, RECORDS tries in all, and prints the file names.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "record_csv.h"
#include "record_json.h"
#include "try_record.h"

namespace {
const char* const TOOLS[] = {"glyphload2", "glyphcheck2", "glyphcheck1"};
const char* const REASONS[] = {"VERIFY : NG at block 51", "CRC ERROR(パソコン側で検出)",
                               "ERROR(CPU側で検出：FILE NOT FOUND)", "BLOCK NO. ERROR(パソコン側で検出)"};

std::string Time(long long seconds) {
    // 2026-12-01T00:00:00Z onwards; hours and days by arithmetic, months by
    // the table, as the run stays within one month and a bit.
    const int days[] = {31, 31, 28};
    const int months[] = {12, 1, 2};
    const int years[] = {2026, 2027, 2027};
    long long day = seconds / 86400;
    int m = 0;
    while (m < 2 && day >= days[m]) {
        day -= days[m++];
    }
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02lldT%02lld:%02lld:%02lldZ", years[m], months[m], day + 1,
                  seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    return text;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: report_records DIR RECORDS [STATIONS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long total = std::atol(argv[2]);
    const int stations = argc > 3 ? std::atoi(argv[3]) : 4;
    std::mt19937 random(26);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::FILE*> files;
    std::vector<bool> csv;
    for (int s = 0; s < stations; ++s) {
        csv.push_back(s % 2 == 1);
        std::string path = dir + "/station-" + std::to_string(s + 1) + (csv.back() ? ".csv" : ".jsonl");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        if (csv.back()) {
            std::fputs(CsvHeaderLine(3).c_str(), f);
        }
        files.push_back(f);
        std::printf("%s\n", path.c_str());
    }
    long written = 0;
    std::vector<long long> clock(stations, 6 * 3600);  // each station's time, from 06:00 on the first day
    std::vector<int> round(stations, 0);
    while (written < total) {
        for (int s = 0; s < stations && written < total; ++s) {
            ++round[s];
            double longest = 0;
            for (int slot = 0; slot < 8 && written < total; ++slot) {
                long long start = clock[s];
                for (int tryNumber = 1; tryNumber <= 3 && written < total; ++tryNumber) {
                    TryRecord r;
                    r.time = Time(start);
                    r.station = "station-" + std::to_string(s + 1);
                    r.round = round[s];
                    r.port = std::to_string(3 + slot);
                    r.device = "/dev/serial/by-path/usb-0:1." + std::to_string(slot + 1);
                    r.tryNumber = tryNumber;
                    r.startedBy = "round";
                    r.adapterVendorId = "0403";
                    r.adapterProductId = "6001";
                    r.adapterSerial = "A" + std::to_string(100000 + s * 8 + slot);
                    r.part1Sha256 = std::string(64, '1');
                    r.part2Sha256 = std::string(64, '2');
                    double roll = unit(random);
                    char result = roll < 0.004 ? 'n' : roll < 0.006 ? 'i' : roll < 0.06 ? 'f' : 'p';
                    if (tryNumber > 1 && result == 'n') {
                        result = 'f';
                    }
                    r.passed = result == 'p';
                    r.seconds = result == 'n' ? 0.02 : 22.5 + unit(random) * 1.5 + (unit(random) < 0.003 ? 60 : 0);
                    for (int i = 0; i < 3; ++i) {
                        StepResult step;
                        step.tool = TOOLS[i];
                        step.outcome = OutcomeText(StepOutcome::PASSED);
                        step.blocks = i == 2 ? 118 : 69;
                        if (result == 'f' && i == 2) {
                            step.outcome = OutcomeText(StepOutcome::FAILED);
                            step.reason = REASONS[static_cast<int>(unit(random) * 4) % 4];
                        } else if (result == 'n' || result == 'i') {
                            step.outcome = OutcomeText(i > 0           ? StepOutcome::SKIPPED
                                                       : result == 'n' ? StepOutcome::NO_PORT
                                                                       : StepOutcome::INTERRUPTED);
                            step.blocks = 0;
                            step.reason = i == 0 && result == 'n' ? "COM" + r.port + ": CreateFile Error" : "";
                        }
                        r.steps.push_back(step);
                    }
                    std::string line = csv[s] ? CsvRecordLine(r) : JsonRecordLine(r);
                    std::fwrite(line.data(), 1, line.size(), files[s]);
                    ++written;
                    start += static_cast<long long>(r.seconds) + 1;
                    longest = std::max(longest, static_cast<double>(start - clock[s]));
                    if (result != 'f') {
                        break;
                    }
                }
            }
            // The next round after the slowest board and a change of boards;
            // nights off.
            clock[s] += static_cast<long long>(longest) + 40;
            if (clock[s] % 86400 > 22 * 3600) {
                clock[s] += 86400 - clock[s] % 86400 + 6 * 3600;
            }
        }
    }
    for (std::FILE* f : files) {
        if (std::fclose(f) != 0) {
            std::perror("report_records");
            return 1;
        }
    }
    return 0;
}
