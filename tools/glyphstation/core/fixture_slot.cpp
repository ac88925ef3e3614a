// The fixture's slot cycle as one table of moves.
#include "fixture_slot.h"

FixtureState NextFixtureState(FixtureState state, FixtureInput input, bool lastByKey, bool lastFailed) {
    using S = FixtureState;
    using I = FixtureInput;
    switch (state) {
        case S::EMPTY: return input == I::DEVICE_CAME || input == I::DEVICE_REPLACED ? S::SETTLING : state;
        case S::SETTLING:
            // A replaced device settles afresh, from its own arrival.
            return input == I::DEVICE_WENT ? S::EMPTY : input == I::SETTLED ? S::RUNNING : state;
        case S::IN_PLACE:
            return input == I::KEY               ? S::RUNNING
                   : input == I::DEVICE_WENT     ? S::EMPTY
                   : input == I::DEVICE_REPLACED ? S::SETTLING
                                                 : state;
        case S::RUNNING:
            // The device is not looked at while its job runs: the tool tells.
            return input == I::JOB_ENDED ? S::VERDICT : state;
        case S::VERDICT:
            // A board that passed on its arrival is not loaded a second time
            // by its key; one that failed is tested again.
            return input == I::KEY && (lastByKey || lastFailed) ? S::RUNNING
                   : input == I::DEVICE_WENT     ? S::EMPTY
                   : input == I::DEVICE_REPLACED ? S::SETTLING
                                                 : state;
    }
    return state;
}
