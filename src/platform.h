// The platform layer: every system call the tool makes, behind one
// interface with one implementation for POSIX and one for Windows. Its
// declarations come in four groups, each implemented in the file of its
// name with _posix.cpp or _win32.cpp: system (calls on open files and the
// wording of their failures), file_identity (what a file is and whether
// two are one), file_names (opening what a name leads to) and console (the
// standard streams and the console's text). Nothing else in the tool names
// a system call.
#ifndef QUILVEX_PLATFORM_H_
#define QUILVEX_PLATFORM_H_

#include <cstddef>
#include <cstdint>

namespace platform {

// ---- system: calls on open files, and the wording of their failures.

// What a call found that the system has no error code for, or that the
// tool words in its own way. The tool's messages word each (messages.h).
enum class finding {
  none,
  locked_by_another,          // another program holds a lock on the file
  fifo_without_reader,        // a FIFO that nobody reads
  device,                     // a name that stands for a device (Windows: CON)
  not_measurable,             // neither a regular file nor a block device
  valid_in_no_reading,        // a name valid in none of the readings tried
  typed_valid_in_no_reading,  // the same of a name typed at a console
  ends_inside_character,      // the same, but for a character cut short
  readings_disagree,   // readings in two code pages found different files
  in_use_by_another,   // Windows: open elsewhere without being shared
  invalid_name,        // Windows: a name that Windows forbids
  no_standard_output,  // Windows: the process has no standard output
  count
};

// What one reading of a name in a code page found.
enum class reading_found { nothing, file, folder };

// The readings of a name that Windows tries, in this order.
enum reading { utf8_reading, ansi_reading, oem_reading, reading_count };

// Why a call failed: a C library errno value or, on Windows, a system error
// code, as the system gave it; or what the platform found. All empty means
// success.
struct error {
  int errno_value = 0;
  unsigned long system_code = 0;
  finding found = finding::none;
  // For readings_disagree: what each reading found.
  reading_found readings[reading_count] = {};

  explicit operator bool() const {
    return errno_value != 0 || system_code != 0 || found != finding::none;
  }
};

inline error from_errno(int value) {
  error why;
  why.errno_value = value;
  return why;
}

inline error found(finding what) {
  error why;
  why.found = what;
  return why;
}

// Writes the system's own description of `why`'s error code into `text`:
// strerror's, or Windows' own words. False where the system has none.
bool system_description(const error& why, char* text, std::size_t size);

// Whether the system reads names in code pages (ANSI, OEM) besides UTF-8.
bool has_code_pages();

// An open file or standard stream: a descriptor on POSIX, a HANDLE on
// Windows.
using file = std::intptr_t;
constexpr file no_file = -1;

// The size of a file in bytes: its end position (POSIX seeks there;
// Windows asks for the size without moving).
error seek_to_end(file f, std::uint64_t* position);

// Writes all `size` bytes or fails. A stream in non-blocking mode is
// waited on.
error write_all(file f, const char* bytes, std::size_t size);

// Takes an exclusive lock on a file open for writing, held until it is
// closed; refused at once when another program holds one. A file system
// that has no locks gives none, and that is no failure.
error lock_for_writing(file f);

// Cuts a file open for writing to `size` bytes.
error truncate_to(file f, std::uint64_t size);

error close(file f);

// Reads up to `size` bytes from `offset` of a file open for reading, without
// regard to its current position; `*count` is 0 at its end.
error read_at(file f, std::uint64_t offset, char* buffer, std::size_t size,
              std::size_t* count);

// ---- file_identity: what a file is, and whether two files are one.

// What a file is, enough to tell whether it can be measured and, through
// compare_files(), whether two files are one.
struct file_status {
  // A block device is measured like a file. Windows tells disk files,
  // directories and character devices (the console, NUL) apart; a pipe is
  // `other` there, and nothing is a block device.
  enum kind_type {
    regular,
    block_device,
    character_device,
    directory,
    other
  } kind = other;
  // Who the file is, in the platform's own terms: only compare_files()
  // reads these.
  std::uint64_t identity[4] = {};
  unsigned identity_known = 0;

  bool measurable() const { return kind == regular || kind == block_device; }
};

// One status query on an open file.
error query_status(file f, file_status* status);

// Whether two files are one. Where the system cannot say, two files on
// disk cannot be told apart, and a caller fails closed.
enum class sameness { different, same, cannot_tell };

// Compares the file open as `a` (or no_file), whose status is `a_status`,
// with the file of `b_status`. The platform may ask the open file more
// where what it already knows matches.
sameness compare_files(file a, const file_status& a_status,
                       const file_status& b_status);

// ---- file_names: the file that a name leads to.

// Opens a named file for reading in binary mode, without waiting for a
// FIFO's other end (a FIFO with no writer opens at once), and tells what it
// is. Another program's lease on the file is waited out, as a plain open
// waits; a FIFO that takes the name meanwhile still opens at once. A name that
// the system knows for a device it will not open (a Windows console name where
// there is no console) gives no file and the device's kind. With
// `in_console_code_page` the name is read in the console's input code page
// alone, as a name typed at a console is; else in each that answers may be
// written in.
error open_for_reading(const char* name, bool in_console_code_page,
                       file* opened, file_status* status);

// Why a file of `status`'s kind cannot be measured: a device, or not a
// regular file or block device.
finding why_not_measurable(const file_status& status);

// Opens a file for writing in binary mode, creating it if need be, and
// gives its status. It is not emptied: that is truncate_to's work,
// once the file is known to be one that may be emptied. Opening never
// waits for a FIFO's other end: a FIFO that nobody reads is refused; a
// lease is waited out, as for open_for_reading. It is opened for reading
// too where its permissions allow (`*readable`), so that what was written
// can be read back; on Windows it cannot be deleted or renamed while open.
error create_for_writing(const char* name, file* created, file_status* status,
                         bool* readable);

// Opens the file that `name` leads to now for writing, as
// create_for_writing does, but never creates one, and gives its status.
error open_existing_for_writing(const char* name, file* opened,
                                file_status* status);

// The status of the file that `name` leads to now.
error query_status_by_name(const char* name, file_status* status);

// Whether `why`, from a call on a name, says that the name leads to no file
// at all: it, or a folder on its way, does not exist.
bool leads_nowhere(error why);

// ---- console: the standard streams and the console's text.

// The standard streams, by their C numbers.
constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;

// The standard stream `number`, or no_file when the process has none.
file standard_stream(int number);

// What a line break is on the console: the platform's line ending.
extern const char console_line_ending[];

// The encoding in which the console shows text, as a code page number:
// utf8_code_page, or one that decode_in_code_page() reads. On Windows, the
// console's code page; on POSIX, locale_code_page for the character set of
// the locale that the environment names, which this call makes the
// program's own, or UTF-8's where that is UTF-8, ASCII or not installed.
unsigned console_code_page();
constexpr unsigned utf8_code_page = 65001;
constexpr unsigned locale_code_page = 0;

// One character at the start of some bytes: its length, and its code point
// where it is whole and valid.
struct character {
  enum { valid, invalid, cut_short } state = invalid;
  std::size_t length = 1;
  std::uint32_t code_point = 0;
};

// The character at the start of `count` bytes in `code_page`, which is not
// UTF-8's, as the system decodes it.
character decode_in_code_page(unsigned code_page, const char* bytes,
                              std::size_t count);

// The null device, which fills a standard stream that is closed at start.
extern const char null_device[];

// Keeps a standard stream that is closed at start from being taken by the
// first file opened: it is filled with the null device opened the wrong
// way round, so that using it still fails as a closed one would.
error reserve_standard_streams();

// What one read gave.
struct read_result {
  std::size_t count = 0;
  // Nothing may be read after these bytes: a read of 0 bytes, or on
  // Windows a Control-Z, which ends the input wherever it stands.
  bool ends_input = false;
  // A Windows console line held characters that its code page cannot
  // hold: each stands as a lost_character.
  bool lossy = false;
  // Bytes read after a Control-Z: not input, but read from the file, so
  // that giving back must count them.
  std::size_t past_end = 0;
};

// What stands for a character that the console's code page cannot hold.
constexpr char lost_character = '?';

// Reads what is available, blocking only while nothing is, in binary mode;
// a stream in non-blocking mode is waited on. `typed_at_terminal` says that
// `f` is a terminal or console, as is_terminal() told: a Windows console is
// read as Unicode and given in its input code page.
error read(file f, bool typed_at_terminal, char* buffer, std::size_t size,
           read_result* result);

// Moves a regular file's offset back over the last `unread` bytes read, so
// that whoever reads it next starts where the tool stopped. Other files,
// and files whose system cannot reposition them, are left as they are.
error give_back(file f, std::size_t unread);

// True when the file is an interactive terminal or console. A file's kind
// does not change during a run: a caller asks once and keeps the answer.
bool is_terminal(file f);

// Whether the terminal or console `f` shows what is typed at it as it is
// typed; a user may turn that off (stty -echo) at any time.
bool echoes_input(file f);

}  // namespace platform

#endif  // QUILVEX_PLATFORM_H_
