// Printing names, templates, template parameters, packs, closures and the
// Java style, and the guards that keep a print bounded.
#include <gtest/gtest.h>

#include "tests/backtrace/demangle-cases.h"

namespace {

// With DEMANGLE_PARAMS a function prints its parameter list; with flags 0, "_Z1fv.isra.0" prints
// only "f", without even its clone suffix.
const int P = DEMANGLE_PARAMS;
// J adds the Java style and DEMANGLE_RET_POSTFIX, which moves the return type after the
// parameters, as in "hashCode()int" below.
const int J = DEMANGLE_PARAMS | DEMANGLE_JAVA | DEMANGLE_RET_POSTFIX;

// A space goes only where characters would merge: "B<int> >", and "operator< <int>" or "operator<<
// <int>", while operator> takes none. In "_Z1fIJEJEiJEJEcJEEvv" all five empty packs drop out,
// leaving "f<int, char>".
TEST(DemanglePrint, TemplatesAndTheirBrackets)
{
  // "_Z1fIiEvT0_" expects <null> because T0_ names a second template argument where only int was
  // given, and "_Z1fT_" has none at all.
  static const demangle_case cases[] = {
      // Two closing brackets never touch, nor an operator< and its arguments.
      {"_Z1f1AI1BIiEE", P, "f(A<B<int> >)"},
      {"_ZN1AltIiEEbRKS_", P, "bool A::operator< <int>(A const&)"},
      {"_ZN1AlsIiEEvv", P, "void A::operator<< <int>()"},
      {"_ZN1AgtIiEEvv", P, "void A::operator><int>()"},
      // An empty pack adds no argument and no separator, wherever it stands.
      {"_Z1fIiJEEvv", P, "void f<int>()"},
      {"_Z1fIiJEcEvv", P, "void f<int, char>()"},
      {"_Z1fIJEiEvv", P, "void f<int>()"},
      {"_Z1fIJEJEiJEJEcJEEvv", P, "void f<int, char>()"},
      {"_Z1fIJEJEEvv", P, "void f<>()"},
      {"_Z1fIJiEJEJcEEvDpT_DpT1_", P, "void f<int, char>(int, char)"},
      {"_Z1fI1AIiJEEEvv", P, "void f<A<int> >()"},
      {"_Z1fIJicEEvDpRKT_", P, "void f<int, char>(int const&, char const&)"},
      {"_Z1fIJEEvDpT_", P, "void f<>()"},
      // A template parameter resolves in the template around it.
      {"_ZN1AIiE1fIcEEvT_", P, "void A<int>::f<char>(char)"},
      {"_Z1fIiEvT0_", P, "<null>"},
      {"_Z1fT_", P, "<null>"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

// A closure with no number, E_, prints #1, and a number n gives #n+2, so E0_ is #2 and Ut1_
// unnamed type #3. Its own template parameters print as $T0, $N1, $TT2, numbered by position
// across kinds.
TEST(DemanglePrint, ClosuresUnnamedTypesAndParameters)
{
  static const demangle_case cases[] = {
      {"_ZZ1fvENKUlvE_clEv", P, "f()::{lambda()#1}::operator()() const"},
      {"_ZZ1fvENKUliE0_clEi", P, "f()::{lambda(int)#2}::operator()(int) const"},
      {"_ZZ1fvENKUlT_T0_E_clIicEEDaS_S0_", P,
       "auto f()::{lambda(auto:1, auto:2)#1}::operator()<int, char>(int, char) const"},
      {"_ZZ1fvENKUlTyTnT_TtTyEPT_T0_E_clEv", P,
       "f()::{lambda<typename $T0, $T0 $N1, template<typename> class $TT2>($T0*, "
       "$N1)#1}::operator()() const"},
      {"_ZZ1fvENKUlTpTyDpT_E_clEv", P,
       "f()::{lambda<typename... $T0>(($T0)...)#1}::operator()() const"},
      {"_ZN1AUt_E", P, "A::{unnamed type#1}"},
      {"_ZN1AUt1_E", P, "A::{unnamed type#3}"},
      {"_Z1fIiEvDTfp_E", P, "void f<int>(decltype ({parm#1}))"},
      {"_Z1fIiEvDTfpTE", P, "void f<int>(decltype (this))"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(DemanglePrint, JavaStyle)
{
  // bool, wchar_t and long long print as boolean, char and long. A pointer to a class prints as
  // the class, and JArray<T>* as T[]. "a__U41_b" prints "aAb", yet "a__U1000_b" stays as written,
  // and a trailing '$' is dropped.
  static const demangle_case cases[] = {
      {"_ZN4java4lang6Object8hashCodeEJiv", J, "java.lang.Object.hashCode()int"},
      {"_ZN1A1fEbwx", J, "A.f(boolean, char, long)"},
      {"_ZN1A1fEPS_", J, "A.f(A)"},
      {"_ZN1A1fEP6JArrayIiE", J, "A.f(int[])"},
      {"_ZN1A1fEP6JArrayIP6JArrayIcEE", J, "A.f(byte[][])"},
      {"_ZN1A1fE8a__U41_b", J, "A.f(aAb)"},
      {"_ZN1A1fE10a__U1000_b", J, "A.f(a__U1000_b)"},
      {"_ZN1A1fE2ab$", J, "A.f(ab)"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

}  // namespace
