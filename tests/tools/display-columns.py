#!/usr/bin/env python3
"""Display columns of a source line, computed from python's Unicode data
rather than the product's own width tables, for the tests that check where
carets, underlines and fix-it marks land.

Usage: display-columns.py REQUESTS
Each line of the file REQUESTS is "TAB_WIDTH LINE_HEX BYTE_COLUMN...": a
tab width, the bytes of one source line in hexadecimal, byte columns (0 for
none). The answer, one line per request, is
  ROW_HEX FIRST LAST F1 L1 F2 L2 ...
ROW_HEX: the line as quoted, each tab replaced by the spaces up to the next
stop and trailing blanks dropped; FIRST, LAST: the first and last display
column holding a character other than a blank; Fn, Ln: the first and last
display column of the character holding byte column n (0 0 for column 0).
The checker is slow to start, so one run answers a whole table.

Widths: a tab runs to the next tab stop; a byte that starts no valid UTF-8
character takes one column; characters of general category Mn, Me or Cf take
none (they are drawn on the column of what they follow); East Asian Wide and
Fullwidth characters take two; everything else one. Byte columns past the
end of the line count one column each.
"""

import sys
import unicodedata


def char_width(ch):
    if unicodedata.category(ch) in ("Mn", "Me", "Cf"):
        return 0
    if unicodedata.east_asian_width(ch) in ("W", "F"):
        return 2
    return 1


def decode_one(data, i):
    """(length, character or None) of the character starting at data[i]."""
    for n in range(1, 5):
        piece = data[i:i + n]
        if len(piece) < n:
            break
        try:
            text = piece.decode("utf-8")
        except UnicodeDecodeError:
            continue
        if len(text) == 1:
            return n, text
        break
    return 1, None


def measure(data, tab):
    """Per character: (first byte, byte length, columns before, width, char)."""
    chars = []
    cols = 0
    i = 0
    while i < len(data):
        if data[i] == 9:
            width = tab - cols % tab
            chars.append((i, 1, cols, width, "\t"))
        else:
            n, ch = decode_one(data, i)
            width = 1 if ch is None else char_width(ch)
            chars.append((i, n, cols, width, ch))
            i += n - 1
        cols += width
        i += 1
    return chars, cols


def span(data, chars, total, column):
    if column == 0:
        return 0, 0
    if column > len(data):
        where = total + column - len(data)
        return where, where
    for start, n, before, width, _ in chars:
        if start <= column - 1 < start + n:
            if width == 0:
                return max(before, 1), max(before, 1)
            return before + 1, before + width
    raise SystemExit("no character at byte column %d" % column)


def answer(tab, data, columns):
    chars, total = measure(data, tab)
    row = b""
    first, last = None, 0
    for start, n, before, width, ch in chars:
        if ch == "\t":
            row += b" " * width
            continue
        row += data[start:start + n]
        if ch != " ":
            last = before + width
            if first is None:
                first = before + 1
    words = [row.rstrip(b" \t\r\n").hex() or "-", str(first or 0), str(last)]
    for column in columns:
        words += [str(c) for c in span(data, chars, total, column)]
    return " ".join(words)


def main():
    with open(sys.argv[1]) as f:
        for request in f:
            words = request.split()
            data = bytes.fromhex(words[1]) if words[1] != "-" else b""
            print(answer(int(words[0]), data, [int(w) for w in words[2:]]))


if __name__ == "__main__":
    main()
