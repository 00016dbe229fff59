/*
 * Runs the built tool on Windows for the tests. It gives the tool pipes, or a shared file, as its
 * standard handles, feeds its input, collects its output and errors, and returns its exit status.
 * run_quilvex does one whole run and uses helper threads so that no pipe fills and stalls the
 * child. quilvex_process keeps its handles as integers, with -1 for closed, so a test can send
 * input and watch output and input drain before finish closes the input, drains the rest and
 * waits. The character-set helpers check code pages and decode bytes with MultiByteToWideChar.
 */
#include <windows.h>
#include <winioctl.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "test_support.h"

const char console_newline[] = "\r\n";
// Windows allows no double quote in a file name.
const char odd_file_name[] = "my 'x' %s,1.bin";
const char c1_control_shown[] = "\xc2\x9b";
const char no_such_control_name[] = "not a valid file name on Windows";
const char save_answers_as[] = "UTF-8 or ANSI";

// GetLastError is read only when the throw happens, so call this straight after the call whose
// result it checks.
static void check(bool ok, const std::string& what) {
  if (!ok)
    throw std::runtime_error(what + ": system error " +
                             std::to_string(GetLastError()));
}

// Creates or truncates the file to size bytes without writing any data: it moves the pointer to
// size and sets the end of file there.
void make_sparse_file(const std::string& name, std::uint64_t size) {
  HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  check(file != INVALID_HANDLE_VALUE, "create " + name);
  DWORD ignored;
  // Where the file system cannot make it sparse, it is merely large.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored,
                  nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // The result is kept across CloseHandle so that the handle is closed even when sizing fails.
  bool sized =
      SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  check(sized, "truncate " + name);
}

// The built program's path; under Wine a POSIX path is on drive Z:.
static std::string program_path() {
  std::string path = quilvex_path();
  // For example, /tmp/b/quilvex becomes Z:\tmp\b\quilvex.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

static std::string command_line(const std::vector<std::string>& arguments) {
  // Each word is wrapped in double quotes so that blanks inside it stay in one argument: ["a b",
  // "c"] gives "prog" "a b" "c".
  std::string line = "\"" + program_path() + "\"";
  for (const std::string& argument : arguments)
    line += " \"" + argument + "\"";
  return line;
}

// A pipe whose one end the child inherits.
static void make_pipe(HANDLE* read_end, HANDLE* write_end, bool child_reads) {
  // The pipe is created inheritable, then this process's own end loses that flag. Only the child's
  // end reaches the child, and end of file shows once the child and this process have closed their
  // write ends.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  check(CreatePipe(read_end, write_end, &inherited, 0), "CreatePipe");
  HANDLE own = child_reads ? *write_end : *read_end;
  check(SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0),
        "SetHandleInformation");
}

static HANDLE start(const std::vector<std::string>& arguments, HANDLE input,
                    HANDLE output, HANDLE errors) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // STARTF_USESTDHANDLES makes the child use these three handles, and the TRUE below passes every
  // inheritable handle on to it.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION process;
  std::string line = command_line(arguments);
  check(CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process),
        "CreateProcess " + line);
  // The thread handle is not needed; the caller owns the process handle, and wait_for closes it.
  CloseHandle(process.hThread);
  return process.hProcess;
}

static std::string read_all(HANDLE from) {
  std::string bytes;
  char chunk[65536];
  DWORD got;
  // The loop ends when ReadFile fails, as it does on a pipe once every writer has closed, or when
  // a read gives zero bytes.
  while (ReadFile(from, chunk, sizeof chunk, &got, nullptr) && got > 0)
    bytes.append(chunk, got);
  return bytes;
}

static void write_all(HANDLE to, const std::string& bytes) {
  std::size_t done = 0;
  // WriteFile may take fewer bytes than asked for, so the offset moves on by what it took.
  while (done < bytes.size()) {
    DWORD put;
    if (!WriteFile(to, bytes.data() + done,
                   static_cast<DWORD>(bytes.size() - done), &put, nullptr))
      return;  // the tool stopped reading: that is its choice
    done += put;
  }
}

static int wait_for(HANDLE process) {
  // Waits with no limit and then closes the handle, which must not be used after this returns.
  WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  check(GetExitCodeProcess(process, &status), "GetExitCodeProcess");
  CloseHandle(process);
  return static_cast<int>(status);
}

run_result run_quilvex(const std::vector<std::string>& arguments,
                       const std::string& input,
                       const std::string& output_path) {
  HANDLE input_read, input_write, output_read, output_write, error_read,
      error_write;
  make_pipe(&input_read, &input_write, true);
  make_pipe(&output_read, &output_write, false);
  make_pipe(&error_read, &error_write, false);
  HANDLE output = output_write;
  if (output_path == "<none>") {
    output = nullptr;
  } else if (!output_path.empty()) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    // Shared as a command shell shares a file it redirects output to.
    output = CreateFileA(output_path.c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         OPEN_EXISTING, 0, nullptr);
    check(output != INVALID_HANDLE_VALUE, "open " + output_path);
  }
  HANDLE process = start(arguments, input_read, output, error_write);
  // This process drops its copies of the child's ends so that read_all sees end of file once the
  // child has closed them or ended.
  CloseHandle(input_read);
  CloseHandle(output_write);
  CloseHandle(error_write);
  if (output && output != output_write) CloseHandle(output);

  // The feeder and the error reader run on their own threads while this thread reads output.
  // Without them, a full pipe could block the child while this process is waiting on another pipe.
  std::thread feeder([&] {
    write_all(input_write, input);
    CloseHandle(input_write);
  });
  run_result result;
  std::thread error_reader([&] { result.errors = read_all(error_read); });
  result.output = read_all(output_read);
  error_reader.join();
  feeder.join();
  CloseHandle(output_read);
  CloseHandle(error_read);
  // The process is waited for only after every pipe has been drained.
  result.status = wait_for(process);
  return result;
}

// The handles are kept as integers in the portable header.
static HANDLE as_handle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

// Windows has no SIGPIPE: a write to a pipe whose reader has gone always
// fails, so there is nothing to ignore.
quilvex_process::quilvex_process(bool, bool non_blocking) {
  HANDLE input_read, input_write, output_read, output_write, error_read,
      error_write;
  make_pipe(&input_read, &input_write, true);
  // PIPE_NOWAIT on the child's read end makes its reads return at once when the pipe is empty,
  // instead of waiting.
  if (non_blocking) {
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    check(SetNamedPipeHandleState(input_read, &mode, nullptr, nullptr),
          "SetNamedPipeHandleState");
  }
  make_pipe(&output_read, &output_write, false);
  make_pipe(&error_read, &error_write, false);
  HANDLE process = start({}, input_read, output_write, error_write);
  // The child's input is kept, no longer inherited, to tell what the child
  // has taken from it: only a pipe's read end can be peeked at.
  check(SetHandleInformation(input_read, HANDLE_FLAG_INHERIT, 0),
        "SetHandleInformation");
  CloseHandle(output_write);
  CloseHandle(error_write);
  child_input_ = reinterpret_cast<std::intptr_t>(input_read);
  pid_ = reinterpret_cast<std::intptr_t>(process);
  to_child_ = reinterpret_cast<std::intptr_t>(input_write);
  from_child_ = reinterpret_cast<std::intptr_t>(output_read);
  errors_from_child_ = reinterpret_cast<std::intptr_t>(error_read);
}

quilvex_process::~quilvex_process() {
  // If finish has not run, pid_ still holds the process, so the child is ended before its handle
  // is waited on and closed.
  if (pid_ != -1) {
    TerminateProcess(as_handle(pid_), 1);
    wait_for(as_handle(pid_));
  }
  if (to_child_ != -1) CloseHandle(as_handle(to_child_));
  if (child_input_ != -1) CloseHandle(as_handle(child_input_));
  if (from_child_ != -1) CloseHandle(as_handle(from_child_));
  if (errors_from_child_ != -1) CloseHandle(as_handle(errors_from_child_));
}

void quilvex_process::close_output() {
  CloseHandle(as_handle(from_child_));
  // Setting -1 makes finish and the destructor skip this handle.
  from_child_ = -1;
}

bool quilvex_process::wait_for_output_ending(const std::string& text,
                                             int seconds) {
  bool output_ended = false;
  wait_until(
      [&] {
        if (output_ended || ends_with(output_, text)) return true;
        DWORD available = 0;
        if (!PeekNamedPipe(as_handle(from_child_), nullptr, 0, nullptr,
                           &available, nullptr)) {
          // Peeking fails once the child's write end has closed, which means no more output will
          // come.
          output_ended = true;
          return true;
        }
        if (available == 0) return false;
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(as_handle(from_child_), chunk, sizeof chunk, &got,
                      nullptr) ||
            got == 0)
          output_ended = true;
        // got stays 0 when ReadFile fails, so nothing is appended then.
        output_.append(chunk, got);
        return output_ended || ends_with(output_, text);
      },
      seconds, 20);
  // The answer rests on the text alone: output that ended without it gives false.
  return ends_with(output_, text);
}

bool quilvex_process::wait_until_input_taken(int seconds) {
  return wait_until(
      [&] {
        DWORD available = 0;
        // Input counts as taken once the kept read end holds no bytes, that is, once the child has
        // read everything sent.
        return PeekNamedPipe(as_handle(child_input_), nullptr, 0, nullptr,
                             &available, nullptr) &&
               available == 0;
      },
      seconds);
}

void quilvex_process::send(const std::string& bytes) {
  write_all(as_handle(to_child_), bytes);
}

int quilvex_process::finish() {
  // Input is closed first so the child sees end of input. Then the rest of its output and its
  // errors are drained before waiting, so a full pipe cannot hold it up.
  CloseHandle(as_handle(to_child_));
  to_child_ = -1;
  CloseHandle(as_handle(child_input_));
  child_input_ = -1;
  if (from_child_ != -1) output_ += read_all(as_handle(from_child_));
  errors_ = read_all(as_handle(errors_from_child_));
  int status = wait_for(as_handle(pid_));
  pid_ = -1;
  return status;
}

std::vector<console_character_set> walked_character_sets() {
  return {{"1252", 1252}, {"437", 437}, {"932", 932},
          {"936", 936},   {"949", 949}, {"950", 950}};
}

bool use_character_set(const console_character_set& set) {
  // Only checks that the code page is installed; nothing is switched, which is why
  // no_character_set_in_use has nothing to undo.
  return IsValidCodePage(set.code_page) != 0;
}

void no_character_set_in_use() {}

bool decode_as_the_system_does(const console_character_set& set,
                               const std::string& bytes,
                               std::uint32_t* code_point) {
  wchar_t wide[4];
  // MB_ERR_INVALID_CHARS makes an invalid sequence fail with zero units, and more than four units
  // also fails. Either way the result is false.
  int units =
      MultiByteToWideChar(set.code_page, MB_ERR_INVALID_CHARS, bytes.data(),
                          static_cast<int>(bytes.size()), wide, 4);
  if (units == 1) {
    *code_point = wide[0];
    return true;
  }
  if (units == 2 && IS_HIGH_SURROGATE(wide[0]) && IS_LOW_SURROGATE(wide[1])) {
    *code_point = 0x10000 + ((wide[0] - 0xd800u) << 10) + (wide[1] - 0xdc00u);
    return true;
  }
  return false;
}
