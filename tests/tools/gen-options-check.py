#!/usr/bin/env python3
"""Checks that the option table's generator stops the build when the data
breaks a stated fact about an option, and only then.

Usage: gen-options-check.py GENERATOR DATA-DIR

Each case copies the data into a fresh folder, changes one thing, runs the
generator and compares its status and the words its error must name.
Prints 'N passed, M failed' and exits nonzero on any failure.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def edit_row(path, spelling, column, value):
    lines = open(path, encoding='utf-8').read().split('\n')
    for k, line in enumerate(lines):
        cells = line.split('\t')
        if cells[0] == spelling:
            cells[column] = value
            lines[k] = '\t'.join(cells)
            break
    else:
        raise SystemExit('no row %s' % spelling)
    open(path, 'w', encoding='utf-8').write('\n'.join(lines))


def add_statement(path, text):
    with open(path, 'a', encoding='utf-8') as f:
        f.write(text + '\n')


VARIABLE, INITIAL, CLASSES = 10, 11, 2

# (what, change to the copied data folder, status, words the error names)
CASES = [
    ('the data as kept', lambda d: None, 0, []),
    ('a statement the row breaks',
     lambda d: add_statement(os.path.join(d, 'statements.tsv'),
                             '-gvms\tclass\tTARGET\tthe word of the test'),
     1, ["-gvms: class is 'TARGET'", 'stated: the word of the test']),
    ('a row losing a stated class',
     lambda d: edit_row(os.path.join(d, 'options.tsv'), '-gvqdb', CLASSES, 'DRIVER,JOINED'),
     1, ["-gvqdb: class is 'COMMON', the row has 'DRIVER,JOINED'",
         'driver rows also COMMON: 76, expected 77']),
    ('a common row losing the variable its handler keeps',
     lambda d: (edit_row(os.path.join(d, 'options.tsv'), '-fkeep-static-consts', VARIABLE, ''),
                edit_row(os.path.join(d, 'options.tsv'), '-fkeep-static-consts', INITIAL, '')),
     1, ['-fkeep-static-consts: a common row without a variable reaches the common handler']),
    ('an enumeration value the row lacks',
     lambda d: add_statement(os.path.join(d, 'statements.tsv'),
                             '-fdiagnostics-color=\tenum_value\tsometimes=3\tthe word of the test'),
     1, ["-fdiagnostics-color=: enum_value is 'sometimes=3', the row has "
         "'always=1 auto=2 never=0'"]),
    ('a language the row lacks',
     lambda d: add_statement(os.path.join(d, 'statements.tsv'),
                             '-Wline-truncation\tlanguage\tC\tthe word of the test'),
     1, ["-Wline-truncation: language is 'C', the row has 'Fortran'"]),
    ('a statement about an unknown option',
     lambda d: add_statement(os.path.join(d, 'statements.tsv'),
                             '-fno-such-option\tclass\tCOMMON\twords'),
     1, ['-fno-such-option: no such option']),
]


def main(argv):
    generator, data = argv[1], argv[2]
    passed = failed = 0
    for what, change, want_status, want_words in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, 'data')
            shutil.copytree(data, copy)
            change(copy)
            r = subprocess.run([sys.executable, generator, copy, os.path.join(tmp, 'out.h'),
                                os.path.join(tmp, 'out.cc')], capture_output=True, text=True)
            missing = [w for w in want_words if w not in r.stderr]
            if r.returncode != want_status or missing:
                failed += 1
                print('FAIL %s: status %d, missing %s\n%s' % (what, r.returncode, missing,
                                                              r.stderr[:2000]))
            else:
                passed += 1
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
