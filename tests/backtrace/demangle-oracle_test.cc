// Differential tests of the demangler against llvm-cxxfilt. The names and the
// oracle's output are made once per suite, when the test runs; both sides
// then pass through the normalisations below, which undo the print forms in
// which the two demanglers differ by design.
//
// - Over the exported C++ symbols of this machine's LLVM and Clang libraries,
//   every name must agree; names still differing must be listed in
//   data/demangle-oracle-exceptions.txt with the reason.
// - Over the _Z names (exported and local) of every other shared library
//   installed, every name the oracle reads must be read here too, except
//   names longer than the default input limit. Names read by both but
//   printed differently are reported, not failed: there the oracle is
//   sometimes the one that is wrong (template parameters read in the wrong
//   scope, constructors with ABI tags printed without a name).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const char *const oracle_candidates[] = {"llvm-cxxfilt-14", "llvm-cxxfilt"};
const char *const library_candidates[] = {
    "/usr/lib/llvm-14/lib/libLLVM-14.so.1",
    "/usr/lib/llvm-14/lib/libclang-cpp.so.14",
};

bool exists(const std::string &path)
{
  std::ifstream f(path);
  return f.good();
}

std::string find_in_path(const char *name)
{
  const char *path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
      return dir + "/" + name;
  return "";
}

std::vector<std::string> read_lines(const std::string &path)
{
  std::vector<std::string> lines;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line))
    lines.push_back(line);
  return lines;
}

void replace_all(std::string &s, const std::string &from, const std::string &to)
{
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Index of the parenthesis closing the one at `open`, or npos.
size_t matching_paren(const std::string &s, size_t open)
{
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(')
      ++depth;
    else if (s[i] == ')' && --depth == 0)
      return i;
  }
  return std::string::npos;
}

// The oracle writes closures as 'lambda'(int) and 'lambda0'(int), unnamed
// types as 'unnamed' and 'unnamed0'; the design as {lambda(int)#1},
// {lambda(int)#2} and {unnamed type#1}, {unnamed type#2}.
std::string closures_in_design_form(const std::string &s)
{
  std::string out;
  size_t i = 0;
  for (;;) {
    size_t at = s.find('\'', i);
    if (at == std::string::npos) {
      out += s.substr(i);
      return out;
    }
    size_t word_end = at + 1;
    while (word_end < s.size() && isalpha((unsigned char)s[word_end]))
      ++word_end;
    size_t digits_end = word_end;
    while (digits_end < s.size() && isdigit((unsigned char)s[digits_end]))
      ++digits_end;
    std::string word = s.substr(at + 1, word_end - at - 1);
    if ((word != "lambda" && word != "unnamed") || digits_end >= s.size() ||
        s[digits_end] != '\'') {
      out += s.substr(i, at + 1 - i);
      i = at + 1;
      continue;
    }
    int number =
        digits_end > word_end ? std::stoi(s.substr(word_end, digits_end - word_end)) + 2 : 1;
    out += s.substr(i, at - i);
    if (word == "unnamed") {
      out += "{unnamed type#" + std::to_string(number) + "}";
      i = digits_end + 1;
      continue;
    }
    size_t open = digits_end + 1;
    size_t close = open < s.size() && s[open] == '(' ? matching_paren(s, open) : std::string::npos;
    if (close == std::string::npos) {
      out += s.substr(at, digits_end + 1 - at);
      i = digits_end + 1;
      continue;
    }
    out += "{lambda" + s.substr(open, close + 1 - open) + "#" + std::to_string(number) + "}";
    i = close + 1;
  }
}

// An unnamed type's constructor or destructor: the oracle leaves its name
// out, {unnamed type#1}::( where the design has the type's name.
std::string unnamed_ctors_in_design_form(std::string s)
{
  for (size_t at = s.find("{unnamed type#"); at != std::string::npos;
       at = s.find("{unnamed type#", at + 1)) {
    size_t close = s.find('}', at);
    if (close == std::string::npos)
      break;
    std::string type = s.substr(at, close + 1 - at);
    size_t after = close + 1;
    if (s.compare(after, 3, "::(") == 0)
      s.insert(after + 2, type);
    else if (s.compare(after, 4, "::~(") == 0)
      s.insert(after + 3, type);
  }
  return s;
}

// The oracle's clone suffix " (.cold)" is the design's " [clone .cold]".
std::string clones_in_design_form(std::string s)
{
  for (size_t at = s.find(" (."); at != std::string::npos; at = s.find(" (.", at + 1)) {
    size_t close = s.find(')', at);
    if (close == std::string::npos || s.find('(', at + 2) < close)
      continue;
    s.replace(close, 1, "]");
    s.replace(at, 2, " [clone ");
  }
  return s;
}

// The oracle shows the address of a member function with its parameters,
// &(A::f(int)); the design as &A::f.
std::string member_addresses_in_design_form(std::string s)
{
  for (size_t at = s.find("&("); at != std::string::npos; at = s.find("&(", at + 1)) {
    size_t close = matching_paren(s, at + 1);
    if (close == std::string::npos || s[close - 1] != ')')
      continue;
    // The parameter list is the group that ends just inside the closing
    // parenthesis.
    size_t params = close - 1;
    for (int depth = 0; params > at + 1; --params) {
      if (s[params] == ')')
        ++depth;
      else if (s[params] == '(' && --depth == 0)
        break;
    }
    if (params <= at + 2)
      continue;
    s = s.substr(0, at + 1) + s.substr(at + 2, params - at - 2) + s.substr(close + 1);
  }
  return s;
}

std::string oracle_in_design_form(std::string s)
{
  replace_all(s, "std::nullptr_t", "decltype(nullptr)");
  replace_all(s, " const const", " const");
  s = closures_in_design_form(s);
  s = unnamed_ctors_in_design_form(s);
  s = clones_in_design_form(s);
  return member_addresses_in_design_form(s);
}

// The design's forms that the oracle writes otherwise, brought to the
// oracle's spelling.
std::string ours_in_common_form(std::string s)
{
  replace_all(s, "operator<< <", "operator<<<");
  replace_all(s, "operator< <", "operator<<");
  replace_all(s, "decltype (", "decltype(");
  // The oracle writes a chain of clone suffixes as one, (.isra.0.cold).
  replace_all(s, "] [clone .", ".");
  // It leaves the number of a reference temporary out.
  const std::string temporary = "reference temporary #";
  for (size_t at = s.find(temporary); at != std::string::npos; at = s.find(temporary, at + 1)) {
    size_t end = at + temporary.size();
    while (end < s.size() && isdigit((unsigned char)s[end]))
      ++end;
    if (end < s.size() && s[end] == ' ')
      s.erase(at + temporary.size() - 1, end + 1 - (at + temporary.size() - 1));
  }
  // The oracle leaves default-argument scopes out.
  for (size_t at = s.find("{default arg#"); at != std::string::npos;
       at = s.find("{default arg#", at)) {
    size_t end = s.find("}::", at);
    if (end == std::string::npos)
      break;
    s.erase(at, end + 3 - at);
  }
  return s;
}

// Expressions: the design puts every operand that is not a plain name in
// parentheses and writes binary operators without spaces; the oracle does
// neither. Names whose mangling carries an expression compare without them.
bool carries_expression(const std::string &mangled)
{
  return mangled.find('X', 2) != std::string::npos || mangled.find("DT") != std::string::npos ||
         mangled.find("Dt") != std::string::npos;
}

std::string without_grouping(const std::string &s)
{
  std::string out;
  for (char c : s)
    if (c != '(' && c != ')' && c != ' ')
      out += c;
  return out;
}

struct differential {
  bool m_ready = false;
  std::string m_why_not;
  std::vector<std::string> m_names, m_ours, m_oracle;
  std::map<std::string, std::string> m_exceptions;
};

std::string find_oracle()
{
  std::string oracle;
  for (const char *name : oracle_candidates)
    if (oracle.empty())
      oracle = find_in_path(name);
  return oracle;
}

// Runs `list_names` (a shell command writing names to standard output, run
// in a fresh folder of its own), then both demanglers over its sorted,
// unique _Z names.
void collect(differential *d, const std::string &oracle, const std::string &list_names)
{
  char dir_template[] = "/tmp/vq-demangle-XXXXXX";
  const char *dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  std::string t = dir;
  std::string filter = std::string(VORQ_BUILD_DIR) + "/tests/tools/demangle-filter";
  // grep finds no name on a machine without C++ libraries: not a failure.
  std::string cmd = "cd " + t + " && (" + list_names + ") | (grep '^_Z' || true) | LC_ALL=C sort -u > " + t +
                    "/names && " + oracle + " < " + t + "/names > " + t + "/oracle && " +
                    filter + " < " + t + "/names > " + t + "/ours";
  int status = system(cmd.c_str());
  d->m_names = read_lines(t + "/names");
  d->m_oracle = read_lines(t + "/oracle");
  d->m_ours = read_lines(t + "/ours");
  ASSERT_EQ(system(("rm -rf " + t).c_str()), 0);
  ASSERT_EQ(status, 0) << cmd;
  d->m_ready = true;
}

differential *shared;

class DemangleOracle : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    shared = new differential;
    std::string oracle = find_oracle();
    if (oracle.empty()) {
      shared->m_why_not = "llvm-cxxfilt is not installed";
      return;
    }
    std::string libraries;
    for (const char *lib : library_candidates) {
      if (!exists(lib)) {
        shared->m_why_not = std::string(lib) + " is not installed";
        return;
      }
      libraries += std::string(" ") + lib;
    }
    collect(shared, oracle,
            "for lib in" + libraries +
                "; do nm -D --defined-only --without-symbol-versions \"$lib\"; done"
                " | awk '{print $NF}'");
    for (const std::string &line :
         read_lines(std::string(VORQ_SOURCE_DIR) +
                    "/tests/backtrace/data/demangle-oracle-exceptions.txt")) {
      size_t tab = line.find('\t');
      if (line.empty() || line[0] == '#' || tab == std::string::npos)
        continue;
      shared->m_exceptions[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }

  static void TearDownTestSuite()
  {
    delete shared;
    shared = nullptr;
  }

  void SetUp() override
  {
    if (!shared->m_ready)
      GTEST_SKIP() << shared->m_why_not;
  }
};

// One test, so that the name list and the oracle's output are made once
// per run of the suite.
TEST_F(DemangleOracle, EveryExportedNameAgreesModuloTheKnownPrintForms)
{
  // Two large libraries' exports: tens of thousands of names, one output
  // line per name on each side.
  EXPECT_GT(shared->m_names.size(), 10000u);
  ASSERT_EQ(shared->m_ours.size(), shared->m_names.size());
  ASSERT_EQ(shared->m_oracle.size(), shared->m_names.size());

  std::vector<std::string> faults;
  std::set<std::string> excepted;
  for (size_t i = 0; i < shared->m_names.size(); ++i) {
    const std::string &name = shared->m_names[i];
    const std::string &ours = shared->m_ours[i];
    const std::string &oracle = shared->m_oracle[i];
    if (ours == oracle)
      continue;
    std::string a = ours_in_common_form(ours), b = oracle_in_design_form(oracle);
    if (a == b)
      continue;
    if (carries_expression(name) && without_grouping(a) == without_grouping(b))
      continue;
    // Names the oracle cannot read: ours must still read them.
    if (oracle == name && ours != name)
      continue;
    if (shared->m_exceptions.count(name) && ours != name) {
      excepted.insert(name);
      continue;
    }
    faults.push_back(name + "\n  ours:   " + ours + "\n  oracle: " + oracle);
  }
  for (size_t i = 0; i < faults.size() && i < 20; ++i)
    ADD_FAILURE() << faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " names differ";
  // The exception list cannot rot: each entry is still exported and still
  // differs.
  for (const auto &e : shared->m_exceptions) {
    EXPECT_TRUE(excepted.count(e.first)) << "listed exception not needed: " << e.first;
  }
}

// The installed shared libraries other than the two above, found at run
// time: both their symbol tables (local names such as clones of static
// functions live only there) and their dynamic ones.
const char installed_library_names[] =
    "find /usr/lib /lib /usr/local/lib /opt -name '*.so*' -type f 2>/dev/null"
    " | grep -v -e /libLLVM -e /libclang-cpp | LC_ALL=C sort -u > libs.txt;"
    " { xargs -d '\\n' nm --without-symbol-versions < libs.txt;"
    "   xargs -d '\\n' nm -D --without-symbol-versions < libs.txt; } 2>/dev/null"
    " | awk 'NF >= 2 {print $NF}'";

// Names above this length are refused before parsing, by design.
const size_t default_input_limit = 1024;

differential *installed;

class DemangleInstalledLibraries : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    installed = new differential;
    std::string oracle = find_oracle();
    if (oracle.empty()) {
      installed->m_why_not = "llvm-cxxfilt is not installed";
      return;
    }
    collect(installed, oracle, installed_library_names);
    if (installed->m_ready && installed->m_names.empty()) {
      installed->m_ready = false;
      installed->m_why_not = "no installed library has C++ names";
    }
  }

  static void TearDownTestSuite()
  {
    delete installed;
    installed = nullptr;
  }

  void SetUp() override
  {
    if (!installed->m_ready)
      GTEST_SKIP() << installed->m_why_not;
  }
};

TEST_F(DemangleInstalledLibraries, EveryNameTheOracleReadsIsReadHere)
{
  ASSERT_EQ(installed->m_ours.size(), installed->m_names.size());
  ASSERT_EQ(installed->m_oracle.size(), installed->m_names.size());
  std::vector<std::string> unread, differing;
  size_t too_long = 0, oracle_only_unread = 0;
  for (size_t i = 0; i < installed->m_names.size(); ++i) {
    const std::string &name = installed->m_names[i];
    const std::string &ours = installed->m_ours[i];
    const std::string &oracle = installed->m_oracle[i];
    bool oracle_reads = oracle != name, we_read = ours != name;
    if (!oracle_reads) {
      oracle_only_unread += we_read;
      continue;
    }
    if (!we_read) {
      if (name.size() > default_input_limit)
        ++too_long;
      else
        unread.push_back(name + "\n  oracle: " + oracle);
      continue;
    }
    std::string a = ours_in_common_form(ours), b = oracle_in_design_form(oracle);
    if (a != b && !(carries_expression(name) && without_grouping(a) == without_grouping(b)))
      differing.push_back(name + "\n  ours:   " + ours + "\n  oracle: " + oracle);
  }
  for (size_t i = 0; i < unread.size() && i < 20; ++i)
    ADD_FAILURE() << "not read: " << unread[i];
  EXPECT_TRUE(unread.empty()) << unread.size() << " names the oracle reads are not read";
  printf("%zu names: %zu read by both but printed otherwise, %zu above the input limit,"
         " %zu read here only\n",
         installed->m_names.size(), differing.size(), too_long, oracle_only_unread);
  for (size_t i = 0; i < differing.size() && i < 10; ++i)
    printf("differs: %s\n", differing[i].c_str());
}

TEST(DemangleOracleForms, NormalisationsMapTheOraclesFormsOntoTheDesigns)
{
  struct Case {
    const char *oracle, *design;
  };
  static const Case cases[] = {
      {"f()::'lambda'(int)::operator()", "f()::{lambda(int)#1}::operator()"},
      {"f()::'lambda0'(auto:1 (*)(int))", "f()::{lambda(auto:1 (*)(int))#2}"},
      {"A::'unnamed'::g", "A::{unnamed type#1}::g"},
      {"A::'unnamed1'", "A::{unnamed type#3}"},
      {"f() (.cold)", "f() [clone .cold]"},
      {"f(std::nullptr_t)", "f(decltype(nullptr))"},
      {"B<&(A::f(int, char))>", "B<&A::f>"},
      {"f(int const const&)", "f(int const&)"},
      {"A::'unnamed'::()", "A::{unnamed type#1}::{unnamed type#1}()"},
      {"A::'unnamed0'::~()", "A::{unnamed type#2}::~{unnamed type#2}()"},
      {"A::'unnamed'::f()", "A::{unnamed type#1}::f()"},
      {"A::x (.llvm.7.cold)", "A::x [clone .llvm.7.cold]"},
      {"it's", "it's"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(oracle_in_design_form(c.oracle), c.design) << c.oracle;
  }
  EXPECT_EQ(ours_in_common_form("a::operator<< <int>(decltype (x), int)"),
            "a::operator<<<int>(decltype(x), int)");
  EXPECT_EQ(ours_in_common_form("A::x [clone .llvm.7] [clone .cold]"),
            "A::x [clone .llvm.7.cold]");
  EXPECT_EQ(ours_in_common_form("reference temporary #12 for a::b"),
            "reference temporary for a::b");
  EXPECT_EQ(ours_in_common_form("reference temporary #x for a"), "reference temporary #x for a");
  EXPECT_EQ(ours_in_common_form("f(int)::{default arg#1}::{lambda()#1}"), "f(int)::{lambda()#1}");
}

}  // namespace
