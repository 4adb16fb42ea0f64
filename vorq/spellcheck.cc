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
// folded. Bit-vector form of the restricted (no byte edited twice) distance;
// once the distance surely lies above BOUND, some value above BOUND.
static unsigned folded_distance_lower_bound(const folded_pattern &pattern, const char *text_bytes,
                                            size_t len_t, unsigned bound)
{
  // Each byte moves the distance by one at most, so once the bytes left
  // cannot bring it within BOUND the rest need not be read.
  size_t give_up_above = bound / 2 + len_t;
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
    if (distance + j + 1 > give_up_above)
      break;
  }
  return 2 * distance;
}

// Which of 64 kinds a byte is once its case is folded: each letter, digit
// and punctuation byte of option names a kind of its own, every other byte
// sharing one of the rest.
struct kind_table {
  unsigned char m_kind[256];
};
static constexpr kind_table byte_kinds = [] {
  kind_table table{};
  const char own[] = "abcdefghijklmnopqrstuvwxyz0123456789-=_+,.:/ ";
  static_assert(sizeof own - 1 < CANDIDATE_KINDS, "some kinds must be left for other bytes");
  unsigned shared = CANDIDATE_KINDS - (sizeof own - 1);
  for (unsigned c = 0; c < 256; c++)
    table.m_kind[c] = (unsigned char)(sizeof own - 1 + c % shared);
  for (unsigned k = 0; k < sizeof own - 1; k++) {
    unsigned char c = (unsigned char)own[k];
    table.m_kind[c] = (unsigned char)k;
    if (c >= 'a' && c <= 'z')
      table.m_kind[c - 'a' + 'A'] = (unsigned char)k;
  }
  return table;
}();

// Texts up to this long have their kinds counted: a count, and the sum of
// the least counts below, then fit in a byte.
static constexpr size_t MAX_COUNTED_LENGTH = 255;

static prepared_candidate prepare_candidate(const char *text)
{
  prepared_candidate prepared = {};
  prepared.m_text = text;
  prepared.m_length = strlen(text);
  if (prepared.m_length <= MAX_COUNTED_LENGTH)
    for (size_t i = 0; i < prepared.m_length; i++)
      prepared.m_kind_counts[byte_kinds.m_kind[(unsigned char)text[i]]]++;
  return prepared;
}

// How many bytes of A and B pair up when bytes of the same kind are paired
// in any order: the sum over the kinds of the lesser count, sixteen kinds at
// a time. No lane nor partial sum can exceed the shorter length, below 256.
static unsigned paired_bytes(const prepared_candidate &a, const prepared_candidate &b)
{
  typedef unsigned char lanes __attribute__((vector_size(16)));
  lanes sum = {};
  for (unsigned k = 0; k < CANDIDATE_KINDS; k += sizeof(lanes)) {
    lanes x, y;
    memcpy(&x, a.m_kind_counts + k, sizeof x);
    memcpy(&y, b.m_kind_counts + k, sizeof y);
    sum += x < y ? x : y;
  }
  uint64_t halves[2];
  memcpy(halves, &sum, sizeof halves);
  return (unsigned)(((halves[0] + halves[1]) * 0x0101010101010101ull) >> 56);
}

// A lower bound of the candidate's distance from the target. Pairing bytes
// of the same kind in any order, the larger of the candidate's bytes left
// over and the target's bytes left unpaired is a lower bound of the
// distance on folded bytes with unit costs: an edit leaves at most one more
// byte unpaired on each side, a swap none, and merging kinds only pairs
// more. Twice it is then a lower bound of the weighted distance, found
// without reading either text. Too long a text has only its length
// difference, each byte of which costs a whole edit.
static size_t kind_counts_bound(const prepared_candidate &target,
                                const prepared_candidate &candidate)
{
  size_t paired = 0;
  if (target.m_length <= MAX_COUNTED_LENGTH && candidate.m_length <= MAX_COUNTED_LENGTH)
    paired = paired_bytes(target, candidate);
  else
    paired = target.m_length < candidate.m_length ? target.m_length : candidate.m_length;
  size_t left_over = candidate.m_length - paired;
  size_t unpaired = target.m_length - paired;
  return 2 * (left_over > unpaired ? left_over : unpaired);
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

void candidate_set::add(const char *candidate)
{
  VQ_ASSERT(candidate);
  m_candidates.safe_push(prepare_candidate(candidate));
}

void candidate_set::release()
{
  m_candidates.discard_storage();
  m_scratch.discard_storage();
}

// Whether the lengths alone leave a candidate out of the choice.
static bool length_within_cutoff(size_t target_len, size_t len)
{
  size_t length_difference = len > target_len ? len - target_len : target_len - len;
  return length_difference <= get_edit_distance_cutoff(target_len, len);
}

namespace {

// The best candidate so far of a search.
struct closest_so_far {
  unsigned m_distance = UINT_MAX;
  unsigned m_index = 0;
  bool m_takes_argument = false;  // ends in '=' where the target does not
};

}  // namespace

// Whether candidate INDEX at the same distance as BEST takes its place. In
// the order the candidates were added, the answer is, among those at the
// least distance, the last that takes an argument where the target does
// not, else the first; deciding ties by that order lets the search visit
// the candidates in any order.
static bool wins_tie(unsigned index, bool takes_argument, const closest_so_far &best)
{
  if (takes_argument != best.m_takes_argument)
    return takes_argument;
  return takes_argument ? index > best.m_index : index < best.m_index;
}

// The candidates are visited by increasing lower bound, so that the best
// distance is found early and the search ends at the first candidate
// whose bound lies above it.
const char *candidate_set::find_closest(const char *target)
{
  VQ_ASSERT(target);
  prepared_candidate goal = prepare_candidate(target);
  size_t target_len = goal.m_length;
  bool target_has_equals = target_len && target[target_len - 1] == '=';
  folded_pattern pattern;
  bool folded = fold_pattern(target, target_len, &pattern);

  // Each candidate's bound, then the candidates ordered by it, counting
  // sort; bounds from LAST_BOUND_SLOT up share the last slot.
  enum { LAST_BOUND_SLOT = 2 * MAX_COUNTED_LENGTH + 1, NOT_CANDIDATE = UINT_MAX };
  unsigned n = m_candidates.length();
  m_scratch.truncate(0);
  m_scratch.safe_grow(2 * n, true);
  unsigned *bounds = m_scratch.address();
  unsigned *order = bounds + n;
  unsigned slot_start[LAST_BOUND_SLOT + 2] = {};
  // Whether a candidate of each length is close enough in length at all.
  bool length_fits[MAX_COUNTED_LENGTH + 1];
  for (size_t len = 0; len <= MAX_COUNTED_LENGTH; len++)
    length_fits[len] = length_within_cutoff(target_len, len);
  for (unsigned i = 0; i < n; i++) {
    const prepared_candidate &candidate = m_candidates[i];
    size_t len = candidate.m_length;
    bounds[i] = NOT_CANDIDATE;
    if (len <= MAX_COUNTED_LENGTH ? !length_fits[len] : !length_within_cutoff(target_len, len))
      continue;
    size_t bound = kind_counts_bound(goal, candidate);
    bounds[i] = bound < LAST_BOUND_SLOT ? (unsigned)bound : LAST_BOUND_SLOT;
    slot_start[bounds[i] + 1]++;
  }
  for (unsigned slot = 1; slot <= LAST_BOUND_SLOT + 1; slot++)
    slot_start[slot] += slot_start[slot - 1];
  unsigned considered = slot_start[LAST_BOUND_SLOT + 1];
  for (unsigned i = 0; i < n; i++)
    if (bounds[i] != NOT_CANDIDATE)
      order[slot_start[bounds[i]]++] = i;

  closest_so_far best;
  for (unsigned k = 0; k < considered && best.m_distance != 0; k++) {
    unsigned index = order[k];
    unsigned least_possible = bounds[index];
    if (least_possible > best.m_distance)
      break;
    const prepared_candidate &prepared = m_candidates[index];
    const char *candidate = prepared.m_text;
    size_t len = prepared.m_length;
    // Only a distance below the best, or equal to it for a candidate that
    // wins the tie, can change the answer.
    bool takes_argument = len && candidate[len - 1] == '=' && !target_has_equals;
    bool wins = wins_tie(index, takes_argument, best);
    unsigned bound = wins ? best.m_distance : best.m_distance - 1;
    if (least_possible > bound)
      continue;
    // A candidate that cannot come within the bound is not worth its rows.
    if (bound < 2 * (target_len + len) && folded && len &&
        folded_distance_lower_bound(pattern, candidate, len, bound) > bound)
      continue;
    unsigned distance = bounded_edit_distance(target, target_len, candidate, len, bound);
    if (distance < best.m_distance || (distance == best.m_distance && wins)) {
      best.m_distance = distance;
      best.m_index = index;
      best.m_takes_argument = takes_argument;
    }
  }
  // An exact match, or nothing close enough, gives no hint.
  if (best.m_distance == 0 || best.m_distance == UINT_MAX)
    return nullptr;
  const prepared_candidate &closest = m_candidates[best.m_index];
  if (best.m_distance > get_edit_distance_cutoff(target_len, closest.m_length))
    return nullptr;
  return closest.m_text;
}

const char *find_closest_string(const char *target, vec<const char *> *candidates)
{
  VQ_ASSERT(target && candidates);
  candidate_set prepared;
  for (const char *candidate : *candidates)
    prepared.add(candidate);
  const char *closest = prepared.find_closest(target);
  prepared.release();
  return closest;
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
