// The preprocessor library end to end, through its test client.
#include "support/fixture.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the built pp-client program as a child process on files written into the work directory.
// Every test passes names relative to that directory, and the reports echo them as given.
class PpClient : public program_test {
protected:
  run_result client(std::vector<std::string> args)
  {
    // client returns the child's captured stdout, stderr and exit status. The program path comes
    // from the build tree, not from the work directory.
    run_options options;
    options.args = std::move(args);
    return run(build_path("tests/tools/pp-client"), options);
  }
  std::string file(const std::string &name, const std::string &bytes)
  {
    // The bare name is returned so callers can pass it straight into an argument list. Loops write
    // the same name again for every case, so each run sees only its own text.
    write_file(work_path(name), bytes);
    return name;
  }
  // One run of the client on a file m.cc, named after the options.
  struct run_case {
    std::vector<std::string> args;
    const char *text;
    const char *out;
    const char *err;
    int status;
  };
  void check_run(const run_case &c)
  {
    SCOPED_TRACE(c.text);
    std::vector<std::string> args = c.args;
    // m.cc is rewritten for every case, and its name goes after the case's options.
    args.push_back(file("m.cc", c.text));
    run_result r = client(args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, c.status);
  }
};

TEST_F(PpClient, CleanedLinesAndTheirReports)
{
  std::string f = file("f.c", "a \\ \nb\n?\?=x\nend\\\n");
  struct Case {
    std::vector<std::string> args;
    const char *out;
    const char *err;
  };
  const Case cases[] = {
      {{"--lines", f},
       "a b\n?\?=x\nend\n",
       "f.c:1:3: warning: backslash and newline separated by space\n"
       "f.c:3:1: warning: trigraph ?\?= ignored, use -trigraphs to enable\n"
       "f.c:4:4: pedwarn: backslash-newline at end of file\n"},
      {{"--lines", "-std=c17", f},
       "a b\n#x\nend\n",
       "f.c:1:3: warning: backslash and newline separated by space\n"
       "f.c:4:4: pedwarn: backslash-newline at end of file\n"},
      {{"--lines", "-std=c17", "-Wtrigraphs", f},
       "a b\n#x\nend\n",
       "f.c:1:3: warning: backslash and newline separated by space\n"
       "f.c:3:1: warning: trigraph ?\?= converted to #\n"
       "f.c:4:4: pedwarn: backslash-newline at end of file\n"},
      {{"--lines", "-traditional", "-std=c17", f},
       "a b\n?\?=x\nend\n",
       "f.c:1:3: warning: backslash and newline separated by space\n"
       "f.c:4:4: pedwarn: backslash-newline at end of file\n"},
  };
  for (const Case &c : cases) {
    // c.args[1] is the first option after --lines, or the file in the first case, which is enough
    // to tell the cases apart.
    SCOPED_TRACE(c.args[1]);
    run_result r = client(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, 0);
  }
}

TEST_F(PpClient, LineEndsAndCharsets)
{
  // CRLF, a lone CR and a missing final newline each end a line, and the output gains a final
  // newline.
  file("crlf.c", "one\r\ntwo\rthree");
  // The length is given so the NUL bytes of the UTF-16LE text are kept. With -finput-charset the
  // client reads it as the same two-letter line.
  file("utf16.c", std::string("h\0i\0\n\0", 6));
  run_result r = client({"--lines", "crlf.c"});
  EXPECT_EQ(r.out, "one\ntwo\nthree\n");
  EXPECT_EQ(r.err, "");
  r = client({"--lines", "-finput-charset=UTF-16LE", "utf16.c"});
  EXPECT_EQ(r.out, "hi\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(PpClient, Definitions)
{
  // -UZ after -DZ leaves Z undefined, -DY defines Y as 1, and -D with a separate argument takes a
  // function-like definition. No input file is named. The expected listing is in name order and
  // includes the predefined macros of the C++23 mode.
  run_result r = client({"-dM", "-std=c++23", "-DX=3", "-DY", "-DZ", "-UZ", "-D", "F(a)=a+1"});
  EXPECT_EQ(r.out, "#define F(a) a+1\n"
                   "#define X 3\n"
                   "#define Y 1\n"
                   "#define __STDC_EMBED_EMPTY__ 2\n"
                   "#define __STDC_EMBED_FOUND__ 1\n"
                   "#define __STDC_EMBED_NOT_FOUND__ 0\n"
                   "#define __STDC_HOSTED__ 1\n"
                   "#define __STDC_UTF_16__ 1\n"
                   "#define __STDC_UTF_32__ 1\n"
                   "#define __STDC__ 1\n"
                   "#define __cplusplus 202302L\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(PpClient, Statistics)
{
  // Only the heading of the string pool statistics and its slot count line are pinned. The entry
  // count after the heading is left unchecked.
  run_result r = client({"--stats"});
  EXPECT_EQ(r.out, "");
  const std::string head = "\nString pool\nentries:                        ";
  EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
  EXPECT_NE(r.err.find("\nslots:                          8192\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(PpClient, InternalErrorsFatalErrorsAndUsage)
{
  // strerror gives the platform's wording for a missing file, so the fatal message is built at run
  // time. Usage errors exit with 2, and internal and fatal errors with 1. A null err stands for
  // that missing-file message.
  std::string missing = strerror(ENOENT);
  struct Case {
    std::vector<std::string> args;
    const char *err;
    int status;
  };
  const Case cases[] = {
      {{"-dM", "-fpreprocessor-precision=200"},
       "pp-client: internal error: preprocessor arithmetic has maximum precision of 128 bits; "
       "target requires 200 bits\n",
       1},
      {{"--lines", "missing.c"}, nullptr, 1},
      {{"-MF"}, "pp-client: missing argument to '-MF'\n", 2},
      {{"-M"}, "pp-client: no input file for '-M'\n", 2},
      {{"-fdeps-format=json", "f.c"}, "pp-client: unknown dependency format 'json'\n", 2},
      {{"--lines", "-q", "f.c"}, "pp-client: unknown option '-q'\n", 2},
      {{"--tokens", "-fset=warn_nothing=1", "f.c"},
       "pp-client: unknown setting 'warn_nothing=1'\n",
       2},
      {{"-std=c++99", "-dM"}, "pp-client: unknown language '-std=c++99'\n", 2},
      {{"-std=c17"}, "pp-client: no input file for 'preprocessed output'\n", 2},
  };
  for (const Case &c : cases) {
    // The last argument names the case in failure messages.
    SCOPED_TRACE(c.args.back());
    run_result r = client(c.args);
    std::string want = c.err ? c.err : "pp-client: fatal error: missing.c: " + missing + "\n";
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, c.status);
  }
}

TEST_F(PpClient, DependencyRules)
{
  // The header names hold a space, a dollar sign and a hash, which make rules must escape. The
  // expected first rule shows the space and the # preceded by a backslash and the $ doubled.
  file("main.c", "int main;\n");
  file("my file.h", "a\n");
  file("a$b.h", "b\n");
  file("x#y.h", "c\n");
  mkdir(work_path("sys").c_str(), 0755);
  mkdir(work_path("src").c_str(), 0755);
  file("sys/s.h", "s\n");
  file("src/v.h", "v\n");
  struct Case {
    std::vector<std::string> args;
    const char *out;
  };
  // -MP adds an empty rule for each header, and -MM leaves out the -isystem header. -MT writes its
  // target as given, while -MQ doubles the $. --vpath=src strips src/ from the header found there,
  // and -MG lists the missing generated.h instead of failing.
  const Case cases[] = {
      {{"-M", "-include", "my file.h", "-include", "a$b.h", "-include", "x#y.h", "main.c"},
       "main.o: main.c x\\#y.h a$$b.h my\\ file.h\n"},
      {{"-M", "-MP", "-isystem", "sys", "-include", "s.h", "main.c"},
       "main.o: main.c sys/s.h\nsys/s.h:\n"},
      {{"-MM", "-isystem", "sys", "-include", "s.h", "main.c"}, "main.o: main.c\n"},
      {{"-M", "-MT", "$(OBJ)", "-MQ", "$(OBJ)", "main.c"}, "$(OBJ) $$(OBJ): main.c\n"},
      {{"-M", "--vpath=src", "-Isrc", "-include", "v.h", "main.c"}, "main.o: main.c v.h\n"},
      {{"-M", "-MG", "-include", "generated.h", "main.c"}, "main.o: main.c generated.h\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[1]);
    run_result r = client(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
  }

  // Rules into a file, beside the tokens.
  run_result r = client({"--tokens", "-MD", "-MF", "main.d", "main.c"});
  EXPECT_EQ(r.out, "NAME 0x1000 main.c:1:1 int\n"
                   "NAME 0x1 main.c:1:5 main\n"
                   "; 0 main.c:1:9 ;\n"
                   "EOF 0x1000 main.c:2:0 \n");
  EXPECT_EQ(read_file(work_path("main.d")), "main.o: main.c\n");

  // A missing header is fatal unless headers are generated.
  r = client({"-M", "-include", "generated.h", "main.c"});
  EXPECT_EQ(r.err, "main.c:1:0: fatal error: generated.h: " + std::string(strerror(ENOENT)) + "\n");
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(PpClient, ModuleDependencyRecords)
{
  file("m.cc", "int m;\n");
  // The record goes only to the -fdeps-file path, and stdout and stderr stay empty. requires is
  // empty because m.cc imports nothing.
  run_result r =
      client({"-fdeps-format=p1689r5", "-fdeps-target=m.o", "-fdeps-file=m.ddi", "m.cc"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(work_path("m.ddi")), "{\n\"rules\": [\n{\n\"primary-output\": \"m.o\",\n"
                                           "\"requires\": [\n]\n}\n],\n\"version\": 0,\n"
                                           "\"revision\": 0\n}\n");
}

TEST_F(PpClient, Tokens)
{
  file("t.cc", "a<::b \"x\"_y\n/* FALLTHRU */ caf\xC3\xA9 \xF0\x9F\x98x\n");
  run_result r = client(
      {"--tokens", "-std=c++11", "-fset=fallthrough_level=3", "-fset=warn_invalid_utf8=1", "t.cc"});
  EXPECT_EQ(r.out, "NAME 0x1000 t.cc:1:1 a\n"
                   "< 0 t.cc:1:2 <\n"
                   ":: 0 t.cc:1:3 ::\n"
                   "NAME 0 t.cc:1:5 b\n"
                   "STRING_USERDEF 0x1 t.cc:1:7 \"x\"_y\n"
                   "NAME 0x1021 t.cc:2:16 caf\\U000000e9\n"
                   "OTHER 0x1 t.cc:2:22 \xF0\n"
                   "OTHER 0 t.cc:2:23 \x9F\n"
                   "OTHER 0 t.cc:2:24 \x98\n"
                   "NAME 0 t.cc:2:25 x\n"
                   "EOF 0x1000 t.cc:3:0 \n");
  EXPECT_EQ(r.err, "t.cc:2:22: warning: invalid UTF-8 character <f0><9f><98>\n");
  EXPECT_EQ(r.exit_status, 0);
}

// What a module line changes ends with the line, also when its tokens are
// read without the expander that takes an import line's header name: a
// later import line is a module line again, a later '<' an operator, and
// comments are kept again when the options say so (as they are on the
// lines before any directive). A header name still open at the end of an
// import line is the user's error, and the line still ends there.
TEST_F(PpClient, WhatAModuleLineChangesEndsWithIt)
{
  // Module control lines are switched on by name through -fset in every case.
  const std::string modules = "-fset=module_control_lines=1";
  const run_case cases[] = {
      {{"--tokens", "-std=c++20", modules},
       "import a;\nexport import <b.h>;\n",
       "NAME 0x1400 m.cc:1:1 import \n"
       "NAME 0x1 m.cc:1:8 a\n"
       "; 0 m.cc:1:9 ;\n"
       "PRAGMA_EOL 0 m.cc:1:10 \n"
       "NAME 0x1400 m.cc:2:1 export \n"
       "NAME 0x401 m.cc:2:8 import \n"
       "HEADER_NAME 0x1 m.cc:2:15 \"<b.h>\"\n"
       "; 0 m.cc:2:20 ;\n"
       "PRAGMA_EOL 0 m.cc:2:21 \n"
       "EOF 0x1000 m.cc:3:0 \n",
       "",
       0},
      {{"--tokens", "-std=c++20", modules},
       "import a;\nd < e > f;\n",
       "NAME 0x1400 m.cc:1:1 import \n"
       "NAME 0x1 m.cc:1:8 a\n"
       "; 0 m.cc:1:9 ;\n"
       "PRAGMA_EOL 0 m.cc:1:10 \n"
       "NAME 0x1000 m.cc:2:1 d\n"
       "< 0x1 m.cc:2:3 <\n"
       "NAME 0x1 m.cc:2:5 e\n"
       "> 0x1 m.cc:2:7 >\n"
       "NAME 0x1 m.cc:2:9 f\n"
       "; 0 m.cc:2:10 ;\n"
       "EOF 0x1000 m.cc:3:0 \n",
       "",
       0},
      {{"-C", "-std=c++20", modules},
       "import a;\n/* c */ x\nimport b;\n",
       "import  a;\n/* c */ x\nimport  b;\n",
       "",
       0},
      {{"-C", "-fpreprocessed"}, "/* c */ a\n", "/* c */ a\n", "", 0},
      {{"-C", "-fpreprocessed", "-std=c++20", modules}, "a\nimport b;\n", "a\nimport  b;\n", "", 0},
      {{"-std=c++20", modules},
       "import <a\nx\n",
       "import  \"\"\nx\n",
       "m.cc:1:10: error: missing terminating > character\n"
       "m.cc:1:9: error: no include path in which to search for a\n",
       1},
      {{"--pass", "-std=c++20", modules},
       "import <a\n",
       "PASS_TOKEN NAME m.cc:1:1 import \n"
       "PASS_TOKEN HEADER_NAME m.cc:1:8 \"\"\n"
       "PASS_TOKEN PRAGMA_EOL m.cc:1:10 \n",
       "m.cc:1:10: error: missing terminating > character\n"
       "m.cc:1:9: error: no include path in which to search for a\n",
       1},
      // The token stream takes no unterminated string for an import's name.
      {{"--pass", "-std=c++20", modules},
       "import \"a\nx\n",
       "PASS_TEXT 2 \"import \\\"a\\nx\\n\"\n",
       "m.cc:1:8: error: unterminated literal\n",
       1},
      // A name joined to the string makes it a user-defined literal, no
      // header name: the directives-only pass leaves the line as text, as
      // the token stream does.
      {{"--pass", "-std=c++20", modules},
       "import \"a\"A;\nimport \"a\"_b;\nimport \"a\"\\\nc;\n",
       "PASS_TEXT 4 \"import \\\"a\\\"A;\\nimport \\\"a\\\"_b;\\nimport \\\"a\\\"\\\\\\nc;\\n\"\n",
       "",
       0},
      {{"-std=c++20", modules}, "import \"a\"A;\n", "import \"a\"A;\n", "", 0},
      // A macro's name is no suffix: the string is the header's name.
      {{"--pass", "-std=c++20", modules},
       "#define A\nimport \"a\"A;\n",
       "PASS_LOCATION m.cc:2\n"
       "PASS_TOKEN NAME m.cc:2:1 import \n",
       "m.cc:2:8: warning: invalid suffix on literal; C++11 requires a space between literal and "
       "string macro\n"
       "m.cc:2:8: fatal error: a: No such file or directory\n",
       1},
      // Without user-defined literals the name never joins.
      {{"--pass", "-std=c++20", modules, "-fset=user_defined_literals=0"},
       "import \"a\"A;\n",
       "PASS_TOKEN NAME m.cc:1:1 import \n",
       "m.cc:1:8: fatal error: a: No such file or directory\n",
       1},
  };
  // Each case is run through check_run on m.cc.
  for (const run_case &c : cases)
    check_run(c);
}

// An argument list still open at the end of a module line ends there, as at
// the end of a directive: the error, the macro's name left as it is, and the
// line's end kept for the line's reader, so that the directives-only pass
// and the expanded output go on with the next line as text of its own.
TEST_F(PpClient, AnArgumentListOpenAtAModuleLineEndEndsThere)
{
  // pass uses the directives-only pass with the module options, and traditional_pass adds
  // -traditional to it.
  const std::vector<std::string> modules = {"-std=c++20", "-fset=module_control_lines=1"};
  std::vector<std::string> pass = {"--pass", "-fdirectives-only"};
  pass.insert(pass.end(), modules.begin(), modules.end());
  std::vector<std::string> traditional_pass = pass;
  traditional_pass.push_back("-traditional");
  // at_file_end leaves cat( open at the end of input, and closed_below closes it on the next line.
  // import_line opens f( on an import line and closes it on the next.
  const char *at_file_end = "#define cat();\nmodule;,cat(";
  const char *closed_below = "#define cat();\nmodule;,cat(\n) x\n";
  const char *import_line = "#define f(a) [a]\nimport f(1\n2) y;\nz\n";
  const char *cat_error = "m.cc:2:12: error: unterminated argument list invoking macro \"cat\"\n";
  const char *pass_tokens = "PASS_LOCATION m.cc:2\n"
                            "PASS_TOKEN NAME m.cc:2:1 module \n"
                            "PASS_TOKEN ; m.cc:2:7 ;\n"
                            "PASS_TOKEN , m.cc:2:8 ,\n"
                            "PASS_TOKEN NAME m.cc:2:9 cat\n"
                            "PASS_TOKEN PRAGMA_EOL m.cc:2:13 \n";
  const std::string pass_then_text =
      std::string(pass_tokens) + "PASS_LOCATION m.cc:3\nPASS_TEXT 1 \") x\\n\"\n";
  // The plain module options give expanded output rather than a pass listing. In each case the
  // unterminated list leaves the macro's name unexpanded.
  const run_case cases[] = {
      {pass, at_file_end, pass_tokens, cat_error, 1},
      {pass, closed_below, pass_then_text.c_str(), cat_error, 1},
      // A traditional definition is not expanded in a module line at all.
      {traditional_pass, at_file_end,
       "PASS_LOCATION m.cc:2\n"
       "PASS_TOKEN NAME m.cc:2:1 module \n"
       "PASS_TOKEN ; m.cc:2:7 ;\n"
       "PASS_TOKEN , m.cc:2:8 ,\n"
       "PASS_TOKEN NAME m.cc:2:9 cat\n"
       "PASS_TOKEN ( m.cc:2:12 (\n"
       "PASS_TOKEN PRAGMA_EOL m.cc:2:13 \n",
       "", 0},
      {pass, import_line,
       "PASS_LOCATION m.cc:2\n"
       "PASS_TOKEN NAME m.cc:2:1 import \n"
       "PASS_TOKEN NAME m.cc:2:8 f\n"
       "PASS_TOKEN PRAGMA_EOL m.cc:2:11 \n"
       "PASS_LOCATION m.cc:3\n"
       "PASS_TEXT 2 \"2) y;\\nz\\n\"\n",
       "m.cc:2:10: error: unterminated argument list invoking macro \"f\"\n", 1},
      {modules, at_file_end, "module ;,cat\n", cat_error, 1},
      {modules, closed_below, "module ;,cat\n) x\n", cat_error, 1},
      {modules, import_line, "import  f\n2) y;\nz\n",
       "m.cc:2:10: error: unterminated argument list invoking macro \"f\"\n", 1},
      // Lists closed on the line, and lists after it, are as before; a name
      // that ends the line is not invoked from the next one.
      {modules, "#define f(a) [a]\nimport f(1) g;\nf(2\n)\n", "import  [1] g;\n[2]\n", "", 0},
      {pass, "#define f(a) [a]\nexport module m f\n(1);\n",
       "PASS_LOCATION m.cc:2\n"
       "PASS_TOKEN NAME m.cc:2:1 export \n"
       "PASS_TOKEN NAME m.cc:2:8 module \n"
       "PASS_TOKEN NAME m.cc:2:15 m\n"
       "PASS_TOKEN NAME m.cc:2:17 f\n"
       "PASS_TOKEN PRAGMA_EOL m.cc:2:18 \n"
       "PASS_LOCATION m.cc:3\n"
       "PASS_TEXT 1 \"(1);\\n\"\n",
       "", 0},
  };
  for (const run_case &c : cases)
    check_run(c);
}

// A line that begins with '#' inside an invocation's arguments is a
// directive, and collection goes on after it; when it is not one (assembler
// input keeps such lines) the '#' ends the whole list, and the arguments
// read so far are all the invocation gets.
TEST_F(PpClient, ALineStartingHashEndsTheArgumentList)
{
  // The note that a directive inside macro arguments is not portable comes first in every case
  // with a line starting '#'. too_few adds the argument-count error and the note on f's
  // definition.
  const char *directive_note =
      "m.cc:3:1: pedwarn: embedding a directive within macro arguments is not portable\n";
  const std::string too_few =
      std::string(directive_note) +
      "m.cc:3:1: error: macro \"f\" requires 2 arguments, but only 1 given\n"
      "m.cc:1:9: note: macro \"f\" defined here\n";
  // In the assembler mode, # bad is no directive, so it ends f's list after 1 and f gets only one
  // of its two arguments. g needs only one, so <1> comes out and the rest of the text follows.
  // Without -std=asm, #define Z runs and collection goes on, so f gets 1 2 and 3.
  const run_case cases[] = {
      {{"-std=asm"}, "#define f(x,y) [x|y]\nf(1\n# bad\n2)\n", "f bad\n2)\n", too_few.c_str(), 1},
      {{"-std=asm"}, "#define g(x) <x>\ng(1\n# c\n2)\n", "<1> c\n2)\n", directive_note, 0},
      {{}, "#define f(x,y) [x|y]\nf(1\n#define Z\n2, 3)\n", "[1 2|3]\n", directive_note, 0},
  };
  for (const run_case &c : cases)
    check_run(c);
}

// In traditional mode a directive's line is read again as tokens; a comment
// begun inside it ends with that line.
TEST_F(PpClient, CommentsInATraditionalIncludeLine)
{
  struct Case {
    const char *text;
    const char *err;
  };
  // The first comment closes on its line and the second does not. In both cases no > follows and
  // the name is empty, so both exit with 1 and no output.
  const Case cases[] = {
      {"#include </* x */\n", "m.c:1:0: error: missing terminating > character\n"
                              "m.c:1:2: error: empty filename in #include\n"},
      {"#include </*\n", "m.c:1:0: error: unterminated comment\n"
                         "m.c:1:0: error: missing terminating > character\n"
                         "m.c:1:2: error: empty filename in #include\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // This test writes m.c itself, since check_run always uses m.cc.
    file("m.c", c.text);
    run_result r = client({"-traditional", "m.c"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, 1);
  }
}

// A raw string puts back what line cleaning changed, also a backslash made
// by a trigraph and taken away with the newline after it.
TEST_F(PpClient, RawStringKeepsATrigraphBackslashNewline)
{
  file("r.cc", "R\"(?" "?/\nx)\"\ny\n");
  run_result r = client({"--tokens", "-std=c++20", "-trigraphs", "r.cc"});
  EXPECT_EQ(r.out, "STRING 0x1000 r.cc:1:1 R\"(?" "?/\nx)\"\n"
                   "NAME 0x1000 r.cc:3:1 y\n"
                   "EOF 0x1000 r.cc:4:0 \n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(PpClient, ConditionalsAndTheirReports)
{
  // #if 1 takes a, and the second #else is an error that points back to the #if. The junk after
  // #endif draws a pedantic note because of warn_endif_labels. #ifdef X is taken under -DX, so x
  // comes out, and the file then ends inside the #elif.
  file("c.c", "#if 1\na\n#else\nb\n#else\nc\n#endif junk\n#ifdef X\nx\n#elif 1\ny\n");
  run_result r = client({"--tokens", "-DX", "-fset=warn_endif_labels=1", "c.c"});
  EXPECT_EQ(r.out, "NAME 0x1000 c.c:2:1 a\n"
                   "NAME 0x1000 c.c:9:1 x\n"
                   "EOF 0x1000 c.c:12:0 \n");
  EXPECT_EQ(r.err, "c.c:5:2: error: #else after #else\n"
                   "c.c:1:0: error: the conditional began here\n"
                   "c.c:7:8: pedwarn: extra tokens at end of #endif directive\n"
                   "c.c:8:0: error: unterminated #elif\n");
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(PpClient, DefinitionsReadFromTheFile)
{
  // O is defined twice with different bodies, g has a # before a name that is not a parameter, and
  // #error and #assert end the file. The second O wins. The refused g and the undefined __STDC__
  // are missing from the listing, and -UN of a name never defined passes silently. The listing is
  // still printed, though #error sets exit status 1.
  file("d.c", "#define f(a, ...) a __VA_ARGS__\n#define O 1\n#define O 2\n#undef __STDC__\n"
              "#define g(x) #y\n#error stop M\n#assert p(q)\n");
  run_result r = client({"-dM", "-std=xel23", "-D", "M=1", "-UN", "-A", "m=a", "-A", "-m", "d.c"});
  EXPECT_EQ(r.out, "#define M 1\n"
                   "#define O 2\n"
                   "#define __STDC_EMBED_EMPTY__ 2\n"
                   "#define __STDC_EMBED_FOUND__ 1\n"
                   "#define __STDC_EMBED_NOT_FOUND__ 0\n"
                   "#define __STDC_HOSTED__ 1\n"
                   "#define __STDC_UTF_16__ 1\n"
                   "#define __STDC_UTF_32__ 1\n"
                   "#define __STDC_VERSION__ 202311L\n"
                   "#define f(a,...) a __VA_ARGS__\n");
  EXPECT_EQ(r.err, "d.c:3:9: pedwarn: \"O\" redefined\n"
                   "d.c:2:9: note: this is the location of the previous definition\n"
                   "d.c:4:8: warning: undefining \"__STDC__\"\n"
                   "d.c:5:15: error: '#' is not followed by a macro parameter\n"
                   "d.c:6:2: error: #error stop M\n"
                   "d.c:7:2: pedwarn: #assert is a VORQ extension\n");
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(PpClient, AssertionsAnsweredInConditionals)
{
  // #machine with no answer is true when any answer exists. -A -cpu=x drops only that answer, so
  // #cpu(a64) still holds. #unassert machine drops every answer, so gone never appears. Each use
  // of an assertion draws its own pedantic note.
  file("a.c", "#assert machine(arm)\n#if #machine(arm)\nm\n#endif\n#if #machine\nany\n#endif\n"
              "#if #cpu(a64)\nc\n#endif\n#unassert machine\n#if #machine\ngone\n#endif\n");
  run_result r = client({"--tokens", "-A", "cpu=a64", "-A", "cpu=x", "-A", "-cpu=x", "a.c"});
  EXPECT_EQ(r.out, "NAME 0x1000 a.c:3:1 m\n"
                   "NAME 0x1000 a.c:6:1 any\n"
                   "NAME 0x1000 a.c:9:1 c\n"
                   "EOF 0x1000 a.c:15:0 \n");
  EXPECT_EQ(r.err, "a.c:1:2: pedwarn: #assert is a VORQ extension\n"
                   "a.c:2:5: pedwarn: assertions are a VORQ extension\n"
                   "a.c:5:5: pedwarn: assertions are a VORQ extension\n"
                   "a.c:8:5: pedwarn: assertions are a VORQ extension\n"
                   "a.c:11:2: pedwarn: #unassert is a VORQ extension\n"
                   "a.c:12:5: pedwarn: assertions are a VORQ extension\n");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(PpClient, NamedCharactersAndNormalFormInIdentifiers)
{
  file("n.cc", "caf\\N{LATIN SMALL LETTER E WITH ACUTE} "
               "\\N{HANGUL SYLLABLE GAG}\\N{CJK UNIFIED IDEOGRAPH-4E00}\n"
               "\\u0391\\u0301 x\\N{latin small letter e with acute}\n");
  run_result r = client({"--tokens", "-std=c++23", "n.cc"});
  EXPECT_EQ(r.out, "NAME 0x1000 n.cc:1:1 caf\\U000000e9\n"
                   "NAME 0x1 n.cc:1:40 \\U0000ac01\\U00004e00\n"
                   "NAME 0x1000 n.cc:2:1 \\U00000391\\U00000301\n"
                   "NAME 0x1 n.cc:2:14 x\n"
                   "OTHER 0 n.cc:2:15 \\\n"
                   "NAME 0 n.cc:2:16 N\n"
                   "{ 0 n.cc:2:17 {\n"
                   "NAME 0 n.cc:2:18 latin\n"
                   "NAME 0x1 n.cc:2:24 small\n"
                   "NAME 0x1 n.cc:2:30 letter\n"
                   "NAME 0x1 n.cc:2:37 e\n"
                   "NAME 0x1 n.cc:2:39 with\n"
                   "NAME 0x1 n.cc:2:44 acute\n"
                   "} 0 n.cc:2:49 }\n"
                   "EOF 0x1000 n.cc:3:0 \n");
  const char *loose = "warning: \\N{latin small letter e with acute} is not a valid universal "
                      "character; treating it as separate tokens\n";
  const char *note = "note: did you mean \\N{LATIN SMALL LETTER E WITH ACUTE}?\n";
  EXPECT_EQ(r.err, std::string("n.cc:2:1: pedwarn: `\\U00000391\\U00000301' is not in NFC\n") +
                       "n.cc:2:14: " + loose + "n.cc:2:14: " + note + "n.cc:2:15: " + loose +
                       "n.cc:2:15: " + note);
  EXPECT_EQ(r.exit_status, 0);
}

}  // namespace

TEST_F(PpClient, IncludeDepthIsLimited)
{
  // r.h includes itself. The chain stops at depth 200 with one error, and main.c still goes on to
  // m.
  file("r.h", "#include \"r.h\"\n");
  file("main.c", "#include \"r.h\"\nm\n");
  run_result r = client({"--tokens", "main.c"});
  EXPECT_EQ(r.out, "NAME 0x1000 main.c:2:1 m\nEOF 0x1000 main.c:3:0 \n");
  EXPECT_EQ(r.err, "r.h:1:15: error: #include nested depth 200 exceeds maximum of 200 (use "
                   "-fmax-include-depth=DEPTH to increase the maximum)\n");
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(PpClient, IncludeAndLineDirectives)
{
  file("a.h", "a\n");
  struct Case {
    const char *text;
    std::vector<std::string> flags;
    const char *out;
    const char *err;
  };
  const Case cases[] = {
      {"#include \"\"\nm\n",
       {},
       "NAME 0x1000 main.c:2:1 m\n",
       "main.c:1:10: error: empty filename in #include\n"},
      {"#line 4294967296\nm\n",
       {},
       "NAME 0x1000 main.c:0:1 m\n",
       "main.c:1:7: pedwarn: line number out of range\n"},
      {"# 5 \"x.c\" 2\nm\n",
       {"-fpreprocessed"},
       "NAME 0x1000 main.c:2:1 m\n",
       "main.c:1:12: warning: file \"x.c\" linemarker ignored due to incorrect nesting\n"},
      // A system header of level 2 left for line 3 of the main file.
      {"# 1 \"a.h\" 1 3 4\nh\n# 3 \"main.c\" 2\nm\n",
       {"-fpreprocessed"},
       "NAME 0x1000 a.h:1:1 h\nNAME 0x1000 main.c:3:1 m\n",
       ""},
      {"# 1 \"a.h\" 1 1\nh\n",
       {"-fpreprocessed"},
       "NAME 0x1000 a.h:1:1 h\n",
       "main.c:0:13: error: invalid flag \"1\" in line directive\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    file("main.c", c.text);
    // --tokens comes first, then the case's flags, then main.c.
    std::vector<std::string> args = {"--tokens"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back("main.c");
    run_result r = client(args);
    // The end of input is not what these cases are about.
    EXPECT_EQ(r.out.substr(0, r.out.rfind("EOF ")), c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(PpClient, AFileUnderTwoNamesIsEnteredOnce)
{
  mkdir(work_path("once1").c_str(), 0755);
  mkdir(work_path("once2").c_str(), 0755);
  file("once1/o.h", "#pragma once\no\n");
  // link makes once2/o.h a second name for the same file. The test cannot mean anything without
  // it, so it stops here on failure.
  ASSERT_EQ(link(work_path("once1/o.h").c_str(), work_path("once2/o.h").c_str()), 0);
  file("main.c", "#include \"once1/o.h\"\n#include \"once2/o.h\"\nm\n");
  run_result r = client({"--tokens", "main.c"});
  EXPECT_EQ(r.out,
            "NAME 0x1000 once1/o.h:2:1 o\nNAME 0x1000 main.c:3:1 m\nEOF 0x1000 main.c:4:0 \n");
  EXPECT_EQ(r.err, "");
}

TEST_F(PpClient, AFileUnderTwoNamesIsImportedOnce)
{
  mkdir(work_path("one").c_str(), 0755);
  mkdir(work_path("two").c_str(), 0755);
  file("one/h.h", "h\n");
  ASSERT_EQ(link(work_path("one/h.h").c_str(), work_path("two/h.h").c_str()), 0);
  file("main.c", "#import \"one/h.h\"\n#import \"two/h.h\"\n#include \"one/h.h\"\nm\n");
  run_result r = client({"--tokens", "main.c"});
  // #import of the same file under either name enters it once, and the later #include of it is
  // skipped too. Each #import draws a pedantic note.
  EXPECT_EQ(r.out, "NAME 0x1000 one/h.h:1:1 h\nNAME 0x1000 main.c:4:1 m\nEOF 0x1000 main.c:5:0 \n");
  EXPECT_EQ(r.err, "main.c:1:2: pedwarn: #import is a VORQ extension\n"
                   "main.c:2:2: pedwarn: #import is a VORQ extension\n");
}

// Where each token of a --tokens listing comes from, "spelling file:line",
// one a line; a leading "./" of a file name is dropped and the end of input
// left out.
std::string token_origins(const std::string &listing)
{
  std::string all;
  size_t at = 0;
  // Each pass takes one line. If the last line has no newline, find gives npos, so substr takes
  // the rest and at moves to the end.
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    std::string line = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 1;
    if (line.compare(0, 4, "EOF ") == 0)
      continue;
    // KIND FLAGS FILE:LINE:COL SPELLING
    size_t place = line.find(' ', line.find(' ') + 1) + 1;
    size_t spelling = line.find(' ', place) + 1;
    std::string where = line.substr(place, spelling - 1 - place);
    where = where.substr(0, where.rfind(':'));
    if (where.compare(0, 2, "./") == 0)
      where = where.substr(2);
    all += line.substr(spelling) + " " + where + "\n";
  }
  return all;
}

// The output of an outside preprocessor read back as preprocessed input
// puts every token at the file and line it came from, without reports.
TEST_F(PpClient, PreprocessedOutputReadsBack)
{
  // The fixed paths are tried in order and the first executable one is used. Without any, the test
  // is skipped rather than failed.
  std::string oracle;
  for (const char *path : {"/usr/bin/clang-14", "/usr/bin/clang", "/usr/local/bin/clang"})
    if (access(path, X_OK) == 0) {
      oracle = path;
      break;
    }
  if (oracle.empty())
    GTEST_SKIP() << "no outside preprocessor to compare with";
  mkdir(work_path("sys").c_str(), 0755);
  mkdir(work_path("inc").c_str(), 0755);
  // m.c includes a guarded header twice, a system header, and a header in inc that includes
  // ../h2.h, and it ends with a #line rename, with twenty blank lines in between. Each of these
  // changes the file or line that the outside tool must record in m.i.
  file("m.c", "#include \"h1.h\"\nint main_a;\n#include <s.h>\n" + std::string(20, '\n') +
                  "int after_gap;\n#include \"h1.h\"\n#include \"inc/h3.h\"\n"
                  "#line 100 \"renamed.c\"\nlast;\n");
  file("h1.h", "#ifndef H1\n#define H1\nint h1_a;\n#include \"h2.h\"\n\n\nint h1_b;\n#endif\n");
  file("h2.h", "int h2;\n");
  file("sys/s.h", "sys_tok\n\nsys_tok2 /* comment */ more\n");
  file("inc/h3.h", "h3 first\n#include \"../h2.h\"\nh3 after\n");
  run_options options;
  options.args = {"-E", "-isystem", "sys", "m.c", "-o", "m.i"};
  // The outside tool writes m.i with -E, and its stderr is shown if it fails.
  run_result pre = run(oracle, options);
  ASSERT_EQ(pre.exit_status, 0) << pre.err;

  run_result source = client({"--tokens", "-isystem", "sys", "m.c"});
  ASSERT_EQ(source.err, "");
  // m.i is read back with -fpreprocessed, which follows its line markers.
  run_result back = client({"--tokens", "-fpreprocessed", "m.i"});
  EXPECT_EQ(back.err, "");
  EXPECT_EQ(back.exit_status, 0);
  // token_origins drops columns, since the outside tool lays tokens out on a line its own way.
  // Files and lines must still match.
  std::string want = token_origins(source.out);
  // These two checks make sure the listing covers the system header and the renamed file, so the
  // comparison below cannot pass on a short listing.
  EXPECT_NE(want.find("sys_tok2 sys/s.h:3\n"), std::string::npos);
  EXPECT_NE(want.find("last renamed.c:100\n"), std::string::npos);
  EXPECT_EQ(token_origins(back.out), want);
}
namespace {

TEST_F(PpClient, PreprocessedOutputKeepsLinesAndSpacing)
{
  // The blank line is dropped, runs of spaces shrink to one, the splice joins e and f into ef, and
  // the spaces in f ( g ) stay.
  std::string f = file("p.c", "a+b\n\n   c  d\n e\\\nf ( g )\n");
  // With no mode option the client writes preprocessed text.
  run_result r = client({f});
  EXPECT_EQ(r.out, "a+b\nc d\nef ( g )\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

}  // namespace

namespace {

// One expansion case: a label for failure traces, the text of m.c, and the expected stdout and
// stderr.
struct expansion_case {
  const char *name;
  const char *text;
  const char *out;
  const char *err;
};

class PpClientExpansion : public PpClient {
protected:
  // Writes m.c, appends it after the extra arguments, and compares out and err. The exit status is
  // not checked.
  void check(const expansion_case &c, std::vector<std::string> args = {})
  {
    SCOPED_TRACE(c.name);
    std::string f = file("m.c", c.text);
    args.push_back(f);
    run_result r = client(args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
};

TEST_F(PpClientExpansion, Invocations)
{
  // In argument count, f(1,2) is refused and leaves the bare f, while f() gives f one empty
  // argument. In placemarkers, t(,) is empty and t(a,) is a. In __VA_OPT__, v() drops the group
  // and v(1) pastes b1.
  static const expansion_case cases[] = {
      {"name not followed by '('", "#define f(x) x\nf f(1)\nf\n", "f 1\nf\n", ""},
      {"empty replacement", "#define f(x)\na f(1) b\n", "a b\n", ""},
      {"stringification", "#define str(x) #x\nstr( a  \"b\\n\" )\nstr()\n",
       "\"a \\\"b\\\\n\\\"\"\n\"\"\n", ""},
      {"invalid paste", "#define cat(a,b) a##b\ncat(1,+) cat(/,/) cat(a,1)\n", "1 + / / a1\n",
       "m.c:2:5: error: pasting \"1\" and \"+\" does not give a valid preprocessing token\n"
       "m.c:2:14: error: pasting \"/\" and \"/\" does not give a valid preprocessing token\n"},
      {"comma before an omitted variable argument",
       "#define e(fmt, ...) g(fmt, ##__VA_ARGS__)\ne(x) e(x,) e(x,y)\n", "g(x) g(x,) g(x,y)\n", ""},
      {"argument count", "#define f(x) x\nf(1,2) f()\n#define g(a,b) a\ng(1)\n", "f\ng\n",
       "m.c:2:6: error: macro \"f\" passed 2 arguments, but takes just 1\n"
       "m.c:1:9: note: macro \"f\" defined here\n"
       "m.c:4:4: error: macro \"g\" requires 2 arguments, but only 1 given\n"
       "m.c:3:9: note: macro \"g\" defined here\n"},
      {"self reference", "#define A A\n#define f(x) x\nA f(A) f(f(A))\n", "A A A\n", ""},
      {"unterminated", "#define f(x) x\nf(1\n", "f\n",
       "m.c:2:4: error: unterminated argument list invoking macro \"f\"\n"},
      {"rescanning", "#define obj f\n#define f(x) [x]\nobj(2) f (3) obj\n", "[2] [3] f\n", ""},
      {"arguments over lines", "#define f(x,y) x y\nf(\n 1,\n 2) end\n", "1 2 end\n", ""},
      {"placemarkers", "#define t(x,y) x ## y\nt(,) t(a,) t(,b) t(a,b)\n", "a b ab\n", ""},
      {"__VA_OPT__", "#define v(...) a __VA_OPT__(b ## __VA_ARGS__) c\nv() v(1) v(x y)\n",
       "a c a b1 c a bx y c\n", ""},
      {"stringified __VA_OPT__", "#define s(x,...) #__VA_OPT__(x ## x __VA_ARGS__)\ns(a) s(a,b)\n",
       "\"\" \"aa b\"\n", ""},
      {"hash hash as an argument",
       "#define hh # ## #\n#define mk(a) # a\n#define in(a) mk(a)\n#define j(c, d) in(c hh d)\n"
       "j(x, y)\n",
       "\"x ## y\"\n", ""},
      {"spacing kept apart", "#define m -\n#define p(x) -x\n-m p(-1) m-\n", "- - - -1 - -\n", ""},
  };
  for (const expansion_case &c : cases)
    check(c);
}

// A line and a definition of thousands of tokens come out whole, with
// their spacing, also where expansions and a name looking for its '(' end
// the line.
TEST_F(PpClientExpansion, LongLinesAndLongDefinitions)
{
  // Each repetition mixes names, numbers, a string, a character and operators. body drops the
  // leading space so that it starts with a token.
  std::string run;
  for (int i = 0; i < 200; i++)
    run += " a1 + b2 * (c3 - 0x4f) / d5, \"s\" 'c' 1.5e3 && - -e6";
  std::string body = run.substr(1);
  std::string text =
      "#define LONG " + body + "\n#define f(x) [x]\n" + body + " LONG f(1) f\n" + body + " f\n";
  // The f that ends each line finds no ( and comes out as itself, after a full copy of body.
  std::string out = body + " " + body + " [1] f\n" + body + " f\n";
  std::string twice = "#define LONG " + body + "\n" + "LONG LONG\n";
  std::string twice_out = body + " " + body + "\n";
  const expansion_case cases[] = {
      {"a long line with expansions at its end", text.c_str(), out.c_str(), ""},
      {"a long definition used twice", twice.c_str(), twice_out.c_str(), ""},
  };
  for (const expansion_case &c : cases)
    check(c);
}

TEST_F(PpClientExpansion, AVaOptGroupsArgumentExpandsWhileItsExpansionIsBuilt)
{
  // Deciding the group expands G() and adds its map after F's: over many
  // invocations, with one more map in between every other line, some of
  // them move the set's map array while F's tokens are still being
  // mapped. A stale map there shows only under the sanitizers.
  std::string text = "#define F(...) a __VA_OPT__(x) b\n#define G() g\n#define O o\n";
  std::string expected;
  for (int i = 0; i < 200; i++) {
    // Each pass adds one F line and one O line, so the two kinds of line alternate 200 times.
    text += "F(G())\nO F(G())\n";
    expected += "a x b\no a x b\n";
  }
  run_result r = client({file("vaopt.c", text)});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(PpClientExpansion, NestedArgumentsAreBounded)
{
  // Each nesting level pre-expands the argument within; past the bound the
  // argument is used as written, so the stack cannot run out.
  std::string deep = "#define f(x) x\n";
  // Each level adds two columns, so column 403 in the error is where the 202nd f( begins. At 199
  // levels the argument expands fully to 1 with no report.
  for (int i = 0; i < 3000; i++)
    deep += "f(";
  deep += "1";
  deep += std::string(3000, ')') + "\n";
  std::string f = file("deep.c", deep);
  run_result r = client({f});
  EXPECT_EQ(r.err, "deep.c:2:403: error: macro arguments nested more than 200 deep\n");
  EXPECT_EQ(r.exit_status, 1);
  std::string shallow = "#define f(x) x\n";
  for (int i = 0; i < 199; i++)
    shallow += "f(";
  shallow += "1" + std::string(199, ')') + "\n";
  r = client({file("shallow.c", shallow)});
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(PpClientExpansion, PastedAndBuiltinTokensOutliveTheTextTheyWereLexedFrom)
{
  // Each pasted or builtin token is lexed from text that the next one
  // overwrites; the tokens of a pre-expanded argument are all kept until the
  // argument is used, so each must hold its own spelling.
  std::string a(300, 'a'), b(400, 'b');
  static const std::string defs = "#define cat(x, y) x ## y\n#define xcat(x, y) cat(x, y)\n"
                                  "#define id(x) x\n#define two(x, y) y x\n";
  // In the second case, two puts its second argument first, so 56 and the counter's 0 come before
  // the file name, 34 and the line number 5.
  const expansion_case cases[] = {
      {"literals pasted inside a pre-expanded argument",
       "id(cat(1, 2) cat(u8, \"s\") cat(L, 'c') cat(.5, e3))\n", "12 u8\"s\" L'c' .5e3\n", ""},
      {"builtins and pastes in the arguments of one invocation",
       "two(__FILE__ cat(3, 4) __LINE__, id(cat(5, 6) __COUNTER__))\n", "56 0 \"m.c\" 34 5\n", ""},
      {"a paste inside an argument while the outer paste waits",
       "xcat(xcat(xcat(a, b), c), xcat(1, 2))\nxcat(cat(+, =), =)\n", "abc12\n+= =\n",
       "m.c:6:10: error: pasting \"+=\" and \"=\" does not give a valid preprocessing token\n"},
      {"chained pastes",
       "#define chain(p, q, r) p ## q ## r ## 0x ## 1\nchain(x, y, z) chain(, , )\n",
       "xyz0x1 0x1\n", ""},
  };
  for (const expansion_case &c : cases) {
    std::string text = defs + c.text;
    check({c.name, text.c_str(), c.out, c.err});
  }
  // Long spellings make the room for the text grow between pastes.
  std::string line = "id(cat(" + a + ", " + b + ") cat(" + b + ", x) cat(" + a + ", +))";
  std::string text = defs + line + "\n";
  // rfind finds the third cat's run of 300 a, the last such run in the line; adding one turns the
  // index into a 1-based column.
  std::string column = std::to_string(line.rfind(a) + 1);
  check({"long spellings", text.c_str(), (a + b + " " + b + "x " + a + " +\n").c_str(),
         ("m.c:5:" + column + ": error: pasting \"" + a +
          "\" and \"+\" does not give a valid preprocessing token\n")
             .c_str()});
}

TEST_F(PpClientExpansion, ArgumentsOfNestedInvocationsKeepTheirOwnTokens)
{
  // An invocation's arguments are held while invocations inside them are
  // read, pre-expanded and done with; their arrays then serve later
  // arguments, long ones after short ones, more of them at once than are
  // kept, and located reports still come from the right tokens.
  std::string many, deep;
  // many is t0 through t99. deep nests twenty two( around x with a y at each level, so it expands
  // to x followed by twenty ys.
  for (int i = 0; i < 100; i++)
    many += (i ? " t" : "t") + std::to_string(i);
  for (int i = 0; i < 20; i++)
    deep += "two(";
  deep += "x";
  for (int i = 0; i < 20; i++)
    deep += ", y)";
  std::string text = "#define id(x) x\n#define two(a, b) a b\n#define cat(a, b) a ## b\n"
                     "#define v(f, ...) f(__VA_ARGS__) __VA_OPT__(more)\n"
                     "two(id(id(1) id(2)), two(v(id), v(id, 3)))\n"
                     "id(" +
                     many + ") two(id(a), id(" + many + "))\n" + deep + "\n" +
                     "v(two, id(p), v(id, q))\n"
                     "id(x) two(id(cat(+, -)), two(id(cat(a, +)), y))\n"
                     "#define w(...) [__VA_ARGS__] __VA_OPT__(o)\n"
                     "two(w(), w(k)) two(w(), w(k, l))\n";
  std::string ys;
  for (int i = 0; i < 20; i++)
    ys += " y";
  std::string out = "1 2 3 more\n" + many + " a " + many + "\nx" + ys + "\np q more more\n" +
                    "x + - a + y\n" + "[] [k] o [] [k, l] o\n";
  check({"nested", text.c_str(), out.c_str(),
         "m.c:9:18: error: pasting \"+\" and \"-\" does not give a valid preprocessing token\n"
         "m.c:9:37: error: pasting \"a\" and \"+\" does not give a valid preprocessing token\n"});
}

TEST_F(PpClientExpansion, LineNotesOfOneBufferAreNotAnother)
{
  // A paste is lexed from a buffer of its own, pushed over the header's
  // line while that line's trigraph and splice are still to be dealt with;
  // the header (read twice, once after a long spliced line) keeps its own.
  std::string h = "cat(b, 2) ?\?) \\\n tail ?\?/\nint";
  for (int i = 0; i < 250; i++)
    h += " \\\nv";
  h += " ?\?= end\nlast\n";
  file("h.h", h);
  std::string vs;
  for (int i = 0; i < 250; i++)
    vs += " v";
  std::string body = "b2 ?\?) tail ?\?/\nint" + vs + " ?\?= end\nlast\n";
  // The pastes come out as a1, b2 and c3, and the header's text appears twice with its splices
  // joined. Trigraphs stay as written, and -Wtrigraphs makes each one a warning.
  std::string out = "a1 ?\?(\n" + body + body + "?\?! c3\n";
  std::string header_err = "h.h:1:11: warning: trigraph ?\?) ignored, use -trigraphs to enable\n"
                           "h.h:2:7: warning: trigraph ?\?/ ignored, use -trigraphs to enable\n"
                           "h.h:253:3: warning: trigraph ?\?= ignored, use -trigraphs to enable\n";
  std::string err = "m.c:2:11: warning: trigraph ?\?( ignored, use -trigraphs to enable\n" +
                    header_err + header_err +
                    "m.c:5:1: warning: trigraph ?\?! ignored, use -trigraphs to enable\n";
  check({"notes",
         "#define cat(x, y) x ## y\ncat(a, 1) ?\?(\n#include \"h.h\"\n#include \"h.h\"\n"
         "?\?! cat(c, 3)\n",
         out.c_str(), err.c_str()},
        {"-Wtrigraphs"});
}

TEST_F(PpClientExpansion, Builtins)
{
  // __COUNTER__ counts across lines, giving 0 1 and then 2. __has_include outside a directive is
  // an error but still answers 1 and 0. Without parentheses the operand is refused.
  static const expansion_case cases[] = {
      {"counter", "__COUNTER__ __COUNTER__\n__COUNTER__\n", "0 1\n2\n", ""},
      {"line", "#define f(x) __LINE__ x\nf(\n__LINE__\n)\n__LINE__\n", "2\n3\n5\n", ""},
      {"file name", "__FILE__ __FILE_NAME__ __BASE_FILE__ __INCLUDE_LEVEL__ __STDC__\n",
       "\"m.c\" \"m.c\" \"m.c\" 0 1\n", ""},
      {"has_include outside a directive", "__has_include(\"m.c\") __has_include(\"none.h\")\n",
       "1 0\n",
       "m.c:1:1: error: \"__has_include\" used outside of preprocessing directive\n"
       "m.c:1:22: error: \"__has_include\" used outside of preprocessing directive\n"},
      {"has_include in #if",
       "#if __has_include(\"m.c\") && !__has_include(<none.h>)\nyes\n#endif\n", "yes\n", ""},
      {"has_include without parentheses", "#if __has_include \"m.c\"\n#endif\n", "",
       "m.c:1:19: error: missing '(' before \"__has_include\" operand\n"},
      // The client of these tests answers no feature questions.
      {"features without the client's hook",
       "#if __has_feature(x) || __has_extension((y) z)\nbad\n#else\ngood\n#endif\n", "good\n", ""},
  };
  for (const expansion_case &c : cases)
    check(c);
}

TEST_F(PpClientExpansion, HasIncludeSearchesTheChains)
{
  // -I inc is passed to every case, so bracketed names find inc/h.h, and quoted names are looked
  // up beside m.c. S's spelling, which has a space, matches no file.
  ASSERT_EQ(mkdir(work_path("inc").c_str(), 0777), 0);
  write_file(work_path("inc/h.h"), "");
  static const expansion_case cases[] = {
      {"bracket chain", "#if __has_include(<h.h>) && !__has_include(<none.h>)\nyes\n#endif\n",
       "yes\n", ""},
      {"names from macros",
       "#define I <h.h>\n#define S <inc/ h.h>\n#if __has_include(I) && !__has_include(S)\nyes\n"
       "#endif\n",
       "yes\n", ""},
      {"next in the main file", "#if __has_include_next(<h.h>)\nyes\n#endif\n", "yes\n", ""},
      {"quoted names start beside the file", "#if __has_include(\"inc/h.h\")\nyes\n#endif\n",
       "yes\n", ""},
  };
  for (const expansion_case &c : cases)
    check(c, {"-I", "inc"});
}

TEST_F(PpClientExpansion, DateAndTimeFromTheSourceDate)
{
  // An epoch of 0 gives the first second of 1970, and 253402300800 seconds is the first second of
  // the year 10000. The last value cannot be converted, so both macros give question marks and a
  // warning with the EOVERFLOW text.
  static const expansion_case epoch0 = {"epoch 0", "__DATE__ __TIME__\n",
                                        "\"Jan  1 1970\" \"00:00:00\"\n", ""};
  check(epoch0, {"--source-date-epoch=0"});
  // A five-digit year has room of its own.
  static const expansion_case year10000 = {"year 10000", "__DATE__ __TIME__\n",
                                           "\"Jan  1 10000\" \"00:00:00\"\n", ""};
  check(year10000, {"--source-date-epoch=253402300800"});
  std::string err = std::string("m.c:1:1: warning: could not determine date and time: ") +
                    strerror(EOVERFLOW) + "\n";
  expansion_case beyond = {"beyond a year of int", "__DATE__ __TIME__\n",
                           "\"??? ?? ????\" \"??:??:??\"\n", err.c_str()};
  check(beyond, {"--source-date-epoch=99999999999999999"});
}

TEST_F(PpClientExpansion, FileNameWithAQuote)
{
  // __FILE__ escapes the quote in the name, and __FILE_NAME__ keeps only the part after the
  // directory, as dir/x.c shows.
  std::string f = file("a\"b.c", "__FILE__ __FILE_NAME__\n");
  run_result r = client({f});
  EXPECT_EQ(r.out, "\"a\\\"b.c\" \"a\\\"b.c\"\n");
  ASSERT_EQ(mkdir(work_path("dir").c_str(), 0777), 0);
  write_file(work_path("dir/x.c"), "__FILE_NAME__\n");
  r = client({"dir/x.c"});
  EXPECT_EQ(r.out, "\"x.c\"\n");
}

}  // namespace

namespace {

TEST_F(PpClientExpansion, PragmasOnIncludedFiles)
{
  write_file(work_path("o.h"), "#pragma once\no\n");
  write_file(work_path("op.h"), "_Pragma(\"once\") op\n");
  static const expansion_case cases[] = {
      {"#pragma once", "#include \"o.h\"\n#include \"o.h\"\nm\n", "o\nm\n", ""},
      {"_Pragma(\"once\")", "#include \"op.h\"\n#include \"op.h\"\nm\n", "op\nm\n", ""},
  };
  for (const expansion_case &c : cases)
    check(c);
}

TEST_F(PpClientExpansion, EmbeddedData)
{
  write_file(work_path("abc"), "abc");
  // limit(2) keeps the first two bytes of abc. offset 3 leaves nothing, so the if_empty tokens
  // come out, and __has_embed then gives 2 for the empty resource and 1 for a found one. These are
  // the values the Definitions test shows for __STDC_EMBED_EMPTY__ and __STDC_EMBED_FOUND__.
  static const expansion_case cases[] = {
      {"base64 text", "#embed \".\" xel::base64(\"SGk=\")\n", "72,105\n", ""},
      {"base64 over strings", "#embed \".\" xel::base64(\"SG\" \"k=\")\n", "72,105\n", ""},
      {"not base64",
       "#embed \".\" xel::base64(\"SGk\")\n#embed \".\" xel::base64(\"S=k=\")\n"
       "#embed \".\" xel::base64(\"SGl=\")\n",
       "",
       "m.c:1:24: error: 'xel::base64' argument not valid base64 encoded string\n"
       "m.c:2:24: error: 'xel::base64' argument not valid base64 encoded string\n"
       "m.c:3:24: error: 'xel::base64' argument not valid base64 encoded string\n"},
      {"base64 with a file name", "#embed \"abc\" xel::base64(\"SGk=\")\n", "",
       "m.c:1:8: error: 'xel::base64' parameter can be only used with \".\"\n"},
      // The suffix starts with a space of its own.
      {"limit and suffix", "#embed \"abc\" limit(2) suffix(,0)\n", "97,98 ,0\n", ""},
      {"offset at the end",
       "#embed \"abc\" xel::offset(3) if_empty(none)\n"
       "#if __has_embed(\"abc\" xel::offset(3)) == 2 && __has_embed(\"abc\") == 1\nyes\n#endif\n",
       "none\nyes\n", ""},
      {"negative limit", "#embed \"abc\" limit(-1)\n", "97\n",
       "m.c:1:20: error: negative embed parameter operand\n"},
      {"parameters from macros", "#define L limit(1) prefix(p)\n#embed \"abc\" L\nx\n", "p 97\nx\n",
       ""},
      {"empty name", "#embed \"\"\n", "", "m.c:1:8: error: empty filename in #embed\n"},
      {"has_embed of a missing file", "#if __has_embed(\"none\") == 0\nyes\n#endif\n", "yes\n", ""},
  };
  for (const expansion_case &c : cases)
    check(c, {"-std=c23"});
  // A missing embedded file is fatal, so after never comes out.
  std::string err = "m.c:1:8: fatal error: none: " + std::string(strerror(ENOENT)) + "\n";
  expansion_case missing = {"missing file", "#embed \"none\"\nafter\n", "", err.c_str()};
  check(missing, {"-std=c23"});
}

TEST_F(PpClientExpansion, HeaderUnitsOfImportLines)
{
  // Found names are rewritten to the path found, with ./ before relative ones. With -fpreprocessed
  // no search happens: relative names just gain ./, and the absolute one stays as it is.
  ASSERT_EQ(mkdir(work_path("inc").c_str(), 0777), 0);
  write_file(work_path("inc/hu.h"), "int hu;\n");
  // The name becomes the path found, relative ones marked with "./".
  static const expansion_case found[] = {
      {"bracketed name", "import <hu.h>;\n", "import  \"./inc/hu.h\";\n", ""},
      {"quoted name", "export import \"inc/hu.h\";\n", "export  import  \"./inc/hu.h\";\n", ""},
      {"name from a macro", "#define H <hu.h>\nimport H;\n", "import  \"./inc/hu.h\";\n", ""},
  };
  for (const expansion_case &c : found)
    check(c, {"-std=c++20", "-fset=module_control_lines=1", "-I", "inc"});
  // Preprocessed input keeps the names as written.
  static const expansion_case preprocessed = {
      "preprocessed", "import <hu.h>;\nimport \"/abs/x.h\";\nimport \"../up.h\";\n",
      "import  \"./hu.h\";\nimport  \"/abs/x.h\";\nimport  \"./../up.h\";\n", ""};
  check(preprocessed, {"-std=c++20", "-fset=module_control_lines=1", "-fpreprocessed"});
}

TEST_F(PpClientExpansion, Pragmas)
{
  // push_macro saves X as 1, the redefinition to 2 is seen, and pop_macro restores 1. Pushing an
  // undefined Z means the pop removes the later definition. Poisoning 1 is refused, but P and Q
  // are poisoned, and the use of Q points back to where it was poisoned.
  static const expansion_case cases[] = {
      {"push and pop of a defined macro",
       "#define X 1\n#pragma push_macro(\"X\")\n#undef X\n#define X 2\nX\n#pragma "
       "pop_macro(\"X\")\nX\n",
       "2\n1\n", ""},
      {"push of an undefined name",
       "#pragma push_macro(\"Z\")\n#define Z 3\nZ\n#pragma pop_macro(\"Z\")\nZ\n", "3\nZ\n", ""},
      {"function-like macro comes back",
       "#define Y(a) [a]\n#pragma push_macro(\"Y\")\n#undef Y\nY(1)\n#pragma "
       "pop_macro(\"Y\")\nY(1)\n",
       "Y(1)\n[1]\n", ""},
      {"pop without push", "#pragma pop_macro(\"W\")\nW\n", "W\n", ""},
      {"malformed push", "#pragma push_macro(W)\n", "",
       "m.c:1:20: error: invalid #pragma push_macro directive\n"
       "m.c:1:21: pedwarn: extra tokens at end of #pragma directive\n"},
      {"poison", "#pragma VORQ poison P Q\n#pragma VORQ poison 1\nQ\n", "Q\n",
       "m.c:2:21: error: invalid #pragma VORQ poison directive\n"
       "m.c:3:1: error: attempt to use poisoned \"Q\"\n"
       "m.c:1:23: note: poisoned here\n"},
      {"poisoning a macro", "#define M 1\n#pragma VORQ poison M\n", "",
       "m.c:2:21: warning: poisoning existing macro \"M\"\n"},
      {"warning and error", "#pragma VORQ warning \"w\"\n#pragma VORQ error \"e\"\n", "",
       "m.c:1:22: warning: w\nm.c:2:20: error: e\n"},
      {"empty error text", "#pragma VORQ error \"\"\n#pragma VORQ warning x\n", "",
       "m.c:1:20: error: invalid \"#pragma VORQ error\" directive\n"
       "m.c:2:22: error: invalid \"#pragma VORQ warning\" directive\n"},
      {"unknown pragmas are dropped", "#pragma weird thing\na\n", "a\n", ""},
      {"_Pragma runs its string",
       "_Pragma(\"VORQ warning \\\"op\\\"\") after\n"
       "#define DO(x) _Pragma(#x) done\nDO(VORQ warning \"in macro\")\n",
       "after\ndone\n", "m.c:1:14: warning: op\nm.c:3:14: warning: in macro\n"},
      {"_Pragma without a string", "_Pragma(1)\n", "_Pragma)\n",
       "m.c:1:9: error: _Pragma takes a parenthesized string literal\n"},
      {"_Pragma in #if is a name", "#if _Pragma(\"x\") 1\n#endif\n", "",
       "m.c:1:12: error: missing binary operator before token \"(\"\n"},
      {"stringified _Pragma argument keeps its text", "#define s(x) #x\ns(_Pragma(\"a\"))\n",
       "\"_Pragma(\\\"a\\\")\"\n", ""},
      {"_Pragma once in the main file", "_Pragma(\"once\") a\n", "a\n",
       "m.c:1:1: warning: #pragma once in main file\n"},
  };
  for (const expansion_case &c : cases)
    check(c);
}

// Once the macro maps have used up their share of the location space,
// expansion goes on untracked: the same output, one note where it
// happened, and later reports (pastes) at the outermost expansion instead
// of where the token was spelled. The client's --macro-locations shrinks
// the space so that it runs out quickly.
TEST_F(PpClientExpansion, ExpansionOutlivesTheMacroLocationSpace)
{
  // A1 expands to eight xs through two A0s. F's argument spans two lines, and its paste cat(x,+)
  // fails each time it is used.
  const char *text = "#define A0 x x x x\n#define A1 A0 A0\n#define cat(a,b) a##b\n"
                     "#define F(x) [x __LINE__ cat(x,+)]\n"
                     "A1 F(1\n) A1\nF(2)\n";
  const char *out = "x x x x x x x x [1 5 1 +] x x x x x x x x\n[2 7 2 +]\n";
  const std::string note = "note: macro expansions have used up their locations; tokens expanded "
                           "from here on are located at the outermost expansion\n";
  struct Case {
    const char *limit;
    std::string err;
  };
  const Case cases[] = {
      // Room for everything: the paste errors point into the arguments.
      {"", "m.c:5:6: error: pasting \"1\" and \"+\" does not give a valid preprocessing token\n"
           "m.c:7:3: error: pasting \"2\" and \"+\" does not give a valid preprocessing token\n"},
      // A1 and its A0s fit (2 + 4 + 4 locations); F's expansion does not.
      {"--macro-locations=14",
       "m.c:5:4: " + note +
           "m.c:5:4: error: pasting \"1\" and \"+\" does not give a valid preprocessing token\n"
           "m.c:7:1: error: pasting \"2\" and \"+\" does not give a valid preprocessing token\n"},
      // Not even the first map fits.
      {"--macro-locations=1",
       "m.c:5:1: " + note +
           "m.c:5:4: error: pasting \"1\" and \"+\" does not give a valid preprocessing token\n"
           "m.c:7:1: error: pasting \"2\" and \"+\" does not give a valid preprocessing token\n"},
  };
  // The limit string doubles as the trace label, and the empty one adds no option.
  for (const Case &c : cases) {
    std::vector<std::string> args;
    if (*c.limit)
      args.push_back(c.limit);
    check({c.limit, text, out, c.err.c_str()}, args);
  }

  // Deep nesting with builtins, running out part way: every level keeps
  // expanding, nothing is lost, one note only.
  std::string deep = "#define B0 __LINE__ __COUNTER__\n";
  for (int i = 1; i <= 8; i++)
    deep += "#define B" + std::to_string(i) + " B" + std::to_string(i - 1) + " B" +
            std::to_string(i - 1) + "\n";
  deep += "B8\nB8\n";
  run_result full = client({file("deep.c", deep)});
  // Both runs read the same deep.c, and only the reduced location space differs, so the output
  // must not change.
  run_result cut = client({"--macro-locations=300", file("deep.c", deep)});
  EXPECT_EQ(full.err, "");
  EXPECT_NE(full.out, "");
  EXPECT_EQ(cut.out, full.out);
  EXPECT_EQ(cut.err, "deep.c:10:1: " + note);
  EXPECT_EQ(cut.exit_status, 0);
}

// A definition with more parameters than the record counts (16 bits) is
// refused, instead of being expanded with its parameter numbers wrapped.
TEST_F(PpClientExpansion, ParameterCountIsBounded)
{
  // definition builds #define name(p0,...,pN-1) [p0] [pN-1], with a trailing ... when variadic, so
  // the variadic case has one parameter more than its count.
  auto definition = [](const char *name, int params, bool variadic) {
    std::string d = std::string("#define ") + name + "(";
    for (int i = 0; i < params; i++)
      d += (i ? ",p" : "p") + std::to_string(i);
    if (variadic)
      d += ",...";
    return d + ") [p0] [p" + std::to_string(params - 1) + "]\n";
  };
  // Columns this far into a line are not kept.
  const std::string too_many = "m.c:1:0: error: too many macro parameters: at most 65535 are "
                               "allowed\n";
  struct Case {
    const char *name;
    std::string text;
    const char *out;
    std::string err;
  };
  // call passes 65535 arguments: a, then 65533 bs, then z last. [p65534] therefore shows whether
  // the last parameter kept its own number.
  std::string call = "G(a";
  for (int i = 1; i < 65535; i++)
    call += i + 1 < 65535 ? ",b" : ",z";
  const Case cases[] = {
      {"one over", definition("F", 65536, false) + "F(a)\n", "F(a)\n", too_many},
      {"far over", definition("F", 100000, false) + "F(a)\n", "F(a)\n", too_many},
      {"the ellipsis over", definition("F", 65535, true) + "F(a)\n", "F(a)\n", too_many},
      {"at the bound", definition("G", 65535, false) + "G(a)\n", "G\n",
       "m.c:2:4: error: macro \"G\" requires 65535 arguments, but only 1 given\n"
       "m.c:1:9: note: macro \"G\" defined here\n"},
      // At the bound the last parameter is still its own.
      {"every argument", definition("G", 65535, false) + call + ")\n", "[a] [z]\n", ""},
  };
  for (const Case &c : cases)
    check({c.name, c.text.c_str(), c.out, c.err.c_str()});
}

// Lines past INT_MAX, reached after a #line near it, are reported as the
// unsigned numbers they are, as __LINE__ gives them.
TEST_F(PpClientExpansion, LineNumbersPastTheSignedRange)
{
  static const expansion_case cases[] = {
      {"after #line 2147483647", "#line 2147483647\nx\n#warning w\n__LINE__\n", "x\n2147483649\n",
       "m.c:2147483648:2: warning: #warning w\n"},
      {"at the top, out of the directive's range", "#line 4294967295\n#warning w\n", "",
       "m.c:1:7: pedwarn: line number out of range\n"
       "m.c:4294967295:2: warning: #warning w\n"},
  };
  for (const expansion_case &c : cases)
    check(c, {"-std=c17"});
}

}  // namespace

// The client's hook decides whether a precompiled header may stand for the
// first header the main file includes.
TEST_F(PpClient, PrecompiledHeadersThroughTheHook)
{
  // -H lists headers on stderr: ! for a precompiled header used, x for one rejected, and . for a
  // header read, then the guard hint. The client's hook accepts a candidate that reads valid and
  // rejects one that reads stale.
  const std::string guards = "Multiple include guards may be useful for:\n";
  file("q.h", "q\n");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    const char *main_text;
    const char *pch;  // the text of p.h.vqh, or null for none
    bool header;      // whether p.h exists
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"accepted",
       {"--pch", "-H"},
       "#include \"p.h\"\n#include \"q.h\"\n",
       "valid\n",
       true,
       "precompiled p.h.vqh for p.h\nNAME 0x1000 q.h:1:1 q\n",
       "! p.h.vqh\n. q.h\n" + guards + "q.h\n",
       0},
      {"no hook",
       {"-H"},
       "#include \"p.h\"\n",
       "valid\n",
       true,
       "NAME 0x1000 p.h:1:1 p\n",
       ". p.h\n" + guards + "p.h\n",
       0},
      {"not the first include",
       {"--pch"},
       "#include \"q.h\"\n#include \"p.h\"\n",
       "valid\n",
       true,
       "NAME 0x1000 q.h:1:1 q\nNAME 0x1000 p.h:1:1 p\n",
       "",
       0},
      {"rejected, the header is read",
       {"--pch", "-H"},
       "#include \"p.h\"\n",
       "stale\n",
       true,
       "NAME 0x1000 p.h:1:1 p\n",
       "x p.h.vqh\n. p.h\n" + guards + "p.h\n",
       0},
      {"rejected, no header",
       {"--pch"},
       "#include \"p.h\"\n",
       "stale\n",
       false,
       "",
       "m.c:1:15: error: one or more PCH files were found, but they were invalid\n"
       "m.c:1:15: note: use -Winvalid-pch for more information\n"
       "m.c:1:10: fatal error: p.h: " +
           std::string(strerror(ENOENT)) + "\n",
       1},
      {"rejected, no header, -Winvalid-pch",
       {"--pch", "-Winvalid-pch"},
       "#include \"p.h\"\n",
       "stale\n",
       false,
       "",
       "m.c:1:15: error: one or more PCH files were found, but they were invalid\n"
       "m.c:1:10: fatal error: p.h: " +
           std::string(strerror(ENOENT)) + "\n",
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    file("m.c", c.main_text);
    // Each case starts with neither p.h nor p.h.vqh, and the return values are ignored since the
    // files may not exist yet.
    unlink(work_path("p.h").c_str());
    unlink(work_path("p.h.vqh").c_str());
    if (c.header)
      file("p.h", "p\n");
    if (c.pch)
      file("p.h.vqh", c.pch);
    std::vector<std::string> args = {"--tokens"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("m.c");
    run_result r = client(args);
    EXPECT_EQ(r.out.substr(0, r.out.rfind("EOF ")), c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, c.status);
  }

  // A folder of candidates: the one accepted stands for the header.
  unlink(work_path("p.h.vqh").c_str());
  // p.h.vqh becomes a directory of candidates, and only b reads valid. The last case removed p.h,
  // so the include succeeds only through b.
  mkdir(work_path("p.h.vqh").c_str(), 0755);
  file("p.h.vqh/a", "stale\n");
  file("p.h.vqh/b", "valid\n");
  file("p.h.vqh/c", "stale\n");
  file("m.c", "#include \"p.h\"\n");
  run_result r = client({"--tokens", "--pch", "m.c"});
  EXPECT_EQ(r.out.substr(0, r.out.rfind("EOF ")), "precompiled p.h.vqh/b for p.h\n");
  EXPECT_EQ(r.err, "");
}
