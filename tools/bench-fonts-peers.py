#!/usr/bin/python3
# The command-line and fontTools peers of the "fonts" benchmark of veskarind_bench.exe
# (bench/FontBench.cpp), which starts this script under Debian's /usr/bin/python3 once per peer.
# Prints one line "seconds S peak_kib K": the median over RUNS runs and the peak resident memory.
# Command-line peers are timed as whole processes less the median time of the same command on a
# tiny input (their start-up), with their own peak.
# Usage: bench-fonts-peers.py brotli RUNS FILE.br TINY.br
#        bench-fonts-peers.py woff2 RUNS FILE.woff2 TINY
#        bench-fonts-peers.py instancer RUNS FONT WEIGHT...
#        bench-fonts-peers.py ftbench SECONDS FONT PIXELS (seconds per glyph rendered)
import io
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def command_seconds(argv, runs, must_succeed=True):
    """Median wall time of the command and the highest peak memory of its runs."""
    times, peak = [], 0
    for _ in range(runs):
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        times.append(time.perf_counter() - start)
        if must_succeed and os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit('failed: %s exited with %d' % (argv[0], os.waitstatus_to_exitcode(status)))
        peak = max(peak, usage.ru_maxrss)
    return statistics.median(times), peak


def run_command(argv_of, runs, path, tiny):
    whole, peak = command_seconds(argv_of(path), runs)
    start_up, _ = command_seconds(argv_of(tiny), runs, must_succeed=False)
    print('seconds %.6f peak_kib %d' % (max(whole - start_up, 0.0), peak))


def run_instancer(runs, path, weights):
    try:
        from fontTools.ttLib import TTFont
        from fontTools.varLib import instancer
    except ImportError:
        raise SystemExit('failed: fontTools is not installed (tools/setup-bench-fonts installs python3-fonttools)')
    with open(path, 'rb') as f:
        data = f.read()
    # Every axis pinned (the others at their defaults), so each result is a static font.
    defaults = {axis.axisTag: axis.defaultValue for axis in TTFont(io.BytesIO(data))['fvar'].axes}

    def work():
        for weight in weights:
            font = TTFont(io.BytesIO(data))
            location = dict(defaults)
            location['wght'] = weight
            instance = instancer.instantiateVariableFont(font, location)
            instance.save(io.BytesIO())

    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    print('seconds %.6f peak_kib %d' % (statistics.median(times),
                                        resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))


def run_ftbench(seconds, path, pixels):
    # FreeType's own benchmark: loads and renders (anti-aliased) every glyph of the font in turn,
    # from the file preloaded in memory, and prints the time per glyph.
    child = subprocess.Popen(['/usr/bin/ftbench', '-b', 'c', '-p', '-s', pixels, '-t', str(seconds), path],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = child.stdout.read().decode('utf-8', 'replace')
    _, status, usage = os.wait4(child.pid, 0)
    for line in output.splitlines():
        words = line.split()
        if len(words) >= 3 and words[0] == 'Render' and words[2] == 'us/op':
            print('seconds %.9f peak_kib %d' % (float(words[1]) * 1e-6, usage.ru_maxrss))
            return
    raise SystemExit('failed: ftbench printed no Render figure: ' + output[-200:])


def main():
    peer, runs = sys.argv[1], int(sys.argv[2])
    program = {'brotli': '/usr/bin/brotli', 'woff2': '/usr/bin/woff2_decompress', 'ftbench': '/usr/bin/ftbench'}.get(peer)
    if program and not os.path.exists(program):
        raise SystemExit('failed: %s is not installed (tools/setup-bench-fonts installs it)' % program)
    if peer == 'brotli':
        run_command(lambda p: ['/usr/bin/brotli', '-d', '-c', p], runs, sys.argv[3], sys.argv[4])
    elif peer == 'woff2':
        # woff2_decompress writes FILE.ttf beside its input: work on a copy in a folder of our own.
        folder = tempfile.mkdtemp()
        try:
            copy = os.path.join(folder, 'font.woff2')
            shutil.copyfile(sys.argv[3], copy)
            run_command(lambda p: ['/usr/bin/woff2_decompress', p], runs, copy, sys.argv[4])
        finally:
            shutil.rmtree(folder)
    elif peer == 'instancer':
        run_instancer(runs, sys.argv[3], [float(w) for w in sys.argv[4:]])
    elif peer == 'ftbench':
        run_ftbench(runs, sys.argv[3], sys.argv[4])
    else:
        raise SystemExit('failed: no peer is named ' + peer)


main()
