#include "layout_writer.h"

#include <cstring>

#include "reply.h"

layout_writer::layout_writer() : lines_(platform::no_file) {}

layout_writer::~layout_writer() {
  if (file_ == platform::no_file) return;
  // Not closed, so the dialogue failed: leave an empty file, not a partial
  // list. Where the file cannot be cut (a device) there is nothing more to
  // do; the failure is reported by the caller.
  (void)platform::truncate_to(file_, 0);
  (void)platform::close(file_);
}

// "it is the tool's standard output" when `layout` is one of the standard
// streams, and as much when the two cannot be told apart. A character
// device such as /dev/null may be shared.
static const char* shared_with_standard_stream(
    const platform::file_status& layout) {
  static const char* const refusals[][2] = {
      {"it is the tool's standard input",
       "it cannot be told apart from the tool's standard input"},
      {"it is the tool's standard output",
       "it cannot be told apart from the tool's standard output"},
      {"it is the tool's standard error",
       "it cannot be told apart from the tool's standard error"}};
  if (layout.kind == platform::file_status::character_device) return nullptr;
  for (int number = 0; number <= 2; ++number) {
    platform::file_status stream;
    platform::file standard = platform::standard_stream(number);
    if (standard == platform::no_file ||
        platform::query_status(standard, &stream))
      continue;
    platform::sameness shared =
        platform::compare_files(standard, stream, layout);
    if (shared != platform::sameness::different)
      return refusals[number][shared == platform::sameness::cannot_tell];
  }
  return nullptr;
}

failure layout_writer::create() {
  // Before the file is touched: a run that cannot have its buffer leaves
  // it as it is.
  if (!lines_.allocated()) return out_of_memory();
  platform::file opened;
  platform::error why =
      platform::create_for_writing(file_name, &opened, &status_, &readable_);
  if (!why) {
    if (const char* refusal = shared_with_standard_stream(status_)) {
      (void)platform::close(opened);  // untouched: the refusal is reported
      why = platform::refusal(refusal);
    }
  }
  if (why) return failure("cannot create", file_name, why);
  file_ = opened;
  lines_.write_to(file_);
  lines_.sum_into(&written_);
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
  if (why) return failure("cannot create", file_name, why);
  return failure();
}

failure layout_writer::write_failed() const {
  return failure("cannot write", file_name, lines_.error());
}

failure layout_writer::write_version_line() {
  constexpr std::string_view version_line = "v1.00\n";
  lines_.append(version_line);
  if (lines_.error()) return write_failed();
  length_ += version_line.size();
  return failure();
}

failure layout_writer::write_entry_line(std::uint32_t offset,
                                        std::string_view name) {
  return write_number_line(offset, name);
}

failure layout_writer::write_end_line(std::uint32_t total) {
  return write_number_line(total, "");
}

failure layout_writer::write_number_line(std::uint32_t number,
                                         std::string_view name) {
  // 0x%08x,"%s"\n, formatted by hand straight into the buffer: snprintf
  // costs several times as much a line (bench/README.md).
  static const char digits[] = "0123456789abcdef";
  name = name.substr(0, longest_name);
  char* line = lines_.room_for(14 + name.size());
  if (!line) return write_failed();
  line[0] = '0';
  line[1] = 'x';
  for (int i = 9; i >= 2; --i) {
    line[i] = digits[number & 0xf];
    number >>= 4;
  }
  line[10] = ',';
  line[11] = '"';
  std::memcpy(line + 12, name.data(), name.size());
  line[12 + name.size()] = '"';
  line[13 + name.size()] = '\n';
  length_ += 14 + name.size();
  return failure();
}

failure layout_writer::check_written() {
  const failure changed(
      "cannot write", file_name,
      platform::refusal("changed by another program while it was written"));
  // Moved, removed or replaced: the name leads elsewhere, or nowhere. Any
  // other failure to ask is the system's, and reported as it is.
  platform::file_status now;
  if (platform::error why = platform::query_status_by_name(file_name, &now)) {
    if (platform::leads_nowhere(why)) return changed;
    return failure("cannot write", file_name, why);
  }
  if (platform::compare_files(platform::no_file, now, status_) ==
      platform::sameness::different)
    return changed;
  // A file that its mode keeps from being read back is trusted as written.
  if (!readable_) return failure();
  // Read back through the lines' own buffer, all written out by now.
  char* back = lines_.spare();
  checksum read_back;
  std::uint64_t length = 0;
  platform::error why;
  while (length <= length_) {
    std::size_t got = 0;
    why = platform::read_at(file_, length, back, output_buffer::capacity, &got);
    if (why || got == 0) break;
    read_back.add(back, got);
    length += got;
  }
  if (why) return failure("cannot read back", file_name, why);
  if (length != length_ || read_back.value() != written_.value())
    return changed;
  return failure();
}

failure layout_writer::close() {
  if (lines_.flush()) return write_failed();
  // The lock keeps other runs of the tool out; a writer that ignores it
  // may have added to the file, and what it added is cut off. What it did
  // to the lines themselves, or to the file's name, is checked.
  if (status_.kind == platform::file_status::regular) {
    if (platform::error why = platform::truncate_to(file_, length_))
      return failure("cannot write", file_name, why);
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
    return failure("cannot write", file_name, why);
  }
  return failure();
}
