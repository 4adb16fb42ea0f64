// The program's own sort: a merge sort whose leaves are branch-free sorting
// networks. Its order is deterministic for a given input and comparator,
// which keeps output stable across hosts; the stable forms also keep equal
// elements in input order. After each sort the comparator is checked on the
// result, and one that breaks the ordering contract ends the run.
#pragma once

#include <cstddef>

typedef int (*sort_cmp_fn)(const void *, const void *);
typedef int (*sort_cmp_r_fn)(const void *, const void *, void *);

// A negative `size` asks for a stable sort of elements of ~size bytes.
void merge_qsort(void *base, size_t n, long size, sort_cmp_fn cmp);
void merge_qsort_r(void *base, size_t n, long size, sort_cmp_r_fn cmp, void *data);
void stable_merge_qsort(void *base, size_t n, size_t size, sort_cmp_fn cmp);
void stable_merge_qsort_r(void *base, size_t n, size_t size, sort_cmp_r_fn cmp, void *data);

// Checks the comparator on a sorted array: anti-symmetry and transitivity
// within and across runs of equal elements. A failure reports the results
// that contradict each other and ends the run with an internal error.
void check_sorted_comparator(void *base, size_t n, size_t size, sort_cmp_r_fn cmp, void *data);

// Installed by the diagnostics, which report DETAIL as an error and then end
// the run with an internal error; without them the bare texts are printed and
// the process aborts.
extern void (*sort_checking_failure_handler)(const char *detail);
