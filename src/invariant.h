// Conditions that hold whatever the input, written as code: ALWAYS(x) where
// x always holds, NEVER(x) where it never does. Each guards a sound way out
// that no input can reach.
//
// A checked build (Debug: the debug and sanitizer runs; the fuzzer) stops at
// the first one that is broken. The coverage build takes them for the
// constants they are, so that a way out that cannot be taken is not counted
// as untested. Any other build tests them, and takes the way out.
#ifndef QUILVEX_INVARIANT_H_
#define QUILVEX_INVARIANT_H_

#include <cstdlib>

#if defined(QUILVEX_INVARIANTS_AS_CONSTANTS)
// sizeof names x without evaluating it, so that what x reads stays used.
#define ALWAYS(x) (static_cast<void>(sizeof(x)), true)
#define NEVER(x) (static_cast<void>(sizeof(x)), false)
#elif defined(QUILVEX_CHECK_INVARIANTS)
#define ALWAYS(x) ((x) ? true : (std::abort(), false))
#define NEVER(x) ((x) ? (std::abort(), true) : false)
#else
#define ALWAYS(x) static_cast<bool>(x)
#define NEVER(x) static_cast<bool>(x)
#endif

#endif  // QUILVEX_INVARIANT_H_
