// Handling of decoded options: storing each value into a settings record,
// handing the option to the handlers of its classes, and the diagnostic
// kinds applied to warning options.
#include <climits>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/vec.h"

// True when the option's integer variable is 8 bytes wide rather than the size of int.
static bool is_wide(const option_descriptor &o)
{
  return (o.property_bits & OPTION_PROP_WIDE_VALUE) != 0;
}

// Bytes of an option's variable.
static size_t variable_size(const option_descriptor &o)
{
  // Gives the byte count that undo frames copy. String and deferred variables hold a pointer, an
  // enumeration uses its table's value size, and every other kind is 8 bytes when wide or
  // int-sized otherwise.
  switch (o.store_kind) {
  case store_string:
  case store_deferred:
    return sizeof(void *);
  case store_enum:
    return option_enums[o.enum_index].value_size;
  default:
    return is_wide(o) ? sizeof(int64_t) : sizeof(int);
  }
}

// VAR holds a pointer to a vector of deferred entries, copied with memcpy because VAR is an
// untyped slot. The vector is allocated on the first occurrence, and VALUE is narrowed to int in
// the entry. The explicit twin receives the same pointer, so both records see one list.
static void store_deferred_entry(void *var, void *twin, size_t opt_index, const char *arg,
                                 int64_t value)
{
  vec<deferred_option> *list;
  memcpy(&list, var, sizeof list);
  if (!list) {
    list = static_cast<vec<deferred_option> *>(calloc_or_die(1, sizeof *list));
    memcpy(var, &list, sizeof list);
  }
  list->safe_push({opt_index, arg, static_cast<int>(value)});
  if (twin)
    memcpy(twin, &list, sizeof list);
}

bool store_option_value(option_settings *settings, option_settings *explicit_settings,
                        size_t opt_index, int64_t value, const char *arg, int kind,
                        location_t location, diag_context *context, int64_t set_mask)
{
  const option_descriptor &o = option_table[opt_index];
  void *var = option_value_address(opt_index, settings);
  if (!var)
    return true;
  void *twin = explicit_settings ? option_value_address(opt_index, explicit_settings) : nullptr;
  // The diagnostic kind is recorded before the value is looked at, so it stays recorded even when
  // the value is then refused.
  if (kind != kind_unspecified && context)
    classify_option(&context->m_classifier, context, static_cast<int>(opt_index), kind, location);

  bool wide = is_wide(o);
  switch (o.store_kind) {
  case store_integer:
    // A narrow variable holds an int. For example, 3000000000 exceeds INT_MAX, so it is reported
    // and the variable is left as it was.
    if (!wide && (value > INT_MAX || value < INT_MIN)) {
      error_at(location, "argument to %qs is bigger than %d", o.text, INT_MAX);
      return false;
    }
    save_option_integer(var, wide, value);
    // For a plain integer the twin just gets 1, meaning the option was given.
    if (twin)
      save_option_integer(twin, wide, 1);
    break;
  case store_equal:
    save_option_integer(var, wide, value ? o.store_value : !o.store_value);
    if (twin)
      save_option_integer(twin, wide, 1);
    break;
  case store_bit_set:
  case store_bit_clear: {
    int64_t bits = load_option_integer(var, wide);
    // The bits are set when the option's sense and its value agree. store_bit_set with a nonzero
    // value, or store_bit_clear with zero, ORs in store_value's bits, and the other two pairings
    // clear them.
    if ((value != 0) == (o.store_kind == store_bit_set))
      bits |= o.store_value;
    else
      bits &= ~o.store_value;
    save_option_integer(var, wide, bits);
    // The twin records which bits were touched.
    if (twin)
      save_option_integer(twin, wide, load_option_integer(twin, wide) | o.store_value);
    break;
  }
  case store_size:
    save_option_integer(var, wide, value);
    if (twin)
      save_option_integer(twin, wide, value);
    break;
  case store_string: {
    memcpy(var, &arg, sizeof arg);
    // The twin gets a pointer to a static string, and that pointer marks the string option as
    // given.
    static const char *const given = "";
    if (twin)
      memcpy(twin, &given, sizeof given);
    break;
  }
  case store_enum: {
    const option_enum &e = option_enums[o.enum_index];
    int v = static_cast<int>(value);
    // A list option changes only the bits of the sets it names.
    if (set_mask)
      v = static_cast<int>(value | (e.get_value(var) & ~set_mask));
    // With SET_MASK, bits outside the named sets are kept. For example, old value 0b1010, set_mask
    // 0b0011 and value 0b0001 give 0b0001 | 0b1000 = 0b1001.
    e.set_value(var, v);
    if (twin)
      e.set_value(twin, 1);
    break;
  }
  case store_deferred:
    // Deferred options keep every occurrence in order instead of replacing the previous value.
    store_deferred_entry(var, twin, opt_index, arg, value);
    break;
  }
  return true;
}

// What a running dispatch overwrote, so that a handler refusing the value
// can put it back.  Dispatches nest (implied options), hence a stack.
struct stored_value_frame {
  // The frame of the dispatch that this one runs inside, or null for the outermost.
  stored_value_frame *outer;
  size_t opt_index;
  option_settings *settings;
  // Null when this dispatch marks no explicit record, as for a generated option.
  option_settings *explicit_settings;
  // Eight bytes cover every size variable_size gives, which dispatch_option asserts before
  // copying.
  unsigned char old_value[8];
  unsigned char old_twin[8];
};

// Top of the frame stack. Each frame lives in dispatch_option's own stack frame and is linked here
// only while its handlers run.
static stored_value_frame *innermost_frame;

bool undo_option_store(size_t opt_index, option_settings *settings,
                       option_settings *explicit_settings)
{
  const option_descriptor &o = option_table[opt_index];
  // Searches from the innermost dispatch outward, so the nearest running dispatch of this option
  // on this record is restored. Frames of deferred options carry null settings, so a non-null
  // SETTINGS never matches them.
  for (stored_value_frame *f = innermost_frame; f; f = f->outer) {
    if (f->opt_index != opt_index || f->settings != settings)
      continue;
    size_t size = variable_size(o);
    memcpy(option_value_address(opt_index, settings), f->old_value, size);
    // The explicit mark is put back only when that dispatch saved one from the same record the
    // caller names.
    if (f->explicit_settings && f->explicit_settings == explicit_settings)
      memcpy(option_value_address(opt_index, explicit_settings), f->old_twin, size);
    return true;
  }
  return false;
}

bool dispatch_option(option_settings *settings, option_settings *explicit_settings,
                     const parsed_option *decoded, uint32_t lang_mask, int kind,
                     location_t location, const option_dispatch *dispatch, bool generated,
                     diag_context *context)
{
  size_t opt_index = decoded->option_index;
  VQ_ASSERT(opt_index < OPTION_COUNT);
  const option_descriptor &o = option_table[opt_index];
  // Implied values never count as given by the user.
  option_settings *twin_record = generated ? nullptr : explicit_settings;

  // The frame is filled before the store but linked only afterwards. A handler calling
  // undo_option_store therefore gets the values as they were before this store.
  stored_value_frame frame = {innermost_frame, opt_index, settings, twin_record, {}, {}};
  void *var = option_value_address(opt_index, settings);
  if (var) {
    // Deferred entries are appended, not overwritten: nothing to keep.
    if (o.store_kind != store_deferred) {
      size_t size = variable_size(o);
      VQ_ASSERT(size <= sizeof frame.old_value);
      memcpy(frame.old_value, var, size);
      // The old mark is saved from the record that the store will mark, which is none for a
      // generated option.
      if (twin_record)
        memcpy(frame.old_twin, option_value_address(opt_index, twin_record), size);
    } else {
      // Null settings keep undo_option_store from matching this frame, since an appended entry has
      // no old value to restore.
      frame.settings = nullptr;
    }
    // A refused value was reported already; handing the handlers what was
    // not stored would report the same option a second time.
    if (!store_option_value(settings, twin_record, opt_index, decoded->value, decoded->argument,
                            kind, location, context, decoded->set_mask))
      return true;
  }

  // The frame is pushed only for the handlers' run and popped before returning, so only code
  // called from a handler can undo this store.
  innermost_frame = &frame;
  bool accepted = true;
  // Handlers run in table order, and the first that refuses stops the rest. An option that no
  // handler's mask covers stays accepted.
  for (size_t i = 0; i < dispatch->handler_count && accepted; i++) {
    const option_handler_entry &h = dispatch->handlers[i];
    if (h.mask & o.class_flags)
      accepted = h.handler(settings, explicit_settings, decoded, lang_mask, kind, location,
                           dispatch, context, dispatch->target_override_hook);
  }
  innermost_frame = frame.outer;
  return accepted;
}

bool dispatch_generated_option(option_settings *settings, option_settings *explicit_settings,
                               size_t opt_index, const char *arg, int64_t value,
                               uint32_t lang_mask, int kind, location_t location,
                               const option_dispatch *dispatch, bool generated,
                               diag_context *context)
{
  parsed_option decoded;
  // Builds a decoded record as if OPT_INDEX had been written with ARG and VALUE, then dispatches
  // it like a parsed option. GENERATED decides whether the explicit record is marked.
  generate_option(opt_index, arg, value, lang_mask, &decoded);
  return dispatch_option(settings, explicit_settings, &decoded, lang_mask, kind, location,
                         dispatch, generated, context);
}

void read_cmdline_option(option_settings *settings, option_settings *explicit_settings,
                         const parsed_option *decoded, location_t location, uint32_t lang_mask,
                         const option_dispatch *dispatch, diag_context *context)
{
  // The decoder's warning about the option as written comes first, even when the option is then
  // dropped or rejected.
  if (decoded->warning_text)
    warning_at(location, 0, decoded->warning_text, decoded->original_text);

  size_t opt_index = decoded->option_index;
  if (opt_index == OPTION_CODE_UNKNOWN) {
    // The driver's hook decides whether an unknown option is reported here; false keeps it silent.
    if (dispatch->on_unknown(decoded))
      error_at(location, "unrecognized command-line option %qs", decoded->argument);
    return;
  }
  if (opt_index == OPTION_CODE_IGNORED)
    return;
  if (opt_index == OPTION_CODE_REMOVED) {
    // A removed switch is warned about only when its decoded value is nonzero; otherwise it is
    // dropped silently.
    if (decoded->value)
      warning_at(location, 0, "switch %qs is no longer supported", decoded->original_text);
    return;
  }
  VQ_ASSERT(opt_index < OPTION_COUNT);

  int errors = decoded->error_bits;
  if (errors) {
    // cmdline_handle_error reports the first problem it recognises. A wrong language is left to
    // the driver's hook, and any remaining error bit is an internal error.
    if (cmdline_handle_error(location, option_table[opt_index], decoded->original_text,
                             decoded->argument, errors, lang_mask))
      return;
    if (errors & OPTION_ERROR_WRONG_LANGUAGE) {
      dispatch->on_wrong_language(decoded, lang_mask);
      return;
    }
    internal_error("option %qs has unreported errors 0x%x", decoded->original_text, errors);
  }

  // kind_unspecified classifies nothing, and generated false marks the explicit record. A false
  // result means a handler refused the option.
  if (!dispatch_option(settings, explicit_settings, decoded, lang_mask, kind_unspecified, location,
                       dispatch, false, context))
    error_at(location, "unrecognized command-line option %qs", decoded->original_text);
}

// The error of control_warning_option's argument, as decoding would have
// recorded it.
static void report_warning_argument(location_t location, size_t opt_index, const char *arg,
                                    int error, uint32_t lang_mask)
{
  const option_descriptor &o = option_table[opt_index];
  // Rebuilds the option as written, for example option text "-Wexample=" with argument "3" gives
  // "-Wexample=3", so the error names what was meant.
  const char *written = arg ? option_text_concat(o.text, arg, nullptr) : o.text;
  cmdline_handle_error(location, o, written, arg, error, lang_mask);
}

void control_warning_option(size_t opt_index, int kind, const char *arg, bool imply,
                            location_t location, uint32_t lang_mask,
                            const option_dispatch *dispatch, option_settings *settings,
                            option_settings *explicit_settings, diag_context *context)
{
  VQ_ASSERT(opt_index < OPTION_COUNT);
  const option_descriptor *o = &option_table[opt_index];
  // Follows one level of alias, taking the alias's fixed argument when it has one. An alias of an
  // ignored or removed option classifies nothing.
  if (o->alias_index != OPTION_COUNT) {
    VQ_ASSERT(!(o->property_bits & (OPTION_PROP_SEPARATE_ALIAS | OPTION_PROP_NEGATIVE_ALIAS)));
    if (o->alias_argument)
      arg = o->alias_argument;
    opt_index = o->alias_index;
    if (opt_index == OPTION_CODE_IGNORED || opt_index == OPTION_CODE_REMOVED)
      return;
    VQ_ASSERT(opt_index < OPTION_COUNT);
    o = &option_table[opt_index];
  }

  // The diagnostic kind is applied whether or not the option is also switched on.
  if (context)
    classify_option(&context->m_classifier, context, static_cast<int>(opt_index), kind, location);
  if (!imply)
    return;
  // Only integer, size and enumeration options are switched on; other kinds get the classification
  // alone.
  if (o->store_kind != store_integer && o->store_kind != store_size && o->store_kind != store_enum)
    return;

  int64_t value = 1;
  // An empty argument counts as absent unless the option accepts a missing one.
  if (arg && *arg == '\0' && !(o->property_bits & OPTION_PROP_MISSING_OK))
    arg = nullptr;
  if ((o->class_flags & OPTION_TAKES_JOINED) && !arg) {
    cmdline_handle_error(location, *o, o->text, arg, OPTION_ERROR_MISSING_ARG, lang_mask);
    return;
  }
  // For example, argument "64" parses to 64, while an empty argument kept through
  // OPTION_PROP_MISSING_OK leaves 0. With OPTION_PROP_BYTE_SIZE the argument is parsed as a byte
  // size.
  if (arg && (o->property_bits & (OPTION_PROP_UINTEGER | OPTION_PROP_WIDE_VALUE))) {
    int err = 0;
    value = 0;
    if (*arg)
      value = static_cast<int64_t>(
          parse_integral_argument(arg, &err, (o->property_bits & OPTION_PROP_BYTE_SIZE) != 0));
    if (err) {
      report_warning_argument(location, opt_index, arg, OPTION_ERROR_BAD_UNSIGNED, lang_mask);
      return;
    }
  }
  // An enumeration argument becomes its value. The argument passed on becomes the table's spelling
  // of that value for LANG_MASK when one exists.
  if (arg && o->store_kind == store_enum) {
    const option_enum_value *values = option_enums[o->enum_index].values;
    int v;
    if (find_enum_value_row(values, arg, 0, &v, lang_mask) < 0) {
      report_warning_argument(location, opt_index, arg, OPTION_ERROR_BAD_ENUM, lang_mask);
      return;
    }
    value = v;
    const char *canonical;
    if (enum_value_spelling(values, &canonical, v, lang_mask))
      arg = canonical;
  }
  // Dispatched as not generated, so the switched-on option counts as set by the user and its
  // explicit twin is marked.
  dispatch_generated_option(settings, explicit_settings, opt_index, arg, value, lang_mask, kind,
                            location, dispatch, false, context);
}
