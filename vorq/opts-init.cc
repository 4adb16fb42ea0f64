// The first step of a settings record's life: the option obstack and the
// copy of the default image.
#include "vorq/options.h"

#include <cstring>

#include "util/block-pool.h"
#include "util/check.h"

obstack option_obstack;

void setup_option_obstack()
{
  obstack_start(&option_obstack, BLOCK_POOL_BLOCK_SIZE, 0, block_pool_chunk_alloc, block_pool_chunk_free);
}

// Interim until the target option hooks exist: the target starts with no
// default target flags and no unwind tables by default.
static const int target_default_flags = 0;
static const bool target_unwind_tables_default = false;

static void set_int(option_settings *s, size_t opt_index, int value)
{
  uint16_t offset = option_table[opt_index].value_offset;
  VQ_ASSERT(offset != OPTION_NO_VALUE_OFFSET);
  memcpy(reinterpret_cast<char *>(s) + offset, &value, sizeof value);
}

void init_options_struct(option_settings *settings, option_settings *explicit_settings)
{
  VQ_ASSERT(option_obstack.m_chunk_size != 0);
  *settings = default_settings;
  if (explicit_settings)
    memset(static_cast<void *>(explicit_settings), 0, sizeof *explicit_settings);
  set_int(settings, OPT_fshort_enums, 2);
  set_int(settings, OPT_fsigned_char, 0);
  settings->target_flags = target_default_flags;
  set_int(settings, OPT_funwind_tables, target_unwind_tables_default);
}
