// The question between rounds with --again: Enter runs the same ports again
// on the next set of boards, a word that ends (q, quit, exit, n) or the end
// of input ends, and anything else is asked again rather than taken as Enter.
#pragma once

#include <string>

enum class AgainAnswer { NEXT_ROUND, END, ASK_AGAIN };

// What one typed line means (case and surrounding blanks do not matter).
AgainAnswer ReadAgainAnswer(const std::string& line);

// Asks at the console until answered; true for another round. Keys typed
// while the round ran are thrown away first: only what is typed after the
// question appears answers it.
bool AskForAnotherRound();
