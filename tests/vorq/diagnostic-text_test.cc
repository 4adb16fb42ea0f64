// The location texts of text reports over real line maps: columns in bytes
// or display columns, and the header line of a quoted span; diagrams shown
// between reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/diagnostics.h"
#include "util/alloc.h"
#include "vorq/diagnostic-diagram.h"
#include "vorq/diagnostic-text.h"
#include "vorq/diagnostic.h"

namespace {

using TextLocations = source_reports_test;

TEST_F(TextLocations, ColumnsCountBytesOrDisplayColumns)
{
  // "smile " and a 4-byte emoji two columns wide: 10 bytes, 8 columns.
  int smile = map_source("smile.c", "smile \xf0\x9f\x98\x82\n\tx = 1;\n");
  std::string file = path_of(smile);
  struct Case {
    const char *name;
    int unit, first_column, tab_width;
    uint32_t line;
    unsigned column;
    const char *want;
  };
  static const Case cases[] = {
    {"bytes", COLUMN_UNIT_BYTE, 1, 8, 1, 10, ":1:10:"},
    {"display", COLUMN_UNIT_DISPLAY, 1, 8, 1, 10, ":1:8:"},
    {"bytes from 0", COLUMN_UNIT_BYTE, 0, 8, 1, 10, ":1:9:"},
    {"display from 0", COLUMN_UNIT_DISPLAY, 0, 8, 1, 10, ":1:7:"},
    {"display before the emoji", COLUMN_UNIT_DISPLAY, 1, 8, 1, 6, ":1:6:"},
    {"after a tab", COLUMN_UNIT_DISPLAY, 1, 8, 2, 2, ":2:9:"},
    {"after a tab of 4", COLUMN_UNIT_DISPLAY, 1, 4, 2, 2, ":2:5:"},
    {"tab in bytes", COLUMN_UNIT_BYTE, 1, 8, 2, 2, ":2:2:"},
    {"no column", COLUMN_UNIT_DISPLAY, 1, 8, 2, 0, ":2:"},
  };
  diag_context *ctx = active_diag_context;
  ctx->m_print_column = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ctx->m_column_measure = c.unit;
    ctx->m_first_column = c.first_column;
    ctx->m_tab_width = c.tab_width;
    EXPECT_EQ(captured_stderr([&] { error_at(at(smile, c.line, c.column), "e"); }),
              file + c.want + " error: e\n");
  }
}

TEST_F(TextLocations, DisplayColumnsOfAnUnreadableFileAreByteColumns)
{
  int gone = map_source("gone.c", "\t\xc3\xa9\xc3\xa9x;\n");
  ASSERT_EQ(remove(path_of(gone)), 0);
  diag_context *ctx = active_diag_context;
  ctx->m_print_column = true;
  EXPECT_EQ(captured_stderr([&] { warning_at(at(gone, 1, 6), 0, "w"); }),
            std::string(path_of(gone)) + ":1:6: warning: w\n");
  EXPECT_EQ(column_for_location(ctx, {path_of(gone), 1, 0, nullptr, false}), -1);
}

TEST_F(TextLocations, SpanHeaderIsTheLocationOnALineOfItsOwn)
{
  int src = map_source("src.c", "a\nb\nint value;\n");
  diag_context *ctx = active_diag_context;
  ASSERT_EQ(ctx->span_header_hook, plain_span_header);
  std::string file = path_of(src);
  struct Case {
    const char *name;
    location_t loc;
    bool print_column, color;
    std::string want;
  };
  const Case cases[] = {
    {"line and column", at(src, 3, 7), true, false, file + ":3:7:\n"},
    {"line only", at(src, 3, 7), false, false, file + ":3:\n"},
    {"coloured", at(src, 3, 7), true, true, "\033[01m\033[K" + file + ":3:7:\033[m\033[K\n"},
    {"built-in", 1, true, false, "<built-in>:\n"},
    {"no location", 0, true, false, "vorqxx:\n"},
  };
  unsetenv("VORQ_COLORS");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ctx->m_print_column = c.print_column;
    init_diagnostic_colors(ctx, c.color ? COLOUR_ALWAYS : COLOUR_NEVER);
    ctx->span_header_hook(ctx, expand_location(c.loc));
    EXPECT_EQ(pp_formatted_text(ctx->m_printer), c.want);
    pp_discard_output(ctx->m_printer);
  }
}

}  // namespace

namespace {

// A report, a diagram and another report through the text format.
std::string report_around_diagram(const diagnostic_diagram &diagram)
{
  return captured_stderr([&] {
    error_at(0, "before");
    emit_diagram(active_diag_context, diagram);
    error_at(0, "after");
  });
}

TEST(TextDiagrams, DiagramRowsStandIndentedBetweenBlankLines)
{
  start_test_diagnostics("vorqxx");
  diag_context *ctx = active_diag_context;
  text_art::style_registry reg;
  text_art::canvas drawing(text_art::cell_size{4, 3}, reg);
  drawing.put_text(text_art::cell_pos{0, 0}, text_art::styled_string(reg, "ab"));
  drawing.put_text(text_art::cell_pos{1, 2}, text_art::styled_string(reg, "\033[01mc\033[m"));
  diagnostic_diagram diagram(drawing, "a drawing");

  set_text_art_charset(ctx, ART_CHARSET_ASCII);
  EXPECT_EQ(report_around_diagram(diagram),
            "vorqxx: error: before\n\n  ab\n  \n   c\n\nvorqxx: error: after\n");

  // The rows carry their styles when the printer shows colour.
  ctx->m_printer->m_show_color = true;
  std::string coloured = report_around_diagram(diagram);
  EXPECT_NE(coloured.find("\n  ab\n  \n   \033[00;01m\033[Kc\033[00m\033[K\n\n"), std::string::npos)
    << coloured;
  ctx->m_printer->m_show_color = false;

  // Without a theme diagrams are not shown.
  set_text_art_charset(ctx, ART_CHARSET_NONE);
  EXPECT_EQ(report_around_diagram(diagram), "vorqxx: error: before\nvorqxx: error: after\n");
}

TEST(TextDiagrams, ThePrinterPrefixIsKeptOffTheRowsAndPutBack)
{
  start_test_diagnostics("vorqxx");
  diag_context *ctx = active_diag_context;
  set_text_art_charset(ctx, ART_CHARSET_UNICODE);
  text_art::style_registry reg;
  text_art::canvas drawing(text_art::cell_size{2, 1}, reg);
  drawing.put_text(text_art::cell_pos{0, 0}, text_art::styled_string(reg, "xy"));
  diagnostic_diagram diagram(drawing, "xy");
  pp_replace_prefix(ctx->m_printer, strdup_or_die("P: "));
  EXPECT_EQ(captured_stderr([&] { emit_diagram(ctx, diagram); }), "\n  xy\n\n");
  ASSERT_NE(ctx->m_printer->m_prefix_text, nullptr);
  EXPECT_STREQ(ctx->m_printer->m_prefix_text, "P: ");
}

}  // namespace
