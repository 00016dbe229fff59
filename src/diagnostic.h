// Failures: what failed, on which file, and why. Every step of the tool
// gives one of these or none, and the caller reports it once, as one line
// on standard error in the manner of err(3):
//
//   quilvex: cannot open "missing.bin": No such file or directory
//   quilvex: write error: Broken pipe
//   quilvex: unexpected end of input
#ifndef QUILVEX_DIAGNOSTIC_H_
#define QUILVEX_DIAGNOSTIC_H_

#include <string>
#include <string_view>

#include "platform.h"

class console_output;

struct failure {
  const char* what = nullptr;  // none: nothing failed
  bool names_file = false;
  std::string file;     // as the user typed it; copied, as the reply is reused
  platform::error why;  // none: what failed says it all

  failure() = default;
  failure(const char* what_failed, platform::error reason)
      : what(what_failed), why(reason) {}
  failure(const char* what_failed, std::string_view name,
          platform::error reason)
      : what(what_failed), names_file(true), file(name), why(reason) {}

  explicit operator bool() const { return what != nullptr; }
};

// Writes the message for `failed` on standard error, after what `console`
// holds, and returns 1, the exit status of a failure. Control characters in
// a file's name are shown escaped (\033, \r), so that a name cannot drive
// the terminal.
int report(console_output& console, const failure& failed);

#endif  // QUILVEX_DIAGNOSTIC_H_
