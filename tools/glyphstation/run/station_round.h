// One round: every port of the list runs the job at once, until every slot
// has passed, failed for good, or been interrupted.
#pragma once

#include <vector>

#include "job_runner.h"
#include "station_display.h"

// Runs round `round` on the slots; each ends holding its last try.
void RunRound(const JobSetup& setup, StationDisplay* display, int round, std::vector<Slot>* slots);
