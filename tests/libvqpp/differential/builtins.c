/* Builtin macros that do not depend on the compiler or the clock. */
__LINE__
#define L __LINE__
L
__COUNTER__ __COUNTER__ __COUNTER__
