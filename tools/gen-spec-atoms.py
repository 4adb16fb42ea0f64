#!/usr/bin/env python3
"""Generate the switch atoms of the built-in specs.

usage: gen-spec-atoms.py SPECS-DEF ASM-CPU-DEF LINK-DEF COMPILERS-DEF OUT-SOURCE

Every run of the driver checks each saved switch against the atoms of the
%{...}, %<..., %W{...} and %@{...} constructs of every spec text.  The
built-in texts are known when the driver is built, so their atoms are
collected here once: the output lists each distinct atom (name and whether
it ends in '*'), sorted, with the texts it occurs in.  Texts are numbered:
the named built-in specs in the order of SPECS-DEF, then the extra
assembler CPU spec, then the link command, then two per compiler row (its
spec, then its preprocessor spec).

The scan below walks a text exactly as the driver's validation does; a
test compares the two on every built-in text.
"""

import re
import sys

ESCAPES = {'n': '\n', 't': '\t', '\\': '\\', '"': '"', "'": "'", '0': '\0'}


def unescape(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == '\\':
            nxt = body[i + 1]
            if nxt not in ESCAPES:
                sys.exit(f'gen-spec-atoms: unknown escape \\{nxt}')
            out.append(ESCAPES[nxt])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


# One C string literal, or several adjacent ones, or nullptr.
STRING_RE = r'(?:"(?:[^"\\]|\\.)*"\s*)+'


def literal(text):
    text = text.strip()
    if text == 'nullptr':
        return None
    if not re.fullmatch(STRING_RE, text, re.S):
        sys.exit(f'gen-spec-atoms: not a string literal: {text[:60]}')
    return ''.join(unescape(m) for m in re.findall(r'"((?:[^"\\]|\\.)*)"', text, re.S))


def strip_comments(source):
    return '\n'.join(line for line in source.split('\n') if not line.lstrip().startswith('//'))


def read(path):
    with open(path, encoding='utf-8') as f:
        return strip_comments(f.read())


def split_args(args):
    """Splits a macro's arguments at the commas outside string literals."""
    parts, current, in_string, i = [], [], False, 0
    while i < len(args):
        c = args[i]
        if in_string and c == '\\':
            current.append(args[i:i + 2])
            i += 2
            continue
        if c == '"':
            in_string = not in_string
        if c == ',' and not in_string:
            parts.append(''.join(current))
            current = []
        else:
            current.append(c)
        i += 1
    parts.append(''.join(current))
    return [p.strip() for p in parts]


def macro_rows(source, macro):
    rows = []
    for m in re.finditer(r'^' + macro + r'\s*\((.*)\)\s*$', source, re.M):
        rows.append(split_args(m.group(1)))
    return rows


# ---- The scan ----------------------------------------------------------------

ATOM_CHARS = set('abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=,.@')


def skip_blanks(s, i):
    while s[i] in ' \t':
        i += 1
    return i


def scan_switches(s, i, braced, out):
    while True:
        i = skip_blanks(s, i)
        if s[i] == '!':
            i = skip_blanks(s, i + 1)
        switch_atom = True
        if s[i] in '.,':
            switch_atom = False
            i += 1
        start = i
        while s[i] in ATOM_CHARS:
            i += 1
        name = s[start:i]
        starred = s[i] == '*'
        if starred:
            i += 1
        i = skip_blanks(s, i)
        if switch_atom and name:
            out.add((name, starred))
        if not braced:
            return i
        if s[i] in '|&':
            i += 1
            continue
        if s[i] == ':':
            i += 1
            while s[i] != '\0' and s[i] not in ';}':
                if s[i] == '%':
                    after = scan_nested(s, i + 1, out)
                    i = (i + 2 - (s[i + 1] == '\0')) if after == i + 1 else after
                else:
                    i += 1
            if s[i] == ';':
                i += 1
                continue
        if s[i] == '}':
            i += 1
        return i


def scan_nested(s, i, out):
    if s[i] in '{<':
        return scan_switches(s, i + 1, s[i] == '{', out)
    if s[i] in 'W@' and s[i + 1] == '{':
        return scan_switches(s, i + 2, True, out)
    return i


def text_atoms(text):
    out = set()
    if text is None:
        return out
    s = text + '\0\0\0'
    i = 0
    while s[i] != '\0':
        c = s[i]
        i += 1
        if c != '%':
            continue
        after = scan_nested(s, i, out)
        i = after if after != i else (i + 1 if s[i] != '\0' else i)
    return out


# ---- Output ------------------------------------------------------------------

def c_string(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append('\\' + ch)
        elif ' ' <= ch <= '~':
            out.append(ch)
        else:
            sys.exit(f'gen-spec-atoms: unexpected character {ch!r} in an atom')
    return '"' + ''.join(out) + '"'


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    specs_def, asm_cpu_def, link_def, compilers_def, out_path = sys.argv[1:]

    texts = []
    spec_rows = macro_rows(read(specs_def), 'DEF_SPEC')
    if not spec_rows:
        sys.exit('gen-spec-atoms: no DEF_SPEC rows')
    cpp_text = None
    for row in spec_rows:
        if len(row) != 3:
            sys.exit(f'gen-spec-atoms: bad DEF_SPEC row {row[:1]}')
        text = literal(row[2])
        texts.append(text)
        if literal(row[1]) == 'cpp':
            cpp_text = text
    texts.append(literal(read(asm_cpu_def)))
    texts.append(literal(read(link_def)))
    compiler_rows = macro_rows(read(compilers_def), 'DEF_COMPILER')
    if not compiler_rows:
        sys.exit('gen-spec-atoms: no DEF_COMPILER rows')
    for row in compiler_rows:
        if len(row) != 5:
            sys.exit(f'gen-spec-atoms: bad DEF_COMPILER row {row[:1]}')
        texts.append(literal(row[1]))
        texts.append(cpp_text if row[2] == 'CPP_SPEC' else literal(row[2]))

    owners = {}
    for text_id, text in enumerate(texts):
        for atom in text_atoms(text):
            owners.setdefault(atom, []).append(text_id)
    atoms = sorted(owners, key=lambda a: (a[0].encode(), a[1]))

    lines = [
        '// Generated by tools/gen-spec-atoms.py from the built-in spec texts; do not edit.',
        '#include "vorq/spec-atoms.h"',
        '',
        f'static_assert(BUILTIN_SPEC_COUNT == {len(spec_rows)}, "the named built-in specs changed");',
        f'const int builtin_compiler_text_rows = {len(compiler_rows)};',
        '',
        'const uint16_t builtin_spec_atom_owners[] = {',
    ]
    owner_list, first = [], {}
    for atom in atoms:
        first[atom] = len(owner_list)
        owner_list.extend(owners[atom])
    for k in range(0, len(owner_list), 16):
        lines.append('  ' + ', '.join(str(o) for o in owner_list[k:k + 16]) + ',')
    lines.append('};')
    lines.append('')
    lines.append('const builtin_spec_atom builtin_spec_atoms[] = {')
    for atom in atoms:
        name, starred = atom
        lines.append(f'  {{{c_string(name)}, {len(name)}, {"true" if starred else "false"}, '
                     f'{first[atom]}, {len(owners[atom])}}},')
    lines.append('};')
    lines.append(f'const int builtin_spec_atom_count = {len(atoms)};')
    lines.append('')
    with open(out_path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines))


if __name__ == '__main__':
    main()
