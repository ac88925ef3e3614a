// The step outcomes' texts, from their one list.
#include "step_outcome.h"

#define GLYPH_OUTCOME_TEXT(value, text) text,
namespace {
// Built from the same list as the enum, so entry i is the text of the outcome whose value is i.
const char* const TEXTS[] = {GLYPH_STEP_OUTCOMES(GLYPH_OUTCOME_TEXT)};
}
#undef GLYPH_OUTCOME_TEXT

const char* OutcomeText(StepOutcome outcome) {
    // The cast relies on the enum taking its default values 0, 1, 2, … in list order.
    return TEXTS[static_cast<int>(outcome)];
}

const std::vector<std::string>& StepOutcomeTexts() {
    // Built once on the first call, then shared by every later caller.
    static const std::vector<std::string> texts(std::begin(TEXTS), std::end(TEXTS));
    return texts;
}
