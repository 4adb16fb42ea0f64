// Parsing whole symbols: nested, local, substituted and module names,
// constructors and destructors, clone suffixes and the special names.
#include <gtest/gtest.h>

#include "tests/backtrace/demangle-cases.h"

namespace {

const int P = DEMANGLE_PARAMS;

TEST(DemangleNames, NestedLocalAndTemplateNames)
{
  static const demangle_case cases[] = {
      {"_ZN1A1B1fEv", P, "A::B::f()"},
      {"_ZNK1A1fEv", P, "A::f() const"},
      {"_ZNVKR1A1fEv", P, "A::f() const volatile &"},
      {"_ZNO1A1fEv", P, "A::f() &&"},
      {"_ZNH1A1fES_", P, "A::f(this A)"},
      {"_ZN1A1fEOS_", P, "A::f(A&&)"},
      {"_ZN1AIiE1fIcEEvT_", P, "void A<int>::f<char>(char)"},
      {"_ZZ1fvE1x", P, "f()::x"},
      {"_ZZ1fvEs", P, "f()::string literal"},
      {"_ZZ1fvEN1B1gEv", P, "f()::B::g()"},
      {"_ZZZ1fvENK1A1gEvE1x", P, "f()::A::g() const::x"},
      // The function enclosing a local entity shows no return type.
      {"_ZZ1fIiEvvE1x", P, "f<int>()::x"},
      {"_ZZ1fvEd_NKUlvE_clEv", P, "f()::{default arg#1}::{lambda()#1}::operator()() const"},
      {"_ZZ1fvEUt_", P, "f()::{unnamed type#1}"},
      // An unnamed type takes no discriminator.
      {"_ZZ1fvEUt__1", P, "<null>"},
      {"_ZN1AUt0_E", P, "A::{unnamed type#2}"},
      {"_ZZ1fvENKUlvE_clEv", P, "f()::{lambda()#1}::operator()() const"},
      {"_ZZ1fvENKUlT_E0_clIiEEDaS_", P, "auto f()::{lambda(auto:1)#2}::operator()<int>(int) const"},
      {"_ZZ1fvENKUlTyT_E_clIiEEDaS_", P,
       "auto f()::{lambda<typename $T0>($T0)#1}::operator()<int>(int) const"},
      {"_ZZ1fvEUlTyT_E_", P, "f()::{lambda<typename $T0>($T0)#1}"},
      {"_ZZ1fvEUlTnT_E_", P, "<null>"},
      {"_ZN1ADC1a1bEE", P, "A::[a, b]"},
      {"_ZN1ADCEE", P, "<null>"},
      {"_ZN1AL1fEv", P, "A::f()"},
      {"_ZN1A1fB3abcEv", P, "A::f[abi:abc]()"},
      {"_ZN1AF1fEv", P, "A::f[friend]()"},
      {"_ZW3foo1fv", P, "f@foo()"},
      {"_ZN1AW3fooWP3bar1fEv", P, "A::f@foo:bar()"},
      {"_ZN1AcviEv", P, "A::operator int()"},
      {"_ZN1AplERKS_", P, "A::operator+(A const&)"},
      {"_ZN1AnwE", 0, "A::operator new"},
      {"_ZN1Ali2_xEPKc", P, "A::operator\"\" _x(char const*)"},
      {"_ZN1Av33fooEv", P, "A::operator foo()"},
      {"_ZN1AIiEC1Ev", P, "A<int>::A()"},
      {"_ZN1AC2Ev", P, "A::A()"},
      {"_ZN1BCI11AEi", P, "B::B(int)"},
      // An unnamed type's constructors and destructors bear its name.
      {"_ZN1AUt_C1Ev", P, "A::{unnamed type#1}::{unnamed type#1}()"},
      {"_ZN1AUt0_D2Ev", P, "A::{unnamed type#2}::~{unnamed type#2}()"},
      {"_ZN1AUt_1fEv", P, "A::{unnamed type#1}::f()"},
      {"_ZN1AUt_1BC2Ev", P, "A::{unnamed type#1}::B::B()"},
      {"_ZN1AD3Ev", P, "<null>"},
      {"_ZN1AC6Ev", P, "<null>"},
      {"_ZN1AE", P, "A"},
      {"_ZN1A1fE", P, "A::f"},
      {"_ZN1A1f", P, "<null>"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(DemangleNames, SubstitutionsAndStandardAbbreviations)
{
  static const demangle_case cases[] = {
      {"_Z1fN1A1BES_S0_", P, "f(A::B, A, A::B)"},
      {"_Z1fN1A1BES1_", P, "<null>"},
      {"_Z1f1AS_S_", P, "f(A, A, A)"},
      {"_Z1fSt6vectorIiSaIiEE", P, "f(std::vector<int, std::allocator<int> >)"},
      {"_ZNSt6vectorIiSaIiEE4sizeEv", P, "std::vector<int, std::allocator<int> >::size()"},
      // A constructor after an abbreviation takes its last name, with the
      // scope written in full even without the verbose option.
      {"_ZNSsC1Ev", P,
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string()"},
      {"_ZNSdD1Ev", P, "std::basic_iostream<char, std::char_traits<char> >::~basic_iostream()"},
      {"_ZNSs1fEv", P, "std::string::f()"},
      {"_ZNSaIcEC1Ev", P, "std::allocator<char>::allocator()"},
      // A plain abbreviation is no substitution; a tagged one is.
      {"_Z1fSaS_", P, "<null>"},
      {"_Z1fSaB3abcS_", P, "f(std::allocator[abi:abc], std::allocator[abi:abc])"},
      {"_Z1fSx", P, "<null>"},
      {"_ZSt1fv", P, "std::f()"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(DemangleNames, CloneSuffixesAtTopLevelWithParameters)
{
  static const demangle_case cases[] = {
      {"_ZN1A1fEv.isra.0.cold", P, "A::f() [clone .isra.0] [clone .cold]"},
      {"_Z1fv.constprop.1.2", P, "f() [clone .constprop.1.2]"},
      {"_Z1fv.0", P, "f() [clone .0]"},
      {"_Z1fv._x", P, "f() [clone ._x]"},
      // A '.' before an upper-case letter starts no clone: the text is then
      // not read whole.
      {"_Z1fv.Foo", P, "<null>"},
      {"_Z1fv.isra.0", 0, "f"},
      // Any symbol may carry a suffix, an object's name as well as a
      // function's or a special name's.
      {"_ZN3foo3barE.llvm.123", P, "foo::bar [clone .llvm.123]"},
      {"_ZL5table.lto_priv.0", P, "table [clone .lto_priv.0]"},
      {"_Z1x.cold", P, "x [clone .cold]"},
      {"_ZN1AIiE1xE.llvm.7.cold", P, "A<int>::x [clone .llvm.7] [clone .cold]"},
      {"_ZTV1A.llvm.3", P, "vtable for A [clone .llvm.3]"},
      {"_ZZ1fvE1x.part.0", P, "f()::x [clone .part.0]"},
      {"_ZN3foo3barE.llvm.123", 0, "foo::bar"},
      {"_ZN3foo3barE.Foo", P, "<null>"},
      {"_ZGVN1A1xE.1", P, "guard variable for A::x [clone .1]"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(DemangleNames, SpecialNames)
{
  static const demangle_case cases[] = {
      {"_ZTV1A", P, "vtable for A"},
      {"_ZTT1A", P, "VTT for A"},
      {"_ZTI1A", P, "typeinfo for A"},
      {"_ZTS1A", P, "typeinfo name for A"},
      {"_ZTF1A", P, "typeinfo fn for A"},
      {"_ZTJ1A", P, "java Class for A"},
      {"_ZThn8_N1A1fEv", P, "non-virtual thunk to A::f()"},
      {"_ZTv0_n24_N1A1fEv", P, "virtual thunk to A::f()"},
      {"_ZTch0_v0_n8_N1A1fEv", P, "covariant return thunk to A::f()"},
      {"_ZTx0_N1A1fEv", P, "<null>"},
      {"_ZTC1A8_1B", P, "construction vtable for B-in-A"},
      {"_ZTH1x", P, "TLS init function for x"},
      {"_ZTW1x", P, "TLS wrapper function for x"},
      {"_ZTAXtl1AEE", P, "template parameter object for A{}"},
      {"_ZGVZ1fvE1x", P, "guard variable for f()::x"},
      // Reference temporaries: the older form with a decimal number, and
      // today's with an optional base-36 sequence number and a final '_'.
      {"_ZGR1x2", P, "reference temporary #2 for x"},
      {"_ZGR1x", P, "reference temporary #0 for x"},
      {"_ZGRN4grpc6Status2OKE_", P, "reference temporary #0 for grpc::Status::OK"},
      {"_ZGRN4grpc6Status2OKE0_", P, "reference temporary #1 for grpc::Status::OK"},
      {"_ZGRZ1fvE1xA_", P, "reference temporary #11 for f()::x"},
      {"_ZGR1x10_", P, "reference temporary #37 for x"},
      {"_ZGR1xa_", P, "<null>"},
      {"_ZGR1x0__", P, "<null>"},
      {"_ZGA1fv", P, "hidden alias for f()"},
      {"_ZGTt1fv", P, "transaction clone for f()"},
      {"_ZGTn1fv", P, "non-transaction clone for f()"},
      {"_ZGr5_a$Sb", P, "java resource a/b"},
      {"_ZGr4_a$x", P, "<null>"},
      {"_ZGr1_", P, "<null>"},
      {"_ZGIW3fooWP3bar", P, "initializer for module foo:bar"},
      {"_ZGIW3foo3bar", P, "<null>"},
      {"_ZGI", P, "<null>"},
      {"_ZGX1x", P, "<null>"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

}  // namespace
