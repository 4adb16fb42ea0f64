// The demangler's printer: the output buffer and its sink, the recursion
// guards, template argument and pack lookup, and the printed form of names,
// templates, closures and special names. Declarators and expressions print
// in their own modules.
#include "backtrace/demangle-print.h"
#include "util/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Saved scopes copy the template list; past this many copies in all the
// print fails instead of taking an outsized block.
const long copy_template_limit = 1L << 16;
// Scratch entries of each kind a print keeps on the stack.
const long fixed_scratch = 16;

// A special name's row: its kind and the text printed before its left child. An empty text, as for
// the vendor type, prints the child alone.
struct fixed_text {
  dm_component_kind m_kind;
  const char *m_prefix;
};

// Special names: a fixed text, then the left child.
constexpr fixed_text prefixed_kinds[] = {
    {DMC_VTABLE, "vtable for "},
    {DMC_VTT, "VTT for "},
    {DMC_TYPEINFO, "typeinfo for "},
    {DMC_TYPEINFO_NAME, "typeinfo name for "},
    {DMC_TYPEINFO_FN, "typeinfo fn for "},
    {DMC_THUNK, "non-virtual thunk to "},
    {DMC_VIRTUAL_THUNK, "virtual thunk to "},
    {DMC_COVARIANT_THUNK, "covariant return thunk to "},
    {DMC_JAVA_CLASS, "java Class for "},
    {DMC_GUARD, "guard variable for "},
    {DMC_TLS_INIT, "TLS init function for "},
    {DMC_TLS_WRAPPER, "TLS wrapper function for "},
    {DMC_HIDDEN_ALIAS, "hidden alias for "},
    {DMC_TEMPLATE_PARAM_OBJECT, "template parameter object for "},
    {DMC_JAVA_RESOURCE, "java resource "},
    {DMC_GLOBAL_CONSTRUCTORS, "global constructors keyed to "},
    {DMC_GLOBAL_DESTRUCTORS, "global destructors keyed to "},
    {DMC_TRANSACTION_CLONE, "transaction clone for "},
    {DMC_NON_TRANSACTION_CLONE, "non-transaction clone for "},
    {DMC_MODULE_INIT, "initializer for module "},
    {DMC_VENDOR_TYPE, ""},
};

// Names joined from two parts: the left child, a text, the right child and a
// closing text.
struct joined_text {
  dm_component_kind m_kind;
  const char *m_between;
  const char *m_after;
};

// For example, an ABI-tagged name prints as "foo[abi:cxx11]", a clone as "f() [clone .cold]" and a
// module entity as "x@m".
constexpr joined_text joined_kinds[] = {
    {DMC_COMPOUND_NAME, "", ""},  {DMC_ABI_TAGGED_NAME, "[abi:", "]"}, {DMC_CLONE, " [clone ", "]"},
    {DMC_MODULE_ENTITY, "@", ""}, {DMC_CONSTRAINTS, " requires ", ""},
};

// Where each kind prints, made when compiling from the rows above and from
// the kinds the declarator and expression printers take: every node printed
// looks its kind up.
enum print_route : unsigned char { ROUTE_OTHER, ROUTE_DECLARATOR, ROUTE_EXPRESSION };
// Tables indexed by kind; a null row pointer means the kind has no row in that table.
struct kind_routes {
  print_route m_route[DMC_KIND_COUNT];
  const fixed_text *m_prefixed[DMC_KIND_COUNT];
  const joined_text *m_joined[DMC_KIND_COUNT];
};

// Built at compile time, so print_simple finds a kind's row with one index instead of a search. A
// kind that is both a declarator and an expression kind routes as a declarator.
constexpr kind_routes make_kind_routes()
{
  kind_routes routes{};
  for (int k = 0; k < DMC_KIND_COUNT; ++k) {
    dm_component_kind kind = (dm_component_kind)k;
    routes.m_route[k] = dm_is_declarator_kind(kind)   ? ROUTE_DECLARATOR
                        : dm_is_expression_kind(kind) ? ROUTE_EXPRESSION
                                                      : ROUTE_OTHER;
  }
  for (const fixed_text &row : prefixed_kinds)
    routes.m_prefixed[row.m_kind] = &row;
  for (const joined_text &row : joined_kinds)
    routes.m_joined[row.m_kind] = &row;
  return routes;
}

constexpr kind_routes routes = make_kind_routes();

// Java names spell some characters as "__U" hex digits "_".
void print_java_name(dm_print_state *ps, const char *text, int len)
{
  const char *end = text + len;
  for (const char *p = text; p < end; ++p) {
    // At least four characters must remain: "__U" and one digit. "__U41_" gives value 0x41 = 65
    // and prints a single character. The value stops growing at 256 or more and then fails the
    // check. On failure, the '_' prints as it is and the scan goes on at the next character.
    if (end - p > 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U') {
      long value = 0;
      const char *q = p + 3;
      for (; q < end && hex_digit_value((unsigned char)*q) >= 0; ++q)
        if (value < 256)
          value = value * 16 + hex_digit_value((unsigned char)*q);
      if (q < end && *q == '_' && q > p + 3 && value < 256) {
        dm_append_char(ps, (char)value);
        p = q;
        continue;
      }
    }
    dm_append_char(ps, *p);
  }
}

void print_scope_separator(dm_print_state *ps, int options)
{
  if (options & DEMANGLE_JAVA)
    dm_append_char(ps, '.');
  else
    dm_append_string(ps, "::");
}

void print_qualified(dm_print_state *ps, int options, const dm_component *dc)
{
  dm_print_component(ps, options, dm_left(dc));
  print_scope_separator(ps, options);
  const dm_component *entity = dm_right(dc);
  // A default-argument entity prints its stored number plus one, so 0 gives "{default arg#1}::"
  // before the entity it wraps. Local names print the same way as qualified ones.
  if (entity->m_kind == DMC_DEFAULT_ARGUMENT) {
    dm_append_string(ps, "{default arg#");
    dm_append_number(ps, entity->u.m_sub_num.m_num + 1);
    dm_append_string(ps, "}::");
    entity = entity->u.m_sub_num.m_sub;
  }
  dm_print_component(ps, options, entity);
}

void print_template(dm_print_state *ps, int options, const dm_component *dc)
{
  // While the template prints, it is the current template and the pending modifiers are set aside;
  // both are restored afterwards.
  const dm_component *hold_current = ps->m_current_template;
  dm_modifier *hold_modifiers = ps->m_modifiers;
  ps->m_current_template = dc;
  ps->m_modifiers = nullptr;
  const dm_component *name = dm_left(dc);
  // In Java output, JArray<T> prints as "T[]".
  if ((options & DEMANGLE_JAVA) && name->m_kind == DMC_NAME && name->u.m_name.m_len == 6 &&
      memcmp(name->u.m_name.m_text, "JArray", 6) == 0) {
    dm_print_component(ps, options, dm_right(dc));
    dm_append_string(ps, "[]");
  } else {
    dm_print_component(ps, options, name);
    // The spaces keep "<" and ">" from doubling, as in "operator< <int>" and "A<B<int> >".
    if (ps->m_last_char == '<')
      dm_append_char(ps, ' ');
    dm_append_char(ps, '<');
    dm_print_component(ps, options, dm_right(dc));
    if (ps->m_last_char == '>')
      dm_append_char(ps, ' ');
    dm_append_char(ps, '>');
  }
  ps->m_modifiers = hold_modifiers;
  ps->m_current_template = hold_current;
}

void append_lambda_parm_name(dm_print_state *ps, dm_component_kind kind, long index)
{
  // Names a lambda's own template parameter by its kind and index, for example "$T0". Any other
  // kind fails the print.
  switch (kind) {
  case DMC_TEMPLATE_TYPE_PARM:
    dm_append_string(ps, "$T");
    break;
  case DMC_TEMPLATE_NON_TYPE_PARM:
    dm_append_string(ps, "$N");
    break;
  case DMC_TEMPLATE_TEMPLATE_PARM:
    dm_append_string(ps, "$TT");
    break;
  default:
    ps->m_failed = 1;
    return;
  }
  dm_append_number(ps, index);
}

void print_template_param(dm_print_state *ps, int options, const dm_component *dc)
{
  long n = dc->u.m_number;
  // print_lambda sets m_lambda_count to the number of head parameters plus one while the parameter
  // list prints. With two head parameters the count is 3: n = 0 and n = 1 name head parameters
  // ("$T0"), and n = 2 prints "auto:3". Without a head the count is 1, so n = 0 prints "auto:1".
  if (ps->m_lambda_count > n + 1) {
    // One of the closure's own template-head parameters.
    const dm_component *head = ps->m_templates ? ps->m_templates->m_template : nullptr;
    const dm_component *parm = head ? dm_left(head) : nullptr;
    for (long i = 0; parm && i < n; ++i)
      parm = dm_right(parm);
    if (parm && parm->m_kind == DMC_TEMPLATE_PACK_PARM)
      parm = dm_left(parm);
    if (!parm) {
      ps->m_failed = 1;
      return;
    }
    append_lambda_parm_name(ps, parm->m_kind, n);
    return;
  }
  if (ps->m_lambda_count != 0) {
    dm_append_string(ps, "auto:");
    dm_append_number(ps, n + 1);
    return;
  }
  const dm_component *arg = dm_lookup_template_argument(ps, dc);
  // Inside a pack expansion, m_pack_index picks one element of the argument pack.
  if (arg && arg->m_kind == DMC_TEMPLATE_ARGUMENT_LIST && ps->m_pack_index >= 0)
    arg = dm_index_template_argument(arg, ps->m_pack_index);
  if (!arg) {
    ps->m_failed = 1;
    return;
  }
  // The argument may refer to the parameters of an enclosing template.
  dm_template_scope *hold = ps->m_templates;
  // hold is not null here, since the lookup fails when there are no scopes. The argument is
  // printed with the innermost scope popped, because its own template parameters belong to the
  // enclosing template.
  ps->m_templates = hold->m_next;
  dm_print_component(ps, options, arg);
  ps->m_templates = hold;
}

void print_lambda(dm_print_state *ps, int options, const dm_component *dc)
{
  const dm_component *sub = dc->u.m_sub_num.m_sub;
  dm_append_string(ps, "{lambda");
  unsigned hold_count = ps->m_lambda_count;
  ps->m_lambda_count = 0;
  // The scope pushed on the C stack holds the head, or null when there is none. With a null head,
  // dm_lookup_template_argument finds nothing, and print_template_param relies on m_lambda_count
  // instead.
  dm_template_scope scope = {ps->m_templates, sub->m_kind == DMC_TEMPLATE_HEAD ? sub : nullptr};
  ps->m_templates = &scope;
  const dm_component *params = sub;
  if (sub->m_kind == DMC_TEMPLATE_HEAD) {
    dm_append_char(ps, '<');
    for (const dm_component *parm = dm_left(sub); parm; parm = dm_right(parm)) {
      if (ps->m_lambda_count != 0)
        dm_append_string(ps, ", ");
      ++ps->m_lambda_count;
      dm_print_component(ps, options, parm);
      dm_append_char(ps, ' ');
      const dm_component *named = parm->m_kind == DMC_TEMPLATE_PACK_PARM ? dm_left(parm) : parm;
      // The count was already raised for this parameter, so the first one is numbered 0.
      append_lambda_parm_name(ps, named->m_kind, ps->m_lambda_count - 1);
      if (ps->m_failed)
        break;
    }
    dm_append_char(ps, '>');
    params = dm_right(sub);
  }
  // The extra count marks the parameter list, which print_template_param tells apart from the head
  // by comparing against n + 1.
  ++ps->m_lambda_count;
  dm_append_char(ps, '(');
  dm_print_component(ps, options, params);
  ps->m_lambda_count = hold_count;
  ps->m_templates = scope.m_next;
  dm_append_string(ps, ")#");
  // The stored number prints one higher, so 0 gives "#1}".
  dm_append_number(ps, dc->u.m_sub_num.m_num + 1);
  dm_append_char(ps, '}');
}

void print_pack_expansion(dm_print_state *ps, int options, const dm_component *dc)
{
  const dm_component *pattern = dm_left(dc);
  const dm_component *pack = nullptr;
  // Inside a lambda there is no pack lookup, and the pattern prints once followed by "...".
  // Otherwise every element prints with m_pack_index set, so an empty pack prints nothing.
  if (ps->m_lambda_count == 0)
    pack = dm_find_pack(ps, pattern);
  if (!pack) {
    dm_print_subexpression(ps, options, pattern);
    dm_append_string(ps, "...");
    return;
  }
  int len = dm_pack_length(pack);
  for (int i = 0; i < len; ++i) {
    ps->m_pack_index = i;
    dm_print_component(ps, options, pattern);
    if (i < len - 1)
      dm_append_string(ps, ", ");
  }
}

void print_list(dm_print_state *ps, int options, const dm_component *dc)
{
  size_t before = ps->m_total;
  if (dm_left(dc))
    dm_print_component(ps, options, dm_left(dc));
  if (!dm_right(dc))
    return;
  // An element that printed nothing (an empty pack) takes no separator.
  if (ps->m_total == before) {
    dm_print_component(ps, options, dm_right(dc));
    return;
  }
  // Flushing first when the buffer is nearly full keeps the ", " inside the buffer, where it can
  // still be taken back.
  if (ps->m_len >= 254)
    dm_flush(ps);
  char hold_last = ps->m_last_char;
  dm_append_string(ps, ", ");
  size_t len = ps->m_len;
  unsigned long flushes = ps->m_flush_count;
  size_t total = ps->m_total;
  dm_print_component(ps, options, dm_right(dc));
  // What follows printed nothing (an empty pack): take the separator back.
  if (ps->m_flush_count == flushes && ps->m_len == len) {
    ps->m_len -= 2;
    ps->m_total = total - 2;
    ps->m_last_char = hold_last;
  }
}

void print_structured_binding(dm_print_state *ps, int options, const dm_component *dc)
{
  dm_append_char(ps, '[');
  for (const dm_component *b = dc; b; b = dm_right(b)) {
    if (b != dc)
      dm_append_string(ps, ", ");
    dm_print_component(ps, options, dm_left(b));
  }
  dm_append_char(ps, ']');
}

void print_template_head(dm_print_state *ps, int options, const dm_component *dc)
{
  dm_append_char(ps, '<');
  for (const dm_component *parm = dm_left(dc); parm; parm = dm_right(parm)) {
    if (parm != dm_left(dc))
      dm_append_string(ps, ", ");
    dm_print_component(ps, options, parm);
  }
  dm_append_char(ps, '>');
}

// Prints the type's name, then its width, then the optional suffix character.
void print_extended_builtin(dm_print_state *ps, const dm_component *dc)
{
  const dm_builtin_type_info *row = dc->u.m_extended_builtin.m_type;
  dm_append_buffer(ps, row->m_name, (size_t)row->m_len);
  dm_append_number(ps, dc->u.m_extended_builtin.m_width);
  if (dc->u.m_extended_builtin.m_suffix)
    dm_append_char(ps, dc->u.m_extended_builtin.m_suffix);
}

// Kinds printed with a fixed text around their children.
int print_simple(dm_print_state *ps, int options, const dm_component *dc)
{
  // Returns 1 when the kind was printed here. Prefixed rows are checked before joined rows, and
  // both before the switch.
  if (const fixed_text *row = routes.m_prefixed[dc->m_kind]) {
    dm_append_string(ps, row->m_prefix);
    dm_print_component(ps, options, dm_left(dc));
    return 1;
  }
  if (const joined_text *row = routes.m_joined[dc->m_kind]) {
    dm_print_component(ps, options, dm_left(dc));
    dm_append_string(ps, row->m_between);
    dm_print_component(ps, options, dm_right(dc));
    dm_append_string(ps, row->m_after);
    return 1;
  }
  switch (dc->m_kind) {
  // The parser put the base on the left and the derived type on the right, so this prints
  // "construction vtable for Base-in-Derived".
  case DMC_CONSTRUCTION_VTABLE:
    dm_append_string(ps, "construction vtable for ");
    dm_print_component(ps, options, dm_left(dc));
    dm_append_string(ps, "-in-");
    dm_print_component(ps, options, dm_right(dc));
    return 1;
  // The number, the right child, prints before the name it belongs to.
  case DMC_REFERENCE_TEMPORARY:
    dm_append_string(ps, "reference temporary #");
    dm_print_component(ps, options, dm_right(dc));
    dm_append_string(ps, " for ");
    dm_print_component(ps, options, dm_left(dc));
    return 1;
  case DMC_DECLTYPE:
    dm_append_string(ps, "decltype (");
    dm_print_component(ps, options, dm_left(dc));
    dm_append_char(ps, ')');
    return 1;
  case DMC_FRIEND:
    dm_print_component(ps, options, dm_left(dc));
    dm_append_string(ps, "[friend]");
    return 1;
  case DMC_MODULE_NAME:
  case DMC_MODULE_PARTITION:
    // The first module in a chain has no left child, so no separator comes before it: "a.b:c".
    if (dm_left(dc))
      dm_print_component(ps, options, dm_left(dc));
    if (dc->m_kind == DMC_MODULE_PARTITION)
      dm_append_char(ps, ':');
    else if (dm_left(dc))
      dm_append_char(ps, '.');
    dm_print_component(ps, options, dm_right(dc));
    return 1;
  case DMC_TEMPLATE_TYPE_PARM:
    dm_append_string(ps, "typename");
    return 1;
  case DMC_TEMPLATE_NON_TYPE_PARM:
    dm_print_component(ps, options, dm_left(dc));
    return 1;
  case DMC_TEMPLATE_TEMPLATE_PARM:
    dm_append_string(ps, "template");
    dm_print_component(ps, options, dm_left(dc));
    dm_append_string(ps, " class");
    return 1;
  case DMC_TEMPLATE_PACK_PARM:
    dm_print_component(ps, options, dm_left(dc));
    dm_append_string(ps, "...");
    return 1;
  default:
    return 0;
  }
}

void print_leaf(dm_print_state *ps, int options, const dm_component *dc)
{
  switch (dc->m_kind) {
  case DMC_NAME:
    if (options & DEMANGLE_JAVA)
      print_java_name(ps, dc->u.m_name.m_text, dc->u.m_name.m_len);
    else
      dm_append_buffer(ps, dc->u.m_name.m_text, (size_t)dc->u.m_name.m_len);
    break;
  case DMC_STD_SUBSTITUTION:
    dm_append_buffer(ps, dc->u.m_name.m_text, (size_t)dc->u.m_name.m_len);
    break;
  case DMC_FUNCTION_PARAM:
    // Parameter 0 prints as "this"; others print their number as stored.
    if (dc->u.m_number == 0) {
      dm_append_string(ps, "this");
    } else {
      dm_append_string(ps, "{parm#");
      dm_append_number(ps, dc->u.m_number);
      dm_append_char(ps, '}');
    }
    break;
  case DMC_CTOR:
    dm_print_component(ps, options, dc->u.m_ctor_dtor.m_name);
    break;
  case DMC_DTOR:
    dm_append_char(ps, '~');
    dm_print_component(ps, options, dc->u.m_ctor_dtor.m_name);
    break;
  case DMC_BUILTIN_TYPE: {
    const dm_builtin_type_info *row = dc->u.m_builtin;
    if (options & DEMANGLE_JAVA)
      dm_append_buffer(ps, row->m_java_name, (size_t)row->m_java_len);
    else
      dm_append_buffer(ps, row->m_name, (size_t)row->m_len);
    break;
  }
  case DMC_EXTENDED_BUILTIN_TYPE:
    print_extended_builtin(ps, dc);
    break;
  case DMC_CHARACTER:
    dm_append_char(ps, (char)dc->u.m_character);
    break;
  case DMC_NUMBER:
    dm_append_number(ps, dc->u.m_number);
    break;
  case DMC_UNNAMED_TYPE:
    dm_append_string(ps, "{unnamed type#");
    dm_append_number(ps, dc->u.m_sub_num.m_num + 1);
    dm_append_char(ps, '}');
    break;
  default:
    // Any kind with no printer reaching this point fails the print.
    ps->m_failed = 1;
    break;
  }
}

// Declared ahead because it and count_children call each other.
void count_templates_and_scopes(dm_print_state *ps, const dm_component *dc);

void count_children(dm_print_state *ps, const dm_component *left, const dm_component *right)
{
  // The depth is raised around the children so that a deep tree stops counting at the recursion
  // limit.
  ++ps->m_recursion;
  count_templates_and_scopes(ps, left);
  count_templates_and_scopes(ps, right);
  --ps->m_recursion;
}

// A pre-pass that sizes the scratch arrays. It counts template nodes, and references whose target
// is a template parameter. m_visits stops a node shared through substitutions from being entered
// more than twice.
void count_templates_and_scopes(dm_print_state *ps, const dm_component *dc)
{
  if (!dc || dc->m_visits > 1 || ps->m_recursion > DM_PRINT_RECURSION_LIMIT)
    return;
  ++const_cast<dm_component *>(dc)->m_visits;
  switch (dc->m_kind) {
  case DMC_TEMPLATE:
    ++ps->m_count_templates;
    count_children(ps, dm_left(dc), dm_right(dc));
    break;
  case DMC_REFERENCE:
  case DMC_RVALUE_REFERENCE:
    if (dm_left(dc) && dm_left(dc)->m_kind == DMC_TEMPLATE_PARAM)
      ++ps->m_count_refs;
    count_children(ps, dm_left(dc), dm_right(dc));
    break;
  case DMC_CTOR:
  case DMC_DTOR:
    count_children(ps, dc->u.m_ctor_dtor.m_name, nullptr);
    break;
  case DMC_EXTENDED_OPERATOR:
    count_children(ps, dc->u.m_extended_operator.m_name, nullptr);
    break;
  case DMC_GLOBAL_CONSTRUCTORS:
  case DMC_GLOBAL_DESTRUCTORS:
  case DMC_MODULE_ENTITY:
  case DMC_FRIEND:
    count_children(ps, dm_left(dc), nullptr);
    break;
  case DMC_LAMBDA:
  case DMC_DEFAULT_ARGUMENT:
    count_children(ps, dc->u.m_sub_num.m_sub, nullptr);
    break;
  case DMC_NAME:
  case DMC_TEMPLATE_PARAM:
  case DMC_FUNCTION_PARAM:
  case DMC_STD_SUBSTITUTION:
  case DMC_BUILTIN_TYPE:
  case DMC_OPERATOR:
  case DMC_CHARACTER:
  case DMC_NUMBER:
  case DMC_UNNAMED_TYPE:
  case DMC_STRUCTURED_BINDING:
  case DMC_MODULE_NAME:
  case DMC_MODULE_PARTITION:
  case DMC_MODULE_INIT:
  case DMC_TEMPLATE_HEAD:
  case DMC_TEMPLATE_TYPE_PARM:
  case DMC_TEMPLATE_NON_TYPE_PARM:
  case DMC_TEMPLATE_TEMPLATE_PARM:
  case DMC_TEMPLATE_PACK_PARM:
  case DMC_EXTENDED_BUILTIN_TYPE:
    break;
  default:
    count_children(ps, dm_left(dc), dm_right(dc));
    break;
  }
}

// Whether a kind carries two children that a pack search may enter.
int is_pack_search_leaf(dm_component_kind kind)
{
  // A 1 here ends dm_find_pack at this node with no pack found. That covers leaves, and also pack
  // expansions, lambdas, ABI-tagged names and default arguments, whose contents are not searched.
  switch (kind) {
  case DMC_NAME:
  case DMC_FUNCTION_PARAM:
  case DMC_STD_SUBSTITUTION:
  case DMC_BUILTIN_TYPE:
  case DMC_EXTENDED_BUILTIN_TYPE:
  case DMC_OPERATOR:
  case DMC_CHARACTER:
  case DMC_NUMBER:
  case DMC_UNNAMED_TYPE:
  case DMC_PACK_EXPANSION:
  case DMC_LAMBDA:
  case DMC_ABI_TAGGED_NAME:
  case DMC_DEFAULT_ARGUMENT:
    return 1;
  default:
    return 0;
  }
}

}  // namespace

void dm_flush(dm_print_state *ps)
{
  // Terminates the text for the sink, which is why appends flush one byte short of the buffer
  // size. print_list compares m_flush_count to detect a flush.
  ps->m_buf[ps->m_len] = '\0';
  ps->m_sink(ps->m_buf, ps->m_len, ps->m_data);
  ps->m_len = 0;
  ++ps->m_flush_count;
}

void dm_append_char(dm_print_state *ps, char c)
{
  if (ps->m_len == sizeof ps->m_buf - 1)
    dm_flush(ps);
  ps->m_buf[ps->m_len++] = c;
  ps->m_last_char = c;
  // m_total counts every character appended. Past DM_OUTPUT_LIMIT the print is marked failed,
  // though the character is still stored.
  if (++ps->m_total > DM_OUTPUT_LIMIT)
    ps->m_failed = 1;
}

void dm_append_buffer(dm_print_state *ps, const char *text, size_t len)
{
  // As many characters at once as the buffer takes, flushing where
  // appending them one by one would.
  while (len > 0) {
    // Once flushed, room is at least 1, so n is positive and text[n - 1] lies inside the chunk. An
    // empty input writes nothing.
    if (ps->m_len == sizeof ps->m_buf - 1)
      dm_flush(ps);
    size_t room = sizeof ps->m_buf - 1 - ps->m_len;
    size_t n = len < room ? len : room;
    memcpy(ps->m_buf + ps->m_len, text, n);
    ps->m_len += n;
    ps->m_total += n;
    ps->m_last_char = text[n - 1];
    text += n;
    len -= n;
  }
  if (ps->m_total > DM_OUTPUT_LIMIT)
    ps->m_failed = 1;
}

void dm_append_string(dm_print_state *ps, const char *text)
{
  dm_append_buffer(ps, text, strlen(text));
}

void dm_append_number(dm_print_state *ps, long n)
{
  // 24 bytes hold any 64-bit long in decimal with its sign.
  char text[24];
  snprintf(text, sizeof text, "%ld", n);
  dm_append_string(ps, text);
}

void dm_print_component(dm_print_state *ps, int options, const dm_component *dc)
{
  // m_printing counts how many times this node is open on the current path, so a node may re-enter
  // itself once, and a third entry fails. m_work bounds the total nodes printed.
  if (!dc || dc->m_printing > 1 || ps->m_recursion > DM_PRINT_RECURSION_LIMIT ||
      ++ps->m_work > DM_WORK_LIMIT) {
    ps->m_failed = 1;
    return;
  }
  dm_component *node = const_cast<dm_component *>(dc);
  ++node->m_printing;
  // Pushes the node on a stack of open nodes linked through the C stack, popped before returning.
  dm_component_stack_entry entry = {dc, ps->m_component_stack};
  ps->m_component_stack = &entry;
  ++ps->m_recursion;
  dm_print_component_inner(ps, options, dc);
  --ps->m_recursion;
  ps->m_component_stack = entry.m_parent;
  --node->m_printing;
}

void dm_print_component_inner(dm_print_state *ps, int options, const dm_component *dc)
{
  if (ps->m_failed)
    return;
  // Dispatch order: a failed print stops, a kind out of range fails, declarator and expression
  // kinds go to their modules, then fixed texts, structural kinds and leaves.
  if (!dc || dc->m_kind < 0 || dc->m_kind >= DMC_KIND_COUNT) {
    ps->m_failed = 1;
    return;
  }
  if (routes.m_route[dc->m_kind] == ROUTE_DECLARATOR) {
    dm_print_declarator(ps, options, dc);
    return;
  }
  if (routes.m_route[dc->m_kind] == ROUTE_EXPRESSION) {
    dm_print_expression(ps, options, dc);
    return;
  }
  if (print_simple(ps, options, dc))
    return;
  switch (dc->m_kind) {
  case DMC_QUALIFIED_NAME:
  case DMC_LOCAL_NAME:
    print_qualified(ps, options, dc);
    break;
  case DMC_TEMPLATE:
    print_template(ps, options, dc);
    break;
  case DMC_TEMPLATE_PARAM:
    print_template_param(ps, options, dc);
    break;
  case DMC_ARGUMENT_LIST:
  case DMC_TEMPLATE_ARGUMENT_LIST:
    print_list(ps, options, dc);
    break;
  case DMC_LAMBDA:
    print_lambda(ps, options, dc);
    break;
  case DMC_PACK_EXPANSION:
    print_pack_expansion(ps, options, dc);
    break;
  case DMC_STRUCTURED_BINDING:
    print_structured_binding(ps, options, dc);
    break;
  case DMC_TEMPLATE_HEAD:
    print_template_head(ps, options, dc);
    break;
  default:
    print_leaf(ps, options, dc);
    break;
  }
}

const dm_component *dm_index_template_argument(const dm_component *list, int index)
{
  // An index of -1 means "not in a pack" and returns the whole argument. Otherwise the walk moves
  // right, so index 2 in (a, b, c) gives c, and a node that is not a list fails.
  if (index < 0)
    return list;
  for (; list; list = dm_right(list)) {
    if (list->m_kind != DMC_TEMPLATE_ARGUMENT_LIST)
      return nullptr;
    if (index <= 0)
      return dm_left(list);
    --index;
  }
  return nullptr;
}

const dm_component *dm_lookup_template_argument(dm_print_state *ps, const dm_component *param)
{
  // With no scope the print fails. A scope with a null template returns null without failing here.
  // The index is clamped to the int range, so a huge number simply finds nothing.
  if (!ps->m_templates) {
    ps->m_failed = 1;
    return nullptr;
  }
  const dm_component *scope = ps->m_templates->m_template;
  if (!scope)
    return nullptr;
  long n = param->u.m_number;
  return dm_index_template_argument(dm_right(scope), n > 0x7fffffff ? 0x7fffffff : (int)n);
}

const dm_component *dm_find_pack(dm_print_state *ps, const dm_component *dc)
{
  // The left subtree is searched recursively and the right one by looping. The first template
  // parameter found decides: its argument is returned if it is a pack, and otherwise the search
  // ends with null. The work budget is shared with printing.
  while (dc && ++ps->m_work <= DM_WORK_LIMIT) {
    if (dc->m_kind == DMC_TEMPLATE_PARAM) {
      const dm_component *arg = dm_lookup_template_argument(ps, dc);
      return arg && arg->m_kind == DMC_TEMPLATE_ARGUMENT_LIST ? arg : nullptr;
    }
    if (is_pack_search_leaf(dc->m_kind))
      return nullptr;
    if (dc->m_kind == DMC_CTOR || dc->m_kind == DMC_DTOR) {
      dc = dc->u.m_ctor_dtor.m_name;
      continue;
    }
    if (dc->m_kind == DMC_EXTENDED_OPERATOR) {
      dc = dc->u.m_extended_operator.m_name;
      continue;
    }
    if (ps->m_recursion > DM_PRINT_RECURSION_LIMIT)
      break;
    ++ps->m_recursion;
    const dm_component *found = dm_find_pack(ps, dm_left(dc));
    --ps->m_recursion;
    if (found)
      return found;
    dc = dm_right(dc);
  }
  if (ps->m_work > DM_WORK_LIMIT)
    ps->m_failed = 1;
  return nullptr;
}

int dm_pack_length(const dm_component *list)
{
  int count = 0;
  // A list node with a null left child ends the count, as does a node that is not a list.
  while (list && list->m_kind == DMC_TEMPLATE_ARGUMENT_LIST && dm_left(list)) {
    ++count;
    list = dm_right(list);
  }
  return count;
}

int dm_print_components_to_sink(int options, dm_component *tree, dm_sink sink, void *data)
{
  dm_print_state ps;
  memset(&ps, 0, sizeof ps);
  ps.m_sink = sink;
  ps.m_data = data;
  count_templates_and_scopes(&ps, tree);
  // The counting pass used m_recursion, so it is zeroed before printing.
  ps.m_recursion = 0;
  // One saved scope per counted reference, at least 1. Copies are templates times references,
  // clamped to between 1 and copy_template_limit. With 3 templates and 2 references, 2 scopes and
  // 6 copies fit in the stack arrays, while 20 references would take malloc.
  long scopes = ps.m_count_refs > 0 ? ps.m_count_refs : 1;
  long copies = (long)ps.m_count_templates * ps.m_count_refs;
  if (copies < 1)
    copies = 1;
  if (copies > copy_template_limit)
    copies = copy_template_limit;
  // Most names need only a few scratch entries: those live on the stack.
  dm_saved_scope fixed_scopes[fixed_scratch];
  dm_template_scope fixed_copies[fixed_scratch];
  ps.m_saved_scopes =
      scopes <= fixed_scratch
          ? fixed_scopes
          : static_cast<dm_saved_scope *>(malloc(sizeof(dm_saved_scope) * scopes));
  ps.m_copy_templates =
      copies <= fixed_scratch
          ? fixed_copies
          : static_cast<dm_template_scope *>(malloc(sizeof(dm_template_scope) * copies));
  int ok = 0;
  // If an allocation fails, nothing prints and 0 is returned.
  if (ps.m_saved_scopes && ps.m_copy_templates) {
    ps.m_num_saved_scopes = (int)scopes;
    ps.m_num_copy_templates = (int)copies;
    dm_print_component(&ps, options, tree);
    // The final flush also happens after a failed print, so the sink may receive partial text; the
    // return value tells which case it was.
    dm_flush(&ps);
    ok = !ps.m_failed;
  }
  if (ps.m_saved_scopes != fixed_scopes)
    free(ps.m_saved_scopes);
  if (ps.m_copy_templates != fixed_copies)
    free(ps.m_copy_templates);
  return ok;
}
