/*
 * Tests a reader's identifier tables: the tables it makes and fills with special nodes, a
 * definedness check that never adds a node, a client's table that outlives the reader, and a walk
 * over every node.
 */
#include "identifiers.h"

#include "directives-define.h"
#include "macro-def.h"
#include "reader-fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Identifiers = reader_test;

TEST_F(Identifiers, OwnTablesAndSpecialNodes)
{
  preproc_reader *r = make(LANG_XELC17);
  EXPECT_TRUE(r->owns_ident_table);
  EXPECT_TRUE(r->owns_extra_table);
  // A reader's own tables have 8192 and 64 slots, and each points back at the reader.
  EXPECT_EQ(r->ident_table->slot_count, 8192u);
  EXPECT_EQ(r->extra_table->slot_count, 64u);
  EXPECT_EQ(r->ident_table->reader, r);
  EXPECT_EQ(r->extra_table->reader, r);
  EXPECT_EQ(r->defined_node, ident_lookup(r, "defined", 7));
  EXPECT_EQ(r->true_node, ident_lookup(r, "true", 4));
  EXPECT_EQ(r->false_node, ident_lookup(r, "false", 5));
  EXPECT_EQ(r->va_args_node->flags, (unsigned)NF_CHECK_USE);
  EXPECT_EQ(r->va_opt_node->flags, (unsigned)NF_CHECK_USE);
  EXPECT_STREQ(node_name(r->va_opt_node), "__VA_OPT__");
  EXPECT_EQ(r->defined_node->flags, 0u);

  // Nodes start zero-filled.
  ident_node *fresh = ident_lookup(r, "fresh", 5);
  EXPECT_EQ(fresh->type, (unsigned)NODE_PLAIN);
  EXPECT_EQ(fresh->value.macro, nullptr);
  EXPECT_EQ(fresh->deferred_cookie, 0u);
}

TEST_F(Identifiers, IsDefinedNeverAddsANode)
{
  preproc_reader *r = make(LANG_XELC17);
  uint32_t before = r->ident_table->entry_count;
  // Asking about an unknown name leaves the entry count unchanged.
  EXPECT_FALSE(cpp_is_defined(r, "FOO", 3));
  EXPECT_EQ(r->ident_table->entry_count, before);
  ident_lookup(r, "FOO", 3);
  // A node that exists but is plain is not defined.
  EXPECT_FALSE(cpp_is_defined(r, "FOO", 3));
  cpp_define_text(r, "FOO=2");
  EXPECT_TRUE(cpp_is_defined(r, "FOO", 3));
  EXPECT_STREQ(reinterpret_cast<const char *>(cpp_macro_definition(r, ident_lookup(r, "FOO", 3))),
               "FOO 2");
  cpp_undefine_text(r, "FOO");
  EXPECT_FALSE(cpp_is_defined(r, "FOO", 3));
  ident_lookup(r, "__LINE__", 8)->type = NODE_BUILTIN_MACRO;
  // A builtin counts as defined.
  EXPECT_TRUE(cpp_is_defined(r, "__LINE__", 8));
}

symtab_entry *client_entry(symtab *)
{
  // Sized as a whole ident_node, since the reader uses the table's entries as its nodes and the
  // test compares a lookup result with node->head.
  return static_cast<symtab_entry *>(calloc(1, sizeof(ident_node)));
}

int free_client_entry(preproc_reader *, symtab_entry *entry, void *)
{
  free(entry);
  return 1;
}

// The reader uses a table the client made but does not own it, so the test purges and destroys it
// after the reader is gone.
TEST_F(Identifiers, ClientTablesStayTheClients)
{
  symtab *idents = symtab_create(10);
  idents->alloc_entry = client_entry;
  preproc_reader *r = cpp_new_reader(LANG_XELC17, idents, &m_table.set, nullptr);
  EXPECT_FALSE(r->owns_ident_table);
  EXPECT_TRUE(r->owns_extra_table);
  EXPECT_EQ(r->ident_table, idents);
  EXPECT_EQ(idents->reader, r);
  ident_node *node = ident_lookup(r, "shared", 6);
  cpp_free_reader(r);
  // The table and its nodes outlive the reader.
  EXPECT_EQ(symtab_lookup(idents, "shared", 6, false), &node->head);
  symtab_purge(idents, free_client_entry, nullptr);
  symtab_destroy(idents);
}

int count_macros(preproc_reader *, ident_node *node, void *data)
{
  if (node_is_macro(node))
    ++*static_cast<int *>(data);
  return 1;
}

TEST_F(Identifiers, VisitsEveryNode)
{
  preproc_reader *r = make(LANG_XELC17);
  define_standard_macros(r, true);
  int macros = 0;
  cpp_for_each_ident(r, count_macros, &macros);
  // 15 builtins (no attribute hook, __STDC__ a plain macro) and 8 definitions.
  EXPECT_EQ(macros, 15 + 8);
}

}  // namespace
