// Locations of the characters inside string literals, so that a report about
// part of a string can underline just that part: the literal's source text is
// read again and re-interpreted on demand, also across concatenated literals.
#pragma once

#include "line-map.h"
#include "token-kinds.h"
#include "vorq/hash-map.h"

struct preproc_reader;
class source_file_cache;
class substring_ranges;

// The literal tokens that were concatenated into one string, in source order.
struct string_concat {
  int m_count;
  location_t *m_locs;
};

// The concatenations the lexer's client records, keyed by the start of the
// first literal's spelling.
class string_concat_db {
public:
  string_concat_db();
  ~string_concat_db();
  string_concat_db(const string_concat_db &) = delete;
  string_concat_db &operator=(const string_concat_db &) = delete;

  // Copies `locations`; a later record for the same first literal replaces
  // an earlier one.
  void record_string_concatenation(int count, const location_t *locations);
  // The record of the string whose first literal is at `loc`; the array
  // belongs to the database.
  bool get_string_concatenation(location_t loc, int *out_count, location_t **out_locs);

private:
  static location_t concat_key_location(location_t loc);

  hash_map<location_t, string_concat *, int_hash<location_t, 0, 1>> m_table;
};

// The source range of each character of the string literal (or
// concatenation) at `strloc`, its terminating NUL included. Null on success,
// else why the ranges cannot be had.
const char *get_substring_ranges_for_loc(preproc_reader *reader, source_file_cache &cache,
                                         string_concat_db *concats, location_t strloc,
                                         cpp_ttype type, substring_ranges &ranges);

// A location for the characters start_idx..end_idx of the string with its
// caret at caret_idx. Null on success, else why it cannot be had.
const char *get_location_within_string(preproc_reader *reader, source_file_cache &cache,
                                       string_concat_db *concats, location_t strloc, cpp_ttype type,
                                       int caret_idx, int start_idx, int end_idx,
                                       location_t *out_loc);
