// Test programs for the backtrace reader: compiled at test time with the
// machine's clang++-14 in the debug formats under test, read by the reader
// as files at their link-time addresses, and described by the outside tools
// the reader is compared with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backtrace/backtrace.h"
#include "bt-errors.h"

struct bt_state;

// One frame as the frame callback or an outside tool gave it; "??" for what
// is unknown.
struct frame_record {
  std::string function;
  std::string file;
  int line;
  bool operator==(const frame_record &) const = default;
};

std::string format_frames(const std::vector<frame_record> &frames);

// A fresh folder under TMPDIR (or /tmp), removed with remove_tree.
std::string make_temp_dir();
void remove_tree(const std::string &dir);
// Standard output of a shell command; the test fails when it exits non-zero.
std::string shell_output(const std::string &command);

// Compiles the fixture program (its two units) with the given flags.
std::string compile_fixture(const std::string &dir, const std::string &name,
                            const std::string &flags);

// A state that describes the file's pcs at its link-time addresses.
bt_state *read_file_state(const std::string &path, bt_error_log *errors);
std::vector<frame_record> describe_pc(bt_state *state, uintptr_t pc, bt_error_log *errors);

// What llvm-symbolizer says of each pc, in one run.
std::map<uintptr_t, std::vector<frame_record>> oracle_frames(const std::string &path,
                                                             const std::vector<uintptr_t> &pcs);
// Addresses of the function symbols of a file (nm).
std::vector<uintptr_t> function_addresses(const std::string &path);
// The line of the last row at each address of readelf's decoded line table,
// with the row's file base name.
std::map<uintptr_t, std::pair<std::string, int>> decoded_line_rows(const std::string &path);
