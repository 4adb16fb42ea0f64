/* Pragmas leave no tokens of their own: what they do shows in the tokens
   after them, also when _Pragma stands in the middle of a line. */
#define X 1
#pragma push_macro("X")
#undef X
#define X 2
X
#pragma pop_macro("X")
X
#pragma unknown_namespace something (1, 2)
#pragma STDC FP_CONTRACT ON
#define P(x) before _Pragma(#x) after
P(unknown_pragma here) tail
_Pragma("push_macro(\"X\")") X
#undef X
X
_Pragma("pop_macro(\"X\")") X
#define EMPTY
EMPTY # pragma not_a_directive
