#!/usr/bin/env python3
"""Compares the preprocessor test client with an outside preprocessor run as
an oracle: both preprocess the same inputs and their outputs, re-lexed into
C tokens, must be the same token streams (spacing and line breaks aside).

  pp-differential.py CLIENT ORACLE [CORPUS_DIR] [--headers DIR] [--every K]
                     [--limit N] [-j N]

Every *.c file of CORPUS_DIR is compared; both programs must accept each.
With --headers, each C header under DIR (files under "c++" folders and the
folders of compilers are left out) is included on its own by both programs
and compared when both accept it.  --every K takes every K-th header in
sorted order (default 1, all of them) and --limit N at most N of those, so a
sample is repeatable.  -j N runs N comparisons at a time (default: the number
of processors).  The counts of headers compared and of those either side
rejected are printed, with the headers the client accepts and the oracle
rejects.

Exits 1 on any difference of tokens, on a crash, hang or sanitizer report of
the client, on a corpus file either side rejects, on a header the client
rejects and the oracle accepts, and when no header at all was compared;
exits 77 (a skip) when the oracle program is missing.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

TIMEOUT = 60
SKIP = 77
# What the client's standard error holds after an internal error or a
# sanitizer's report (whose exit status may look like a plain rejection).
SANITIZER = re.compile(r"internal error|runtime error:|ERROR: \w*Sanitizer")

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

# A line of the oracle's output that passes on a #pragma directive or a
# _Pragma operator: "#pragma" at the start of a line.  The client registers
# no pragma of its own and no handler of unknown ones, so it prints nothing
# for a pragma: what a pragma does shows only in the tokens after it, and
# those are still compared.  Only the oracle's pragma lines are dropped, so a
# pragma line the client printed would still count as a difference; text
# that merely reads "# pragma" keeps its place in both.
PRAGMA_LINE = re.compile(r"^#pragma\b.*$\n?", re.M)

# Questions for the compiler proper, about its attributes, builtins and
# features, which the client leaves unanswered: it has no macros for the
# first ones and answers 0 to the others.  The oracle is made to agree, so
# that both read the same branches of the headers that ask them.
ORACLE_QUERIES = ["-U__has_attribute", "-U__has_c_attribute", "-U__has_cpp_attribute",
                  "-U__has_builtin", "-U__has_feature", "-D__has_feature(x)=0",
                  "-U__has_extension", "-D__has_extension(x)=0"]

# The few headers that belong to a compiler rather than to the system, as
# small stand-ins that both programs read, so that the system's headers that
# include them can be compared too.  Each is NAME, folder ("std" is searched
# before the system's folders, "after" after them) and text.
STAND_INS = [
    ("stddef.h", "std", """#ifndef DIFF_STDDEF_H
#define DIFF_STDDEF_H
typedef unsigned long size_t;
typedef long ptrdiff_t;
typedef int wchar_t;
typedef unsigned int wint_t;
typedef struct { long long a; long double b; } max_align_t;
#define NULL ((void *)0)
#define offsetof(type, member) __builtin_offsetof(type, member)
#endif
"""),
    ("stdarg.h", "std", """#ifndef DIFF_STDARG_H
#define DIFF_STDARG_H
typedef __builtin_va_list __gnuc_va_list;
typedef __builtin_va_list va_list;
#define va_start(v, l) __builtin_va_start(v, l)
#define va_end(v) __builtin_va_end(v)
#define va_arg(v, t) __builtin_va_arg(v, t)
#define va_copy(d, s) __builtin_va_copy(d, s)
#define __GNUC_VA_LIST 1
#endif
"""),
    ("stdbool.h", "std", """#ifndef DIFF_STDBOOL_H
#define DIFF_STDBOOL_H
#define bool _Bool
#define true 1
#define false 0
#define __bool_true_false_are_defined 1
#endif
"""),
    ("float.h", "std", """#ifndef DIFF_FLOAT_H
#define DIFF_FLOAT_H
#define FLT_RADIX 2
#define FLT_MANT_DIG 24
#define DBL_MANT_DIG 53
#define LDBL_MANT_DIG 64
#define FLT_DIG 6
#define DBL_DIG 15
#define FLT_MAX 3.40282347e+38F
#define DBL_MAX 1.7976931348623157e+308
#define FLT_EPSILON 1.19209290e-7F
#define DBL_EPSILON 2.2204460492503131e-16
#endif
"""),
    # The C library's limits.h continues into the compiler's when the
    # compiler says it is one of a family; an empty one after the system's
    # folders ends that.
    ("limits.h", "after", ""),
]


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


def client_failed(status, err):
    """A crash, hang, internal error or sanitizer report: never a rejection."""
    return status is None or status < 0 or status > 1 or SANITIZER.search(err) is not None


def compare(client, oracle, path, options, oracle_options=()):
    """Runs both on PATH. Returns (outcome, message): outcome is "same",
    "differ", "client failed", "both rejected", "client rejected" or
    "oracle rejected"; the message says what went wrong."""
    status, out, err = run([client] + options + [path])
    if client_failed(status, err):
        return "client failed", "%s: client %s\n%s" % (
            path, "hung" if status is None else "failed (%s)" % status, err[-2000:])
    ostatus, oout, oerr = run([oracle, "-E", "-P", "-x", "c"] + list(oracle_options) + options + [path])
    if status != 0 or ostatus != 0:
        outcome = "both rejected" if status != 0 and ostatus != 0 else (
            "client rejected" if status != 0 else "oracle rejected")
        return outcome, "%s: client status %s, oracle status %s\n%s%s" % (
            path, status, "timed out" if ostatus is None else ostatus, err[-1000:], oerr[-1000:])
    a, b = tokens(out), tokens(PRAGMA_LINE.sub("", oout))
    if a != b:
        i = first_difference(a, b)
        return "differ", "%s: token %d differs:\n  client: %s\n  oracle: %s" % (
            path, i, " ".join(a[max(0, i - 8):i + 8]), " ".join(b[max(0, i - 8):i + 8]))
    return "same", ""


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


def compiler_folder(rel, name):
    """Folders whose headers belong to a compiler (its C++ library, its own
    headers and programming interface, its Fortran include files), not to
    the system."""
    if name.startswith("c++"):
        return True
    return rel == "." and (name.startswith("clang") or name.startswith("llvm") or name == "finclude")


def headers_under(root):
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if not compiler_folder(rel, d)]
        for name in filenames:
            if name.endswith(".h"):
                found.append(os.path.join(rel, name) if rel != "." else name)
    found.sort()
    return found


def compare_header(job):
    client, oracle, tmp, index, header, options = job
    path = os.path.join(tmp, "h%d.c" % index)
    with open(path, "w") as f:
        f.write("#include <%s>\n" % header)
    outcome, message = compare(client, oracle, path, options, ["-undef", "-nostdinc"] + ORACLE_QUERIES)
    os.unlink(path)
    return header, outcome, message.replace(path, header)


def compare_headers(client, oracle, root, every, limit, jobs, failures):
    """Compares the sampled headers; returns the count of each outcome."""
    headers = headers_under(root)[::every][:limit]
    with tempfile.TemporaryDirectory() as tmp:
        for name, folder, text in STAND_INS:
            os.makedirs(os.path.join(tmp, folder), exist_ok=True)
            with open(os.path.join(tmp, folder, name), "w") as f:
                f.write(text)
        # The same search folders for both, and none of a compiler's own.
        search = ["-isystem", os.path.join(tmp, "std")]
        for d in sorted(os.listdir(root)):
            if d.endswith("-linux-gnu") and os.path.isdir(os.path.join(root, d)):
                search += ["-isystem", os.path.join(root, d)]
        search += ["-isystem", root, "-idirafter", os.path.join(tmp, "after")]
        options = ["-std=c17"] + search + predefined(oracle, "c17")
        counts = {}
        oracle_only = []
        work = [(client, oracle, tmp, i, h, options) for i, h in enumerate(headers)]
        with concurrent.futures.ProcessPoolExecutor(jobs) as pool:
            for header, outcome, message in pool.map(compare_header, work, chunksize=4):
                counts[outcome] = counts.get(outcome, 0) + 1
                if outcome in ("differ", "client failed", "client rejected"):
                    failures.append(message)
                elif outcome == "oracle rejected":
                    oracle_only.append(message)
    print("%d headers of %s taken (every %d-th of them)" % (len(headers), root, every))
    for message in oracle_only:
        print("rejected by the oracle only: " + message)
    return counts


def main():
    args = sys.argv[1:]
    options = {"--headers": None, "--every": "1", "--limit": None, "-j": str(os.cpu_count() or 1)}
    for name in options:
        if name in args:
            i = args.index(name)
            options[name] = args[i + 1]
            del args[i:i + 2]
    if len(args) not in (2, 3) or not (len(args) == 3 or options["--headers"]):
        print(__doc__, file=sys.stderr)
        return 2
    client, oracle = args[:2]
    if not os.access(oracle, os.X_OK):
        print("no oracle %s: skipped" % oracle)
        return SKIP
    failures = []
    compared = 0
    if len(args) == 3:
        corpus = args[2]
        for name in sorted(os.listdir(corpus)):
            if name.endswith(".c"):
                outcome, message = compare(client, oracle, os.path.join(corpus, name), ["-std=c17"])
                if outcome == "same":
                    compared += 1
                else:
                    failures.append(message)
        print("%d corpus files agree" % compared)
    if options["--headers"]:
        limit = int(options["--limit"]) if options["--limit"] else None
        counts = compare_headers(client, oracle, options["--headers"], int(options["--every"]), limit,
                                 int(options["-j"]), failures)
        print("%d headers compared and agree; %d differ; %d crashed or hung the client; "
              "rejected by both %d, by the client only %d, by the oracle only %d" % (
                  counts.get("same", 0), counts.get("differ", 0), counts.get("client failed", 0),
                  counts.get("both rejected", 0), counts.get("client rejected", 0),
                  counts.get("oracle rejected", 0)))
        if not counts.get("same"):
            failures.append("no header was compared")
    for f in failures:
        print(f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
