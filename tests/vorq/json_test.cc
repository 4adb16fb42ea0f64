/*
 * Tests the json node classes by printing each node through a pp_printer and comparing the exact
 * text, in formatted (multi-line, aligned) and compact form. Each text that printed() produces is
 * also appended to one shared static list, so the suite checks layout and JSON validity together.
 * When the last Json test has run, TearDownTestSuite writes every listed text to its own file in a
 * temporary directory and runs python3's json parser over the files. Every printed text must
 * parse, and four hand-made texts must be refused. WriteToStream checks that write_to_stream gives
 * the same bytes as print.
 */
#include "vorq/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "vorq/pretty-print.h"

namespace {

// Every document the tests print, checked in one go at the end of the suite
// by a strict JSON parser: python3's, told to refuse the non-standard NaN and
// Infinity spellings too.
struct json_document {
  // Exact bytes handed to the strict parser; they are written to the file with their full size.
  std::string text;
  // True for everything recorded by printed(); false only for the texts TearDownTestSuite adds
  // itself.
  bool want_valid;
};

// A function-local static is built on first use, so any test can append to it and it still holds
// every entry when the suite's teardown runs.
std::vector<json_document> &documents()
{
  static std::vector<json_document> docs;
  return docs;
}

// Which of the files a strict parser accepts, as one '1' or '0' each.
std::string strict_parse_results(const std::vector<std::string> &paths)
{
  // The parse_constant hook is what Python's json calls for NaN, Infinity and -Infinity, so
  // raising ValueError there makes those spellings count as invalid. Decode and syntax errors are
  // also ValueErrors, so every file prints exactly one digit. The digits have no separator, so
  // character i of the output belongs to argument i.
  std::string command =
      "python3 -c 'import json, sys\n"
      "def refuse(name): raise ValueError(name)\n"
      "for path in sys.argv[1:]:\n"
      "  try:\n"
      "    json.loads(open(path, \"rb\").read().decode(\"utf-8\"), parse_constant=refuse)\n"
      "    print(1, end=\"\")\n"
      "  except ValueError:\n"
      "    print(0, end=\"\")\n'";
  // Paths are joined unquoted; they come from the mkdtemp template plus a number, so they hold no
  // spaces or shell characters.
  for (const std::string &path : paths)
    command += " " + path;
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  char buf[256];
  // Reads until fread returns 0, at end of output or on error.
  while (size_t n = fread(buf, 1, sizeof buf, pipe))
    out.append(buf, n);
  // A nonzero status, for example when python3 cannot run, fails here; the size check in the
  // caller then also fails.
  EXPECT_EQ(pclose(pipe), 0);
  return out;
}

class Json : public testing::Test {
 protected:
  // Runs once after the last Json test, so documents() holds everything those tests printed.
  static void TearDownTestSuite()
  {
    // The checker itself must refuse what the writer once produced.
    documents().push_back({"\"raw\x01control\"", false});
    // A backslash followed by 0 is a C escape that JSON lacks, so the parser must reject it.
    documents().push_back({"\"abcd\\0ef\"", false});
    // Lowercase nan is a plain syntax error, while NaN on the next line reaches parse_constant and
    // is refused there; the two texts cover both paths.
    documents().push_back({"[nan]", false});
    documents().push_back({"[NaN]", false});

    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char dir[] = "/tmp/vorq-json-XXXXXX";
    // ASSERT in a void function returns from the teardown at once, skipping the parse.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::vector<std::string> paths;
    for (size_t i = 0; i < documents().size(); i++) {
      // The file name is the index, so results[i] and documents()[i] describe the same text.
      std::string path = std::string(dir) + "/" + std::to_string(i) + ".json";
      FILE *f = fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      fwrite(documents()[i].text.data(), 1, documents()[i].text.size(), f);
      fclose(f);
      paths.push_back(path);
    }
    std::string results = strict_parse_results(paths);
    // Fewer digits than files means the script did not report on every file, and the loop below
    // would read past the results.
    ASSERT_EQ(results.size(), documents().size());
    for (size_t i = 0; i < documents().size(); i++) {
      // The offending text is streamed so a failure shows which document broke.
      EXPECT_EQ(results[i] == '1', documents()[i].want_valid) << documents()[i].text;
    }
    // The files go first because rmdir only removes an empty directory.
    for (const std::string &path : paths)
      unlink(path.c_str());
    rmdir(dir);
  }
};

// The node as printed; the document is kept for the strict parse.
std::string printed(const json::node &value, bool formatted)
{
  // A fresh printer per call, so the text holds only this node's output.
  pp_printer pp;
  value.print(&pp, formatted);
  std::string text = pp_formatted_text(&pp);
  documents().push_back({text, true});
  return text;
}

// Root members are set in the order str, child, int. The expected texts print them in that order,
// not sorted. The caller owns the returned root and deletes it.
json::object_node *nested_example()
{
  auto *root = new json::object_node;
  root->set_string_value("str", "bar");
  auto *child = new json::object_node;
  auto *grandchild = new json::object_node;
  auto *arr = new json::array_node;
  for (long i = 0; i < 3; i++)
    arr->append(new json::integer_node(i));
  grandchild->set("arr", arr);
  grandchild->set_integer_value("int", 1066);
  child->set("grandchild", grandchild);
  child->set_integer_value("int", 1776);
  root->set("child", child);
  root->set_integer_value("int", 42);
  return root;
}

// In formatted output, a member after the first starts a new line indented to the column just
// after its enclosing bracket. For example, the array's "[" sits at column 33, so elements 1 and 2
// start at column 34, under the 0. Likewise grandchild's "int" starts at column 26, right after
// its "{" at column 25.
TEST_F(Json, NestedObjectsFormattedAndCompact)
{
  json::object_node *root = nested_example();
  EXPECT_EQ(printed(*root, true),
            "{\"str\": \"bar\",\n"
            " \"child\": {\"grandchild\": {\"arr\": [0,\n"
            "                                  1,\n"
            "                                  2],\n"
            "                          \"int\": 1066},\n"
            "           \"int\": 1776},\n"
            " \"int\": 42}");
  // Compact output uses ", " and ": " as separators and never breaks a line.
  EXPECT_EQ(printed(*root, false),
            "{\"str\": \"bar\", \"child\": {\"grandchild\": {\"arr\": [0, 1, 2], \"int\": 1066}, "
            "\"int\": 1776}, \"int\": 42}");
  delete root;
}

// Keys are escaped the same way as values: quote and backslash get a backslash, and backspace,
// form feed, newline, return and tab get their short escapes.
TEST_F(Json, AwkwardKeys)
{
  json::object_node obj;
  obj.set_string_value("foo", "bar");
  obj.set_string_value("baz", "quux");
  // This key literal holds seven bytes: quote, backslash, BS, FF, LF, CR, TAB.
  obj.set_string_value("\"\\\b\f\n\r\t", "value for awkward key");
  EXPECT_EQ(printed(obj, true),
            "{\"foo\": \"bar\",\n \"baz\": \"quux\",\n"
            " \"\\\"\\\\\\b\\f\\n\\r\\t\": \"value for awkward key\"}");
  EXPECT_EQ(printed(obj, false),
            "{\"foo\": \"bar\", \"baz\": \"quux\", "
            "\"\\\"\\\\\\b\\f\\n\\r\\t\": \"value for awkward key\"}");
}

// Empty containers print as [] and {} even when formatted. One element needs no line break, and a
// second goes on a new line indented by one space.
TEST_F(Json, Arrays)
{
  json::array_node empty;
  EXPECT_EQ(printed(empty, true), "[]");
  json::array_node one;
  one.append_string("foo");
  EXPECT_EQ(printed(one, true), "[\"foo\"]");
  json::array_node two;
  two.append_string("foo");
  two.append_string("bar");
  EXPECT_EQ(printed(two, true), "[\"foo\",\n \"bar\"]");
  EXPECT_EQ(printed(two, false), "[\"foo\", \"bar\"]");
  json::object_node empty_object;
  EXPECT_EQ(printed(empty_object, true), "{}");
  EXPECT_EQ(empty_object.get_kind(), json::JSON_OBJECT);
  EXPECT_EQ(two.get_kind(), json::JSON_ARRAY);
}

// float_node output matches printf's %g with six significant digits, so 123456789 becomes
// 1.23457e+08, while integer_node prints every digit.
TEST_F(Json, Numbers)
{
  struct Case {
    double value;
    const char *want;
  };
  static const Case floats[] = {
    {0, "0"}, {42, "42"}, {-100, "-100"}, {123456789, "1.23457e+08"}, {0.5, "0.5"},
    // JSON has no NaN or infinity: they are written as null.
    {NAN, "null"}, {INFINITY, "null"}, {-INFINITY, "null"},
  };
  // The NaN and infinity cases are recorded as must-be-valid, so the strict parser confirms that
  // null is what gets written.
  for (const Case &c : floats) {
    SCOPED_TRACE(c.want);
    json::float_node n(c.value);
    EXPECT_EQ(n.get_kind(), json::JSON_DOUBLE);
    EXPECT_EQ(printed(n, false), c.want);
  }
  static const long ints[] = {0, 42, -100, 123456789, -123456789};
  for (long i : ints) {
    json::integer_node n(i);
    EXPECT_EQ(n.get_kind(), json::JSON_INTEGER);
    EXPECT_EQ(printed(n, false), std::to_string(i));
  }
}

TEST_F(Json, Strings)
{
  struct Case {
    const char *what;
    std::string bytes;
    const char *want;
  };
  const Case cases[] = {
    {"plain", "foo", "\"foo\""},
    {"inner quotes", "before \"quoted\" after", "\"before \\\"quoted\\\" after\""},
    {"NUL inside", std::string("abcd\0ef", 7), "\"abcd\\u0000ef\""},
    {"other control bytes", "\x01\x1f\x0b", "\"\\u0001\\u001f\\u000b\""},
    {"hyperlinked text",
     "\33]8;;http://example.com\33\\-foption\33]8;;\33\\",
     "\"\\u001b]8;;http://example.com\\u001b\\\\-foption\\u001b]8;;\\u001b\\\\\""},
    {"BEL", "\a", "\"\\u0007\""},
    {"UTF-8 passes", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
    {"DEL passes", "\x7f", "\"\x7f\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The length-taking constructor keeps embedded NULs, so "NUL inside" keeps all seven bytes and
    // the NUL is escaped.
    json::string s(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(s.get_kind(), json::JSON_STRING);
    EXPECT_EQ(printed(s, false), c.want);
  }
  // With a length of 3, only "abc" of the four bytes is kept.
  json::string part("abcd", 3);
  EXPECT_EQ(printed(part, false), "\"abc\"");
  // Without a length, the constructor stops at the first NUL: "up to the NUL" is 13 bytes.
  json::string whole("up to the NUL\0not this");
  EXPECT_EQ(whole.get_length(), 13u);
  EXPECT_EQ(printed(whole, false), "\"up to the NUL\"");
}

TEST_F(Json, Literals)
{
  struct Case {
    json::kind kind;
    const char *want;
  };
  static const Case cases[] = {
    {json::JSON_LITERAL_TRUE, "true"},
    {json::JSON_LITERAL_FALSE, "false"},
    {json::JSON_LITERAL_NULL, "null"},
  };
  for (const Case &c : cases) {
    json::literal_node n(c.kind);
    EXPECT_EQ(n.get_kind(), c.kind);
    EXPECT_EQ(printed(n, false), c.want);
  }
  // The object setters wrap values in nodes: bools become true and false literals, and 0.5 prints
  // as in the float cases.
  json::object_node obj;
  obj.set_bool_value("yes", true);
  obj.set_bool_value("no", false);
  obj.set_float_value("half", 0.5);
  EXPECT_EQ(printed(obj, false), "{\"yes\": true, \"no\": false, \"half\": 0.5}");
}

// Setting an existing key keeps its place between a and c and changes its kind from integer to
// string.
TEST_F(Json, SetReplacesInPlace)
{
  json::object_node obj;
  obj.set_integer_value("a", 1);
  obj.set_integer_value("b", 2);
  obj.set_integer_value("c", 3);
  char key[] = "b";
  obj.set_string_value(key, "two");
  key[0] = 'z';  // the object made its own copy of the key
  EXPECT_EQ(printed(obj, false), "{\"a\": 1, \"b\": \"two\", \"c\": 3}");
  // get returns nullptr for a key that is not present.
  EXPECT_EQ(obj.get("absent"), nullptr);
  ASSERT_NE(obj.get("b"), nullptr);
  EXPECT_EQ(obj.get("b")->get_kind(), json::JSON_STRING);
}

// Keys are inserted from key99 down to key0, so sorted output would differ from the expected
// insertion order. want uses the compact separators: i=99 gives {"key99": 99, then i=98 appends ,
// "key98": 98.
TEST_F(Json, ManyKeysKeepInsertionOrder)
{
  json::object_node obj;
  std::string want = "{";
  for (int i = 99; i >= 0; i--) {
    std::string key = "key" + std::to_string(i);
    obj.set_integer_value(key.c_str(), i);
    want += (i == 99 ? "\"" : ", \"") + key + "\": " + std::to_string(i);
  }
  want += "}";
  EXPECT_EQ(printed(obj, false), want);
}

// open_memstream grows its own buffer; fclose flushes it and sets text and size, and the buffer is
// then released with free.
TEST_F(Json, WriteToStream)
{
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  json::object_node *root = nested_example();
  root->write_to_stream(out, false);
  fclose(out);
  std::string doc(text, size);
  // printed() also records this text for the strict parse.
  EXPECT_EQ(doc, printed(*root, false));
  free(text);
  delete root;
}

// JsonDeath is not a Json fixture test, so nothing here enters documents(). Each EXPECT_DEATH runs
// its statement in a child process, so nodes created inside it never reach the parent. Each null
// key, value or string, and printing a literal_node built with a non-literal kind, must end with a
// message containing "internal compiler error".
TEST(JsonDeath, NullsAndBadLiterals)
{
  json::object_node obj;
  json::array_node arr;
  EXPECT_DEATH(obj.set(nullptr, new json::integer_node(1)), "internal compiler error");
  EXPECT_DEATH(obj.set("k", nullptr), "internal compiler error");
  EXPECT_DEATH(obj.get(nullptr), "internal compiler error");
  EXPECT_DEATH(arr.append(nullptr), "internal compiler error");
  EXPECT_DEATH(arr.append_string(nullptr), "internal compiler error");
  EXPECT_DEATH(json::string(nullptr), "internal compiler error");
  EXPECT_DEATH(json::string(nullptr, 1), "internal compiler error");
  // Building the node with JSON_INTEGER is allowed; only printing it is fatal.
  json::literal_node wrong(json::JSON_INTEGER);
  pp_printer pp;
  EXPECT_DEATH(wrong.print(&pp, false), "internal compiler error");
}

}  // namespace
