/* Conditional groups and #if arithmetic. */
#define ONE 1
/* ZERO has the value 0, so #if ZERO skips its group while #ifndef ZERO still sees a definition and
   takes the # else. */
#define ZERO 0
/* With no outer parentheses, EXPR == 9 reads (1 + 2) * 3 == 9, and * binds tighter than ==, so the
   test is 9 == 9. */
#define EXPR (ONE + 2) * 3
#if EXPR == 9 && defined ONE && !defined(NOTHING)
yes1
#else
no1
#endif
#if ZERO
no2
#elif ONE - 1
no3
#elif -1 < 0 && (-1 < 0u) == 0 && 0x7fffffffffffffff > 0
yes2
#endif
#if 1 ? 2 : (1 / 0)
yes3
#endif
#if (2 || 1 / 0) == 1 && (0 && 1 / 0) == 0
yes4
#endif
#if ~0 == -1 && -1 >> 1 == -1 && 1 << 3 == 8 && 7 % 3 == 1 && -7 / 2 == -3
yes5
#endif
#if 'a' == 97 && '\n' == 10 && '\0' == 0 && 0x10 == 16 && 010 == 8 && 0b101 == 5
yes6
#endif
#if 18446744073709551615u == -1 && 1u - 2 > 0
yes7
#endif
#ifdef ONE
yes8
# ifndef ZERO
no4
# else
yes9
# endif
#endif
#define F(x) x
#if F(1) + F(F(2)) == 3
yes10
#endif
#undef ONE
#ifdef ONE
no5
#endif
#if defined ONE || UNDEFINED_NAME
no6
#else
yes11
#endif
