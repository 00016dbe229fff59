#include "layout_dialogue.h"

#include <cstdint>
#include <string_view>

#include "diagnostic.h"
#include "input_file.h"
#include "invariant.h"
#include "layout_writer.h"
#include "messages.h"
#include "reply.h"

// The largest number that a layout file's 8 hex digits hold.
constexpr std::uint64_t largest_offset = 0xffffffff;

namespace {

// What the dialogue holds for its run.
struct dialogue {
  console_input& input;
  console_output& console;
  bool typed_at_terminal;
  reply latest_reply;
  // Kept in 64 bits so that a total past the format's 32 is caught, not
  // wrapped; measure_current keeps it within them.
  std::uint64_t running_offset = 0;
  layout_writer layout;
  input_file current;
};

}  // namespace

// Measures the current input file, refusing one that would bring the total
// past what the layout file can hold.
static failure measure_current(dialogue& d, std::uint64_t* size) {
  if (failure failed = d.current.measure(size)) return failed;
  if (*size > largest_offset - d.running_offset)
    return failure(message::cannot_list, d.latest_reply.name(),
                   message::total_too_large);
  return failure();
}

// Opens the file that the latest reply names. A user at a terminal can
// still name another file now, not after the answer: there the file is
// measured at once as well, though the size listed is the one taken at the
// answer, as in a scripted run.
static failure open_named_file(dialogue& d) {
  failure refused =
      d.current.open(d.latest_reply, d.typed_at_terminal, d.layout.status());
  if (!refused && d.typed_at_terminal) {
    std::uint64_t size = 0;
    refused = measure_current(d, &size);
    if (refused) (void)d.current.close();  // the refusal is reported
  }
  return refused ? refused_name(refused) : refused;
}

// Prints `prompt`, reads a reply and opens the file it names as the current
// input file. A user at a terminal who names a file that cannot be listed
// is told why and asked again.
static failure ask_for_file(dialogue& d, std::string_view prompt) {
  for (;;) {
    d.console.print(prompt);
    failure failed = d.input.read_reply(&d.latest_reply);
    if (!failed) failed = open_named_file(d);
    if (!failed || !d.typed_at_terminal || !failed.names_refused) return failed;
    report(d.console, failed);
  }
}

// Measures the current input file, adds its size to the running offset and
// closes it.
static failure add_to_running_offset(dialogue& d) {
  std::uint64_t size = 0;
  if (failure failed = measure_current(d, &size)) return failed;
  d.running_offset += size;
  return d.current.close();
}

static failure write_entry_line(dialogue& d) {
  return d.layout.write_entry_line(static_cast<std::uint32_t>(d.running_offset),
                                   d.latest_reply.name());
}

static failure run_steps(dialogue& d) {
  failure failed;
  if ((failed = d.layout.create())) return failed;
  // The first lines fit in the buffer: no write is made, none fails.
  failed = d.layout.write_version_line();
  if (NEVER(failed)) return failed;
  if ((failed = ask_for_file(d, first_name_prompt))) return failed;
  failed = write_entry_line(d);
  if (NEVER(failed)) return failed;
  for (;;) {
    d.console.print(another_file_prompt);
    int answer = 0;
    if ((failed = d.input.read_answer(&answer))) return failed;
    // Only a lowercase n ends the list.
    if (answer == 'n') break;
    if ((failed = add_to_running_offset(d))) return failed;
    if ((failed = ask_for_file(d, next_name_prompt))) return failed;
    // A line that fills the buffer writes it out, as on a full disk.
    if ((failed = write_entry_line(d))) return failed;
  }
  std::uint64_t size = 0;
  if ((failed = measure_current(d, &size))) return failed;
  std::uint64_t total = d.running_offset + size;
  if ((failed = d.layout.write_end_line(static_cast<std::uint32_t>(total))))
    return failed;
  if ((failed = d.current.close())) return failed;
  // Prompts that cannot reach the console fail the dialogue before the
  // layout file is made complete.
  if ((failed = d.console.flush())) return failed;
  // Whoever reads standard input next starts where the dialogue stopped;
  // a failure to give it back is the run's, and leaves no layout.
  if ((failed = d.input.give_back_unread())) return failed;
  if ((failed = d.layout.close())) return failed;
  d.console.print(closing_message);
  return failure();
}

failure run_layout_dialogue(console_input& input, console_output& console,
                            bool typed_at_terminal) {
  dialogue d{input, console, typed_at_terminal, {}, 0, {}, {}};
  failure failed = run_steps(d);
  // The first failure is the one reported; giving back is still owed.
  if (failed) (void)input.give_back_unread();
  return failed;
}
