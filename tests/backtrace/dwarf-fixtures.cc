/*
 * Builds and inspects the programs the backtrace reader is tested on. A fixture is compiled with
 * clang++-14 in a fresh folder, opened by the reader into a bt_state with symbol and line hooks
 * chosen by what the file holds, and its pcs are described through that state. The same file is
 * run through llvm-symbolizer, nm and readelf to give the answers the reader is compared with.
 * shell_output fails the test when a command exits non-zero.
 */
#include "dwarf-fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backtrace/elf.h"
#include "backtrace/file-view.h"
#include "support/run.h"

std::string format_frames(const std::vector<frame_record> &frames)
{
  std::string s;
  for (const frame_record &f : frames)
    s += f.function + " at " + f.file + ":" + std::to_string(f.line) + "\n";
  return s;
}

std::string make_temp_dir()
{
  const char *base = getenv("TMPDIR");
  // mkdtemp needs a template ending in XXXXXX and rewrites it in place, so a writable
  // NUL-terminated copy is passed.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/bt-fixture-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    ADD_FAILURE() << "mkdtemp failed";
  return buf.data();
}

void remove_tree(const std::string &dir)
{
  run_program("/bin/rm", {{"-rf", dir}});
}

std::string shell_output(const std::string &command)
{
  run_result r = run_program("/bin/sh", {{"-c", command}});
  EXPECT_EQ(r.exit_status, 0) << command << "\n" << r.err;
  return r.out;
}

std::string compile_fixture(const std::string &dir, const std::string &name,
                            const std::string &flags)
{
  std::string out = dir + "/" + name;
  // Compiled from inside DIR, so that the recorded compilation directory is
  // never a prefix of the sources and file names do not depend on where the
  // tests are started.
  shell_output("cd '" + dir + "' && clang++-14 " + flags + " " + source_path("tests/backtrace/data/dwarf-fixture.cc") +
               " " + source_path("tests/backtrace/data/dwarf-fixture-other.cc") + " -o " + out);
  return out;
}

bt_state *read_file_state(const std::string &path, bt_error_log *errors)
{
  bt_state *state = bt_make_state(nullptr, 0, record_bt_error, errors);
  if (!state)
    return nullptr;
  int descriptor = bt_open_file(path.c_str(), record_bt_error, errors, nullptr);
  if (descriptor < 0)
    return nullptr;
  // bt_elf_read may replace this hook; the choice below falls back to bt_no_symbols and
  // bt_no_debug when the file has no symbols or no DWARF.
  bt_lines_hook_fn hook = bt_no_debug;
  int found_symbols = 0, found_dwarf = 0;
  // Any result other than 1 counts as failure and yields null.
  if (bt_elf_read(state, path.c_str(), descriptor, nullptr, 0, 0, nullptr, record_bt_error, errors,
                  &hook, &found_symbols, &found_dwarf, nullptr, 0, 0, nullptr, 0) != 1)
    return nullptr;
  state->symbol_hook = found_symbols ? bt_elf_symbol_at : bt_no_symbols;
  state->lines_hook = found_dwarf ? hook : bt_no_debug;
  return state;
}

namespace {

// Passed as the data pointer to both callbacks: frames gathers results and errors receives
// reports.
struct described {
  std::vector<frame_record> frames;
  bt_error_log *errors;
};

int record_frame(void *data, uintptr_t, const char *file, int line, const char *function)
{
  static_cast<described *>(data)->frames.push_back(
      {function ? function : "??", file ? file : "??", line});
  return 0;
}

void record_error(void *data, const char *message, int errnum)
{
  record_bt_error(static_cast<described *>(data)->errors, message, errnum);
}

}  // namespace

std::vector<frame_record> describe_pc(bt_state *state, uintptr_t pc, bt_error_log *errors)
{
  described d = {{}, errors};
  bt_describe_pc(state, pc, record_frame, record_error, &d);
  return d.frames;
}

std::map<uintptr_t, std::vector<frame_record>> oracle_frames(const std::string &path,
                                                             const std::vector<uintptr_t> &pcs)
{
  // Every pc goes on one hex line of standard input, so one symbolizer run answers all of them in
  // order.
  std::string input;
  char buf[32];
  for (uintptr_t pc : pcs) {
    snprintf(buf, sizeof buf, "0x%lx\n", (unsigned long)pc);
    input += buf;
  }
  run_options options;
  options.args = {"--no-demangle", "--obj=" + path};
  options.stdin_text = input;
  run_result r = run_program("/usr/bin/llvm-symbolizer", options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::map<uintptr_t, std::vector<frame_record>> result;
  std::istringstream in(r.out);
  std::string line;
  size_t index = 0;
  std::vector<frame_record> frames;
  // Output is pairs of lines, function then location, one pair per inlined frame, and a blank line
  // closes a pc's list, which index ties back to pcs.
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (index < pcs.size())
        result[pcs[index]] = frames;
      index++;
      frames.clear();
      continue;
    }
    std::string location;
    std::getline(in, location);
    // file:line:column
    size_t c2 = location.rfind(':');
    size_t c1 = location.rfind(':', c2 - 1);
    frames.push_back(
        {line, location.substr(0, c1), atoi(location.substr(c1 + 1, c2 - c1 - 1).c_str())});
  }
  return result;
}

std::vector<uintptr_t> function_addresses(const std::string &path)
{
  std::vector<uintptr_t> pcs;
  // --defined-only drops undefined symbols, which have no address and would break the three-word
  // read; only text and weak symbols are kept.
  std::istringstream in(shell_output("nm --defined-only " + path));
  std::string address, type, name;
  while (in >> address >> type >> name)
    if (type == "T" || type == "t" || type == "W")
      pcs.push_back(strtoul(address.c_str(), nullptr, 16));
  return pcs;
}

std::map<uintptr_t, std::pair<std::string, int>> decoded_line_rows(const std::string &path)
{
  std::map<uintptr_t, std::pair<std::string, int>> rows;
  std::istringstream in(shell_output("readelf -W --debug-dump=decodedline " + path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string file, number, address;
    // Header and other lines whose third word does not start with "0x" are skipped.
    if (!(words >> file >> number >> address) || address.rfind("0x", 0) != 0)
      continue;
    if (number == "-")
      continue;  // the end of a sequence
    // A later row at the same address overwrites an earlier one, and a name with no '/' is kept
    // whole, since npos+1 wraps to 0.
    rows[strtoul(address.c_str(), nullptr, 16)] = {file.substr(file.rfind('/') + 1),
                                                   atoi(number.c_str())};
  }
  return rows;
}
