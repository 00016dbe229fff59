/*
 * Words every message the tool prints in one table indexed by the message enum, with one column
 * for POSIX and one for Windows, and turns a platform error into one line of text. text_of() picks
 * the column by platform::has_code_pages(), and message_for() maps a platform finding to a
 * message. describe_why() joins these: a reason the caller gives comes first, then the finding's
 * message, then the system's own description, and last the no-description words with the numeric
 * code. A compile-time check keeps the table in enum order, because every lookup indexes it
 * directly.
 */
#include "messages.h"

#include <cstdio>

// The version macro is joined to the literal at compile time, so the returned view points at
// static storage and stays valid.
std::string_view version_text() {
  return "Quilvex version " QUILVEX_FILE_VERSION
         "  Copyright (c) 2026 The Quilvex authors\n"
         "Function: Creates xnq file.\n"
         "Options:\n"
         "\t-v\tPrints the version number.\n";
}

namespace {

// A message's words where the system reads names only in UTF-8 (POSIX),
// and where it also has code pages (Windows); nullptr where it never
// gives the message.
struct wording {
  message id;
  const char* posix;
  // on_both here means "use the POSIX words"; windows_text_of() tests for it by address, so only
  // this very array counts, not any empty string.
  const char* windows;
};

// In the Windows column: the same words as on POSIX.
constexpr char on_both[] = "";

}  // namespace

// Rows must follow the enum's order exactly. A nullptr column means that system never gives the
// message.
constexpr wording wordings[] = {
    {message::none, nullptr, nullptr},
    {message::cannot_open, "cannot open", on_both},
    {message::cannot_measure, "cannot measure", on_both},
    {message::cannot_close, "cannot close", on_both},
    {message::cannot_list, "cannot list", on_both},
    {message::cannot_create, "cannot create", on_both},
    {message::cannot_write, "cannot write", on_both},
    {message::cannot_read_back, "cannot read back", on_both},
    {message::cannot_allocate, "cannot allocate a buffer", on_both},
    {message::unexpected_end, "unexpected end of input", on_both},
    {message::read_error, "read error", on_both},
    {message::write_error, "write error", on_both},
    {message::empty_name, "empty file name", on_both},
    {message::zero_byte_in_name, "file name holds a zero byte", on_both},
    {message::name_too_long, "the name is longer than 79 bytes", on_both},
    {message::ends_inside_character, nullptr,
     "the name ends inside a character, as a name cut at 79 bytes may"},
    {message::valid_in_no_reading, nullptr,
     "the name is not valid in UTF-8, ANSI or OEM: save the answers in UTF-8 "
     "or in the console's code page"},
    {message::typed_valid_in_no_reading, nullptr,
     "the name is not valid in the console's code page: type it again"},
    {message::character_lost, nullptr,
     "the console's code page cannot hold every character of the name"},
    {message::readings_disagree, nullptr, "save the answers in one encoding"},
    {message::answers_in_utf16, "the answers are in UTF-16: save them as UTF-8",
     "the answers are in UTF-16: save them as UTF-8 or ANSI"},
    {message::answers_in_utf32, "the answers are in UTF-32: save them as UTF-8",
     "the answers are in UTF-32: save them as UTF-8 or ANSI"},
    {message::is_layout_file, "it is the layout file being written", on_both},
    {message::not_told_from_layout_file,
     "it cannot be told apart from the layout file being written", on_both},
    {message::is_standard_input, "it is the tool's standard input", on_both},
    {message::not_told_from_standard_input,
     "it cannot be told apart from the tool's standard input", on_both},
    {message::is_standard_output, "it is the tool's standard output", on_both},
    {message::not_told_from_standard_output,
     "it cannot be told apart from the tool's standard output", on_both},
    {message::is_standard_error, "it is the tool's standard error", on_both},
    {message::not_told_from_standard_error,
     "it cannot be told apart from the tool's standard error", on_both},
    {message::total_too_large,
     "the total would pass 4 GiB less one byte, the most the layout format "
     "holds",
     on_both},
    {message::changed_by_another,
     "changed by another program while it was written", on_both},
    {message::locked_by_another, "it is locked by another program", on_both},
    {message::fifo_without_reader, "it is a FIFO that nobody reads", nullptr},
    {message::device, nullptr, "a device, not a file"},
    {message::not_measurable, "not a regular file or block device", on_both},
    {message::in_use_by_another, nullptr, "it is in use by another program"},
    {message::invalid_name, nullptr, "not a valid file name on Windows"},
    {message::no_standard_output, nullptr, "no standard output"},
    {message::no_description, nullptr, "Windows gives no description of error"},
};
// Whether each message is worded, in its place.
constexpr bool worded_in_order() {
  std::size_t count = sizeof wordings / sizeof wordings[0];
  // A missing or extra row, or a row out of place, makes worded_in_order() false and the
  // static_assert below fails the build.
  if (count != static_cast<std::size_t>(message::count)) return false;
  for (std::size_t at = 0; at < count; ++at)
    if (wordings[at].id != static_cast<message>(at)) return false;
  return true;
}
static_assert(worded_in_order(), "every message is worded, in its place");

// Indexes the table directly, trusting the order checked above; m must be below message::count.
static const wording& wording_of(message m) {
  return wordings[static_cast<std::size_t>(m)];
}

const char* posix_text_of(message m) {
  return wording_of(m).posix;
}

const char* windows_text_of(message m) {
  const wording& w = wording_of(m);
  // For example, cannot_open gives "cannot open" in both columns.
  return w.windows == on_both ? w.posix : w.windows;
}

const char* text_of(message m) {
  // The system's column, as the platform says which it is.
  const char* const columns[] = {posix_text_of(m), windows_text_of(m)};
  // false selects index 0 (POSIX) and true selects index 1 (Windows). Both columns are looked up
  // before one is chosen.
  return columns[static_cast<int>(platform::has_code_pages())];
}

// A linear search over a short table. finding::none, and any finding without a row, gives
// message::none.
message message_for(platform::finding found) {
  using platform::finding;
  static const struct {
    finding found;
    message words;
  } findings[] = {
      {finding::locked_by_another, message::locked_by_another},
      {finding::fifo_without_reader, message::fifo_without_reader},
      {finding::device, message::device},
      {finding::not_measurable, message::not_measurable},
      {finding::valid_in_no_reading, message::valid_in_no_reading},
      {finding::typed_valid_in_no_reading, message::typed_valid_in_no_reading},
      {finding::ends_inside_character, message::ends_inside_character},
      {finding::readings_disagree, message::readings_disagree},
      {finding::in_use_by_another, message::in_use_by_another},
      {finding::invalid_name, message::invalid_name},
      {finding::no_standard_output, message::no_standard_output},
  };
  // This checks only the number of rows, one per finding except none. It does not check that each
  // row names a different finding.
  static_assert(sizeof findings / sizeof findings[0] + 1 ==
                    static_cast<std::size_t>(finding::count),
                "every finding but none is worded");
  for (const auto& row : findings)
    if (row.found == found) return row.words;
  return message::none;
}

// "it names different files in UTF-8 and in ANSI", or where a folder is
// among them, what each reading found: "it names a file in UTF-8 and a
// folder in ANSI"; then the advice.
static void describe_readings(const platform::error& why, char* text,
                              std::size_t size) {
  // Indexed in platform::reading order: utf8_reading, ansi_reading, oem_reading.
  static const char* const reading_names[] = {"UTF-8", "ANSI", "OEM"};
  using platform::reading_found;
  bool folder = false;
  int count = 0;
  // folder is set when any reading found a folder. count is the number of readings that found
  // anything, used to put " and " before the last one.
  for (reading_found found : why.readings) {
    folder = folder || found == reading_found::folder;
    count += found != reading_found::nothing;
  }
  std::size_t length = 0;
  auto add = [&](const char* part) {
    int added = std::snprintf(text + length, size - length, "%s", part);
    // snprintf returns the length it wanted, even when cut short, so length is capped below. Every
    // later add then writes only the final '\0'.
    if (added > 0) length += static_cast<std::size_t>(added);
    // Cut short where the room ends.
    if (length >= size) length = size - 1;
  };
  add(folder ? "it names " : "it names different files ");
  for (int reading = 0, listed = 0; reading < platform::reading_count;
       ++reading) {
    reading_found found = why.readings[reading];
    if (found == reading_found::nothing) continue;
    // For readings {file, nothing, folder}: count is 2 and folder is true, giving "it names a file
    // in UTF-8 and a folder in OEM: " followed by the advice.
    add(listed == 0 ? "" : listed == count - 1 ? " and " : ", ");
    ++listed;
    if (folder) add(found == reading_found::folder ? "a folder " : "a file ");
    add("in ");
    add(reading_names[reading]);
  }
  add(": ");
  // Only a system with code pages reads a name in several.
  add(windows_text_of(message::readings_disagree));
}

const char* describe_why(message reason, const platform::error& why, char* text,
                         std::size_t size) {
  // With no room at all, nothing is written, not even the terminator.
  if (size == 0) return text;
  text[0] = '\0';
  // A reason the caller gives wins over what the platform found.
  if (reason == message::none) reason = message_for(why.found);
  if (reason == message::readings_disagree) {
    describe_readings(why, text, size);
  } else if (reason != message::none) {
    const char* words = text_of(reason);
    // Words that are nullptr on this system print as an empty text.
    std::snprintf(text, size, "%s", words ? words : "");
  } else if (!platform::system_description(why, text, size)) {
    const char* none = text_of(message::no_description);
    // Only Windows gives system codes without words, and words them.
    // GCOVR_EXCL_BR_START
    std::snprintf(text, size, "%s %lu", none ? none : "", why.system_code);
    // GCOVR_EXCL_BR_STOP
  }
  return text;
}
