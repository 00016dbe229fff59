/*
 * Recognizes a lone "-v" argument and prints the version text to the console.
 */
#include "command_line.h"

#include <cstring>

#include "messages.h"

bool asks_for_version(int argc, const char* const* argv) {
  return argc == 2 && std::strcmp(argv[1], "-v") == 0;
}

void print_version_text(console_output& console) {
  console.print(version_text());
}
