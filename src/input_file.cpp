#include "input_file.h"

#include <cerrno>
#include <cstring>

static file_failure failed(const char* what, platform::error reason) {
  file_failure failure;
  failure.what = what;
  failure.reason = reason;
  return failure;
}

input_file::~input_file() {
  // Still open only when the dialogue has failed and reported it.
  if (file_ != platform::no_file) (void)platform::close(file_);
}

file_failure input_file::open(const char* name, std::size_t length,
                              const platform::file_status& layout_file) {
  if (length == 0)
    return failed("cannot open", platform::refusal("empty file name"));
  // The system would stop at the zero and open some other file.
  if (std::memchr(name, '\0', length))
    return failed("cannot open",
                  platform::refusal("file name holds a zero byte"));

  platform::file opened;
  platform::error reason = platform::open_for_reading(name, &opened);
  // A refusal in the tool's own words means the system told what the file
  // is without opening it (a console's name where there is no console).
  if (reason)
    return failed(reason.explanation ? "cannot measure" : "cannot open",
                  reason);

  platform::file_status status;
  reason = platform::query_status(opened, &status);
  if (!reason && status.kind == platform::file_status::directory)
    reason = platform::from_errno(EISDIR);
  else if (!reason && !status.measurable())
    reason = platform::refusal("not a regular file or block device");
  else if (!reason && platform::same_file(status, layout_file))
    reason = platform::refusal("it is the layout file being written");
  if (reason) {
    (void)platform::close(opened);  // the refusal is what gets reported
    return failed("cannot measure", reason);
  }
  file_ = opened;
  return file_failure();
}

file_failure input_file::measure(std::uint64_t* size) {
  platform::error reason = platform::seek_to_end(file_, size);
  if (reason) return failed("cannot measure", reason);
  return file_failure();
}

file_failure input_file::close() {
  platform::file closing = file_;
  file_ = platform::no_file;
  platform::error reason = platform::close(closing);
  if (reason) return failed("cannot close", reason);
  return file_failure();
}
