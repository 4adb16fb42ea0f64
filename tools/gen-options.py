#!/usr/bin/env python3
"""Generate the option table of the drivers from tools/options-data/.

usage: gen-options.py DATA-DIR OUT-HEADER OUT-SOURCE

Reads the row file (one row per spelling, byte-sorted), the enumerations,
the long-spelling rewrite map, the language names and the non-option
variables of the settings record, checks every rule and every count the
table must satisfy, and writes a header (OPT_ enumerators, the settings
record, constants) and a source file (the rows, the enumerations with their
accessor pairs, the rewrite map, the default settings image and the field
names), the rows that switch options by optimisation level and the options
that other options imply.  Any broken rule or count stops the build with a
message naming it.

OPT_ names: the spelling without its first '-', every character that is not
an ASCII letter or digit turned into '_'.  Five pairs of spellings differ
only by '-' against '=' at one place and so give one name; the row whose
spelling has the '=' keeps the name and the row with the '-' gets the name
followed by "_dash" (OPT_Wlarger_than_ is "-Wlarger-than=",
OPT_Wlarger_than__dash is "-Wlarger-than-").  Any other kind of collision
is an error.
"""

import os
import re
import sys

LANGUAGE_COUNT = 14
CLASS_BITS = {
    'PARAMS': 0x10000, 'WARNING': 0x20000, 'OPTIMIZATION': 0x40000,
    'DRIVER': 0x80000, 'TARGET': 0x100000, 'COMMON': 0x200000,
    'JOINED': 0x400000, 'SEPARATE': 0x800000, 'UNDOCUMENTED': 0x1000000,
    'NOT_RECORDED': 0x2000000,
}
PROP_BITS = {
    'DISABLED': 0x1, 'NEGATIVE_ALIAS': 0x10, 'NO_DRIVER_ARG': 0x20,
    'REJECT_DRIVER': 0x40, 'REJECT_NEGATIVE': 0x80, 'MISSING_OK': 0x100,
    'UINTEGER': 0x200, 'WIDE_VALUE': 0x400, 'TOLOWER': 0x800,
    'BYTE_SIZE': 0x1000,
}
STORE_KINDS = ['integer', 'equal', 'bit_clear', 'bit_set', 'size', 'string',
               'enum', 'deferred']
NO_VALUE_OFFSET = 0xFFFF

# Every count the table is known to satisfy.  The build fails when the data
# drifts from any of them.
EXPECTED = {
    'rows': 2190,
    'enumerations': 69,
    'class PARAMS': 304, 'class WARNING': 456, 'class OPTIMIZATION': 537,
    'class DRIVER': 248, 'class TARGET': 46, 'class COMMON': 1033,
    'class JOINED': 672, 'class SEPARATE': 87, 'class UNDOCUMENTED': 49,
    'class NOT_RECORDED': 1,
    'driver rows also COMMON': 77, 'driver rows with a language': 26,
    'driver aliases': 68,
    'prop DISABLED': 1, 'prop NEGATIVE_ALIAS': 1, 'prop NO_DRIVER_ARG': 7,
    'prop REJECT_DRIVER': 4, 'prop REJECT_NEGATIVE': 342,
    'prop MISSING_OK': 36, 'prop UINTEGER': 359, 'prop WIDE_VALUE': 7,
    'prop TOLOWER': 5, 'prop BYTE_SIZE': 6,
    'help text null': 293, 'missing-argument messages': 49,
    'warning texts': 1,
    'negation chains': 1198, 'plain rows negated by themselves': 1126,
    'joined rows negated by themselves': 51,
    'rows with a variable': 1464, 'rows with a range': 136,
    'store integer': 1753, 'store equal': 63, 'store bit_clear': 1,
    'store bit_set': 3, 'store size': 6, 'store string': 271,
    'store enum': 72, 'store deferred': 21,
    'aliases of the ignored code': 45, 'aliases of the removed code': 57,
    'variables starting nonzero': 655,
    'spelling map rows': 18, 'non-option variables': 53,
}

# The optimisation-level rows: conditions by name and how many rows each has.
LEVEL_CONDITIONS = {
    'ALL': 1, '0_ONLY': 2, '1_PLUS': 3, '1_PLUS_SPEED_ONLY': 4,
    '1_PLUS_NOT_DEBUG': 5, '2_PLUS': 6, '2_PLUS_SPEED_ONLY': 7, '3_PLUS': 8,
    '3_PLUS_AND_SIZE': 9, 'SIZE': 10, 'FAST': 11,
}
LEVEL_ROWS = {'1_PLUS': 28, '1_PLUS_NOT_DEBUG': 13, '2_PLUS': 36,
              '2_PLUS_SPEED_ONLY': 10, '3_PLUS': 18, 'FAST': 3}
IMPLIED_VALUE_RULES = {'v': 'IMPLIED_VALUE_TRIGGER',
                       'unused-and-extra': 'IMPLIED_VALUE_UNUSED_AND_EXTRA'}
IMPLICATION_ROWS = 36

CYCLES = [
    ['-Qn', '-Qy'],
    ['-cpp', '-nocpp'],
    ['-fPIC', '-fPIE', '-fpic', '-fpie'],
    ['-fuse-ld=vqbd', '-fuse-ld=vqgd'],
    ['-gxel-pubnames', '-gno-pubnames', '-gpubnames'],
    ['-no-pie', '-shared', '-static-pie', '-pie'],
]

# The floating-point options a language front end may fix itself, in the
# order of their marks in fixed_by_front_end.
FIXED_BY_FRONT_END = [
    '-fassociative-math', '-fcx-limited-range', '-fexcess-precision=',
    '-ffinite-math-only', '-fmath-errno', '-freciprocal-math', '-frounding-math',
    '-fsignaling-nans', '-fsigned-zeros', '-ftrapping-math',
    '-funsafe-math-optimizations',
]

# Rows the decoder expands into other options before any handler sees them.
EXPANDED_BY_DECODER = {'-fdiagnostics-plain-output'}


class Failure(Exception):
    pass


def fail(msg):
    raise Failure(msg)


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            n = text[i + 1]
            out.append({'t': '\t', 'n': '\n', '\\': '\\'}.get(n, '\\' + n))
            i += 2
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def read_tsv(path, columns):
    rows = []
    with open(path, encoding='utf-8') as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            cells = line.split('\t')
            if len(cells) != columns:
                fail('%s:%d: %d cells, expected %d'
                     % (path, lineno, len(cells), columns))
            rows.append(cells)
    return rows


def c_string(text):
    if text is None:
        return 'nullptr'
    out = ['"']
    for b in text.encode('utf-8'):
        ch = chr(b)
        if ch in '"\\':
            out.append('\\' + ch)
        elif ch == '\t':
            out.append('\\t')
        elif ch == '\n':
            out.append('\\n')
        elif 32 <= b < 127 and ch != '?':
            out.append(ch)
        else:
            out.append('\\%03o' % b)
    out.append('"')
    return ''.join(out)


def opt_name(spelling):
    return 'OPT_' + ''.join(c if (c.isascii() and c.isalnum()) else '_'
                            for c in spelling[1:])


class Row:
    pass


def load(data_dir):
    languages = read_tsv(os.path.join(data_dir, 'languages.tsv'), 2)
    if [int(b) for b, _ in languages] != list(range(LANGUAGE_COUNT)):
        fail('languages.tsv: bits must be 0 to %d in order' % (LANGUAGE_COUNT - 1))
    lang_bit = {name: int(b) for b, name in languages}

    rows = []
    for cells in read_tsv(os.path.join(data_dir, 'options.tsv'), 18):
        r = Row()
        (text, langs, classes, props, alias, aarg, narg, neg, store, sval,
         var, init, enum, rng, miss, warn, help_text, given) = cells
        r.text = unescape(text)
        r.langs = [x for x in langs.split(',') if x]
        for x in r.langs:
            if x not in lang_bit:
                fail('%s: unknown language %s' % (r.text, x))
        r.classes = [x for x in classes.split(',') if x]
        r.props = [x for x in props.split(',') if x]
        for x in r.classes:
            if x not in CLASS_BITS:
                fail('%s: unknown class %s' % (r.text, x))
        for x in r.props:
            if x not in PROP_BITS:
                fail('%s: unknown property %s' % (r.text, x))
        r.class_flags = sum(1 << lang_bit[x] for x in set(r.langs)) | \
            sum(CLASS_BITS[x] for x in set(r.classes))
        r.prop_bits = sum(PROP_BITS[x] for x in set(r.props))
        r.alias = unescape(alias) if alias else None
        r.aarg = unescape(aarg) if aarg else None
        r.narg = unescape(narg) if narg else None
        r.neg = unescape(neg) if neg else None
        if store not in STORE_KINDS:
            fail('%s: unknown store kind %s' % (r.text, store))
        r.store = store
        r.sval = int(sval)
        r.var = var or None
        r.init = int(init) if init else 0
        if init and not var:
            fail('%s: an initial value without a variable' % r.text)
        r.enum = int(enum) if enum else None
        if rng:
            lo, hi = rng.split('..')
            r.range = (int(lo), int(hi))
        else:
            r.range = None
        r.miss = unescape(miss) if miss else None
        r.warn = unescape(warn) if warn else None
        r.help = unescape(help_text) if help_text else None
        r.given = set(x for x in given.split(',') if x)
        rows.append(r)

    enums = []
    for idx, opts, head, unk in read_tsv(os.path.join(data_dir, 'enums.tsv'), 4):
        enums.append({'index': int(idx), 'options': opts.split(','),
                      'heading': unescape(head) if head else None,
                      'unknown': unescape(unk) if unk else None,
                      'values': []})
    if [e['index'] for e in enums] != list(range(len(enums))):
        fail('enums.tsv: enumerations must be numbered 0 up in order')
    for idx, text, value, setno in read_tsv(
            os.path.join(data_dir, 'enum-values.tsv'), 4):
        i = int(idx)
        if i >= len(enums):
            fail('enum-values.tsv: no enumeration %d' % i)
        enums[i]['values'].append((text, int(value), int(setno) if setno else 0))

    spelling_map = []
    for sp, second, repl, more, negated in read_tsv(
            os.path.join(data_dir, 'spelling-map.tsv'), 5):
        if second == '':
            second = None
        elif len(second) >= 2 and second[0] == '"' and second[-1] == '"':
            second = second[1:-1]
        else:
            fail('spelling-map.tsv: second word %r must be quoted' % second)
        spelling_map.append((sp, second, repl, int(more), int(negated)))

    fields = read_tsv(os.path.join(data_dir, 'settings-fields.tsv'), 2)
    rules = {
        'levels': read_tsv(os.path.join(data_dir, 'opt-levels.tsv'), 4),
        'implications': read_tsv(os.path.join(data_dir, 'implications.tsv'), 3),
        'statements': read_tsv(os.path.join(data_dir, 'statements.tsv'), 4),
    }
    return [name for _, name in languages], rows, enums, spelling_map, fields, rules


def check_and_link(rows, enums, spelling_map, fields):
    count = len(rows)
    index = {}
    for i, r in enumerate(rows):
        if r.text in index:
            fail('duplicate spelling %s' % r.text)
        index[r.text] = i
        if not r.text.startswith('-') or len(r.text) < 2:
            fail('%r: a spelling starts with "-" and has more after it' % r.text)
        if len(r.text) - 1 > 255:
            fail('%s: spelling too long' % r.text)
    for a, b in zip(rows, rows[1:]):
        if not a.text.encode() < b.text.encode():
            fail('rows out of byte order: %s before %s' % (a.text, b.text))

    def has(r, cls):
        return bool(r.class_flags & CLASS_BITS[cls])

    def prop(r, p):
        return bool(r.prop_bits & PROP_BITS[p])

    # Prefix chain: the longest other spelling that is a prefix and takes a
    # joined argument.
    for i, r in enumerate(rows):
        r.shorter = count
        for n in range(len(r.text) - 1, 0, -1):
            j = index.get(r.text[:n])
            if j is not None and has(rows[j], 'JOINED'):
                r.shorter = j
                break

    # Aliases.
    special = {'IGNORED': count + 2, 'REMOVED': count + 3}
    for r in rows:
        if r.alias is None:
            r.alias_index = count
        elif r.alias in special:
            r.alias_index = special[r.alias]
            if r.aarg is not None or r.narg is not None:
                fail('%s: an ignored or removed option takes no alias arguments'
                     % r.text)
        elif r.alias in index:
            r.alias_index = index[r.alias]
        else:
            fail('%s: alias of unknown spelling %s' % (r.text, r.alias))
    for r in rows:
        if r.alias_index < count:
            t = rows[r.alias_index]
            if t.alias is not None:
                fail('%s: alias target %s is itself an alias' % (r.text, t.text))
            if r.narg is not None and r.aarg is None:
                fail('%s: a negated alias argument needs a positive one' % r.text)
            if r.aarg is not None:
                if has(r, 'JOINED') or has(r, 'SEPARATE'):
                    fail('%s: alias arguments on a row that takes an argument'
                         % r.text)
                if prop(r, 'NEGATIVE_ALIAS'):
                    fail('%s: alias arguments with a negative alias' % r.text)
                if not (has(t, 'JOINED') or has(t, 'SEPARATE')):
                    fail('%s: alias argument for %s, which takes none'
                         % (r.text, t.text))
        elif r.aarg is not None or r.narg is not None:
            fail('%s: alias arguments without an alias' % r.text)

    # Negation chains.
    for r in rows:
        if r.neg is None:
            r.neg_index = -1
        elif r.neg == 'self':
            r.neg_index = index[r.text]
        elif r.neg in index:
            r.neg_index = index[r.neg]
        else:
            fail('%s: negation by unknown spelling %s' % (r.text, r.neg))
    self_ok = {'-march=', '-mcpu=', '-mtune='}
    for i, r in enumerate(rows):
        can_negate = r.text[:2] in ('-W', '-f', '-g', '-m') and \
            not prop(r, 'REJECT_NEGATIVE')
        if r.neg_index == i and not can_negate and r.text not in self_ok:
            fail('%s: negated by itself but has no "no-" form' % r.text)
        if can_negate and r.neg_index != i and \
                not any(r.text in c for c in CYCLES):
            fail('%s: has a "no-" form but is not negated by itself' % r.text)
    for cycle in CYCLES:
        for k, s in enumerate(cycle):
            want = index[cycle[(k + 1) % len(cycle)]]
            if rows[index[s]].neg_index != want:
                fail('%s: negation cycle broken' % s)
    if rows[index['-cpp=']].neg_index != index['-nocpp']:
        fail('-cpp=: must be negated by -nocpp')
    for i, r in enumerate(rows):
        if r.neg_index >= 0 and r.neg_index != i and \
                not any(r.text in c for c in CYCLES) and r.text != '-cpp=':
            fail('%s: negated by another row outside the known cycles' % r.text)

    # Enumerations.
    used = {}
    for i, r in enumerate(rows):
        if r.store == 'enum':
            if r.enum is None:
                fail('%s: store_enum without an enumeration' % r.text)
            if r.enum >= len(enums):
                fail('%s: no enumeration %d' % (r.text, r.enum))
            used.setdefault(r.enum, []).append(r.text)
            vals = enums[r.enum]['values']
            sets = [v[2] for v in vals]
            if r.sval == 0:
                if any(sets):
                    fail('%s: plain enumeration with set numbers' % r.text)
            elif r.sval == 1:
                if not all(1 <= s <= 64 for s in sets):
                    fail('%s: list enumeration needs set numbers 1 to 64' % r.text)
            elif r.sval == 2:
                if any(sets) or any(v[1] <= 0 or v[1] & (v[1] - 1) for v in vals):
                    fail('%s: bit-list values must be single bits without sets'
                         % r.text)
            else:
                fail('%s: enumeration list kind %d' % (r.text, r.sval))
        elif r.enum is not None:
            fail('%s: enumeration on a row that is not store_enum' % r.text)
    for e in enums:
        if sorted(used.get(e['index'], [])) != sorted(e['options']):
            fail('enumeration %d: used by %s, listed for %s'
                 % (e['index'], used.get(e['index']), e['options']))
        if not e['values']:
            fail('enumeration %d has no values' % e['index'])
    bit_list = [r.text for r in rows if r.store == 'enum' and r.sval == 2]
    if bit_list != ['-fsanitize-coverage=']:
        fail('only -fsanitize-coverage= is a list of single bits, got %s' % bit_list)

    # Remapping prefixes.
    lang_mask = (1 << LANGUAGE_COUNT) - 1
    remap = [r.text for r in rows
             if has(r, 'JOINED') and has(r, 'UNDOCUMENTED')
             and not r.class_flags & (lang_mask | CLASS_BITS['DRIVER']
                                      | CLASS_BITS['TARGET'] | CLASS_BITS['COMMON'])]
    if remap != ['-gno-']:
        fail('the only remapping prefix must be -gno-, got %s' % remap)

    # Store kinds and variables.
    var_type = {}
    for r in rows:
        if r.store in ('bit_set', 'bit_clear', 'equal') and r.var is None:
            fail('%s: %s needs a variable' % (r.text, r.store))
        if r.store == 'deferred' and r.var != 'deferred_options':
            fail('%s: deferred options share deferred_options' % r.text)
        if r.var is None:
            continue
        if r.store == 'string':
            t = 'string'
        elif r.store == 'deferred':
            t = 'pointer'
        elif prop(r, 'WIDE_VALUE') or r.store in ('bit_set', 'bit_clear') \
                and r.var != 'target_flags':
            t = 'wide'
        else:
            t = 'int'
        if r.store in ('string', 'deferred') and r.init:
            fail('%s: a pointer variable starts null' % r.text)
        old = var_type.get(r.var)
        if old is not None and old[0] != t:
            fail('%s: variable %s used as %s and %s' % (r.text, r.var, old[0], t))
        if old is not None and old[1] != r.init:
            fail('%s: variable %s starts at %d and %d' % (r.text, r.var, old[1], r.init))
        var_type[r.var] = (t, r.init)
    for r in rows:
        if r.store in ('bit_set', 'bit_clear') and r.var != 'target_flags':
            fail('%s: bit kinds act on target_flags' % r.text)
    field_names = [name for name, _ in fields]
    if len(set(field_names)) != len(field_names):
        fail('settings-fields.tsv: duplicate field')
    for name, t in fields:
        if field_type(t) is None:
            fail('settings-fields.tsv: %s has unknown type %s' % (name, t))
        if name in var_type and name != 'target_flags':
            fail('settings-fields.tsv: %s is an option variable' % name)
    for name in FIXED_BY_FRONT_END:
        if name not in index:
            fail('fixed_by_front_end: no option %s' % name)
    for r in rows:
        if r.range is not None:
            if r.range[1] == -1 or r.range[0] > r.range[1]:
                fail('%s: bad range %s' % (r.text, r.range))
            if not prop(r, 'UINTEGER'):
                fail('%s: a range needs an integer argument' % r.text)

    # OPT_ names.
    names = {}
    for i, r in enumerate(rows):
        names.setdefault(opt_name(r.text), []).append(i)
    for name, idxs in names.items():
        if len(idxs) == 1:
            rows[idxs[0]].opt = name
            continue
        if len(idxs) != 2:
            fail('%s: %d spellings collide' % (name, len(idxs)))
        a, b = rows[idxs[0]].text, rows[idxs[1]].text
        diff = [k for k in range(len(a)) if a[k] != b[k]]
        if len(a) != len(b) or len(diff) != 1 or {a[diff[0]], b[diff[0]]} != {'-', '='}:
            fail('%s: collision of %s and %s is not a "-"/"=" pair' % (name, a, b))
        for k in idxs:
            dash = rows[k].text[diff[0]] == '-'
            rows[k].opt = name + '_dash' if dash else name
    if len(set(r.opt for r in rows)) != len(rows):
        fail('OPT_ names are not unique')

    # Counts.
    got = {
        'rows': len(rows),
        'enumerations': len(enums),
        'driver rows also COMMON': sum(1 for r in rows if has(r, 'DRIVER') and has(r, 'COMMON')),
        'driver rows with a language': sum(1 for r in rows if has(r, 'DRIVER') and r.class_flags & lang_mask),
        'driver aliases': sum(1 for r in rows if has(r, 'DRIVER') and r.alias is not None),
        'help text null': sum(1 for r in rows if r.help is None),
        'missing-argument messages': sum(1 for r in rows if r.miss is not None),
        'warning texts': sum(1 for r in rows if r.warn is not None),
        'negation chains': sum(1 for r in rows if r.neg_index >= 0),
        'plain rows negated by themselves': sum(1 for i, r in enumerate(rows) if r.neg_index == i and not has(r, 'JOINED')),
        'joined rows negated by themselves': sum(1 for i, r in enumerate(rows) if r.neg_index == i and has(r, 'JOINED') and r.text not in self_ok),
        'rows with a variable': sum(1 for r in rows if r.var is not None),
        'rows with a range': sum(1 for r in rows if r.range is not None),
        'aliases of the ignored code': sum(1 for r in rows if r.alias == 'IGNORED'),
        'aliases of the removed code': sum(1 for r in rows if r.alias == 'REMOVED'),
        'variables starting nonzero': sum(1 for t in var_type.values() if t[1] != 0),
        'spelling map rows': len(spelling_map),
        'non-option variables': len(fields),
    }
    for c in CLASS_BITS:
        got['class ' + c] = sum(1 for r in rows if has(r, c))
    for p in PROP_BITS:
        got['prop ' + p] = sum(1 for r in rows if prop(r, p))
    for k in STORE_KINDS:
        got['store ' + k] = sum(1 for r in rows if r.store == k)
    bad = ['%s: %d, expected %d' % (k, got[k], v) for k, v in EXPECTED.items()
           if got[k] != v]
    return var_type, bad


def check_rules(rows, enums, rules):
    """Resolves the level and implication rows to option indices and checks
    that each can do what it says: the level rows by condition counts and
    enumeration values, the implications by variables (an implied option is
    only written while its explicit mark is 0, so it needs one)."""
    index = {r.text: i for i, r in enumerate(rows)}

    def lookup(spelling, where):
        if spelling not in index:
            fail('%s: unknown spelling %s' % (where, spelling))
        return index[spelling]

    levels = []
    per_condition = {}
    seen = set()
    for cond, spelling, value, value_name in rules['levels']:
        where = 'opt-levels.tsv %s' % spelling
        if cond not in LEVEL_CONDITIONS:
            fail('%s: unknown condition %s' % (where, cond))
        i = lookup(spelling, where)
        r = rows[i]
        if (cond, spelling) in seen:
            fail('%s: listed twice under %s' % (where, cond))
        seen.add((cond, spelling))
        v = int(value)
        if r.store == 'enum':
            named = [t for t, val, _ in enums[r.enum]['values'] if val == v]
            if value_name not in named:
                fail('%s: value %d is %s in its enumeration, not %r'
                     % (where, v, named, value_name))
        elif value_name:
            fail('%s: a value name for an option that is not enumerated' % where)
        if spelling.startswith('--param=') and r.store != 'integer':
            fail('%s: a parameter row needs an integer store' % where)
        per_condition[cond] = per_condition.get(cond, 0) + 1
        levels.append((cond, r.opt, v))
    if per_condition != LEVEL_ROWS:
        fail('opt-levels.tsv: rows per condition %s, expected %s'
             % (per_condition, LEVEL_ROWS))

    implications = []
    for trigger, implied, rule in rules['implications']:
        where = 'implications.tsv %s -> %s' % (trigger, implied)
        t = rows[lookup(trigger, where)]
        m = rows[lookup(implied, where)]
        if rule not in IMPLIED_VALUE_RULES:
            fail('%s: unknown value rule %s' % (where, rule))
        if t.class_flags & CLASS_BITS['DRIVER']:
            fail('%s: a driver option never triggers implications' % where)
        if m.var is None or m.store != 'integer':
            fail('%s: the implied option needs an integer variable' % where)
        if rule == 'unused-and-extra':
            for needed in ('-Wunused', '-Wextra'):
                if rows[index[needed]].var is None:
                    fail('%s: %s needs a variable' % (where, needed))
        implications.append((t.opt, m.opt, IMPLIED_VALUE_RULES[rule]))
    if len(implications) != IMPLICATION_ROWS:
        fail('implications.tsv: %d rows, expected %d'
             % (len(implications), IMPLICATION_ROWS))
    return levels, implications


STATEMENT_ATTRIBUTES = (
    'languages', 'classes', 'class', 'no-class', 'properties', 'property',
    'no-property', 'form', 'alias', 'alias_arg', 'neg_alias_arg', 'negation',
    'store', 'store_value', 'variable', 'initial', 'enum', 'range',
    'missing_arg', 'warning', 'prefix', 'acted-on', 'language', 'no-language',
    'enum_value', 'unknown_message',
)


def check_statements(rows, langs, enums, statements):
    """Checks every statement the design makes about a named option against
    its row (statements.tsv: spelling, attribute, stated value, wording), and
    that every row a handler reaches can give what the handler reads: a
    common row that no handler acts on by name keeps its value only in its
    variable, so it must have one.  Returns what does not hold."""
    index = {r.text: i for i, r in enumerate(rows)}
    count = len(rows)
    broken = []

    def names(flags, table):
        return set(n for n, bit in table.items() if flags & bit)

    def row_langs(r):
        return set(langs[b] for b in range(len(langs)) if r.class_flags & (1 << b))

    def spelled(set_):
        return ','.join(sorted(set_)) or '(none)'

    def listed(value):
        return set(x for x in value.split(',') if x)

    def alias_of(r):
        if r.alias_index == count:
            return ''
        if r.alias_index == count + 2:
            return 'IGNORED'
        if r.alias_index == count + 3:
            return 'REMOVED'
        return rows[r.alias_index].text

    def negation_of(r, i):
        if r.neg_index < 0:
            return ''
        return 'self' if r.neg_index == i else rows[r.neg_index].text

    def form_of(r):
        return {(False, False): '', (True, False): 'J', (False, True): 'S',
                (True, True): 'JS'}[(bool(r.class_flags & CLASS_BITS['JOINED']),
                                     bool(r.class_flags & CLASS_BITS['SEPARATE']))]

    def variable_of(r):
        if r.var is None:
            return 'none'
        return r.var

    acted_on = set()
    for lineno, (spelling, attr, value, wording) in enumerate(statements, 1):
        where = 'statements.tsv row %d: %s' % (lineno, spelling)
        if attr not in STATEMENT_ATTRIBUTES:
            fail('%s: unknown attribute %s' % (where, attr))
        if not wording:
            fail('%s: a statement needs its wording' % where)
        if spelling not in index:
            fail('%s: no such option' % where)
        i = index[spelling]
        r = rows[i]
        value = unescape(value)
        classes = names(r.class_flags, CLASS_BITS)
        props = names(r.prop_bits, PROP_BITS)
        got = None
        if attr == 'languages':
            ok, got = row_langs(r) == listed(value), spelled(row_langs(r))
        elif attr in ('language', 'no-language'):
            if value not in langs:
                fail('%s: unknown language %s' % (where, value))
            ok = (value in row_langs(r)) == (attr == 'language')
            got = spelled(row_langs(r))
        elif attr == 'classes':
            ok, got = classes == listed(value), spelled(classes)
        elif attr in ('class', 'no-class'):
            if value not in CLASS_BITS:
                fail('%s: unknown class %s' % (where, value))
            ok, got = (value in classes) == (attr == 'class'), spelled(classes)
        elif attr == 'properties':
            ok, got = props == listed(value), spelled(props)
        elif attr in ('property', 'no-property'):
            if value not in PROP_BITS:
                fail('%s: unknown property %s' % (where, value))
            ok, got = (value in props) == (attr == 'property'), spelled(props)
        elif attr == 'form':
            ok, got = form_of(r) == value, form_of(r) or '(none)'
        elif attr == 'alias':
            ok, got = alias_of(r) == value, alias_of(r) or '(none)'
        elif attr == 'alias_arg':
            ok, got = r.aarg == value, r.aarg
        elif attr == 'neg_alias_arg':
            ok, got = r.narg == value, r.narg
        elif attr == 'negation':
            ok, got = negation_of(r, i) == value, negation_of(r, i) or '(none)'
        elif attr == 'store':
            ok, got = r.store == value, r.store
        elif attr == 'store_value':
            ok, got = r.sval == int(value), r.sval
        elif attr == 'variable':
            if value == 'yes':
                ok = r.var is not None
            elif value.startswith('='):
                ok = r.var == value[1:]
            else:
                ok = variable_of(r) == value
            got = variable_of(r)
        elif attr == 'initial':
            ok, got = r.var is not None and r.init == int(value), \
                r.init if r.var is not None else 'no variable'
        elif attr == 'enum':
            ok, got = r.enum == int(value), r.enum
        elif attr in ('enum_value', 'unknown_message'):
            if r.enum is None:
                ok, got = False, 'no enumeration'
            elif attr == 'enum_value':
                text, _, number = value.rpartition('=')
                values = enums[r.enum]['values']
                ok = any(t == text and v == int(number) for t, v, _ in values)
                got = ' '.join('%s=%d' % (t, v) for t, v, _ in values)
            else:
                unknown = enums[r.enum]['unknown'] or ''
                ok, got = unknown == value, unknown or '(none)'
        elif attr == 'range':
            want = tuple(int(x) for x in value.split('..'))
            ok, got = r.range == want, r.range
        elif attr == 'missing_arg':
            ok, got = r.miss == value, r.miss
        elif attr == 'warning':
            ok, got = r.warn == value, r.warn
        elif attr == 'prefix':
            ok = r.shorter < count and rows[r.shorter].text == value
            got = rows[r.shorter].text if r.shorter < count else '(none)'
        else:
            if value not in ('common', 'driver'):
                fail('%s: acted on by an unknown handler %s' % (where, value))
            acted_on.add(spelling)
            # A handler meets an alias only as its target.
            ok, got = r.alias is None, 'an alias of %s' % alias_of(r)
        if not ok:
            broken.append('%s: %s is %r, the row has %r\n    stated: %s'
                          % (where, attr, value, got, wording))

    for r in rows:
        if r.class_flags & CLASS_BITS['COMMON'] and r.alias is None and r.var is None \
                and r.text not in acted_on and r.text not in EXPANDED_BY_DECODER:
            broken.append('%s: a common row without a variable reaches the common '
                          'handler, which only stores' % r.text)
    return broken


def c_type(t):
    return {'int': 'int', 'wide': 'int64_t', 'string': 'const char *',
            'pointer': 'void *'}[t]


def field_type(t):
    """(type, element count or None, initial value) of a settings-fields.tsv
    type: TYPE, TYPE[COUNT] or either with =INITIAL (int fields only)."""
    m = re.fullmatch(r'(int|wide|string|pointer)(?:\[([1-9][0-9]*)\])?(?:=(-?[0-9]+))?', t)
    if not m or (m.group(3) is not None and m.group(1) != 'int'):
        return None
    count = int(m.group(2)) if m.group(2) else None
    return m.group(1), count, int(m.group(3)) if m.group(3) else 0


def emit(langs, rows, enums, spelling_map, fields, var_type, levels, implications,
         header, source):
    count = len(rows)
    # Record layout: the option variables in order of first use, then the
    # non-option variables in their listed order (so their offsets rise).
    field_names = [name for name, _ in fields]
    order = []
    for r in rows:
        if r.var is not None and r.var not in order and r.var not in field_names:
            order.append(r.var)
    members = [(v, var_type[v][0], None, var_type[v][1]) for v in order]
    for name, t in fields:
        base, n, init = field_type(t)
        members.append((name, base, n, var_type.get(name, (base, init))[1]))

    h = []
    h.append('// Generated by tools/gen-options.py from tools/options-data; do not edit.')
    h.append('#ifndef VORQ_OPTIONS_TABLE_H')
    h.append('#define VORQ_OPTIONS_TABLE_H')
    h.append('')
    h.append('#include <cstdint>')
    h.append('')
    h.append('enum opt_code : unsigned {')
    for i, r in enumerate(rows):
        h.append('  %s = %d, // %s' % (r.opt, i, r.text))
    h.append('};')
    h.append('')
    h.append('constexpr unsigned OPTION_COUNT = %d;' % count)
    h.append('constexpr unsigned OPTION_CODE_UNKNOWN = %d;' % (count + 1))
    h.append('constexpr unsigned OPTION_CODE_IGNORED = %d;' % (count + 2))
    h.append('constexpr unsigned OPTION_CODE_REMOVED = %d;' % (count + 3))
    h.append('constexpr unsigned OPTION_CODE_PROGRAM_NAME = %d;' % (count + 4))
    h.append('constexpr unsigned OPTION_CODE_INPUT_FILE = %d;' % (count + 5))
    h.append('constexpr unsigned OPTION_LANGUAGE_COUNT = %d;' % len(langs))
    h.append('constexpr unsigned OPTION_ENUM_COUNT = %d;' % len(enums))
    h.append('constexpr unsigned OPTION_SPELLING_MAP_COUNT = %d;' % len(spelling_map))
    h.append('constexpr unsigned OPTION_IMPLICATION_COUNT = %d;' % len(implications))
    h.append('constexpr unsigned OPT_LEVEL_TABLE_ROWS = %d;' % len(levels))
    h.append('')
    for b, name in enumerate(langs):
        h.append('constexpr unsigned CL_%s = 0x%x;' % (
            ''.join(c if c.isalnum() else '_' for c in name.replace('++', 'XX')), 1 << b))
    h.append('')
    h.append('// Marks of fixed_by_front_end, by the option each guards.')
    h.append('enum fixed_mark : unsigned {')
    for k, name in enumerate(FIXED_BY_FRONT_END):
        h.append('  %s = %d,' % (opt_name(name).replace('OPT_', 'FIXED_', 1), k))
    h.append('};')
    h.append('')
    h.append('// Every option variable of the run, reached by value_offset.')
    h.append('struct option_settings {')
    for name, t, n, _ in members:
        h.append('  %s %s%s;' % (c_type(t), name, '[%d]' % n if n else ''))
    h.append('  // Set by a language front end that fixed a floating-point flag itself.')
    h.append('  unsigned char fixed_by_front_end[%d];' % len(FIXED_BY_FRONT_END))
    h.append('};')
    h.append('')
    h.append('#endif')

    s = []
    s.append('// Generated by tools/gen-options.py from tools/options-data; do not edit.')
    s.append('#include "vorq/options.h"')
    s.append('#include "vorq/opts-levels.h"')
    s.append('')
    s.append('#include <cstddef>')
    s.append('')
    s.append('namespace {')
    for e in enums:
        i = e['index']
        s.append('void set_enum_%d(void *var, int value) { *static_cast<int *>(var) = value; }' % i)
        s.append('int get_enum_%d(const void *var) { return *static_cast<const int *>(var); }' % i)
        s.append('const option_enum_value enum_values_%d[] = {' % i)
        for text, value, setno in e['values']:
            s.append('  {%s, %d, 0x%x},' % (c_string(text), value, setno << 2))
        s.append('  {nullptr, 0, 0},')
        s.append('};')
    s.append('} // namespace')
    s.append('')
    s.append('const option_enum option_enums[%d] = {' % len(enums))
    for e in enums:
        i = e['index']
        s.append('  {%s, %s, enum_values_%d, sizeof(int), set_enum_%d, get_enum_%d},'
                 % (c_string(e['heading']), c_string(e['unknown']), i, i, i))
    s.append('};')
    s.append('')
    s.append('const char *const option_language_names[%d] = {' % (len(langs) + 1))
    for name in langs:
        s.append('  %s,' % c_string(name))
    s.append('  nullptr,')
    s.append('};')
    s.append('')
    s.append('const option_spelling_rewrite option_spelling_map[%d] = {' % len(spelling_map))
    for sp, second, repl, more, negated in spelling_map:
        s.append('  {%s, %s, %s, %d, %d},' % (c_string(sp), c_string(second),
                                            c_string(repl), more, negated))
    s.append('};')
    s.append('')
    s.append('const settings_field_name settings_field_names[%d] = {' % (len(fields) + 1))
    for name, _ in fields:
        s.append('  {%s, offsetof(option_settings, %s)},' % (c_string(name), name))
    s.append('  {nullptr, 0xFFFF},')
    s.append('};')
    s.append('')
    s.append('const option_settings default_settings = {')
    for name, t, n, init in members:
        value = 'nullptr' if t in ('string', 'pointer') else '%d' % init
        if n:
            value = '{%s}' % ', '.join([value] * n)
        s.append('  .%s = %s,' % (name, value))
    s.append('  .fixed_by_front_end = {},')
    s.append('};')
    s.append('static_assert(sizeof(option_settings) < 0xFFFF, "value offsets are 16 bits");')
    s.append('')
    kind = {k: 'store_' + k for k in STORE_KINDS}
    s.append('const option_descriptor option_table[OPTION_COUNT] = {')
    for i, r in enumerate(rows):
        offset = 'offsetof(option_settings, %s)' % r.var if r.var else '0xFFFF'
        enum_index = r.enum if r.enum is not None else 0
        lo, hi = r.range if r.range else (0, -1)
        s.append('  /* %d */ {%s, %s, %s, %s, %s, %s, %d, %d, %d, %d, 0x%x, 0x%x, %s, %d, %s, %dLL, %d, %d},'
                 % (i, c_string(r.text), c_string(r.help), c_string(r.miss),
                    c_string(r.warn), c_string(r.aarg), c_string(r.narg),
                    r.alias_index, r.shorter, len(r.text) - 1, r.neg_index,
                    r.class_flags, r.prop_bits, offset, enum_index,
                    kind[r.store], r.sval, lo, hi))
    s.append('};')
    s.append('')
    s.append('const opt_level_rule opt_level_table[OPT_LEVEL_TABLE_ROWS + 1] = {')
    for cond, opt, value in levels:
        s.append('  {OPT_LEVELS_%s, %s, nullptr, %d},' % (cond, opt, value))
    s.append('  {OPT_LEVELS_NONE, 0, nullptr, 0},')
    s.append('};')
    s.append('')
    s.append('const option_implication option_implications[OPTION_IMPLICATION_COUNT] = {')
    for trigger, implied, rule in implications:
        s.append('  {%s, %s, %s},' % (trigger, implied, rule))
    s.append('};')
    s.append('')

    for path, lines in ((header, h), (source, s)):
        tmp = path + '.tmp'
        with open(tmp, 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')
        os.replace(tmp, path)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write('usage: gen-options.py DATA-DIR OUT-HEADER OUT-SOURCE\n')
        return 2
    try:
        langs, rows, enums, spelling_map, fields, rules = load(argv[1])
        var_type, count_problems = check_and_link(rows, enums, spelling_map, fields)
        # A broken statement names the row and the design's words, so it is
        # reported first; a total only says that some row moved.
        broken = check_statements(rows, langs, enums, rules['statements'])
        problems = []
        if broken:
            problems.append('%d statements about options do not hold:\n  %s'
                            % (len(broken), '\n  '.join(broken)))
        if count_problems:
            problems.append('counts differ:\n  ' + '\n  '.join(count_problems))
        if problems:
            fail('\n'.join(problems))
        levels, implications = check_rules(rows, enums, rules)
        emit(langs, rows, enums, spelling_map, fields, var_type, levels, implications,
             argv[2], argv[3])
    except Failure as e:
        sys.stderr.write('gen-options.py: error: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
