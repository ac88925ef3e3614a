// --ask-units: before a round, the station asks at the console for each
// port's board serial, as a barcode scanner types it (ended by Enter) or
// typed by hand; Enter alone gives none, unless --require-unit.
#pragma once

#include <vector>

#include "slot.h"

// Asks for each slot's unit in port order. A serial the records cannot hold,
// or one given to an earlier slot of the round, is said and asked again.
// False when the input ended or Ctrl+C came first: no round then.
bool AskForUnits(bool requireUnit, std::vector<Slot>* slots);
