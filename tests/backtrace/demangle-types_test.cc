// Parsing types, template parameters and arguments, literals and
// expressions into the tree, seen through the printed result.
#include <gtest/gtest.h>

#include "tests/backtrace/demangle-cases.h"

namespace {

// Cases using P give whole _Z symbols and print functions with their parameters.
const int P = DEMANGLE_PARAMS;
// T adds DEMANGLE_TYPES; its cases give a bare type encoding without _Z, such as "KFvvE", and
// expect only the type.
const int T = DEMANGLE_PARAMS | DEMANGLE_TYPES;

// 'z' prints "...". DF takes a width and then 'b', '_' or 'x', so "DF16b" and "DF32x" print while
// "DF8b" and "DF16y" expect <null>.
TEST(DemangleTypes, BuiltinAndExtendedTypes)
{
  static const demangle_case cases[] = {
      {"_Z1fabcdefghijlmnostvwxyz", P,
       "f(signed char, bool, char, double, long double, float, __float128, unsigned char, int, "
       "unsigned int, long, unsigned long, __int128, unsigned __int128, short, unsigned short, "
       "void, wchar_t, long long, unsigned long long, ...)"},
      {"_Z1fDfDdDeDhDuDsDiDn", P,
       "f(decimal32, decimal64, decimal128, half, char8_t, char16_t, char32_t, decltype(nullptr))"},
      {"_Z1fDF16b", P, "f(std::bfloat16_t)"},
      {"_Z1fDF16_", P, "f(_Float16)"},
      {"_Z1fDF32x", P, "f(_Float32x)"},
      {"_Z1fDF8b", P, "<null>"},
      {"_Z1fDF16y", P, "<null>"},
      {"_Z1fDx", P, "<null>"},
      {"_Z1fu3foo", P, "f(foo)"},
      {"_Z1fDa", P, "f(auto)"},
      {"_Z1fDc", P, "f(decltype(auto))"},
      {"_Z1fk", P, "<null>"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

// Substitutions number types in the order they complete. In "_Z1fU3AS1PKiS_S0_S1_" they are int
// const, int const* and int const* AS1. Under "PU3AS1Ki" only two exist, so S1_ expects <null>.
TEST(DemangleTypes, QualifiersPointersAndSubstitutions)
{
  // In "_Z1fTsN1A1BES_S0_" S_ is the prefix A and S0_ the whole struct A::B. "Tu1U" makes only S_,
  // so S0_ expects <null>. An 'R' or 'O' before a function type's closing E is its ref-qualifier.
  static const demangle_case cases[] = {
      // Qualifiers bind to the type after them; const char and the pointer
      // both become substitutions.
      {"_Z1fPKcS_S0_", P, "f(char const*, char const, char const*)"},
      {"_Z1fPVrKi", P, "f(int const restrict volatile*)"},
      {"_Z1fRi", P, "f(int&)"},
      {"_Z1fOi", P, "f(int&&)"},
      {"_Z1fCd", P, "f(double _Complex)"},
      {"_Z1fGd", P, "f(double _Imaginary)"},
      {"_Z1fU3fooi", P, "f(int foo)"},
      {"_Z1fU3fooIiEi", P, "f(int foo<int>)"},
      // A vendor qualifier and the qualifiers after it make one set: only
      // the fully qualified type is a substitution.
      {"_Z1fPU3AS1KiS0_", P, "f(int const AS1*, int const AS1*)"},
      {"_Z1fPU3AS1KiS_", P, "f(int const AS1*, int const AS1)"},
      {"_Z1fPU3AS1KiS1_", P, "<null>"},
      {"_Z1fU3AS1U3AS2iS_", P, "f(int AS2 AS1, int AS2 AS1)"},
      {"_Z1fU3AS1U3AS2iS0_", P, "<null>"},
      {"_Z1fU3AS1PKiS_S0_S1_", P, "f(int const* AS1, int const, int const*, int const* AS1)"},
      // A const function type: only the qualified type is a substitution.
      {"KFvvE", T, "void () const"},
      {"_Z1fPKFvvES_", P, "f(void (*)() const, void () const)"},
      // A function type with a ref-qualifier; the 'R' is no reference parameter.
      {"FvvRE", T, "void () &"},
      {"FviOE", T, "void (int) &&"},
      {"KFvvRE", T, "void () const &"},
      {"DoFvvE", T, "void () noexcept"},
      {"DOLb1EEFvvE", T, "void () noexcept(true)"},
      {"DwiEFvvE", T, "void () throw(int)"},
      {"DxFvvE", T, "void () transaction_safe"},
      {"FYvvE", T, "void ()"},
      {"Dv4_i", T, "int __vector(4)"},
      {"Dv_Li4E_i", T, "int __vector(4)"},
      {"M1Ai", T, "int A::*"},
      {"A_i", T, "int []"},
      {"AT__i", T, "<null>"},
      // Names written with their class-key; the whole is one substitution.
      {"_Z1fTsN1AE", P, "f(struct A)"},
      {"_Z1fTu1UTe1ES_", P, "f(union U, enum E, union U)"},
      {"_Z1fTsN1A1BES_S0_", P, "f(struct A::B, A, struct A::B)"},
      {"_Z1fTu1US_S0_", P, "<null>"},
      {"_Z1fTs", P, "<null>"},
      {"_Z1fTx1A", P, "<null>"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

// T_ is the first template argument and a number n gives argument n+2, so with only int,
// "_Z1fIiEvT1_" expects <null>. In "_Z1fIiJEEvT_DpT0_" the empty pack T0_ expands to nothing,
// leaving "(int)".
TEST(DemangleTypes, TemplateParametersAndArguments)
{
  // The expression argument "XadL_Z1gvEE" prints grouped as "&(g())", but "L_Z1gvE" prints bare. A
  // Q constraint prints as a trailing requires clause after the template arguments or after the
  // function type.
  static const demangle_case cases[] = {
      {"_Z1fIicEvT_T0_", P, "void f<int, char>(int, char)"},
      {"_Z1fIiEvT1_", P, "<null>"},
      {"_Z1fIiEvTn_", P, "<null>"},
      // An empty argument list is an empty pack.
      {"_Z1fIJEEvv", P, "void f<>()"},
      {"_Z1fIJicEEvDpT_", P, "void f<int, char>(int, char)"},
      {"_Z1fIJicEEvDpPT_", P, "void f<int, char>(int*, char*)"},
      {"_Z1fIiJEEvT_DpT0_", P, "void f<int>(int)"},
      {"_Z1fIiJEcEvv", P, "void f<int, char>()"},
      {"_Z1fIXadL_Z1gvEEEvv", P, "void f<&(g())>()"},
      {"_Z1fIL_Z1gvEEvv", P, "void f<g()>()"},
      {"_Z1fI1AQLb1EEvv", P, "void f<A>() requires true"},
      {"_Z1fIiEvvQLb1E", P, "void f<int>() requires true"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

// Only 0 and 1 print as false and true; "Lb2E" and a null pointer literal with a value print as
// casts. "LiE" has no digits and "Li5" lacks its E, so both expect <null>.
TEST(DemangleTypes, LiteralsKeepTheirText)
{
  static const demangle_case cases[] = {
      {"_Z1fILb0EEvv", P, "void f<false>()"},
      {"_Z1fILb1EEvv", P, "void f<true>()"},
      {"_Z1fILb2EEvv", P, "void f<(bool)2>()"},
      {"_Z1fILDnEEvv", P, "void f<decltype(nullptr)>()"},
      {"_Z1fILDn0EEvv", P, "void f<(decltype(nullptr))0>()"},
      {"_Z1fILiEEvv", P, "<null>"},
      {"_Z1fILi5", P, "<null>"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

// fp_ prints {parm#1} and a number n before the '_' gives #n+2, so fp0_ is #2. The fL forms add a
// level and qualifiers, neither printed: "fL0pVK1_" is #3.
TEST(DemangleTypes, ExpressionForms)
{
  // "sr" resolves a name in a scope, so "sr1A1BE1x" prints A::B::x. "cv" with '_' casts a list,
  // printing "(int)({parm#1}, {parm#1})".
  static const demangle_case cases[] = {
      {"_Z1fIiEvDTfp_E", P, "void f<int>(decltype ({parm#1}))"},
      {"_Z1fIiEvDTfp0_E", P, "void f<int>(decltype ({parm#2}))"},
      {"_Z1fIiEvDTfpTE", P, "void f<int>(decltype (this))"},
      {"_Z1fIiEvDTfpn_E", P, "<null>"},
      // A parameter of an enclosing function's declaration; its level and
      // its qualifiers do not print.
      {"_Z1fIiEvT_T_DTfL0p0_E", P, "void f<int>(int, int, decltype ({parm#2}))"},
      {"_Z1fIiEvT_DTfL1pK_E", P, "void f<int>(int, decltype ({parm#1}))"},
      {"_Z1fIiEvT_DTfL0pVK1_E", P, "void f<int>(int, decltype ({parm#3}))"},
      {"_Z1fIiEvT_DTfL0E", P, "<null>"},
      {"_Z1fIiEvT_DTfL0p", P, "<null>"},
      {"_Z1fIiEvDTfpK_E", P, "void f<int>(decltype ({parm#1}))"},
      {"_Z1fIiEvDTsr1A1xE", P, "void f<int>(decltype (A::x))"},
      {"_Z1fIiEvDTsrN1A1BE1xE", P, "void f<int>(decltype (A::B::x))"},
      {"_Z1fIiEvDTsrT_1xE", P, "void f<int>(decltype (int::x))"},
      {"_Z1fIiEvDTsr1A1BE1xE", P, "void f<int>(decltype (A::B::x))"},
      {"_Z1fIiEvDTcl1gIT_EEE", P, "void f<int>(decltype ((g<int>)()))"},
      {"_Z1fIiEvDTonplE", P, "void f<int>(decltype (operator+))"},
      {"_Z1fIiEvDTu3fooiEE", P, "void f<int>(decltype (foo(int)))"},
      {"_Z1fIiEvDTilLi1ELi2EEE", P, "void f<int>(decltype ({1, 2}))"},
      {"_Z1fIiEvDTnw_T_EE", P, "void f<int>(decltype (new int))"},
      {"_Z1fIiEvDTnwfp__T_ilEE", P, "void f<int>(decltype (new ({parm#1}) int{}))"},
      {"_Z1fIiEvDTnw_T_xE", P, "<null>"},
      {"_Z1fIiEvDTv11xfp_E", P, "void f<int>(decltype (operator x{parm#1}))"},
      {"_Z1fIiEvDTv21xfp_fp_E", P, "<null>"},
      {"_Z1fIiEvDTcvT__fp_fp_EE", P, "void f<int>(decltype ((int)({parm#1}, {parm#1})))"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

}  // namespace
