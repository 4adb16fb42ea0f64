// The final pass over a settings record once every option is handled: make
// the settings agree with each other and report combinations that cannot
// work.  Also the recorded command line and the producer string.
#include <cstring>

#include "util/alloc.h"
#include "vorq-config.h"
#include "util/check.h"
#include "vorq/diagnostic.h"
#include "vorq/options.h"
#include "vorq/opts-debug.h"
#include "vorq/opts-levels.h"
#include "vorq/opts-parsers.h"
#include "vorq/target-option-hooks.h"

// Set when -fhardened chose the stack protector.
static bool stack_protector_set_by_hardened;

// An option's variable read as a number: enumerations through their
// accessor, texts and lists as whether they are set; 0 without a variable.
static int64_t get(const option_settings *settings, size_t opt_index)
{
  // option_value_address gives the variable's place in the record, or null; the const_cast only
  // lets the shared lookup run, and nothing is written through it.
  const void *address = option_value_address(opt_index, const_cast<option_settings *>(settings));
  if (!address)
    return 0;
  const option_descriptor &o = option_table[opt_index];
  switch (o.store_kind) {
  case store_enum:
    return option_enums[o.enum_index].get_value(address);
  case store_string:
  case store_deferred: {
    const void *pointer;
    // The slot holds a pointer, so any set text or list reads as 1; given() then counts any
    // explicit text as given.
    memcpy(&pointer, address, sizeof pointer);
    return pointer != nullptr;
  }
  default:
    // Every other kind is an integer, read at the width chosen by the WIDE_VALUE property.
    return load_option_integer(address, (o.property_bits & OPTION_PROP_WIDE_VALUE) != 0);
  }
}

// Writes a number into an option's variable; an option without one keeps
// nothing to write.
static void set(option_settings *settings, size_t opt_index, int64_t value)
{
  void *address = option_value_address(opt_index, settings);
  if (!address)
    return;
  const option_descriptor &o = option_table[opt_index];
  // Texts and lists have no numeric form, so set must never be called for them.
  VQ_ASSERT(o.store_kind != store_string && o.store_kind != store_deferred);
  if (o.store_kind == store_enum)
    option_enums[o.enum_index].set_value(address, static_cast<int>(value));
  else
    save_option_integer(address, (o.property_bits & OPTION_PROP_WIDE_VALUE) != 0, value);
}

static bool given(const option_settings *explicit_settings, size_t opt_index)
{
  // With a null explicit record no option counts as given, and set_unless_explicit then always
  // writes.
  return explicit_settings && get(explicit_settings, opt_index) != 0;
}

static void set_unless_explicit(option_settings *settings, const option_settings *explicit_settings,
                                size_t opt_index, int64_t value)
{
  if (!given(explicit_settings, opt_index))
    set(settings, opt_index, value);
}

// CodeView is judged on the process-wide settings, as the debug module
// keeps it.
static bool dwarf_or_codeview(const option_settings *settings)
{
  return uses_dwarf_debug(settings) || uses_codeview_debug();
}

const char *sanitize_name_for_flags(const option_settings *settings, uint32_t bits)
{
  // A row matches when every one of its flags is enabled and it covers all of bits; the first such
  // row in sanitize_names wins.
  uint32_t enabled = static_cast<uint32_t>(settings->flag_sanitize);
  for (const sanitize_name &row : sanitize_names)
    if ((row.flag & ~enabled) == 0 && (row.flag & bits) == bits)
      return row.name;
  return nullptr;
}

void report_conflicting_sanitizer_options(const option_settings *settings, location_t location,
                                          uint32_t left, uint32_t right)
{
  uint32_t enabled = static_cast<uint32_t>(settings->flag_sanitize);
  // Nothing is reported unless both sides have at least one enabled bit.
  if (!(enabled & left) || !(enabled & right))
    return;
  const char *left_name = sanitize_name_for_flags(settings, enabled & left);
  const char *right_name = sanitize_name_for_flags(settings, enabled & right);
  // Each side is a non-empty subset of the enabled bits, and some row is required to name it.
  VQ_ASSERT(left_name && right_name);
  error_at(location, "%<-fsanitize=%s%> is incompatible with %<-fsanitize=%s%>", left_name,
           right_name);
}

static void check_sanitizers(option_settings *s, const option_settings *e, location_t location)
{
  uint32_t enabled = static_cast<uint32_t>(s->flag_sanitize);
  if (!(enabled & (SANITIZE_USER_ADDRESS | SANITIZE_KERNEL_ADDRESS))) {
    if (enabled & 0x4000000)
      error_at(location, "%<-fsanitize=pointer-compare%> must be combined with "
                         "%<-fsanitize=address%> or %<-fsanitize=kernel-address%>");
    if (enabled & 0x8000000)
      error_at(location, "%<-fsanitize=pointer-subtract%> must be combined with "
                         "%<-fsanitize=address%> or %<-fsanitize=kernel-address%>");
  }

  static const uint32_t conflicts[][2] = {
    {0x8, SANITIZE_ADDRESS},         {0x8, 0x10000000},
    {0x10, 0x8},                     {0x10000000, SANITIZE_ADDRESS},
    {0x20000000, 0x40000000},        {SANITIZE_USER_ADDRESS, SANITIZE_KERNEL_ADDRESS},
  };
  // Each pair is reported only when both of its sides are enabled.
  for (const auto &pair : conflicts)
    report_conflicting_sanitizer_options(s, location, pair[0], pair[1]);

  uint32_t recover = static_cast<uint32_t>(s->flag_sanitize_recover);
  for (const sanitize_name &row : sanitize_names)
    if ((recover & row.flag) && !row.can_recover)
      error_at(location, "%<-fsanitize-recover=%s%> is not supported", row.name);
  // The parser already reported a trapping vptr check.
  uint32_t trap = static_cast<uint32_t>(s->flag_sanitize_trap);
  for (const sanitize_name &row : sanitize_names)
    if ((trap & row.flag) && !row.can_trap && strcmp(row.name, "vptr") != 0)
      error_at(location, "%<-fsanitize-trap=%s%> is not supported", row.name);

  if (enabled & 0x180400)
    set(s, OPT_fdelete_null_pointer_checks, 0);
  if (enabled & ~uint32_t(0x10 | 0x100)) {
    set(s, OPT_faggressive_loop_optimizations, 0);
    if (enabled & 0x20000002)
      set_unless_explicit(s, e, OPT_fsanitize_address_use_after_scope, 1);
  }
  // When use-after-scope is on, stack reuse is always forced to 0. If the user gave -fstack-reuse
  // explicitly, an error is reported as well.
  if (get(s, OPT_fsanitize_address_use_after_scope) && get(s, OPT_fstack_reuse_) != 0) {
    if (given(e, OPT_fstack_reuse_))
      error_at(location,
               "%<-fsanitize-address-use-after-scope%> requires %<-fstack-reuse=none%> option");
    set(s, OPT_fstack_reuse_, 0);
  }
  if ((enabled & SANITIZE_USER_ADDRESS) && get(s, OPT_fxel_tm))
    sorry_here("transactional memory is not supported with %<-fsanitize=address%>");
  if ((enabled & SANITIZE_KERNEL_ADDRESS) && get(s, OPT_fxel_tm))
    sorry_here("transactional memory is not supported with %<-fsanitize=kernel-address%>");
}

// Switches off an option that live patching cannot have, or reports it when
// the user asked for it.
static void live_patching_off(option_settings *s, const option_settings *e, size_t opt_index,
                              const char *with, location_t location)
{
  // An option that was given and is still on is reported and left on. Any other option is switched
  // off silently. For example, an explicit -fipa-icf at level 2 gives an error, while a default-on
  // -fipa-icf becomes 0.
  if (given(e, opt_index) && get(s, opt_index)) {
    if (opt_index == OPT_fipa_modref)
      error_at(location, "%<-fipa-modref%> is incompatible with %qs", with);
    else
      error_at(location, "%qs is incompatible with %qs", option_table[opt_index].text, with);
    return;
  }
  set(s, opt_index, 0);
}

static void control_options_for_live_patching(option_settings *s, const option_settings *e,
                                              int64_t level, location_t location)
{
  // Level 1 also switches off the static_only list; level 2 switches off only the both list.
  VQ_ASSERT(level == 1 || level == 2);
  static const size_t static_only[] = {OPT_fipa_cp_clone, OPT_fipa_sra, OPT_fpartial_inlining,
                                       OPT_fipa_cp};
  static const size_t both[] = {
    OPT_fwhole_program,  OPT_fipa_pta,          OPT_fipa_reference,  OPT_fipa_ra,
    OPT_fipa_icf,        OPT_fipa_icf_functions, OPT_fipa_icf_variables, OPT_fipa_bit_cp,
    OPT_fipa_vrp,        OPT_fipa_pure_const,   OPT_fipa_modref,     OPT_fipa_reference_addressable,
    OPT_fipa_stack_alignment,
  };
  if (level == 1)
    for (size_t opt : static_only)
      live_patching_off(s, e, opt, "-flive-patching=inline-only-static", location);
  for (size_t opt : both)
    live_patching_off(s, e, opt, "-flive-patching=inline-only-static|inline-clone", location);
}

// Exception unwinding that the partitioning of hot and cold code cannot use.
static bool troublesome_unwind(unwind_info_kind kind)
{
  // Targets may answer with kinds of their own beyond the named ones.
  return kind == UNWIND_INFO_SJLJ || static_cast<int>(kind) >= 4;
}

void check_reorder_partition_support(option_settings *s, const option_settings *e,
                                     location_t location)
{
  // The target hook decides the unwind kind from the current settings, and troublesome_unwind
  // classifies it.
  unwind_info_kind unwind = target_option_hooks.unwind_info_kind_for(s);
  bool trouble = troublesome_unwind(unwind);
  struct check {
    bool applies;
    const char *note;
  };
  const check checks[] = {
    {get(s, OPT_fexceptions) && get(s, OPT_freorder_blocks_and_partition) && trouble,
     "%<-freorder-blocks-and-partition%> does not work with exceptions on this architecture"},
    {get(s, OPT_funwind_tables) && !target_option_hooks.unwind_tables_by_default &&
         get(s, OPT_freorder_blocks_and_partition) && trouble,
     "%<-freorder-blocks-and-partition%> does not support unwind info on this architecture"},
    {get(s, OPT_freorder_blocks_and_partition) &&
         (!target_option_hooks.named_sections ||
          (get(s, OPT_funwind_tables) && target_option_hooks.unwind_tables_by_default &&
           trouble)),
     "%<-freorder-blocks-and-partition%> does not work on this architecture"},
  };
  // A check that switched partitioning off leaves nothing for the next one.
  for (size_t i = 0; i < sizeof checks / sizeof checks[0]; i++) {
    if (!checks[i].applies || !get(s, OPT_freorder_blocks_and_partition))
      continue;
    // The note is issued only when partitioning was asked for explicitly; a default-on
    // partitioning is dropped silently. Either way, plain block reordering is switched on in its
    // place.
    if (given(e, OPT_freorder_blocks_and_partition))
      inform(location, checks[i].note);
    set(s, OPT_freorder_blocks_and_partition, 0);
    set(s, OPT_freorder_blocks, 1);
  }
}

static void finish_dump_base(option_settings *s)
{
  // dump_base_name_prefixed makes this run at most once per record. A base without '/' gets the
  // dump directory put before it with no separator, so dumpdir "out/" and dumpbase "a" give
  // "out/a". The new text lives on the option obstack.
  if (!s->opt_dumpbase || s->dump_base_name_prefixed)
    return;
  if (!strchr(s->opt_dumpbase, '/') && s->opt_dumpdir)
    s->opt_dumpbase = option_text_concat(s->opt_dumpdir, s->opt_dumpbase, nullptr);
  s->dump_base_name_prefixed = 1;
}

static void finish_position_independence(option_settings *s)
{
  // flag_opts_finished makes a second finish pass skip this, since the -1 values are already
  // resolved by then.
  if (s->flag_opts_finished)
    return;
  // An undecided PIE becomes 0 when PIC was decided, otherwise 2 under -fhardened and 0 without
  // it. A non-zero PIE is copied into PIC. For example, -fhardened alone gives PIE 2 and PIC 2,
  // and flag_shlib stays 0.
  if (get(s, OPT_fPIE) == -1)
    set(s, OPT_fPIE, get(s, OPT_fPIC) != -1 ? 0 : get(s, OPT_fhardened) ? 2 : 0);
  if (get(s, OPT_fPIE))
    set(s, OPT_fPIC, get(s, OPT_fPIE));
  else if (get(s, OPT_fPIC) == -1)
    set(s, OPT_fPIC, 0);
  if (get(s, OPT_fPIC) && !get(s, OPT_fPIE))
    s->flag_shlib = 1;
  s->flag_opts_finished = 1;
}

static void finish_stack_protector(option_settings *s)
{
  int64_t protector = get(s, OPT_fstack_protector);
  // An undecided protector takes 3 under -fhardened, and the static flag records that choice; any
  // other value set next to -fhardened gives a warning.
  if (protector == -1) {
    bool hardened = get(s, OPT_fhardened) != 0;
    set(s, OPT_fstack_protector, hardened ? 3 : 0);
    if (hardened)
      stack_protector_set_by_hardened = true;
  } else if (get(s, OPT_fhardened) && protector != 3) {
    warning_at(0, OPT_Whardened,
               "%<-fstack-protector-strong%> is not enabled by %<-fhardened%> because it was "
               "specified on the command line");
  }
}

static void finish_lto(option_settings *s, const option_settings *e, location_t location)
{
  if (!get(s, OPT_flto_))
    return;
  // With LTO, whole-program is switched off. Fat objects are forced on when the linker plugin was
  // explicitly disabled and fat objects are off; the error is added only when the fat-objects
  // option was itself given.
  s->flag_generate_lto = 1;
  set(s, OPT_fwhole_program, 0);
  if (!get(s, OPT_ffat_lto_objects) && given(e, OPT_fuse_linker_plugin) &&
      !get(s, OPT_fuse_linker_plugin)) {
    if (given(e, OPT_ffat_lto_objects))
      error_at(location, "%<-fno-fat-lto-objects%> are supported only with linker plugin");
    set(s, OPT_ffat_lto_objects, 1);
  }
  if (get(s, OPT_gsplit_dwarf)) {
    inform(location, "%<-gsplit-dwarf%> is not supported with LTO, disabling");
    set(s, OPT_gsplit_dwarf, 0);
  }
}

static void finish_split_stack(option_settings *s, const option_settings *e, location_t location)
{
  if (get(s, OPT_fsplit_stack) == -1)
    set(s, OPT_fsplit_stack, 0);
  // The hook is asked only when split stack is on; a refusal turns it back off after the error.
  if (get(s, OPT_fsplit_stack) && !target_option_hooks.split_stack_supported(true, s)) {
    error_at(location, "%<-fsplit-stack%> is not supported by this compiler configuration");
    set(s, OPT_fsplit_stack, 0);
  }
  if (!get(s, OPT_freorder_blocks_and_partition))
    return;
  // Without split stack, partitioning keeps on and function reordering defaults on. With split
  // stack, partitioning is dropped unless it was given explicitly.
  if (!get(s, OPT_fsplit_stack)) {
    set_unless_explicit(s, e, OPT_freorder_functions, 1);
  } else if (!given(e, OPT_freorder_blocks_and_partition)) {
    set(s, OPT_freorder_blocks_and_partition, 0);
  } else {
    set_unless_explicit(s, e, OPT_freorder_functions, 1);
  }
}

static void finish_live_patching(option_settings *s, const option_settings *e, location_t location)
{
  // Any non-zero level goes to control_options_for_live_patching, which asserts it is 1 or 2.
  int64_t level = get(s, OPT_flive_patching_);
  bool lto = get(s, OPT_flto_) != 0;
  if (level == 1 && lto)
    sorry_here("live patching (with %qs) is not supported with LTO", "inline-only-static");
  if (get(s, OPT_fvtable_verify_) && lto)
    sorry_here("vtable verification is not supported with LTO");
  if (level)
    control_options_for_live_patching(s, e, level, location);
}

static void finish_complex_method(option_settings *s, const option_settings *e)
{
  // Limited range gives 0 and Fortran rules give 1; the Fortran check comes second, so it wins
  // when both are on. An explicit -fno- form of either restores flag_default_complex_method.
  if (get(s, OPT_fcx_limited_range))
    s->flag_complex_method = 0;
  else if (given(e, OPT_fcx_limited_range))
    s->flag_complex_method = s->flag_default_complex_method;
  if (get(s, OPT_fcx_fortran_rules))
    s->flag_complex_method = 1;
  else if (given(e, OPT_fcx_fortran_rules))
    s->flag_complex_method = s->flag_default_complex_method;
}

static bool selective_scheduling(const option_settings *s)
{
  return get(s, OPT_fselective_scheduling) || get(s, OPT_fselective_scheduling2);
}

static void finish_debug_info(option_settings *s, const option_settings *e, location_t location)
{
  // gtoggle is cleared first so that a later pass does not flip the level back. Debug on goes to
  // level 0; debug off goes to level 2, with write_symbols set to 2 when none was chosen.
  if (get(s, OPT_gtoggle)) {
    set(s, OPT_gtoggle, 0);
    if (s->debug_info_level) {
      s->debug_info_level = 0;
    } else {
      s->debug_info_level = 2;
      if (s->write_symbols == 0)
        s->write_symbols = 2;
    }
  }

  bool useful_debug = s->debug_info_level >= 2 && dwarf_or_codeview(s);
  // Statement frontiers default on only when optimizing, with useful debug info and without
  // selective scheduling.
  set_unless_explicit(s, e, OPT_gstatement_frontiers,
                      s->optimize != 0 && useful_debug && !selective_scheduling(s));

  if (!useful_debug) {
    // The warning is issued only when the user explicitly asked for tracking with value 1; all
    // three tracking options are cleared either way.
    bool asked = (given(e, OPT_fvar_tracking) && get(s, OPT_fvar_tracking) == 1) ||
                 (given(e, OPT_fvar_tracking_uninit) && get(s, OPT_fvar_tracking_uninit) == 1);
    if (asked)
      warning_at(0, 0,
                 s->debug_info_level < 2
                     ? "variable tracking requested, but useless unless producing debug info"
                     : "variable tracking requested, but not supported by this debug format");
    set(s, OPT_fvar_tracking, 0);
    set(s, OPT_fvar_tracking_assignments, 0);
    set(s, OPT_fvar_tracking_uninit, 0);
  }

  // Without explicit values, uninit tracking follows var tracking, and assignment tracking follows
  // it only when selective scheduling is off.
  set_unless_explicit(s, e, OPT_fvar_tracking_uninit, get(s, OPT_fvar_tracking));
  set_unless_explicit(s, e, OPT_fvar_tracking_assignments,
                      get(s, OPT_fvar_tracking) && !selective_scheduling(s));
  if (get(s, OPT_fvar_tracking_assignments_toggle))
    set(s, OPT_fvar_tracking_assignments, !get(s, OPT_fvar_tracking_assignments));
  if (get(s, OPT_fvar_tracking_assignments) && !get(s, OPT_fvar_tracking)) {
    set(s, OPT_fvar_tracking, -1);
    set(s, OPT_fvar_tracking_assignments, -1);
  }
  if (get(s, OPT_fvar_tracking_assignments) && selective_scheduling(s))
    warning_at(location, 0, "var-tracking-assignments changes selective scheduling");
}

// The order of the steps matters. PIE is resolved before the protector. finish_lto may clear
// -gsplit-dwarf before it is read for pubnames. check_sanitizers may clear stack reuse. Partition
// support is checked last, after finish_split_stack has had its say.
void finish_option_settings(option_settings *s, option_settings *e, location_t location)
{
  finish_dump_base(s);

  // With unit-at-a-time off, anchors are always cleared, with an error only when they were
  // explicitly on. A toplevel reorder of 1 always gives an error and is cleared.
  if (!get(s, OPT_funit_at_a_time)) {
    if (get(s, OPT_fsection_anchors) && given(e, OPT_fsection_anchors))
      error_at(location, "section anchors must be disabled when unit-at-a-time is disabled");
    set(s, OPT_fsection_anchors, 0);
    if (get(s, OPT_ftoplevel_reorder) == 1) {
      error_at(location, "toplevel reorder must be disabled when unit-at-a-time is disabled");
      set(s, OPT_ftoplevel_reorder, 0);
    }
  }
  if (get(s, OPT_fself_test_))
    set(s, OPT_fsyntax_only, 1);
  if (get(s, OPT_fxel_tm) && get(s, OPT_fnon_call_exceptions))
    sorry_here("transactional memory is not supported with non-call exceptions");

  // This is computed after the block above, so anchors it cleared no longer count as explicit. At
  // -O0 a toplevel reorder of 2 drops both unless anchors were asked for, and a reorder of 0
  // rejects explicit anchors.
  bool explicit_anchors = get(s, OPT_fsection_anchors) && given(e, OPT_fsection_anchors);
  if (s->optimize == 0 && get(s, OPT_ftoplevel_reorder) == 2) {
    if (!explicit_anchors) {
      set(s, OPT_ftoplevel_reorder, 0);
      set(s, OPT_fsection_anchors, 0);
    }
  } else if (get(s, OPT_ftoplevel_reorder) == 0) {
    if (explicit_anchors)
      error_at(location, "section anchors must be disabled when toplevel reorder is disabled");
    set(s, OPT_fsection_anchors, 0);
  }

  if (get(s, OPT_fhardened)) {
    // Under -fhardened the auto-variable initialisation defaults to 2; an explicit different value
    // is kept and gives a warning.
    if (!given(e, OPT_ftrivial_auto_var_init_))
      set(s, OPT_ftrivial_auto_var_init_, 2);
    else if (get(s, OPT_ftrivial_auto_var_init_) != 2)
      warning_at(location, OPT_Whardened,
                 "%<-ftrivial-auto-var-init=zero%> is not enabled by %<-fhardened%> because it "
                 "was specified on the command line");
  }

  finish_position_independence(s);
  finish_stack_protector(s);

  if (s->optimize == 0) {
    set(s, OPT_Winline, 0);
    set(s, OPT_finline, 1);
  }
  if (s->optimize == 0 || s->optimize_debug)
    set_unless_explicit(s, e, OPT_funreachable_traps, 1);
  if (!get(s, OPT_fsel_sched_pipelining))
    set(s, OPT_fsel_sched_pipelining_outer_loops, 0);
  if (get(s, OPT_fconserve_stack)) {
    // Both parameters are set only when not given, so an explicit value still wins under
    // -fconserve-stack.
    set_unless_explicit(s, e, OPT__param_large_stack_frame_, 100);
    set_unless_explicit(s, e, OPT__param_large_stack_frame_growth_, 40);
  }

  finish_lto(s, e, location);
  finish_split_stack(s, e, location);
  // The pubnames variable is written as a narrow integer through its address, after finish_lto has
  // cleared split DWARF for LTO.
  if (get(s, OPT_gsplit_dwarf))
    save_option_integer(option_value_address(OPT_gxel_pubnames, s), false, 2);

  check_sanitizers(s, e, location);
  finish_live_patching(s, e, location);

  // Complete unrolling may grow the code by default when unrolling or peeling is on, or at -O3 and
  // above.
  set_unless_explicit(s, e, OPT_funroll_completely_grow_size,
                      get(s, OPT_funroll_loops) || get(s, OPT_fpeel_loops) || s->optimize > 2);
  finish_complex_method(s, e);
  // At -O2 an explicit vectorization option without an explicit cost model sets the cost model to
  // -2.
  if (s->optimize == 2 &&
      (given(e, OPT_ftree_loop_vectorize) || given(e, OPT_ftree_vectorize)) &&
      !given(e, OPT_fvect_cost_model_))
    set(s, OPT_fvect_cost_model_, -2);

  finish_debug_info(s, e, location);

  // Syntax-only is read after -fself-test may have set it above.
  if (get(s, OPT_fsyntax_only)) {
    s->write_symbols = 0;
    set(s, OPT_fprofile, 0);
  }
  // A warning flag at -1 is not decided yet, which is not on.
  if (get(s, OPT_Wstrict_flex_arrays) > 0 && get(s, OPT_fstrict_flex_arrays_) == 0) {
    set(s, OPT_Wstrict_flex_arrays, 0);
    warning_at(0, 0, "%<-Wstrict-flex-arrays%> is ignored when %<-fstrict-flex-arrays%> is not "
                     "present");
  }
  // Runs last so that it sees partitioning as finish_split_stack left it.
  check_reorder_partition_support(s, e, location);
}

bool fast_math_in_effect(const option_settings *s)
{
  // All conditions must hold, including an excess-precision value of exactly 1; any one failing
  // means fast math is not in effect.
  return !get(s, OPT_ftrapping_math) && get(s, OPT_funsafe_math_optimizations) &&
         get(s, OPT_ffinite_math_only) && !get(s, OPT_fsigned_zeros) && !get(s, OPT_fmath_errno) &&
         get(s, OPT_fexcess_precision_) == 1;
}

bool fast_math_in_effect_for_snapshot(const optimization_snapshot *snapshot)
{
  // The same five flags are checked as in fast_math_in_effect, with no excess-precision test.
  return !snapshot->flag_trapping_math && snapshot->flag_unsafe_math_optimizations &&
         snapshot->flag_finite_math_only && !snapshot->flag_signed_zeros &&
         !snapshot->flag_errno_math;
}

// Options that do not change the code made, left out of the recorded line.
static const size_t unrecorded_options[] = {
  OPT____,
  OPT__output_pch,
  OPT__sysroot_,
  OPT_D,
  OPT_I,
  OPT_L,
  OPT_U,
  OPT_d,
  OPT_dumpbase,
  OPT_dumpbase_ext,
  OPT_dumpdir,
  OPT_fcanon_prefix_map,
  OPT_fchecking,
  OPT_fchecking_,
  OPT_fcompare_debug,
  OPT_fdebug_prefix_map_,
  OPT_fdiagnostics_color_,
  OPT_fdiagnostics_format_,
  OPT_fdiagnostics_show_caret,
  OPT_fdiagnostics_show_event_links,
  OPT_fdiagnostics_show_highlight_colors,
  OPT_fdiagnostics_show_labels,
  OPT_fdiagnostics_show_line_numbers,
  OPT_fdiagnostics_show_location_,
  OPT_fdiagnostics_show_option,
  OPT_ffile_prefix_map_,
  OPT_fltrans_output_list_,
  OPT_fmacro_prefix_map_,
  OPT_fpreprocessed,
  OPT_fprofile_prefix_map_,
  OPT_frecord_vorq_switches,
  OPT_fresolution_,
  OPT_fverbose_asm,
  OPT_grecord_vorq_switches,
  OPT_nostdinc,
  OPT_nostdinc__,
  OPT_o,
  OPT_quiet,
  OPT_v,
  OPT_version,
  OPT_w,
};

// The text an option contributes to the recorded line, or null.
static const char *recorded_text(const parsed_option &d)
{
  // Indices past the option table have no descriptor and are never recorded.
  if (d.option_index >= OPTION_COUNT)
    return nullptr;
  for (size_t opt : unrecorded_options)
    if (d.option_index == opt)
      return nullptr;
  // -flto with any argument is recorded as the bare "-flto", before the not-recorded class flag is
  // checked.
  if (d.option_index == OPT_flto_)
    return "-flto";
  if (option_table[d.option_index].class_flags & OPTION_NOT_RECORDED)
    return nullptr;
  // The option is classified by its canonical spelling but recorded with the text the user wrote.
  const char *word = d.canonical_form[0];
  VQ_ASSERT(word && word[0] == '-');
  // Preprocessor, warning and include options, and dumps.
  if (word[1] == 'M' || word[1] == 'W' || word[1] == 'i')
    return nullptr;
  if (word[1] == 'f' && strncmp(word + 2, "dump", 4) == 0)
    return nullptr;
  return d.original_text;
}

char *gen_command_line_string(const parsed_option *options, unsigned count)
{
  // The first pass sums each text's length plus one. That covers the separators, which number one
  // fewer than the texts, and the terminator. For "-O2" and "-g" it sums 7, the buffer holds 8,
  // and the result is "-O2 -g". With no texts it is an empty string.
  size_t length = 0;
  for (unsigned i = 0; i < count; i++)
    if (const char *text = recorded_text(options[i]))
      length += strlen(text) + 1;
  char *line = static_cast<char *>(alloc_or_die(length + 1));
  char *end = line;
  for (unsigned i = 0; i < count; i++) {
    const char *text = recorded_text(options[i]);
    if (!text)
      continue;
    if (end != line)
      *end++ = ' ';
    size_t n = strlen(text);
    memcpy(end, text, n);
    end += n;
  }
  *end = '\0';
  return line;
}

char *producer_string(const char *language, const parsed_option *options, unsigned count)
{
  char *line = gen_command_line_string(options, count);
  // The caller owns the heap result. With an empty recorded line, the string ends in a space after
  // the version.
  char *producer = concat_strings(language, " ", VORQ_VERSION_STRING, " ", line, nullptr);
  free(line);
  return producer;
}
