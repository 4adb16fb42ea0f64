// The driver's search lists: their order, the lookups over them and the
// relocation of configured install directories.
#include "vorq/driver-paths.h"

#include "support/diagnostics.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes ownership of a malloc'd string from the code under test, frees it and returns a copy. A
// null result becomes the text "(null)", so expectations can compare it like any other string.
std::string take(char *text)
{
  std::string s = text ? text : "(null)";
  free(text);
  return s;
}

// Creates every directory along an absolute path, parent first. The search starts after the first
// character so the root "/" is never tried. Failures such as an existing directory are ignored.
void make_dirs(const std::string &path)
{
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    // On the last turn slash is npos and substr takes the whole path, so the final component is
    // also created before the loop returns.
    mkdir(path.substr(0, slash).c_str(), 0755);
    if (slash == std::string::npos)
      return;
  }
}

// Writes a one-byte file after creating its parent directories, then sets its permission bits,
// which the program lookups check for execute access.
void make_file(const std::string &path, mode_t mode)
{
  make_dirs(path.substr(0, path.rfind('/')));
  std::ofstream(path) << "x";
  chmod(path.c_str(), mode);
}

// Lists and settings are process-wide: every test starts from empty lists,
// the configured install prefix and no multilib, and an environment without
// the relocation variables.
class search_lists : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    reset();
  }
  void TearDown() override
  {
    reset();
    program_test::TearDown();
  }
  // Called from both SetUp and TearDown, and between cases that need a fresh start inside one
  // test.
  static void reset()
  {
    clear_search_list(&search_paths().exec_prefixes);
    clear_search_list(&search_paths().startfile_prefixes);
    clear_search_list(&search_paths().include_prefixes);
    // The second argument is how many characters of the text to keep. Here 10 keeps all of
    // "/usr/local"; later ("/opt/t/lib/vorq", 6) gives "/opt/t".
    set_install_prefix("/usr/local", 10);
    search_paths().multilib_dir = search_paths().multilib_os_dir = nullptr;
    search_paths().target_system_root = search_paths().target_sysroot_suffix = nullptr;
    unsetenv("VORQ_ROOT");
    unsetenv("VQTOOLS_ROOT");
    unsetenv("VQ_TEST_PLACE");
  }
  // Copies each entry's prefix in list order, following next links from first to the null end.
  static std::vector<std::string> prefixes(const search_path_list &list)
  {
    std::vector<std::string> out;
    for (search_path_entry *e = list.first; e; e = e->next)
      out.push_back(e->prefix);
    return out;
  }
};

TEST_F(search_lists, DashBPrefixesComeFirstInCommandLineOrder)
{
  // The third argument puts entries given 0 ahead of all entries given 1, each group in call
  // order. So b1 and b2 lead although they are added second and fourth.
  add_search_prefix(&search_paths().exec_prefixes, "/nx/libexec/", "VORQ", 1, 0, 0);
  add_search_prefix(&search_paths().exec_prefixes, "/nx/b1/", nullptr, 0, 0, 0);
  add_search_prefix(&search_paths().exec_prefixes, "/nx/cp/", nullptr, 1, 0, 0);
  add_search_prefix(&search_paths().exec_prefixes, "/nx/b2/", nullptr, 0, 0, 0);
  // A fourth argument of 1 makes the text form offer only the machine directory, as the last item
  // of the joined string shows.
  add_search_prefix(&search_paths().exec_prefixes, "/nx/tools/", nullptr, 1, 1, 0);
  EXPECT_EQ(
      prefixes(search_paths().exec_prefixes),
      (std::vector<std::string>{"/nx/b1/", "/nx/b2/", "/nx/libexec/", "/nx/cp/", "/nx/tools/"}));
  // The list keeps its longest prefix length: "/nx/libexec/" has 12 characters, more than
  // "/nx/tools/" with 10.
  EXPECT_EQ(search_paths().exec_prefixes.longest_prefix_length, 12);
  // The text form starts with "=" under an empty leading text and visits the
  // machine directory before the plain one; mode 1 only the machine directory.
  const std::string m = "aarch64-tarvo-freebsd14.1/15.0.0/";
  // Items are joined with ':' and no separator follows the last one.
  EXPECT_EQ(take(join_search_list(&search_paths().exec_prefixes, "", false, false)),
            "=/nx/b1/" + m + ":/nx/b1/:/nx/b2/" + m + ":/nx/b2/:/nx/libexec/" + m +
                ":/nx/libexec/:/nx/cp/" + m + ":/nx/cp/:/nx/tools/" + m);
}

TEST_F(search_lists, JoinedListCanKeepOnlyExistingDirectories)
{
  // Only a's machine directory and b's plain directory exist; nothing under c does.
  make_dirs(work_path("a/aarch64-tarvo-freebsd14.1/15.0.0"));
  make_dirs(work_path("b"));
  add_search_prefix(&search_paths().startfile_prefixes, (work_path("a") + "/").c_str(), nullptr, 1,
                    0, 0);
  add_search_prefix(&search_paths().startfile_prefixes, (work_path("b") + "/").c_str(), nullptr, 1,
                    0, 0);
  add_search_prefix(&search_paths().startfile_prefixes, (work_path("c") + "/").c_str(), nullptr, 1,
                    0, 0);
  // With both flags set only existing directories are kept. So b's machine directory and both
  // directories under c drop out, and the leading text is followed by '='.
  EXPECT_EQ(take(join_search_list(&search_paths().startfile_prefixes, "LIBRARY_PATH", true, true)),
            "LIBRARY_PATH=" + work_path("a") + "/aarch64-tarvo-freebsd14.1/15.0.0/:" +
                work_path("a") + "/:" + work_path("b") + "/");
}

// Every candidate the walk offers, in order; never answers.
void *record_candidate(char *path, void *data)
{
  // Returning null tells the walk to go on, so every candidate is recorded and the walk itself
  // returns null.
  static_cast<std::vector<std::string> *>(data)->push_back(path);
  return nullptr;
}

TEST_F(search_lists, WalkTriesMultilibDirectoriesThenFallsBackOnce)
{
  struct Case {
    const char *multilib;
    const char *os_multilib;
    std::vector<std::string> want;
  };
  const std::string m = "aarch64-tarvo-freebsd14.1/15.0.0/";
  const std::string bare = "aarch64-tarvo-freebsd14.1/";
  const Case cases[] = {
      // "." is no multilib directory: one pass only.
      {".", ".", {"/p/" + m, "/p/", "/o/" + m, "/o/", "/t/" + m, "/t/" + bare}},
      {"m",
       nullptr,
       {"/p/" + m + "m/", "/p/m/", "/o/" + m + "m/", "/o/", "/t/" + m + "m/", "/t/" + bare + "m/",
        // Second pass without the multilib directory; the OS pass is skipped.
        "/p/" + m, "/p/", "/o/" + m, "/t/" + m, "/t/" + bare}},
      {nullptr,
       "../lib64",
       {"/p/" + m, "/p/", "/o/" + m, "/o/../lib64/", "/t/" + m, "/t/" + bare,
        // Second pass: only the OS multilib entry's plain directory.
        "/o/"}},
  };
  // /p/ is a plain entry and /o/ has os_multilib set by the last argument. /t/ uses machine-suffix
  // mode 2, which offers the full machine directory and the machine name without version instead
  // of the plain directory.
  add_search_prefix(&search_paths().startfile_prefixes, "/p/", nullptr, 1, 0, 0);
  add_search_prefix(&search_paths().startfile_prefixes, "/o/", nullptr, 1, 0, 1);
  add_search_prefix(&search_paths().startfile_prefixes, "/t/", nullptr, 1, 2, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.multilib ? c.multilib : "(none)");
    // Both settings are process-wide; each case overwrites them before walking, and reset clears
    // them afterwards.
    search_paths().multilib_dir = c.multilib;
    search_paths().multilib_os_dir = c.os_multilib;
    std::vector<std::string> seen;
    // The second argument asks for multilib directories. The data pointer comes back unchanged as
    // the callback's second parameter.
    EXPECT_EQ(
        walk_prefix_dirs(&search_paths().startfile_prefixes, true, 0, record_candidate, &seen),
        nullptr);
    EXPECT_EQ(seen, c.want);
    // Without multilib directories requested, the multilib setting is ignored.
    seen.clear();
    walk_prefix_dirs(&search_paths().startfile_prefixes, false, 0, record_candidate, &seen);
    EXPECT_EQ(seen, cases[0].want);
  }
}

TEST_F(search_lists, FindsFilesAndProgramsOnTheLists)
{
  const std::string m = "aarch64-tarvo-freebsd14.1/15.0.0/";
  std::string b = work_path("b") + "/", lib = work_path("lib") + "/";
  make_file(b + m + "crt1.o", 0644);
  make_file(lib + "crt1.o", 0644);
  make_file(lib + "libm.a", 0644);
  make_file(lib + m + "vqc", 0755);
  make_dirs(b + m + "vqc");        // a directory never passes for a program
  make_file(b + "korral2", 0644);  // nor does a file without execute permission
  make_file(lib + "korral2", 0755);
  // lib is added with third argument 1 and b with 0, so b is searched first on both lists.
  add_search_prefix(&search_paths().exec_prefixes, lib.c_str(), nullptr, 1, 0, 0);
  add_search_prefix(&search_paths().exec_prefixes, b.c_str(), nullptr, 0, 0, 0);
  add_search_prefix(&search_paths().startfile_prefixes, lib.c_str(), nullptr, 1, 0, 0);
  add_search_prefix(&search_paths().startfile_prefixes, b.c_str(), nullptr, 0, 0, 0);

  struct Case {
    search_path_list *list;
    std::string name;
    int mode;
    std::string want;
  };
  // b's machine directory wins for crt1.o because b comes first, while libm.a exists only in lib's
  // plain directory. An absolute name is checked where it stands and comes back unchanged when
  // accessible.
  const Case cases[] = {
      {&search_paths().startfile_prefixes, "crt1.o", R_OK, b + m + "crt1.o"},
      {&search_paths().startfile_prefixes, "libm.a", R_OK, lib + "libm.a"},
      {&search_paths().startfile_prefixes, "libz.a", R_OK, "(null)"},
      {&search_paths().exec_prefixes, "vqc", X_OK, lib + m + "vqc"},
      {&search_paths().exec_prefixes, "korral2", X_OK, lib + "korral2"},
      {&search_paths().exec_prefixes, lib + "libm.a", R_OK, lib + "libm.a"},
      {&search_paths().exec_prefixes, lib + "libz.a", R_OK, "(null)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The lookup returns a malloc'd path, or null when no candidate passes the access mode, which
    // take turns into "(null)".
    EXPECT_EQ(take(find_file_in_prefixes(c.list, c.name.c_str(), c.mode, true)), c.want);
  }
  // The program lookup goes over the exec list with execute access, so it skips b's directory
  // named vqc and finds the same file as the X_OK case.
  EXPECT_EQ(take(find_program_in_prefixes("vqc")), lib + m + "vqc");
  EXPECT_EQ(take(find_program_in_prefixes("lto-steer")), "(null)");
  // A trailing slash makes no difference; a plain file or a missing path gives false.
  EXPECT_TRUE(is_directory(b.c_str()));
  EXPECT_TRUE(is_directory(work_path("b").c_str()));
  EXPECT_FALSE(is_directory((lib + "libm.a").c_str()));
  EXPECT_FALSE(is_directory(work_path("none").c_str()));
}

TEST_F(search_lists, RelocationFoldsParentStepsOnlyThroughMissingDirectories)
{
  // real/sub exists, so parent steps through it must stay; gone never exists.
  make_dirs(work_path("real/sub"));
  const std::string w = workdir();
  struct Case {
    std::string path;
    std::string want;
  };
  // A "dir/.." pair folds only while dir is missing: "/nx/lib/vorq15/vorq/../../../x/" loses vorq,
  // vorq15 and lib to its three parent steps. "./" steps vanish, while relative paths, a leading
  // "/.." and a final ".." without a slash stay as given.
  const Case cases[] = {
      {"/nx/lib/vorq15/vorq/../../../x/", "/nx/x/"},
      {w + "/real/sub/../../x/", w + "/real/sub/../../x/"},
      {w + "/gone/../x/", w + "/x/"},
      // Folding stops at the first existing directory and keeps the rest.
      {w + "/gone/../real/../x/", w + "/real/../x/"},
      {"/nx/a/./../x/", "/nx/x/"},
      {"./../x/", "./../x/"},
      {"/../x/", "/../x/"},
      {"../../x/", "../../x/"},
      {"/nx/a/..", "/nx/a/.."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // With a null component no root applies, so only folding can change the path.
    EXPECT_EQ(take(relocate_install_path(c.path.c_str(), nullptr)), c.want);
  }
}

TEST_F(search_lists, RelocationMovesConfiguredDirectoriesUnderTheirRoot)
{
  // VORQ_ROOT replaces the install prefix for the "VORQ" component. A component starting with '$'
  // names its environment variable directly.
  setenv("VORQ_ROOT", "/opt/vr", 1);
  setenv("VQ_TEST_PLACE", "/opt/place", 1);
  struct Case {
    const char *path;
    const char *component;
    const char *want;
  };
  // "/usr/local" is replaced only as a whole leading directory, so "/usr/locale/lib/" is left
  // alone. Paths with a null component or an unset variable stay unchanged too.
  const Case cases[] = {
      {"/usr/local/lib/vorq15/vorq/", "VORQ", "/opt/vr/lib/vorq15/vorq/"},
      {"/usr/local", "VORQ", "/opt/vr"},
      {"/usr/local/lib/", nullptr, "/usr/local/lib/"},
      {"/usr/locale/lib/", "VORQ", "/usr/locale/lib/"},
      // Without VQTOOLS_ROOT the key stands for the install prefix.
      {"/usr/local/bin/", "VQTOOLS", "/usr/local/bin/"},
      {"/usr/local/bin/", "$VQ_TEST_PLACE", "/opt/place/bin/"},
      {"/usr/local/bin/", "$VQ_TEST_UNSET", "/usr/local/bin/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(take(relocate_install_path(c.path, c.component)), c.want);
  }
  // A leading '@' and key expand to that key's root and keep the rest; an '@' anywhere else is
  // literal.
  EXPECT_EQ(take(lookup_prefix_key("@VQTOOLS/x")), "/usr/local/x");
  EXPECT_EQ(take(lookup_prefix_key("@VORQ")), "/opt/vr");
  EXPECT_EQ(take(lookup_prefix_key("plain/@VORQ")), "plain/@VORQ");

  // Keeps the first 6 characters, "/opt/t", as the new install prefix.
  set_install_prefix("/opt/t/lib/vorq", 6);
  EXPECT_STREQ(install_prefix(), "/opt/t");
  // Without VQTOOLS_ROOT the new prefix maps onto itself, and a path outside it matches no prefix,
  // so both come back unchanged.
  EXPECT_EQ(take(relocate_install_path("/opt/t/lib/", "VQTOOLS")), "/opt/t/lib/");
  EXPECT_EQ(take(relocate_install_path("/usr/local/lib/", "VQTOOLS")), "/usr/local/lib/");
}

TEST_F(search_lists, SysrootPrefixesGoUnderTheSystemRoot)
{
  // With no system root set, the path is added as given.
  add_prefix_under_sysroot("/lib/", "VQTOOLS");
  search_paths().target_system_root = "/sr/";
  search_paths().target_sysroot_suffix = "/suf";
  // Root "/sr/" and suffix "/suf" join without a doubled slash, then the path follows:
  // "/sr/suf/usr/lib/".
  add_prefix_under_sysroot("/usr/lib/", "VQTOOLS");
  EXPECT_EQ(prefixes(search_paths().startfile_prefixes),
            (std::vector<std::string>{"/lib/", "/sr/suf/usr/lib/"}));
  // The entry added under the system root carries os_multilib.
  EXPECT_EQ(search_paths().startfile_prefixes.first->next->os_multilib, 1);
}

TEST_F(search_lists, RelativeSystemPathIsFatal)
{
  // The fatal error ends the process, so it runs in a death-test child; the regex must match the
  // whole of stderr.
  EXPECT_EXIT(
      {
        start_test_diagnostics("vorqxx");
        add_prefix_under_sysroot("lib/", "VQTOOLS");
      },
      testing::ExitedWithCode(1),
      "^vorqxx: fatal error: system path 'lib/' is not absolute\ncompilation terminated\\.\n$");
}

TEST_F(search_lists, PathVariablesAddEveryElementAsADirectory)
{
  // The value is split at ':' and the empty element between "/a" and "/b/" becomes "./". Each
  // element gets a trailing slash if it lacks one, and the same entries go to both lists given.
  add_path_variable("/a::/b/", &search_paths().exec_prefixes, &search_paths().include_prefixes, 0);
  add_path_variable("/l", &search_paths().startfile_prefixes, nullptr, 1);
  // A null value adds nothing.
  add_path_variable(nullptr, &search_paths().startfile_prefixes, nullptr, 1);
  const std::vector<std::string> want = {"/a/", "./", "/b/"};
  EXPECT_EQ(prefixes(search_paths().exec_prefixes), want);
  EXPECT_EQ(prefixes(search_paths().include_prefixes), want);
  EXPECT_EQ(prefixes(search_paths().startfile_prefixes), std::vector<std::string>{"/l/"});
  // The last argument becomes each added entry's os_multilib flag.
  EXPECT_EQ(search_paths().startfile_prefixes.first->os_multilib, 1);
}

TEST_F(search_lists, InstallPrefixesFollowTheProgramOrTheExecPrefixVariable)
{
  struct Case {
    const char *argv0;
    const char *env;
    const char *want_exec;
    const char *want_libexec;
    bool want_derived;
  };
  // A program outside the configured /usr/local/bin gets prefixes relative to its own directory
  // and is flagged as derived, while at the configured place the exec prefix stays null. A
  // variable value is used as the exec prefix exactly as given, and one equal to the configured
  // exec prefix gets the configured libexec directory.
  const Case cases[] = {
      {"/opt/t/bin/vorqxx", nullptr, "/opt/t/bin/../lib/vorq15/vorq/",
       "/opt/t/bin/../libexec/vorq15/vorq/", true},
      {"/usr/local/bin/vorqxx", nullptr, nullptr, "/usr/local/libexec/vorq15/vorq/", false},
      // The variable names the exec prefix directory itself: the libexec prefix
      // is its sibling, not one level higher.
      {"/opt/t/bin/vorqxx", "/opt/u/lib/vorq15/vorq/", "/opt/u/lib/vorq15/vorq/",
       "/opt/u/lib/vorq15/vorq/../../../libexec/vorq15/vorq/", false},
      {"vorqxx", "/opt/u/lib/vorq15/vorq", "/opt/u/lib/vorq15/vorq",
       "/opt/u/lib/vorq15/vorq/../../../libexec/vorq15/vorq/", false},
      {"/opt/t/bin/vorqxx", "/usr/local/lib/vorq15/vorq/", "/usr/local/lib/vorq15/vorq/",
       "/usr/local/libexec/vorq15/vorq/", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.argv0) + " " + (c.env ? c.env : ""));
    install_prefixes p;
    derive_install_prefixes(c.argv0, c.env, true, &p);
    // strdup because take frees its argument while p still owns exec_prefix, which
    // free_install_prefixes releases.
    EXPECT_EQ(take(p.exec_prefix ? strdup(p.exec_prefix) : nullptr),
              c.want_exec ? c.want_exec : "(null)");
    EXPECT_STREQ(p.libexec_prefix, c.want_libexec);
    EXPECT_EQ(p.derived_from_program, c.want_derived);
    free_install_prefixes(&p);
  }
}

TEST_F(search_lists, ExecPrefixSetsTheRelocationPrefixAndTheFirstEntries)
{
  struct Case {
    const char *exec_prefix;
    const char *want_install_prefix;
  };
  // A final "lib/vorq" component, even with a doubled or trailing slash, is cut off to give
  // "/nx/t". Any other exec prefix becomes the install prefix whole.
  const Case cases[] = {
      {"/nx/t/lib/vorq/", "/nx/t"},
      {"/nx/t/lib//vorq", "/nx/t"},
      {"/nx/t/lib/vorq15/vorq/", "/nx/t/lib/vorq15/vorq/"},
      {"/nx/t/vorq/", "/nx/t/vorq/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.exec_prefix);
    // add_install_prefixes appends to the shared lists, so each case starts from empty ones.
    reset();
    // Fields are exec prefix, libexec prefix and the derived flag; free_install_prefixes frees
    // both strings.
    install_prefixes p = {strdup(c.exec_prefix), strdup("/nx/t/libexec/"), false};
    add_install_prefixes(&p);
    EXPECT_STREQ(install_prefix(), c.want_install_prefix);
    // The libexec prefix goes on the exec list and the exec prefix on the startfile list, each as
    // the only entry.
    EXPECT_EQ(prefixes(search_paths().exec_prefixes), std::vector<std::string>{"/nx/t/libexec/"});
    EXPECT_EQ(prefixes(search_paths().startfile_prefixes), std::vector<std::string>{c.exec_prefix});
    free_install_prefixes(&p);
  }
  reset();
  install_prefixes none = {nullptr, strdup("/usr/local/libexec/vorq15/vorq/"), false};
  add_install_prefixes(&none);
  // With no exec prefix the exec list stays empty, even though a libexec prefix is given.
  EXPECT_EQ(search_paths().exec_prefixes.first, nullptr);
  free_install_prefixes(&none);
}

TEST_F(search_lists, ConfiguredDirectoriesAndToolDirectory)
{
  // A tools root that does not exist keeps the test off this machine's own
  // /usr/local: the tool directory's parent steps fold away below it.
  const std::string r = work_path("r");
  setenv("VQTOOLS_ROOT", r.c_str(), 1);
  // A null exec prefix asks for the configured directories together with the tool directory.
  add_configured_prefixes(nullptr);
  // The first entry stays under /usr/local because VORQ_ROOT is unset; the rest move under the
  // tools root.
  EXPECT_EQ(
      prefixes(search_paths().exec_prefixes),
      (std::vector<std::string>{"/usr/local/libexec/vorq15/vorq/", r + "/libexec/vorq15/vorq/",
                                r + "/lib/vorq15/vorq/", r + "/aarch64-tarvo-freebsd14.1/bin/"}));
  EXPECT_EQ(
      prefixes(search_paths().startfile_prefixes),
      (std::vector<std::string>{r + "/lib/vorq15/vorq/", r + "/aarch64-tarvo-freebsd14.1/lib/"}));
  // The first startfile entry uses machine-suffix mode 1, and the tool lib directory carries
  // os_multilib.
  EXPECT_EQ(search_paths().startfile_prefixes.first->machine_suffix_mode, 1);
  EXPECT_EQ(search_paths().startfile_prefixes.first->next->os_multilib, 1);
  reset();
  // With an exec prefix only the tool directory is added, under it; the
  // missing directories fold away.
  add_configured_prefixes("/nx/t/lib/vorq15/vorq/");
  EXPECT_EQ(prefixes(search_paths().exec_prefixes),
            std::vector<std::string>{"/nx/t/aarch64-tarvo-freebsd14.1/bin/"});
  EXPECT_EQ(prefixes(search_paths().startfile_prefixes),
            std::vector<std::string>{"/nx/t/aarch64-tarvo-freebsd14.1/lib/"});
}

}  // namespace
