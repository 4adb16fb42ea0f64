// What the backtrace reader told its error callback, for tests to compare.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct bt_error_record {
  std::string message;
  int error_number;
  bool operator==(const bt_error_record &) const = default;
};

// How test failures show a record.
inline void PrintTo(const bt_error_record &r, std::ostream *os)
{
  *os << "{\"" << r.message << "\", " << r.error_number << "}";
}

struct bt_error_log {
  std::vector<bt_error_record> reports;
};

// A bt_error_fn whose data is a bt_error_log.
inline void record_bt_error(void *data, const char *message, int error_number)
{
  static_cast<bt_error_log *>(data)->reports.push_back({message, error_number});
}
