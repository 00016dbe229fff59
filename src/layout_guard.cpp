#include "layout_guard.h"

layout_guard::layout_guard() : buffer_(platform::no_file) {}

layout_guard::~layout_guard() {
  if (file_ == platform::no_file) return;
  // Not closed, so the dialogue failed: leave an empty file, not a partial
  // list. Where the file cannot be cut (a device) there is nothing more to
  // do; the failure is reported by the caller.
  (void)platform::truncate_to(file_, 0);
  (void)platform::close(file_);
}

// Why the file `layout` may not be written: it is one of the standard
// streams, or cannot be told apart from one. A character device such as
// /dev/null may be shared.
static message shared_with_standard_stream(
    const platform::file_status& layout) {
  static const message refusals[][2] = {
      {message::is_standard_input, message::not_told_from_standard_input},
      {message::is_standard_output, message::not_told_from_standard_output},
      {message::is_standard_error, message::not_told_from_standard_error}};
  if (layout.kind == platform::file_status::character_device)
    return message::none;
  for (int number = 0; number <= 2; ++number) {
    platform::file_status stream;
    platform::file standard = platform::standard_stream(number);
    // Only Windows may have no such stream. One whose status the system
    // cannot give is not known to be out.xnq.
    if (standard == platform::no_file ||  // GCOVR_EXCL_BR_LINE
        platform::query_status(standard, &stream))
      continue;
    platform::sameness shared =
        platform::compare_files(standard, stream, layout);
    if (shared != platform::sameness::different)
      return refusals[number][shared == platform::sameness::cannot_tell];
  }
  return message::none;
}

failure layout_guard::create() {
  // Before the file is touched: a run that cannot have its buffer leaves
  // it as it is.
  if (!buffer_.allocated()) return out_of_memory();
  platform::file opened;
  platform::error why =
      platform::create_for_writing(file_name, &opened, &status_, &readable_);
  if (why) return failure(message::cannot_create, file_name, why);
  message refusal = shared_with_standard_stream(status_);
  if (refusal != message::none) {
    (void)platform::close(opened);  // untouched: the refusal is reported
    return failure(message::cannot_create, file_name, refusal);
  }
  file_ = opened;
  buffer_.write_to(file_);
  // A FIFO or a device has nothing to empty, and is not locked: two runs
  // may well both write to /dev/null. A regular file is locked before it
  // is emptied, so that a second run in the same folder leaves the first
  // one's layout alone. Where there are no locks, the check at close()
  // still catches a second writer.
  if (status_.kind != platform::file_status::regular) return failure();
  if ((why = platform::lock_for_writing(file_))) {
    // Not ours to empty: the refusal is reported.
    (void)platform::close(file_);
    file_ = platform::no_file;
  } else {
    why = platform::truncate_to(file_, 0);
  }
  if (why) return failure(message::cannot_create, file_name, why);
  return failure();
}

failure layout_guard::write(std::string_view bytes) {
  buffer_.append(bytes);
  if (platform::error why = buffer_.error())
    return failure(message::cannot_write, file_name, why);
  written_.add(bytes.data(), bytes.size());
  length_ += bytes.size();
  return failure();
}

failure layout_guard::check_written() {
  const failure changed(message::cannot_write, file_name,
                        message::changed_by_another);
  // Moved, removed or replaced: the name leads elsewhere, or nowhere. Any
  // other failure to ask is the system's, and reported as it is.
  platform::file_status now;
  if (platform::error why = platform::query_status_by_name(file_name, &now)) {
    if (platform::leads_nowhere(why)) return changed;
    return failure(message::cannot_write, file_name, why);
  }
  if (platform::compare_files(platform::no_file, now, status_) ==
      platform::sameness::different)
    return changed;
  // A file that its mode keeps from being read back is trusted as written.
  if (!readable_) return failure();
  // On the stack, small: the tool runs within a 32 KiB stack.
  char back[4096];
  checksum read_back;
  std::uint64_t length = 0;
  platform::error why;
  // Cut to its length just before, the file ends there, unless another
  // program added to it since.
  while (length <= length_) {
    std::size_t got = 0;
    why = platform::read_at(file_, length, back, sizeof back, &got);
    if (why || got == 0) break;
    read_back.add(back, got);
    length += got;
  }
  if (why) return failure(message::cannot_read_back, file_name, why);
  if (length != length_ || read_back.value() != written_.value())
    return changed;
  return failure();
}

failure layout_guard::close() {
  if (platform::error why = buffer_.flush())
    return failure(message::cannot_write, file_name, why);
  // The lock keeps other runs of the tool out; a writer that ignores it
  // may have added to the file, and what it added is cut off. What it did
  // to the lines themselves, or to the file's name, is checked.
  if (status_.kind == platform::file_status::regular) {
    if (platform::error why = platform::truncate_to(file_, length_))
      return failure(message::cannot_write, file_name, why);
    if (failure changed = check_written()) return changed;
  }
  platform::file closing = file_;
  file_ = platform::no_file;
  platform::error why = platform::close(closing);
  if (why) {
    // A failed close may mean lost data (NFS, quotas): the file is not a
    // layout. Empty it by name as the descriptor is gone, if the name
    // still leads to it and no other run has taken it since; a file that
    // another program removed or put in its place is left as it is.
    platform::file reopened;
    platform::file_status reopened_status;
    if (!platform::open_existing_for_writing(file_name, &reopened,
                                             &reopened_status)) {
      if (platform::compare_files(reopened, reopened_status, status_) ==
              platform::sameness::same &&
          reopened_status.kind == platform::file_status::regular &&
          !platform::lock_for_writing(reopened))
        (void)platform::truncate_to(reopened, 0);
      (void)platform::close(reopened);
    }
    return failure(message::cannot_write, file_name, why);
  }
  return failure();
}
