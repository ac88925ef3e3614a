// The fixture mode (--watch): every port is a slot with its own cycle,
// waiting for a board, running the job, showing the result until the board
// is taken away, and waiting again; no slot waits for another.
#pragma once

#include "job_runner.h"

class FixtureDisplay;

// Runs the slots until Ctrl+C (or another request to end), or until
// `--until` boards have passed in all. Returns the station's exit status.
int RunFixture(const JobSetup& setup, FixtureDisplay* display);
