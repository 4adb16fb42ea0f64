/*
 * Fixture for source-quoting tests. SetUp makes the test folder, a global line table with the
 * parameter's range bits, and a diagnostics context with quoting on. map_source and map_missing
 * add files to the line table. at, span and range make locations in the most recently mapped file,
 * so a file must be mapped before they are called. quote renders into a fresh printer, while
 * show_on_context renders on the context's own printer and empties it.
 */
#include "support/quote-fixture.h"

#include <algorithm>

#include "support/diagnostics.h"
#include "support/run.h"
#include "util/alloc.h"

void quote_test::SetUp()
{
  program_test::SetUp();
  // The line table is installed before diagnostics start.
  m_lines = new test_line_table(GetParam());
  start_test_diagnostics("vorqxx");
  options().m_enabled = true;
}

void quote_test::TearDown()
{
  // The context is finished while the line table it may still consult exists; only then is the
  // table deleted.
  if (active_diag_context->m_printer)
    finish_context(active_diag_context);
  delete m_lines;
  m_lines = nullptr;
  program_test::TearDown();
}

static void map_lines(line_map_set *set, const char *path, uint32_t lines, unsigned widest)
{
  linemap_add(set, LC_ENTER, 0, path, 1);
  // Room for columns well past the end of the text, as fix-its use.
  unsigned hint = widest + 2 < 100 ? 100 : widest + 2;
  for (uint32_t line = 1; line <= lines; line++)
    linemap_line_start(set, line, hint);
  // Columns of the last line stay inside this file's map.
  linemap_position_for_column(set, hint - 1);
}

const char *quote_test::map_source(const std::string &name, const std::string &content)
{
  // m_paths is a deque, so earlier strings stay in place and their c_str pointers, handed to the
  // line maps, remain valid.
  m_paths.push_back(work_path(name));
  write_file(m_paths.back(), content);
  uint32_t count = 0;
  size_t widest = 0;
  // "a\nb" counts 2 lines. "a\n" counts 1, because start then equals the size. Empty content
  // counts 0, which is raised to 1 below.
  for (size_t start = 0; start < content.size(); count++) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos)
      end = content.size();
    widest = std::max(widest, end - start);
    start = end + 1;
  }
  map_lines(lines(), m_paths.back().c_str(), std::max(count, 1u), unsigned(widest));
  return m_paths.back().c_str();
}

const char *quote_test::map_missing(const std::string &name, uint32_t lines)
{
  m_paths.push_back(work_path(name));
  // A fixed width of 80 gives a hint of 100.
  map_lines(this->lines(), m_paths.back().c_str(), lines, 80);
  return m_paths.back().c_str();
}

location_t quote_test::at(uint32_t line, int column)
{
  // The maps may split a file; the last of its maps starting at or before
  // the line holds it.
  const ordinary_map *map = nullptr;
  for (uint32_t i = 0; i < lines()->ordinary_maps.used; i++) {
    const ordinary_map *candidate = LINEMAPS_ORDINARY_MAP_AT(lines(), i);
    // file_name is matched by pointer against the string that was passed to linemap_add, not by
    // its text.
    if (candidate->file_name == m_paths.back().c_str() && candidate->first_line <= line)
      map = candidate;
  }
  return linemap_position_for_line_and_column(lines(), map, line, unsigned(column));
}

location_t quote_test::span(uint32_t line, int start, int finish, int caret)
{
  return range(line, start, line, finish, line, caret);
}

location_t quote_test::range(uint32_t start_line, int start, uint32_t finish_line, int finish,
                             uint32_t caret_line, int caret)
{
  // The caret, start and finish are each turned into a point location before being combined.
  location_t c = at(caret_line, caret);
  location_t s = at(start_line, start);
  location_t f = at(finish_line, finish);
  return make_location(c, s, f);
}

std::string quote_test::quote(rich_location &richloc, int kind, quote_effects *effects)
{
  pp_printer pp;
  // The fresh printer copies the context's colour settings so that the quote is coloured the same
  // way.
  pp.m_show_color = context()->m_printer->m_show_color;
  pp.m_highlight_colors = context()->m_printer->m_highlight_colors;
  quote_source_lines(context(), &richloc, kind, &pp, effects);
  return pp_formatted_text(&pp);
}

std::string quote_test::show_on_context(rich_location &richloc, int kind)
{
  pp_printer *pp = context()->m_printer;
  show_locus_if_changed(context(), &richloc, kind, nullptr, nullptr);
  std::string text = pp_formatted_text(pp);
  // Discarding the output leaves the context's printer empty for the next call.
  pp_discard_output(pp);
  return text;
}

label_string test_label::get_text(int range_index) const
{
  // Records each request; asking for ranges 0 and then 2 leaves "02".
  m_asked += std::to_string(range_index);
  // Hands over an owned copy through take; a null text gives an empty label.
  return m_text ? label_string::take(strdup_or_die(m_text)) : label_string{};
}

// {"a", "b"} gives "a\nb\n".
std::string join_rows(std::initializer_list<std::string> rows)
{
  std::string text;
  for (const std::string &row : rows)
    text += row + "\n";
  return text;
}
