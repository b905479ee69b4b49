#!/usr/bin/python3
# PCRE2 10.42 without its JIT (Debian's pcre2grep, from pcre2-utils) beside the regular-expression
# benchmark of veskarind_bench.exe, which starts this script under Debian's own /usr/bin/python3.
#   bench-regexp-pcre2.py RUNS PASSES FILE MATCH-LIMIT OPTIONS PATTERN...
# finds every match of each pattern in FILE, PASSES times over, line by line, with
# `pcre2grep --no-jit -o` (OPTIONS: a word of letters, "i" caseless and "u" UTF mode, or "-" for
# none; MATCH-LIMIT 0 keeps pcre2grep's own). The time is that of the searches: the best of RUNS
# runs of each pattern, less the best run of the same pattern over as many empty files (the
# process's start-up and the pattern's compilation), summed over the patterns. Prints "result N N
# ..." (the matches of each pattern, or "gave-up" where the match limit stopped it) and "seconds S
# peak_kib K" (K: the highest peak resident memory less that over the empty files). A missing
# pcre2grep prints "missing pcre2grep"; another failure prints "failed WHY".
import os
import subprocess
import sys
import tempfile
import time

PCRE2GREP = '/usr/bin/pcre2grep'


def run(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # The matches are counted as they come, so that the pipe never fills.
    matches = 0
    while True:
        chunk = child.stdout.read(1 << 16)
        if not chunk:
            break
        matches += chunk.count(b'\n')
    errors = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    took = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    # 0: matches, 1: none (also when a resource limit such as the match limit stopped it, which it
    # says on its error output: it gave up), 2: an error.
    if b'resource limit' in errors:
        return took, usage.ru_maxrss, None
    if code not in (0, 1):
        raise RuntimeError('exit %d: %s' % (code, errors.decode('utf-8', 'replace').strip()[:300]))
    return took, usage.ru_maxrss, matches


def best_of(argv, runs):
    best, peak, matches = float('inf'), 0, 0
    for _ in range(runs):
        took, rss, matches = run(argv)
        best = min(best, took)
        peak = max(peak, rss)
    return best, peak, matches


def main():
    runs, passes, path, limit = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    options, patterns = sys.argv[5], sys.argv[6:]
    if not os.path.exists(PCRE2GREP):
        print('missing pcre2grep')
        return
    common = [PCRE2GREP, '--no-jit', '-o', '-h', '--buffer-size=8M', '--max-buffer-size=64M']
    if 'i' in options:
        common.append('-i')
    if 'u' in options:
        common.append('-u')
    if limit > 0:
        common.append('--match-limit=%d' % limit)
    with tempfile.NamedTemporaryFile(suffix='.txt') as empty:
        total, peak, counts = 0.0, 0, []
        try:
            for pattern in patterns:
                start_up, base_peak, _ = best_of(common + ['-e', pattern] + [empty.name] * passes, runs)
                whole, whole_peak, matches = best_of(common + ['-e', pattern] + [path] * passes, runs)
                total += max(whole - start_up, 0.0)
                peak = max(peak, whole_peak - base_peak)
                counts.append('gave-up' if matches is None else str(matches))
        except RuntimeError as error:
            print('failed ' + str(error))
            return
    print('result ' + ' '.join(counts))
    print('seconds %.6f peak_kib %d' % (total, max(peak, 0)))


if __name__ == '__main__':
    main()
