// Printing declarators: the tree nests a name inside its type, while the
// declaration syntax puts pointers, references, parameter lists, array bounds
// and member-function qualifiers around the name. Pending pieces wait on a
// modifier stack until the innermost function or array type, or the node
// that pushed them, prints them in their place.
#include "backtrace/demangle-print.h"

namespace {

int is_plain_cv(dm_component_kind kind)
{
  return kind == DMC_RESTRICT || kind == DMC_VOLATILE || kind == DMC_CONST;
}

// Links the caller-owned entry onto the head of ps->m_modifiers and records the template list in
// scope now, so that dm_print_modifier_list can restore it whenever the entry is printed later.
// The caller must pop by setting ps->m_modifiers back to entry->m_next before the entry goes out
// of scope.
void push_modifier(dm_print_state *ps, dm_modifier *entry, const dm_component *node)
{
  entry->m_next = ps->m_modifiers;
  entry->m_mod = node;
  entry->m_printed = 0;
  entry->m_templates = ps->m_templates;
  ps->m_modifiers = entry;
}

// At most this many entries for a typed name: the name and its qualifiers.
const int typed_name_entries = 4;

// Qualifiers of a member function of a local class go right under the local
// name's entry, so that they print after that function's own parameters.
const dm_component *push_local_entity_qualifiers(dm_print_state *ps, dm_modifier *entries,
                                                 int *count, const dm_component *local)
{
  // A default-argument wrapper around the local entity is skipped. Each qualifier is spliced
  // directly below the current head, which is the local name's entry, not on top of it. So a later
  // qualifier ends up above an earlier one.
  const dm_component *entity = dm_right(local);
  if (entity && entity->m_kind == DMC_DEFAULT_ARGUMENT)
    entity = entity->u.m_sub_num.m_sub;
  while (entity && dm_is_function_qualifier(entity->m_kind)) {
    // The same array and count as print_typed_name are used, so the name, its qualifiers and these
    // qualifiers together stay within typed_name_entries.
    if (*count >= typed_name_entries) {
      ps->m_failed = 1;
      return nullptr;
    }
    dm_modifier *top = ps->m_modifiers;
    dm_modifier *entry = &entries[(*count)++];
    entry->m_next = top->m_next;
    entry->m_mod = entity;
    entry->m_printed = 0;
    entry->m_templates = ps->m_templates;
    top->m_next = entry;
    entity = dm_left(entity);
  }
  // Returns the innermost non-qualifier entity. A chain that ends in null marks the print as
  // failed.
  if (!entity)
    ps->m_failed = 1;
  return entity;
}

// Outer modifiers are hidden so that the type's own function or array node sees only this name's
// entries. The qualifier wrappers are pushed outermost first and the bare name last. The name is
// therefore on top: the type's parameter list prints the name before "(", and the qualifiers after
// ")".
__attribute__((noinline)) void print_typed_name(dm_print_state *ps, int options,
                                                const dm_component *dc)
{
  dm_modifier *hold_modifiers = ps->m_modifiers;
  ps->m_modifiers = nullptr;
  dm_modifier entries[typed_name_entries];
  int count = 0;
  const dm_component *name = dm_left(dc);
  // Each function-qualifier wrapper gets an entry, and the loop stops after pushing the first node
  // that is not a qualifier. The whole chain must fit in typed_name_entries.
  while (name) {
    if (count >= typed_name_entries) {
      ps->m_failed = 1;
      ps->m_modifiers = hold_modifiers;
      return;
    }
    push_modifier(ps, &entries[count++], name);
    if (!dm_is_function_qualifier(name->m_kind))
      break;
    name = dm_left(name);
  }
  if (name && name->m_kind == DMC_LOCAL_NAME)
    name = push_local_entity_qualifiers(ps, entries, &count, name);
  if (!name) {
    ps->m_failed = 1;
    ps->m_modifiers = hold_modifiers;
    return;
  }
  dm_template_scope scope;
  int pushed_scope = 0;
  // Template parameters inside the type resolve against this template's arguments while the type
  // prints. The scope is a stack local, so it is popped right after.
  if (name->m_kind == DMC_TEMPLATE) {
    scope.m_next = ps->m_templates;
    scope.m_template = name;
    ps->m_templates = &scope;
    pushed_scope = 1;
    const dm_component *args = dm_right(name);
    // The tree is rewired in place: the template's arguments become the constraints' former left.
    // The constraints node takes the function type as its left and becomes the typed name's right.
    // After this the template's right is no longer DMC_CONSTRAINTS, so a later print of the same
    // tree does not rewire again.
    if (args->m_kind == DMC_CONSTRAINTS) {
      // The requires-clause prints after the parameter list.
      dm_component *constraints = const_cast<dm_component *>(args);
      const_cast<dm_component *>(name)->u.m_pair.m_right = dm_left(constraints);
      constraints->u.m_pair.m_left = dm_right(dc);
      const_cast<dm_component *>(dc)->u.m_pair.m_right = constraints;
    }
  }
  dm_print_component(ps, options, dm_right(dc));
  if (pushed_scope)
    ps->m_templates = scope.m_next;
  // Entries the type did not consume print here, head first, each after a space. For a type with
  // no function or array node, "int" is followed by " x".
  dm_modifier *entry = ps->m_modifiers;
  for (int i = 0; i < count && entry; ++i, entry = entry->m_next) {
    if (!entry->m_printed) {
      dm_append_char(ps, ' ');
      dm_print_modifier(ps, options, entry->m_mod);
    }
  }
  ps->m_modifiers = hold_modifiers;
}

// Saves the template list for a reference to a template parameter, or
// returns the list saved when it was first printed.
dm_template_scope *scope_for_reference(dm_print_state *ps, const dm_component *dc,
                                       const dm_component *sub)
{
  // A scope saved earlier for this parameter is reused. It is not reused if the parameter, or this
  // reference below the top of the component stack, is already being printed; then null keeps the
  // current templates.
  for (int i = 0; i < ps->m_next_saved_scope; ++i) {
    if (ps->m_saved_scopes[i].m_node != sub)
      continue;
    for (const dm_component_stack_entry *e = ps->m_component_stack; e; e = e->m_parent)
      if (e->m_node == sub || (e != ps->m_component_stack && e->m_node == dc))
        return nullptr;
    return ps->m_saved_scopes[i].m_templates;
  }
  // On the first sight of the parameter, a slot is claimed and the live template chain is copied
  // into the m_copy_templates pool. The chain can hold stack-local scopes, such as the one in
  // print_typed_name. Null is still returned, so the current templates apply this time.
  if (ps->m_next_saved_scope >= ps->m_num_saved_scopes) {
    ps->m_failed = 1;
    return nullptr;
  }
  dm_saved_scope *saved = &ps->m_saved_scopes[ps->m_next_saved_scope++];
  saved->m_node = sub;
  saved->m_templates = nullptr;
  dm_template_scope **tail = &saved->m_templates;
  for (const dm_template_scope *t = ps->m_templates; t; t = t->m_next) {
    if (ps->m_next_copy_template >= ps->m_num_copy_templates) {
      ps->m_failed = 1;
      return nullptr;
    }
    dm_template_scope *copy = &ps->m_copy_templates[ps->m_next_copy_template++];
    copy->m_template = t->m_template;
    copy->m_next = nullptr;
    *tail = copy;
    tail = &copy->m_next;
  }
  return nullptr;
}

__attribute__((noinline)) void print_modifier_kind(dm_print_state *ps, int options,
                                                   const dm_component *dc)
{
  const dm_component *sub = dm_left(dc);
  // Stops at the first pending entry that is not a plain cv qualifier. If the same qualifier is
  // already pending there, only the subtree prints.
  if (is_plain_cv(dc->m_kind)) {
    // An array may carry the same qualifier twice: it prints once.
    for (dm_modifier *m = ps->m_modifiers; m; m = m->m_next) {
      if (m->m_printed)
        continue;
      if (!is_plain_cv(m->m_mod->m_kind))
        break;
      if (m->m_mod->m_kind == dc->m_kind) {
        dm_print_component(ps, options, sub);
        return;
      }
    }
  }
  dm_template_scope *hold_templates = ps->m_templates;
  int replaced = 0;
  if (dc->m_kind == DMC_REFERENCE || dc->m_kind == DMC_RVALUE_REFERENCE) {
    // A reference to a template parameter is resolved to the actual argument so that collapsing
    // below can see its kind. A pack argument list yields the element at ps->m_pack_index.
    if (ps->m_lambda_count == 0 && sub->m_kind == DMC_TEMPLATE_PARAM) {
      dm_template_scope *saved = scope_for_reference(ps, dc, sub);
      if (ps->m_failed)
        return;
      if (saved) {
        ps->m_templates = saved;
        replaced = 1;
      }
      const dm_component *arg = dm_lookup_template_argument(ps, sub);
      if (arg && arg->m_kind == DMC_TEMPLATE_ARGUMENT_LIST)
        arg = dm_index_template_argument(arg, ps->m_pack_index);
      if (!arg) {
        ps->m_templates = hold_templates;
        ps->m_failed = 1;
        return;
      }
      sub = arg;
    }
    // Reference collapsing: & of &, && of && and && of & give the inner
    // reference; & of && gives &.
    if (sub->m_kind == DMC_REFERENCE || sub->m_kind == dc->m_kind) {
      dc = sub;
      sub = dm_left(dc);
    } else if (sub->m_kind == DMC_RVALUE_REFERENCE) {
      sub = dm_left(sub);
    }
  }
  // A function or array type inside sub may print this entry in its own place and set m_printed.
  // In that case it must not be appended again.
  dm_modifier entry;
  push_modifier(ps, &entry, dc);
  dm_print_component(ps, options, sub);
  if (!entry.m_printed)
    dm_print_modifier(ps, options, dc);
  ps->m_modifiers = entry.m_next;
  if (replaced)
    ps->m_templates = hold_templates;
}

// The RET flags apply only at this level, so nested prints get the options without them.
void print_function_type_node(dm_print_state *ps, int options, const dm_component *dc)
{
  int inner = options & ~(DEMANGLE_RET_POSTFIX | DEMANGLE_RET_DROP);
  // Postfix form: the parameter list and the pending modifiers print first, then the return type.
  if (options & DEMANGLE_RET_POSTFIX) {
    dm_print_function_type(ps, inner, dc, ps->m_modifiers);
    if (dm_left(dc))
      dm_print_component(ps, inner, dm_left(dc));
    return;
  }
  // The function is pushed while its return type prints. A return type that is itself a function,
  // array or pointer then prints this parameter list inside its own declarator, and nothing
  // further is appended here.
  if (dm_left(dc) && !(options & DEMANGLE_RET_DROP)) {
    dm_modifier entry;
    push_modifier(ps, &entry, dc);
    dm_print_component(ps, inner, dm_left(dc));
    ps->m_modifiers = entry.m_next;
    if (entry.m_printed)
      return;
    dm_append_char(ps, ' ');
  }
  dm_print_function_type(ps, inner, dc, ps->m_modifiers);
}

// At most this many qualifiers copied over to an array's entries.
const int array_qualifier_copies = 3;

// The array's own entry is pushed first. Pending plain cv qualifiers from the outer list are
// copied above it and marked printed in the original, so they attach to the element type.
__attribute__((noinline)) void print_array_node(dm_print_state *ps, int options,
                                                const dm_component *dc)
{
  dm_modifier *hold_modifiers = ps->m_modifiers;
  dm_modifier entries[array_qualifier_copies + 1];
  push_modifier(ps, &entries[0], dc);
  int count = 1;
  for (dm_modifier *m = hold_modifiers; m && is_plain_cv(m->m_mod->m_kind); m = m->m_next) {
    if (m->m_printed)
      continue;
    // More than array_qualifier_copies pending qualifiers fails the print.
    if (count > array_qualifier_copies) {
      ps->m_failed = 1;
      ps->m_modifiers = hold_modifiers;
      return;
    }
    entries[count] = *m;
    entries[count].m_next = ps->m_modifiers;
    ps->m_modifiers = &entries[count];
    m->m_printed = 1;
    ++count;
  }
  dm_print_component(ps, options, dm_right(dc));
  ps->m_modifiers = hold_modifiers;
  // A nested function or array printed this dimension through the modifier list already.
  if (entries[0].m_printed)
    return;
  // The copies print from the last one pushed down to the first, then the dimension prints with
  // the outer list.
  while (count > 1)
    dm_print_modifier(ps, options, entries[--count].m_mod);
  dm_print_array_type(ps, options, dc, ps->m_modifiers);
}

// The right child is the member or element type and the modifier text follows it, as in "int
// A::*". A function type below consumes the entry instead and prints "(A::*)" before its
// parameters.
void print_member_or_vector(dm_print_state *ps, int options, const dm_component *dc)
{
  dm_modifier entry;
  push_modifier(ps, &entry, dc);
  dm_print_component(ps, options, dm_right(dc));
  if (!entry.m_printed)
    dm_print_modifier(ps, options, dc);
  ps->m_modifiers = entry.m_next;
}

void print_local_name_modifier(dm_print_state *ps, int options, const dm_component *dc)
{
  // The enclosing function prints with no pending modifiers, so its parameter list cannot consume
  // entries that belong to the local entity.
  dm_modifier *hold = ps->m_modifiers;
  ps->m_modifiers = nullptr;
  dm_print_component(ps, options, dm_left(dc));
  ps->m_modifiers = hold;
  if (options & DEMANGLE_JAVA)
    dm_append_char(ps, '.');
  else
    dm_append_string(ps, "::");
  const dm_component *entity = dm_right(dc);
  if (entity->m_kind == DMC_DEFAULT_ARGUMENT) {
    dm_append_string(ps, "{default arg#");
    // The stored number is zero-based: 0 prints "{default arg#1}::".
    dm_append_number(ps, entity->u.m_sub_num.m_num + 1);
    dm_append_string(ps, "}::");
    entity = entity->u.m_sub_num.m_sub;
  }
  // The qualifiers were pushed as separate entries by push_local_entity_qualifiers and print in
  // the suffix pass, so only the entity itself prints here.
  while (entity && dm_is_function_qualifier(entity->m_kind))
    entity = dm_left(entity);
  dm_print_component(ps, options, entity);
}

}  // namespace

void dm_print_declarator(dm_print_state *ps, int options, const dm_component *dc)
{
  switch (dc->m_kind) {
  case DMC_TYPED_NAME:
    print_typed_name(ps, options, dc);
    break;
  case DMC_FUNCTION_TYPE:
    print_function_type_node(ps, options, dc);
    break;
  case DMC_ARRAY_TYPE:
    print_array_node(ps, options, dc);
    break;
  case DMC_POINTER_TO_MEMBER:
  case DMC_VECTOR_TYPE:
    print_member_or_vector(ps, options, dc);
    break;
  default:
    print_modifier_kind(ps, options, dc);
    break;
  }
}

// Qualifier texts carry their own leading space. A plain pointer prints nothing in Java mode, and
// an explicit object member prints nothing here because dm_print_function_type adds "this ".
void dm_print_modifier(dm_print_state *ps, int options, const dm_component *dc)
{
  switch (dc->m_kind) {
  case DMC_RESTRICT:
  case DMC_RESTRICT_THIS:
    dm_append_string(ps, " restrict");
    break;
  case DMC_VOLATILE:
  case DMC_VOLATILE_THIS:
    dm_append_string(ps, " volatile");
    break;
  case DMC_CONST:
  case DMC_CONST_THIS:
    dm_append_string(ps, " const");
    break;
  case DMC_TRANSACTION_SAFE:
    dm_append_string(ps, " transaction_safe");
    break;
  case DMC_NOEXCEPT:
    dm_append_string(ps, " noexcept");
    if (dm_right(dc)) {
      dm_append_char(ps, '(');
      dm_print_component(ps, options, dm_right(dc));
      dm_append_char(ps, ')');
    }
    break;
  case DMC_THROW_SPEC:
    dm_append_string(ps, " throw");
    if (dm_right(dc)) {
      dm_append_char(ps, '(');
      dm_print_component(ps, options, dm_right(dc));
      dm_append_char(ps, ')');
    }
    break;
  case DMC_VENDOR_QUALIFIER:
    dm_append_char(ps, ' ');
    dm_print_component(ps, options, dm_right(dc));
    break;
  case DMC_POINTER:
    if (!(options & DEMANGLE_JAVA))
      dm_append_char(ps, '*');
    break;
  case DMC_REFERENCE_THIS:
    dm_append_char(ps, ' ');
    [[fallthrough]];
  case DMC_REFERENCE:
    dm_append_char(ps, '&');
    break;
  case DMC_RVALUE_REFERENCE_THIS:
    dm_append_char(ps, ' ');
    [[fallthrough]];
  case DMC_RVALUE_REFERENCE:
    dm_append_string(ps, "&&");
    break;
  case DMC_EXPLICIT_OBJECT_MEMBER:
    break;
  case DMC_COMPLEX:
    dm_append_string(ps, " _Complex");
    break;
  case DMC_IMAGINARY:
    dm_append_string(ps, " _Imaginary");
    break;
  case DMC_POINTER_TO_MEMBER:
    // No space directly after "(", which gives "(A::*)".
    if (ps->m_last_char != '(')
      dm_append_char(ps, ' ');
    dm_print_component(ps, options, dm_left(dc));
    dm_append_string(ps, "::*");
    break;
  case DMC_TYPED_NAME:
    dm_print_component(ps, options, dm_left(dc));
    break;
  case DMC_VECTOR_TYPE:
    dm_append_string(ps, " __vector(");
    dm_print_component(ps, options, dm_left(dc));
    dm_append_char(ps, ')');
    break;
  default:
    dm_print_component(ps, options, dc);
    break;
  }
}

// Each entry is marked printed before it prints, so nested prints cannot repeat it. With suffix 0,
// function qualifiers are left for the pass that runs after the parameter list.
void dm_print_modifier_list(dm_print_state *ps, int options, dm_modifier *list, int suffix)
{
  for (; list && !ps->m_failed; list = list->m_next) {
    if (list->m_printed || (!suffix && dm_is_function_qualifier(list->m_mod->m_kind)))
      continue;
    list->m_printed = 1;
    dm_template_scope *hold = ps->m_templates;
    ps->m_templates = list->m_templates;
    const dm_component *mod = list->m_mod;
    int done = 1;
    // A function, array or local-name entry ends the walk. The first two receive the rest of the
    // list and print it inside their own declarator.
    if (mod->m_kind == DMC_FUNCTION_TYPE)
      dm_print_function_type(ps, options, mod, list->m_next);
    else if (mod->m_kind == DMC_ARRAY_TYPE)
      dm_print_array_type(ps, options, mod, list->m_next);
    else if (mod->m_kind == DMC_LOCAL_NAME)
      print_local_name_modifier(ps, options, mod);
    else {
      dm_print_modifier(ps, options, mod);
      done = 0;
    }
    // The template list recorded when the entry was pushed applies only while that entry prints.
    ps->m_templates = hold;
    if (done)
      return;
  }
}

void dm_print_function_type(dm_print_state *ps, int options, const dm_component *dc,
                            dm_modifier *list)
{
  int need_paren = 0, need_space = 0, explicit_object = 0;
  // The scan stops at the first printed entry or the first one needing parentheses. Pointers and
  // references need "(", as in "void (*)(int)". Other qualifiers also need a space before it.
  for (dm_modifier *m = list; m && !m->m_printed && !need_paren; m = m->m_next) {
    switch (m->m_mod->m_kind) {
    case DMC_POINTER:
    case DMC_REFERENCE:
    case DMC_RVALUE_REFERENCE:
      need_paren = 1;
      break;
    case DMC_RESTRICT:
    case DMC_VOLATILE:
    case DMC_CONST:
    case DMC_VENDOR_QUALIFIER:
    case DMC_COMPLEX:
    case DMC_IMAGINARY:
    case DMC_POINTER_TO_MEMBER:
      need_space = 1;
      need_paren = 1;
      break;
    case DMC_EXPLICIT_OBJECT_MEMBER:
      explicit_object = 1;
      break;
    default:
      break;
    }
  }
  if (need_paren) {
    // A pointer or reference group gets a space unless it follows "(" or "*", and a space is never
    // doubled.
    if (!need_space && ps->m_last_char != '(' && ps->m_last_char != '*')
      need_space = 1;
    if (need_space && ps->m_last_char != ' ')
      dm_append_char(ps, ' ');
    dm_append_char(ps, '(');
  }
  // Parameter types print with no pending modifiers, so they cannot consume this declarator's
  // entries.
  dm_modifier *hold = ps->m_modifiers;
  ps->m_modifiers = nullptr;
  dm_print_modifier_list(ps, options, list, 0);
  if (need_paren)
    dm_append_char(ps, ')');
  dm_append_char(ps, '(');
  if (explicit_object)
    dm_append_string(ps, "this ");
  if (dm_right(dc))
    dm_print_component(ps, options, dm_right(dc));
  dm_append_char(ps, ')');
  // The second pass prints the remaining function qualifiers after ")", as in "() const".
  dm_print_modifier_list(ps, options, list, 1);
  ps->m_modifiers = hold;
}

void dm_print_array_type(dm_print_state *ps, int options, const dm_component *dc, dm_modifier *list)
{
  int need_space = 1;
  // Only the first unprinted entry decides the layout. An enclosing array dimension follows with
  // no space and no parentheses, giving "int [2][3]". Anything else goes in parentheses, giving
  // "int (*) [3]".
  if (list) {
    int need_paren = 0;
    for (dm_modifier *m = list; m; m = m->m_next) {
      if (m->m_printed)
        continue;
      if (m->m_mod->m_kind == DMC_ARRAY_TYPE)
        need_space = 0;
      else
        need_paren = 1;
      break;
    }
    // An enclosing array prints its dimension first; other pieces go in
    // parentheses before the dimension.
    if (need_paren)
      dm_append_string(ps, " (");
    dm_print_modifier_list(ps, options, list, 0);
    if (need_paren)
      dm_append_char(ps, ')');
  }
  if (need_space)
    dm_append_char(ps, ' ');
  dm_append_char(ps, '[');
  // An array with no bound prints "[]".
  if (dm_left(dc))
    dm_print_component(ps, options, dm_left(dc));
  dm_append_char(ps, ']');
}
