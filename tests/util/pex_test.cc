/*
 * Tests the pex pipeline runner with /bin/sh scripts as children. pex_create makes a pipeline, and
 * pex_run_program adds programs in order, the last one marked PEX_IS_LAST. The caller then reads
 * statuses, run times or the output and error streams before calling pex_release. Programs are
 * joined by temporary files and run one after another, or with PEX_PIPES by pipes and run
 * together. The tests check output routing, temporary file naming and removal, exit and signal
 * statuses, refusal messages with their errno, the child environment, and that release stops and
 * reaps running children.
 */
#include "util/pex.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// An argument vector for /bin/sh running `script`.
struct shell_argv {
  explicit shell_argv(const char *script) : m_script(script) {}
  // The cast drops const from the word pointers to fit the argv parameter type.
  char *const *get() { return (char *const *)m_words; }
  const char *m_script;
  // m_words is initialised after m_script because members initialise in declaration order, so it
  // picks up the script pointer.
  const char *m_words[4] = {"sh", "-c", m_script, nullptr};
};

// Reads until fread returns 0, whether at end of file or on error.
static std::string read_stream(FILE *stream)
{
  std::string text;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, stream)) > 0)
    text.append(buf, n);
  return text;
}

// Runs the given starts with this process's standard output going to `file`.
template <typename Fn> static void with_stdout_to(const std::string &file, Fn start)
{
  // Flushing first keeps the parent's buffered output out of the file; standard output is saved
  // with dup and restored with dup2, so only children started inside start inherit the file.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  start();
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

class Pex : public program_test {
protected:
  // Receives the errno value reported by pex_run_program; -1 shows it was not written.
  int m_err = -1;
};

TEST_F(Pex, LastProgramWritesToCallersOutputAndCompletesThePipeline)
{
  std::string out = work_path("stdout");
  pex_pipeline *p = pex_create(0, "test", nullptr);
  shell_argv hello("echo hello");
  const char *failure = "not run";
  with_stdout_to(out, [&] {
    // With no output name, the last program writes to the caller's standard output, which
    // with_stdout_to has pointed at the file.
    failure = pex_run_program(p, PEX_IS_LAST, "/bin/sh", hello.get(), nullptr, nullptr, &m_err);
  });
  EXPECT_EQ(failure, nullptr);
  // A next_input_fd of -1 marks the pipeline complete, so any further program is refused with
  // errno 0.
  EXPECT_EQ(p->next_input_fd, -1);
  m_err = -1;
  EXPECT_STREQ(pex_run_program(p, PEX_IS_LAST, "/bin/sh", hello.get(), nullptr, nullptr, &m_err),
               "pipeline already complete");
  EXPECT_EQ(m_err, 0);
  int status = -1;
  // pex_get_status returns 1 and fills one status per program.
  EXPECT_EQ(pex_get_status(p, 1, &status), 1);
  EXPECT_EQ(status, 0);
  pex_release(p);
  EXPECT_EQ(read_file(out), "hello\n");
}

TEST_F(Pex, ProgramsJoinedByATemporaryFileRunOneAfterTheOther)
{
  std::string out = work_path("out");
  pex_pipeline *p = pex_create(0, "test", nullptr);
  // The second half is written after a pause: the reader must see all of it.
  shell_argv writer("echo first; sleep 0.3; echo second");
  shell_argv reader("cat; echo done");
  ASSERT_EQ(pex_run_program(p, 0, "/bin/sh", writer.get(), nullptr, nullptr, &m_err), nullptr);
  // Without PEX_PIPES and without a name, the first program writes to a temporary file that is
  // recorded in removal_names.
  ASSERT_EQ(p->removal_count, 1);
  std::string between = p->removal_names[0];
  EXPECT_NE(between.find("/cc"), std::string::npos) << between;
  ASSERT_EQ(pex_run_program(p, PEX_IS_LAST, "/bin/sh", reader.get(), out.c_str(), nullptr, &m_err),
            nullptr);
  int statuses[4] = {-1, -1, -1, -1};
  // Four statuses are asked for but only two programs ran; all four come back 0, so the extra
  // entries are zeroed.
  EXPECT_EQ(pex_get_status(p, 4, statuses), 1);
  EXPECT_EQ(std::vector<int>(statuses, statuses + 4), (std::vector<int>{0, 0, 0, 0}));
  // The temporary file survives until pex_release removes it.
  EXPECT_TRUE(path_exists(between));
  pex_release(p);
  EXPECT_FALSE(path_exists(between));
  EXPECT_EQ(read_file(out), "first\nsecond\ndone\n");
}

TEST_F(Pex, FilesBetweenProgramsAreRemovedUnlessKept)
{
  struct Case {
    int flags;
    bool kept;
  };
  static const Case cases[] = {{0, false}, {PEX_KEEP_TEMPS, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    std::string base = work_path("base");
    std::string between = base + ".i", out = work_path("out");
    // With a base name and PEX_NAME_SUFFIX, the file between the programs is base + ".i";
    // PEX_KEEP_TEMPS keeps it after release.
    pex_pipeline *p = pex_create(c.flags, "test", base.c_str());
    shell_argv writer("echo data"), reader("tr a-z A-Z");
    ASSERT_EQ(pex_run_program(p, PEX_NAME_SUFFIX, "/bin/sh", writer.get(), ".i", nullptr, &m_err),
              nullptr);
    ASSERT_EQ(pex_run_program(p, PEX_IS_LAST, "/bin/sh", reader.get(), out.c_str(), nullptr,
                              &m_err),
              nullptr);
    int statuses[2];
    EXPECT_EQ(pex_get_status(p, 2, statuses), 1);
    pex_release(p);
    EXPECT_EQ(read_file(out), "DATA\n");
    EXPECT_EQ(path_exists(between), c.kept);
    if (c.kept) {
      EXPECT_EQ(read_file(between), "data\n");
    }
    remove(between.c_str());
  }
}

TEST_F(Pex, TempBaseIsFilledInWhenNoNameIsGiven)
{
  for (const char *base : {"stage", "stageXXXXXX"}) {
    SCOPED_TRACE(base);
    std::string full = work_path(base);
    pex_pipeline *p = pex_create(PEX_KEEP_TEMPS, "test", full.c_str());
    shell_argv writer("echo kept");
    ASSERT_EQ(pex_run_program(p, 0, "/bin/sh", writer.get(), nullptr, nullptr, &m_err), nullptr);
    int status;
    EXPECT_EQ(pex_get_status(p, 1, &status), 1);
    // input_file_name holds the name of the file the first program wrote, which the next program
    // would read.
    std::string name = p->input_file_name;
    // Six characters filled in after "stage", whether or not the base had them.
    std::string stem = work_path("stage");
    EXPECT_EQ(name.size(), stem.size() + 6) << name;
    EXPECT_EQ(name.compare(0, stem.size(), stem), 0) << name;
    EXPECT_NE(name.substr(stem.size()), "XXXXXX");
    pex_release(p);
    EXPECT_EQ(read_file(name), "kept\n");
    remove(name.c_str());
  }
  // A base in a folder that does not exist cannot be filled in.
  std::string missing = work_path("missing/stage");
  pex_pipeline *p = pex_create(0, "test", missing.c_str());
  shell_argv writer("echo lost");
  EXPECT_STREQ(pex_run_program(p, 0, "/bin/sh", writer.get(), nullptr, nullptr, &m_err),
               "could not create temporary file");
  EXPECT_EQ(m_err, 0);
  // No child counts as started when the temporary file cannot be created.
  EXPECT_EQ(p->child_count, 0);
  pex_release(p);
}

TEST_F(Pex, PipesJoinProgramsRunningTogether)
{
  std::string out = work_path("out");
  pex_pipeline *p = pex_create(PEX_PIPES, "test", nullptr);
  // The third program exits 5 after translating its input, so each program's status is reported
  // separately.
  shell_argv first("printf 'pear\\napple\\nfig\\n'"), second("sort"), third("tr a-z A-Z; exit 5");
  ASSERT_EQ(pex_run_program(p, 0, "/bin/sh", first.get(), nullptr, nullptr, &m_err), nullptr);
  ASSERT_EQ(pex_run_program(p, 0, "/bin/sh", second.get(), nullptr, nullptr, &m_err), nullptr);
  ASSERT_EQ(pex_run_program(p, PEX_IS_LAST, "/bin/sh", third.get(), out.c_str(), nullptr, &m_err),
            nullptr);
  int statuses[3];
  ASSERT_EQ(pex_get_status(p, 3, statuses), 1);
  pex_release(p);
  EXPECT_EQ(read_file(out), "APPLE\nFIG\nPEAR\n");
  EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0);
  EXPECT_TRUE(WIFEXITED(statuses[2]) && WEXITSTATUS(statuses[2]) == 5);
}

TEST_F(Pex, StatusesOfExitsAndSignals)
{
  pex_pipeline *p = pex_create(0, "test", nullptr);
  shell_argv exits("exit 3"), killed("kill -TERM $$");
  std::string out = work_path("out");
  ASSERT_EQ(pex_run_program(p, 0, "/bin/sh", exits.get(), nullptr, nullptr, &m_err), nullptr);
  ASSERT_EQ(pex_run_program(p, PEX_IS_LAST, "/bin/sh", killed.get(), out.c_str(), nullptr, &m_err),
            nullptr);
  int statuses[2];
  ASSERT_EQ(pex_get_status(p, 2, statuses), 1);
  EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 3);
  // kill -TERM $$ signals the shell itself, so its status reports termination by SIGTERM rather
  // than an exit code.
  EXPECT_TRUE(WIFSIGNALED(statuses[1]) && WTERMSIG(statuses[1]) == SIGTERM);
  pex_release(p);
}

TEST_F(Pex, RunTimesOnlyWhenKept)
{
  shell_argv busy("i=0; while [ $i -lt 20000 ]; do i=$((i+1)); done");
  std::string out = work_path("out");
  pex_pipeline *plain = pex_create(0, "test", nullptr);
  ASSERT_EQ(pex_run_program(plain, PEX_IS_LAST, "/bin/sh", busy.get(), out.c_str(), nullptr,
                            &m_err),
            nullptr);
  pex_child_times times[2];
  // Without PEX_KEEP_TIMES, pex_get_run_times returns 0.
  EXPECT_EQ(pex_get_run_times(plain, 1, times), 0);
  pex_release(plain);

  pex_pipeline *timed = pex_create(PEX_KEEP_TIMES, "test", nullptr);
  ASSERT_EQ(pex_run_program(timed, PEX_IS_LAST, "/bin/sh", busy.get(), out.c_str(), nullptr,
                            &m_err),
            nullptr);
  // The 0xff fill shows that the second entry, beyond the one program run, is zeroed rather than
  // left alone.
  memset(times, 0xff, sizeof times);
  ASSERT_EQ(pex_get_run_times(timed, 2, times), 1);
  EXPECT_GT(times[0].user_seconds * 1000000 + times[0].user_microseconds +
                times[0].system_seconds * 1000000 + times[0].system_microseconds,
            0u);
  // The microsecond fields stay below one second, with the seconds fields taking the rest.
  EXPECT_LT(times[0].user_microseconds, 1000000u);
  EXPECT_EQ(times[1].user_seconds + times[1].user_microseconds + times[1].system_seconds +
                times[1].system_microseconds,
            0u);
  pex_release(timed);
}

TEST_F(Pex, ProgramsThatCannotStart)
{
  struct Case {
    int flags;
    const char *executable, *want;
  };
  // The message names the spawn call: posix_spawn for a direct path, and posix_spawnp when
  // PEX_PATH_SEARCH asks for a PATH lookup. Both leave errno at ENOENT and start no child.
  static const Case cases[] = {
      {PEX_IS_LAST, "/nonexistent/program", "posix_spawn"},
      {PEX_IS_LAST | PEX_PATH_SEARCH, "vorq-no-such-program", "posix_spawnp"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.executable);
    pex_pipeline *p = pex_create(0, "test", nullptr);
    const char *argv[] = {c.executable, nullptr};
    EXPECT_STREQ(pex_run_program(p, c.flags, c.executable, (char *const *)argv, nullptr, nullptr,
                                 &m_err),
                 c.want);
    EXPECT_EQ(m_err, ENOENT);
    EXPECT_EQ(p->child_count, 0);
    pex_release(p);
  }
}

TEST_F(Pex, StandardErrorToFilesAndPipes)
{
  std::string out = work_path("out"), err = work_path("err");
  shell_argv talk("echo to-out; echo to-err >&2");

  pex_pipeline *p = pex_create(0, "test", nullptr);
  // Prefilled so the check shows that PEX_ERR_APPEND appends to the error file instead of
  // truncating it.
  write_file(err, "before\n");
  ASSERT_EQ(pex_run_program(p, PEX_IS_LAST | PEX_ERR_APPEND, "/bin/sh", talk.get(), out.c_str(),
                            err.c_str(), &m_err),
            nullptr);
  int status;
  EXPECT_EQ(pex_get_status(p, 1, &status), 1);
  pex_release(p);
  EXPECT_EQ(read_file(out), "to-out\n");
  EXPECT_EQ(read_file(err), "before\nto-err\n");

  p = pex_create(0, "test", nullptr);
  write_file(out, "before\n");
  // PEX_ERR_TO_OUT sends standard error into the output file, which PEX_OUT_APPEND appends to
  // after its earlier content.
  ASSERT_EQ(pex_run_program(p, PEX_IS_LAST | PEX_ERR_TO_OUT | PEX_OUT_APPEND, "/bin/sh",
                            talk.get(), out.c_str(), nullptr, &m_err),
            nullptr);
  EXPECT_EQ(pex_get_status(p, 1, &status), 1);
  pex_release(p);
  EXPECT_EQ(read_file(out), "before\nto-out\nto-err\n");

  p = pex_create(0, "test", nullptr);
  ASSERT_EQ(pex_run_program(p, PEX_IS_LAST | PEX_STDERR_TO_PIPE, "/bin/sh", talk.get(),
                            out.c_str(), nullptr, &m_err),
            nullptr);
  // With PEX_STDERR_TO_PIPE, the last program's standard error is read through pex_error_stream.
  FILE *errors = pex_error_stream(p, 0);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(read_stream(errors), "to-err\n");
  EXPECT_EQ(pex_get_status(p, 1, &status), 1);
  pex_release(p);
  EXPECT_EQ(read_file(out), "to-out\n");
}

TEST_F(Pex, ConflictingErrorRequestsAreRefused)
{
  std::string err = work_path("err");
  shell_argv quiet("true");
  pex_pipeline *p = pex_create(PEX_PIPES, "test", nullptr);
  // Asking for both an error file and PEX_STDERR_TO_PIPE is refused before anything runs, with
  // errno 0.
  EXPECT_STREQ(pex_run_program(p, PEX_STDERR_TO_PIPE, "/bin/sh", quiet.get(), nullptr, err.c_str(),
                               &m_err),
               "both ERRNAME and PEX_STDERR_TO_PIPE specified.");
  EXPECT_EQ(m_err, 0);
  pex_release(p);
  for (const char *errname : {(const char *)nullptr, err.c_str()}) {
    SCOPED_TRACE(errname ? errname : "no error file");
    p = pex_create(PEX_PIPES, "test", nullptr);
    ASSERT_EQ(pex_run_program(p, PEX_STDERR_TO_PIPE, "/bin/sh", quiet.get(), nullptr, nullptr,
                              &m_err),
              nullptr);
    // Once one program pipes its standard error, adding another is refused whether or not it names
    // an error file, and the child count stays at one.
    EXPECT_STREQ(pex_run_program(p, PEX_IS_LAST, "/bin/sh", quiet.get(), nullptr, errname,
                                 &m_err),
                 "PEX_STDERR_TO_PIPE used in the middle of pipeline");
    EXPECT_EQ(m_err, 0);
    EXPECT_EQ(p->child_count, 1);
    pex_release(p);
  }
  // None of the refused requests created the error file.
  EXPECT_FALSE(path_exists(err));
}

TEST_F(Pex, OpenFailuresNameTheirStep)
{
  shell_argv quiet("true");
  std::string nowhere = work_path("missing/file");
  pex_pipeline *p = pex_create(0, "test", nullptr);
  EXPECT_STREQ(pex_run_program(p, PEX_IS_LAST, "/bin/sh", quiet.get(), nullptr, nowhere.c_str(),
                               &m_err),
               "open error file");
  EXPECT_EQ(m_err, ENOENT);
  pex_release(p);
  p = pex_create(0, "test", nullptr);
  // An output name in a missing folder fails when the output file is opened.
  EXPECT_STREQ(pex_run_program(p, 0, "/bin/sh", quiet.get(), nowhere.c_str(), nullptr, &m_err),
               "open temporary output file");
  EXPECT_EQ(m_err, ENOENT);
  pex_release(p);

  // The file between two programs vanished before the second could read it.
  std::string between = work_path("between");
  // The first program removes the file it wrote, so opening that file as input for the second
  // program fails with ENOENT.
  std::string script = "echo x; rm " + between;
  shell_argv remover(script.c_str());
  p = pex_create(PEX_KEEP_TEMPS, "test", nullptr);
  ASSERT_EQ(pex_run_program(p, 0, "/bin/sh", remover.get(), between.c_str(), nullptr, &m_err),
            nullptr);
  EXPECT_STREQ(pex_run_program(p, PEX_IS_LAST, "/bin/sh", quiet.get(), nullptr, nullptr, &m_err),
               "open temporary file");
  EXPECT_EQ(m_err, ENOENT);
  pex_release(p);
}

TEST_F(Pex, ChildSeesTheGivenEnvironment)
{
  std::string out = work_path("out");
  shell_argv show("echo \"[$VORQ_TEST_VALUE][$HOME]\"");
  const char *env[] = {"VORQ_TEST_VALUE=given", nullptr};
  pex_pipeline *p = pex_create(0, "test", nullptr);
  // pex_run_with_env replaces the whole environment, so HOME is unset and expands to nothing.
  ASSERT_EQ(pex_run_with_env(p, PEX_IS_LAST, "/bin/sh", show.get(), (char *const *)env,
                             out.c_str(), nullptr, &m_err),
            nullptr);
  int status;
  EXPECT_EQ(pex_get_status(p, 1, &status), 1);
  pex_release(p);
  EXPECT_EQ(read_file(out), "[given][]\n");
}

TEST_F(Pex, ReleaseStopsAndReapsRunningChildren)
{
  shell_argv sleeper("exec sleep 30");
  pex_pipeline *p = pex_create(0, "test", nullptr);
  std::string out = work_path("out");
  ASSERT_EQ(pex_run_program(p, PEX_IS_LAST, "/bin/sh", sleeper.get(), out.c_str(), nullptr,
                            &m_err),
            nullptr);
  // exec replaces the shell with sleep in the same process, so this pid is the one checked after
  // release.
  pid_t pid = p->child_pids[0];
  time_t start = time(nullptr);
  pex_release(p);
  // Release returns long before the 30-second sleep ends, so it stops the child rather than
  // waiting for it; kill with signal 0 then fails with ESRCH because the child was reaped.
  EXPECT_LT(time(nullptr) - start, 10);
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(Pex, CallerFeedsTheFirstProgramAndReadsTheLast)
{
  struct Case {
    int flags;
    bool through_pipe;
  };
  static const Case cases[] = {{PEX_PIPES, true}, {PEX_PIPES, false}, {0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << (c.through_pipe ? " pipe" : " file"));
    pex_pipeline *p = pex_create(c.flags, "test", nullptr);
    // Input is written through a pipe or a temporary file before the first program runs; the pipe
    // needs PEX_PIPES.
    FILE *in = c.through_pipe ? pex_open_input_pipe(p, 0) : pex_open_input_file(p, 0, nullptr);
    ASSERT_NE(in, nullptr);
    fputs("b\na\n", in);
    shell_argv sorter("sort");
    ASSERT_EQ(pex_run_program(p, 0, "/bin/sh", sorter.get(), nullptr, nullptr, &m_err), nullptr);
    // Without PEX_IS_LAST, pex_output_stream hands the program's output to the caller, here sort's
    // sorted lines.
    FILE *out = pex_output_stream(p, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(read_stream(out), "a\nb\n");
    // The temporary names are copied out first because p is not used after release.
    std::vector<std::string> files(p->removal_names, p->removal_names + p->removal_count);
    pex_release(p);
    for (const std::string &file : files) {
      EXPECT_FALSE(path_exists(file)) << file;
    }
  }
}

TEST_F(Pex, InputStreamsOnlyBeforeTheFirstProgram)
{
  shell_argv quiet("true");
  std::string out = work_path("out");
  pex_pipeline *p = pex_create(PEX_PIPES, "test", nullptr);
  ASSERT_EQ(pex_run_program(p, PEX_IS_LAST, "/bin/sh", quiet.get(), out.c_str(), nullptr, &m_err),
            nullptr);
  errno = 0;
  // Once a program has run, input streams are refused with EINVAL, and a completed pipeline offers
  // no output or error stream.
  EXPECT_EQ(pex_open_input_file(p, 0, nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(pex_open_input_pipe(p, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(pex_output_stream(p, 0), nullptr);
  EXPECT_EQ(pex_error_stream(p, 0), nullptr);
  pex_release(p);

  p = pex_create(0, "test", nullptr);
  errno = 0;
  // Without PEX_PIPES, an input pipe is refused with EINVAL.
  EXPECT_EQ(pex_open_input_pipe(p, 0), nullptr);
  EXPECT_EQ(errno, EINVAL);
  pex_release(p);
}
