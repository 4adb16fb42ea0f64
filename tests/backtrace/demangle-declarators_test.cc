// Printing declarators: pointers, references and their collapsing, function
// and array types, pointers to members, qualifiers and return types.
#include <gtest/gtest.h>

#include "tests/backtrace/demangle-cases.h"

namespace {

const int P = DEMANGLE_PARAMS;
const int T = DEMANGLE_PARAMS | DEMANGLE_TYPES;

TEST(DemangleDeclarators, DeclaratorOrder)
{
  static const demangle_case cases[] = {
      {"PFicE", T, "int (*)(char)"},         {"PA10_i", T, "int (*) [10]"},
      {"A2_A3_i", T, "int [2][3]"},          {"RA2_A3_i", T, "int (&) [2][3]"},
      {"KA10_i", T, "int const [10]"},       {"A10_Ki", T, "int const [10]"},
      {"PKA10_i", T, "int const (*) [10]"},  {"A10_PFivE", T, "int (* [10])()"},
      {"PFPFivEvE", T, "int (*(*)())()"},    {"M1AFivE", T, "int (A::*)()"},
      {"M1AKFivE", T, "int (A::*)() const"}, {"PM1Ai", T, "int A::**"},
      {"KPFvvE", T, "void (* const)()"},     {"RKPKc", T, "char const* const&"},
      {"PDv4_i", T, "int __vector(4)*"},     {"A10_Dv4_f", T, "float __vector(4) [10]"},
      {"FPFvvEiE", T, "void (*(int))()"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(DemangleDeclarators, ReferencesCollapseThroughTemplateParameters)
{
  static const demangle_case cases[] = {
      {"_Z1fIOiEvRT_", P, "void f<int&&>(int&)"},
      {"_Z1fIRiEvOT_", P, "void f<int&>(int&)"},
      {"_Z1fIRiEvRT_", P, "void f<int&>(int&)"},
      {"_Z1fIOiEvOT_", P, "void f<int&&>(int&&)"},
      {"_Z1fIiEvRT_", P, "void f<int>(int&)"},
      // The same reference met again through a substitution.
      {"_Z1fIRiEvOT_S1_", P, "void f<int&>(int&, int&)"},
      {"_Z1fIJRiOcEEvDpOT_", P, "void f<int&, char&&>(int&, char&&)"},
      // One reference node printed once per pack element, each time in the
      // scope where it was first printed.
      {"_ZN4llvm10make_errorINS_11StringErrorEJNS_4errcERA30_KcEEENS_5ErrorEDpOT0_", P,
       "llvm::Error llvm::make_error<llvm::StringError, llvm::errc, char const (&) [30]>"
       "(llvm::errc&&, char const (&) [30])"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(DemangleDeclarators, FunctionQualifiersAndReturnTypes)
{
  static const demangle_case cases[] = {
      {"_ZNK1A1fEv", P, "A::f() const"},
      {"_ZNR1A1fEv", P, "A::f() &"},
      {"_ZNKO1A1fEv", P, "A::f() const &&"},
      // A member function of a class local to a function prints its own
      // qualifiers after its own parameters.
      {"_ZZ1fiENK1A1gEv", P, "f(int)::A::g() const"},
      {"_ZZNK1B1fEiENK1A1gEc", P, "B::f(int) const::A::g(char) const"},
      {"_Z1fIiEPFvvEv", P, "void (*f<int>())()"},
      {"_Z1fIiEPFvvEv", P | DEMANGLE_RET_DROP, "f<int>()"},
      {"_Z1fIiEPFvvEv", P | DEMANGLE_RET_POSTFIX, "f<int>()void (*)()"},
      {"_Z1fIiEA10_iv", P, "int (f<int>()) [10]"},
      {"_Z1fIiEKiv", P, "int const f<int>()"},
      {"_Z1fM1AKFvvE", P, "f(void (A::*)() const)"},
      {"_Z1fRA10_Ki", P, "f(int const (&) [10])"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

}  // namespace
