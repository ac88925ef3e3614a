// One try record as the report sees it, whichever file or table it came
// from: the records library's record, with where it was read (`source`,
// "FILE:LINE") and its time in seconds (`start`).
#pragma once

#include "record.h"

using ReportRecord = Record;
using ReportStep = RecordStep;
