// Records for the tests to start from. A test changes what it pins.
#pragma once

#include <string>

#include "record.h"

// Board n's record in a log that holds many (round n on COM<n>): only what
// every such test gives, the rest as a new record has it.
inline Record PlainRecord(int n) {
    Record record;
    record.time = "2026-12-13T03:04:05Z";
    record.station = "line-a";
    record.round = n;
    record.port = "COM" + std::to_string(n);
    record.device = "/dev/ttyUSB0";
    record.startedBy = "key";
    record.seconds = 12.5;
    record.part1Sha256 = std::string(64, 'a');
    record.part2Sha256 = std::string(64, 'b');
    return record;
}

// Every field set, two steps, texts that need quoting in CSV and escaping in
// JSON.
inline Record SampleRecord(int n = 1) {
    Record record;
    record.time = "2026-12-13T03:04:1" + std::to_string(n % 10) + "Z";
    record.station = "line-a";
    record.round = n;
    record.port = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0";
    record.device = "/dev/ttyUSB0";
    record.tryNumber = 2;
    record.startedBy = "key";
    record.adapterVendorId = "0403";
    record.adapterProductId = "6001";
    record.adapterManufacturer = "FTDI, Inc.";
    record.adapterProduct = "FT232R \"USB\" UART";
    record.adapterSerial = "A12345";
    record.adapterLocation = "1-1.2:1.0";
    record.adapterLatencyMs = 16;
    record.repeat = 1;
    record.passed = false;
    record.seconds = 23.125;
    record.part1Sha256 = std::string(64, 'a');
    record.part2Sha256 = std::string(64, 'b');
    record.unit = "U-0042, rev \"B\"";
    record.lot = "L7";
    record.operatorName = "Sato";
    record.software = "1.4-3-gabc123";
    RecordStep failed;
    failed.tool = "glyphcheck1";
    failed.outcome = "failed";
    failed.blocks = 118;
    failed.reason = "ERROR(CPU側で検出：A, \"B\")";
    failed.seconds = 20.5;
    RecordStep skipped;
    skipped.tool = "glyphcheck2";
    skipped.outcome = "skipped";
    record.steps = {failed, skipped};
    return record;
}
