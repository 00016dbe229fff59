/*
 * Implements the shared test helpers that need no system-specific calls: a scratch directory that
 * is current for an object's life, whole-file reads and writes that throw on failure, texts built
 * the way the tool prints them, expected layouts, and a polling wait on a steady clock. Paths and
 * build settings come from macros given at build time. Every helper that takes a file name works
 * in the current directory, so it acts inside whichever scratch_directory is alive.
 */
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

// Draws random names under the system's temporary directory until create_directory makes a new
// one. It returns false for a name that already exists, so a clash just draws again.
scratch_directory::scratch_directory() {
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / ("quilvex-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      break;
    }
  }
  // Saved before moving, so the destructor can return here.
  previous_ = fs::current_path().string();
  fs::current_path(path_);
}

// Goes back before removing, since the directory being removed is the current one. Errors go to an
// error_code so the destructor never throws.
scratch_directory::~scratch_directory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

std::vector<std::string> scratch_directory::entries() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // Sorted so a test can compare against a fixed list whatever order the directory iterator gives.
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or a short write both leave the stream failed, so this one check catches either.
  if (!file) throw std::runtime_error("cannot write " + name);
}

std::string read_file(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + name);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool file_exists(const std::string& name) {
  std::error_code ignored;
  // symlink_status rather than status, so a dangling symbolic link counts as existing. An error
  // leaves a status that exists() reads as false.
  return fs::exists(fs::symlink_status(name, ignored));
}

void make_directory(const std::string& name) {
  if (!fs::create_directory(name))
    throw std::runtime_error("cannot make directory " + name);
}

std::string quilvex_path() {
  return QUILVEX_PATH;
}

bool runs_under_emulator() {
  return QUILVEX_EMULATED;
}

bool ends_with(const std::string& text, const std::string& end) {
  // The size check comes first so the subtraction cannot wrap when end is the longer one.
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string on_console(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n')
      result += console_newline;
    else
      result += c;
  }
  return result;
}

void make_small_files() {
  write_file("a.bin", a_bin_bytes);
  write_file("empty.bin", "");
  write_file("c.bin", std::string(291, 'c'));
}

std::string many_a_bins(int count) {
  std::string layout = "v1.00\n";
  char line[32];
  // Runs count + 1 times: the last line has the empty name that ends a layout, at the offset past
  // every file. For example, count 2 gives a.bin at 0x00000000, a.bin at 0x00000010 and "" at
  // 0x00000020, since each a.bin is 16 bytes.
  for (int i = 0; i <= count; ++i) {
    std::snprintf(line, sizeof line, "0x%08x,\"%s\"\n", 16 * i,
                  i < count ? "a.bin" : "");
    layout += line;
  }
  return layout;
}

bool wait_until(const std::function<bool()>& condition, double seconds,
                int pause_ms) {
  using clock = std::chrono::steady_clock;
  const clock::time_point deadline =
      clock::now() + std::chrono::duration_cast<clock::duration>(
                         std::chrono::duration<double>(seconds));
  for (;;) {
    if (condition()) return true;
    // At the deadline the condition is asked once more, so one that came true during the last
    // pause still counts.
    if (clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
}

bool built_for_coverage() {
  return QUILVEX_COVERAGE_BUILD;
}

std::string without_coverage_notes(const std::string& errors) {
  std::istringstream lines(errors);
  std::string kept, line;
  // Drops lines that start with either coverage prefix. A newline is put back only where the input
  // had one, so text with no final newline keeps none.
  while (std::getline(lines, line)) {
    if (line.rfind("profiling:", 0) == 0 ||
        line.rfind("libgcov profiling error:", 0) == 0)
      continue;
    kept += line;
    if (!lines.eof()) kept += '\n';
  }
  return kept;
}
