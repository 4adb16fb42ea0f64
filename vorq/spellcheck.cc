// Restricted Damerau-Levenshtein distance over bytes, keeping three rows.
#include "vorq/spellcheck.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/check.h"

static constexpr unsigned char ascii_lower(unsigned char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// ascii_lower of every byte, one load per byte in the hot loops.
struct fold_table {
  unsigned char m_byte[256];
};
static constexpr fold_table folded_bytes = [] {
  fold_table table{};
  for (unsigned c = 0; c < 256; c++)
    table.m_byte[c] = ascii_lower((unsigned char)c);
  return table;
}();

static unsigned least(unsigned a, unsigned b)
{
  return a < b ? a : b;
}

// The distance when it is at most BOUND; otherwise some value above BOUND.
// Every entry of a row is at least the least entry of one of the two rows
// before it, so once two rows in a row lie wholly above the bound, so does
// the result.
static unsigned bounded_edit_distance(const char *s_text, size_t len_s, const char *t_text,
                                      size_t len_t, unsigned bound)
{
  const unsigned char *s = reinterpret_cast<const unsigned char *>(s_text);
  const unsigned char *t = reinterpret_cast<const unsigned char *>(t_text);
  if (len_s == 0)
    return 2 * len_t;
  if (len_t == 0)
    return 2 * len_s;

  // Short strings, the usual case, keep their rows on the stack.
  enum { STACK_ROW = 64 };
  unsigned stack_rows[3][STACK_ROW + 1];
  unsigned *heap_rows = nullptr;
  unsigned *two_ago = stack_rows[0], *one_ago = stack_rows[1], *next = stack_rows[2];
  if (len_s > STACK_ROW) {
    heap_rows = static_cast<unsigned *>(alloc_or_die(3 * (len_s + 1) * sizeof(unsigned)));
    two_ago = heap_rows;
    one_ago = heap_rows + (len_s + 1);
    next = heap_rows + 2 * (len_s + 1);
  }
  for (size_t j = 0; j <= len_s; j++)
    one_ago[j] = j * 2;

  unsigned result = UINT_MAX;
  bool previous_row_above = false;
  for (size_t i = 0; i < len_t; i++) {
    next[0] = (i + 1) * 2;
    unsigned row_least = next[0];
    for (size_t j = 0; j < len_s; j++) {
      unsigned cost = s[j] == t[i] ? 0 : ascii_lower(s[j]) == ascii_lower(t[i]) ? 1 : 2;
      unsigned cheapest = least(least(next[j] + 2, one_ago[j + 1] + 2), one_ago[j] + cost);
      if (i > 0 && j > 0 && s[j] == t[i - 1] && s[j - 1] == t[i])
        cheapest = least(cheapest, two_ago[j - 1] + 2);
      next[j + 1] = cheapest;
      row_least = least(row_least, cheapest);
    }
    unsigned *spare = two_ago;
    two_ago = one_ago;
    one_ago = next;
    next = spare;
    bool row_above = row_least > bound;
    if (row_above && previous_row_above)
      break;
    previous_row_above = row_above;
    if (i + 1 == len_t)
      result = one_ago[len_s];
  }
  free(heap_rows);
  return result;
}

// A target of up to 64 bytes, case folded, as one bit mask of its positions
// per byte value: the distance on folded bytes with unit costs is then
// computed a whole column at a time.
struct folded_pattern {
  uint64_t m_positions[256];
  size_t m_length;
};

static bool fold_pattern(const char *text, size_t length, folded_pattern *pattern)
{
  if (length == 0 || length > 64)
    return false;
  memset(pattern->m_positions, 0, sizeof pattern->m_positions);
  for (size_t i = 0; i < length; i++)
    pattern->m_positions[ascii_lower((unsigned char)text[i])] |= (uint64_t)1 << i;
  pattern->m_length = length;
  return true;
}

// Twice the distance between the folded pattern and the folded TEXT when
// insertions, deletions, substitutions and swaps of adjacent bytes cost one:
// a lower bound of the weighted distance, in which every edit costs two but
// a change of case alone (free here) and no edit is cheaper when bytes are
// folded. Bit-vector form of the restricted (no byte edited twice) distance.
static unsigned folded_distance_lower_bound(const folded_pattern &pattern, const char *text_bytes,
                                            size_t len_t)
{
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text_bytes);
  const uint64_t top = (uint64_t)1 << (pattern.m_length - 1);
  uint64_t vp = pattern.m_length == 64 ? ~(uint64_t)0 : (top << 1) - 1;
  uint64_t vn = 0, d0 = 0, previous = 0;
  unsigned distance = (unsigned)pattern.m_length;
  for (size_t j = 0; j < len_t; j++) {
    uint64_t match = pattern.m_positions[folded_bytes.m_byte[t[j]]];
    uint64_t swapped = ((~d0 & match) << 1) & previous;
    d0 = (((match & vp) + vp) ^ vp) | match | vn | swapped;
    uint64_t hp = vn | ~(d0 | vp);
    uint64_t hn = d0 & vp;
    if (hp & top)
      distance++;
    else if (hn & top)
      distance--;
    uint64_t x = (hp << 1) | 1;
    vn = x & d0;
    vp = (hn << 1) | ~(x | d0);
    previous = match;
  }
  return 2 * distance;
}

// How often each folded byte occurs in the target. Pairing equal folded
// bytes of the target and a candidate in any order, the larger of the
// candidate's bytes left over and the target's bytes left unpaired is a
// lower bound of the distance on folded bytes with unit costs: an edit
// leaves at most one more byte unpaired on each side, a swap none. Twice it
// is then a lower bound of the weighted distance, cheaper to reach than the
// bit-vector one.
struct folded_counts {
  unsigned m_count[256];
  unsigned m_original[256];
  size_t m_length;
};

static void count_folded(const char *text, size_t length, folded_counts *counts)
{
  memset(counts->m_count, 0, sizeof counts->m_count);
  for (size_t i = 0; i < length; i++)
    counts->m_count[folded_bytes.m_byte[(unsigned char)text[i]]]++;
  memcpy(counts->m_original, counts->m_count, sizeof counts->m_original);
  counts->m_length = length;
}

// Whether the bound of TEXT against the counted target lies above BOUND.
// Stops pairing once the left-over bytes alone say so; the counts are
// restored before returning.
static bool folded_counts_exceed(folded_counts &counts, const char *text_bytes, size_t len_t,
                                 unsigned bound)
{
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text_bytes);
  size_t half_bound = bound / 2;  // twice a count exceeds BOUND when the count exceeds this
  size_t left_over = 0;
  size_t seen = 0;
  bool exceeds = false;
  for (; seen < len_t; seen++) {
    unsigned &count = counts.m_count[folded_bytes.m_byte[t[seen]]];
    if (count) {
      count--;
    } else if (++left_over > half_bound) {
      exceeds = true;
      seen++;
      break;
    }
  }
  for (size_t i = 0; i < seen; i++) {
    unsigned char c = folded_bytes.m_byte[t[i]];
    counts.m_count[c] = counts.m_original[c];
  }
  if (exceeds)
    return true;
  size_t unpaired = counts.m_length - (len_t - left_over);
  return unpaired > half_bound;
}

unsigned get_edit_distance(const char *s_text, size_t len_s, const char *t_text, size_t len_t)
{
  return bounded_edit_distance(s_text, len_s, t_text, len_t, UINT_MAX);
}

unsigned get_edit_distance(const char *s, const char *t)
{
  return get_edit_distance(s, strlen(s), t, strlen(t));
}

unsigned get_edit_distance_cutoff(size_t goal_len, size_t candidate_len)
{
  size_t max_len = goal_len > candidate_len ? goal_len : candidate_len;
  size_t min_len = goal_len < candidate_len ? goal_len : candidate_len;
  if (max_len <= 1)
    return 0;
  if (max_len - min_len <= 1) {
    size_t third = max_len / 3;
    return 2 * (third > 1 ? third : 1);
  }
  return (2 * (max_len + 2)) / 3;
}

const char *find_closest_string(const char *target, vec<const char *> *candidates)
{
  VQ_ASSERT(target && candidates);
  size_t target_len = strlen(target);
  bool target_has_equals = target_len && target[target_len - 1] == '=';
  folded_pattern pattern;
  bool folded = fold_pattern(target, target_len, &pattern);
  folded_counts counts;
  count_folded(target, target_len, &counts);
  unsigned best_distance = UINT_MAX;
  const char *best = nullptr;
  size_t best_len = 0;
  for (const char *candidate : *candidates) {
    VQ_ASSERT(candidate);
    size_t len = strlen(candidate);
    size_t length_difference = len > target_len ? len - target_len : target_len - len;
    if (length_difference >= best_distance ||
        length_difference > get_edit_distance_cutoff(target_len, len))
      continue;
    // Only a distance below the best, or equal to it for a spelling that
    // takes an argument, can change the answer.
    bool may_tie = len && candidate[len - 1] == '=' && !target_has_equals;
    unsigned bound = may_tie || best_distance == 0 ? best_distance : best_distance - 1;
    // Each byte of length difference costs a whole edit.
    if (2 * length_difference > bound)
      continue;
    // A candidate that cannot come within the bound is not worth its rows.
    if (bound < 2 * (target_len + len) &&
        (folded_counts_exceed(counts, candidate, len, bound) ||
         (folded && len && folded_distance_lower_bound(pattern, candidate, len) > bound)))
      continue;
    unsigned distance = bounded_edit_distance(target, target_len, candidate, len, bound);
    bool prefer_equals = distance == best_distance && may_tie;
    if (distance < best_distance || prefer_equals) {
      best_distance = distance;
      best = candidate;
      best_len = len;
    }
  }
  if (best_distance == 0)
    return nullptr;
  if (best && best_distance > get_edit_distance_cutoff(target_len, best_len))
    return nullptr;
  return best;
}

const char *candidates_list_and_hint(const char *target, char **list,
                                     vec<const char *> *candidates)
{
  VQ_ASSERT(candidates && !candidates->is_empty());
  size_t total = 0;
  for (const char *candidate : *candidates)
    total += strlen(candidate) + 1;
  char *out = static_cast<char *>(alloc_or_die(total));
  char *p = out;
  for (const char *candidate : *candidates) {
    if (p != out)
      *p++ = ' ';
    size_t n = strlen(candidate);
    memcpy(p, candidate, n);
    p += n;
  }
  *p = '\0';
  *list = out;
  return find_closest_string(target, candidates);
}
