-- The tables glyphstation sends its records to (with --db), for a database
-- administrator who creates them by hand; the station runs these same
-- statements itself when the tables are missing and it is allowed to create
-- them. One row per record in glyph_record, one per step in glyph_step.
-- Times are UTC. Written for PostgreSQL; the README says what another
-- database needs. Made from the records' field table (tools/records):
-- edit that, not this file.

CREATE TABLE glyph_record (
    record_id            VARCHAR(64)      NOT NULL PRIMARY KEY, -- SHA-256 of the record's line, hex
    began_at             TIMESTAMP        NOT NULL,             -- "time": when the try began, UTC
    station              VARCHAR(255)     NOT NULL,
    round_number         INTEGER          NOT NULL,
    port                 TEXT             NOT NULL,
    device               TEXT             NOT NULL,
    try_number           INTEGER          NOT NULL,
    started_by           VARCHAR(16)      NOT NULL,
    adapter_vendor_id    VARCHAR(16)      NOT NULL,
    adapter_product_id   VARCHAR(16)      NOT NULL,
    adapter_manufacturer TEXT             NOT NULL,
    adapter_product      TEXT             NOT NULL,
    adapter_serial       VARCHAR(255)     NOT NULL,
    adapter_location     TEXT             NOT NULL,
    adapter_latency_ms   INTEGER          NULL,
    repeat_count         INTEGER          NOT NULL,
    result               VARCHAR(16)      NOT NULL,
    seconds              DOUBLE PRECISION NOT NULL,
    part1_sha256         VARCHAR(64)      NOT NULL,
    part2_sha256         VARCHAR(64)      NOT NULL,
    unit                 VARCHAR(255)     NOT NULL,
    lot                  VARCHAR(255)     NOT NULL,
    operator_name        VARCHAR(255)     NOT NULL,
    software             VARCHAR(255)     NOT NULL,
    slot_label           VARCHAR(64)      NOT NULL,
    step_count           INTEGER          NOT NULL
);

CREATE TABLE glyph_step (
    record_id   VARCHAR(64)      NOT NULL REFERENCES glyph_record (record_id),
    step_number INTEGER          NOT NULL, -- from 1, in job order
    tool        VARCHAR(32)      NOT NULL,
    outcome     VARCHAR(16)      NOT NULL,
    blocks      INTEGER          NOT NULL,
    reason      TEXT             NOT NULL,
    seconds     DOUBLE PRECISION NULL,
    PRIMARY KEY (record_id, step_number)
);

-- The report's questions: by time, by station and slot, by result, by
-- adapter serial number and by the board's own (boards loaded twice), by
-- failing step. A step's
-- reason is unbounded text, so no index holds it: an index row has a
-- size limit that a long reason would break, refusing the record.
CREATE INDEX glyph_record_began_at ON glyph_record (began_at);
CREATE INDEX glyph_record_station_port ON glyph_record (station, port, began_at);
CREATE INDEX glyph_record_result ON glyph_record (result, began_at);
CREATE INDEX glyph_record_adapter_serial ON glyph_record (adapter_serial);
CREATE INDEX glyph_record_unit ON glyph_record (unit);
CREATE INDEX glyph_step_outcome ON glyph_step (outcome);
