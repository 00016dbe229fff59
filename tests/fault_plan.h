// What QUILVEX_FAULT asks of the preloaded fault library: one fault, or
// several joined by commas.
#ifndef QUILVEX_TESTS_FAULT_PLAN_H_
#define QUILVEX_TESTS_FAULT_PLAN_H_

// Whether `name` is one of the faults asked for.
bool fault_is(const char* name);

// Whether the descriptor is open on a file named `file_name`.
bool is_named(int descriptor, const char* file_name);

// The error with which this call of `call` is to fail, or 0. A fault of
// the form CALL-ERROR@FILE#N makes the Nth call of CALL on FILE fail with
// ERROR (eio, eperm, ebadf, enomem), the first where #N is left out. FILE
// is a file's name, or stdin, stdout or stderr. The call is on
// `descriptor`, or, where it is -1, on the file named `name`. Each call
// counts its own calls in `*calls`.
int planned_error(const char* call, int descriptor, const char* name,
                  int* calls);

// Whether this call, counted in `*calls`, is to be cut short by a signal:
// under the fault "interrupted", every other call, the first included.
bool interrupted(int* calls);

#endif  // QUILVEX_TESTS_FAULT_PLAN_H_
