// A fixture for end-to-end runs of the staged driver on a small C++ source
// (foo.cc in the working folder), with the stand-in siblings logging to a
// file of the test's own.
#pragma once

#include "support/fixture.h"
#include "support/standin_log.h"

#include <string>
#include <utility>
#include <vector>

class sibling_run_test : public program_test {
protected:
  void SetUp() override
  {
    program_test::SetUp();
    write_file(work_path("foo.cc"), "int main() {}\n");
  }

  std::string log_path() const { return work_path("standin.log"); }

  // Runs DRIVER (the staged vorqxx when empty) with ARGS and ENV added.
  run_result run_driver(std::vector<std::string> args,
                        std::vector<std::pair<std::string, std::string>> env = {},
                        const std::string &driver = "") const
  {
    run_options options;
    options.args = std::move(args);
    options.env = std::move(env);
    options.env.emplace_back("STANDIN_LOG", log_path());
    return run(driver.empty() ? stage_path("bin/vorqxx") : driver, options);
  }

  std::vector<standin_run> runs() const { return read_standin_log(log_path()); }
};
