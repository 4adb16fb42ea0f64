#include "unicode-names.h"

#include "util/check.h"

#include <cstring>

// The dictionary is a tree whose nodes sit in one byte array. A node starts
// with a byte: bits 0-5 a length, bit 6 set when the node has a value, bit 7
// set when the label is one character (then the low six bits + 32). Other
// labels are `length` bytes of the label text at the 16-bit little-endian
// offset in the next two bytes. A value is 3 bytes, little-endian: the code
// point in bits 0-20, bit 22 set on the last sibling, bit 23 on a node
// without children. Any other node continues with the unsigned LEB128
// distance, from the byte after it, to its first child. A sibling list ends
// at its last node with a value, or at a 0xFF byte.
#include "libvqpp/unicode-names.inc"

namespace {

constexpr uint32_t PREFIX_HANGUL = 0xD800;
constexpr uint32_t PREFIX_LAST = 0xD805;
constexpr unsigned char LIST_END = 0xFF;
constexpr uint32_t HANGUL_BASE = 0xAC00;

const char one_char_labels[] = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";

struct name_node {
  const char *m_label;
  size_t m_len;
  bool m_has_value;
  uint32_t m_value;
  bool m_last;
  const unsigned char *m_children;  // null without children
  const unsigned char *m_next;      // the following sibling's bytes
};

// Reads the node at p; false at the end of a sibling list.
bool read_node(const unicode_name_dict &dict, const unsigned char *p, name_node *n)
{
  if (*p == LIST_END)
    return false;
  unsigned head = *p++;
  n->m_len = head & 0x3F;
  if (head & 0x80) {
    n->m_label = one_char_labels + (head & 0x3F);
    n->m_len = 1;
  } else {
    n->m_label = dict.m_labels + (p[0] | (p[1] << 8));
    p += 2;
  }
  n->m_has_value = (head & 0x40) != 0;
  n->m_value = 0;
  n->m_last = false;
  bool leaf = false;
  if (n->m_has_value) {
    uint32_t v = p[0] | (p[1] << 8) | ((uint32_t)p[2] << 16);
    p += 3;
    n->m_value = v & 0x1FFFFF;
    n->m_last = (v & 0x400000) != 0;
    leaf = (v & 0x800000) != 0;
  }
  n->m_children = nullptr;
  if (!leaf) {
    size_t offset = 0;
    unsigned shift = 0;
    unsigned char byte;
    do {
      byte = *p++;
      offset |= (size_t)(byte & 0x7F) << shift;
      shift += 7;
    } while (byte & 0x80);
    n->m_children = p + offset;
  }
  n->m_next = p;
  return true;
}

bool is_prefix_value(const name_node &n)
{
  return n.m_has_value && n.m_value >= PREFIX_HANGUL && n.m_value <= PREFIX_LAST;
}

// The longest short name of `list` that starts `text`; its index, or -1.
int longest_jamo(const char (*list)[4], int count, const char *text, size_t len, size_t *used)
{
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < count; i++) {
    size_t n = strlen(list[i]);
    if (n <= len && memcmp(list[i], text, n) == 0 && (best < 0 || n > best_len)) {
      best = i;
      best_len = n;
    }
  }
  *used = best_len;
  return best;
}

int32_t hangul_syllable(const char *rest, size_t len)
{
  static const int counts[3] = {19, 21, 28};
  int index[3];
  for (int kind = 0; kind < 3; kind++) {
    size_t used;
    index[kind] = longest_jamo(hangul_jamo_names[kind], counts[kind], rest, len, &used);
    if (index[kind] < 0)
      return -1;
    rest += used;
    len -= used;
  }
  if (len)
    return -1;
  return (int32_t)(HANGUL_BASE + (index[0] * 21 + index[1]) * 28 + index[2]);
}

int hex_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The rest of a name after a hexadecimal prefix: 4 or 5 upper-case digits,
// as the code point is written in its name, inside the prefix's ranges.
int32_t hex_named(uint32_t prefix, const char *rest, size_t len)
{
  if (len != 4 && len != 5)
    return -1;
  uint32_t value = 0;
  for (size_t i = 0; i < len; i++) {
    int d = hex_value(rest[i]);
    if (d < 0)
      return -1;
    value = value << 4 | (uint32_t)d;
  }
  if ((value > 0xFFFF) != (len == 5))
    return -1;
  for (const uint32_t *r = hex_name_ranges[hex_name_range_start[prefix - PREFIX_HANGUL - 1]];
       r[1] != 0; r += 2)
    if (value >= r[0] && value <= r[1])
      return (int32_t)value;
  return -1;
}

int32_t algorithmic(uint32_t prefix, const char *rest, size_t len)
{
  return prefix == PREFIX_HANGUL ? hangul_syllable(rest, len) : hex_named(prefix, rest, len);
}

int32_t exact_lookup(const unicode_name_dict &dict, const char *name, size_t len)
{
  const unsigned char *list = dict.m_nodes;
  size_t pos = 0;
  while (list) {
    const unsigned char *p = list;
    list = nullptr;
    name_node n;
    for (; read_node(dict, p, &n); p = n.m_next) {
      size_t rest = len - pos;
      int c = memcmp(n.m_label, name + pos, n.m_len < rest ? n.m_len : rest);
      if (c > 0 || (c == 0 && n.m_len > rest))
        return -1;
      if (c < 0) {
        if (n.m_last)
          return -1;
        continue;
      }
      pos += n.m_len;
      if (is_prefix_value(n))
        return algorithmic(n.m_value, name + pos, len - pos);
      if (pos == len)
        return n.m_has_value ? (int32_t)n.m_value : -1;
      list = n.m_children;
      break;
    }
  }
  return -1;
}

bool is_alnum(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// What the next canonical character must be after a label that ended in a
// hyphen: taken as medial (skipped) it needs a letter or digit after it.
enum next_need { NEED_NONE, NEED_ALNUM, NEED_OTHER };

// The loose search: the key's characters must match the labels' letters,
// digits and non-medial hyphens, in order; spaces and medial hyphens of the
// labels are skipped. A miss on one split of the key is retried on the
// other siblings and their children.
struct loose_search {
  const unicode_name_dict &m_dict;
  const char *m_key;
  size_t m_len;
  char *m_out;  // the canonical name being rebuilt
  size_t m_out_len;

  // Matches a label from key position *kpos with the canonical character
  // before it `prev`; *need carries a hyphen's requirement across labels.
  bool match_label(const name_node &n, size_t *kpos, char prev, next_need *need)
  {
    for (size_t i = 0; i < n.m_len; i++) {
      char ch = n.m_label[i];
      if (*need == NEED_ALNUM && !is_alnum(ch))
        return false;
      if (*need == NEED_OTHER && is_alnum(ch))
        return false;
      *need = NEED_NONE;
      if (ch == ' ') {
        prev = ch;
        continue;
      }
      if (ch == '-' && is_alnum(prev)) {
        if (i + 1 < n.m_len) {
          if (is_alnum(n.m_label[i + 1])) {
            prev = ch;
            continue;
          }
        } else {
          // The next label decides; a key that keeps the hyphen here
          // wrote it where it is not medial.
          if (*kpos < m_len && m_key[*kpos] == '-') {
            ++*kpos;
            *need = NEED_OTHER;
          } else
            *need = NEED_ALNUM;
          prev = ch;
          continue;
        }
      }
      if (*kpos >= m_len || m_key[*kpos] != ch)
        return false;
      ++*kpos;
      prev = ch;
    }
    return true;
  }

  int32_t search(const unsigned char *list, size_t kpos, char prev, next_need need)
  {
    name_node n;
    for (const unsigned char *p = list; read_node(m_dict, p, &n); p = n.m_next) {
      size_t k = kpos;
      next_need after = need;
      if (match_label(n, &k, prev, &after) && m_out_len + n.m_len <= UNICODE_NAME_MAX) {
        memcpy(m_out + m_out_len, n.m_label, n.m_len);
        m_out_len += n.m_len;
        int32_t found = descend(n, k, n.m_label[n.m_len - 1], after);
        if (found >= 0)
          return found;
        m_out_len -= n.m_len;
      }
      if (n.m_last)
        break;
    }
    return -1;
  }

  int32_t descend(const name_node &n, size_t k, char prev, next_need need)
  {
    if (is_prefix_value(n)) {
      const char *rest = m_key + k;
      size_t len = m_len - k;
      if (need == NEED_OTHER || (need == NEED_ALNUM && len && !is_alnum(rest[0])) ||
          m_out_len + len > UNICODE_NAME_MAX)
        return -1;
      int32_t value = algorithmic(n.m_value, rest, len);
      if (value >= 0) {
        memcpy(m_out + m_out_len, rest, len);
        m_out_len += len;
      }
      return value;
    }
    if (k == m_len && n.m_has_value && need != NEED_ALNUM)
      return (int32_t)n.m_value;
    return n.m_children ? search(n.m_children, k, prev, need) : -1;
  }
};

// Whether a hyphen stands before the final E of the written name, spaces
// and underscores aside; the name must end in E.
bool hyphen_before_final_e(const char *written, size_t len)
{
  while (len && (written[len - 1] == ' ' || written[len - 1] == '_'))
    len--;
  VQ_ASSERT_IN(len && (written[len - 1] == 'E' || written[len - 1] == 'e'),
               "_cpp_uname2c_uax44_lm2");
  len--;
  while (len && (written[len - 1] == ' ' || written[len - 1] == '_'))
    len--;
  return len && written[len - 1] == '-';
}

const char HANGUL_O_E_KEY[] = "HANGULJUNGSEONGO-E";
const char HANGUL_OE[] = "HANGUL JUNGSEONG OE";

int32_t loose_lookup(const char *key, size_t len, const unicode_name_dict &dict,
                     unicode_loose_match *loose)
{
  char without_hyphen[sizeof HANGUL_O_E_KEY];
  bool o_e = len == sizeof HANGUL_O_E_KEY - 1 && memcmp(key, HANGUL_O_E_KEY, len) == 0;
  if (o_e) {
    // Its hyphen was kept as not medial; the name is found without it.
    memcpy(without_hyphen, key, len - 2);
    without_hyphen[len - 2] = 'E';
    key = without_hyphen;
    len--;
  }
  loose_search s = {dict, key, len, loose->m_canonical, 0};
  int32_t found = s.search(dict.m_nodes, 0, ' ', NEED_NONE);
  if (found < 0)
    return -1;
  loose->m_canonical[s.m_out_len] = '\0';
  if (found == 0x1180 && !hyphen_before_final_e(loose->m_written, loose->m_written_len)) {
    memcpy(loose->m_canonical, HANGUL_OE, sizeof HANGUL_OE);
    return 0x116C;
  }
  return found;
}

}  // namespace

const unicode_name_dict &unicode_names()
{
  static const unicode_name_dict dict = {unicode_name_tree, unicode_name_labels};
  return dict;
}

int32_t lookup_unicode_name(const char *name, size_t len, const unicode_name_dict &dict,
                            unicode_loose_match *loose)
{
  if (!loose)
    return exact_lookup(dict, name, len);
  return loose_lookup(name, len, dict, loose);
}
