// Painting into a canvas and printing it.

#include <cstdio>
#include <cstring>

#include "vorq/text-art/canvas.h"

namespace text_art {

// Every cell starts as an unstyled space with style id 0, which last_used_x treats as empty.
canvas::canvas(cell_size size, const style_registry &registry)
  : m_cells(size, styled_unichar(' ', false, 0)), m_registry(registry)
{
}

void canvas::put_text(cell_pos pos, const styled_string &text)
{
  for (const styled_unichar &u : text) {
    put_cell(pos, u);
    // The right-hand column of a double-width unit is skipped, not written, so it keeps whatever
    // it held before.
    pos.x += u.double_width_p() ? 2 : 1;
  }
}

void canvas::fill_rect(cell_rect rect, const styled_unichar &ch)
{
  for (int y = rect.get_top(); y < rect.get_next_y(); y++)
    for (int x = rect.get_left(); x < rect.get_next_x(); x++)
      put_cell(cell_pos{x, y}, ch);
}

void canvas::fill_debug()
{
  fill_rect(cell_rect{cell_pos{0, 0}, get_size()}, styled_unichar('*', false, 0));
}

int canvas::last_used_x(int y) const
{
  // Scans from the right. A space with a nonzero style, such as a coloured background, counts as
  // used, so it is still printed.
  for (int x = get_size().w - 1; x >= 0; x--) {
    const styled_unichar &u = get(cell_pos{x, y});
    if (u.get_code() != ' ' || u.get_style_id() != 0)
      return x;
  }
  return -1;
}

void canvas::emit_to_pp(pp_printer *pp, const char *line_start) const
{
  for (int y = 0; y < get_size().h; y++) {
    if (line_start)
      pp_string(pp, line_start);

    // Each row is built in its own printer, which copies the colour and URL settings so that the
    // row's escape sequences match the destination. The row is trimmed before it is appended.
    pp_printer row;
    row.m_show_color = pp->m_show_color;
    row.m_url_format = pp->m_url_format;
    // Each row starts from style 0. The change back to 0 at the end of the row keeps a style from
    // running into line_start or into the next row.
    unsigned cur_style_id = 0;
    int last = last_used_x(y);
    for (int x = 0; x <= last; x++) {
      // The right half of a double-width character prints nothing.
      if (x > 0 && get(cell_pos{x - 1, y}).double_width_p())
        continue;
      const styled_unichar &u = get(cell_pos{x, y});
      if (u.get_style_id() != cur_style_id) {
        m_registry.print_any_style_changes(&row, cur_style_id, u.get_style_id());
        cur_style_id = u.get_style_id();
      }
      pp_utf8_char(&row, u.get_code());
      if (u.emoji_variant_p())
        pp_utf8_char(&row, 0xFE0F);
    }
    m_registry.print_any_style_changes(&row, cur_style_id, 0);

    const char *text = pp_formatted_text(&row);
    const char *end = text + strlen(text);
    // Without colour no escape sequences are printed, so a trailing styled space comes out as a
    // plain space and is removed here.
    while (end > text && end[-1] == ' ')
      end--;
    output_buffer_append_r(pp, text, end);
    pp_line_break(pp);
  }
}

void canvas::dump_to_stderr(bool styled) const
{
  pp_printer pp;
  if (styled) {
    pp.m_show_color = true;
    pp.m_url_format = determine_url_format(COLOUR_AUTO);
  }
  emit_to_pp(&pp, nullptr);
  fprintf(stderr, "%s\n", pp_formatted_text(&pp));
}

}  // namespace text_art
