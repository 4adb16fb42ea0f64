// Conditionals over the saved switches (%{...}), the words a switch gives,
// and calls of spec functions (%:name(args)) inside specs.
#include "vorq/driver-cmdline.h"
#include "vorq/driver-steps.h"
#include "vorq/spec-functions.h"
#include "vorq/spec-interp.h"
#include "vorq/switch-index.h"

#include "util/alloc.h"
#include "vorq/diagnostic.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// ---- Switch words ----------------------------------------------------------

void emit_switch(int index, bool omit_first_word)
{
  driver_switch &sw = cmdline().switches[index];
  if (sw.live_state & SWITCH_STATE_IGNORE)
    return;
  if (!omit_first_word) {
    append_to_word("-", 1);
    do_spec_1(sw.name, 1, nullptr);
  }
  for (const char **arg = sw.args; arg && *arg; arg++) {
    spec_word_break();
    const char *substitute = spec_state().suffix_substitute;
    if (!substitute) {
      do_spec_1(*arg, 1, nullptr);
      continue;
    }
    // The argument's last suffix (never looking past its last '/') gives
    // way to the substitute.
    size_t keep = strlen(*arg);
    for (size_t k = keep; k-- > 0 && (*arg)[k] != '/';)
      if ((*arg)[k] == '.') {
        keep = k;
        break;
      }
    append_to_word(*arg, keep);
    do_spec_1(substitute, 1, nullptr);
  }
  spec_word_break();
  sw.validated = true;
}

// ---- Spec-function calls ---------------------------------------------------------

static bool is_function_name_char(char c)
{
  return isalnum((unsigned char)c) || c == '-' || c == '_';
}

// Runs the handler on the words of ARGS. The caller's words, flags and
// partly grown word are kept aside meanwhile.
static const char *run_spec_function(const spec_function *sf, const char *args,
                                     const char *soft_matched_part)
{
  spec_state().spec_function_depth++;
  vec<const char *> saved_args = spec_state().command_args;
  vec<const char *> saved_response_args = spec_state().response_file_args;
  spec_word_flags saved = spec_state();
  char *piece = nullptr;
  if (spec_state().argument_open) {
    obstack_append_byte(&spec_state().spec_obstack, '\0');
    piece = (char *)obstack_seal(&spec_state().spec_obstack);
    spec_state().argument_open = 0;
  } else {
    end_current_argument();
  }
  spec_state().command_args = vec<const char *>();
  spec_state().command_args.reserve(10, true);
  spec_state().response_file_args = vec<const char *>();
  spec_state().response_file_args.reserve(10, true);
  spec_state().in_response_file = false;

  if (expand_spec(args, soft_matched_part) != 0)
    fatal_error(0, "error in arguments to spec function %qs", sf->name);
  int argc = (int)spec_state().command_args.length();
  if (argc < sf->min_args)
    spec_fault("too few arguments to %%:%s", sf->name);
  spec_state().command_args.safe_push(nullptr);
  const char *result = sf->handler(argc, spec_state().command_args.address());

  spec_state().command_args.discard_storage();
  spec_state().response_file_args.discard_storage();
  spec_state().command_args = saved_args;
  spec_state().response_file_args = saved_response_args;
  static_cast<spec_word_flags &>(spec_state()) = saved;
  spec_state().spec_function_depth--;
  if (piece)
    append_to_word(piece, strlen(piece));
  return result;
}

const char *call_spec_function(const char *p, bool *returned, const char *soft_matched_part)
{
  const char *name = p;
  while (*p != '(') {
    if (!*p)
      fatal_error(0, "no arguments for spec function");
    if (!is_function_name_char(*p))
      fatal_error(0, "malformed spec function name");
    p++;
  }
  if (p == name)
    fatal_error(0, "malformed spec function name");
  char *function_name = strndup_or_die(name, (size_t)(p - name));
  const char *args = ++p;
  for (int depth = 0;; p++) {
    if (!*p)
      fatal_error(0, "malformed spec function arguments");
    if (*p == '(') {
      depth++;
    } else if (*p == ')') {
      if (depth == 0)
        break;
      depth--;
    }
  }
  char *args_text = strndup_or_die(args, (size_t)(p - args));
  p++;
  const spec_function *sf = lookup_spec_function(function_name);
  if (!sf)
    fatal_error(0, "unknown spec function %qs", function_name);
  free(function_name);

  const char *result = run_spec_function(sf, args_text, soft_matched_part);
  free(args_text);
  // A handler may return a text it allocated; like the words, it stays
  // until the end of the run.
  static vec<const char *> function_results;
  if (result)
    function_results.safe_push(result);
  if (returned)
    *returned = result != nullptr;
  if (result && do_spec_1(result, 0, soft_matched_part) != 0)
    return nullptr;
  return p;
}

// ---- Conditionals --------------------------------------------------------------------

namespace {

struct braced_atom {
  bool negated;
  bool suffix_atom;    // ".": names the current input's suffix
  bool language_atom;  // ",": names the current input's language
  bool starred;
  bool function;  // a %: call, true when it gave a text
  bool function_true;
  char *text;  // backslash escapes resolved
  size_t length;
};

}  // namespace

[[noreturn]] static void invalid_at(const char *start, const char *p)
{
  fatal_error(0, "braced spec %qs is invalid at %qc", start, *p);
}

// One atom at P; START is the conditional's text for reports.
static const char *parse_atom(const char *start, const char *p, braced_atom *atom)
{
  memset(atom, 0, sizeof *atom);
  p = skip_spec_blanks(p);
  if (*p == '!') {
    atom->negated = true;
    p = skip_spec_blanks(p + 1);
  }
  if (p[0] == '%' && p[1] == ':') {
    atom->function = true;
    p = call_spec_function(p + 2, &atom->function_true, nullptr);
    if (!p)
      return nullptr;
    atom->text = strdup_or_die("");
    return skip_spec_blanks(p);
  }
  if (*p == '.') {
    atom->suffix_atom = true;
    p++;
  } else if (*p == ',') {
    atom->language_atom = true;
    p++;
  }
  // A trailing escape is found while measuring, before anything is allocated.
  size_t room = 0;
  for (const char *q = p;; room++) {
    if (*q == '\\' && !q[1])
      fatal_error(0, "braced spec %qs ends in escape", start);
    if (*q == '\\')
      q += 2;
    else if (is_spec_atom_char(*q))
      q++;
    else
      break;
  }
  char *text = (char *)alloc_or_die(room + 1);
  size_t length = 0;
  for (;;) {
    if (*p == '\\') {
      text[length++] = p[1];
      p += 2;
    } else if (is_spec_atom_char(*p)) {
      text[length++] = *p++;
    } else {
      break;
    }
  }
  text[length] = '\0';
  atom->text = text;
  atom->length = length;
  if (*p == '*') {
    atom->starred = true;
    p++;
  }
  return skip_spec_blanks(p);
}

// Whether switch number INDEX, SW, is live and matches ATOM.
static bool switch_matches(const driver_switch &sw, int index, const braced_atom &atom)
{
  if (!sw.name)
    return false;
  const char *text = atom.text;
  size_t length = atom.length;
  bool match = atom.starred ? strncmp(sw.name, text, length) == 0 : strcmp(sw.name, text) == 0;
  // -D and -U given with a separate argument match the atom's rest.
  if (!match && (text[0] == 'D' || text[0] == 'U') && sw.name[0] == text[0] && !sw.name[1] &&
      sw.args && sw.args[0]) {
    match = atom.starred ? strncmp(sw.args[0], text + 1, length - 1) == 0
                         : strcmp(sw.args[0], text + 1) == 0;
  }
  return match && switch_is_live(index, (int)length);
}

// The switches that can match ATOM: those it names, and those named "D"
// or "U" alone whose separate argument it names.
static void runs_of_atom(const braced_atom &atom, switch_run *named, switch_run *argued)
{
  *named = switches_named(atom.text, atom.length, atom.starred);
  *argued = {nullptr, nullptr};
  if (atom.text[0] == 'D' || atom.text[0] == 'U')
    *argued = switches_with_argument(atom.text[0], atom.text + 1, atom.length - 1, atom.starred);
}

// Whether a live switch matches ATOM. Deciding that a switch is live marks
// one that loses to a later opposite as validated, which shows in the
// reports of unknown options: so the switches are tried in command-line
// order up to the first live one, as a scan of every switch would.
static bool some_switch_matches(const braced_atom &atom)
{
  switch_run named, argued;
  runs_of_atom(atom, &named, &argued);
  size_t count = named.size() + argued.size();
  if (count == 0)
    return false;
  // Without a star, the switches of one name, and those of one argument,
  // come in command-line order already; the few that a star names are put
  // in it; many are left to a scan, which stops at the first live one.
  enum { FEW = 32 };
  int few[FEW];
  size_t n = 0;
  if (atom.starred && count > FEW) {
    const driver_switch *all = cmdline().switches.address();
    for (int i = 0, total = cmdline().n_switches(); i < total; i++)
      if (switch_matches(all[i], i, atom))
        return true;
    return false;
  }
  const switch_run runs[] = {named, argued};
  if (atom.starred) {
    for (const switch_run &run : runs)
      for (const switch_key *k = run.m_first; k != run.m_end; k++) {
        size_t at = n++;
        for (; at > 0 && few[at - 1] > k->m_index; at--)
          few[at] = few[at - 1];
        few[at] = k->m_index;
      }
    for (size_t k = 0; k < n; k++)
      if ((k == 0 || few[k] != few[k - 1]) && switch_is_live(few[k], (int)atom.length))
        return true;
    return false;
  }
  // Merge the two runs, each in command-line order; a switch in both is
  // tried once.
  const switch_key *a = named.m_first, *b = argued.m_first;
  while (a != named.m_end || b != argued.m_end) {
    int index;
    if (b == argued.m_end || (a != named.m_end && a->m_index <= b->m_index)) {
      index = a->m_index;
      if (b != argued.m_end && b->m_index == index)
        b++;
      a++;
    } else {
      index = (b++)->m_index;
    }
    if (switch_is_live(index, (int)atom.length))
      return true;
  }
  return false;
}

static bool atom_holds(const braced_atom &atom)
{
  bool holds = false;
  if (atom.function) {
    holds = atom.function_true;
  } else if (atom.suffix_atom) {
    holds = current_input().input_suffix && strcmp(current_input().input_suffix, atom.text) == 0;
  } else if (atom.language_atom) {
    const compiler_entry *compiler = current_input_compiler();
    holds = compiler && compiler->suffix[0] == '@' && strcmp(compiler->suffix + 1, atom.text) == 0;
  } else {
    holds = some_switch_matches(atom);
  }
  return atom.negated ? !holds : holds;
}

// The end of a body at P: the ';' or '}' that closes it at its own depth,
// or null at the end of the text. *HAS_STAR tells whether "%*" occurs at
// that depth.
static const char *find_body_end(const char *p, bool *has_star)
{
  *has_star = false;
  for (int depth = 0;; p++) {
    p += strcspn(p, "\\%{};");
    char c = *p;
    if (!c)
      return nullptr;
    if (c == '\\') {
      if (p[1])
        p++;
    } else if (c == '%') {
      if (p[1] == '*' && depth == 0)
        *has_star = true;
      if (p[1] == '%' || p[1] == '*')
        p++;
    } else if (c == '{') {
      depth++;
    } else if (c == '}') {
      if (depth == 0)
        return p;
      depth--;
    } else if (c == ';' && depth == 0) {
      return p;
    }
  }
}

// Expands BODY once for every live switch that starts with ATOM, "%*"
// standing for the rest of the switch's name.
static int expand_body_per_switch(const char *body, const braced_atom &atom)
{
  for (int i = 0; i < cmdline().n_switches(); i++) {
    // The body may add switches, which can move the array.
    const char *name = cmdline().switches[i].name;
    if (!name || strncmp(name, atom.text, atom.length) != 0 || !switch_is_live(i, (int)atom.length))
      continue;
    int result = do_spec_1(body, 0, name + atom.length);
    if (result != 0)
      return result;
    emit_switch(i, true);
    spec_state().suffix_substitute = nullptr;
  }
  return 0;
}

// Deciding whether a switch is live touches that switch alone, so the
// matches may be visited in any order, and twice.
static void mark_matching_switches(const braced_atom &atom)
{
  switch_run named, argued;
  runs_of_atom(atom, &named, &argued);
  const switch_run runs[] = {named, argued};
  for (const switch_run &run : runs)
    for (const switch_key *k = run.m_first; k != run.m_end; k++)
      if (switch_is_live(k->m_index, (int)atom.length))
        cmdline().switches[k->m_index].order_mark = true;
}

static void emit_marked_switches()
{
  for (int i = 0; i < cmdline().n_switches(); i++)
    if (cmdline().switches[i].order_mark) {
      cmdline().switches[i].order_mark = false;
      emit_switch(i, false);
    }
}

const char *expand_braced_spec(const char *p, const char *soft_matched_part)
{
  const char *start = p;
  bool ordered_set = false;
  bool alternatives_seen = false;  // a ':' or '|'
  bool n_way = false;              // a ';' after a body
  bool some_matched = false;       // an earlier disjunction of this conditional
  for (;;) {
    bool matched = false;
    bool all_starred = true;
    bool otherwise = false;
    braced_atom first_match = {};
    int atoms = 0;
    for (;;) {
      braced_atom atom;
      p = parse_atom(start, p, &atom);
      if (!p)
        return nullptr;
      atoms++;
      char c = *p;
      bool empty = !atom.function && atom.length == 0;
      if (c == '&' || c == '}') {
        if (atom.negated || atom.suffix_atom || atom.language_atom || atom.function || empty ||
            alternatives_seen)
          invalid_at(start, p);
        ordered_set = true;
        mark_matching_switches(atom);
        free(atom.text);
        if (c == '&') {
          p++;
          continue;
        }
        emit_marked_switches();
        return p + 1;
      }
      if (ordered_set || (c != '|' && c != ':'))
        invalid_at(start, p);
      if (empty) {
        // "Otherwise": only the whole last alternative of an N-way choice.
        if (c != ':' || !n_way || atoms > 1 || atom.negated || atom.starred || atom.suffix_atom ||
            atom.language_atom)
          invalid_at(start, p);
        otherwise = true;
      }
      if ((atom.suffix_atom || atom.language_atom) && atom.starred)
        invalid_at(start, p);
      alternatives_seen = true;
      if (!atom.starred)
        all_starred = false;
      bool holds = otherwise || atom_holds(atom);
      matched |= holds;
      if (holds && !first_match.text && !atom.negated && !atom.function && !atom.suffix_atom &&
          !atom.language_atom)
        first_match = atom;
      else
        free(atom.text);
      p++;
      if (c == ':')
        break;
    }

    bool has_star;
    const char *end = find_body_end(p, &has_star);
    if (!end)
      fatal_error(0, "braced spec body %qs is invalid", p);
    bool expand = matched && !some_matched && (!has_star || first_match.text);
    int result = 0;
    if (expand || (has_star && !all_starred)) {
      const char *body_end = end;
      while (body_end > p && (body_end[-1] == ' ' || body_end[-1] == '\t'))
        body_end--;
      char *body = strndup_or_die(p, (size_t)(body_end - p));
      if (has_star && !all_starred)
        fatal_error(0, "braced spec body %qs is invalid", body);
      if (has_star)
        result = expand_body_per_switch(body, first_match);
      else
        result = do_spec_1(body, 0, soft_matched_part);
      free(body);
    }
    free(first_match.text);
    if (result != 0)
      return nullptr;
    some_matched |= matched;
    p = end;
    if (*p == '}')
      return p + 1;
    if (otherwise)
      invalid_at(start, p);
    n_way = true;
    p++;
  }
}
