// The characters that a message may show as they are: those that Unicode
// calls graphic (General Category L, M, N, P, S or Zs) and that are not
// default-ignorable. character_table.cpp is generated from the Unicode
// Character Database by scripts/make-character-table.py.
#ifndef QUILVEX_CHARACTER_TABLE_H_
#define QUILVEX_CHARACTER_TABLE_H_

#include <cstddef>
#include <cstdint>

struct shown_range {
  std::uint32_t first, last;
  // Marks (General Category M), which join the character before them.
  bool marks;
};

// In ascending order, none overlapping.
extern const shown_range shown_ranges[];
extern const std::size_t shown_range_count;

// The version of the database that the table comes from.
extern const char unicode_version[];

#endif  // QUILVEX_CHARACTER_TABLE_H_
