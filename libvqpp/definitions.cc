/*
 * Keeps macro definitions as plain text. Each is stored as "name body" on the reader's
 * interim_macros list and attached to its identifier node, which becomes a user macro. Undefining
 * only detaches the node; the texts stay on the list until free_interim_macros releases them all.
 */
#include "definitions.h"

#include "identifiers.h"
#include "reader.h"
#include "util/alloc.h"
#include "util/check.h"

#include <cstdlib>
#include <cstring>

// Interim: until #define runs on tokens, a definition is kept as its text,
// the name followed by one blank and the body, on the reader's list.
struct cpp_macro {
  cpp_macro *next;
  char *text;
};

// Returns the length of the name plus any parameter list up to the first ')'. For example, "F(a,b)
// a+b" gives 6 and "N 3" gives 1.
static size_t name_length(const char *text)
{
  size_t len = strcspn(text, " (");
  if (text[len] == '(') {
    const char *close = strchr(text + len, ')');
    if (close)
      len = (size_t)(close - text) + 1;
  }
  return len;
}

static void define_text(preproc_reader *reader, const char *text)
{
  size_t head = name_length(text);
  // The node is looked up by the bare name, without its parameters.
  ident_node *node = ident_lookup(reader, text, strcspn(text, " ("));
  const char *body = text + head;
  while (*body == ' ')
    body++;
  char *name = strndup_or_die(text, head);
  cpp_macro *macro = static_cast<cpp_macro *>(alloc_or_die(sizeof(cpp_macro)));
  macro->text = concat_strings(name, " ", body, nullptr);
  free(name);
  macro->next = reader->interim_macros;
  reader->interim_macros = macro;
  node->type = NODE_USER_MACRO;
  node->value.macro = macro;
}

void define_builtin_text(preproc_reader *reader, const char *text)
{
  define_text(reader, text);
}

// "X=3" becomes "X 3", and a bare "X" gets the body "1".
void cpp_define_text(preproc_reader *reader, const char *text)
{
  char *copy = strdup_or_die(text);
  char *eq = strchr(copy, '=');
  if (eq)
    *eq = ' ';
  else
    copy = reconcat_strings(copy, copy, " 1", nullptr);
  define_text(reader, copy);
  free(copy);
}

void cpp_undefine_text(preproc_reader *reader, const char *name)
{
  ident_node *node = ident_lookup(reader, name, strlen(name));
  // Only user macros are detached; the text stays on the interim list.
  if (node->type == NODE_USER_MACRO) {
    node->type = NODE_PLAIN;
    node->value.macro = nullptr;
  }
}

const char *cpp_macro_definition(preproc_reader *, ident_node *node)
{
  VQ_ASSERT(node->type == NODE_USER_MACRO);
  return node->value.macro ? node->value.macro->text : nullptr;
}

void free_interim_macros(preproc_reader *reader)
{
  // Frees every stored text and record, from the most recently defined back.
  while (cpp_macro *macro = reader->interim_macros) {
    reader->interim_macros = macro->next;
    free(macro->text);
    free(macro);
  }
}
