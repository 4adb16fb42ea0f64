// A reader on a fresh line table for the library's unit tests, with a
// report hook that keeps every report for the test to look at.
#pragma once

#include "line-map.h"
#include "support/line-table-fixture.h"
#include "reader.h"
#include "rich-location.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

struct kept_report {
  preproc_diag_level level;
  unsigned reason;
  location_t loc;
  int column_override;
  std::string message;
};

inline std::vector<kept_report> *kept_reports;

inline bool keep_report(preproc_reader *, preproc_diag_level level, unsigned reason,
                        rich_location *richloc, const char *format, va_list *args)
{
  char text[1024];
  va_list copy;
  va_copy(copy, *args);
  vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  kept_reports->push_back(
      {level, reason, richloc->get_loc(), richloc->get_column_override(), text});
  return true;
}

class reader_test : public ::testing::Test {
protected:
  void SetUp() override { kept_reports = &m_reports; }
  void TearDown() override
  {
    for (preproc_reader *r : m_readers)
      cpp_free_reader(r);
    kept_reports = nullptr;
  }

  preproc_reader *make(preproc_lang lang)
  {
    preproc_reader *r = cpp_new_reader(lang, nullptr, &m_table.set, nullptr);
    r->callbacks.report_fn = keep_report;
    m_readers.push_back(r);
    return r;
  }

  // The messages reported so far, one a line.
  std::string messages() const
  {
    std::string all;
    for (const kept_report &r : m_reports)
      all += r.message + "\n";
    return all;
  }

  test_line_table m_table;
  std::vector<preproc_reader *> m_readers;
  std::vector<kept_report> m_reports;
};
