#!/usr/bin/env python3
# Writes one byte per byte sequence, 1 when python's strict UTF-8 decoder
# accepts it, for every sequence of 1, then 2, then 3 bytes in numeric order.
import sys


def valid(s):
    # Ignoring invalid bytes and encoding again loses length exactly when the
    # strict decoder would have refused the sequence.
    return len(s.decode('utf-8', 'ignore').encode('utf-8')) == len(s)


out = bytearray()
for n in (1, 2):
    out += bytes(valid(v.to_bytes(n, 'big')) for v in range(256 ** n))
tails = [bytes((b, c)) for b in range(256) for c in range(256)]
for a in range(256):
    lead = bytes((a,))
    out += bytes(valid(lead + t) for t in tails)
sys.stdout.buffer.write(out)
