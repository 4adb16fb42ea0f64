/*
 * Keeps the reader's identifier and extra symbol tables. init_ident_tables creates any table the
 * caller did not supply, fills its new entries with zeroed blocks from the reader's obstack, and
 * records ownership so destroy_ident_tables frees only what it made. ident_lookup adds names it
 * does not find, while cpp_is_defined only checks for them. cpp_for_each_ident adapts a typed
 * callback to the table's generic walk.
 */
#include "identifiers.h"

#include "reader.h"
#include "util/alloc.h"

#include <cstdlib>
#include <cstring>

static symtab_entry *alloc_ident_node(symtab *table)
{
  // Installed as the table's alloc_entry; the memset leaves every field and flag of a new node
  // zero.
  void *node = obstack_take(&table->reader->ident_obstack, sizeof(ident_node));
  memset(node, 0, sizeof(ident_node));
  return static_cast<symtab_entry *>(node);
}

static symtab_entry *alloc_extra_node(symtab *table)
{
  void *node = obstack_take(&table->reader->ident_obstack, sizeof(extra_node));
  memset(node, 0, sizeof(extra_node));
  return static_cast<symtab_entry *>(node);
}

static void free_chunk(void *block)
{
  free(block);
}

static ident_node *special_node(preproc_reader *reader, const char *name)
{
  return ident_lookup(reader, name, strlen(name));
}

void init_ident_tables(preproc_reader *reader, symtab *ident_table, symtab *extra_table)
{
  if (!ident_table) {
    reader->owns_ident_table = true;
    ident_table = symtab_create(13);
    ident_table->alloc_entry = alloc_ident_node;
  }
  if (!extra_table) {
    reader->owns_extra_table = true;
    extra_table = symtab_create(6);
    extra_table->alloc_entry = alloc_extra_node;
  }
  // The obstack is started only when a table is created here, and destroy_ident_tables releases it
  // under the same test.
  if (reader->owns_ident_table || reader->owns_extra_table)
    obstack_start(&reader->ident_obstack, 0, 0, alloc_or_die, free_chunk);
  ident_table->reader = reader;
  extra_table->reader = reader;
  reader->ident_table = ident_table;
  reader->extra_table = extra_table;

  // The tables must already be stored on the reader, because special_node looks names up through
  // reader->ident_table.
  reader->defined_node = special_node(reader, "defined");
  reader->true_node = special_node(reader, "true");
  reader->false_node = special_node(reader, "false");
  reader->va_args_node = special_node(reader, "__VA_ARGS__");
  reader->va_args_node->flags |= NF_CHECK_USE;
  reader->va_opt_node = special_node(reader, "__VA_OPT__");
  reader->va_opt_node->flags |= NF_CHECK_USE;
}

void destroy_ident_tables(preproc_reader *reader)
{
  if (reader->owns_ident_table)
    symtab_destroy(reader->ident_table);
  if (reader->owns_extra_table)
    symtab_destroy(reader->extra_table);
  if (reader->owns_ident_table || reader->owns_extra_table)
    obstack_release(&reader->ident_obstack, nullptr);
}

ident_node *ident_lookup(preproc_reader *reader, const char *text, size_t len)
{
  // The final true asks the table to insert the name when it is absent.
  return reinterpret_cast<ident_node *>(symtab_lookup(reader->ident_table, text, len, true));
}

bool cpp_is_defined(preproc_reader *reader, const char *text, size_t len)
{
  const ident_node *node =
      reinterpret_cast<ident_node *>(symtab_lookup(reader->ident_table, text, len, false));
  return node && node_is_macro(node);
}

namespace {
struct ident_visit {
  ident_callback callback;
  void *data;
};

int visit_ident(preproc_reader *reader, symtab_entry *entry, void *data)
{
  const ident_visit *visit = static_cast<const ident_visit *>(data);
  // The callback's return value goes back to symtab_for_each unchanged.
  return visit->callback(reader, reinterpret_cast<ident_node *>(entry), visit->data);
}
}  // namespace

void cpp_for_each_ident(preproc_reader *reader, ident_callback callback, void *data)
{
  ident_visit visit = {callback, data};
  symtab_for_each(reader->ident_table, visit_ident, &visit);
}
