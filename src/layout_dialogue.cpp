#include "layout_dialogue.h"

#include <cstdint>
#include <string_view>

#include "input_file.h"
#include "layout_writer.h"
#include "reply.h"

constexpr std::string_view first_name_prompt =
    "Which file would you like to go first? ";
constexpr std::string_view another_file_prompt =
    "Would you like to add another file? [y/n] ";
constexpr std::string_view next_name_prompt =
    "Which file would you like to go next? ";
constexpr std::string_view closing_message = "XNQ successfully written.\n";

// The largest number that a layout file's 8 hex digits hold.
constexpr std::uint64_t largest_offset = 0xffffffff;

namespace {

// What the dialogue holds for its run.
struct dialogue {
  console_input& input;
  console_output& console;
  bool ask_again;
  reply name;
  // Kept in 64 bits so that a total past the format's 32 is caught, not
  // wrapped; take_size keeps it within them.
  std::uint64_t running_offset = 0;
  layout_writer layout;
  input_file current;
};

}  // namespace

// Takes the size of the current input file, refusing one that would bring
// the total past what the layout file can hold.
static failure take_size(dialogue& d, std::uint64_t* size) {
  if (failure failed = d.current.measure(size)) return failed;
  if (*size > largest_offset - d.running_offset)
    return failure("cannot list", d.name.name(),
                   platform::refusal("the total would pass 4 GiB less one "
                                     "byte, the most the layout format "
                                     "holds"));
  return failure();
}

// Opens the file that the latest reply names. A user at a terminal can
// still name another file now, not after the answer: there the size is
// taken at once as well, though the size listed is the one taken at the
// answer, as in a scripted run.
static failure open_named_file(dialogue& d) {
  failure refused = d.current.open(d.name, d.layout.status());
  if (refused || !d.ask_again) return refused;
  std::uint64_t size = 0;
  refused = take_size(d, &size);
  if (refused) (void)d.current.close();  // the refusal is reported
  return refused;
}

// At a terminal a typed line is one name: a name that fills the path
// buffer takes its line end with it, and a longer one is refused whole
// rather than cut to a name that the user never typed. So is a name that
// the console could not give in its code page.
static failure check_typed_line(dialogue& d) {
  if (d.name.length == longest_name) {
    int after = d.input.get();
    if (after != '\n' && after != console_input::end_of_input) {
      d.input.skip_line();
      return failure("cannot open", d.name.name(),
                     platform::refusal("the name is longer than 79 bytes"));
    }
  }
  if (d.name.lossy)
    return failure("cannot open", d.name.name(),
                   platform::refusal("the console's code page cannot hold "
                                     "every character of the name"));
  return failure();
}

// Prints `prompt`, reads a reply and opens the file it names as the current
// input file. A user at a terminal who names a file that cannot be listed
// is told why and asked again.
static failure ask_for_file(dialogue& d, std::string_view prompt) {
  for (;;) {
    d.console.print(prompt);
    if (failure failed = d.input.read_reply(&d.name)) return failed;
    failure refused = d.ask_again ? check_typed_line(d) : failure();
    if (!refused) refused = open_named_file(d);
    if (!refused || !d.ask_again) return refused;
    report(d.console, refused);
  }
}

// Takes the size of the current input file, adds it to the running offset
// and closes the file.
static failure add_size(dialogue& d) {
  std::uint64_t size = 0;
  if (failure failed = take_size(d, &size)) return failed;
  d.running_offset += size;
  return d.current.close();
}

static failure write_entry_line(dialogue& d) {
  return d.layout.write_entry_line(static_cast<std::uint32_t>(d.running_offset),
                                   d.name.name());
}

static failure run_steps(dialogue& d) {
  failure failed;
  if ((failed = d.layout.create())) return failed;
  if ((failed = d.layout.write_version_line())) return failed;
  if ((failed = ask_for_file(d, first_name_prompt))) return failed;
  if ((failed = write_entry_line(d))) return failed;
  for (;;) {
    d.console.print(another_file_prompt);
    int answer = 0;
    if ((failed = d.input.read_answer(&answer))) return failed;
    // Only a lowercase n ends the list.
    if (answer == 'n') break;
    if ((failed = add_size(d))) return failed;
    if ((failed = ask_for_file(d, next_name_prompt))) return failed;
    if ((failed = write_entry_line(d))) return failed;
  }
  std::uint64_t size = 0;
  if ((failed = take_size(d, &size))) return failed;
  std::uint64_t total = d.running_offset + size;
  if ((failed = d.layout.write_end_line(static_cast<std::uint32_t>(total))))
    return failed;
  if ((failed = d.current.close())) return failed;
  // Prompts that cannot reach the console fail the dialogue before the
  // layout file is made complete.
  if ((failed = d.console.flush())) return failed;
  if ((failed = d.layout.close())) return failed;
  d.console.print(closing_message);
  return failure();
}

int run_layout_dialogue(console_input& input, console_output& console,
                        bool ask_again) {
  failure failed;
  {
    dialogue d{input, console, ask_again, {}, 0, {}, {}};
    failed = run_steps(d);
  }
  // The layout writer is gone, and with it any partial list: only now is
  // the failure reported, as reporting it may end the tool.
  if (failed) return report(console, failed);
  return 0;
}
