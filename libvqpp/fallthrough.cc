// Whether a comment marks an intended fall-through, at the strictness the
// client chose: from every comment down to a few exact spellings.
#include "lex.h"

#include <cctype>
#include <cstring>

namespace {

enum word_case { LOWER, UPPER, CAPITAL };

struct cursor {
  const unsigned char *p;
  bool block;

  // The comment's end: "*/" for a block comment, the line's end for both.
  bool at_end() const { return block ? (p[0] == '*' && p[1] == '/') : *p == '\n'; }
  bool take(const char *s)
  {
    size_t n = strlen(s);
    if (strncmp(reinterpret_cast<const char *>(p), s, n) != 0)
      return false;
    p += n;
    return true;
  }
  void skip(const char *set)
  {
    while (*p && *p != '\n' && strchr(set, *p))
      p++;
  }
};

// The word in the given case; CAPITAL also takes the word in lower case
// when `cap_optional`.
bool take_word(cursor &c, const char *lower, word_case wc, bool cap_optional = false)
{
  char buf[32];
  size_t n = strlen(lower);
  for (size_t i = 0; i <= n; i++)
    buf[i] = wc == UPPER ? (char)toupper(lower[i]) : lower[i];
  if (wc == CAPITAL) {
    buf[0] = (char)toupper(buf[0]);
    if (c.take(buf))
      return true;
    return cap_optional && c.take(lower);
  }
  return c.take(buf);
}

// The case of the word at the cursor, from its first two letters.
word_case case_at(const cursor &c)
{
  if (islower(c.p[0]))
    return LOWER;
  return isupper(c.p[1]) ? UPPER : CAPITAL;
}

bool take_any_of(cursor &c, const char *const *words, word_case wc)
{
  for (const char *const *w = words; *w; w++)
    if (take_word(c, *w, wc))
      return true;
  return false;
}

bool level3_phrase(cursor c)
{
  c.skip(" \t.!");
  word_case first = case_at(c);
  word_case fall_case = first;
  bool had_prefix = false;
  if (take_word(c, "else", first)) {
    c.take(",");
    if (!c.take(" "))
      return false;
    had_prefix = true;
  } else {
    static const char *const intent[] = {"intentionally ", "intentional ", nullptr};
    had_prefix = take_any_of(c, intent, first);
  }
  if (had_prefix) {
    // After a lower-case word 'fall' stays lower case, after an upper-case
    // one upper case; after a capitalised one either form.
    fall_case = first == CAPITAL ? case_at(c) : first;
    if (first == CAPITAL && fall_case == UPPER)
      return false;
  }
  if (!take_word(c, "fall", fall_case))
    return false;
  word_case thru_case = fall_case == CAPITAL ? LOWER : fall_case;
  if (!take_word(c, "s ", thru_case) && !c.take(" "))
    c.take("-");
  static const char *const thru[] = {"through", "thru", nullptr};
  if (!take_any_of(c, thru, thru_case) && !(fall_case == CAPITAL && take_any_of(c, thru, CAPITAL)))
    return false;
  c.skip(" \t.!");
  if (*c.p == '-') {
    while (*c.p != '\n' && !c.at_end())
      c.p++;
  }
  return c.at_end();
}

bool exact_forms(cursor c, int level)
{
  cursor start = c;
  if ((c.take("-fallthrough") || c.take("@fallthrough@")) && c.at_end())
    return true;
  c = start;
  if (c.take("lint -fallthrough")) {
    c.skip(" \t");
    if (c.at_end())
      return true;
  }
  if (level == 4) {
    c = start;
    c.skip(" \t");
    if (c.take("FALLTHROUGH") || c.take("FALLTHRU")) {
      c.skip(" \t");
      return c.at_end();
    }
    return false;
  }
  return level3_phrase(start);
}

bool anywhere(const unsigned char *body)
{
  size_t left = strcspn(reinterpret_cast<const char *>(body), "\n");
  for (size_t i = 0; i + 8 <= left; i++) {
    const unsigned char *p = body + i;
    if (strncasecmp(reinterpret_cast<const char *>(p), "fall", 4) != 0)
      continue;
    p += 4;
    if (tolower(*p) == 's')
      p++;
    while (*p == ' ' || *p == '\t' || *p == '-')
      p++;
    if (!strncasecmp(reinterpret_cast<const char *>(p), "thru", 4) ||
        !strncasecmp(reinterpret_cast<const char *>(p), "through", 7))
      return true;
  }
  return false;
}

}  // namespace

bool marks_fallthrough(const unsigned char *body, int level, bool block)
{
  switch (level) {
  case 1:
    return true;
  case 2:
    return anywhere(body);
  case 3:
  case 4:
    return exact_forms({body, block}, level);
  default:
    return false;
  }
}
