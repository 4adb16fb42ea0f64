// The saved switches ordered by name and, for "-D NAME" and "-U NAME", by
// argument; rebuilt on the first lookup after the switches change.
#include "vorq/switch-index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "vorq/driver-cmdline.h"

namespace {

// The letters whose switches are also found by their separate argument.
const char argument_letters[] = {'D', 'U'};
constexpr int ARGUMENT_LISTS = sizeof argument_letters;

struct switch_index_state {
  // The array the index was built from, and its length then (-1: none).
  const driver_switch *m_array = nullptr;
  int m_count = -1;
  // Each switch's name and first separate argument then, two a switch.
  const char **m_seen = nullptr;
  size_t m_room = 0;  // switches the lists have room for
  switch_key *m_by_name = nullptr;
  size_t m_named = 0;
  switch_key *m_by_argument[ARGUMENT_LISTS] = {};
  size_t m_argued[ARGUMENT_LISTS] = {};

  void reset();
};

}  // namespace

static switch_index_state index_state;

void switch_index_state::reset()
{
  free(m_seen);
  free(m_by_name);
  for (switch_key *list : m_by_argument)
    free(list);
  *this = switch_index_state();
}

void reset_switch_index()
{
  index_state.reset();
}

static switch_key make_key(const char *text, int index)
{
  uint64_t prefix = 0;
  const char *p = text;
  for (int i = 0; i < 8; i++) {
    prefix <<= 8;
    if (*p)
      prefix |= (unsigned char)*p++;
  }
  return {text, index, prefix};
}

static bool key_before(const switch_key &x, const switch_key &y)
{
  if (x.m_prefix != y.m_prefix)
    return x.m_prefix < y.m_prefix;
  int order = strcmp(x.m_key, y.m_key);
  return order ? order < 0 : x.m_index < y.m_index;
}

// By key, then by place. The index is sorted again after most changes of
// the switches, so the sort is a plain one, without the checks of the
// shared merge sort, which would cost more than the sort itself.
static void sort_keys(switch_key *keys, size_t count)
{
  std::sort(keys, keys + count, key_before);
}

static const char *first_argument(const driver_switch &sw)
{
  return sw.args ? sw.args[0] : nullptr;
}

// The argument list of a switch named by one of the letters alone with a
// separate argument, or -1.
static int argument_list(const driver_switch &sw)
{
  if (!sw.name || !sw.name[0] || sw.name[1] || !first_argument(sw))
    return -1;
  for (int list = 0; list < ARGUMENT_LISTS; list++)
    if (sw.name[0] == argument_letters[list])
      return list;
  return -1;
}

// Room for the switches of an array of N, and for a few more.
static void make_room(int n)
{
  size_t slots = (size_t)n + 16;
  if (slots <= index_state.m_room)
    return;
  slots += slots / 2;
  index_state.m_seen = static_cast<const char **>(
      realloc_or_die(index_state.m_seen, 2 * slots * sizeof(const char *)));
  index_state.m_by_name =
      static_cast<switch_key *>(realloc_or_die(index_state.m_by_name, slots * sizeof(switch_key)));
  for (switch_key *&list : index_state.m_by_argument)
    list = static_cast<switch_key *>(realloc_or_die(list, slots * sizeof(switch_key)));
  index_state.m_room = slots;
}

// Enters switch I of ALL at the end of the lists, unsorted.
static void enter_switch(const driver_switch *all, int i)
{
  index_state.m_seen[2 * i] = all[i].name;
  index_state.m_seen[2 * i + 1] = first_argument(all[i]);
  if (all[i].name)
    index_state.m_by_name[index_state.m_named++] = make_key(all[i].name, i);
  int list = argument_list(all[i]);
  if (list >= 0)
    index_state.m_by_argument[list][index_state.m_argued[list]++] = make_key(all[i].args[0], i);
}

static void build_switch_index()
{
  index_state.reset();
  const driver_switch *all = cmdline().switches.address();
  int n = cmdline().n_switches();
  make_room(n);
  for (int i = 0; i < n; i++)
    enter_switch(all, i);
  sort_keys(index_state.m_by_name, index_state.m_named);
  for (int list = 0; list < ARGUMENT_LISTS; list++)
    sort_keys(index_state.m_by_argument[list], index_state.m_argued[list]);
  index_state.m_array = all;
  index_state.m_count = n;
}

// Moves the last key of KEYS (COUNT of them, the others sorted) into place.
static void place_last_key(switch_key *keys, size_t count)
{
  switch_key added = keys[count - 1];
  switch_key *at = std::upper_bound(keys, keys + count - 1, added, key_before);
  memmove(at + 1, at, (size_t)(keys + count - 1 - at) * sizeof(switch_key));
  *at = added;
}

// Whether the first COUNT switches are those the index was built with.
static bool switches_seen(int count)
{
  const driver_switch *all = cmdline().switches.address();
  for (int i = 0; i < count; i++)
    if (index_state.m_seen[2 * i] != all[i].name ||
        index_state.m_seen[2 * i + 1] != first_argument(all[i]))
      return false;
  return true;
}

// Switches added after the build (self specs add a few) are put in place
// one by one, which costs less than sorting all again.
static bool add_new_switches()
{
  enum { MOST_ADDED = 64 };
  int n = cmdline().n_switches();
  int built = index_state.m_count;
  if (built < 0 || n <= built || n - built > MOST_ADDED || !switches_seen(built))
    return false;
  make_room(n);
  const driver_switch *all = cmdline().switches.address();
  for (int i = built; i < n; i++) {
    size_t named = index_state.m_named;
    size_t argued[ARGUMENT_LISTS];
    memcpy(argued, index_state.m_argued, sizeof argued);
    enter_switch(all, i);
    if (index_state.m_named != named)
      place_last_key(index_state.m_by_name, index_state.m_named);
    for (int list = 0; list < ARGUMENT_LISTS; list++)
      if (index_state.m_argued[list] != argued[list])
        place_last_key(index_state.m_by_argument[list], index_state.m_argued[list]);
  }
  index_state.m_array = all;
  index_state.m_count = n;
  return true;
}

static bool index_follows_array()
{
  return index_state.m_count == cmdline().n_switches() &&
         index_state.m_array == cmdline().switches.address();
}

void check_switch_index()
{
  if (index_follows_array() && !switches_seen(index_state.m_count))
    index_state.reset();
}

static bool key_in_run(const char *key, const char *text, size_t length, bool starred)
{
  return strncmp(key, text, length) == 0 && (starred || key[length] == '\0');
}

// The run of the sorted KEYS that begin with TEXT or, without STARRED, equal
// it: keys that begin with TEXT follow each other, TEXT itself first. The
// keys whose first bytes are those of TEXT are found by their prefixes
// alone; only a longer text, or one without a star, reads the keys.
static switch_run find_run(const switch_key *keys, size_t count, const char *text, size_t length,
                           bool starred)
{
  uint64_t prefix = 0, mask = 0;
  for (size_t i = 0; i < 8; i++) {
    prefix <<= 8;
    mask <<= 8;
    if (i < length) {
      prefix |= (unsigned char)text[i];
      mask |= 0xff;
    }
  }
  const switch_key *first = std::partition_point(
      keys, keys + count, [=](const switch_key &k) { return (k.m_prefix & mask) < prefix; });
  const switch_key *end = std::partition_point(
      first, keys + count, [=](const switch_key &k) { return (k.m_prefix & mask) == prefix; });
  if (first == end || (starred && length <= 8))
    return {first, end};
  first = std::partition_point(
      first, end, [=](const switch_key &k) { return strncmp(k.m_key, text, length) < 0; });
  end = std::partition_point(
      first, end, [=](const switch_key &k) { return key_in_run(k.m_key, text, length, starred); });
  return {first, end};
}

static const switch_index_state &current_index()
{
  if (!index_follows_array() && !add_new_switches())
    build_switch_index();
  return index_state;
}

switch_run switches_named(const char *text, size_t length, bool starred)
{
  const switch_index_state &index = current_index();
  return find_run(index.m_by_name, index.m_named, text, length, starred);
}

switch_run switches_with_argument(char letter, const char *text, size_t length, bool starred)
{
  const switch_index_state &index = current_index();
  for (int list = 0; list < ARGUMENT_LISTS; list++)
    if (letter == argument_letters[list])
      return find_run(index.m_by_argument[list], index.m_argued[list], text, length, starred);
  return {nullptr, nullptr};
}
