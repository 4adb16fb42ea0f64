// The demangler's nodes, parse state and shared readers: numbers, source
// names, discriminators, and the fixed node and substitution capacities.
#include "backtrace/demangle-tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/backtrace/demangle-cases.h"

namespace {

const int P = DEMANGLE_PARAMS;

// Points the parse state at fixed node and substitution arrays; the capacities themselves come
// from the text length.
struct parse_fixture {
  dm_parse_state m_st;
  dm_component m_comps[64];
  dm_component *m_subs[32];

  explicit parse_fixture(const char *text, int options = P)
  {
    dm_init_parse_state(text, options, strlen(text), &m_st);
    m_st.m_unresolved_name_state = 1;
    m_st.m_comps = m_comps;
    m_st.m_subs = m_subs;
  }
};

TEST(DemangleComponents, NumbersStopBeforeOverflowingInt)
{
  struct Case {
    const char *text;
    int value;
    size_t consumed;
  };
  // On overflow the result is -1 and the cursor rests on the digit that overflowed. A leading 'n'
  // negates the value, and no digits give 0 with nothing consumed.
  static const Case cases[] = {
      {"2147483647x", 2147483647, 10},
      {"2147483648x", -1, 9},  // the cursor stays on the digit that overflowed
      {"n42", -42, 3},
      {"x", 0, 0},
      {"007", 7, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    parse_fixture f(c.text);
    EXPECT_EQ(dm_parse_number(&f.m_st), c.value);
    EXPECT_EQ((size_t)(f.m_st.m_cursor - c.text), c.consumed);
  }
}

TEST(DemangleComponents, CompactNumbersCountFromUnderscore)
{
  struct Case {
    const char *text;
    int value;
  };
  // N followed by '_' yields N+1, and '_' alone yields 0. A missing underscore or a non-digit
  // yields -1.
  static const Case cases[] = {{"_", 0}, {"0_", 1}, {"9_", 10}, {"n1_", -1}, {"3", -1}, {"x", -1}};
  for (const Case &c : cases) {
    parse_fixture f(c.text);
    EXPECT_EQ(dm_parse_compact_number(&f.m_st), c.value) << c.text;
  }
}

TEST(DemangleComponents, SourceNamesNeedTheirWholeLength)
{
  // A length of zero, or one longer than the remaining text, fails the whole demangling.
  static const demangle_case cases[] = {
      {"_Z0v", P, "<null>"},
      {"_Z9abc", P, "<null>"},
      {"_Z3abcv", P, "abc()"},
      // The anonymous namespace, spelt "_GLOBAL_" and one of '.', '_', '$',
      // then 'N', in at least ten characters.
      {"_ZN10_GLOBAL__N1fEv", P, "(anonymous namespace)::f()"},
      {"_ZN12_GLOBAL_.N_x1fEv", P, "(anonymous namespace)::f()"},
      {"_ZN10_GLOBAL__X1fEv", P, "_GLOBAL__X::f()"},
      {"_ZN9_GLOBAL_N1fEv", P, "_GLOBAL_N::f()"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(DemangleComponents, DiscriminatorsAreReadAndDropped)
{
  // A single underscore takes one digit. A double underscore takes any digits but needs a closing
  // '_' once there are two or more. A negative discriminator fails.
  static const demangle_case cases[] = {
      {"_ZZ1fvE1x_5", P, "f()::x"},
      {"_ZZ1fvE1x__5", P, "f()::x"},
      {"_ZZ1fvE1x__12_", P, "f()::x"},
      // Two-underscore discriminators of 10 and more need their closing '_'.
      {"_ZZ1fvE1x__12", P, "<null>"},
      {"_ZZ1fvE1x_n1", P, "<null>"},
  };
  EXPECT_DEMANGLE_CASES(cases);
}

TEST(DemangleComponents, NodeConstructorsRefuseMissingChildrenAndFullArrays)
{
  // A name must be non-empty, a qualified name needs both children, a pointer needs its child and
  // a plain name takes none. A const node and an array type with only a right child are accepted.
  parse_fixture f("abcdefgh");
  dm_component *name = dm_make_name(&f.m_st, "a", 1);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(dm_make_name(&f.m_st, "a", 0), nullptr);
  EXPECT_EQ(dm_make_component(&f.m_st, DMC_QUALIFIED_NAME, name, nullptr), nullptr);
  EXPECT_EQ(dm_make_component(&f.m_st, DMC_POINTER, nullptr, nullptr), nullptr);
  EXPECT_EQ(dm_make_component(&f.m_st, DMC_NAME, name, name), nullptr);
  EXPECT_NE(dm_make_component(&f.m_st, DMC_CONST, nullptr, nullptr), nullptr);
  EXPECT_NE(dm_make_component(&f.m_st, DMC_ARRAY_TYPE, nullptr, name), nullptr);
  dm_component ctor;
  // Constructor kind 6, destructor kind 0, a null name and a negative extended-operator argument
  // count are all refused, as is a null substitution.
  EXPECT_EQ(dm_fill_ctor(&ctor, 6, name), 0);
  EXPECT_EQ(dm_fill_dtor(&ctor, 0, name), 0);
  EXPECT_EQ(dm_fill_ctor(&ctor, 1, nullptr), 0);
  EXPECT_EQ(dm_fill_extended_operator(&ctor, -1, name), 0);
  EXPECT_EQ(dm_add_substitution(&f.m_st, nullptr), 0);
  // "x" has room for two nodes and one substitution.
  parse_fixture g("x");
  EXPECT_EQ(g.m_st.m_num_comps, 2);
  dm_component *a = dm_make_name(&g.m_st, "a", 1);
  EXPECT_NE(dm_make_name(&g.m_st, "b", 1), nullptr);
  EXPECT_EQ(dm_make_name(&g.m_st, "c", 1), nullptr);
  EXPECT_EQ(dm_add_substitution(&g.m_st, a), 1);
  EXPECT_EQ(dm_add_substitution(&g.m_st, a), 0);
}

TEST(DemangleComponents, ExhaustedArraysFailTheParse)
{
  // Every node of a long chain of pointers to one name: the substitutions
  // outnumber the length only when the text repeats a back-reference.
  std::string text = "_Z1f1A";
  for (int i = 0; i < 300; ++i)
    text += "S_";
  parse_fixture f(text.c_str());
  dm_component comps[600];
  dm_component *subs[300];
  f.m_st.m_comps = comps;
  f.m_st.m_subs = subs;
  // Lowering the capacity to 50 makes node creation fail. The parse returns null without writing
  // past the capacity, while the full demangler sizes its own arrays and succeeds.
  f.m_st.m_num_comps = 50;  // far fewer than the parse needs
  EXPECT_EQ(dm_parse_mangled_name(&f.m_st, 1), nullptr);
  EXPECT_LE(f.m_st.m_next_comp, 50);
  EXPECT_EQ(demangled(text.c_str(), P).substr(0, 8), "f(A, A, ");
}

TEST(DemangleComponents, CheckpointsRestoreCursorNodesAndSubstitutions)
{
  parse_fixture f("1A1B");
  dm_checkpoint cp;
  // The checkpoint saves the cursor and the next node and next substitution counters. Parsing "1A"
  // records one substitution, and restoring rewinds all three.
  dm_checkpoint_take(&f.m_st, &cp);
  ASSERT_NE(dm_parse_type(&f.m_st), nullptr);
  EXPECT_EQ(f.m_st.m_next_sub, 1);
  dm_checkpoint_restore(&f.m_st, &cp);
  EXPECT_EQ(f.m_st.m_next_sub, 0);
  EXPECT_EQ(f.m_st.m_next_comp, 0);
  EXPECT_EQ(dm_peek(&f.m_st), '1');
}

TEST(DemangleComponents, ReadingStopsAtTheEndOfTheText)
{
  parse_fixture f("ab");
  // Reads past the end return '\0' and leave the cursor at m_end.
  EXPECT_EQ(dm_next_char(&f.m_st), 'a');
  EXPECT_EQ(dm_next_char(&f.m_st), 'b');
  EXPECT_EQ(dm_next_char(&f.m_st), '\0');
  EXPECT_EQ(dm_next_char(&f.m_st), '\0');
  EXPECT_EQ(f.m_st.m_cursor, f.m_st.m_end);
  EXPECT_EQ(dm_peek_next(&f.m_st), '\0');
}

}  // namespace
