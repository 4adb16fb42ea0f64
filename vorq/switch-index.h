// The saved switches ordered by name, so that a spec atom finds the
// switches it names by a binary search instead of comparing itself with
// each of them: switch validation and the conditionals of the specs use it.
// A switch named "D" or "U" alone with a separate argument is also found by
// that argument, as an atom "DNAME" matches "-D NAME".
#pragma once

#include <cstddef>
#include <cstdint>

struct switch_key {
  const char *m_key;  // the name, or the separate argument
  int m_index;        // the switch's place in the saved switches
  // The key's first eight bytes, the first the most significant, zeros
  // after its end: keys order as these do, until two are equal.
  uint64_t m_prefix;
};

// Consecutive entries of the index, in order of key, then of place; good
// until the next lookup.
struct switch_run {
  const switch_key *m_first;
  const switch_key *m_end;
  size_t size() const { return (size_t)(m_end - m_first); }
};

// The switches whose name begins with the LENGTH bytes of TEXT or, without
// STARRED, is that text: then they come in command-line order.
switch_run switches_named(const char *text, size_t length, bool starred);
// The same of the separate arguments of the switches named LETTER alone.
switch_run switches_with_argument(char letter, const char *text, size_t length, bool starred);

// The index follows the switch array by its place and length, which every
// addition or exchange of a whole array changes. Before a whole expansion or
// validation, this compares it with each switch too, so that a switch
// replaced in place is not missed.
void check_switch_index();
void reset_switch_index();
