// A GoogleTest fixture for tests that run programs: every test gets a fresh
// folder with a working folder and its own TMPDIR, removed afterwards, and can
// check that the programs left nothing in TMPDIR.
#pragma once

#include "support/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class program_test : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  const std::string &tmpdir() const { return m_tmpdir; }
  const std::string &workdir() const { return m_workdir; }
  // A path in the working folder.
  std::string work_path(const std::string &name) const { return m_workdir + "/" + name; }

  // run_program with TMPDIR set to this test's folder and, unless the options
  // name one, the working folder as the current directory.
  run_result run(const std::string &path, run_options options) const;
  // The staged driver, run like `run`.
  run_result run_vorqxx(run_options options) const;

  // Fails the test, naming what is there, unless TMPDIR is empty.
  void expect_tmpdir_empty() const;

private:
  std::string m_root;
  std::string m_tmpdir;
  std::string m_workdir;
};

// The names of the entries of a folder, sorted.
std::vector<std::string> list_dir(const std::string &path);
