// A stand-in until the real modules land: expression evaluation, macro-use
// notification and pragmas.
#include "builtins.h"
#include "directives-define.h"
#include "embed.h"
#include "expr.h"
#include "identifiers.h"
#include "macro-def.h"
#include "pragmas.h"
#include "reader.h"
#include "token-stream.h"

#include <cstdlib>

// Reads "!"s, then a number, "defined NAME", "defined(NAME)" or an
// assertion "#pred(answer)"; the rest of the line is left to the caller.
uint64_t cpp_eval_expression(preproc_reader *reader, const char *, const preproc_token *)
{
  bool negate = false;
  reader->guard_candidate = nullptr;
  const preproc_token *t = _cpp_lex_token(reader);
  while (t->type == CPP_NOT) {
    negate = !negate;
    t = _cpp_lex_token(reader);
  }
  uint64_t value = 0;
  if (t->type == CPP_NUMBER)
    value = strtoull(reinterpret_cast<const char *>(t->val.str.text), nullptr, 0) != 0;
  else if (t->type == CPP_HASH) {
    uint32_t answer;
    evaluate_assertion(reader, &answer);
    value = answer;
  } else if (t->type == CPP_NAME && t->val.node.node == reader->defined_node) {
    t = _cpp_lex_token(reader);
    bool paren = t->type == CPP_OPEN_PAREN;
    if (paren)
      t = _cpp_lex_token(reader);
    if (t->type == CPP_NAME) {
      value = node_is_macro(t->val.node.node);
      if (negate)
        reader->guard_candidate = t->val.node.node;
    }
    if (paren)
      _cpp_lex_token(reader);
  }
  return negate ? !value : value;
}

bool _cpp_notify_macro_use(preproc_reader *, ident_node *node, location_t)
{
  node->flags |= NF_USED;
  return true;
}

macro_def *get_deferred_or_lazy_macro(preproc_reader *, ident_node *node, location_t)
{
  return node->value.macro;
}

int report_unused_macro(preproc_reader *, ident_node *, void *)
{
  return 1;
}

bool vaopt_argument_has_tokens(preproc_reader *, macro_argument *)
{
  return true;
}

void handle_pragma_directive(preproc_reader *) {}
void directive_embed(preproc_reader *) {}
