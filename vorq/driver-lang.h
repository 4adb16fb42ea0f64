// The language module's hooks: exactly one module (C++ or Fortran) is
// compiled into each driver, and the command-line processing and the link
// step call it.
#pragma once

#include "vorq/opts-handle.h"

#include <cstdint>

void lang_specific_driver(parsed_option **options, uint32_t *count, int *added_libraries);
int lang_specific_before_link();
// Output slots the module needs beyond one per input.
int lang_extra_outfile_count();
