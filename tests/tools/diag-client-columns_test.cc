// Where a quote puts its carets, underlines and fix-it marks, and which
// column a report's header, JSON, SARIF and "fix-it:" lines give, on lines
// holding tabs, wide characters, zero-width characters (combining marks,
// variation selectors, joiners) and bytes that are not UTF-8. The expected
// columns come from python's Unicode data (tests/tools/display-columns.py),
// never from the product's own width tables.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"

namespace {

struct column_span {
  int first;
  int last;
};

// What the checker says about one source line.
struct measured_line {
  std::string row;  // the line as quoted, tabs expanded, trailing blanks dropped
  int first_nonblank = 0;
  int last_nonblank = 0;
  std::vector<column_span> spans;  // one per byte column asked for
};

// A line to measure at a tab width, and the byte columns to measure there.
struct measure_request {
  std::string line;
  int tab;
  std::vector<int> byte_columns;
};

std::string to_hex(const std::string &bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char ch : bytes) {
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  return hex.empty() ? "-" : hex;
}

std::string from_hex(const std::string &hex)
{
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

class QuoteColumns : public program_test {
protected:
  run_result client(std::vector<std::string> args, std::string extra_output = "")
  {
    run_options options;
    options.args = std::move(args);
    if (!extra_output.empty())
      options.env.push_back({"VORQ_EXTRA_DIAGNOSTIC_OUTPUT", extra_output});
    return run(build_path("tests/tools/diag-client"), options);
  }

  // Every request measured by one run of the checker.
  std::vector<measured_line> measure(const std::vector<measure_request> &requests)
  {
    std::string text;
    for (const measure_request &r : requests) {
      text += std::to_string(r.tab) + " " + to_hex(r.line);
      for (int column : r.byte_columns)
        text += " " + std::to_string(column);
      text += "\n";
    }
    write_file(work_path("requests"), text);
    std::string command = "python3 " + source_path("tests/tools/display-columns.py") + " '" +
                          work_path("requests") + "'";
    std::vector<measured_line> result;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
      ADD_FAILURE() << "cannot run " << command;
      return result;
    }
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe))
      out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    size_t start = 0;
    for (const measure_request &r : requests) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos)
        break;
      std::istringstream words(out.substr(start, end - start));
      start = end + 1;
      measured_line m;
      std::string row;
      words >> row >> m.first_nonblank >> m.last_nonblank;
      m.row = from_hex(row == "-" ? "" : row);
      column_span span;
      while (words >> span.first >> span.last)
        m.spans.push_back(span);
      EXPECT_EQ(m.spans.size(), r.byte_columns.size()) << r.line;
      m.spans.resize(r.byte_columns.size(), {0, 0});
      result.push_back(m);
    }
    EXPECT_EQ(result.size(), requests.size()) << out;
    result.resize(requests.size());
    return result;
  }
};

// ---------------------------------------------------------------------------
// The reported cases, byte for byte.

TEST_F(QuoteColumns, ReportedMisplacedMarks)
{
  write_file(work_path("cjk.c"), "日本語 = x;\n");
  // "áb = é;" with both accents as combining marks.
  write_file(work_path("comb.c"), "int e;\na\xcc\x81" "b = e\xcc\x81;\n");
  write_file(work_path("emoji.c"), "a😂b;\n");
  write_file(work_path("tab.c"), "\t\ty\t= 2;\n");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string want_err;
    std::string extra_output;
  };
  const Case cases[] = {
      {"a range ending on a wide character covers it",
       {"file", "cjk.c", "error", "1:1-1:7", "m"},
       "cjk.c:1: error: m\n 日本語 = x;\n ^~~~~~\n"},
      {"a range ending on a combining mark adds no column",
       {"file", "comb.c", "error", "2:8-2:9", "m"},
       "comb.c:2: error: m\n a\xcc\x81" "b = e\xcc\x81;\n      ^\n"},
      {"a replacement of wide characters is dashed whole",
       {"file", "cjk.c", "error", "1:13", "m", "replace", "1:1-1:7", "X"},
       "cjk.c:1: error: m\n 日本語 = x;\n          ^\n ------\n X\n"},
      {"a removal of a wide character is dashed whole",
       {"file", "cjk.c", "error", "1:13", "m", "remove", "1:4"},
       "cjk.c:1: error: m\n 日本語 = x;\n          ^\n   --\n"},
      {"a removal of an emoji is dashed whole",
       {"file", "emoji.c", "error", "1:7", "m", "remove", "1:2"},
       "emoji.c:1: error: m\n a😂b;\n     ^\n  --\n"},
      {"a replacement starting on a tab starts at the tab's first column",
       {"--tab-width=4", "file", "tab.c", "error", "1:3", "m", "replace", "1:4-1:5", "=="},
       "tab.c:1: error: m\n         y   = 2;\n         ^\n          ----\n          ==\n"},
      {"the header's column of a tab is the caret's",
       {"--tab-width=4", "--columns", "file", "tab.c", "error", "1:4", "m"},
       "tab.c:1:10: error: m\n         y   = 2;\n          ^~~\n"},
      {"fix-it lines in display columns start at the tab's first column",
       {"--tab-width=4", "file", "tab.c", "error", "1:3", "m", "replace", "1:4-1:5", "=="},
       "tab.c:1: error: m\n         y   = 2;\n         ^\n          ----\n          ==\n"
       "fix-it:\"tab.c\":{1:10-1:14}:\"==\"\n",
       "fixits-v2"},
      {"fix-it lines in display columns end past a wide character",
       {"file", "cjk.c", "error", "1:13", "m", "remove", "1:7"},
       "cjk.c:1: error: m\n 日本語 = x;\n          ^\n     --\n"
       "fix-it:\"cjk.c\":{1:5-1:7}:\"\"\n",
       "fixits-v2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    run_result r = client(c.args, c.extra_output);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, 1);
  }
}

// A location on a tab has one column in every output: the tab's first.
TEST_F(QuoteColumns, StructuredFormatsAgreeWithTheCaretOnATab)
{
  write_file(work_path("tab.c"), "\t\ty\t= 2;\n");
  // The caret and the hint's start on the tab, the hint's next location on
  // the blank after the '='.
  run_result json = client({"--tab-width=4", "--no-json-formatting", "--format=json", "file",
                            "tab.c", "error", "1:4", "m", "replace", "1:4-1:5", "=="});
  for (const char *want : {"\"caret\": {\"file\": \"tab.c\", \"line\": 1, \"display-column\": 10, "
                           "\"byte-column\": 4, \"column\": 10}",
                           "\"start\": {\"file\": \"tab.c\", \"line\": 1, \"display-column\": 10, "
                           "\"byte-column\": 4, \"column\": 10}",
                           "\"next\": {\"file\": \"tab.c\", \"line\": 1, \"display-column\": 14, "
                           "\"byte-column\": 6, \"column\": 14}"})
    EXPECT_NE(json.err.find(want), std::string::npos) << want << "\n" << json.err;

  // The region covers the tab's three columns; the hint's region the tab
  // and the '=' after it.
  run_result sarif = client({"--tab-width=4", "--no-json-formatting", "--format=sarif-stderr",
                             "file", "tab.c", "error", "1:4", "m", "replace", "1:4-1:5", "=="});
  for (const char *want : {"\"region\": {\"startLine\": 1, \"startColumn\": 10, \"endColumn\": 13}",
                           "\"deletedRegion\": {\"startLine\": 1, \"startColumn\": 10, "
                           "\"endColumn\": 14}"})
    EXPECT_NE(sarif.err.find(want), std::string::npos) << want << "\n" << sarif.err;
}

// ---------------------------------------------------------------------------
// Every mark against columns from the Unicode data.

// One report: its primary location (a caret, or a range with the caret at
// its start) and at most one fix-it hint, all on line 1.
struct mark_case {
  std::string what;
  std::string line;
  int tab;
  int caret;
  int finish;  // the primary range's finish, or 0 for the caret alone
  std::string fix;  // "replace", "remove", "insert-before" or ""
  int fix_start;
  int fix_finish;
  std::string fix_text;
};

std::string point(int column)
{
  return "1:" + std::to_string(column);
}

std::vector<mark_case> mark_cases()
{
  std::vector<mark_case> cases;
  // Tabs of every width from 1 to 8, before text and between text.
  const std::string tabs = "\t\ty\t= 2;";
  for (int tab = 1; tab <= 8; tab++) {
    std::string at = " at tab width " + std::to_string(tab);
    cases.push_back({"caret on a tab" + at, tabs, tab, 4, 0, "", 0, 0, ""});
    cases.push_back({"caret on a leading tab" + at, tabs, tab, 2, 0, "", 0, 0, ""});
    cases.push_back({"range from a tab" + at, tabs, tab, 4, 7, "", 0, 0, ""});
    cases.push_back({"replacement of a tab" + at, tabs, tab, 3, 0, "replace", 4, 5, "=="});
    cases.push_back({"removal of a leading tab" + at, tabs, tab, 3, 0, "remove", 2, 2, ""});
    cases.push_back({"insertion before a tab" + at, tabs, tab, 3, 0, "insert-before", 4, 4, "X"});
  }
  // Wide characters, named by their first or by their last byte.
  const std::string cjk = "日本語 = x;";
  cases.push_back({"range ending on the first byte of a CJK character", cjk, 8, 1, 7, "", 0, 0, ""});
  cases.push_back({"range ending on the last byte of a CJK character", cjk, 8, 1, 9, "", 0, 0, ""});
  cases.push_back({"caret on a CJK character", cjk, 8, 4, 0, "", 0, 0, ""});
  cases.push_back({"caret inside a CJK character", cjk, 8, 5, 0, "", 0, 0, ""});
  cases.push_back({"replacement of CJK characters", cjk, 8, 13, 0, "replace", 4, 7, "X"});
  cases.push_back({"removal of a CJK character", cjk, 8, 13, 0, "remove", 7, 7, ""});
  cases.push_back({"insertion before a CJK character", cjk, 8, 13, 0, "insert-before", 4, 4, "Y"});
  // Combining marks: "áb = é;" and a base with two marks.
  const std::string marks = "a\xcc\x81" "b = e\xcc\x81;";
  cases.push_back({"range ending on a combining mark", marks, 8, 8, 9, "", 0, 0, ""});
  cases.push_back({"range ending past a combining mark", marks, 8, 4, 11, "", 0, 0, ""});
  cases.push_back({"caret on a combining mark", marks, 8, 9, 0, "", 0, 0, ""});
  cases.push_back({"removal of a letter and its mark", marks, 8, 11, 0, "remove", 8, 10, ""});
  cases.push_back({"replacement ending on a mark", marks, 8, 11, 0, "replace", 1, 2, "o"});
  const std::string two_marks = "x = o\xcc\x88\xcc\xb1 + 1;";
  cases.push_back({"range over a letter with two marks", two_marks, 8, 5, 8, "", 0, 0, ""});
  cases.push_back({"removal of the second mark", two_marks, 8, 1, 0, "remove", 8, 9, ""});
  // Emoji with a variation selector and joined by a zero-width joiner.
  const std::string emoji = "s = \"\xe2\x9d\xa4\xef\xb8\x8f \xf0\x9f\x91\xa8\xe2\x80\x8d"
                            "\xf0\x9f\x91\xa9\xf0\x9f\x98\x82\";";
  // Bytes: '"' 5, U+2764 6-8, U+FE0F 9-11, ' ' 12, U+1F468 13-16,
  // U+200D 17-19, U+1F469 20-23, U+1F602 24-27, '"' 28.
  cases.push_back({"range ending on a variation selector", emoji, 8, 6, 9, "", 0, 0, ""});
  cases.push_back({"range ending on a joiner", emoji, 8, 13, 17, "", 0, 0, ""});
  cases.push_back({"range over a joined sequence", emoji, 8, 13, 20, "", 0, 0, ""});
  cases.push_back({"caret on an emoji after a joiner", emoji, 8, 20, 0, "", 0, 0, ""});
  cases.push_back({"caret on a joiner", emoji, 8, 17, 0, "", 0, 0, ""});
  cases.push_back({"replacement of an emoji", emoji, 8, 1, 0, "replace", 24, 24, "ok"});
  cases.push_back({"removal of a joined sequence", emoji, 8, 1, 0, "remove", 13, 20, ""});
  cases.push_back({"removal of a heart and its selector", emoji, 8, 1, 0, "remove", 6, 9, ""});
  // Bytes that are not UTF-8 take one column each.
  const std::string bad = "a\xff\x80" "b = \xe6\x97z \xf0\x9f\x98;";
  cases.push_back({"range over invalid bytes", bad, 8, 2, 3, "", 0, 0, ""});
  cases.push_back({"caret on a truncated sequence", bad, 8, 8, 0, "", 0, 0, ""});
  cases.push_back({"range ending in a truncated sequence", bad, 8, 4, 9, "", 0, 0, ""});
  cases.push_back({"replacement of invalid bytes", bad, 8, 1, 0, "replace", 2, 3, "x"});
  cases.push_back({"removal of a truncated sequence", bad, 8, 1, 0, "remove", 12, 14, ""});
  // Past the end of the line each byte column is one display column.
  cases.push_back({"insertion past the end", cjk, 8, 1, 0, "insert-before", 16, 16, ";"});
  return cases;
}

TEST_F(QuoteColumns, MarksSitOnTheColumnsOfTheUnicodeData)
{
  const std::vector<mark_case> cases = mark_cases();
  std::vector<measure_request> requests;
  for (const mark_case &c : cases)
    requests.push_back(
        {c.line, c.tab, {c.caret, c.finish ? c.finish : c.caret, c.fix_start, c.fix_finish}});
  const std::vector<measured_line> measured = measure(requests);
  for (size_t i = 0; i < cases.size(); i++) {
    const mark_case &c = cases[i];
    const measured_line &m = measured[i];
    SCOPED_TRACE(c.what);
    write_file(work_path("t.c"), c.line + "\n");
    column_span caret = m.spans[0];
    column_span range = {caret.first, m.spans[1].last};

    std::vector<std::string> args = {"--columns", "--tab-width=" + std::to_string(c.tab), "file",
                                     "t.c", "error"};
    args.push_back(c.finish ? point(c.caret) + "-" + point(c.finish) : point(c.caret));
    args.push_back("m");
    if (!c.fix.empty()) {
      args.push_back(c.fix);
      args.push_back(c.fix_finish != c.fix_start ? point(c.fix_start) + "-" + point(c.fix_finish)
                                                 : point(c.fix_start));
      if (c.fix != "remove")
        args.push_back(c.fix_text);
    }

    std::string want = "t.c:1:" + std::to_string(caret.first) + ": error: m\n";
    want += " " + m.row + "\n ";
    // The caret on the first column of its character, tildes over the rest
    // of the range but not over leading or trailing blanks.
    for (int col = 1; col <= range.last || col <= caret.first; col++) {
      bool in_range = col >= range.first && col <= range.last;
      if (in_range && col == caret.first)
        want += '^';
      else if (in_range && col >= m.first_nonblank && col <= m.last_nonblank)
        want += '~';
      else
        want += ' ';
    }
    want += "\n";
    if (!c.fix.empty()) {
      int from = m.spans[2].first;
      std::string indent = " " + std::string(size_t(from - 1), ' ');
      if (c.fix != "insert-before") {
        int to = m.spans[3].last;
        bool underlined_alike = from == range.first && to == range.last;
        if (c.fix == "remove" || !underlined_alike)
          want += indent + std::string(size_t(to - from + 1), '-') + "\n";
      }
      if (!c.fix_text.empty())
        want += indent + c.fix_text + "\n";
    }

    run_result r = client(args);
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(r.exit_status, 1);
  }
}

}  // namespace
