/*
 * Sets up diagnostics for tests that report at real source locations: start_test_diagnostics
 * replaces any live context, and source_reports_test writes source files to the work folder and
 * maps them into its own line table so that at() can build locations in them. The maps identify a
 * file by the pointer to its name, so paths live in a deque, whose push_back keeps references to
 * earlier elements valid.
 */
#include "support/diagnostics.h"

#include <algorithm>

#include "support/run.h"
#include "vorq/diagnostic.h"
#include "vorq/driver.h"

void start_test_diagnostics(const char *program_name, int option_count)
{
  set_diagnostic_program_name(program_name);
  // A context with a printer is still live from an earlier test, so it is finished before being
  // initialised again.
  if (active_diag_context->m_printer)
    finish_context(active_diag_context);
  init_context(active_diag_context, option_count);
}

void source_reports_test::SetUp()
{
  program_test::SetUp();
  // Diagnostics start only after the base fixture is set up, and TearDown undoes the two in
  // reverse order.
  start_test_diagnostics("vorqxx");
}

void source_reports_test::TearDown()
{
  if (active_diag_context->m_printer)
    finish_context(active_diag_context);
  program_test::TearDown();
}

int source_reports_test::map_source(const std::string &name, const std::string &content,
                                    bool system_header)
{
  m_paths.push_back(work_path(name));
  write_file(m_paths.back(), content);
  // A final line without a newline still counts: "a\nb" and "a\nb\n" both give 2 lines, and empty
  // content gives 1.
  uint32_t lines = uint32_t(std::count(content.begin(), content.end(), '\n'));
  if (content.empty() || content.back() != '\n')
    lines++;
  // The third argument flags a system header; the file name pointer passed here is the one
  // set_includer and at compare against.
  linemap_add(&m_lines.set, LC_ENTER, system_header ? 1 : 0, m_paths.back().c_str(), 1);
  for (uint32_t line = 1; line <= lines; line++)
    linemap_line_start(&m_lines.set, line, 100);
  // Columns of the last line stay inside this file's map.
  m_lines.column(100);
  int file = int(m_paths.size()) - 1;
  set_includer(file, 0);
  return file;
}

void source_reports_test::set_includer(int file, location_t where)
{
  for (uint32_t i = 0; i < m_lines.set.ordinary_maps.used; i++) {
    const ordinary_map *map = LINEMAPS_ORDINARY_MAP_AT(&m_lines.set, i);
    // This is a pointer comparison, so only maps made from this path's c_str match; each of a
    // file's maps is updated.
    if (map->file_name == m_paths[size_t(file)].c_str())
      linemap_set_includer(&m_lines.set, map->start_location, where);
  }
}

location_t source_reports_test::at(int file, uint32_t line, unsigned column)
{
  // The line maps may split a file; the last of its maps that starts at or
  // before the line holds it.
  const ordinary_map *map = nullptr;
  for (uint32_t i = 0; i < m_lines.set.ordinary_maps.used; i++) {
    const ordinary_map *candidate = LINEMAPS_ORDINARY_MAP_AT(&m_lines.set, i);
    if (candidate->file_name == m_paths[file].c_str() && candidate->first_line <= line)
      map = candidate;
  }
  return linemap_position_for_line_and_column(&m_lines.set, map, line, column);
}
