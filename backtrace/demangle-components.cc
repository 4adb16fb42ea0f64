// Nodes of the demangler's tree, the substitution store and the small readers
// that every production of the parser shares.
#include "backtrace/demangle-tree.h"

#include <climits>
#include <cstring>

namespace {

// Tells dm_make_component which children each kind needs. The NEEDS_ values name the children that
// must be non-null, while DIRECT marks kinds that hold a payload instead of two children, which
// only their own makers build. NEEDS_NONE is zero, so every kind absent from kind_rules demands
// nothing.
enum requires_children { NEEDS_NONE, NEEDS_LEFT, NEEDS_RIGHT, NEEDS_BOTH, DIRECT };

// One row of the table below: a kind and the children it needs.
struct kind_rule {
  dm_component_kind m_kind;
  requires_children m_needs;
};

// Kinds not listed need no child.
constexpr kind_rule kind_rules[] = {
    {DMC_NAME, DIRECT},
    {DMC_QUALIFIED_NAME, NEEDS_BOTH},
    {DMC_LOCAL_NAME, NEEDS_BOTH},
    {DMC_TYPED_NAME, NEEDS_BOTH},
    {DMC_TEMPLATE, NEEDS_BOTH},
    {DMC_TEMPLATE_PARAM, DIRECT},
    {DMC_FUNCTION_PARAM, DIRECT},
    {DMC_CTOR, DIRECT},
    {DMC_DTOR, DIRECT},
    {DMC_VTABLE, NEEDS_LEFT},
    {DMC_VTT, NEEDS_LEFT},
    {DMC_TYPEINFO, NEEDS_LEFT},
    {DMC_TYPEINFO_NAME, NEEDS_LEFT},
    {DMC_TYPEINFO_FN, NEEDS_LEFT},
    {DMC_JAVA_CLASS, NEEDS_LEFT},
    {DMC_CONSTRUCTION_VTABLE, NEEDS_BOTH},
    {DMC_THUNK, NEEDS_LEFT},
    {DMC_VIRTUAL_THUNK, NEEDS_LEFT},
    {DMC_COVARIANT_THUNK, NEEDS_LEFT},
    {DMC_HIDDEN_ALIAS, NEEDS_LEFT},
    {DMC_GUARD, NEEDS_LEFT},
    {DMC_TLS_INIT, NEEDS_LEFT},
    {DMC_TLS_WRAPPER, NEEDS_LEFT},
    {DMC_REFERENCE_TEMPORARY, NEEDS_LEFT},
    {DMC_STD_SUBSTITUTION, DIRECT},
    {DMC_VENDOR_QUALIFIER, NEEDS_BOTH},
    {DMC_POINTER, NEEDS_LEFT},
    {DMC_REFERENCE, NEEDS_LEFT},
    {DMC_RVALUE_REFERENCE, NEEDS_LEFT},
    {DMC_COMPLEX, NEEDS_LEFT},
    {DMC_IMAGINARY, NEEDS_LEFT},
    {DMC_BUILTIN_TYPE, DIRECT},
    {DMC_VENDOR_TYPE, NEEDS_LEFT},
    {DMC_ARRAY_TYPE, NEEDS_RIGHT},
    {DMC_POINTER_TO_MEMBER, NEEDS_BOTH},
    {DMC_VECTOR_TYPE, NEEDS_BOTH},
    {DMC_TEMPLATE_PARAM_OBJECT, NEEDS_LEFT},
    {DMC_INITIALIZER_LIST, NEEDS_RIGHT},
    {DMC_OPERATOR, DIRECT},
    {DMC_EXTENDED_OPERATOR, DIRECT},
    {DMC_CAST, NEEDS_LEFT},
    {DMC_CONVERSION, NEEDS_LEFT},
    {DMC_NULLARY, NEEDS_LEFT},
    {DMC_UNARY, NEEDS_BOTH},
    {DMC_BINARY, NEEDS_BOTH},
    {DMC_BINARY_ARGS, NEEDS_BOTH},
    {DMC_TRINARY, NEEDS_BOTH},
    {DMC_TRINARY_ARG1, NEEDS_BOTH},
    {DMC_TRINARY_ARG2, NEEDS_LEFT},
    {DMC_LITERAL, NEEDS_BOTH},
    {DMC_NEGATIVE_LITERAL, NEEDS_BOTH},
    {DMC_VENDOR_EXPRESSION, NEEDS_BOTH},
    {DMC_JAVA_RESOURCE, NEEDS_LEFT},
    {DMC_COMPOUND_NAME, NEEDS_BOTH},
    {DMC_CHARACTER, DIRECT},
    {DMC_NUMBER, DIRECT},
    {DMC_DECLTYPE, NEEDS_LEFT},
    {DMC_GLOBAL_CONSTRUCTORS, NEEDS_LEFT},
    {DMC_GLOBAL_DESTRUCTORS, NEEDS_LEFT},
    {DMC_LAMBDA, DIRECT},
    {DMC_DEFAULT_ARGUMENT, DIRECT},
    {DMC_UNNAMED_TYPE, DIRECT},
    {DMC_TRANSACTION_CLONE, NEEDS_LEFT},
    {DMC_NON_TRANSACTION_CLONE, NEEDS_LEFT},
    {DMC_PACK_EXPANSION, NEEDS_LEFT},
    {DMC_ABI_TAGGED_NAME, NEEDS_BOTH},
    {DMC_CLONE, NEEDS_BOTH},
    {DMC_FRIEND, NEEDS_LEFT},
    {DMC_STRUCTURED_BINDING, NEEDS_LEFT},
    {DMC_MODULE_NAME, NEEDS_RIGHT},
    {DMC_MODULE_PARTITION, NEEDS_RIGHT},
    {DMC_MODULE_ENTITY, NEEDS_BOTH},
    {DMC_MODULE_INIT, NEEDS_LEFT},
    {DMC_TEMPLATE_HEAD, NEEDS_LEFT},
    {DMC_TEMPLATE_NON_TYPE_PARM, NEEDS_LEFT},
    {DMC_TEMPLATE_TEMPLATE_PARM, NEEDS_LEFT},
    {DMC_TEMPLATE_PACK_PARM, NEEDS_LEFT},
    {DMC_CONSTRAINTS, NEEDS_BOTH},
    {DMC_EXTENDED_BUILTIN_TYPE, DIRECT},
};

// The rules indexed by kind, made when compiling: every node built looks its
// kind up.
struct kind_index {
  // m_needs comes from kind_rules, and m_function_qualifier is true just for the kinds in
  // function_qualifier_kinds; both start zeroed.
  requires_children m_needs[DMC_KIND_COUNT];
  bool m_function_qualifier[DMC_KIND_COUNT];
};

constexpr dm_component_kind function_qualifier_kinds[] = {
    DMC_RESTRICT_THIS,
    DMC_VOLATILE_THIS,
    DMC_CONST_THIS,
    DMC_REFERENCE_THIS,
    DMC_RVALUE_REFERENCE_THIS,
    DMC_EXPLICIT_OBJECT_MEMBER,
    DMC_TRANSACTION_SAFE,
    DMC_NOEXCEPT,
    DMC_THROW_SPEC,
};

// Runs at compile time; a kind listed twice would keep its last rule.
constexpr kind_index make_kind_index()
{
  kind_index index{};
  for (const kind_rule &rule : kind_rules)
    index.m_needs[rule.m_kind] = rule.m_needs;
  for (dm_component_kind kind : function_qualifier_kinds)
    index.m_function_qualifier[kind] = true;
  return index;
}

constexpr kind_index kinds = make_kind_index();

// A kind outside the table's range counts as needing nothing.
requires_children needs_of(dm_component_kind kind)
{
  return (unsigned)kind < DMC_KIND_COUNT ? kinds.m_needs[kind] : NEEDS_NONE;
}

}  // namespace

// 1 for the kinds listed in function_qualifier_kinds, and 0 for the rest and for out-of-range
// values.
int dm_is_function_qualifier(dm_component_kind kind)
{
  return (unsigned)kind < DMC_KIND_COUNT && kinds.m_function_qualifier[kind];
}

// Leaves m_comps and m_subs null: the caller must point them at arrays of m_num_comps nodes and
// m_num_subs entries before any node or substitution is made.
void dm_init_parse_state(const char *text, int options, size_t length, dm_parse_state *st)
{
  st->m_start = text;
  st->m_end = text + length;
  st->m_options = options;
  st->m_cursor = text;
  st->m_comps = nullptr;
  st->m_next_comp = 0;
  // A 10-character name allows 20 nodes and 10 substitutions; the doubling is clamped so it cannot
  // overflow int.
  st->m_num_comps = length > INT_MAX / 2 ? INT_MAX : (int)(2 * length);
  st->m_subs = nullptr;
  st->m_next_sub = 0;
  st->m_num_subs = length > INT_MAX ? INT_MAX : (int)length;
  st->m_last_name = nullptr;
  st->m_is_expression = 0;
  st->m_is_conversion = 0;
  st->m_recursion_level = 0;
  st->m_depth = 0;
  st->m_steps = 0;
  // Text of up to 65536 characters allows 1 << 20 steps; longer text allows 16 per character, so
  // 100000 characters allow 1600000.
  st->m_step_limit = length > (1UL << 16) ? 16 * (unsigned long)length : 1UL << 20;
}

// Fails at DM_RECURSION_LIMIT depth or once the step count passes m_step_limit. Steps only grow,
// so they bound the whole parse even while depth rises and falls; a call refused for depth counts
// no step.
int dm_enter(dm_parse_state *st)
{
  if (st->m_depth >= DM_RECURSION_LIMIT || ++st->m_steps > st->m_step_limit)
    return 0;
  ++st->m_depth;
  return 1;
}

// Hands out the next node of the caller's array and zeroes it; null once all m_num_comps are used.
// Nodes are given back only by dm_checkpoint_restore.
dm_component *dm_make_empty(dm_parse_state *st)
{
  if (st->m_next_comp >= st->m_num_comps)
    return nullptr;
  dm_component *c = &st->m_comps[st->m_next_comp++];
  memset(c, 0, sizeof *c);
  return c;
}

// Checks the children before taking a node, so a refused call uses no space. DMC_POINTER with a
// null left gives null, and any DIRECT kind always gives null here.
dm_component *dm_make_component(dm_parse_state *st, dm_component_kind kind, dm_component *left,
                                dm_component *right)
{
  switch (needs_of(kind)) {
  case DIRECT:
    return nullptr;
  case NEEDS_BOTH:
    if (!left || !right)
      return nullptr;
    break;
  case NEEDS_LEFT:
    if (!left)
      return nullptr;
    break;
  case NEEDS_RIGHT:
    if (!right)
      return nullptr;
    break;
  case NEEDS_NONE:
    break;
  }
  dm_component *c = dm_make_empty(st);
  if (!c)
    return nullptr;
  c->m_kind = kind;
  c->u.m_pair.m_left = left;
  c->u.m_pair.m_right = right;
  return c;
}

// Accepts a null node, so a failed dm_make_empty flows through as a 0 result; empty or negative
// lengths are refused.
int dm_fill_name(dm_component *node, const char *text, int length)
{
  if (!node || !text || length <= 0)
    return 0;
  node->m_kind = DMC_NAME;
  node->u.m_name.m_text = text;
  node->u.m_name.m_len = length;
  return 1;
}

int dm_fill_extended_operator(dm_component *node, int count, dm_component *name)
{
  if (!node || count < 0 || !name)
    return 0;
  node->m_kind = DMC_EXTENDED_OPERATOR;
  node->u.m_extended_operator.m_args = count;
  node->u.m_extended_operator.m_name = name;
  return 1;
}

// which must lie in 1 to 5; the node keeps it together with the name node.
static int fill_ctor_dtor(dm_component *node, dm_component_kind kind, int which, dm_component *name)
{
  if (!node || !name || which < 1 || which > 5)
    return 0;
  node->m_kind = kind;
  node->u.m_ctor_dtor.m_kind = which;
  node->u.m_ctor_dtor.m_name = name;
  return 1;
}

int dm_fill_ctor(dm_component *node, int kind, dm_component *name)
{
  return fill_ctor_dtor(node, DMC_CTOR, kind, name);
}

int dm_fill_dtor(dm_component *node, int kind, dm_component *name)
{
  return fill_ctor_dtor(node, DMC_DTOR, kind, name);
}

dm_component *dm_make_name(dm_parse_state *st, const char *text, int length)
{
  dm_component *c = dm_make_empty(st);
  return dm_fill_name(c, text, length) ? c : nullptr;
}

// Rows with a null name are the table's gaps and give no node.
dm_component *dm_make_builtin_type(dm_parse_state *st, const dm_builtin_type_info *row)
{
  if (!row || !row->m_name)
    return nullptr;
  dm_component *c = dm_make_empty(st);
  if (c) {
    c->m_kind = DMC_BUILTIN_TYPE;
    c->u.m_builtin = row;
  }
  return c;
}

dm_component *dm_make_std_substitution(dm_parse_state *st, const char *text, int length)
{
  dm_component *c = dm_make_empty(st);
  if (c) {
    c->m_kind = DMC_STD_SUBSTITUTION;
    c->u.m_name.m_text = text;
    c->u.m_name.m_len = length;
  }
  return c;
}

dm_component *dm_make_operator(dm_parse_state *st, const dm_operator_info *row)
{
  dm_component *c = dm_make_empty(st);
  if (c) {
    c->m_kind = DMC_OPERATOR;
    c->u.m_operator = row;
  }
  return c;
}

dm_component *dm_make_number_node(dm_parse_state *st, dm_component_kind kind, long number)
{
  dm_component *c = dm_make_empty(st);
  if (c) {
    c->m_kind = kind;
    c->u.m_number = number;
  }
  return c;
}

dm_component *dm_make_character(dm_parse_state *st, int ch)
{
  dm_component *c = dm_make_empty(st);
  if (c) {
    c->m_kind = DMC_CHARACTER;
    c->u.m_character = ch;
  }
  return c;
}

// Only DMC_UNNAMED_TYPE may carry a null sub.
dm_component *dm_make_sub_num(dm_parse_state *st, dm_component_kind kind, dm_component *sub,
                              int num)
{
  if (!sub && kind != DMC_UNNAMED_TYPE)
    return nullptr;
  dm_component *c = dm_make_empty(st);
  if (c) {
    c->m_kind = kind;
    c->u.m_sub_num.m_sub = sub;
    c->u.m_sub_num.m_num = num;
  }
  return c;
}

dm_component *dm_make_extended_builtin(dm_parse_state *st, int width, char suffix)
{
  dm_component *c = dm_make_empty(st);
  if (c) {
    c->m_kind = DMC_EXTENDED_BUILTIN_TYPE;
    // Every extended type shares the DM_BUILTIN_FLOAT_N row, and width and suffix tell them apart;
    // the width is narrowed to short.
    c->u.m_extended_builtin.m_type = &dm_builtin_types[DM_BUILTIN_FLOAT_N];
    c->u.m_extended_builtin.m_width = (short)width;
    c->u.m_extended_builtin.m_suffix = suffix;
  }
  return c;
}

// Fails on a null node or once m_num_subs entries are taken, so a failed parse step cannot add a
// null substitution.
int dm_add_substitution(dm_parse_state *st, dm_component *node)
{
  if (!node || st->m_next_sub >= st->m_num_subs)
    return 0;
  st->m_subs[st->m_next_sub++] = node;
  return 1;
}

// A checkpoint records the cursor and the counts of nodes and substitutions. Restoring it rewinds
// the input and drops every node and substitution made since, and later calls reuse their slots,
// so pointers into those nodes must not outlive the restore.
void dm_checkpoint_take(const dm_parse_state *st, dm_checkpoint *cp)
{
  cp->m_cursor = st->m_cursor;
  cp->m_next_comp = st->m_next_comp;
  cp->m_next_sub = st->m_next_sub;
}

void dm_checkpoint_restore(dm_parse_state *st, const dm_checkpoint *cp)
{
  st->m_cursor = cp->m_cursor;
  st->m_next_comp = cp->m_next_comp;
  st->m_next_sub = cp->m_next_sub;
}

// Reads an optional 'n' and decimal digits: "n12" gives -12 and no digits give 0. The result is -1
// when the value would pass INT_MAX.
int dm_parse_number(dm_parse_state *st)
{
  int negative = 0;
  if (dm_peek(st) == 'n') {
    negative = 1;
    dm_advance(st, 1);
  }
  int value = 0;
  for (char c = dm_peek(st); dm_is_digit(c); c = dm_peek(st)) {
    int digit = c - '0';
    // value * 10 + digit stays at most INT_MAX exactly when value is at most (INT_MAX - digit) /
    // 10.
    if (value > (INT_MAX - digit) / 10)
      return -1;
    value = value * 10 + digit;
    dm_advance(st, 1);
  }
  return negative ? -value : value;
}

// Encodes 0 as "_" and N + 1 as "N_", so "3_" gives 4. A negative number or a missing '_' gives
// -1.
int dm_parse_compact_number(dm_parse_state *st)
{
  char c = dm_peek(st);
  if (c == '_') {
    dm_advance(st, 1);
    return 0;
  }
  if (c == 'n')
    return -1;
  int num = dm_parse_number(st);
  // INT_MAX is refused so that num + 1 cannot overflow.
  if (num < 0 || num == INT_MAX || !dm_check_char(st, '_'))
    return -1;
  return num + 1;
}

// Reads base-36 digits (0-9, then A-Z for 10 to 35) up to '_' and returns the value plus one, with
// a bare "_" as 0: "A_" gives 11 and "10_" gives 37. Any other character, or a value past
// 0xffffffff, gives -1.
long dm_parse_seq_id(dm_parse_state *st)
{
  if (dm_check_char(st, '_'))
    return 0;
  unsigned long id = 0;
  for (char c = dm_next_char(st); c != '_'; c = dm_next_char(st)) {
    unsigned digit;
    if (dm_is_digit(c))
      digit = (unsigned)(c - '0');
    else if (dm_is_upper(c))
      digit = (unsigned)(c - 'A') + 10;
    else
      return -1;
    if (id > (0xffffffffUL - digit) / 36)
      return -1;
    id = id * 36 + digit;
  }
  return (long)id + 1;
}

// "_GLOBAL_" and one of '.', '_', '$', then 'N': the compiler's name of an
// anonymous namespace.
static int is_anonymous_namespace(const char *text, int len)
{
  return len >= 10 && memcmp(text, "_GLOBAL_", 8) == 0 &&
         (text[8] == '.' || text[8] == '_' || text[8] == '$') && text[9] == 'N';
}

dm_component *dm_parse_source_name(dm_parse_state *st)
{
  int len = dm_parse_number(st);
  // The length prefix must be positive and fit in the text that remains.
  if (len <= 0 || st->m_end - st->m_cursor < len)
    return nullptr;
  const char *text = st->m_cursor;
  // A NUL inside the counted characters ends the text early.
  if (memchr(text, '\0', (size_t)len))
    return nullptr;
  st->m_cursor += len;
  // With DEMANGLE_JAVA, a '$' right after the name is skipped.
  if ((st->m_options & DEMANGLE_JAVA) && dm_peek(st) == '$')
    dm_advance(st, 1);
  static const char anonymous[] = "(anonymous namespace)";
  // The anonymous-namespace form is replaced by a fixed text. Either way the node becomes
  // m_last_name, even when it is null.
  dm_component *name = is_anonymous_namespace(text, len)
                           ? dm_make_name(st, anonymous, (int)sizeof anonymous - 1)
                           : dm_make_name(st, text, len);
  st->m_last_name = name;
  return name;
}

// Without a leading '_' there is no discriminator, and the call succeeds without reading. After
// "__", a number of 10 or more must end with '_', as in "__12_"; a single '_' takes the digits
// alone.
int dm_parse_discriminator(dm_parse_state *st)
{
  if (dm_peek(st) != '_')
    return 1;
  dm_advance(st, 1);
  int two = 0;
  if (dm_peek(st) == '_') {
    two = 1;
    dm_advance(st, 1);
  }
  int num = dm_parse_number(st);
  if (num < 0)
    return 0;
  if (two && num >= 10 && !dm_check_char(st, '_'))
    return 0;
  return 1;
}

// c is the letter already read, or '\0' to read it here. 'h' takes "number_" and 'v' takes
// "number_number_"; the numbers are read and discarded, and 1 means the form matched.
int dm_parse_call_offset(dm_parse_state *st, char c)
{
  if (c == '\0')
    c = dm_next_char(st);
  if (c == 'h') {
    dm_parse_number(st);
  } else if (c == 'v') {
    dm_parse_number(st);
    if (!dm_check_char(st, '_'))
      return 0;
    dm_parse_number(st);
  } else {
    return 0;
  }
  return dm_check_char(st, '_');
}

// An 'R' or 'O' wraps node in DMC_REFERENCE_THIS or DMC_RVALUE_REFERENCE_THIS; otherwise node
// comes back unchanged and nothing is read. Neither kind is in kind_rules, so no child is
// demanded.
dm_component *dm_parse_ref_qualifier(dm_parse_state *st, dm_component *node)
{
  char c = dm_peek(st);
  if (c != 'R' && c != 'O')
    return node;
  dm_advance(st, 1);
  return dm_make_component(st, c == 'R' ? DMC_REFERENCE_THIS : DMC_RVALUE_REFERENCE_THIS, node,
                           nullptr);
}

// Looks ahead without reading: 'r', 'V', 'K', or 'D' followed by 'x', 'o', 'O' or 'w'.
int dm_next_is_type_qualifier(const dm_parse_state *st)
{
  char c = dm_peek(st);
  if (c == 'r' || c == 'V' || c == 'K')
    return 1;
  if (c == 'D') {
    char n = dm_peek_next(st);
    return n == 'x' || n == 'o' || n == 'O' || n == 'w';
  }
  return 0;
}

// Indexed by letter minus 'a', then the two-letter 'D' codes and the
// extended types.
#define ROW(name, java, print)                                                                     \
  {                                                                                                \
    name, sizeof name - 1, java, sizeof java - 1, print                                            \
  }
// 'i' - 'a' is 8, the row for "int". Null rows, such as those for 'k', 'p' to 'r' and 'u', are
// letters with no builtin type. Each row holds the C++ spelling, a second spelling and a print
// class, with each name's length beside it.
const dm_builtin_type_info dm_builtin_types[DM_BUILTIN_TYPE_COUNT] = {
    ROW("signed char", "signed char", DM_PRINT_DEFAULT),
    ROW("bool", "boolean", DM_PRINT_BOOL),
    ROW("char", "byte", DM_PRINT_DEFAULT),
    ROW("double", "double", DM_PRINT_FLOAT),
    ROW("long double", "long double", DM_PRINT_FLOAT),
    ROW("float", "float", DM_PRINT_FLOAT),
    ROW("__float128", "__float128", DM_PRINT_FLOAT),
    ROW("unsigned char", "unsigned char", DM_PRINT_DEFAULT),
    ROW("int", "int", DM_PRINT_INT),
    ROW("unsigned int", "unsigned", DM_PRINT_UNSIGNED),
    {nullptr, 0, nullptr, 0, DM_PRINT_DEFAULT},
    ROW("long", "long", DM_PRINT_LONG),
    ROW("unsigned long", "unsigned long", DM_PRINT_UNSIGNED_LONG),
    ROW("__int128", "__int128", DM_PRINT_DEFAULT),
    ROW("unsigned __int128", "unsigned __int128", DM_PRINT_DEFAULT),
    {nullptr, 0, nullptr, 0, DM_PRINT_DEFAULT},
    {nullptr, 0, nullptr, 0, DM_PRINT_DEFAULT},
    {nullptr, 0, nullptr, 0, DM_PRINT_DEFAULT},
    ROW("short", "short", DM_PRINT_DEFAULT),
    ROW("unsigned short", "unsigned short", DM_PRINT_DEFAULT),
    {nullptr, 0, nullptr, 0, DM_PRINT_DEFAULT},
    ROW("void", "void", DM_PRINT_VOID),
    ROW("wchar_t", "char", DM_PRINT_DEFAULT),
    ROW("long long", "long", DM_PRINT_LONG_LONG),
    ROW("unsigned long long", "unsigned long long", DM_PRINT_UNSIGNED_LONG_LONG),
    ROW("...", "...", DM_PRINT_DEFAULT),
    ROW("decimal32", "decimal32", DM_PRINT_DEFAULT),
    ROW("decimal64", "decimal64", DM_PRINT_DEFAULT),
    ROW("decimal128", "decimal128", DM_PRINT_DEFAULT),
    ROW("half", "half", DM_PRINT_FLOAT),
    ROW("char8_t", "char8_t", DM_PRINT_DEFAULT),
    ROW("char16_t", "char16_t", DM_PRINT_DEFAULT),
    ROW("char32_t", "char32_t", DM_PRINT_DEFAULT),
    ROW("decltype(nullptr)", "decltype(nullptr)", DM_PRINT_DEFAULT),
    ROW("_Float", "_Float", DM_PRINT_FLOAT),
    ROW("std::bfloat16_t", "std::bfloat16_t", DM_PRINT_FLOAT),
};
#undef ROW

// Sorted by code in byte order, for a binary search.
#define OP(code, name, args)                                                                       \
  {                                                                                                \
    code, name, sizeof name - 1, args                                                              \
  }
// Byte order puts upper case before lower case, so "aN" and "aS" come before "aa". The last field
// is the operand count, and the same text can appear under several codes with different counts,
// such as "&" for "ad" and "an".
static const dm_operator_info dm_operators[] = {
    OP("aN", "&=", 2),
    OP("aS", "=", 2),
    OP("aa", "&&", 2),
    OP("ad", "&", 1),
    OP("an", "&", 2),
    OP("at", "alignof ", 1),
    OP("aw", "co_await ", 1),
    OP("az", "alignof ", 1),
    OP("cc", "const_cast", 2),
    OP("cl", "()", 2),
    OP("cm", ",", 2),
    OP("co", "~", 1),
    OP("dV", "/=", 2),
    OP("dX", "[...]=", 3),
    OP("da", "delete[] ", 1),
    OP("dc", "dynamic_cast", 2),
    OP("de", "*", 1),
    OP("di", "=", 2),
    OP("dl", "delete ", 1),
    OP("ds", ".*", 2),
    OP("dt", ".", 2),
    OP("dv", "/", 2),
    OP("dx", "]=", 2),
    OP("eO", "^=", 2),
    OP("eo", "^", 2),
    OP("eq", "==", 2),
    OP("fL", "...", 3),
    OP("fR", "...", 3),
    OP("fl", "...", 2),
    OP("fr", "...", 2),
    OP("ge", ">=", 2),
    OP("gs", "::", 1),
    OP("gt", ">", 2),
    OP("ix", "[]", 2),
    OP("lS", "<<=", 2),
    OP("le", "<=", 2),
    OP("li", "operator\"\" ", 1),
    OP("ls", "<<", 2),
    OP("lt", "<", 2),
    OP("mI", "-=", 2),
    OP("mL", "*=", 2),
    OP("mi", "-", 2),
    OP("ml", "*", 2),
    OP("mm", "--", 1),
    OP("na", "new[]", 3),
    OP("ne", "!=", 2),
    OP("ng", "-", 1),
    OP("nt", "!", 1),
    OP("nw", "new", 3),
    OP("nx", "noexcept", 1),
    OP("oR", "|=", 2),
    OP("oo", "||", 2),
    OP("or", "|", 2),
    OP("pL", "+=", 2),
    OP("pl", "+", 2),
    OP("pm", "->*", 2),
    OP("pp", "++", 1),
    OP("ps", "+", 1),
    OP("pt", "->", 2),
    OP("qu", "?", 3),
    OP("rM", "%=", 2),
    OP("rS", ">>=", 2),
    OP("rc", "reinterpret_cast", 2),
    OP("rm", "%", 2),
    OP("rs", ">>", 2),
    OP("sP", "sizeof...", 1),
    OP("sZ", "sizeof...", 1),
    OP("sc", "static_cast", 2),
    OP("ss", "<=>", 2),
    OP("st", "sizeof ", 1),
    OP("sz", "sizeof ", 1),
    OP("tr", "throw", 0),
    OP("tw", "throw ", 1),
};
#undef OP
// Binary search over the sorted codes, comparing the first character and then the second: ('p',
// 'l') finds "+" with two operands, and an unknown pair gives null.
const dm_operator_info *dm_find_operator(char c1, char c2)
{
  int low = 0, high = (int)(sizeof dm_operators / sizeof dm_operators[0]);
  while (low < high) {
    int mid = low + (high - low) / 2;
    const dm_operator_info *row = &dm_operators[mid];
    if (c1 == row->m_code[0] && c2 == row->m_code[1])
      return row;
    if (c1 < row->m_code[0] || (c1 == row->m_code[0] && c2 < row->m_code[1]))
      high = mid;
    else
      low = mid + 1;
  }
  return nullptr;
}
