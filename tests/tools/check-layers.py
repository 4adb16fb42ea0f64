#!/usr/bin/env python3
"""Checks the direction of the layer libraries.

Usage: check-layers.py NM CXX [--component ARCHIVE]... ARCHIVE...
       (layer archives from the lowest layer up)

Each archive may refer only to symbols of its own layer or of a layer below;
a reference that a higher layer defines is a call upward. The lowest layer
must need nothing beyond the C and C++ runtime. A component is a library of
its own on the lowest layer: it may need only that layer and the runtime.
"""
import subprocess
import sys


def symbols(nm, path, which):
    out = subprocess.run([nm, which, '--format=posix', path], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        # Archive member headers end with ':' and carry no symbol.
        if len(fields) >= 2 and not fields[0].endswith(':') and not fields[0].endswith(']:'):
            names.add(fields[0])
    return names


def runtime_symbols(nm, cxx):
    names = set()
    for lib in ('libc.so.6', 'libm.so.6', 'libstdc++.so', 'libgcc_s.so.1'):
        path = subprocess.run([cxx, '-print-file-name=' + lib], check=True,
                              capture_output=True, text=True).stdout.strip()
        out = subprocess.run([nm, '-D', '--defined-only', '--format=posix', path],
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            fields = line.split()
            if fields:
                names.add(fields[0].split('@')[0])
    return names


def main():
    nm, cxx, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    components, archives = [], []
    while rest:
        if rest[0] == '--component' and len(rest) > 1:
            components.append(rest[1])
            rest = rest[2:]
        else:
            archives.append(rest[0])
            rest = rest[1:]
    if len(archives) < 2:
        sys.exit('check-layers: give the layer archives, lowest first')
    defined = [symbols(nm, a, '--defined-only') for a in archives]
    undefined = [symbols(nm, a, '--undefined-only') for a in archives]
    failures = []
    for i, archive in enumerate(archives):
        for j in range(i + 1, len(archives)):
            upward = (undefined[i] - defined[i]) & defined[j]
            for name in sorted(upward):
                failures.append('%s refers to %s, defined above it in %s' % (archive, name, archives[j]))
    runtime = runtime_symbols(nm, cxx)
    sanitizer_prefixes = ('__asan', '__ubsan', '__sanitizer', '__lsan')
    # Names the linker itself provides to every program.
    runtime |= {'_GLOBAL_OFFSET_TABLE_', '__dso_handle'}
    def outside(names):
        return sorted(n for n in names if n not in runtime and not n.startswith(sanitizer_prefixes))
    for name in outside(undefined[0] - defined[0]):
        failures.append('%s needs %s, which the C and C++ runtime do not define' % (archives[0], name))
    for component in components:
        own = symbols(nm, component, '--defined-only')
        needs = symbols(nm, component, '--undefined-only') - own - defined[0]
        for name in outside(needs):
            failures.append('%s needs %s, which neither %s nor the C and C++ runtime define'
                            % (component, name, archives[0]))
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print('%d layers and %d components, no upward references' % (len(archives), len(components)))


if __name__ == '__main__':
    main()
