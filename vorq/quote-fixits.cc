// The fix-it rows of a quote: whole-line insertions before the source row,
// corrections (dashes under replaced text, new text under its columns) after
// the label rows.

#include "vorq/quote-fixits.h"

#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/input.h"

namespace quoting {

column_range::column_range(int start_, int finish_) : start(start_), finish(finish_)
{
  // A finish one below the start is the empty range of an insertion; any lower finish fails the
  // check.
  VQ_ASSERT_IN(start_ <= finish_ || finish_ == start_ - 1, "column_range");
}

// The display columns of the source a hint replaces: from the first column
// of its first character to the last column of the character before its
// next location, so that a tab, a wide character or an emoji is marked whole.
static column_range replaced_columns(source_file_cache &cache,
                                     const source_display_policy &policy, const fixit_hint *hint)
{
  expanded_location start = expand_location(hint->get_start_loc());
  expanded_location next = expand_location(hint->get_next_loc());
  return column_range(location_display_span(cache, start, policy).m_first,
                      location_display_column_after(cache, next, hint->insertion_p(), policy) - 1);
}

column_range get_affected_range(source_file_cache &cache, const source_display_policy &policy,
                                const fixit_hint *hint, cu_kind unit)
{
  // Byte columns come straight from the two locations: replacing bytes 5..7 has its next location
  // at byte 8 and gives 5..7, while a next location at the start's own column, say 5, gives the
  // empty range 5..4 that insertion_p reports.
  if (unit == CU_BYTES) {
    expanded_location start = expand_location(hint->get_start_loc());
    expanded_location next = expand_location(hint->get_next_loc());
    return column_range(start.column, next.column - 1);
  }
  return replaced_columns(cache, policy, hint);
}

column_range get_printed_columns(source_file_cache &cache, const source_display_policy &policy,
                                 const fixit_hint *hint)
{
  // The shown form starts at the replaced text and ends at whichever lies further right, the new
  // text or the replaced columns: replacing columns 10..12 with text 5 wide gives 10..14, and with
  // text 1 wide gives 10..12.
  column_range replaced = replaced_columns(cache, policy, hint);
  const unsigned char *text = reinterpret_cast<const unsigned char *>(hint->get_string());
  int text_finish = replaced.start + cpp_display_width(text, hint->text_length(), policy) - 1;
  return column_range(replaced.start,
                      text_finish > replaced.finish ? text_finish : replaced.finish);
}

correction::correction(column_range affected_bytes, column_range affected_columns,
                       column_range printed_columns, const char *new_text, size_t new_text_len,
                       const source_display_policy &policy)
    : m_affected_bytes(affected_bytes), m_affected_columns(affected_columns),
      m_printed_columns(printed_columns), m_display_cols(0), m_policy(policy)
{
  // Always a block, so that even an empty text can be printed.
  m_text.reserve(1, true);
  // The width is measured only after the text is in place, and add_hint measures it again whenever
  // it appends more.
  append(new_text, new_text_len);
  compute_display_cols();
}

correction::~correction()
{
  m_text.discard_storage();
}

void correction::compute_display_cols()
{
  m_display_cols =
      cpp_display_width(reinterpret_cast<const unsigned char *>(text()), byte_length(), m_policy);
}

void correction::append(const char *text, size_t count)
{
  // The combined length stays below 0x7fffffff, so the count also fits the unsigned argument of
  // safe_append.
  VQ_ASSERT_IN(count < 0x7fffffff - m_text.length(), "append");
  m_text.safe_append(text, unsigned(count));
}

void row_corrections::add_hint(const fixit_hint *hint)
{
  column_range affected_bytes = get_affected_range(m_file_cache, m_policy, hint, CU_BYTES);
  column_range affected_columns = get_affected_range(m_file_cache, m_policy, hint, CU_DISPLAY_COLS);
  column_range printed_columns = get_printed_columns(m_file_cache, m_policy, hint);

  if (!m_corrections.is_empty()) {
    correction *last = m_corrections.last();
    // The hints come sorted by their start.
    VQ_ASSERT_IN(affected_bytes.start >= last->m_affected_bytes.start, "add_hint");
    VQ_ASSERT_IN(printed_columns.start >= last->m_printed_columns.start, "add_hint");
    // Merging needs the shown forms to touch while the source edits do not overlap: if the last
    // correction replaces bytes 3..4 and is shown at 3..6, a hint starting at byte 6 and shown
    // from column 6 passes both tests (6 <= 6 and 4 <= 5).
    if (printed_columns.start <= last->m_printed_columns.finish &&
        last->m_affected_bytes.finish <= affected_bytes.start - 1) {
      byte_span line = m_file_cache.fetch_source_line(m_filename, int(m_row));
      // Without a fetchable line that reaches the byte before the new edit there is nothing to
      // fill the gap with, so the hint becomes a correction of its own.
      if (line && size_t(affected_bytes.start - 1) < line.length()) {
        // The source between the two edits joins them into one.
        size_t between = size_t(affected_bytes.start - 1 - last->m_affected_bytes.finish);
        // Byte columns count from 1 and the buffer from 0, so offset 4 is byte 5; in the example
        // one byte, 6 - 1 - 4, is copied.
        const char *between_text =
            reinterpret_cast<const char *>(line.get_buffer()) + last->m_affected_bytes.finish;
        last->append(between_text, between);
        last->append(hint->get_string(), hint->text_length());
        // The merged correction now spans both edits; its shown end moves by the width the
        // appended text added, so a width going from 2 to 5 moves a finish of 6 to 9.
        last->m_affected_bytes.finish = affected_bytes.finish;
        last->m_affected_columns.finish = affected_columns.finish;
        int old_display_cols = last->m_display_cols;
        last->compute_display_cols();
        last->m_printed_columns.finish += last->m_display_cols - old_display_cols;
        return;
      }
    }
  }
  // With no merge the hint gets its own correction, allocated here and held in m_corrections.
  m_corrections.safe_push(new correction(affected_bytes, affected_columns, printed_columns,
                                         hint->get_string(), hint->text_length(), m_policy));
}

bool layout::fixit_applies_p(const fixit_hint *hint, uint32_t row) const
{
  return hint->touches_line_p(m_line_table, m_exploc.file, int(row));
}

void layout::print_leading_fixits(uint32_t row)
{
  for (const fixit_hint *hint : m_fixit_hints) {
    // Only hints whose text ends in a newline print here, each as a whole line under a '+' margin,
    // and each must be an insertion.
    if (!hint->ends_in_newline_p() || !fixit_applies_p(hint, row))
      continue;
    VQ_ASSERT_IN(hint->insertion_p(), "print_leading_fixits");
    m_colorizer.set_normal_text();
    start_margin_line('+');
    m_colorizer.begin_state(STATE_FIXIT_INSERT);
    const char *text = hint->get_string();
    // The final byte, the newline, is left out because end_row breaks the line itself.
    for (size_t i = 0; i + 1 < hint->text_length(); i++)
      pp_char(m_pp, text[i]);
    end_row();
  }
}

// Whether a range on the row underlines exactly these display columns.
bool layout::range_underlines_exactly_p(uint32_t row, int start_col, int finish_col)
{
  for (const layout_range &range : m_layout_ranges)
    if (range.m_start.m_line == row && range.m_finish.m_line == row &&
        range.m_start.m_display_col == start_col && range.m_finish.m_display_col == finish_col)
      return true;
  return false;
}

static bool prints_something_p(const correction *c)
{
  // A replacement or deletion always prints, at least as dashes; an insertion prints only when it
  // has text.
  return !c->insertion_p() || c->byte_length() > 0;
}

void layout::print_trailing_fixits(uint32_t row)
{
  // The corrections follow the hint order, which add_hint requires to be sorted by start.
  row_corrections corrections(m_file_cache, m_policy, m_exploc.file, row);
  bool anything_shown = false;
  for (const fixit_hint *hint : m_fixit_hints)
    if (!hint->ends_in_newline_p() && fixit_applies_p(hint, row))
      corrections.add_hint(hint);
  for (unsigned i = 0; i < corrections.num_corrections(); i++)
    anything_shown |= prints_something_p(corrections.get_correction(i));
  // Insertions of nothing alone would leave a row of margin only.
  if (!anything_shown)
    return;

  start_margin_line(' ');
  // column is the display column the next character lands in, starting at the first one past the
  // horizontal offset.
  int column = m_x_offset_display + 1;
  for (unsigned i = 0; i < corrections.num_corrections(); i++) {
    const correction *c = corrections.get_correction(i);
    if (c->insertion_p()) {
      if (c->byte_length() == 0)
        continue;
      // A column already past the target ends the row and opens a new margin row, so an insertion
      // that would overlap earlier output moves down.
      advance_to_column(column, c->m_printed_columns.start, true);
      m_colorizer.begin_state(STATE_FIXIT_INSERT);
      pp_string_n(m_pp, c->text(), c->byte_length());
      m_colorizer.set_normal_text();
      column += c->m_display_cols;
      continue;
    }
    // Replaced text that the annotation line does not underline exactly,
    // and removed text always, is marked with dashes.
    const column_range &affected = c->m_affected_columns;
    if (!range_underlines_exactly_p(row, affected.start, affected.finish) ||
        c->byte_length() == 0) {
      advance_to_column(column, affected.start, true);
      m_colorizer.begin_state(STATE_FIXIT_DELETE);
      for (; column <= affected.finish; column++)
        pp_char(m_pp, '-');
      m_colorizer.set_normal_text();
    }
    // After dashes the column lies past affected.start, so advance_to_column opens a new row and
    // the new text appears under the dashes; an exactly underlined replacement prints its text on
    // this row.
    if (c->byte_length() > 0) {
      advance_to_column(column, affected.start, true);
      m_colorizer.begin_state(STATE_FIXIT_INSERT);
      pp_string_n(m_pp, c->text(), c->byte_length());
      m_colorizer.set_normal_text();
      column += c->m_display_cols;
    }
  }
  // end_row returns the colour to normal text before the line break, so no fix-it colour runs into
  // the next row.
  end_row();
}

}  // namespace quoting
