#include "input_file.h"

#include <cerrno>
#include <cstring>

input_file::~input_file() {
  // Still open only when the dialogue has failed and reported it.
  if (file_ != platform::no_file) (void)platform::close(file_);
}

failure input_file::open(const reply& name, bool typed_at_terminal,
                         const platform::file_status& layout_file) {
  if (name.length == 0)
    return failure(message::cannot_open, name.name(), message::empty_name);
  // The system would stop at the zero and open some other file.
  if (std::memchr(name.path_buffer, '\0', name.length))
    return failure(message::cannot_open, name.name(),
                   message::zero_byte_in_name);

  platform::file opened = platform::no_file;
  platform::file_status status;
  // A name typed at a console is in the console's code page.
  platform::error why = platform::open_for_reading(
      name.path_buffer, typed_at_terminal, &opened, &status);
  if (why) return failure(message::cannot_open, name.name(), why);

  message refusal = message::none;
  if (status.kind == platform::file_status::directory)
    why = platform::from_errno(EISDIR);
  else if (!status.measurable())
    why = platform::found(platform::why_not_measurable(status));
  else
    // POSIX always tells two files apart by device and inode.
    // GCOVR_EXCL_BR_START
    switch (platform::compare_files(opened, status, layout_file)) {
      // GCOVR_EXCL_BR_STOP
      case platform::sameness::same:
        refusal = message::is_layout_file;
        break;
      case platform::sameness::cannot_tell:
        refusal = message::not_told_from_layout_file;
        break;
      case platform::sameness::different:
        break;
    }
  if (why || refusal != message::none) {
    // The refusal is what gets reported.
    // Only a Windows device name is refused with no file open.
    // GCOVR_EXCL_BR_START
    if (opened != platform::no_file) (void)platform::close(opened);
    // GCOVR_EXCL_BR_STOP
    failure refused(message::cannot_measure, name.name(), why);
    refused.reason = refusal;
    return refused;
  }
  file_ = opened;
  name_ = name.name();
  return failure();
}

failure input_file::measure(std::uint64_t* size) {
  if (platform::error why = platform::seek_to_end(file_, size))
    return failure(message::cannot_measure, name_, why);
  return failure();
}

failure input_file::close() {
  platform::file closing = file_;
  file_ = platform::no_file;
  if (platform::error why = platform::close(closing))
    return failure(message::cannot_close, name_, why);
  return failure();
}
