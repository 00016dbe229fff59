#include "command_line.h"

#include <cstring>

bool asks_for_version(int argc, const char* const* argv) {
  return argc == 2 && std::strcmp(argv[1], "-v") == 0;
}

void print_version_text(console_output& console) {
  console.print("Quilvex version " QUILVEX_FILE_VERSION
                "  Copyright (c) 2026 The Quilvex authors\n"
                "Function: Creates xnq file.\n"
                "Options:\n"
                "\t-v\tPrints the version number.\n");
}
