// The first step of a settings record's life: the option obstack and the
// copy of the default image.
#include "vorq/options.h"

#include <cstring>

#include "util/block-pool.h"
#include "util/check.h"
#include "vorq/target-option-hooks.h"

// Holds the process's single obstack for option text, handed out by option_obstack. A nonzero
// chunk size shows that setup_option_obstack has run, which init_options_struct asserts.
static obstack option_texts;

obstack &option_obstack()
{
  return option_texts;
}

void setup_option_obstack()
{
  obstack_start(&option_texts, BLOCK_POOL_BLOCK_SIZE, 0, block_pool_chunk_alloc,
                block_pool_chunk_free);
}

static void set_int(option_settings *s, size_t opt_index, int value)
{
  uint16_t offset = option_table[opt_index].value_offset;
  VQ_ASSERT(offset != OPTION_NO_VALUE_OFFSET);
  memcpy(reinterpret_cast<char *>(s) + offset, &value, sizeof value);
}

// Order matters here. The default image is copied first, and the fixed values and target flags
// then overwrite it. The target's init hook runs last, so it can change any of them. Zeroing the
// twin record means no option starts out as given.
void init_options_struct(option_settings *settings, option_settings *explicit_settings)
{
  VQ_ASSERT(option_texts.m_chunk_size != 0);
  *settings = default_settings;
  if (explicit_settings)
    memset(static_cast<void *>(explicit_settings), 0, sizeof *explicit_settings);
  set_int(settings, OPT_fshort_enums, 2);
  set_int(settings, OPT_fsigned_char, 0);
  settings->target_flags = target_option_hooks.default_flags;
  set_int(settings, OPT_funwind_tables, target_option_hooks.unwind_tables_by_default);
  target_option_hooks.init_settings(settings);
}
