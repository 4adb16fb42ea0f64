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
    // Any byte of the emoji names the emoji, shown at its first column.
    {"display, first byte", COLUMN_UNIT_DISPLAY, 1, 8, 1, 7, ":1:7:"},
    {"display, last byte", COLUMN_UNIT_DISPLAY, 1, 8, 1, 10, ":1:7:"},
    {"past the emoji", COLUMN_UNIT_DISPLAY, 1, 8, 1, 11, ":1:9:"},
    {"bytes from 0", COLUMN_UNIT_BYTE, 0, 8, 1, 10, ":1:9:"},
    {"display from 0", COLUMN_UNIT_DISPLAY, 0, 8, 1, 7, ":1:6:"},
    {"display before the emoji", COLUMN_UNIT_DISPLAY, 1, 8, 1, 6, ":1:6:"},
    // A tab is shown at its first column, where the caret under it starts.
    {"on a tab", COLUMN_UNIT_DISPLAY, 1, 8, 2, 1, ":2:1:"},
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

namespace {

// ---------------------------------------------------------------------------
// Include chains.

class IncludeChains : public source_reports_test {
protected:
  void SetUp() override
  {
    source_reports_test::SetUp();
    m_main = map_source("main.c", "#include \"b.h\"\nint m;\n");
    m_b = map_source("b.h", "int b1;\nint b2;\nint b3; #include \"a.h\"\n");
    m_a = map_source("a.h", "int a1;\nint a2;\n");
    set_includer(m_b, at(m_main, 1, 1));
    set_includer(m_a, at(m_b, 3, 10));
  }

  std::string error(int file, uint32_t line, unsigned column)
  {
    return captured_stderr([&] { error_at(at(file, line, column), "e"); });
  }

  int m_main = 0, m_b = 0, m_a = 0;
};

TEST_F(IncludeChains, TheFirstReportInAFileNamesItsIncluders)
{
  active_diag_context->m_print_column = true;
  std::string main = path_of(m_main), b = path_of(m_b), a = path_of(m_a);
  EXPECT_EQ(error(m_a, 2, 5), "In file included from " + b + ":3:10,\n                 from " +
                                  main + ":1:\n" + a + ":2:5: error: e\n");
  // Once shown, a chain is not repeated: not in the same file, not after
  // going back to the main file, not for a file the chain went through.
  EXPECT_EQ(error(m_a, 1, 1), a + ":1:1: error: e\n");
  EXPECT_EQ(error(m_main, 2, 1), main + ":2:1: error: e\n");
  EXPECT_EQ(error(m_b, 1, 1), b + ":1:1: error: e\n");
  EXPECT_EQ(error(m_a, 1, 1), a + ":1:1: error: e\n");
}

TEST_F(IncludeChains, WithoutColumnsAndInColour)
{
  std::string main = path_of(m_main), b = path_of(m_b), a = path_of(m_a);
  EXPECT_EQ(error(m_b, 2, 1), "In file included from " + main + ":1:\n" + b + ":2: error: e\n");
  // A file reached by a chain shown only in part prints the rest.
  EXPECT_EQ(error(m_a, 1, 1), "In file included from " + b + ":3:\n" + a + ":1: error: e\n");

  start_test_diagnostics("vorqxx");
  unsetenv("VORQ_COLORS");
  init_diagnostic_colors(active_diag_context, COLOUR_ALWAYS);
  std::string bold = "\033[01m\033[K", stop = "\033[m\033[K";
  std::string chain = error(m_a, 1, 1);
  EXPECT_EQ(chain.substr(0, chain.find(a)), "In file included from " + bold + b + ":3" + stop +
                                                ",\n                 from " + bold + main + ":1" +
                                                stop + ":\n" + bold);
}

TEST_F(IncludeChains, ReportsWithoutAFileHaveNoChain)
{
  EXPECT_EQ(captured_stderr([] { error_at(0, "e"); }), "vorqxx: error: e\n");
  EXPECT_EQ(captured_stderr([] { error_at(1, "e"); }), "<built-in>: error: e\n");
}

// A module is named as imported, and a file included into one as "of module".
TEST_F(IncludeChains, ModulesAreImported)
{
  std::string main = path_of(m_main), b = path_of(m_b);
  location_t in_module = linemap_enter_module(&m_lines.set, at(m_main, 2, 1), "M");
  EXPECT_EQ(captured_stderr([&] { error_at(in_module, "e"); }),
            "In module imported at " + main + ":2:\nM: error: e\n");
  // A module is never counted as shown.
  EXPECT_EQ(captured_stderr([&] { error_at(in_module, "e"); }), "M: error: e\n");
  set_includer(m_b, in_module);
  EXPECT_EQ(captured_stderr([&] { error_at(at(m_b, 1, 1), "e"); }),
            "In module M, imported at " + main + ":2:\n" + b + ":1: error: e\n");
}

// ---------------------------------------------------------------------------
// Macro expansion notes.

class MacroNotes : public source_reports_test {
protected:
  void SetUp() override
  {
    source_reports_test::SetUp();
    active_diag_context->m_quote_options.m_enabled = true;
    active_diag_context->m_print_column = true;
    active_diag_context->text_finalizer_hook = finish_with_notes;
  }

  // The notes follow the quote, with the report's prefix off the printer.
  static void finish_with_notes(text_output_format *format, diag_record *record, int kind)
  {
    pp_printer *pp = format->m_context.m_printer;
    char *prefix = pp_release_prefix(pp);
    plain_text_finalizer(format, record, kind);
    macro_notes_finalizer(format, record);
    pp_replace_prefix(pp, prefix);
  }

  // A macro expanded at `use`, its tokens given as (spelling, definition).
  const macro_map *expand(const char **name, location_t use,
                          const std::vector<std::pair<location_t, location_t>> &tokens)
  {
    const macro_map *map = linemap_add_macro_map(&m_lines.set, reinterpret_cast<ident_node *>(name),
                                                 use, uint32_t(tokens.size()));
    for (size_t i = 0; i < tokens.size(); i++)
      linemap_add_macro_token(map, uint32_t(i), tokens[i].first, tokens[i].second);
    return map;
  }

  const char *m_square = "SQUARE";
  const char *m_twice = "TWICE";
};

const char macros[] = "#define SQUARE(x) ((x) * (x))\n"
                      "int a = SQUARE (y);\n";

TEST_F(MacroNotes, DefinitionOrExpansion)
{
  int src = map_source("m.c", macros);
  std::string file = path_of(src);
  const macro_map *map =
      expand(&m_square, at(src, 2, 9),
             {{at(src, 1, 19), at(src, 1, 19)}, {at(src, 2, 17), at(src, 1, 21)}});
  location_t from_body = map->start_location, from_argument = map->start_location + 1;
  const std::string definition = " #define SQUARE(x) ((x) * (x))\n";
  const std::string use = " int a = SQUARE (y);\n";
  // A token of the macro's body: where the macro was used.
  EXPECT_EQ(captured_stderr([&] { error_at(from_body, "e"); }),
            file + ":1:19: error: e\n" + definition + "                   ^\n" + file +
                ":2:9: note: in expansion of macro 'SQUARE'\n" + use + "         ^\n");
  // A token of an argument, spelled on another line than the body: the
  // place in the definition it took.
  EXPECT_EQ(captured_stderr([&] { error_at(from_argument, "e"); }),
            file + ":2:17: error: e\n" + use + "                 ^\n" + file +
                ":1:21: note: in definition of macro 'SQUARE'\n" + definition +
                "                     ^\n");
}

TEST_F(MacroNotes, ExpansionsInsideASystemHeaderHaveNone)
{
  int sys = map_source("sys.h", macros, true);
  const macro_map *map = expand(&m_square, at(sys, 2, 9), {{at(sys, 1, 19), at(sys, 1, 19)}});
  // A location in a system header's macro shows as its expansion point.
  EXPECT_EQ(captured_stderr([&] { error_at(map->start_location, "e"); }),
            std::string(path_of(sys)) + ":2:9: error: e\n int a = SQUARE (y);\n         ^\n");
}

TEST_F(MacroNotes, NothingOutsideMacros)
{
  int src = map_source("m.c", macros);
  EXPECT_EQ(captured_stderr([&] { error_at(at(src, 2, 5), "e"); }),
            std::string(path_of(src)) + ":2:5: error: e\n int a = SQUARE (y);\n     ^\n");
}

}  // namespace
