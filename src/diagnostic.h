// Reporting a failure: one line on standard error in the manner of err(3),
//
//   quilvex: cannot open "missing.bin": No such file or directory
//   quilvex: write error: Broken pipe
//   quilvex: unexpected end of input
#ifndef QUILVEX_DIAGNOSTIC_H_
#define QUILVEX_DIAGNOSTIC_H_

#include "console_output.h"
#include "failure.h"

// Writes the message for `failed` on standard error, after what `console`
// holds, and returns 1, the exit status of a failure. A file's name is
// shown as escape_for_console() shows it (\033, \r, \"), so that a name
// cannot drive the terminal or make the message say something else.
int report(console_output& console, const failure& failed);

#endif  // QUILVEX_DIAGNOSTIC_H_
