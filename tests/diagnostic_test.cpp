// A failure's message on standard error, as the built tool prints it: a
// name in it cannot make the message say something else.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// A name that hides part of itself, or that quotes a message of its own,
// is shown so that the message reads as what happened. UTF-8 names, as a
// POSIX terminal shows them.
TEST(Diagnostic, ShowsANameSoThatTheMessageCannotBeMisread) {
  scratch_directory scratch;
  write_file("a.bin", a_bin_bytes);
  const struct {
    const char* what;
    std::string name;
    std::string shown;
  } cases[] = {
      {"an invisible character after a file that exists", "a.bin\xe2\x81\xa5",
       "a.bin\\342\\201\\245"},
      {"a variation selector and a Hangul filler",
       "a.bin\xef\xb8\x8f\xe3\x85\xa4", "a.bin\\357\\270\\217\\343\\205\\244"},
      {"a quote and a reason of its own", "a.bin\": Permission denied",
       "a.bin\\\": Permission denied"},
      {"a mark that would join the opening quote",
       "\xcc\xb8"
       "a.bin",
       "\\314\\270a.bin"},
      {"a mark after a letter is the letter's", "a\xcc\xb8.bin",
       "a\xcc\xb8.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run_result result = run_quilvex({}, c.name + "\nn\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "quilvex: cannot open \"" + c.shown +
                                 "\": No such file or directory\n");
  }
}

}  // namespace
