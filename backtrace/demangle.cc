// The demangler's entry points: classifying the text, parsing it with node
// and substitution arrays that live for one call, printing the tree to a
// sink, and the growable text behind the allocating entries.
#include "backtrace/demangle.h"

#include "backtrace/demangle-tree.h"

#include <cstdlib>
#include <cstring>

namespace {

// Texts longer than this are refused unless the limit is lifted.
const size_t input_length_limit = 1024;

// Node and substitution storage for one parse: on the stack for the lengths
// the limit allows, on the heap beyond.
struct parse_storage {
  // Twice as many nodes as the input limit allows characters.
  dm_component m_fixed_comps[2 * input_length_limit];
  dm_component *m_fixed_subs[input_length_limit];
  dm_component *m_heap_comps = nullptr;
  dm_component **m_heap_subs = nullptr;

  ~parse_storage()
  {
    free(m_heap_comps);
    free(m_heap_subs);
  }

  // 0 when the heap could not supply the arrays.
  int attach(dm_parse_state *st)
  {
    if ((size_t)st->m_num_comps <= 2 * input_length_limit) {
      st->m_comps = m_fixed_comps;
      st->m_subs = m_fixed_subs;
      return 1;
    }
    if (!m_heap_comps) {
      m_heap_comps = static_cast<dm_component *>(malloc(sizeof(dm_component) * st->m_num_comps));
      m_heap_subs = static_cast<dm_component **>(malloc(sizeof(dm_component *) * st->m_num_subs));
    }
    st->m_comps = m_heap_comps;
    st->m_subs = m_heap_subs;
    return m_heap_comps && m_heap_subs;
  }
};

enum text_class { NOT_MANGLED, SYMBOL, GLOBAL_CTORS, GLOBAL_DTORS, BARE_TYPE };

// 8 characters of "_GLOBAL_", one separator, 'I' or 'D', and '_' make 11.
const size_t global_prefix_length = 11;  // "_GLOBAL_" '.' 'I' '_'

text_class classify(const char *text, int options)
{
  // The && chains stop at the first mismatch, so a short text is never read past its terminator.
  if (text[0] == '_' && text[1] == 'Z')
    return SYMBOL;
  if (strncmp(text, "_GLOBAL_", 8) == 0 && (text[8] == '.' || text[8] == '_' || text[8] == '$') &&
      (text[9] == 'I' || text[9] == 'D') && text[10] == '_')
    return text[9] == 'I' ? GLOBAL_CTORS : GLOBAL_DTORS;
  return (options & DEMANGLE_TYPES) ? BARE_TYPE : NOT_MANGLED;
}

dm_component *parse_global_list(dm_parse_state *st, text_class kind)
{
  dm_advance(st, (int)global_prefix_length);
  dm_component *inner;
  if (dm_peek(st) == '_' && dm_peek_next(st) == 'Z') {
    dm_advance(st, 2);
    inner = dm_parse_encoding(st, 0);
  } else {
    // Anything that is not "_Z" after the prefix is kept verbatim as a name.
    inner = dm_make_name(st, st->m_cursor, (int)(st->m_end - st->m_cursor));
  }
  // The cursor is moved to the end so that leftover text cannot fail the DEMANGLE_PARAMS check.
  st->m_cursor = st->m_end;
  return dm_make_component(
      st, kind == GLOBAL_CTORS ? DMC_GLOBAL_CONSTRUCTORS : DMC_GLOBAL_DESTRUCTORS, inner, nullptr);
}

dm_component *parse_once(dm_parse_state *st, text_class kind)
{
  dm_component *tree;
  switch (kind) {
  case SYMBOL:
    tree = dm_parse_mangled_name(st, 1);
    break;
  case BARE_TYPE:
    tree = dm_parse_type(st);
    break;
  default:
    tree = parse_global_list(st, kind);
    break;
  }
  // With DEMANGLE_PARAMS, any unread text rejects the result.
  if ((st->m_options & DEMANGLE_PARAMS) && dm_peek(st) != '\0')
    tree = nullptr;
  return tree;
}

}  // namespace

int demangle_to_sink(const char *mangled, int options, dm_sink sink, void *data)
{
  text_class kind = classify(mangled, options);
  if (kind == NOT_MANGLED)
    return 0;
  size_t len = strlen(mangled);
  // Longer texts are refused unless DEMANGLE_NO_RECURSE_LIMIT is set; the check happens before any
  // storage is used.
  if (!(options & DEMANGLE_NO_RECURSE_LIMIT) && len > input_length_limit)
    return 0;
  parse_storage storage;
  int unresolved_state = 1;
  dm_component *tree = nullptr;
  // Pass 0 runs with state 1. A failure that set the state to -1 leads to pass 1 with state 0; any
  // other failure or a success stops the loop.
  for (int pass = 0; pass < 2 && !tree; ++pass) {
    dm_parse_state st;
    dm_init_parse_state(mangled, options, len, &st);
    st.m_unresolved_name_state = unresolved_state;
    if (!storage.attach(&st))
      break;
    tree = parse_once(&st, kind);
    // A first pass that read an unresolved name's qualifiers as a prefix
    // gets a second chance reading them as a type.
    if (tree || st.m_unresolved_name_state != -1)
      break;
    unresolved_state = 0;
  }
  return tree ? dm_print_components_to_sink(options, tree, sink, data) : 0;
}

void dm_growable_string_append(const char *text, size_t length, void *data)
{
  dm_growable_string *s = static_cast<dm_growable_string *>(data);
  // The +1 leaves room for the terminator. For example, with alloc 0 and need 5, the size grows 2,
  // 4, 8.
  size_t need = s->m_len + length + 1;
  if (need > s->m_alloc && !s->m_failed) {
    size_t size = s->m_alloc ? s->m_alloc : 2;
    while (size < need)
      size *= 2;
    char *grown = static_cast<char *>(realloc(s->m_buf, size));
    // On failure the buffer is freed and failed is set, so every later append does nothing.
    if (!grown) {
      free(s->m_buf);
      s->m_buf = nullptr;
      s->m_len = 0;
      s->m_alloc = 0;
      s->m_failed = 1;
    } else {
      s->m_buf = grown;
      s->m_alloc = size;
    }
  }
  if (s->m_failed)
    return;
  memcpy(s->m_buf + s->m_len, text, length);
  s->m_buf[s->m_len + length] = '\0';
  s->m_len += length;
}

char *demangle_itanium_symbol(const char *mangled, int options)
{
  dm_growable_string s;
  // A failed demangle frees the buffer; otherwise the caller owns it, and it is null if growth
  // failed.
  if (!demangle_to_sink(mangled, options, dm_growable_string_append, &s)) {
    free(s.m_buf);
    return nullptr;
  }
  return s.m_buf;
}

static const int java_options = DEMANGLE_PARAMS | DEMANGLE_JAVA | DEMANGLE_RET_POSTFIX;

char *demangle_java_symbol(const char *mangled)
{
  return demangle_itanium_symbol(mangled, java_options);
}

int demangle_java_to_sink(const char *mangled, dm_sink sink, void *data)
{
  return demangle_to_sink(mangled, java_options, sink, data);
}

char *dm_print_components(int options, dm_component *tree, int estimate, size_t *allocated)
{
  dm_growable_string s;
  if (estimate > 0) {
    // The buffer is pre-sized to the first power of two at or above estimate.
    size_t size = 2;
    while (size < (size_t)estimate)
      size *= 2;
    s.m_buf = static_cast<char *>(malloc(size));
    if (s.m_buf)
      s.m_alloc = size;
    else
      s.m_failed = 1;
  }
  if (!dm_print_components_to_sink(options, tree, dm_growable_string_append, &s)) {
    free(s.m_buf);
    *allocated = 0;
    return nullptr;
  }
  *allocated = s.m_failed ? 1 : s.m_alloc;
  return s.m_buf;
}

// Walks from the parsed name to the constructor or destructor it names.
static int find_ctor_dtor_kind(const char *mangled, int *ctor, int *dtor)
{
  *ctor = 0;
  *dtor = 0;
  size_t len = strlen(mangled);
  parse_storage storage;
  dm_parse_state st;
  dm_init_parse_state(mangled, DEMANGLE_ITANIUM, len, &st);
  // One pass only, with the prefix reading of unresolved names.
  st.m_unresolved_name_state = 1;
  int found = 0;
  if (storage.attach(&st)) {
    // Typed names and templates lead left to their name, and qualified and local names lead right
    // to their last part. Any other kind ends the walk without a match.
    for (const dm_component *dc = dm_parse_mangled_name(&st, 1); dc && !found;) {
      switch (dc->m_kind) {
      case DMC_TYPED_NAME:
      case DMC_TEMPLATE:
        dc = dm_left(dc);
        break;
      case DMC_QUALIFIED_NAME:
      case DMC_LOCAL_NAME:
        dc = dm_right(dc);
        break;
      case DMC_CTOR:
        *ctor = dc->u.m_ctor_dtor.m_kind;
        found = 1;
        break;
      case DMC_DTOR:
        *dtor = dc->u.m_ctor_dtor.m_kind;
        found = 1;
        break;
      default:
        dc = nullptr;
        break;
      }
    }
  }
  return found;
}

int mangled_ctor_kind(const char *mangled)
{
  int ctor, dtor;
  // A match on a destructor yields 0 here, since ctor keeps its initial 0.
  return find_ctor_dtor_kind(mangled, &ctor, &dtor) ? ctor : 0;
}

int mangled_dtor_kind(const char *mangled)
{
  int ctor, dtor;
  // A match on a constructor yields 0 here, since dtor keeps its initial 0.
  return find_ctor_dtor_kind(mangled, &ctor, &dtor) ? dtor : 0;
}
