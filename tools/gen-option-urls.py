#!/usr/bin/env python3
"""Generate the table of documentation URL suffixes of the options.

usage: gen-option-urls.py OPTIONS-DATA-DIR URL-DATA-DIR OUT-SOURCE

Reads the option rows (tools/options-data/options.tsv) and the URL data
(tools/option-urls/): the entries fixed by name, the page rules and the
rules for index entries.  Writes one row per option index: a general
suffix, one for the D manual and one for the Fortran manual, each of the
form manual/Page.html#index-entry or null.

How a suffix is formed
- Rows never linked (the "never" list, --param= rows, aliases, ignored and
  removed spellings, undocumented rows, long "--" spellings and rows of only the languages without a manual here) get none,
  unless named in fixed.tsv.
- fixed.tsv gives whole suffixes by name; they are placed first and count
  toward their page's total.
- pages.tsv assigns the rest: rules in order, a row going to the first rule
  that matches it and whose page still has room, in table order, so that
  each page ends at its known total.  Pages of the D manual take rows from
  the D candidates only, pages of the general manual from the others.
- The index entry is the spelling without its '-' and final '=', except
  where entries.tsv says otherwise (the "no-" form, the '=' kept, or "-1"
  for an entry the manual indexes a second time).
- Page and entry are encoded as the manuals' HTML does: every character
  but an ASCII letter, digit or '-' becomes '_' and four hex digits.

Every known count is checked and any difference stops the build.
"""

import fnmatch
import os
import sys

OPTION_COUNT = 2190

EXPECTED = {
    'entries': 1139,
    'general only': 1063, 'D only': 42, 'general and D': 29,
    'general and Fortran': 3, 'Fortran only': 2, 'D and Fortran': 0,
    'suffixes': 1171, 'plain entries': 979,
    'manual vorq': 1095, 'manual vqd': 71, 'manual vorqfc': 5,
}

# Languages whose options have no manual among the collection's manuals.
NO_MANUAL_LANGUAGES = {'Go', 'Modula-2', 'Rust', 'Ada', 'AdaSCIL', 'AdaWhy'}


def fail(message):
    sys.stderr.write('gen-option-urls.py: %s\n' % message)
    sys.exit(1)


def read_tsv(path):
    out = []
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            out.append((n, line.split('\t')))
    return out


class Row:
    def __init__(self, index, cells):
        self.index = index
        self.text = cells[0]
        self.languages = set(cells[1].split(',')) if cells[1] else set()
        self.classes = set(cells[2].split(',')) if cells[2] else set()
        self.alias = cells[4]
        self.initial = cells[11]


def encode(text):
    out = []
    for c in text:
        if c.isascii() and (c.isalnum() or c == '-'):
            out.append(c)
        else:
            out.append('_%04x' % ord(c))
    return ''.join(out)


def plain_entry(spelling):
    entry = spelling[1:]
    if entry.endswith('=') and len(entry) > 1:
        entry = entry[:-1]
    return entry


class Rule:
    """One line of pages.tsv: globs on the spelling and conditions."""

    def __init__(self, where, page, total, words):
        self.where = where
        self.page = page
        self.total = total
        self.globs = [w for w in words if not w.startswith('@')]
        self.conditions = [w[1:].split('=', 1) for w in words if w.startswith('@')]

    def matches(self, row):
        if self.globs and not any(fnmatch.fnmatchcase(row.text, g) for g in self.globs):
            return False
        for key, value in self.conditions:
            if key == 'class' and value not in row.classes:
                return False
            if key == 'lang' and value not in row.languages:
                return False
            if key == 'nolang' and row.languages:
                return False
        return True


def main(argv):
    if len(argv) != 4:
        fail('usage: gen-option-urls.py OPTIONS-DATA-DIR URL-DATA-DIR OUT-SOURCE')
    options_dir, url_dir, out_path = argv[1:]
    rows = [Row(i, c) for i, (_, c) in enumerate(read_tsv(os.path.join(options_dir, 'options.tsv')))]
    if len(rows) != OPTION_COUNT:
        fail('%d option rows, expected %d' % (len(rows), OPTION_COUNT))
    by_text = {r.text: r for r in rows}

    def row_named(text, where):
        if text not in by_text:
            fail('%s: no option %s' % (where, text))
        return by_text[text]

    # Entry forms.
    entry_of = {}
    never = set()
    d_candidates = set()
    no_general = set()
    negative_range = None
    start_on_negative = False
    sibling_total = 0
    for n, cells in read_tsv(os.path.join(url_dir, 'entries.tsv')):
        kind, names = cells[0], cells[1].split()
        where = 'entries.tsv:%d' % n
        if kind == 'start-on-negative':
            start_on_negative = True
            continue
        if kind == 'siblings':
            sibling_total = int(names[0])
            continue
        if kind == 'negative-range':
            first, last, total = names
            negative_range = (row_named(first, where).index, row_named(last, where).index, int(total))
            continue
        for name in names:
            r = row_named(name, where)
            if kind == 'never':
                never.add(r.index)
            elif kind == 'd-candidate':
                d_candidates.add(r.index)
            elif kind == 'no-general':
                no_general.add(r.index)
            elif kind in ('negative', 'equals', 'second'):
                if r.index in entry_of:
                    fail('%s: %s has two entry forms' % (where, name))
                entry_of[r.index] = kind
            else:
                fail('%s: unknown kind %s' % (where, kind))

    def linkable(r):
        if r.index in never or r.text.startswith('--') or r.alias:
            return False
        if 'UNDOCUMENTED' in r.classes:
            return False
        if r.languages and r.languages <= NO_MANUAL_LANGUAGES:
            return False
        return True

    def is_d(r):
        return r.index in d_candidates or 'D' in r.languages

    def general_ok(r):
        return r.index not in no_general and r.languages != {'D'} \
            and r.languages != {'Fortran'}

    suffixes = [[None, None, None] for _ in rows]  # general, D, Fortran
    slot_of_manual = {'vorq': 0, 'vqd': 1, 'vorqfc': 2}
    page_count = {}
    page_total = {}

    def place(r, page, entry, where):
        manual = page.split('/')[0]
        if manual not in slot_of_manual:
            fail('%s: unknown manual %s' % (where, manual))
        slot = slot_of_manual[manual]
        if suffixes[r.index][slot] is not None:
            fail('%s: %s has two %s suffixes' % (where, r.text, manual))
        suffixes[r.index][slot] = '%s#index-%s' % (page, encode(entry))
        page_count[page] = page_count.get(page, 0) + 1

    # Pages and their totals.
    rules = []
    for n, cells in read_tsv(os.path.join(url_dir, 'pages.tsv')):
        where = 'pages.tsv:%d' % n
        manual, page_name = cells[0].split('/', 1)
        page = '%s/%s.html' % (manual, encode(page_name))
        total = int(cells[1])
        if page_total.setdefault(page, total) != total:
            fail('%s: %s has two totals' % (where, page))
        rules.append(Rule(where, page, total, cells[2].split() if len(cells) > 2 else []))

    # Suffixes fixed by name: the page is taken as written, the entry too.
    fixed = set()
    for n, cells in read_tsv(os.path.join(url_dir, 'fixed.tsv')):
        where = 'fixed.tsv:%d' % n
        r = row_named(cells[0], where)
        fixed.add(r.index)
        for suffix in cells[1:]:
            if suffix == '-':
                continue
            page, anchor = suffix.split('#index-')
            if page not in page_total:
                fail('%s: page %s has no total' % (where, page))
            slot = slot_of_manual[page.split('/')[0]]
            if suffixes[r.index][slot] is not None:
                fail('%s: %s named twice' % (where, r.text))
            suffixes[r.index][slot] = suffix
            page_count[page] = page_count.get(page, 0) + 1

    def entry_for(r, manual):
        kind = entry_of.get(r.index)
        if manual == 'vorq' and negative_range and kind is None and r.text.startswith('-W') \
                and negative_range[0] <= r.index <= negative_range[1]:
            kind = 'negative'
        if kind == 'negative':
            return r.text[1] + 'no-' + plain_entry(r.text)[1:]
        if kind == 'equals':
            return r.text[1:]
        if kind == 'second':
            return plain_entry(r.text) + '-1'
        return plain_entry(r.text)

    # The rules, in table order within each rule, first rule first.
    for rule in rules:
        manual = rule.page.split('/')[0]
        slot = slot_of_manual[manual]
        for r in rows:
            if page_count.get(rule.page, 0) >= rule.total:
                break
            if r.index in fixed or not linkable(r) or suffixes[r.index][slot] is not None:
                continue
            if not rule.matches(r):
                continue
            if slot == 0 and not general_ok(r):
                continue
            if slot == 1 and not is_d(r):
                continue
            place(r, rule.page, entry_for(r, manual), rule.where)

    # The negative range is limited to its known total: the rows past it
    # keep their plain entry.
    if negative_range:
        first, last, total = negative_range
        seen = 0
        for r in rows[first:last + 1]:
            s = suffixes[r.index][0]
            if s is None or r.index in fixed or r.index in entry_of or not r.text.startswith('-W'):
                continue
            seen += 1
            if seen > total:
                page = s.split('#')[0]
                suffixes[r.index][0] = '%s#index-%s' % (page, encode(plain_entry(r.text)))
        if seen < total:
            fail('the negative range holds %d rows, expected at least %d' % (seen, total))

    def rewrite_entry(r, entry):
        page = suffixes[r.index][0].split('#')[0]
        suffixes[r.index][0] = '%s#index-%s' % (page, encode(entry))

    def free_form(r):
        return suffixes[r.index][0] is not None and r.index not in fixed and r.index not in entry_of

    # Flags that start on are indexed by the form that turns them off.
    if start_on_negative:
        for r in rows:
            if free_form(r) and r.text[:2] in ('-f', '-W', '-g', '-m') and r.initial == '1' \
                    and 'JOINED' not in r.classes:
                rewrite_entry(r, r.text[1] + 'no-' + plain_entry(r.text)[1:])

    # A joined row documented on the page of its plain sibling meets the
    # sibling's entry again: a -W level keeps its '=', the others take the
    # second entry; in table order, to the known total.
    seen = 0
    for r in rows:
        if seen == sibling_total:
            break
        sibling = by_text.get(r.text[:-1])
        if not r.text.endswith('=') or not free_form(r) or sibling is None \
                or suffixes[sibling.index][0] is None \
                or suffixes[sibling.index][0].split('#')[0] != suffixes[r.index][0].split('#')[0]:
            continue
        seen += 1
        rewrite_entry(r, r.text[1:] if r.text.startswith('-W') else plain_entry(r.text) + '-1')
    if seen != sibling_total:
        fail('%d sibling rows, expected %d' % (seen, sibling_total))

    # Counts; every difference is named before the build stops.
    problems = []
    for page, total in page_total.items():
        if page_count.get(page, 0) != total:
            problems.append('page %s has %d suffixes, expected %d'
                            % (page, page_count.get(page, 0), total))
    counts = {k: 0 for k in EXPECTED}
    for r, (g, d, f) in zip(rows, suffixes):
        if not (g or d or f):
            continue
        counts['entries'] += 1
        shape = {(1, 0, 0): 'general only', (0, 1, 0): 'D only', (1, 1, 0): 'general and D',
                 (1, 0, 1): 'general and Fortran', (0, 0, 1): 'Fortran only'}.get(
                     (bool(g), bool(d), bool(f)), 'D and Fortran')
        counts[shape] += 1
        for s in (g, d, f):
            if not s:
                continue
            counts['suffixes'] += 1
            counts['manual ' + s.split('/')[0]] += 1
            if s.split('#index-')[1] == encode(plain_entry(r.text)):
                counts['plain entries'] += 1
    for key, want in EXPECTED.items():
        if counts[key] != want:
            problems.append('%s: %d, expected %d' % (key, counts[key], want))
    if problems:
        fail('\n  '.join(['the table breaks its known counts:'] + problems))

    def c_string(s):
        return 'nullptr' if s is None else '"%s"' % s

    out = ['// Generated by tools/gen-option-urls.py from tools/option-urls/; do not edit.',
           '#include "vorq/opts-urls.h"', '',
           'const option_url_row option_url_rows[OPTION_COUNT] = {']
    for r, (g, d, f) in zip(rows, suffixes):
        out.append('  {%s, %s, %s},  // %s' % (c_string(g), c_string(d), c_string(f), r.text))
    out.append('};')
    tmp = out_path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out) + '\n')
    os.replace(tmp, out_path)


if __name__ == '__main__':
    main(sys.argv)
