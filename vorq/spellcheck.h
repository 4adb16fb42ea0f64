// Edit distances between strings and the choice of the closest candidate,
// behind every "did you mean" hint.  Distances are in half-edit units: a
// change of letter case costs 1, any other edit 2.
#pragma once

#include <cstddef>

#include "vorq/vec.h"

unsigned get_edit_distance(const char *s, size_t len_s, const char *t, size_t len_t);
unsigned get_edit_distance(const char *s, const char *t);
// The largest distance between strings of these lengths still worth a hint.
unsigned get_edit_distance_cutoff(size_t goal_len, size_t candidate_len);
// The closest of CANDIDATES to TARGET, or null when none is close enough or
// TARGET is one of them.
const char *find_closest_string(const char *target, vec<const char *> *candidates);

// How many kinds of byte a prepared candidate counts.
enum { CANDIDATE_KINDS = 64 };

// A candidate with what the search reads of it before its bytes: its
// length and how often each kind of byte occurs in it.
struct prepared_candidate {
  alignas(16) unsigned char m_kind_counts[CANDIDATE_KINDS];
  const char *m_text;
  size_t m_length;
};

// Candidates prepared once for many searches, as find_closest_string
// chooses among them. The texts are not copied: they must outlive the set.
class candidate_set {
public:
  void add(const char *candidate);
  bool is_empty() const { return m_candidates.is_empty(); }
  const char *find_closest(const char *target);
  void release();

private:
  vec<prepared_candidate> m_candidates;
  vec<unsigned> m_scratch;  // the search's bounds and order, kept between searches
};

// The closest candidate (or null), and in *LIST a new string of all the
// candidates joined by blanks, which the caller frees.
const char *candidates_list_and_hint(const char *target, char **list,
                                     vec<const char *> *candidates);
