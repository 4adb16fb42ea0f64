/* A small C unit in which value_text calls a static inline helper that either returns early or
   calls slow. */
struct val { int flags; char enc; const char *z; };
const char *slow(struct val *, int);
static inline const char *text(struct val *p, int enc)
{
  if ((p->flags & 0x202) == 0x202 && p->enc == enc) return p->z;
  if (p->flags & 1) return 0;
  return slow(p, enc);
}
const char *value_text(struct val *p) { return text(p, 1); }
