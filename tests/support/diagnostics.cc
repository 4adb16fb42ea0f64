#include "support/diagnostics.h"

#include "vorq/diagnostic.h"
#include "vorq/driver.h"

void start_test_diagnostics(const char *program_name, int option_count)
{
  progname = program_name;
  if (active_diag_context->m_printer)
    finish_context(active_diag_context);
  init_context(active_diag_context, option_count);
}
