// The layout dialogue: asks on the console for a first file, then after each
// file whether another follows and which, measures every file named and has
// the layout writer list it with its offset, and at the end the total.
#ifndef QUILVEX_LAYOUT_DIALOGUE_H_
#define QUILVEX_LAYOUT_DIALOGUE_H_

#include "console_input.h"
#include "console_output.h"
#include "failure.h"

// Writes a complete "out.xnq" and prints the closing message to `console`,
// or gives back why not, with "out.xnq" already emptied and closed. Where
// the answers are `typed_at_terminal`, a name that cannot be listed is
// reported at once and asked for again instead of ending the dialogue.
failure run_layout_dialogue(console_input& input, console_output& console,
                            bool typed_at_terminal);

#endif  // QUILVEX_LAYOUT_DIALOGUE_H_
