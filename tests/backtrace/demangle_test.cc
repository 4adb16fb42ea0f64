// The demangler's entry points: which texts count as mangled, the options,
// the length limit, the sink contract, the allocating entries and the
// constructor and destructor queries.
#include "backtrace/demangle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backtrace/demangle-tree.h"
#include "tests/backtrace/demangle-cases.h"

namespace {

// P is the option set most cases use; with it "_Z1fv" prints its parameter list as "f()", where
// option 0 prints only "f".
const int P = DEMANGLE_PARAMS;
const int BACKTRACE = 0x400b;

TEST(Demangle, OptionsDecideWhatIsReadAndPrinted)
{
  // Each row is a mangled text, the options and the expected output, and "<null>" is expected
  // wherever the text is refused: a bare name like "main", an empty text, a type without
  // DEMANGLE_TYPES, or a global constructor key that is empty or of an unknown kind.
  static const demangle_case cases[] = {
      {"_Z1fv", P, "f()"},
      {"_Z1fv", 0, "f"},
      // Trailing text fails only when the whole text must be read.
      {"_Z1fv#x", P, "<null>"},
      {"_Z1fv#x", 0, "f"},
      {"_ZNK1A1fEv", BACKTRACE, "A::f() const"},
      {"_ZNK1A1fEv", 0, "A::f"},
      {"_Z1fv.cold", P, "f() [clone .cold]"},
      {"_Z1fv.cold", 0, "f"},
      {"_GLOBAL__I_foo", P, "global constructors keyed to foo"},
      {"_GLOBAL__D__Z1fv", P, "global destructors keyed to f()"},
      {"_GLOBAL_$I_bar", 0, "global constructors keyed to bar"},
      {"_GLOBAL__I_", P, "<null>"},
      {"_GLOBAL__X_foo", P, "<null>"},
      {"main", BACKTRACE, "<null>"},
      {"", BACKTRACE, "<null>"},
      {"Pc", P | DEMANGLE_TYPES, "char*"},
      {"Pc", P, "<null>"},
      {"i", DEMANGLE_TYPES, "int"},
      // The standard abbreviations in full under the verbose option.
      {"_Z1fSs", P, "f(std::string)"},
      {"_Z1fSs", P | DEMANGLE_VERBOSE,
       "f(std::basic_string<char, std::char_traits<char>, std::allocator<char> >)"},
      {"_Z1fSo", BACKTRACE, "f(std::basic_ostream<char, std::char_traits<char> >)"},
      // Return types after the parameters, or dropped.
      {"_Z1fIiEvT_", P, "void f<int>(int)"},
      {"_Z1fIiEvT_", P | DEMANGLE_RET_POSTFIX, "f<int>(int)void"},
      {"_Z1fIiEvT_", P | DEMANGLE_RET_DROP, "f<int>(int)"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(Demangle, TextsOverTheLengthLimitAreRefusedUnlessTheLimitIsLifted)
{
  // "_Z" and a source name, padded to the wanted length.
  auto symbol = [](size_t length) {
    // For 1024 the digits of 1022 take four places, so the name is 1018 x's and "_Z1018" plus them
    // is 1024 characters; 1025 gives 1019 x's the same way.
    std::string digits = std::to_string(length - 2);
    size_t name_len = length - 2 - digits.size();
    if (std::to_string(name_len).size() != digits.size())
      --name_len;
    std::string s = "_Z" + std::to_string(name_len) + std::string(name_len, 'x');
    return s;
  };
  std::string at_limit = symbol(1024), over = symbol(1025);
  ASSERT_EQ(at_limit.size(), 1024u);
  ASSERT_EQ(over.size(), 1025u);
  // No parameter types follow the name, so the output is the x's alone, which substr(6) cuts out
  // of the input past "_Z" and the four length digits.
  EXPECT_EQ(demangled(at_limit.c_str(), P), at_limit.substr(6));
  EXPECT_EQ(demangled(over.c_str(), P), "<null>");
  // One character over the limit is refused under P alone, and DEMANGLE_NO_RECURSE_LIMIT lets the
  // same text through.
  EXPECT_EQ(demangled(over.c_str(), P | DEMANGLE_NO_RECURSE_LIMIT), over.substr(6));
}

// Collects each sink call's text in order and notes whether any piece arrived without a NUL right
// after it.
struct pieces {
  std::vector<std::string> m_pieces;
  bool m_nul_terminated = true;
};

void collect(const char *text, size_t length, void *data)
{
  pieces *p = static_cast<pieces *>(data);
  // Reads text[length], so every piece the sink receives must have a readable byte after its last
  // character.
  if (text[length] != '\0')
    p->m_nul_terminated = false;
  p->m_pieces.emplace_back(text, length);
}

TEST(Demangle, LongOutputArrivesInPiecesOfAtMost255)
{
  // A 600-character name, then a list whose ", " lands on a piece boundary.
  std::string longname = "_Z600" + std::string(600, 'n') + "v";
  pieces p;
  ASSERT_EQ(demangle_to_sink(longname.c_str(), P, collect, &p), 1);
  std::string joined;
  for (const std::string &piece : p.m_pieces) {
    EXPECT_LE(piece.size(), 255u);
    joined += piece;
  }
  EXPECT_TRUE(p.m_nul_terminated);
  // The 602 characters of output cannot fit in two pieces of at most 255, so at least three calls
  // are needed.
  EXPECT_GE(p.m_pieces.size(), 3u);
  EXPECT_EQ(joined, std::string(600, 'n') + "()");

  // The separators sit at offsets pad+4, pad+9 and pad+14, so across pads 240 to 255 each of the
  // three lands once on offset 254, the last byte of a 255-byte piece.
  for (int pad = 240; pad < 256; ++pad) {
    std::string list = "_Z" + std::to_string(pad) + std::string(pad, 'a') + "iiii";
    pieces q;
    ASSERT_EQ(demangle_to_sink(list.c_str(), P, collect, &q), 1);
    std::string whole;
    for (const std::string &piece : q.m_pieces) {
      EXPECT_NE(piece.back(), ',') << "a separator split across pieces";
      whole += piece;
    }
    EXPECT_EQ(whole, std::string(pad, 'a') + "(int, int, int, int)");
  }
}

TEST(Demangle, SinkIsCalledOnceEvenForShortOutputAndNeverOnFailure)
{
  pieces p;
  // Even a three-character result comes in exactly one call, and both failures return 0 without
  // calling the sink.
  EXPECT_EQ(demangle_to_sink("_Z1fv", P, collect, &p), 1);
  ASSERT_EQ(p.m_pieces.size(), 1u);
  EXPECT_EQ(p.m_pieces[0], "f()");
  pieces none;
  EXPECT_EQ(demangle_to_sink("_Z1fv#x", P, collect, &none), 0);
  EXPECT_EQ(demangle_to_sink("main", P, collect, &none), 0);
  EXPECT_TRUE(none.m_pieces.empty());
}

TEST(Demangle, JavaEntriesUseJavaStyleWithReturnTypesAfterThem)
{
  // The returned text is freed by the caller with free; Java style joins names with dots and
  // prints the return type after the parameters.
  char *text = demangle_java_symbol("_ZN4java4lang6Object8toStringEJPS1_v");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "java.lang.Object.toString()java.lang.Object");
  free(text);
  pieces p;
  EXPECT_EQ(demangle_java_to_sink("_ZN1A1fEb", collect, &p), 1);
  ASSERT_FALSE(p.m_pieces.empty());
  EXPECT_EQ(p.m_pieces[0], "A.f(boolean)");
}

TEST(Demangle, GrowableStringDoublesAndJoinsPieces)
{
  dm_growable_string s;
  dm_growable_string_append("abc", 3, &s);
  // The first append sizes the buffer to 4, room for "abc" and its NUL; the second needs 9 bytes
  // and leaves the buffer at 16.
  EXPECT_EQ(s.m_alloc, 4u);
  dm_growable_string_append("defgh", 5, &s);
  EXPECT_EQ(s.m_alloc, 16u);
  EXPECT_STREQ(s.m_buf, "abcdefgh");
  EXPECT_EQ(s.m_len, 8u);
  // An empty append leaves the text and its NUL terminator as they were.
  dm_growable_string_append("", 0, &s);
  EXPECT_STREQ(s.m_buf, "abcdefgh");
  free(s.m_buf);
}

TEST(Demangle, TreeEntriesPrintAParsedTreeWithOtherOptions)
{
  const char *text = "_ZNK1A1fEv";
  dm_parse_state st;
  dm_init_parse_state(text, P, 10, &st);
  st.m_unresolved_name_state = 1;
  // The tree is built inside these caller-owned arrays, so they must outlive every
  // dm_print_components call that reads it.
  dm_component comps[20];
  dm_component *subs[10];
  st.m_comps = comps;
  st.m_subs = subs;
  dm_component *tree = dm_parse_mangled_name(&st, 1);
  ASSERT_NE(tree, nullptr);
  size_t allocated = 0;
  char *out = dm_print_components(P, tree, 100, &allocated);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "A::f() const");
  // The first print reports 128 bytes allocated for the 100 passed.
  EXPECT_EQ(allocated, 128u);
  free(out);
  // Java style replaces "::" with "." but keeps the " const" qualifier.
  out = dm_print_components(DEMANGLE_JAVA, tree, 0, &allocated);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "A.f() const");
  free(out);
}

TEST(Demangle, ConstructorAndDestructorQueriesNameTheKind)
{
  struct Case {
    const char *mangled;
    int ctor, dtor;
  };
  // C1, C2 and C3 and D0, D1, D2, D4 and D5 each map to a kind, also inside a template class or a
  // local name; D3 and ordinary names give 0 from both queries.
  static const Case cases[] = {
      {"_ZN1AC1Ev", DM_CTOR_COMPLETE, 0},
      {"_ZN1AC2Ev", DM_CTOR_BASE, 0},
      {"_ZN1AC3Ev", DM_CTOR_COMPLETE_ALLOCATING, 0},
      {"_ZN1AIiEC2Ev", DM_CTOR_BASE, 0},
      {"_ZN1AD0Ev", 0, DM_DTOR_DELETING},
      {"_ZN1AD1Ev", 0, DM_DTOR_COMPLETE},
      {"_ZN1AD2Ev", 0, DM_DTOR_BASE},
      {"_ZN1AD5Ev", 0, DM_DTOR_OBJECT_GROUP},
      {"_ZZ1fvEN1AD4Ev", 0, DM_DTOR_UNIFIED},
      {"_ZN1AD3Ev", 0, 0},
      {"_ZN1A1fEv", 0, 0},
      {"_Z1fv", 0, 0},
      {"main", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mangled);
    EXPECT_EQ(mangled_ctor_kind(c.mangled), c.ctor);
    EXPECT_EQ(mangled_dtor_kind(c.mangled), c.dtor);
  }
}

// Substitutions let a short text name an enormous type: each level below
// names a template whose two arguments are the previous level.
std::string doubling_symbol(int levels)
{
  // Maps a substitution index to its reference: 0 gives "S_" and i gives S, then i-1 in base 36,
  // then "_", so 1 gives "S0_" and 37 gives "S10_".
  auto sub = [](int i) {
    if (i == 0)
      return std::string("S_");
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s;
    for (int n = i - 1;; n /= 36) {
      s.insert(s.begin(), digits[n % 36]);
      if (n < 36)
        break;
    }
    return "S" + s + "_";
  };
  std::string s = "_Z1f1A";
  // A is entry 0 and each level takes two substitution entries, so level 0 refers to S_ twice and
  // makes entry 2, which level 1 reaches as "S1_".
  for (int level = 0, prev = 0, next = 1; level < levels; ++level, next += 2) {
    s += "1BI" + sub(prev) + sub(prev) + "E";
    prev = next + 1;
  }
  return s;
}

TEST(Demangle, OutputThatWouldGrowWithoutBoundFailsCleanly)
{
  std::string small = doubling_symbol(2);
  EXPECT_EQ(demangled(small.c_str(), P), "f(A, B<A, A>, B<B<A, A>, B<A, A> >)");
  // Sixty levels double the printed type sixty times while the mangled text stays under the length
  // limit, so the result is refused under both option sets.
  std::string huge = doubling_symbol(60);
  ASSERT_LT(huge.size(), 1024u);
  EXPECT_EQ(demangled(huge.c_str(), P), "<null>");
  EXPECT_EQ(demangled(huge.c_str(), BACKTRACE), "<null>");
}

TEST(Demangle, BacktrackingConversionTypesFailInsteadOfTakingExponentialTime)
{
  // Each conversion operator's type reads its arguments, then gives them
  // back to the name around it: nested, every level doubles the work.
  std::string nested = "_ZN1A";
  for (int i = 0; i < 100; ++i)
    nested += "cvT_IN1A";
  nested += "1x";
  ASSERT_LT(nested.size(), 1024u);
  EXPECT_EQ(demangled(nested.c_str(), P), "<null>");
  EXPECT_EQ(demangled(nested.c_str(), 0), "<null>");
  // A single conversion operator with template arguments still demangles.
  EXPECT_EQ(demangled("_ZN1AcvT_IiEEv", P), "A::operator int<int>()");
}

TEST(Demangle, DeepNestingFailsWithoutExhaustingTheStack)
{
  std::string pointers = "_Z1f" + std::string(200000, 'P') + "i";
  // Even with the recursion limit lifted, 200000 nested pointers are refused rather than
  // overflowing the stack.
  EXPECT_EQ(demangled(pointers.c_str(), P | DEMANGLE_NO_RECURSE_LIMIT), "<null>");
  std::string arrays = "_Z1f";
  for (int i = 0; i < 100000; ++i)
    arrays += "A_";
  arrays += "i";
  EXPECT_EQ(demangled(arrays.c_str(), P | DEMANGLE_NO_RECURSE_LIMIT), "<null>");
  std::string negations = "_Z1fIiEvDT" + std::string(200000, 'n') + "fp_E";
  // The prefix is ten characters, so setting every odd index from 11 on turns the 'n' run into
  // 100000 "ng" pairs, stopping before "fp_E".
  for (size_t i = 10; i + 1 < negations.size() - 4; i += 2)
    negations[i + 1] = 'g';
  EXPECT_EQ(demangled(negations.c_str(), P | DEMANGLE_NO_RECURSE_LIMIT), "<null>");
  // Well inside the bounds, depth is no problem.
  std::string fine = "_Z1f" + std::string(500, 'P') + "i";
  // At 500 pointers, well within the limit under P, all 500 stars are printed.
  EXPECT_EQ(demangled(fine.c_str(), P), "f(int" + std::string(500, '*') + ")");
}

}  // namespace
