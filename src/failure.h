// A failure: what failed, on which file, and why. Every step of the tool
// gives one of these or none, and its caller reports it once (see
// diagnostic.h): at the end of the run, or, for a name refused at a
// terminal, before the name is asked for again.
#ifndef QUILVEX_FAILURE_H_
#define QUILVEX_FAILURE_H_

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "messages.h"
#include "platform.h"
#include "reply.h"

struct failure {
  // Long enough for any reply and for the tool's own file names.
  static constexpr std::size_t longest_file = longest_name;

  message what = message::none;  // none: nothing failed
  bool names_file = false;
  // As the user typed it; copied, as the reply it came from is reused.
  char file[longest_file + 1] = {};
  std::size_t file_length = 0;
  // Why, in the tool's own words; where none, `why` says it, and where
  // neither does, what failed says it all.
  message reason = message::none;
  platform::error why;
  // The name, or the file it names, was refused, while the console still
  // works: a user at a terminal may be asked for another.
  bool names_refused = false;

  failure() = default;
  failure(message what_failed, platform::error because)
      : what(what_failed), why(because) {}
  failure(message what_failed, message because)
      : what(what_failed), reason(because) {}
  failure(message what_failed, std::string_view name, platform::error because)
      : what(what_failed), why(because) {
    name_file(name);
  }
  failure(message what_failed, std::string_view name, message because)
      : what(what_failed), reason(because) {
    name_file(name);
  }

  std::string_view file_name() const {
    return std::string_view(file, file_length);
  }
  explicit operator bool() const { return what != message::none; }

 private:
  void name_file(std::string_view name) {
    names_file = true;
    file_length = name.size() < longest_file ? name.size() : longest_file;
    std::memcpy(file, name.data(), file_length);
  }
};

// `refused`, marked as a refusal of its name: a user at a terminal may
// answer it with another.
inline failure refused_name(failure refused) {
  refused.names_refused = true;
  return refused;
}

// A buffer that could not be allocated.
inline failure out_of_memory() {
  return failure(message::cannot_allocate, platform::from_errno(ENOMEM));
}

#endif  // QUILVEX_FAILURE_H_
