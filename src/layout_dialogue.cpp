#include "layout_dialogue.h"

#include <cstdint>
#include <string_view>

#include "diagnostic.h"
#include "input_file.h"
#include "layout_writer.h"

constexpr std::string_view first_name_prompt =
    "Which file would you like to go first? ";
constexpr std::string_view another_file_prompt =
    "Would you like to add another file? [y/n] ";
constexpr std::string_view next_name_prompt =
    "Which file would you like to go next? ";
constexpr std::string_view closing_message = "XNQ successfully written.\n";

// The largest number that a layout file's 8 hex digits hold.
constexpr std::uint64_t largest_offset = 0xffffffff;

// The path buffer, holding the latest reply: a file name of at most 79
// bytes and a terminating zero.
struct reply {
  char path_buffer[80] = {};
  std::size_t length = 0;
};

static int print(console_output& console, std::string_view text) {
  if (platform::error failed = console.print(text))
    return report_failure(console, "write error", failed);
  return 0;
}

static int input_ended(console_output& console, const console_input& input) {
  switch (input.why_ended()) {
    case console_input::ending::read_failed:
      return report_failure(console, "read error", input.failure());
    case console_input::ending::write_failed:
      return report_failure(console, "write error", input.failure());
    default:
      return report_failure(console, "unexpected end of input");
  }
}

static int layout_write_failed(console_output& console,
                               platform::error reason) {
  return report_file_failure(console, "cannot write", layout_writer::file_name,
                             reason);
}

// The latest reply as the name it is, for messages.
static std::string_view name_of(const reply& name) {
  return std::string_view(name.path_buffer, name.length);
}

// Takes the size of the current input file, refusing one that would bring
// the total past what the layout file can hold.
static file_failure take_size(input_file& current, std::uint64_t running_offset,
                              std::uint64_t* size) {
  if (file_failure failure = current.measure(size)) return failure;
  if (*size > largest_offset - running_offset) {
    file_failure failure;
    failure.what = "cannot list";
    failure.reason = platform::refusal(
        "the total would pass 4 GiB, the limit of the layout format");
    return failure;
  }
  return file_failure();
}

// Prints `prompt`, reads a reply and opens the file it names as the current
// input file. A user at a terminal who names a file that cannot be measured
// is told why and asked again.
static int ask_for_file(console_input& input, console_output& console,
                        std::string_view prompt, bool ask_again,
                        const layout_writer& layout,
                        std::uint64_t running_offset, reply& name,
                        input_file& current) {
  for (;;) {
    if (print(console, prompt)) return 1;
    if (!input.read_reply(name.path_buffer, sizeof name.path_buffer,
                          &name.length))
      return input_ended(console, input);
    file_failure failure =
        current.open(name.path_buffer, name.length, layout.status());
    if (!failure && ask_again) {
      // The user can still name another file now, not after the answer:
      // take the size at once as well. The size listed is the one taken
      // at the answer, as in a scripted run.
      std::uint64_t size = 0;
      failure = take_size(current, running_offset, &size);
      if (failure) (void)current.close();  // the refusal is reported
    }
    if (!failure) return 0;
    report_file_failure(console, failure, name_of(name));
    if (!ask_again) return 1;
    // A name cut at the buffer's length leaves the rest of its line
    // unread; it goes with the refused name, and the question is asked
    // once more.
    if (name.length == layout_writer::longest_name) input.skip_line();
  }
}

// Takes the size of the current input file and adds it to the running
// offset.
static int add_size(console_output& console, input_file& current,
                    const reply& name, std::uint64_t* running_offset) {
  std::uint64_t size = 0;
  if (file_failure failure = take_size(current, *running_offset, &size))
    return report_file_failure(console, failure, name_of(name));
  *running_offset += size;
  return 0;
}

static int close_current(console_output& console, input_file& current,
                         const reply& name) {
  if (file_failure failure = current.close())
    return report_file_failure(console, failure, name_of(name));
  return 0;
}

int run_layout_dialogue(console_input& input, console_output& console,
                        bool ask_again) {
  reply name;
  // Kept in 64 bits so that a total past the format's 32 is caught, not
  // wrapped; add_size keeps it within them.
  std::uint64_t running_offset = 0;
  layout_writer layout;
  input_file current;
  platform::error reason;

  if ((reason = layout.create()))
    return report_file_failure(console, "cannot create",
                               layout_writer::file_name, reason);
  if ((reason = layout.write_version_line()))
    return layout_write_failed(console, reason);

  if (ask_for_file(input, console, first_name_prompt, ask_again, layout,
                   running_offset, name, current))
    return 1;
  if ((reason = layout.write_entry_line(0, name.path_buffer, name.length)))
    return layout_write_failed(console, reason);

  for (;;) {
    if (print(console, another_file_prompt)) return 1;
    int answer = input.read_answer();
    if (answer == console_input::end_of_input)
      return input_ended(console, input);
    // Only a lowercase n ends the list.
    if (answer == 'n') break;

    if (add_size(console, current, name, &running_offset)) return 1;
    if (close_current(console, current, name)) return 1;

    if (ask_for_file(input, console, next_name_prompt, ask_again, layout,
                     running_offset, name, current))
      return 1;
    if ((reason =
             layout.write_entry_line(static_cast<std::uint32_t>(running_offset),
                                     name.path_buffer, name.length)))
      return layout_write_failed(console, reason);
  }
  // The n may have been the input's last byte; a failed read or console
  // write after it still fails the dialogue.
  if (input.why_ended() == console_input::ending::read_failed ||
      input.why_ended() == console_input::ending::write_failed)
    return input_ended(console, input);

  if (add_size(console, current, name, &running_offset)) return 1;
  if ((reason =
           layout.write_end_line(static_cast<std::uint32_t>(running_offset))))
    return layout_write_failed(console, reason);
  if (close_current(console, current, name)) return 1;
  // Prompts that cannot reach the console fail the dialogue before the
  // layout file is made complete.
  if ((reason = console.flush()))
    return report_failure(console, "write error", reason);
  if ((reason = layout.close())) return layout_write_failed(console, reason);

  return print(console, closing_message);
}
