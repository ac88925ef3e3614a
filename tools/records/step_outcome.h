// How a step ended, as the station judges it and every record writes it:
// each outcome and its text stated once, here.
#pragma once

#include <string>
#include <vector>

// O(value, text). DIFFERS: a verifier run to learn whether the board needs
// the write found its part 2 different, short or missing; the write follows.
#define GLYPH_STEP_OUTCOMES(O)                                                                \
    O(PASSED, "passed")                                                                       \
    O(FAILED, "failed") O(NO_ANSWER, "no answer") O(NO_PORT, "no port") O(SKIPPED, "skipped") \
        O(INTERRUPTED, "interrupted") O(DIFFERS, "differs") O(REMOVED, "removed")

#define GLYPH_OUTCOME_VALUE(value, text) value,
enum class StepOutcome { GLYPH_STEP_OUTCOMES(GLYPH_OUTCOME_VALUE) };
#undef GLYPH_OUTCOME_VALUE

// The outcome's text in a record: "passed", "no port", ...
const char* OutcomeText(StepOutcome outcome);
// Every outcome's text, in the order above.
const std::vector<std::string>& StepOutcomeTexts();
