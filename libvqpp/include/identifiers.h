// The reader's identifier tables: every name the preprocessor meets is one
// `ident_node` of the identifier table, carrying its macro, directive and
// flag state; the small extra table remembers where names were poisoned.
#pragma once

#include "symtab.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct macro_def;
typedef uint32_t location_t;

// Node flags.
enum : unsigned {
  NF_NAMED_OPERATOR = 1,
  NF_POISONED = 2,
  NF_CHECK_USE = 4,
  NF_WARN_REDEFINE = 8,
  NF_EXPANDING = 16,
  NF_USED = 32,
  NF_CONTEXT_MACRO = 64,
  NF_WARN_OPERATOR_NAME = 128,
  NF_MODULE_KEYWORD = 256,
};

enum node_type : unsigned {
  NODE_PLAIN = 0,
  NODE_PARAMETER = 1,
  NODE_USER_MACRO = 2,
  NODE_BUILTIN_MACRO = 3,
};

enum builtin_kind : unsigned {
  BUILTIN_LINE = 0,
  BUILTIN_DATE = 1,
  BUILTIN_FILE = 2,
  BUILTIN_FILE_NAME = 3,
  BUILTIN_BASE_FILE = 4,
  BUILTIN_INCLUDE_LEVEL = 5,
  BUILTIN_TIME = 6,
  BUILTIN_STDC = 7,
  BUILTIN_PRAGMA = 8,
  BUILTIN_TIMESTAMP = 9,
  BUILTIN_COUNTER = 10,
  BUILTIN_HAS_ATTRIBUTE = 11,
  BUILTIN_HAS_C_ATTRIBUTE = 12,
  BUILTIN_HAS_BUILTIN = 13,
  BUILTIN_HAS_INCLUDE = 14,
  BUILTIN_HAS_INCLUDE_NEXT = 15,
  BUILTIN_HAS_EMBED = 16,
  BUILTIN_HAS_FEATURE = 17,
  BUILTIN_HAS_EXTENSION = 18,
};

struct ident_node {
  symtab_entry head;
  unsigned is_directive : 1;
  unsigned directive_index : 7;  // for a named operator: its token kind
  unsigned client_code : 8;      // free for a front end
  unsigned flags : 9;            // NF_*
  unsigned type : 2;             // node_type
  unsigned spare : 5;
  uint32_t deferred_cookie;  // the client's deferred-macro cookie
  union {
    macro_def *macro;
    macro_def *answers;  // of a predicate, newest first
    builtin_kind builtin;
    unsigned short arg_index;
  } value;
};

// An entry of the extra table.
struct extra_node {
  symtab_entry head;
  location_t poisoned_at;  // 0 when unknown
};

inline const char *node_name(const ident_node *node)
{
  return node->head.name;
}
inline bool node_is_macro(const ident_node *node)
{
  return node->type == NODE_USER_MACRO || node->type == NODE_BUILTIN_MACRO;
}

// Creates the tables not given (the reader then owns them) and the nodes
// with a fixed meaning.
void init_ident_tables(preproc_reader *reader, symtab *ident_table, symtab *extra_table);
void destroy_ident_tables(preproc_reader *reader);
// The node of the name, made when absent.
ident_node *ident_lookup(preproc_reader *reader, const char *text, size_t len);
// Whether the name exists and is a macro; never adds a node.
bool cpp_is_defined(preproc_reader *reader, const char *text, size_t len);
typedef int (*ident_callback)(preproc_reader *reader, ident_node *node, void *data);
void cpp_for_each_ident(preproc_reader *reader, ident_callback callback, void *data);
