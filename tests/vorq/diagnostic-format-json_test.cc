// The JSON output formats, through the diagnostics client: the array of
// reports on standard error or in a file, groups as children, locations,
// fix-its, metadata and paths; every document parses strictly.
#include "vorq/diagnostic-format-json.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/backtrace-lines.h"
#include "support/fixture.h"
#include "support/run.h"
#include "support/structured-check.h"
#include "vorq/input.h"

namespace {

// In the third line, "  foo = bar.field;", column 3 is the 'f' of foo and column 5 is its last
// 'o'.
const char *const source_text = "int f (void)\n{\n  foo = bar.field;\n}\n";

// Every document the tests see, checked by the strict parser in one go when
// the program ends its tests.
std::vector<std::string> &seen_documents()
{
  // A function-local static is made on first use, so it exists whenever a test pushes to it and
  // until the environment's TearDown reads it, whatever order static objects start in.
  static std::vector<std::string> docs;
  return docs;
}

class JsonFormat : public program_test {
protected:
  // Every test starts with t.c in its work folder, which "file t.c" in the arguments refers to.
  void SetUp() override
  {
    program_test::SetUp();
    write_file(work_path("t.c"), source_text);
  }

public:
  // Runs the diag-client tool from the build with these arguments; the result carries its standard
  // output, standard error and exit status.
  run_result client(std::vector<std::string> args)
  {
    run_options options;
    options.args = std::move(args);
    return run(build_path("tests/tools/diag-client"), options);
  }

  // Queues a document for the strict parse when the run ends.
  void keep(const std::string &doc) { seen_documents().push_back(doc); }
};

// One client run: a label for the trace, the arguments, and the exact standard error and exit
// status expected.
struct Case {
  const char *what;
  std::vector<std::string> args;
  std::string want_err;
  int want_status;
};

// Calls the client through a member pointer, compares each case's whole standard error and its
// status, and requires empty standard output. It then queues the standard error for the strict
// parse, which works because in these cases standard error holds nothing but the document.
void check_cases(JsonFormat *test, const Case *cases, size_t n,
                 run_result (JsonFormat::*client)(std::vector<std::string>))
{
  for (size_t i = 0; i < n; i++) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    run_result r = (test->*client)(c.args);
    EXPECT_EQ(r.err, c.want_err);
    EXPECT_EQ(r.exit_status, c.want_status);
    EXPECT_EQ(r.out, "");
    seen_documents().push_back(r.err);
  }
}

TEST_F(JsonFormat, FatalErrorWritesTheArrayAndNothingElse)
{
  // Status 1 follows a fatal error and 0 follows a run with no reports, which still writes an
  // empty array. The formatted and compact documents differ only in the newline and two-space
  // indent before each key after the first.
  const Case cases[] = {
      {"formatted",
       {"--format=json-stderr", "fatal", "0", "no input files"},
       "[{\"kind\": \"fatal error\",\n  \"message\": \"no input files\",\n  \"children\": [],\n"
       "  \"column-origin\": 1,\n  \"locations\": [],\n  \"escape-source\": false}]\n",
       1},
      {"compact",
       {"--no-json-formatting", "--format=json", "fatal", "0", "no input files"},
       "[{\"kind\": \"fatal error\", \"message\": \"no input files\", \"children\": [], "
       "\"column-origin\": 1, \"locations\": [], \"escape-source\": false}]\n",
       1},
      {"a run without reports", {"--format=json", "file", "t.c"}, "[]\n", 0},
  };
  check_cases(this, cases, std::size(cases), &JsonFormat::client);
}

TEST_F(JsonFormat, GroupsLocationsFixitsMetadataAndPaths)
{
  // m.c defines SQUARE on its first line and uses it at column 9 of its third line, where the
  // expansion case expects the caret.
  write_file(work_path("m.c"), "#define SQUARE(x) ((x)*(x))\nint a;\nint b = SQUARE(a) + 1;\n");
  const std::string caret_3_3 =
      "{\"file\": \"t.c\", \"line\": 3, \"display-column\": 3, \"byte-column\": 3, \"column\": 3}";
  const Case cases[] = {
      {"an error and two notes in one group, then another error",
       {"--no-json-formatting", "--format=json", "file", "t.c", "begin-group", "error", "3:3", "e1",
        "note", "0", "n1", "note", "0", "n2", "end-group", "error", "0", "e2"},
       "[{\"kind\": \"error\", \"message\": \"e1\", \"children\": [{\"kind\": \"note\", "
       "\"message\": \"n1\", \"locations\": [], \"escape-source\": false}, {\"kind\": \"note\", "
       "\"message\": \"n2\", \"locations\": [], \"escape-source\": false}], \"column-origin\": 1, "
       "\"locations\": [{\"caret\": " +
           caret_3_3 +
           "}], \"escape-source\": false}, {\"kind\": \"error\", \"message\": \"e2\", "
           "\"children\": [], \"column-origin\": 1, \"locations\": [], \"escape-source\": "
           "false}]\n",
       1},
      {"a labelled range, a start apart from the caret, a fix-it, CWE metadata, escaping",
       {"--no-json-formatting", "--format=json", "file", "t.c", "warning", "3:3-3:5@3:4", "w",
        "label", "lhs", "range", "builtin", "insert-before", "3:3", "(", "cwe", "787", "escape"},
       "[{\"kind\": \"warning\", \"message\": \"w\", \"children\": [], \"column-origin\": 1, "
       "\"locations\": [{\"caret\": {\"file\": \"t.c\", \"line\": 3, \"display-column\": 4, "
       "\"byte-column\": 4, \"column\": 4}, \"start\": " +
           caret_3_3 +
           ", \"finish\": {\"file\": \"t.c\", \"line\": 3, \"display-column\": 5, "
           "\"byte-column\": 5, \"column\": 5}, \"label\": \"lhs\"}, {\"caret\": {\"file\": "
           "\"<built-in>\", \"line\": 0, \"display-column\": -1, \"byte-column\": -1, "
           "\"column\": -1}}], \"fixits\": [{\"start\": " +
           caret_3_3 + ", \"next\": " + caret_3_3 +
           ", \"string\": \"(\"}], \"metadata\": {\"cwe\": 787}, \"escape-source\": true}]\n",
       0},
      {"a path of two events, one in a function",
       {"--no-json-formatting", "--format=json", "file", "t.c", "warning", "3:3", "w", "event",
        "1:5", "0", "entry", "event-function", "f", "event", "0", "1", "nowhere"},
       "[{\"kind\": \"warning\", \"message\": \"w\", \"children\": [], \"column-origin\": 1, "
       "\"locations\": [{\"caret\": " +
           caret_3_3 +
           "}], \"path\": [{\"location\": {\"file\": \"t.c\", \"line\": 1, \"display-column\": 5, "
           "\"byte-column\": 5, \"column\": 5}, \"description\": \"entry\", \"function\": \"f\", "
           "\"depth\": 0}, {\"description\": \"nowhere\", \"depth\": 1}], \"escape-source\": "
           "false}]\n",
       0},
      {"byte columns counted from 0",
       {"--no-json-formatting", "--byte-columns", "--first-column=0", "--format=json", "file",
        "t.c", "warning", "3:5", "w"},
       "[{\"kind\": \"warning\", \"message\": \"w\", \"children\": [], \"column-origin\": 0, "
       "\"locations\": [{\"caret\": {\"file\": \"t.c\", \"line\": 3, \"display-column\": 4, "
       "\"byte-column\": 4, \"column\": 4}}], \"escape-source\": false}]\n",
       0},
      {"an option's name and documentation; diagrams are dropped",
       {"--no-json-formatting", "--option-manager", "--format=json", "begin-group", "warning", "0",
        "w", "option", "12", "diagram", "alt", "[box]", "end-group"},
       "[{\"kind\": \"warning\", \"message\": \"w\", \"option\": \"-Wdemo-12\", "
       "\"option_url\": \"https://docs.example/demo-12\", \"children\": [], "
       "\"column-origin\": 1, \"locations\": [], \"escape-source\": false}]\n",
       0},
      // The caret is where the macro was used, not where its token was spelled.
      {"a location in a macro expansion",
       {"--no-json-formatting", "--format=json", "file", "m.c", "expand", "SQUARE", "3:9", "3:17",
        "1:21", "error", "@1", "m"},
       "[{\"kind\": \"error\", \"message\": \"m\", \"children\": [], \"column-origin\": 1, "
       "\"locations\": [{\"caret\": {\"file\": \"m.c\", \"line\": 3, \"display-column\": 9, "
       "\"byte-column\": 9, \"column\": 9}}], \"escape-source\": false}]\n",
       1},
      {"a warning made an error",
       {"--no-json-formatting", "--werror", "--format=json", "warning", "0", "w"},
       "[{\"kind\": \"error\", \"message\": \"w\", \"children\": [], \"column-origin\": 1, "
       "\"locations\": [], \"escape-source\": false}]\n",
       1},
  };
  check_cases(this, cases, std::size(cases), &JsonFormat::client);
}

// Whatever a client reports, the document is whole and parses.
TEST_F(JsonFormat, EveryReportGivesAParsableDocument)
{
  // Both the name and the text hold the byte 0xFF, which is not valid UTF-8.
  write_file(work_path("bad\xFF.c"), "int \xFF;\n");
  const std::string ice =
      "{\"kind\": \"internal compiler error\", \"message\": \"broken\", \"children\": [], "
      "\"column-origin\": 1, \"locations\": [], \"escape-source\": false}";
  // An internal compiler error ends the run with status 4, and the array is still closed. Each
  // byte that is not UTF-8 turns into U+FFFD, written as the three bytes EF BF BD, so "\xFF\xC3"
  // in the message gives two of them. With column-override 7, a location at 3:0 reports 7 in all
  // three column keys.
  const Case cases[] = {
      // On standard error the document is all there is.
      {"an internal error after an error",
       {"--no-json-formatting", "--format=json", "error", "0", "first", "ice", "0", "broken"},
       "[{\"kind\": \"error\", \"message\": \"first\", \"children\": [], \"column-origin\": 1, "
       "\"locations\": [], \"escape-source\": false}, " +
           ice + "]\n",
       4},
      {"an internal error alone",
       {"--no-json-formatting", "--format=json-stderr", "ice", "0", "broken"},
       "[" + ice + "]\n",
       4},
      {"bytes that are not UTF-8 in the message and the file name",
       {"--no-json-formatting", "--format=json", "file", "bad\xFF.c", "error", "1:5",
        "bad \xFF\xC3 byte"},
       "[{\"kind\": \"error\", \"message\": \"bad \xEF\xBF\xBD\xEF\xBF\xBD byte\", "
       "\"children\": [], \"column-origin\": 1, \"locations\": [{\"caret\": {\"file\": "
       "\"bad\xEF\xBF\xBD.c\", \"line\": 1, \"display-column\": 5, \"byte-column\": 5, "
       "\"column\": 5}}], \"escape-source\": false}]\n",
       1},
      // The column the text header shows.
      {"a column override",
       {"--no-json-formatting", "--format=json", "file", "t.c", "warning", "3:0", "w",
        "column-override", "7"},
       "[{\"kind\": \"warning\", \"message\": \"w\", \"children\": [], \"column-origin\": 1, "
       "\"locations\": [{\"caret\": {\"file\": \"t.c\", \"line\": 3, \"display-column\": 7, "
       "\"byte-column\": 7, \"column\": 7}}], \"escape-source\": false}]\n",
       0},
  };
  check_cases(this, cases, std::size(cases), &JsonFormat::client);
}

TEST_F(JsonFormat, InternalErrorWritesTheFileThenTheNotice)
{
  // With json-file the document goes to out.vorq.json and holds the warning and the internal error
  // in that order. Standard error keeps only the notice and its advice.
  run_result r = client({"--no-json-formatting", "--output-base=out", "--format=json-file",
                         "warning", "0", "w", "ice", "0", "broken"});
  EXPECT_EQ(without_backtrace(r.err),
            "Internal compiler error:\nPlease submit a full bug report, with preprocessed source "
            "(by using -freport-bug).\nSee <https://bugs.vorq.example/> for instructions.\n");
  EXPECT_EQ(r.exit_status, 4);
  std::string doc = read_file(work_path("out.vorq.json"));
  EXPECT_EQ(doc, "[{\"kind\": \"warning\", \"message\": \"w\", \"children\": [], "
                 "\"column-origin\": 1, \"locations\": [], \"escape-source\": false}, "
                 "{\"kind\": \"internal compiler error\", \"message\": \"broken\", "
                 "\"children\": [], \"column-origin\": 1, \"locations\": [], "
                 "\"escape-source\": false}]\n");
  // The file's contents, not standard error, go to the strict parse.
  keep(doc);
}

TEST_F(JsonFormat, ErrorLimitWritesTheDocumentFirst)
{
  // With --max-errors=1 only "first" reaches the document, and the array is still closed.
  run_result r = client({"--no-json-formatting", "--max-errors=1", "--format=json", "error", "0",
                         "first", "error", "0", "second"});
  EXPECT_EQ(r.err, "[{\"kind\": \"error\", \"message\": \"first\", \"children\": [], "
                   "\"column-origin\": 1, \"locations\": [], \"escape-source\": false}]\n");
  EXPECT_EQ(r.exit_status, 1);
  keep(r.err);
}

TEST_F(JsonFormat, FileFormatWritesBesideTheBaseName)
{
  run_result r = client(
      {"--no-json-formatting", "--output-base=out", "--format=json-file", "warning", "0", "w"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  std::string doc = read_file(work_path("out.vorq.json"));
  EXPECT_EQ(doc, "[{\"kind\": \"warning\", \"message\": \"w\", \"children\": [], "
                 "\"column-origin\": 1, \"locations\": [], \"escape-source\": false}]\n");
  keep(doc);
  // The document's name is the output base plus ".vorq.json", and no other file appears beside
  // t.c.
  EXPECT_EQ(list_dir(workdir()), (std::vector<std::string>{"out.vorq.json", "t.c"}));
}

TEST_F(JsonFormat, UnwritableFileFailsTheRun)
{
  // A folder where the file should go makes the open fail with EISDIR, which the run reports as an
  // error with status 1.
  ASSERT_EQ(mkdir(work_path("out.vorq.json").c_str(), 0755), 0);
  run_result r = client({"--output-base=out", "--format=json-file", "warning", "0", "w"});
  EXPECT_EQ(r.err, std::string("error: unable to open 'out.vorq.json' for writing: ") +
                       strerror(EISDIR) + "\n");
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(JsonFormat, ReplacingTheFormatWritesTheFirstDocumentAtOnce)
{
  // The second --format replaces the first: "early" goes out on standard error in a document of
  // its own, and "late" lands in the file.
  run_result r = client({"--no-json-formatting", "--format=json", "warning", "0", "early",
                         "--output-base=out", "--format=json-file", "warning", "0", "late"});
  EXPECT_EQ(r.err, "[{\"kind\": \"warning\", \"message\": \"early\", \"children\": [], "
                   "\"column-origin\": 1, \"locations\": [], \"escape-source\": false}]\n");
  EXPECT_EQ(read_file(work_path("out.vorq.json")),
            "[{\"kind\": \"warning\", \"message\": \"late\", \"children\": [], "
            "\"column-origin\": 1, \"locations\": [], \"escape-source\": false}]\n");
  EXPECT_EQ(r.exit_status, 0);
}

// The location 0 has no file and no columns.
TEST(JsonLocation, NoLocation)
{
  // Here the converter is called directly with a fresh context instead of through the client.
  diag_context context;
  init_context(&context, 0);
  json::object_node *object = json_from_expanded_location(&context, 0);
  pp_printer pp(0);
  object->print(&pp, false);
  EXPECT_STREQ(pp_formatted_text(&pp),
               "{\"line\": 0, \"display-column\": -1, \"byte-column\": -1, \"column\": -1}");
  // The caller owns the returned object and deletes it before finish_context is called.
  delete object;
  finish_context(&context);
}

// Runs last in no particular order: every document seen so far parses
// strictly. It is registered as an environment so that it runs once.
class StrictParse : public testing::Environment {
public:
  // Writes each queued document to its own numbered file in a new temporary folder. It then checks
  // them all in one check_structured_documents call, so the checker starts only once, and every
  // verdict must be "ok". Returns at once when nothing was queued.
  void TearDown() override
  {
    if (seen_documents().empty())
      return;
    char dir[] = "/tmp/vorq-json-format-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::vector<std::pair<std::string, std::string>> docs;
    for (size_t i = 0; i < seen_documents().size(); i++) {
      std::string path = std::string(dir) + "/" + std::to_string(i) + ".json";
      write_file(path, seen_documents()[i]);
      docs.push_back({"json", path});
    }
    // Verdicts come back keyed by path, so each is read under the path its document was written
    // to.
    std::map<std::string, checked_document> checked = check_structured_documents(docs);
    for (const auto &d : docs) {
      // A failure's trace shows the whole document.
      SCOPED_TRACE(read_file(d.second));
      EXPECT_EQ(checked[d.second].verdict, "ok");
      // Removes each file after its check, and the folder once it is empty.
      remove(d.second.c_str());
    }
    rmdir(dir);
    // Emptying the queue means a repeated run of the tests checks only its own documents.
    seen_documents().clear();
  }
};

// AddGlobalTestEnvironment takes ownership; initialising a namespace-scope constant with it
// registers the environment before the tests run.
const testing::Environment *const strict_parse =
    testing::AddGlobalTestEnvironment(new StrictParse());

}  // namespace
