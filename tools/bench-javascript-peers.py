#!/usr/bin/python3
# The host engines of the JavaScript benchmarks of veskarind_bench.exe, which starts this script
# (under Debian's own /usr/bin/python3) once per engine and script file.
#   bench-javascript-peers.py ENGINE RUNS FILE EMPTY-FILE
# runs the engine's command on FILE and on EMPTY-FILE (an empty script) RUNS times each, and prints
# "result LINE" (the first line FILE printed) and "seconds S peak_kib K": the best wall time less
# the best on the empty script (the process's start-up), and the peak resident memory less that of
# the empty script. With "-" for EMPTY-FILE the figures are the whole process's (the caller
# measures the start-up once and subtracts it itself). A missing engine prints "missing WHAT"; a
# failing script prints "failed WHY".
# Engines: node (V8 with --jitless: its interpreter alone, on a 4 MB stack), node-default-stack
# (the same on the stack Node has by default), duk, mujs, quickjs (QuickJS compiled to WebAssembly
# under Node with its JIT, which the WebAssembly needs: indicative only).
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_DRIVER = os.path.join(HERE, 'bench-javascript-node.js')


def command_of(engine, path):
    node = '/usr/bin/node'
    return {
        'node': [node, '--jitless', '--stack-size=4000', NODE_DRIVER, 'script', path],
        'node-default-stack': [node, '--jitless', NODE_DRIVER, 'script', path],
        'duk': ['/usr/bin/duk', path],
        'mujs': ['/usr/bin/mujs', path],
        'quickjs': [node, NODE_DRIVER, 'quickjs', path],
    }[engine]


# A run past this is stopped and reported: some engines take quadratic time on some scripts.
RUN_LIMIT_SECONDS = 120


def best_of(argv, runs):
    best, peak, output = float('inf'), 0, ''
    # A child's peak resident size counts what it had before it started the engine, a copy of this
    # Python process: GNU time, a small process, starts the engine and reports the engine's own.
    peak_file = tempfile.NamedTemporaryFile(prefix='peak-', suffix='.txt', delete=False)
    peak_file.close()
    for _ in range(runs):
        start = time.perf_counter()
        child = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', peak_file.name] + argv,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stopper = threading.Timer(RUN_LIMIT_SECONDS, child.kill)
        stopper.start()
        # Output is read while the child runs, so that a chatty script cannot block on a full pipe.
        chunks = []
        while True:
            chunk = child.stdout.read(65536)
            if not chunk:
                break
            chunks.append(chunk)
        errors = child.stderr.read()
        _, status, _ = os.wait4(child.pid, 0)
        took = time.perf_counter() - start
        stopper.cancel()
        if took >= RUN_LIMIT_SECONDS:
            raise RuntimeError('stopped after %d s' % RUN_LIMIT_SECONDS)
        output = b''.join(chunks).decode('utf-8', 'replace')
        code = os.waitstatus_to_exitcode(status)
        # Every engine exits with a non-zero status on an uncaught exception.
        if code != 0:
            why = (output + ' ' + errors.decode('utf-8', 'replace')).strip().replace('\n', ' ')
            raise RuntimeError('exit %d: %s' % (code, why[:300]))
        best = min(best, took)
        with open(peak_file.name) as report:
            peak = max(peak, int(report.read().split()[-1]))
    os.unlink(peak_file.name)
    return best, peak, output


def main():
    engine, runs, path, empty = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    argv = command_of(engine, path)
    for program in (argv[0], '/usr/bin/time'):
        if not os.path.exists(program):
            print('missing ' + program)
            return
    if engine == 'quickjs' and not os.path.isdir(os.path.join(
            os.environ.get('VESKARIND_CACHE', os.path.expanduser('~/.cache/veskarind')),
            'bench-javascript-node', 'node_modules', 'quickjs-emscripten')):
        print('missing quickjs-emscripten')
        return
    try:
        start_up, base_peak = 0.0, 0
        if empty != '-':
            start_up, base_peak, _ = best_of(command_of(engine, empty), runs)
        whole, peak, output = best_of(argv, runs)
    except RuntimeError as error:
        print('failed ' + str(error))
        return
    lines = output.splitlines()
    print('result ' + (lines[0] if lines else ''))
    print('seconds %.6f peak_kib %d' % (max(whole - start_up, 0.0), max(peak - base_peak, 0)))


if __name__ == '__main__':
    main()
