// A reader over a main file in the test's working folder, with the
// standard macros and a report hook that keeps every report.  Fixtures
// that need another language override language().
#pragma once

#include "reader-fixture.h"
#include "support/fixture.h"

#include <string>
#include <sys/stat.h>
#include <vector>

class file_reader_test : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    kept_reports = &m_reports;
    m_reader = cpp_new_reader(language(), nullptr, &m_table.set, nullptr);
    m_reader->callbacks.report_fn = keep_report;
  }
  void TearDown() override
  {
    cpp_free_reader(m_reader);
    kept_reports = nullptr;
    program_test::TearDown();
  }

  virtual preproc_lang language() const { return LANG_XELC23; }

  // Writes NAME under the working folder, making its own folder first.
  std::string write(const std::string &name, const std::string &text) const
  {
    std::string path = work_path(name);
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
    write_file(path, text);
    return path;
  }
  void open_main(const std::string &text = "int main;\n")
  {
    ASSERT_NE(cpp_open_primary_file(m_reader, write("main.c", text).c_str(), false), nullptr);
    define_standard_macros(m_reader, true);
  }
  // "LEVEL message", one a line.
  std::string messages() const
  {
    std::string all;
    for (const kept_report &r : m_reports)
      all += std::to_string(r.level) + " " + r.message + "\n";
    return all;
  }

  test_line_table m_table;
  preproc_reader *m_reader = nullptr;
  std::vector<kept_report> m_reports;
};
