// In traditional mode a function-like macro may expand into itself while
// its outermost expansion lies at most twenty contexts down; when each
// expansion invokes it three times the work grows as 3 to the 21st power
// and the reader does not finish in any useful time (two invocations: 2^21
// expansions, about a second).
//   pp-client -traditional trad-exponential.c
#define f(x) [f(x) f(x) f(x)]
f(1)
