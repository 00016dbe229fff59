#include "input_file.h"

#include <cerrno>
#include <cstring>

#include "console_text.h"

input_file::~input_file() {
  // Still open only when the dialogue has failed and reported it.
  if (file_ != platform::no_file) (void)platform::close(file_);
}

failure input_file::open(const reply& name, bool typed,
                         const platform::file_status& layout_file) {
  if (name.length == 0)
    return failure("cannot open", name.name(),
                   platform::refusal("empty file name"));
  // The system would stop at the zero and open some other file.
  if (std::memchr(name.path_buffer, '\0', name.length))
    return failure("cannot open", name.name(),
                   platform::refusal("file name holds a zero byte"));

  platform::file opened = platform::no_file;
  platform::file_status status;
  platform::error why =
      platform::open_for_reading(name.path_buffer, typed, &opened, &status);
  // A name that no code page can read may be one cut at 79 bytes inside a
  // character, which the user can be told.
  if (why.explanation == platform::valid_in_no_reading &&
      whole_characters(console_encoding(), name.name()) < name.length)
    why = platform::refusal(
        "the name ends inside a character, as a name cut at 79 bytes may");
  if (why) return failure("cannot open", name.name(), why);

  if (status.kind == platform::file_status::directory)
    why = platform::from_errno(EISDIR);
  else if (!status.measurable())
    why = platform::refusal(platform::why_not_measurable(status));
  else
    switch (platform::compare_files(opened, status, layout_file)) {
      case platform::sameness::same:
        why = platform::refusal("it is the layout file being written");
        break;
      case platform::sameness::cannot_tell:
        why = platform::refusal(
            "it cannot be told apart from the layout file being written");
        break;
      case platform::sameness::different:
        break;
    }
  if (why) {
    // The refusal is what gets reported.
    if (opened != platform::no_file) (void)platform::close(opened);
    return failure("cannot measure", name.name(), why);
  }
  file_ = opened;
  name_ = name.name();
  return failure();
}

failure input_file::measure(std::uint64_t* size) {
  if (platform::error why = platform::seek_to_end(file_, size))
    return failure("cannot measure", name_, why);
  return failure();
}

failure input_file::close() {
  platform::file closing = file_;
  file_ = platform::no_file;
  if (platform::error why = platform::close(closing))
    return failure("cannot close", name_, why);
  return failure();
}
