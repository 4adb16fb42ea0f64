#!/usr/bin/env python3
"""Compares the preprocessor test client with an outside preprocessor run as
an oracle: both preprocess the same inputs and their outputs, re-lexed into
C tokens, must be the same token streams (spacing and line breaks aside).

  pp-differential.py CLIENT ORACLE CORPUS_DIR [--headers DIR] [--limit N]

Every *.c file of CORPUS_DIR is compared.  With --headers, each C header
under DIR that both programs accept without an error (files under "c++" and
compiler-private folders are left out) is compared when included on its
own; at most N headers (default 400), picked in sorted order so that a run
is repeatable.  Exits 1 on any difference, crash or hang of the client.
"""

import os
import re
import subprocess
import sys
import tempfile

TIMEOUT = 20

# Punctuators longest first, then numbers, names, literals and the rest.
PUNCT = sorted("""
%:%: ... <<= >>= <=> -> ++ -- << >> <= >= == != && || *= /= %= += -= &= ^= |= ## <: :> <% %> %:
[ ] ( ) { } . & * + - ~ ! / % < > ^ | ? : ; = , #
""".split(), key=len, reverse=True)
TOKEN = re.compile(
    r"""\s*(
      (?:u8|[uUL])?R"(?P<d>[^()\\ ]{0,16})\((?:.|\n)*?\)(?P=d)"
    | (?:u8|[uUL])?"(?:\\.|[^"\\\n])*"
    | (?:u8|[uUL])?'(?:\\.|[^'\\\n])*'
    | \.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*
    | [A-Za-z_$][A-Za-z_$0-9]*
    | """ + "|".join(re.escape(p) for p in PUNCT) + r"""
    | \S
    )""", re.X)


def tokens(text):
    out = []
    pos = 0
    while True:
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            break
        out.append(m.group(1))
        pos = m.end()
    return out


def run(args):
    try:
        p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, "", "timed out"
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def compare(client, oracle, path, extra, failures, must_accept, oracle_extra=()):
    """Returns True when both accepted the input and their streams agree."""
    status, out, err = run([client] + extra + [path])
    if status is None or status < 0 or status > 1 or "internal error" in err or "runtime error" in err or "AddressSanitizer" in err:
        failures.append("%s: client %s\n%s" % (path, "hung" if status is None else "failed (%s)" % status, err[-2000:]))
        return False
    ostatus, oout, oerr = run([oracle, "-E", "-P"] + list(oracle_extra) + extra + [path])
    if status != 0 or ostatus != 0:
        if must_accept and (status != 0) != (ostatus != 0):
            failures.append("%s: client status %s, oracle status %s\n%s%s" % (path, status, ostatus, err[-1000:], oerr[-1000:]))
        return False
    a, b = tokens(out), tokens(oout)
    if a != b:
        i = first_difference(a, b)
        failures.append("%s: token %d differs:\n  client: %s\n  oracle: %s" % (
            path, i, " ".join(a[max(0, i - 8):i + 8]), " ".join(b[max(0, i - 8):i + 8])))
        return False
    return True


def predefined(oracle, std):
    """The oracle's predefined macros as -D options, so both sides agree on them."""
    status, out, _ = run([oracle, "-std=" + std, "-dM", "-E", "-x", "c", "/dev/null"])
    defines = []
    for line in out.splitlines():
        m = re.match(r"#define (\S+)(?: (.*))?$", line)
        if not m or m.group(1).startswith("__has_") or m.group(1) in ("__STDC__", "__STDC_VERSION__", "__STDC_HOSTED__"):
            continue
        defines.append("-D%s=%s" % (m.group(1), m.group(2) or ""))
    return defines


def headers_under(root, limit):
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        # Headers of the compilers themselves are no part of the system's.
        dirnames[:] = sorted(d for d in dirnames
                             if not (rel == "." and (d.startswith("c++") or d in ("clang", "llvm") or d.startswith("llvm-")))
                             and "c++" not in d)
        for name in sorted(filenames):
            if name.endswith(".h"):
                found.append(os.path.join(rel, name) if rel != "." else name)
    found.sort()
    return found[:limit]


def main():
    args = sys.argv[1:]
    limit = 400
    headers = None
    if "--limit" in args:
        i = args.index("--limit")
        limit = int(args[i + 1])
        del args[i:i + 2]
    if "--headers" in args:
        i = args.index("--headers")
        headers = args[i + 1]
        del args[i:i + 2]
    client, oracle, corpus = args
    failures = []
    compared = 0
    for name in sorted(os.listdir(corpus)):
        if name.endswith(".c"):
            if compare(client, oracle, os.path.join(corpus, name), ["-std=c17"], failures, True):
                compared += 1
            elif not failures or not failures[-1].startswith(os.path.join(corpus, name)):
                failures.append("%s: not accepted" % name)
    header_count = 0
    if headers:
        defines = predefined(oracle, "c17")
        # The same search folders for both, and none of a compiler's own.
        search = []
        for d in (headers, os.path.join(headers, "x86_64-linux-gnu")):
            if os.path.isdir(d):
                search += ["-isystem", d]
        with tempfile.TemporaryDirectory() as tmp:
            for h in headers_under(headers, limit):
                path = os.path.join(tmp, "h.c")
                with open(path, "w") as f:
                    f.write("#include <%s>\n" % h)
                if compare(client, oracle, path, ["-std=c17"] + search + defines, failures, False,
                           ["-undef", "-nostdinc"]):
                    header_count += 1
    for f in failures:
        print(f)
    print("%d corpus files and %d headers agree; %d differences" % (compared, header_count, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
