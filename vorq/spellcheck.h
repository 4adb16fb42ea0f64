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
// The closest candidate (or null), and in *LIST a new string of all the
// candidates joined by blanks, which the caller frees.
const char *candidates_list_and_hint(const char *target, char **list,
                                     vec<const char *> *candidates);
