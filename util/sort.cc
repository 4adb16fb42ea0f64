#include "util/sort.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"

void (*sort_checking_failure_handler)(const char *detail);

namespace {

struct sort_ctx {
  sort_cmp_r_fn cmp;
  void *data;
  char *out;    // where the current leaf goes
  size_t n;     // elements of the current leaf
  size_t size;  // element size
  size_t nlim;  // largest element count sorted by a network
};

// A plain comparator passed through the data-taking interface.
struct plain_cmp {
  sort_cmp_fn cmp;
};

int call_plain(const void *a, const void *b, void *data)
{
  return static_cast<plain_cmp *>(data)->cmp(a, b);
}

// All ones when the comparator says a < b, else zero.
inline uintptr_t below_mask(const sort_ctx *c, const char *a, const char *b)
{
  int r = c->cmp(a, b, c->data);
  return (uintptr_t)(intptr_t)(r >> (sizeof(int) * 8 - 1));
}

inline char *select(uintptr_t mask, char *if_set, char *if_clear)
{
  return (char *)(((uintptr_t)if_set & mask) | ((uintptr_t)if_clear & ~mask));
}

// Compare-exchange of two element pointers: swapped when y < x, decided by a
// mask so that the control flow does not depend on the comparator.
inline void cmp_exchange(const sort_ctx *c, char *&x, char *&y)
{
  uintptr_t mask = below_mask(c, y, x);
  char *lo = select(mask, y, x);
  char *hi = select(mask, x, y);
  x = lo;
  y = hi;
}

inline void move_element(char *dst, const char *src, size_t size)
{
  if (size == 8)
    memcpy(dst, src, 8);
  else if (size == 4)
    memcpy(dst, src, 4);
  else
    memcpy(dst, src, size);
}

// Writes the elements e[0..n) to consecutive output slots. Input and output
// may be the same slots in another order, so each word is read from every
// element before any is written.
template <typename W>
void reorder_words(char *out, char *const e[], size_t n, size_t size, size_t offset)
{
  W w[5];
  for (size_t i = 0; i < n; i++)
    memcpy(&w[i], e[i] + offset, sizeof(W));
  for (size_t i = 0; i < n; i++)
    memcpy(out + i * size + offset, &w[i], sizeof(W));
}

void reorder(const sort_ctx *c, char *const e[])
{
  size_t size = c->size;
  if (size == 4) {
    reorder_words<uint32_t>(c->out, e, c->n, size, 0);
    return;
  }
  size_t offset = 0;
  for (; offset + 8 <= size; offset += 8)
    reorder_words<uint64_t>(c->out, e, c->n, size, offset);
  for (; offset < size; offset++)
    reorder_words<unsigned char>(c->out, e, c->n, size, offset);
}

// Sorts 2 to 5 elements starting at `in` into c->out.
void netsort(char *in, const sort_ctx *c)
{
  size_t size = c->size;
  char *e[5] = {in, in + size, in + 2 * size, in + 3 * size, in + 4 * size};
  cmp_exchange(c, e[0], e[1]);
  if (c->n == 3) {
    cmp_exchange(c, e[1], e[2]);
    cmp_exchange(c, e[0], e[1]);
  }
  if (c->n > 3) {
    if (c->n == 5) {
      cmp_exchange(c, e[3], e[4]);
      cmp_exchange(c, e[2], e[4]);
    }
    cmp_exchange(c, e[2], e[3]);
    if (c->n == 5) {
      cmp_exchange(c, e[0], e[3]);
      cmp_exchange(c, e[1], e[4]);
    }
    cmp_exchange(c, e[0], e[2]);
    cmp_exchange(c, e[1], e[3]);
    cmp_exchange(c, e[1], e[2]);
  }
  reorder(c, e);
}

// Sorts n elements of `in` into `out`; `tmp` holds n / 2 elements and is
// used when `in` and `out` are the same.
void mergesort(char *in, sort_ctx *c, size_t n, char *out, char *tmp)
{
  if (n <= c->nlim) {
    c->out = out;
    c->n = n;
    netsort(in, c);
    return;
  }
  size_t size = c->size;
  size_t nl = n / 2;
  size_t nr = n - nl;
  char *in_right = in + nl * size;
  mergesort(in_right, c, nr, out + nl * size, tmp);
  char *left = in == out ? tmp : in;
  mergesort(in, c, nl, left, in_right);

  char *left_end = left + nl * size;
  char *right = out + nl * size;
  char *right_end = out + n * size;
  char *o = out;
  if (below_mask(c, right, left_end - size)) {
    for (;;) {
      uintptr_t mask = below_mask(c, right, left);
      move_element(o, select(mask, right, left), size);
      o += size;
      right += size & mask;
      left += size & ~mask;
      if (left == left_end)
        return;
      if (right == right_end)
        break;
    }
  }
  memcpy(o, left, left_end - left);
}

int compare_at(sort_cmp_r_fn cmp, void *data, const char *base, size_t size, size_t i, size_t j)
{
  return cmp(base + i * size, base + j * size, data);
}

// The error text, then the internal error.
[[noreturn]] void report_comparator_failure(sort_cmp_r_fn cmp, void *data, const void *p1,
                                            const void *p2, const void *p3)
{
  char detail[160];
  if (!p3)
    snprintf(detail, sizeof detail, "qsort comparator not anti-symmetric: %d, %d",
             cmp(p1, p2, data), cmp(p2, p1, data));
  else if (p1 == p2)
    snprintf(detail, sizeof detail, "qsort comparator non-negative on sorted output: %d",
             cmp(p1, p3, data));
  else
    snprintf(detail, sizeof detail, "qsort comparator not transitive: %d, %d, %d",
             cmp(p1, p2, data), cmp(p2, p3, data), cmp(p1, p3, data));
  if (sort_checking_failure_handler)
    sort_checking_failure_handler(detail);
  fprintf(stderr, "error: %s\ninternal compiler error: qsort checking failed\n", detail);
  abort();
}

// How far past a run the check looks: every element of short runs, a
// logarithmic sample of long ones.
size_t check_limit(size_t k)
{
  if (k <= 16)
    return k;
  size_t log2 = 0;
  while (k >>= 1)
    log2++;
  return 12 + log2;
}

}  // namespace

void check_sorted_comparator(void *base_v, size_t n, size_t size, sort_cmp_r_fn cmp, void *data)
{
  const char *base = static_cast<const char *>(base_v);
  auto elem = [&](size_t i) { return base + i * size; };
  auto c = [&](size_t i, size_t j) { return compare_at(cmp, data, base, size, i, j); };
  size_t i2;
  for (size_t i1 = 0; i1 < n; i1 = i2) {
    for (i2 = i1 + 1; i2 < n && c(i1, i2) == 0; i2++)
      if (c(i2, i1) != 0)
        report_comparator_failure(cmp, data, elem(i1), elem(i2), nullptr);
    size_t lim1 = check_limit(i2 - i1);
    size_t lim2 = check_limit(n - i2);
    for (size_t i = i1 + 1; i + 1 < i2; i++)
      for (size_t j = i + 1; j < i1 + lim1; j++) {
        if (c(i, j) != 0)
          report_comparator_failure(cmp, data, elem(i), elem(i1), elem(j));
        if (c(j, i) != 0)
          report_comparator_failure(cmp, data, elem(i), elem(j), nullptr);
      }
    for (size_t i = i1; i < i2; i++)
      for (size_t j = i2; j < i2 + lim2; j++) {
        if (c(i, j) >= 0)
          report_comparator_failure(cmp, data, elem(i), elem(i1), elem(j));
        if (c(j, i) <= 0)
          report_comparator_failure(cmp, data, elem(i), elem(j), nullptr);
      }
  }
}

void merge_qsort_r(void *base, size_t n, long size, sort_cmp_r_fn cmp, void *data)
{
  if (n < 2)
    return;
  size_t nlim = 5;
  if (size < 0) {
    size = ~size;
    nlim = 3;
  }
  sort_ctx c = {cmp, data, nullptr, 0, (size_t)size, nlim};
  char scratch[256];
  size_t bufsz = (n / 2) * (size_t)size;
  char *buf = bufsz <= sizeof scratch ? scratch : static_cast<char *>(alloc_or_die(bufsz));
  mergesort(static_cast<char *>(base), &c, n, static_cast<char *>(base), buf);
  if (buf != scratch)
    free(buf);
  check_sorted_comparator(base, n, (size_t)size, cmp, data);
}

void merge_qsort(void *base, size_t n, long size, sort_cmp_fn cmp)
{
  plain_cmp plain = {cmp};
  merge_qsort_r(base, n, size, call_plain, &plain);
}

void stable_merge_qsort(void *base, size_t n, size_t size, sort_cmp_fn cmp)
{
  merge_qsort(base, n, ~(long)size, cmp);
}

void stable_merge_qsort_r(void *base, size_t n, size_t size, sort_cmp_r_fn cmp, void *data)
{
  merge_qsort_r(base, n, ~(long)size, cmp, data);
}
