// Maintainer dumps of the global line table: the statistics of how location
// space and map memory are spent, and the whole location space with the
// source text of every line.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "line-map.h"

// Installed by the diagnostics, which report the dump's remarks about a
// location as notes; without them a remark is written to the dump's stream.
extern void (*location_note_handler)(location_t loc, const char *format, va_list *args);

// To standard error; an absent line table counts as an empty one.
void print_line_table_statistics();
// Nothing when there is no line table.
void dump_location_info(FILE *stream);
