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

// The locale's character set decides what a name shows: a Latin-1
// terminal is sent no raw C1 control, and shows its own letters; the C
// locale, and one not installed, are read as UTF-8.
TEST(Diagnostic, ShowsANameInTheCharacterSetOfTheLocale) {
  if (runs_under_emulator()) GTEST_SKIP() << static_program_and_locales;
  scratch_directory scratch;
  const struct {
    const char* locale;
    std::string name;
    std::string shown;
  } cases[] = {
      {"en_US.ISO-8859-1",
       "\xc3\x9b"
       "2J",
       "\xc3\\2332J"},
      {"en_US.ISO-8859-1", "caf\xe9", "caf\xe9"},
      {"C", "caf\xe9", "caf\\351"},
      {"C",
       "\xc3\x9b"
       "2J",
       "\xc3\x9b"
       "2J"},
      {"xx_YY.ISO-8859-1", "caf\xe9", "caf\\351"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.name);
    use_character_set({c.locale, 0});
    run_result result = run_quilvex({}, c.name + "\nn\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "quilvex: cannot open \"" + c.shown +
                                 "\": No such file or directory\n");
  }
  no_character_set_in_use();
}

}  // namespace
