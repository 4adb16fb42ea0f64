// The half of the demangler's parser that reads whole symbols: mangled names
// with clone suffixes, encodings, names in all their forms, substitutions and
// the standard abbreviations, and the special names (vtables, thunks...).
#include "backtrace/demangle-tree.h"

#include <cstring>

namespace {

struct standard_sub {
  char m_letter;
  const char *m_short;
  const char *m_full;
  const char *m_last_name;  // null: the last name stays
};

// Template argument text joined to the full forms by string literal concatenation, so each full
// form is one literal, for example "std::basic_string" followed by the string arguments.
#define STD_STRING_ARGS "<char, std::char_traits<char>, std::allocator<char> >"
#define STD_STREAM_ARGS "<char, std::char_traits<char> >"
// dm_parse_substitution searches these rows by letter. The letters are distinct, so at most one
// row matches. m_short prints by default and m_full prints in verbose form. m_last_name, when set,
// becomes the class name that a following constructor or destructor takes.
const standard_sub standard_subs[] = {
    {'t', "std", "std", nullptr},
    {'a', "std::allocator", "std::allocator", "allocator"},
    {'b', "std::basic_string", "std::basic_string", "basic_string"},
    {'s', "std::string", "std::basic_string" STD_STRING_ARGS, "basic_string"},
    {'i', "std::istream", "std::basic_istream" STD_STREAM_ARGS, "basic_istream"},
    {'o', "std::ostream", "std::basic_ostream" STD_STREAM_ARGS, "basic_ostream"},
    {'d', "std::iostream", "std::basic_iostream" STD_STREAM_ARGS, "basic_iostream"},
};
#undef STD_STRING_ARGS
#undef STD_STREAM_ARGS

// A null component gives 0, so a failed parse result can be passed straight in.
int is_module_kind(const dm_component *c)
{
  return c && (c->m_kind == DMC_MODULE_NAME || c->m_kind == DMC_MODULE_PARTITION);
}

// A constructor, destructor or conversion operator, through qualified and
// local names: template functions of these kinds have no return type.
int is_ctor_dtor_or_conversion(const dm_component *c)
{
  // Walks down the right child of qualified and local names to the innermost entity, so
  // "N3Foo3BarC1E" reaches the constructor under Bar. A null right child ends the walk with 0.
  while (c) {
    switch (c->m_kind) {
    case DMC_QUALIFIED_NAME:
    case DMC_LOCAL_NAME:
      c = dm_right(c);
      break;
    case DMC_CTOR:
    case DMC_DTOR:
    case DMC_CONVERSION:
      return 1;
    default:
      return 0;
    }
  }
  return 0;
}

// Decides whether the bare function type after a name starts with a return type. Only a template
// name gets one, seen through local names and function qualifiers, and only if its innermost
// entity is not a constructor, destructor or conversion. Every other name has none.
int has_return_type(const dm_component *c)
{
  while (c) {
    if (c->m_kind == DMC_TEMPLATE)
      return !is_ctor_dtor_or_conversion(dm_left(c));
    // A local name's entity is its right child, while function qualifiers wrap the name on their
    // left.
    if (c->m_kind == DMC_LOCAL_NAME)
      c = dm_right(c);
    else if (dm_is_function_qualifier(c->m_kind))
      c = dm_left(c);
    else
      return 0;
  }
  return 0;
}

// Used when parameters are not printed, so that qualifiers that would follow the parameter list
// are dropped with it.
dm_component *strip_function_qualifiers(dm_component *c)
{
  while (c && dm_is_function_qualifier(c->m_kind))
    c = dm_left(c);
  return c;
}

// Clone suffixes such as ".cold", ".isra.0" or ".constprop.1.2".
int is_clone_start(const dm_parse_state *st)
{
  char n = dm_peek_next(st);
  // A '.' followed by any other character is not a clone suffix and stays unread.
  return dm_peek(st) == '.' && (dm_is_lower(n) || n == '_' || dm_is_digit(n));
}

dm_component *parse_clone_suffix(dm_parse_state *st, dm_component *encoding)
{
  // Precondition: is_clone_start held, so the '.' and the next character are already accepted and
  // scanning starts two past the cursor. For ".constprop.1.2", the scan skips ".c", reads
  // "onstprop", then the groups ".1" and ".2". The suffix name spans all 14 characters, including
  // the leading dot.
  const char *p = st->m_cursor + 2;
  while (dm_is_lower(*p) || dm_is_digit(*p) || *p == '_')
    ++p;
  while (p[0] == '.' && dm_is_digit(p[1])) {
    p += 2;
    while (dm_is_digit(*p))
      ++p;
  }
  dm_component *suffix = dm_make_name(st, st->m_cursor, (int)(p - st->m_cursor));
  st->m_cursor = p;
  // Each further suffix wraps the clone built so far, so ".isra.0.cold" nests two clone nodes,
  // with the first one inner.
  return dm_make_component(st, DMC_CLONE, encoding, suffix);
}

// Wraps the name in one tag node for each "B" source name, innermost first. m_last_name is
// restored afterwards, so whatever the tags' parsing leaves there does not replace the tagged name
// as the class that a following constructor or destructor uses.
dm_component *parse_abi_tags(dm_parse_state *st, dm_component *name)
{
  dm_component *hold_last = st->m_last_name;
  while (name && dm_check_char(st, 'B')) {
    dm_component *tag = dm_parse_source_name(st);
    name = dm_make_component(st, DMC_ABI_TAGGED_NAME, name, tag);
  }
  st->m_last_name = hold_last;
  return name;
}

dm_component *parse_nested_name(dm_parse_state *st)
{
  if (!dm_check_char(st, 'N'))
    return nullptr;
  // pret is the slot the prefix will fill. It is ret itself, the left child of the explicit object
  // member node, or the innermost cv-qualifier slot that dm_parse_cv_qualifiers returns.
  dm_component *ret = nullptr;
  dm_component **pret = &ret;
  dm_component *ref_qualifier = nullptr;
  if (dm_check_char(st, 'H')) {
    // After 'H' no cv or ref qualifiers are read, and the prefix becomes this node's left child.
    ret = dm_make_component(st, DMC_EXPLICIT_OBJECT_MEMBER, nullptr, nullptr);
    if (!ret)
      return nullptr;
    pret = &ret->u.m_pair.m_left;
  } else {
    pret = dm_parse_cv_qualifiers(st, &ret, 1);
    if (!pret)
      return nullptr;
    char c = dm_peek(st);
    // The ref qualifier is built now but wrapped around the result only after the prefix, so it
    // ends up outermost, above any cv qualifiers.
    if (c == 'R' || c == 'O') {
      dm_advance(st, 1);
      ref_qualifier = dm_make_component(
          st, c == 'R' ? DMC_REFERENCE_THIS : DMC_RVALUE_REFERENCE_THIS, nullptr, nullptr);
      if (!ref_qualifier)
        return nullptr;
    }
  }
  *pret = dm_parse_prefix(st, 1);
  if (!*pret)
    return nullptr;
  if (ref_qualifier) {
    ref_qualifier->u.m_pair.m_left = ret;
    ret = ref_qualifier;
  }
  // The closing 'E' is required; a nested name without it fails as a whole.
  if (!dm_check_char(st, 'E'))
    return nullptr;
  return ret;
}

dm_component *parse_local_name(dm_parse_state *st)
{
  if (!dm_check_char(st, 'Z'))
    return nullptr;
  // The enclosing function is parsed with top_level 0, so its parameters are always read and clone
  // suffixes are not taken there.
  dm_component *function = dm_parse_encoding(st, 0);
  if (!function || !dm_check_char(st, 'E'))
    return nullptr;
  dm_component *entity;
  if (dm_check_char(st, 's')) {
    if (!dm_parse_discriminator(st))
      return nullptr;
    // A string literal inside the function gets this fixed text in place of an entity name; only
    // its discriminator follows the 's'.
    static const char literal[] = "string literal";
    entity = dm_make_name(st, literal, (int)sizeof literal - 1);
  } else {
    int num = -1;
    if (dm_check_char(st, 'd')) {
      num = dm_parse_compact_number(st);
      if (num < 0)
        return nullptr;
    }
    entity = dm_parse_name(st, 0);
    // Lambdas and unnamed types already carry their own number, so only other entities read a
    // discriminator here.
    if (entity && entity->m_kind != DMC_LAMBDA && entity->m_kind != DMC_UNNAMED_TYPE &&
        !dm_parse_discriminator(st))
      return nullptr;
    // The default-argument number is stored as read; print_qualified shows it one higher.
    if (entity && num >= 0)
      entity = dm_make_sub_num(st, DMC_DEFAULT_ARGUMENT, entity, num);
  }
  if (!entity)
    return nullptr;
  // Clears the left child of the enclosing function's type, so the function prints inside the
  // local name without it.
  if (function->m_kind == DMC_TYPED_NAME && dm_right(function)->m_kind == DMC_FUNCTION_TYPE)
    dm_right(function)->u.m_pair.m_left = nullptr;
  return dm_make_component(st, DMC_LOCAL_NAME, function, entity);
}

// Constructor and destructor names take the last name read as their class.
dm_component *parse_ctor_dtor_name(dm_parse_state *st)
{
  // Read before anything below parses, so the class is the last name seen before the 'C' or 'D'.
  dm_component *class_name = st->m_last_name;
  if (dm_check_char(st, 'C')) {
    int inheriting = dm_check_char(st, 'I');
    char c = dm_peek(st);
    // Constructor codes are 1 to 5. The inheriting form ('I') is followed by a base type, which is
    // parsed only to move past it.
    if (c < '1' || c > '5')
      return nullptr;
    dm_advance(st, 1);
    if (inheriting && !dm_parse_type(st))
      return nullptr;
    dm_component *node = dm_make_empty(st);
    // c - '0' gives the constructor kind, so "C2" gives 2.
    return dm_fill_ctor(node, c - '0', class_name) ? node : nullptr;
  }
  if (dm_check_char(st, 'D')) {
    // A destructor code maps to its position plus one: '0' to 1, '1' to 2, '2' to 3, '4' to 4 and
    // '5' to 5. A '\0' is tested first because strchr would find the terminator.
    static const char digits[] = "01245";
    char c = dm_peek(st);
    const char *at = c ? strchr(digits, c) : nullptr;
    if (!at)
      return nullptr;
    dm_advance(st, 1);
    dm_component *node = dm_make_empty(st);
    return dm_fill_dtor(node, (int)(at - digits) + 1, class_name) ? node : nullptr;
  }
  return nullptr;
}

dm_component *parse_closure_type(dm_parse_state *st)
{
  // Precondition: the caller has seen "Ul".
  dm_advance(st, 2);  // "Ul"
  dm_component *head = nullptr;
  if (dm_peek(st) == 'T') {
    int bad = 0;
    head = dm_parse_template_head(st, &bad);
    if (bad)
      return nullptr;
  }
  dm_component *params = dm_parse_parameter_list(st);
  if (!params || !dm_check_char(st, 'E'))
    return nullptr;
  int num = dm_parse_compact_number(st);
  if (num < 0)
    return nullptr;
  // With a head, the parameter list hangs on the head's right. The lambda node then holds the
  // head, and print_lambda takes the parameters from dm_right of it.
  if (head)
    head->u.m_pair.m_right = params;
  return dm_make_sub_num(st, DMC_LAMBDA, head ? head : params, num);
}

dm_component *parse_unnamed_type(dm_parse_state *st)
{
  dm_advance(st, 2);  // "Ut"
  int num = dm_parse_compact_number(st);
  if (num < 0)
    return nullptr;
  // The node is both the last name, for constructors and destructors, and a new substitution;
  // failing to record it fails the name.
  dm_component *node = dm_make_sub_num(st, DMC_UNNAMED_TYPE, nullptr, num);
  // Its constructors and destructors are named after it.
  st->m_last_name = node;
  return dm_add_substitution(st, node) ? node : nullptr;
}

dm_component *parse_structured_binding(dm_parse_state *st)
{
  dm_advance(st, 2);  // "DC"
  dm_component *first = nullptr;
  dm_component **next = &first;
  // The test follows the body, so at least one name is read. The names form a right-linked chain
  // with each name on the left.
  do {
    dm_component *name = dm_parse_source_name(st);
    *next = dm_make_component(st, DMC_STRUCTURED_BINDING, name, nullptr);
    if (!*next)
      return nullptr;
    next = &(*next)->u.m_pair.m_right;
  } while (dm_peek(st) != 'E');
  dm_advance(st, 1);
  return first;
}

dm_component *parse_operator_in_name(dm_parse_state *st)
{
  // The "on" prefix clears m_is_expression only while the operator name is read; the caller's
  // value is restored in every case.
  int hold_expression = st->m_is_expression;
  if (dm_peek(st) == 'o' && dm_peek_next(st) == 'n') {
    dm_advance(st, 2);
    st->m_is_expression = 0;
  }
  dm_component *op = dm_parse_operator_name(st);
  st->m_is_expression = hold_expression;
  // A literal operator ("li") is followed by its suffix name, and the two are joined in a unary
  // node with the operator on the left.
  if (op && op->m_kind == DMC_OPERATOR && strcmp(op->u.m_operator->m_code, "li") == 0)
    op = dm_make_component(st, DMC_UNARY, op, dm_parse_source_name(st));
  return op;
}

dm_component *parse_unqualified_core(dm_parse_state *st)
{
  char c = dm_peek(st);
  if (dm_is_digit(c))
    return dm_parse_source_name(st);
  if (dm_is_lower(c))
    return parse_operator_in_name(st);
  // "DC" is checked before the plain 'C'/'D' test, so a structured binding is not read as a
  // destructor.
  if (c == 'D' && dm_peek_next(st) == 'C')
    return parse_structured_binding(st);
  if (c == 'C' || c == 'D')
    return parse_ctor_dtor_name(st);
  if (c == 'L') {
    dm_advance(st, 1);
    dm_component *name = dm_parse_source_name(st);
    return name && dm_parse_discriminator(st) ? name : nullptr;
  }
  if (c == 'U') {
    char n = dm_peek_next(st);
    if (n == 'l')
      return parse_closure_type(st);
    if (n == 't')
      return parse_unnamed_type(st);
  }
  return nullptr;
}

// The name after "S" and what it names: a substitution, "std" or a module.
dm_component *parse_unscoped_from_s(dm_parse_state *st, int *from_substitution)
{
  // "St": an unqualified name scoped to a plain "std" name, optionally after a module
  // substitution. from_substitution stays 0 here, so dm_parse_name may still record the result.
  if (dm_peek_next(st) == 't') {
    dm_advance(st, 2);
    static const char std_name[] = "std";
    dm_component *scope = dm_make_name(st, std_name, 3);
    dm_component *module = nullptr;
    if (dm_peek(st) == 'S') {
      module = dm_parse_substitution(st, 0);
      if (!is_module_kind(module))
        return nullptr;
    }
    return scope ? dm_parse_unqualified_name(st, scope, module) : nullptr;
  }
  // A module from the table makes the next unqualified name its entity. Any other substitution
  // comes back as it is, marked so that the caller does not record it a second time.
  dm_component *sub = dm_parse_substitution(st, 0);
  if (is_module_kind(sub))
    return dm_parse_unqualified_name(st, nullptr, sub);
  *from_substitution = 1;
  return sub;
}

dm_component *parse_java_resource(dm_parse_state *st)
{
  // The number counts the '_' too, so "5_abcd" gives a four-byte resource. A number of 0 or 1
  // would leave nothing and fails.
  int num = dm_parse_number(st);
  if (num <= 1 || !dm_check_char(st, '_'))
    return nullptr;
  int len = num - 1;
  if (st->m_end - st->m_cursor < len)
    return nullptr;
  const char *p = st->m_cursor;
  const char *end = p + len;
  dm_component *ret = nullptr;
  while (p < end) {
    dm_component *piece;
    if (*p == '\0')
      return nullptr;
    // Escapes come in pairs of code and replacement: "$S" gives '/', "$_" gives '.' and "$$" gives
    // '$'. Any other code fails, and so does a '$' that ends the resource, since it reads as '\0'.
    if (*p == '$') {
      ++p;
      char c = p < end ? *p : '\0';
      static const char escapes[] = "S/_.$$";
      const char *at = nullptr;
      for (int i = 0; c && escapes[i]; i += 2)
        if (escapes[i] == c)
          at = &escapes[i + 1];
      if (!at)
        return nullptr;
      piece = dm_make_character(st, *at);
      ++p;
    } else {
      const char *q = p;
      while (q < end && *q != '$') {
        if (*q == '\0')
          return nullptr;
        ++q;
      }
      piece = dm_make_name(st, p, (int)(q - p));
      p = q;
    }
    // Pieces are joined left-deep, so "a$Sb" gives compound(compound("a", '/'), "b").
    ret = ret ? dm_make_component(st, DMC_COMPOUND_NAME, ret, piece) : piece;
    if (!ret)
      return nullptr;
  }
  // The cursor moves past the resource only once every piece is built; p did the scanning.
  st->m_cursor = end;
  return dm_make_component(st, DMC_JAVA_RESOURCE, ret, nullptr);
}

// The number of a reference temporary: today's compilers write an optional
// sequence number and '_', older ones a decimal number and nothing after it.
long parse_temporary_number(dm_parse_state *st)
{
  const char *p = st->m_cursor;
  // Looks ahead over digits and capitals without consuming them. A '_' after them picks the
  // sequence form, so "_" and "0_" are both read by dm_parse_seq_id, while "3" with no '_' is read
  // as a plain number.
  while (p < st->m_end && (dm_is_digit(*p) || dm_is_upper(*p)))
    ++p;
  if (p < st->m_end && *p == '_')
    return dm_parse_seq_id(st);
  return dm_parse_number(st);
}

struct special_with_type {
  char m_code;
  dm_component_kind m_kind;
};
// Each letter after 'T' listed here names a kind whose only child is a type.
const special_with_type specials_with_type[] = {
    {'V', DMC_VTABLE},        {'T', DMC_VTT},         {'I', DMC_TYPEINFO},
    {'S', DMC_TYPEINFO_NAME}, {'F', DMC_TYPEINFO_FN}, {'J', DMC_JAVA_CLASS},
};

dm_component *parse_special_t(dm_parse_state *st)
{
  char c = dm_next_char(st);
  for (const special_with_type &row : specials_with_type)
    if (row.m_code == c)
      return dm_make_component(st, row.m_kind, dm_parse_type(st), nullptr);
  switch (c) {
  case 'h':
    if (!dm_parse_call_offset(st, 'h'))
      return nullptr;
    return dm_make_component(st, DMC_THUNK, dm_parse_encoding(st, 0), nullptr);
  case 'v':
    if (!dm_parse_call_offset(st, 'v'))
      return nullptr;
    return dm_make_component(st, DMC_VIRTUAL_THUNK, dm_parse_encoding(st, 0), nullptr);
  case 'c':
    // A covariant thunk carries two call offsets before the target encoding.
    if (!dm_parse_call_offset(st, '\0') || !dm_parse_call_offset(st, '\0'))
      return nullptr;
    return dm_make_component(st, DMC_COVARIANT_THUNK, dm_parse_encoding(st, 0), nullptr);
  case 'C': {
    dm_component *derived = dm_parse_type(st);
    // The number between the derived type and '_' is read only to move past it. The base type
    // becomes the left child, so the printer shows the base before "-in-".
    if (!derived || dm_parse_number(st) < 0 || !dm_check_char(st, '_'))
      return nullptr;
    dm_component *base = dm_parse_type(st);
    return dm_make_component(st, DMC_CONSTRUCTION_VTABLE, base, derived);
  }
  case 'H':
    return dm_make_component(st, DMC_TLS_INIT, dm_parse_name(st, 0), nullptr);
  case 'W':
    return dm_make_component(st, DMC_TLS_WRAPPER, dm_parse_name(st, 0), nullptr);
  case 'A':
    return dm_make_component(st, DMC_TEMPLATE_PARAM_OBJECT, dm_parse_template_arg(st), nullptr);
  default:
    return nullptr;
  }
}

dm_component *parse_special_g(dm_parse_state *st)
{
  switch (dm_next_char(st)) {
  case 'V':
    return dm_make_component(st, DMC_GUARD, dm_parse_name(st, 0), nullptr);
  case 'R': {
    dm_component *name = dm_parse_name(st, 0);
    if (!name)
      return nullptr;
    long seq = parse_temporary_number(st);
    if (seq < 0)
      return nullptr;
    return dm_make_component(st, DMC_REFERENCE_TEMPORARY, name,
                             dm_make_number_node(st, DMC_NUMBER, seq));
  }
  case 'A':
    return dm_make_component(st, DMC_HIDDEN_ALIAS, dm_parse_encoding(st, 0), nullptr);
  case 'T': {
    // The letter after "GT" is consumed either way: only 'n' selects the non-transaction clone.
    dm_component_kind kind =
        dm_next_char(st) == 'n' ? DMC_NON_TRANSACTION_CLONE : DMC_TRANSACTION_CLONE;
    return dm_make_component(st, kind, dm_parse_encoding(st, 0), nullptr);
  }
  case 'r':
    return parse_java_resource(st);
  case 'I': {
    dm_component *module = nullptr;
    // dm_parse_module_names succeeds even when no 'W' is present, so a module that stays null must
    // be rejected here.
    if (!dm_parse_module_names(st, &module) || !module)
      return nullptr;
    return dm_make_component(st, DMC_MODULE_INIT, module, nullptr);
  }
  default:
    return nullptr;
  }
}

}  // namespace

dm_component *dm_parse_mangled_name(dm_parse_state *st, int top_level)
{
  // A top-level symbol needs "_Z", while a nested one accepts "Z" with an optional '_'.
  if (top_level) {
    if (!dm_check_char(st, '_') || !dm_check_char(st, 'Z'))
      return nullptr;
  } else {
    dm_check_char(st, '_');
    if (!dm_check_char(st, 'Z'))
      return nullptr;
  }
  dm_component *p = dm_parse_encoding(st, top_level);
  // Clone suffixes are read only at top level and only when parameters are printed; otherwise they
  // stay unread.
  if (top_level && (st->m_options & DEMANGLE_PARAMS)) {
    while (p && is_clone_start(st))
      p = parse_clone_suffix(st, p);
  }
  return p;
}

dm_component *dm_parse_encoding(dm_parse_state *st, int top_level)
{
  char c = dm_peek(st);
  // Special names skip the dm_enter/dm_leave bracket. Every path after dm_enter reaches dm_leave.
  if (c == 'G' || c == 'T')
    return dm_parse_special_name(st);
  if (!dm_enter(st))
    return nullptr;
  dm_component *ret = nullptr;
  dm_component *name = dm_parse_name(st, 0);
  if (!name) {
    // nothing
  } else if (top_level && !(st->m_options & DEMANGLE_PARAMS)) {
    // Without parameters, no function type is parsed. Qualifiers are stripped from the name and
    // from a local name's entity, and a local name whose entity strips to nothing fails.
    name = strip_function_qualifiers(name);
    if (name && name->m_kind == DMC_LOCAL_NAME) {
      name->u.m_pair.m_right = strip_function_qualifiers(dm_right(name));
      if (!dm_right(name))
        name = nullptr;
    }
    ret = name;
  } else if (dm_peek(st) == '\0' || dm_peek(st) == 'E' || (top_level && is_clone_start(st))) {
    // An object: nothing follows, or the end of an enclosing name, or the
    // clone suffix that a compiler may add to any symbol.
    ret = name;
  } else {
    // has_return_type decides whether the first type read is a return type. For a nested local
    // name, the type's left child is cleared, as parse_local_name does for its enclosing function.
    dm_component *type = dm_parse_bare_function_type(st, has_return_type(name));
    if (type && !top_level && name->m_kind == DMC_LOCAL_NAME && type->m_kind == DMC_FUNCTION_TYPE)
      type->u.m_pair.m_left = nullptr;
    // A 'Q' after the type starts a requires-clause expression, which wraps the function type.
    if (type && dm_check_char(st, 'Q'))
      type = dm_make_component(st, DMC_CONSTRAINTS, type, dm_parse_expression(st));
    ret = dm_make_component(st, DMC_TYPED_NAME, name, type);
  }
  dm_leave(st);
  return ret;
}

dm_component *dm_parse_name(dm_parse_state *st, int substitutable)
{
  char c = dm_peek(st);
  dm_component *ret;
  int from_substitution = 0;
  switch (c) {
  case 'N':
    ret = parse_nested_name(st);
    break;
  case 'Z':
    ret = parse_local_name(st);
    break;
  case 'U':
    ret = dm_parse_unqualified_name(st, nullptr, nullptr);
    break;
  default:
    if (c == 'S')
      ret = parse_unscoped_from_s(st, &from_substitution);
    else
      ret = dm_parse_unqualified_name(st, nullptr, nullptr);
    // A template name is recorded before its arguments are parsed, so it takes the earlier
    // substitution index and the arguments can refer back to it. The template node itself is then
    // new, so from_substitution is reset and the node may be recorded below.
    if (ret && dm_peek(st) == 'I') {
      if (!from_substitution && !dm_add_substitution(st, ret))
        return nullptr;
      dm_advance(st, 1);
      ret = dm_make_component(st, DMC_TEMPLATE, ret, dm_parse_template_args(st));
      from_substitution = 0;
    }
    break;
  }
  if (ret && substitutable && !from_substitution && !dm_add_substitution(st, ret))
    return nullptr;
  return ret;
}

dm_component *dm_parse_prefix(dm_parse_state *st, int substitutable)
{
  dm_component *ret = nullptr;
  dm_component *module = nullptr;
  // Pieces build left to right, and each unqualified name is qualified by what came before. For
  // "3foo3barE", foo is recorded, then qualified(foo, bar) is returned at 'E' without being
  // recorded. The 'E' is left for the caller.
  for (;;) {
    char c = dm_peek(st);
    dm_component *piece;
    int from_substitution = 0;
    if (c == '\0')
      return nullptr;
    // A decltype, a template parameter or a substitution can only start a prefix, and template
    // arguments need a piece before them.
    if (c == 'D' && (dm_peek_next(st) == 'T' || dm_peek_next(st) == 't')) {
      if (ret)
        return nullptr;
      piece = dm_parse_decltype(st);
    } else if (c == 'I') {
      if (!ret)
        return nullptr;
      dm_advance(st, 1);
      piece = dm_make_component(st, DMC_TEMPLATE, ret, dm_parse_template_args(st));
    } else if (c == 'T') {
      if (ret)
        return nullptr;
      piece = dm_parse_template_param(st);
    } else if (c == 'M') {
      dm_advance(st, 1);
      continue;
    } else if (c == 'S') {
      piece = dm_parse_substitution(st, 1);
      // A module substitution is held for the next unqualified name rather than becoming a piece.
      if (is_module_kind(piece)) {
        module = piece;
        continue;
      }
      if (ret)
        return nullptr;
      from_substitution = 1;
    } else {
      piece = dm_parse_unqualified_name(st, ret, module);
      module = nullptr;
    }
    if (!piece)
      return nullptr;
    ret = piece;
    if (dm_peek(st) == 'E')
      return ret;
    if (substitutable && !from_substitution && !dm_add_substitution(st, ret))
      return nullptr;
  }
}

int dm_parse_module_names(dm_parse_state *st, dm_component **module)
{
  // Each "W" or "WP" wraps the module read so far on the left, and every level is recorded as a
  // substitution. "W3fooWP3bar" gives partition(module(null, foo), bar), which prints "foo:bar".
  // Reading no module leaves *module unchanged and still returns 1.
  while (dm_check_char(st, 'W')) {
    int partition = dm_check_char(st, 'P');
    dm_component *name = dm_parse_source_name(st);
    *module =
        dm_make_component(st, partition ? DMC_MODULE_PARTITION : DMC_MODULE_NAME, *module, name);
    if (!dm_add_substitution(st, *module))
      return 0;
  }
  return 1;
}

dm_component *dm_parse_unqualified_name(dm_parse_state *st, dm_component *scope,
                                        dm_component *module)
{
  if (!dm_parse_module_names(st, &module))
    return nullptr;
  int friend_mark = dm_check_char(st, 'F');
  // Wrapping order, from inner to outer: module entity, ABI tags, friend mark, then the scope
  // qualification, so the scope always ends up outermost.
  dm_component *ret = parse_unqualified_core(st);
  if (ret && module)
    ret = dm_make_component(st, DMC_MODULE_ENTITY, ret, module);
  if (ret && dm_peek(st) == 'B')
    ret = parse_abi_tags(st, ret);
  if (ret && friend_mark)
    ret = dm_make_component(st, DMC_FRIEND, ret, nullptr);
  if (ret && scope)
    ret = dm_make_component(st, DMC_QUALIFIED_NAME, scope, ret);
  return ret;
}

dm_component *dm_parse_substitution(dm_parse_state *st, int in_prefix)
{
  if (!dm_check_char(st, 'S'))
    return nullptr;
  char c = dm_peek(st);
  // A sequence id indexes the substitution table and must be below m_next_sub; any other character
  // is a letter from standard_subs.
  if (c == '_' || dm_is_digit(c) || dm_is_upper(c)) {
    long id = dm_parse_seq_id(st);
    if (id < 0 || id >= st->m_next_sub)
      return nullptr;
    return st->m_subs[id];
  }
  dm_advance(st, 1);
  int verbose = (st->m_options & DEMANGLE_VERBOSE) != 0;
  // A standard abbreviation followed by 'C' or 'D' inside a prefix prints in full. The constructor
  // takes m_last_name "basic_string", so "Ss" followed by "C1" prints as
  // std::basic_string<...>::basic_string rather than std::string::basic_string.
  if (!verbose && in_prefix) {
    char n = dm_peek(st);
    verbose = n == 'C' || n == 'D';
  }
  for (const standard_sub &row : standard_subs) {
    if (row.m_letter != c)
      continue;
    if (row.m_last_name)
      st->m_last_name = dm_make_std_substitution(st, row.m_last_name, (int)strlen(row.m_last_name));
    const char *text = verbose ? row.m_full : row.m_short;
    dm_component *ret = dm_make_std_substitution(st, text, (int)strlen(text));
    // An abbreviation with ABI tags is a new entity and is recorded; a plain one is not.
    if (ret && dm_peek(st) == 'B') {
      ret = parse_abi_tags(st, ret);
      if (!dm_add_substitution(st, ret))
        return nullptr;
    }
    return ret;
  }
  return nullptr;
}

dm_component *dm_parse_special_name(dm_parse_state *st)
{
  // Consumes the 'T' or 'G' that dm_parse_encoding saw, then dispatches on it.
  char c = dm_next_char(st);
  if (c == 'T')
    return parse_special_t(st);
  if (c == 'G')
    return parse_special_g(st);
  return nullptr;
}
