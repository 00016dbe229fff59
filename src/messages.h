// Every sentence the tool prints, worded here and nowhere else: the prompts,
// the closing message and the version text, and each part of a failure's
// message. The platform layer says what happened as data; this file says
// it in the tool's words.
#ifndef QUILVEX_MESSAGES_H_
#define QUILVEX_MESSAGES_H_

#include <cstddef>
#include <string_view>

#include "platform.h"

constexpr std::string_view first_name_prompt =
    "Which file would you like to go first? ";
constexpr std::string_view another_file_prompt =
    "Would you like to add another file? [y/n] ";
constexpr std::string_view next_name_prompt =
    "Which file would you like to go next? ";
constexpr std::string_view closing_message = "XNQ successfully written.\n";

// A failure's message, one line: the start, what failed, the name in
// quotes where one is concerned, and why.
constexpr std::string_view message_start = "quilvex: ";
constexpr std::string_view name_opens = " \"";
constexpr std::string_view name_closes = "\"";
constexpr std::string_view reason_follows = ": ";

// The four lines of the version text.
std::string_view version_text();

// What failed, and the tool's own reasons why.
enum class message {
  none,
  // What failed.
  cannot_open,
  cannot_measure,
  cannot_close,
  cannot_list,
  cannot_create,
  cannot_write,
  cannot_read_back,
  cannot_allocate,
  unexpected_end,
  read_error,
  write_error,
  // Why, where the system has no word for it.
  empty_name,
  zero_byte_in_name,
  name_too_long,
  ends_inside_character,
  valid_in_no_reading,
  typed_valid_in_no_reading,
  character_lost,
  readings_disagree,
  answers_in_utf16,
  answers_in_utf32,
  is_layout_file,
  not_told_from_layout_file,
  is_standard_input,
  not_told_from_standard_input,
  is_standard_output,
  not_told_from_standard_output,
  is_standard_error,
  not_told_from_standard_error,
  total_too_large,
  changed_by_another,
  locked_by_another,
  fifo_without_reader,
  device,
  not_measurable,
  in_use_by_another,
  invalid_name,
  no_standard_output,
  no_description,
  count
};

// The words of `m` on this system; nullptr where it never gives them. A
// message of several readings (readings_disagree) gives its last part,
// the advice.
const char* text_of(message m);

// The words of `m` on POSIX and on Windows, for the documents' tests.
const char* posix_text_of(message m);
const char* windows_text_of(message m);

// The platform's finding `found`, as one of the tool's messages.
message message_for(platform::finding found);

// Writes why a call failed into `text` and returns it: the tool's own
// words for `reason` or for what the platform found, or else the system's.
const char* describe_why(message reason, const platform::error& why, char* text,
                         std::size_t size);

#endif  // QUILVEX_MESSAGES_H_
