// The SARIF output formats, through the diagnostics client: every log is
// checked by a strict JSON parser and the SARIF 2.1.0 schema, all logs in
// one run of the checker, and the tests look up values by JSON pointer.
#include "vorq/diagnostic-format-sarif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"
#include "support/backtrace-lines.h"
#include "support/structured-check.h"

namespace {

// A line of an emoji, a Greek letter and ASCII, with ranges over byte
// columns 1-8, 12-17 and 19-30.
const char *const emoji_line =
    "\xF0\x9F\x98\x82_foo = \xCF\x80_bar.\xF0\x9F\x98\x82_field\xCF\x80;\n";

// One run of the diagnostics client and what its log must show. A case leaves out the trailing
// fields it does not need, and those default to empty.
struct Case {
  // Key for the batch's outcome and the base of the log's file name, so no two cases may share it.
  const char *name;
  // Passed to the client in order; options and commands mix, so a "--format" may come after a
  // "file".
  std::vector<std::string> args;
  // "POINTER VALUE" lines the log must hold; "!POINTER" means no value at
  // or below that pointer.
  std::vector<std::string> want;
  // Exit status as the table expects it: 0 without errors, 1 after an error, 4 after an internal
  // compiler error.
  int want_status;
  std::string want_after_log;  // what standard error holds when the log is in a file
  std::string log_file;        // where the log goes; standard error when empty
  std::string cwd;             // the working folder below the batch's, if any
};

// The expected value of /$schema, quotes included, because each checked line carries its value in
// JSON form.
const std::string schema_uri = "\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/"
                               "schemas/sarif-schema-2.1.0.json\"";
// Pointer prefixes that the expected lines build on: the first result of the first run, then its
// first thread flow, and the physical part of its first location.
const std::string result0 = "/runs/0/results/0";
const std::string flow0 = result0 + "/codeFlows/0/threadFlows/0";
const std::string phys0 = result0 + "/locations/0/physicalLocation";

// Builds the table anew on each call, so the batch and check_cases each walk their own copy. Tests
// pick cases by name, so the order carries no meaning.
std::vector<Case> cases()
{
  // In the expected pointers "~1" stands for a '/' inside a key, so "vorq~1escapeNonAscii" names
  // the property "vorq/escapeNonAscii". Ranges end one past their last column: 3:3-3:5 gives
  // endColumn 6, and replace 3:9-3:11 gives 12. In "leaked %@ here" with event-link 2, the link
  // points at thread-flow location 1, since executionOrder counts from 1 and indices from 0. CWE
  // taxa are expected in ascending order, 416 then 787, though 787 is reported first.
  return {
      {"error-at-no-location",
       {"--main-input=t.c", "--format=sarif-stderr", "error", "0", "this is a test: 42"},
       {"/$schema " + schema_uri, "/version \"2.1.0\"", "/runs/0/tool/driver/name \"diag-client\"",
        "/runs/0/tool/driver/rules []", "/runs/0/invocations/0/executionSuccessful false",
        "/runs/0/invocations/0/toolExecutionNotifications []",
        "/runs/0/artifacts/0/location/uri \"t.c\"",
        "/runs/0/artifacts/0/location/uriBaseId \"PWD\"",
        "/runs/0/artifacts/0/roles/0 \"analysisTarget\"", "!/runs/0/artifacts/0/contents",
        "!/runs/0/artifacts/1", result0 + "/ruleId \"error\"", result0 + "/level \"error\"",
        result0 + "/message/text \"this is a test: 42\"", result0 + "/locations []",
        "!/runs/0/results/1", "!/runs/0/taxonomies"},
       1,
       ""},
      {"werror-warning",
       {"--werror", "--format=sarif-stderr", "warning", "0", "made an error"},
       {result0 + "/ruleId \"warning\"", result0 + "/level \"error\""},
       1,
       ""},
      // A result without a level reads as a warning.
      {"fatal-is-an-error",
       {"--format=sarif-stderr", "fatal", "0", "no input files"},
       {result0 + "/ruleId \"fatal error\"", result0 + "/level \"error\"",
        "/runs/0/invocations/0/executionSuccessful false"},
       1,
       ""},
      {"sorry-is-an-error",
       {"--format=sarif-stderr", "file", "t.c", "sorry", "3:3", "not implemented"},
       {result0 + "/ruleId \"sorry, unimplemented\"", result0 + "/level \"error\""},
       1,
       ""},
      {"notes-are-related-locations",
       {"file",        "t.c",       "--format=sarif-stderr",
        "begin-group", "error",     "3:3-3:5",
        "bad",         "note",      "3:9",
        "first note",  "note",      "0",
        "second note", "note",      "3:9",
        "first note",  "end-group", "warning",
        "0",           "another"},
       {result0 + "/relatedLocations/0/message/text \"first note\"",
        result0 + "/relatedLocations/0/physicalLocation/region/startColumn 9",
        "!" + result0 + "/relatedLocations/0/id",
        result0 + "/relatedLocations/1/message/text \"second note\"",
        "!" + result0 + "/relatedLocations/1/physicalLocation",
        // the repeated note is kept, set apart from the first by an id
        result0 + "/relatedLocations/2/message/text \"first note\"",
        result0 + "/relatedLocations/2/physicalLocation/region/startColumn 9",
        result0 + "/relatedLocations/2/id 0", "!" + result0 + "/relatedLocations/3",
        "/runs/0/results/1/ruleId \"warning\"",
        "/runs/0/results/1/message/text \"another\"", "!/runs/0/results/2",
        phys0 + "/region/startLine 3", phys0 + "/region/startColumn 3",
        phys0 + "/region/endColumn 6",
        phys0 + "/contextRegion/snippet/text \"  foo = bar.field;\\n\"",
        "/runs/0/artifacts/0/roles/0 \"analysisTarget\"", "!/runs/0/artifacts/0/roles/1",
        "/runs/0/artifacts/0/contents/text \"int f (void)\\n{\\n  foo = bar.field;\\n}\\n\""},
       1,
       ""},
      // On standard error the log is all there is: nothing follows it.
      {"internal-error",
       {"--format=sarif-stderr", "error", "0", "first", "ice", "0", "broken"},
       {result0 + "/message/text \"first\"", "!/runs/0/results/1",
        "/runs/0/invocations/0/executionSuccessful false",
        "/runs/0/invocations/0/toolExecutionNotifications/0/level \"error\"",
        "/runs/0/invocations/0/toolExecutionNotifications/0/message/text \"broken\"",
        "/runs/0/invocations/0/toolExecutionNotifications/0/locations []"},
       4,
       ""},
      {"internal-error-at-a-location",
       {"--format=sarif-stderr", "file", "t.c", "ice", "3:3", "broken"},
       {"/runs/0/invocations/0/toolExecutionNotifications/0/message/text \"broken\"",
        "/runs/0/invocations/0/toolExecutionNotifications/0/locations/0/physicalLocation/region/"
        "startColumn 3",
        "/runs/0/results []"},
       4,
       ""},
      // In a file, the log; the notice and the advice on standard error.
      {"internal-error-into-the-file",
       {"--output-base=out", "--format=sarif-file", "error", "0", "first", "ice", "0", "broken"},
       {result0 + "/message/text \"first\"",
        "/runs/0/invocations/0/toolExecutionNotifications/0/message/text \"broken\""},
       4,
       "Internal compiler error:\nPlease submit a full bug report, with preprocessed source (by "
       "using -freport-bug).\nSee <https://bugs.vorq.example/> for instructions.\n",
       "out.sarif"},
      {"cwe-taxonomy",
       {"--format=sarif-stderr", "warning", "0", "overflow", "cwe", "787", "warning", "0", "freed",
        "cwe", "416"},
       // the reference names the taxonomy
       {result0 + "/taxa/0/id \"787\"", result0 + "/taxa/0/toolComponent/name \"CWE\"", "/runs/1/!",
        "/runs/0/results/1/taxa/0/id \"416\"", "/runs/0/taxonomies/0/name \"CWE\"",
        "/runs/0/taxonomies/0/version \"4.7\"", "/runs/0/taxonomies/0/organization \"MITRE\"",
        "/runs/0/taxonomies/0/taxa/0/id \"416\"", "/runs/0/taxonomies/0/taxa/1/id \"787\"",
        "/runs/0/taxonomies/0/taxa/1/helpUri \"https://cwe.mitre.org/data/definitions/787.html\""},
       0,
       ""},
      {"three-event-path",
       {"file",
        "t.c",
        "--format=sarif-stderr",
        "warning",
        "3:3",
        "leak",
        "event",
        "1:1",
        "0",
        "entry",
        "event-function",
        "f",
        "event-meaning",
        "3",
        "3",
        "0",
        "event",
        "3:3",
        "1",
        "allocated",
        "event-meaning",
        "1",
        "5",
        "0",
        "event",
        "3:9",
        "1",
        "leaked %@ here",
        "event-link",
        "2",
        "event-meaning",
        "8",
        "0",
        "2"},
       {flow0 + "/id \"main\"", flow0 + "/locations/0/executionOrder 1",
        flow0 + "/locations/1/executionOrder 2", flow0 + "/locations/2/executionOrder 3",
        "!" + flow0 + "/locations/3", flow0 + "/locations/0/nestingLevel 0",
        flow0 + "/locations/2/nestingLevel 1", flow0 + "/locations/0/kinds/0 \"enter\"",
        flow0 + "/locations/0/kinds/1 \"function\"", flow0 + "/locations/1/kinds/1 \"memory\"",
        flow0 + "/locations/2/kinds/0 \"danger\"", flow0 + "/locations/2/kinds/1 \"false\"",
        flow0 + "/locations/0/location/logicalLocations/0/name \"f\"",
        flow0 + "/locations/0/location/logicalLocations/0/kind \"function\"",
        flow0 + "/locations/0/location/message/text \"entry\"",
        flow0 + "/locations/2/location/message/text \"leaked "
                "[(2)](sarif:/runs/0/results/0/codeFlows/0/threadFlows/0/locations/1) here\"",
        flow0 + "/locations/1/location/physicalLocation/region/startColumn 3",
        "/runs/0/artifacts/0/roles/0 \"analysisTarget\"",
        "/runs/0/artifacts/0/roles/1 \"tracedFile\""},
       0,
       ""},
      {"threads-and-a-path-without-events",
       {"--format=sarif-stderr",
        "warning",
        "0",
        "w",
        "path",
        "warning",
        "0",
        "two threads",
        "thread",
        "one",
        "event",
        "0",
        "0",
        "a",
        "thread",
        "two",
        "event",
        "0",
        "0",
        "b"},
       {"!" + result0 + "/codeFlows", "/runs/0/results/1/codeFlows/0/threadFlows/0/id \"one\"",
        "/runs/0/results/1/codeFlows/0/threadFlows/1/id \"two\"",
        "/runs/0/results/1/codeFlows/0/threadFlows/1/locations/0/executionOrder 2",
        "/runs/0/results/1/codeFlows/0/threadFlows/1/locations/0/location/message/text \"b\""},
       0,
       ""},
      {"emoji-regions",
       {"file", "e.c", "--escape=unicode", "--format=sarif-stderr", "warning", "1:1-1:8", "w",
        "label", "label0", "range", "1:12-1:17", "label", "label1", "range", "1:19-1:30", "label",
        "label2", "escape"},
       {phys0 + "/region/startLine 1", phys0 + "/region/startColumn 1",
        phys0 + "/region/endColumn 7", "!" + phys0 + "/region/endLine",
        phys0 + "/contextRegion/startLine 1", result0 + "/locations/0/annotations/0/startColumn 1",
        result0 + "/locations/0/annotations/0/endColumn 7",
        result0 + "/locations/0/annotations/0/message/text \"label0\"",
        result0 + "/locations/0/annotations/1/startColumn 10",
        result0 + "/locations/0/annotations/1/endColumn 15",
        result0 + "/locations/0/annotations/2/startColumn 16",
        result0 + "/locations/0/annotations/2/endColumn 25",
        result0 + "/locations/0/annotations/2/message/text \"label2\"",
        result0 + "/locations/0/properties/vorq~1escapeNonAscii true"},
       0,
       ""},
      {"link-escaping",
       {"--format-messages", "--format=sarif-stderr", "error", "0",
        "see %{para[0]\\spans[2]%} and %qs", "arg", "https://example.com/", "arg", "this"},
       {result0 + "/message/text \"see "
                  "[para\\\\[0\\\\]\\\\\\\\spans\\\\[2\\\\]](https://example.com/) and 'this'\""},
       1,
       ""},
      {"fixits",
       {"file", "t.c", "--format=sarif-stderr", "warning", "3:3", "w", "insert-before", "3:1", "x",
        "replace", "3:9-3:11", "baz"},
       {result0 + "/fixes/0/artifactChanges/0/artifactLocation/uri \"t.c\"",
        result0 + "/fixes/0/artifactChanges/0/replacements/0/deletedRegion/startColumn 1",
        result0 + "/fixes/0/artifactChanges/0/replacements/0/insertedContent/text \"x\"",
        result0 + "/fixes/0/artifactChanges/0/replacements/1/deletedRegion/startColumn 9",
        result0 + "/fixes/0/artifactChanges/0/replacements/1/deletedRegion/endColumn 12",
        result0 + "/fixes/0/artifactChanges/0/replacements/1/insertedContent/text \"baz\""},
       0,
       ""},
      {"include-chain-and-secondary-range",
       {"file",
        "t.c",
        "include",
        "h.h",
        "1:1",
        "--main-input=t.c",
        "--format=sarif-stderr",
        "begin-group",
        "warning",
        "1:5",
        "in header",
        "note",
        "2:1",
        "again",
        "end-group",
        "warning",
        "1:1",
        "secondary",
        "range",
        "2:1"},
       {result0 + "/locations/0/id 0", result0 + "/locations/0/relationships/0/target 1",
        result0 + "/locations/0/relationships/0/kinds/0 \"isIncludedBy\"",
        result0 + "/relatedLocations/0/message/text \"again\"",
        result0 + "/relatedLocations/0/relationships/0/target 1",
        result0 + "/relatedLocations/1/physicalLocation/artifactLocation/uri \"t.c\"",
        result0 + "/relatedLocations/1/relationships/0/target 0",
        result0 + "/relatedLocations/1/relationships/0/kinds/0 \"includes\"",
        result0 + "/relatedLocations/1/id 1", "!" + result0 + "/relatedLocations/2",
        "/runs/0/artifacts/1/location/uri \"h.h\"", "/runs/0/artifacts/1/roles/0 \"resultFile\"",
        "/runs/0/results/1/locations/0/relationships/0/kinds/0 \"relevant\"",
        "/runs/0/results/1/relatedLocations/0/id 0"},
       0,
       ""},
      {"client-hooks-and-arguments",
       {"--save-argv", "--client-hooks", "file", "t.c", "--format=sarif-stderr", "warning", "3:3",
        "w"},
       {"/runs/0/tool/driver/name \"diag-client\"",
        "/runs/0/tool/driver/fullName \"diag-client 1.2.3\"",
        "/runs/0/tool/driver/version \"1.2.3\"",
        "/runs/0/tool/driver/informationUri \"https://tools.example/diag-client\"",
        "/runs/0/tool/extensions/0/name \"demo-plugin\"",
        "/runs/0/invocations/0/arguments/1 \"--save-argv\"",
        "/runs/0/invocations/0/properties/diag-client~1mode \"test\"",
        "/runs/0/artifacts/0/sourceLanguage \"c\"",
        result0 + "/locations/0/logicalLocations/0/name \"current_fn\""},
       0,
       ""},
      {"absolute-main-input",
       {"--main-input=/abs/main.c", "--format=sarif-stderr", "warning", "0", "w"},
       {"/runs/0/artifacts/0/location/uri \"file:///abs/main.c\"",
        "!/runs/0/artifacts/0/location/uriBaseId", "!/runs/0/originalUriBaseIds"},
       0,
       ""},
      // File names become URI references.
      {"uri-with-a-blank",
       {"file", "sp ace.c", "--format=sarif-stderr", "error", "1:5", "m"},
       {phys0 + "/artifactLocation/uri \"sp%20ace.c\"",
        phys0 + "/artifactLocation/uriBaseId \"PWD\"",
        "/runs/0/artifacts/0/location/uri \"sp%20ace.c\""},
       1,
       ""},
      {"uri-non-ascii",
       {"file", "\xC3\xA9t\xC3\xA9.c", "--format=sarif-stderr", "error", "1:5", "m"},
       {phys0 + "/artifactLocation/uri \"%C3%A9t%C3%A9.c\""},
       1,
       ""},
      {"uri-reserved-characters",
       {"file", "x[1]%.c", "--format=sarif-stderr", "error", "1:5", "m"},
       {phys0 + "/artifactLocation/uri \"x%5B1%5D%25.c\""},
       1,
       ""},
      {"uri-scheme-like-name",
       {"--main-input=a:b.c", "--format=sarif-stderr", "warning", "0", "w"},
       {"/runs/0/artifacts/0/location/uri \"a%3Ab.c\""},
       0,
       ""},
      {"working-folder-with-a-blank",
       {"file", "t.c", "--format=sarif-stderr", "error", "1:5", "m"},
       {phys0 + "/artifactLocation/uri \"t.c\""},
       1,
       "",
       "",
       "sp dir"},
      // A whole-line region has no larger context.
      {"whole-line-location",
       {"file", "t.c", "--format=sarif-stderr", "error", "3:0", "m"},
       {phys0 + "/region/startLine 3", "!" + phys0 + "/region/startColumn",
        "!" + phys0 + "/contextRegion"},
       1,
       ""},
      {"long-mapped-line",
       {"file", "long.c", "--format=sarif-stderr", "error", "1:4999", "m"},
       {phys0 + "/region/startLine 1", "!" + phys0 + "/region/startColumn",
        "!" + phys0 + "/contextRegion"},
       1,
       ""},
      {"empty-file",
       {"file", "empty.c", "--format=sarif-stderr", "error", "1:0", "m", "error", "1:1", "n"},
       {"!" + phys0 + "/contextRegion", "/runs/0/results/1/locations/0/physicalLocation/region/"
                                        "startColumn 1"},
       1,
       ""},
      {"column-override-from-the-line-start",
       {"file", "t.c", "--format=sarif-stderr", "error", "3:0", "m", "column-override", "1"},
       {phys0 + "/region/startColumn 1", "!" + phys0 + "/contextRegion"},
       1,
       ""},
      {"column-override-inside-the-line",
       {"file", "t.c", "--format=sarif-stderr", "error", "3:0", "m", "column-override", "7"},
       {phys0 + "/region/startColumn 7", phys0 + "/contextRegion/startLine 3"},
       1,
       ""},
      {"identical-labelled-ranges",
       {"--labels", "file", "t.c", "--format=sarif-stderr", "error", "3:3-3:5", "m", "label",
        "same", "range", "3:3-3:5", "label", "same", "range", "3:3-3:5", "label", "other"},
       {result0 + "/locations/0/annotations/0/message/text \"same\"",
        result0 + "/locations/0/annotations/1/message/text \"other\"",
        "!" + result0 + "/locations/0/annotations/2"},
       1,
       ""},
      // Bytes that are not UTF-8 never reach the log.
      {"invalid-bytes",
       {"file", "bad\xFF.c", "--format=sarif-stderr", "error", "1:5", "bad \xFF byte", "escape"},
       {result0 + "/message/text \"bad \xEF\xBF\xBD byte\"",
        phys0 + "/artifactLocation/uri \"bad%FF.c\"", "!" + phys0 + "/contextRegion/snippet",
        "!/runs/0/artifacts/0/contents"},
       1,
       ""},
      {"snippet-with-a-nul",
       {"file", "nul.c", "--format=sarif-stderr", "warning", "1:3", "m"},
       {phys0 + "/contextRegion/snippet/text \"q\\u0000r = 3;\\n\"",
        "/runs/0/artifacts/0/contents/text \"q\\u0000r = 3;\\n\""},
       0,
       ""},
      // A diagram shown after its report's group closed.
      {"diagram-after-its-report",
       {"file", "t.c", "--format=sarif-stderr", "warning", "3:3", "m", "diagram", "alt",
        "[ box ]", "warning", "0", "later"},
       {result0 + "/relatedLocations/0/message/text \"alt\"",
        result0 + "/relatedLocations/0/message/markdown \"    [ box ]\\n\"",
        "!/runs/0/results/1/relatedLocations"},
       0,
       ""},
      {"diagram-before-any-report",
       {"--format=sarif-stderr", "diagram", "alt", "[ box ]", "warning", "0", "later"},
       {"!" + result0 + "/relatedLocations"},
       0,
       ""},
      {"rules-from-options",
       {"--option-manager",
        "--format=sarif-stderr",
        "warning",
        "0",
        "a",
        "option",
        "5",
        "warning",
        "0",
        "b",
        "option",
        "5",
        "warning",
        "0",
        "c",
        "option",
        "7",
        "warning",
        "0",
        "d"},
       {result0 + "/ruleId \"-Wdemo-5\"", "/runs/0/results/1/ruleId \"-Wdemo-5\"",
        "/runs/0/results/2/ruleId \"-Wdemo-7\"", "/runs/0/results/3/ruleId \"warning\"",
        "/runs/0/tool/driver/rules/0/id \"-Wdemo-5\"",
        "/runs/0/tool/driver/rules/0/helpUri \"https://docs.example/demo-5\"",
        "/runs/0/tool/driver/rules/1/id \"-Wdemo-7\"", "!/runs/0/tool/driver/rules/2"},
       0,
       ""},
      {"diagram-is-a-related-location",
       {"--format=sarif-stderr", "begin-group", "warning", "0", "w", "diagram", "a box", "[box]",
        "end-group"},
       {result0 + "/relatedLocations/0/message/text \"a box\"",
        result0 + "/relatedLocations/0/message/markdown \"    [box]\\n\"",
        "!" + result0 + "/relatedLocations/0/physicalLocation"},
       0,
       ""},
      {"file-beside-the-output-base",
       {"--output-base=out", "--format=sarif-file", "warning", "0", "into the file"},
       {result0 + "/message/text \"into the file\""},
       0,
       "",
       "out.sarif"},
      {"error-limit-writes-the-log",
       {"--max-errors=1", "--format=sarif-stderr", "error", "0", "first", "error", "0", "second"},
       {result0 + "/message/text \"first\"", "!/runs/0/results/1"},
       1,
       ""},
  };
}

// What one case left behind: the client's run, the log taken from standard error or from the file,
// and the checker's verdict and pointer lines for that log.
struct outcome {
  run_result run;
  std::string log;
  checked_document checked;
};

// Runs every case once per program, then the checker once over all logs.
class batch {
public:
  // Makes a temporary folder, writes every input the cases name, and runs each case there or in
  // its cwd subfolder. Each log is written to NAME.sarif, and all logs are checked in one
  // check_structured_documents call, so the checker starts only once. If the folder cannot be made
  // the program aborts, since no case could run without it.
  batch()
  {
    char dir[] = "/tmp/vorq-sarif-XXXXXX";
    if (!mkdtemp(dir))
      abort();
    m_dir = dir;
    // The third line of t.c, "  foo = bar.field;", holds the columns the cases use: 3 is "foo" and
    // 9 is "bar".
    write_file(m_dir + "/t.c", "int f (void)\n{\n  foo = bar.field;\n}\n");
    // The expected columns count the emoji as two and π as one, and they end one past the range.
    // Bytes 1-8 give columns 1 to 7, and bytes 12-17, after the emoji's four bytes and π's two,
    // give 10 to 15.
    write_file(m_dir + "/e.c", emoji_line);
    write_file(m_dir + "/h.h", "int g;\nint h;\n");
    // Names that need escaping in a URI: a blank, non-ASCII letters, brackets and '%', and a byte
    // that is not valid UTF-8. Each file also holds a line with that byte.
    for (const char *name : {"sp ace.c", "\xC3\xA9t\xC3\xA9.c", "x[1]%.c", "bad\xFF.c"})
      write_file(m_dir + "/" + name, "int \xFF = 1;\n");
    // The length 9 is passed because the embedded NUL would otherwise end the literal after "q".
    write_file(m_dir + "/nul.c", std::string("q\0r = 3;\n", 9));
    // empty.c has no lines, and the 1:0 location in it expects no context region.
    write_file(m_dir + "/empty.c", "");
    // A 5003-character first line, so column 4999 still falls inside it.
    write_file(m_dir + "/long.c", std::string(5000, 'x') + " y;\n");
    // The "sp dir" folder, with its own t.c, gives the working-folder case a path whose URI must
    // escape the blank.
    mkdir((m_dir + "/sp dir").c_str(), 0755);
    write_file(m_dir + "/sp dir/t.c", "int f (void)\n{\n  foo = bar.field;\n}\n");
    std::vector<std::pair<std::string, std::string>> docs;
    for (const Case &c : cases()) {
      run_options options;
      options.args = c.args;
      // An empty cwd runs the client in the batch folder itself, so relative names such as "t.c"
      // resolve against it.
      options.cwd = c.cwd.empty() ? m_dir : m_dir + "/" + c.cwd;
      // operator[] makes the entry keyed by case name.
      outcome &o = m_outcomes[c.name];
      o.run = run_program(build_path("tests/tools/diag-client"), options);
      // For a file log, standard error is still kept in o.run for the after-log comparison.
      o.log = c.log_file.empty() ? o.run.err : read_file(m_dir + "/" + c.log_file);
      // The checker takes paths, so each log goes to disk first and is tagged "sarif" in the list.
      std::string path = m_dir + "/" + c.name + ".sarif";
      write_file(path, o.log);
      docs.push_back({"sarif", path});
    }
    std::map<std::string, checked_document> checked = check_structured_documents(docs);
    // Verdicts come back keyed by path, so each is found under the path its log was written to.
    for (const Case &c : cases())
      m_outcomes[c.name].checked = checked[m_dir + "/" + c.name + ".sarif"];
  }
  // The path is quoted so the shell takes it as one word; the logs and the inputs are removed
  // together.
  ~batch() { system(("rm -rf '" + m_dir + "'").c_str()); }

  // Because of operator[], an unknown name gives a default-constructed outcome, not an error.
  const outcome &get(const std::string &name) { return m_outcomes[name]; }
  const std::string &dir() const { return m_dir; }

private:
  std::string m_dir;
  std::map<std::string, outcome> m_outcomes;
};

// Built on first use, so all client runs and the one checker pass happen before the first SARIF
// check, and only once per program. Being a function-local static, it is destroyed at normal exit,
// which removes the folder.
batch &the_batch()
{
  static batch b;
  return b;
}

// True when a line's pointer is POINTER itself, followed by the blank before its value, or lies
// beneath it, followed by '/'. Demanding one of the two keeps "/runs/0/results/1" from matching
// "/runs/0/results/10".
bool has_value_under(const std::vector<std::string> &lines, const std::string &pointer)
{
  for (const std::string &line : lines)
    if (line.rfind(pointer + " ", 0) == 0 || line.rfind(pointer + "/", 0) == 0)
      return true;
  return false;
}

// Checks the verdict, the exit status, what each stream holds and every wanted line; failures
// print the whole log.
void check_case(const Case &c)
{
  SCOPED_TRACE(c.name);
  const outcome &o = the_batch().get(c.name);
  EXPECT_EQ(o.checked.verdict, "ok") << o.log;
  EXPECT_EQ(o.run.exit_status, c.want_status) << o.run.err;
  // On standard error, the log is the whole stream.
  if (c.log_file.empty()) {
    EXPECT_EQ(o.run.err, o.log);
  } else {
    // Only a file log leaves standard error free for the notice, which is passed through
    // without_backtrace before it is compared with want_after_log.
    EXPECT_EQ(without_backtrace(o.run.err), c.want_after_log);
  }
  EXPECT_EQ(o.run.out, "");
  for (const std::string &want : c.want) {
    // An entry ending in "/!" is passed over without a check.
    if (want.size() > 2 && want.compare(want.size() - 2, 2, "/!") == 0)
      continue;
    // A leading '!' demands that neither the pointer nor anything under it appears. Any other
    // entry must equal a whole "POINTER VALUE" line, with the value in JSON form.
    if (want[0] == '!') {
      EXPECT_FALSE(has_value_under(o.checked.lines, want.substr(1))) << want << "\n" << o.log;
    } else {
      EXPECT_NE(std::find(o.checked.lines.begin(), o.checked.lines.end(), want),
                o.checked.lines.end())
          << want << "\n"
          << o.log;
    }
  }
}

// Runs check_case for each named case in table order; a name absent from the table checks nothing.
void check_cases(std::initializer_list<const char *> names)
{
  for (const Case &c : cases())
    for (const char *name : names)
      if (c.name == std::string(name))
        check_case(c);
}

TEST(SarifFormat, LogStructure)
{
  check_cases({"error-at-no-location", "absolute-main-input", "client-hooks-and-arguments"});
  // The log starts with the schema and the version, then the one run; the
  // invocation's keys come in their fixed order.
  const outcome &o = the_batch().get("error-at-no-location");
  // At least four lines, so indices 1 and 2 exist before they are read.
  ASSERT_GE(o.checked.lines.size(), 4u);
  EXPECT_EQ(o.checked.lines[1], "/$schema " + schema_uri);
  EXPECT_EQ(o.checked.lines[2], "/version \"2.1.0\"");
  // Collects the invocation's keys in first-seen order, cutting each at its first '/' or blank and
  // folding repeats in a row. For example, "/runs/0/invocations/0/workingDirectory/uri ..." yields
  // "workingDirectory" once, however many lines lie under it.
  std::vector<std::string> invocation_keys;
  const std::string invocation = "/runs/0/invocations/0/";
  for (const std::string &line : o.checked.lines)
    if (line.rfind(invocation, 0) == 0) {
      std::string key = line.substr(invocation.size());
      key = key.substr(0, key.find_first_of("/ "));
      if (invocation_keys.empty() || invocation_keys.back() != key)
        invocation_keys.push_back(key);
    }
  EXPECT_EQ(invocation_keys,
            (std::vector<std::string>{"workingDirectory", "startTimeUtc", "executionSuccessful",
                                      "toolExecutionNotifications", "endTimeUtc"}));
  // The expected URI is built from the resolved folder, so a temporary folder reached through a
  // symbolic link still compares equal.
  char cwd[4096];
  ASSERT_NE(realpath(the_batch().dir().c_str(), cwd), nullptr);
  // The PWD base ends in '/', so relative artifact URIs such as "t.c" resolve inside the folder.
  EXPECT_NE(std::find(o.checked.lines.begin(), o.checked.lines.end(),
                      "/runs/0/originalUriBaseIds/PWD/uri \"file://" + std::string(cwd) + "/\""),
            o.checked.lines.end());
}

// A context region is the whole lines of its region, so only a region
// narrower than whole lines has one.
TEST(SarifFormat, ContextRegionsAreLargerThanTheirRegions)
{
  check_cases({"whole-line-location", "long-mapped-line", "empty-file",
               "column-override-from-the-line-start", "column-override-inside-the-line"});
}

TEST(SarifFormat, FileNamesAreUriReferences)
{
  check_cases({"absolute-main-input", "uri-with-a-blank", "uri-non-ascii",
               "uri-reserved-characters", "uri-scheme-like-name", "working-folder-with-a-blank"});
  char dir[4096];
  ASSERT_NE(realpath(the_batch().dir().c_str(), dir), nullptr);
  // The working folder's own URIs escape the blank as %20 too, and only the PWD base ends in '/'.
  const std::vector<std::string> &lines = the_batch().get("working-folder-with-a-blank").checked.lines;
  for (const std::string &want :
       {"/runs/0/invocations/0/workingDirectory/uri \"file://" + std::string(dir) + "/sp%20dir\"",
        "/runs/0/originalUriBaseIds/PWD/uri \"file://" + std::string(dir) + "/sp%20dir/\""})
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
}

TEST(SarifFormat, TimestampsAreUtc)
{
  const outcome &o = the_batch().get("error-at-no-location");
  // Only the year is compared with the clock, which is read in UTC like the timestamps.
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char year[16];
  snprintf(year, sizeof year, "%04d-", utc.tm_year + 1900);
  int seen = 0;
  for (const std::string &line : o.checked.lines) {
    size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    if (key != "/runs/0/invocations/0/startTimeUtc" && key != "/runs/0/invocations/0/endTimeUtc")
      continue;
    seen++;
    std::string value = line.substr(blank + 1);
    SCOPED_TRACE(value);
    // Two quotes around the 20 characters of YYYY-MM-DDTHH:MM:SSZ make 22, so value[20] is the 'Z'
    // and substr(1, 5) is "YYYY-".
    ASSERT_EQ(value.size(), 22u);
    int y, mo, d, h, mi, s;
    // sscanf returns 6 only when every field parses, which checks the shape but not the ranges of
    // the values.
    EXPECT_EQ(sscanf(value.c_str(), "\"%4d-%2d-%2dT%2d:%2d:%2dZ\"", &y, &mo, &d, &h, &mi, &s), 6);
    EXPECT_EQ(value.substr(1, 5), year);
    EXPECT_EQ(value[20], 'Z');
  }
  // One start time and one end time, no more.
  EXPECT_EQ(seen, 2);
}

// In link-escaping, the link text para[0]\spans[2] gets a backslash before each bracket and before
// its own backslash; JSON then doubles every backslash, and %qs puts "this" in single quotes. A
// CWE number yields a taxon reference naming the CWE component, plus one taxonomy entry per number
// with a helpUri built from it.
TEST(SarifFormat, ResultsLevelsRulesAndMessages)
{
  // The level follows what the report became, while ruleId keeps its kind: a warning under
  // --werror has ruleId "warning" with level error, and fatal and sorry reports are errors.
  // Reports with the same option share one rule entry; a report without an option is named by its
  // kind and adds none.
  check_cases({"werror-warning", "fatal-is-an-error", "sorry-is-an-error", "link-escaping",
               "cwe-taxonomy", "invalid-bytes",
               "error-limit-writes-the-log", "rules-from-options"});
}

TEST(SarifFormat, GroupsAndInternalErrors)
{
  // Notes become related locations of the report that opens their group, and a repeated note is
  // kept with an id. An internal compiler error becomes a tool execution notification rather than
  // a result and ends the run with 4. A diagram attaches to the report before it, as text plus its
  // picture indented four spaces as markdown, and is dropped when no report precedes it.
  check_cases({"notes-are-related-locations", "internal-error", "internal-error-at-a-location",
               "internal-error-into-the-file", "diagram-is-a-related-location",
               "diagram-after-its-report", "diagram-before-any-report"});
}

TEST(SarifFormat, CodeFlows)
{
  // executionOrder counts from 1 across every thread of a path, so the first event of thread two
  // is 2, and depth becomes nestingLevel. The first warning of the thread case carries no
  // codeFlows.
  check_cases({"three-event-path", "threads-and-a-path-without-events"});
}

TEST(SarifFormat, LocationsRegionsAndFixes)
{
  // Identical range-and-label pairs collapse, so three labelled ranges give two annotations. The
  // header location and the include site point at each other by ids, through isIncludedBy and
  // includes relationships.
  check_cases({"emoji-regions", "fixits", "include-chain-and-secondary-range",
               "identical-labelled-ranges", "snippet-with-a-nul"});
  // The escaped rendering quotes the line with its non-ASCII characters
  // escaped, line numbers and labels.
  const outcome &o = the_batch().get("emoji-regions");
  std::string rendered;
  for (const std::string &line : o.checked.lines)
    if (line.rfind(phys0 + "/contextRegion/snippet/rendered/text ", 0) == 0)
      rendered = line;
  // Escaping writes each non-ASCII character as <U+hex> of its code point: the emoji appears as
  // <U+1F602> and π as <U+03C0>.
  EXPECT_NE(rendered.find("<U+1F602>_foo = <U+03C0>_bar.<U+1F602>_field<U+03C0>;"),
            std::string::npos)
      << rendered;
  EXPECT_NE(rendered.find("1 |"), std::string::npos) << rendered;
  EXPECT_NE(rendered.find("label0"), std::string::npos) << rendered;
  EXPECT_NE(rendered.find("label2"), std::string::npos) << rendered;
}

TEST(SarifFormat, FileFormat)
{
  check_cases({"file-beside-the-output-base"});
}

class SarifFileFormat : public program_test {};

TEST_F(SarifFileFormat, UnwritableFileFailsTheRun)
{
  // A folder in the log's place makes the open fail with EISDIR. The run reports it, exits 1, and
  // leaves that folder as the work folder's only entry.
  ASSERT_EQ(mkdir(work_path("out.sarif").c_str(), 0755), 0);
  run_options options;
  options.args = {"--output-base=out", "--format=sarif-file", "warning", "0", "lost"};
  run_result r = run(build_path("tests/tools/diag-client"), options);
  EXPECT_EQ(r.err, std::string("error: unable to open 'out.sarif' for writing: ") +
                       strerror(EISDIR) + "\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(list_dir(workdir()), (std::vector<std::string>{"out.sarif"}));
}

// Gathers every case's verdict in one place, apart from the per-case wanted lines.
TEST(SarifFormat, EveryLogValidates)
{
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(the_batch().get(c.name).checked.verdict, "ok");
  }
}

}  // namespace
