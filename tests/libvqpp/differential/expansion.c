/* Macro expansion: invocation, rescanning, disabled names, pasting and
   stringification. */
#define f(x) x
#define g(x) [x]
#define obj f
#define A A
#define B C
#define C B
f f(1) f (2) f
obj(3) obj
A B C f(A) f(B)
f(f(f(f(4))))
g(g(g(5)))
#define str(x) #x
#define xstr(x) str(x)
str( a  "b\n"  'c' ) str() str(  ) xstr(f(6))
str(  leading and   trailing  ) str(a/**/b) str((,))
#define cat(a, b) a ## b
#define xcat(a, b) cat(a, b)
cat(x, y) cat(1, 2) cat(., 5) cat(<, <=) cat(L, "s") cat(, ) cat(a, ) cat(, b)
xcat(xcat(1, 2), 3)
#define e(fmt, ...) p(fmt, ##__VA_ARGS__)
e(x) e(x,) e(x, y) e(x, y, z)
#define v(...) a __VA_OPT__(b ## __VA_ARGS__ c) d
v() v(1) v(x y)
#define w(x, ...) __VA_OPT__(x ## x __VA_ARGS__ #x)
w(q) w(q, r) w(q, r, s)
#define hash_hash # ## #
#define mkstr(a) # a
#define in_between(a) mkstr(a)
#define join(c, d) in_between(c hash_hash d)
char p[] = join(x, y);
#define m -
#define neg(x) -x
-m neg(-1) m- +m m+ neg(m) m m
#define empty
empty f(empty) a empty b
#define paren (
f paren 7)
#define args 1, 2
#define two(a, b) a + b
#define apply(m, x) m(x)
apply(f, 8) f((args))
#define expand_args(x) two x
expand_args((args))
#define lparen (
#define call(m) m lparen 9)
call(f)
#define nest(x) x x
nest(nest(nest(z)))
#define self(x) self(x) x
self(1) self(self(2))
#define q(x) #x x
q(q(3))
