// Printing operator names, expressions, folds, designated initializers and
// literals inside demangled names.
#include <gtest/gtest.h>

#include "tests/backtrace/demangle-cases.h"

namespace {

// Cases in this file use parameter printing alone.
const int P = DEMANGLE_PARAMS;

TEST(DemangleExpressions, OperatorsAndOperands)
{
  // fp_ and fp0_ print as {parm#1} and {parm#2}. A trailing '_' on pp_ or mm_ marks the prefix
  // form.
  static const demangle_case cases[] = {
      // A '>' comparison is wrapped so that it cannot close the list.
      {"_Z1fI1AIXgtLi1ELi2EEEEvv", P, "void f<A<((1)>(2))> >()"},
      {"_Z1fIXltLi1ELi2EEEvv", P, "void f<(1)<(2)>()"},
      {"_Z1fIiEvDTppfp_E", P, "void f<int>(decltype ({parm#1}++))"},
      {"_Z1fIiEvDTpp_fp_E", P, "void f<int>(decltype (++{parm#1}))"},
      {"_Z1fIiEvDTmmfp_E", P, "void f<int>(decltype ({parm#1}--))"},
      {"_Z1fIiEvDTngfp_E", P, "void f<int>(decltype (-{parm#1}))"},
      {"_Z1fIiEvDTadsrN1AE1fE", P, "void f<int>(decltype (&A::f))"},
      {"_Z1fIXadL_ZN1A1fEiEEEvv", P, "void f<&A::f>()"},
      {"_Z1fIiEvDTcl1gfp_fp0_EE", P, "void f<int>(decltype (g({parm#1}, {parm#2})))"},
      {"_Z1fIiEvDTclL_Z1gvEEE", P, "void f<int>(decltype (g()))"},
      {"_Z1fIiEvDTixfp_Li1EE", P, "void f<int>(decltype ({parm#1}[1]))"},
      {"_Z1fIiEvDTdtfp_1xE", P, "void f<int>(decltype ({parm#1}.x))"},
      {"_Z1fIiEvDTptfp_1xE", P, "void f<int>(decltype ({parm#1}->x))"},
      {"_Z1fIiEvDTscT_fp_E", P, "void f<int>(decltype (static_cast<int>({parm#1})))"},
      {"_Z1fIiEvDTcvT_fp_E", P, "void f<int>(decltype ((int){parm#1}))"},
      {"_Z1fIiEvDTqufp_Li1ELi2EE", P, "void f<int>(decltype ({parm#1}?(1) : (2)))"},
      {"_Z1fIiEvDTstT_E", P, "void f<int>(decltype (sizeof (int)))"},
      {"_Z1fIiEvDTszfp_E", P, "void f<int>(decltype (sizeof {parm#1}))"},
      {"_Z1fIiEvDTnxfp_E", P, "void f<int>(decltype (noexcept({parm#1})))"},
      {"_Z1fIiEvDTtwLi1EE", P, "void f<int>(decltype (throw (1)))"},
      {"_Z1fIiEvDTtrE", P, "void f<int>(decltype (throw))"},
      {"_Z1fIiEvDTgsdlfp_E", P, "void f<int>(decltype (::delete {parm#1}))"},
      {"_Z1fIiEvDTnw_T_piLi1EEE", P, "void f<int>(decltype (new int(1)))"},
      {"_Z1fIiEvDTna_T_EE", P, "void f<int>(decltype (new[] int))"},
      {"_Z1fIiEvDTna_T_piLi3EEE", P, "void f<int>(decltype (new[] int(3)))"},
      {"_Z1fIiEvDTnafp__T_EE", P, "void f<int>(decltype (new[] ({parm#1}) int))"},
      {"_Z1fIiEvDTtlT_Li1ELi2EEE", P, "void f<int>(decltype (int{1, 2}))"},
  };
  // Each case is traced by its mangled text.
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(DemangleExpressions, PacksFoldsAndDesignatedInitializers)
{
  // sZ counts the elements of a pack: int, char and double give 3. sP over an explicit list counts
  // its entries, so "ic" gives 2. fl, fr and fL print left, right and initialised folds.
  static const demangle_case cases[] = {
      {"_Z1fIJicdEEvDTsZT_E", P, "void f<int, char, double>(decltype (3))"},
      {"_Z1fIJicdEEvDTsPDpT_EE", P, "void f<int, char, double>(decltype (3))"},
      {"_Z1fIJiEEvDTsPicEE", P, "void f<int>(decltype (2))"},
      {"_Z1fIJiEEvDTflplfp_E", P, "void f<int>(decltype ((...+{parm#1})))"},
      {"_Z1fIJiEEvDTfrplfp_E", P, "void f<int>(decltype (({parm#1}+...)))"},
      {"_Z1fIJiEEvDTfLplLi0Efp_E", P, "void f<int>(decltype (((0)+...+{parm#1})))"},
      {"_Z1fIiEvDTtlT_di1xLi1EEE", P, "void f<int>(decltype (int{.x=(1)}))"},
      {"_Z1fIiEvDTtlT_dxLi2ELi5EEE", P, "void f<int>(decltype (int{[2]=(5)}))"},
      {"_Z1fIiEvDTtlT_dXLi1ELi3ELi0EEE", P, "void f<int>(decltype (int{[1 ... 3]=(0)}))"},
      {"_Z1fIiEvDTtlT_di1adi1bLi1EEE", P, "void f<int>(decltype (int{.a.b=(1)}))"},
  };
  // di names a field, dx an index and dX an index range; nested di entries join as .a.b.
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(DemangleExpressions, Literals)
{
  // Integer literals carry the suffix of their type code. char and enum literals print as casts,
  // floating literals keep their hexadecimal digits in brackets, and a bool other than 0 or 1
  // prints as a cast.
  static const demangle_case cases[] = {
      {"_Z1fILm5EEvv", P, "void f<5ul>()"},
      {"_Z1fILin5EEvv", P, "void f<-5>()"},
      {"_Z1fILj5EEvv", P, "void f<5u>()"},
      {"_Z1fILl5EEvv", P, "void f<5l>()"},
      {"_Z1fILx5EEvv", P, "void f<5ll>()"},
      {"_Z1fILy5EEvv", P, "void f<5ull>()"},
      {"_Z1fILc97EEvv", P, "void f<(char)97>()"},
      {"_Z1fIL1E3EEvv", P, "void f<(E)3>()"},
      {"_Z1fILd400921fb54442d18EEvv", P, "void f<(double)[400921fb54442d18]>()"},
      {"_Z1fILdn400921fb54442d18EEvv", P, "void f<(double)-[400921fb54442d18]>()"},
      {"_Z1fILb1EEvv", P, "void f<true>()"},
      {"_Z1fILbn1EEvv", P, "void f<(bool)-1>()"},
  };
  // Compares each printed literal with the expected text.
  EXPECT_DEMANGLE_CASES(cases);
}

}  // namespace
