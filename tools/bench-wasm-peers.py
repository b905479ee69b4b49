#!/usr/bin/python3
# The host's side of the "wasm" benchmark of veskarind_bench.exe, which starts this script (under
# Debian's /usr/bin/python3) once per engine, mode and module:
#   bench-wasm-peers.py ENGINE MODE WASM ROUNDS REPEATS
# and reads "result R" and "seconds S peak_kib K" from it ("missing WHAT" when the engine or the
# built kernels are not there, "failed WHY" when a run failed). Engines:
#   node-liftoff  Node 20 with --liftoff --no-wasm-tier-up (its baseline compiler alone)
#   node          Node 20 as it is (Liftoff, then TurboFan for hot functions)
#   wasm-interp   wabt's interpreter
#   native        the kernel translated by wasm2c and built by gcc (KERNEL-native beside WASM)
# Modes (as bench/wasm/driver.js has them): run (S: the best call of run(ROUNDS) of REPEATS),
# compile (S: the best compilation of the module of REPEATS), memory (one call of run(ROUNDS) of
# bench/wasm/growmemory.c; K the peak resident size, Node's less that of an empty script).
# Node times itself through bench/wasm/driver.js. wasm-interp cannot be timed from inside: its
# figure is the best wall time of REPEATS processes less the best of REPEATS processes doing none of
# the work (rounds 0 for run, the small fib.wasm beside WASM for compile).
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, '..', 'bench', 'wasm', 'driver.js')
ROUNDS_MARKER = bytes.fromhex('DEC0577E')  # 0x7E57C0DE, little-endian (bench/wasm/Kernel.h)
RUN_LIMIT_SECONDS = 600


def run(argv):
    """Runs the command under GNU time: (wall seconds, output, peak KiB)."""
    with tempfile.NamedTemporaryFile(prefix='peak-', suffix='.txt', delete=False) as peak_file:
        peak_path = peak_file.name
    start = time.perf_counter()
    done = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', peak_path] + argv, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=RUN_LIMIT_SECONDS)
    took = time.perf_counter() - start
    with open(peak_path) as report:
        text = report.read().split()
    os.unlink(peak_path)
    output = done.stdout.decode('utf-8', 'replace')
    if done.returncode != 0:
        raise RuntimeError('exit %d: %s' % (done.returncode, output.strip().replace('\n', ' ')[:300]))
    return took, output, int(text[-1]) if text else 0


def field(output, name):
    for line in output.splitlines():
        if line.startswith(name + ' '):
            return line[len(name) + 1:].strip()
    raise RuntimeError('no "%s" line in: %s' % (name, output.strip().replace('\n', ' ')[:300]))


def node(flags, mode, wasm, rounds, repeats, folder):
    script = os.path.join(folder, 'driver.js')
    with open(DRIVER) as driver, open(script, 'w') as out:
        out.write('var wasmMode = %r, wasmPath = %r, wasmRounds = %d, wasmRepeats = %d;\n' %
                  (mode, wasm, rounds, repeats) + driver.read())
    _, output, peak = run(['/usr/bin/node'] + flags + [script])
    base_peak = 0
    if mode == 'memory':
        empty = os.path.join(folder, 'empty.js')
        open(empty, 'w').close()
        base_peak = min(run(['/usr/bin/node'] + flags + [empty])[2] for _ in range(repeats))
    return field(output, 'result'), float(field(output, 'seconds')), max(peak - base_peak, 0)


def wasm_interp(mode, wasm, rounds, repeats, folder):
    if mode == 'compile':
        argv, base = ['wasm-interp', wasm], ['wasm-interp', os.path.join(os.path.dirname(wasm), 'fib.wasm')]
        result = None
    else:
        with open(wasm, 'rb') as file:
            data = file.read()
        if data.count(ROUNDS_MARKER) != 1:
            raise RuntimeError('the rounds marker is not found once in ' + wasm)
        paths = []
        for count in (rounds, 0):
            path = os.path.join(folder, 'rounds-%d.wasm' % count)
            with open(path, 'wb') as out:
                out.write(data.replace(ROUNDS_MARKER, count.to_bytes(4, 'little')))
            paths.append(path)
        argv, base = ['wasm-interp', '--run-all-exports', paths[0]], ['wasm-interp', '--run-all-exports', paths[1]]
    best, peak, output = float('inf'), 0, ''
    for _ in range(repeats):
        took, output, kib = run(argv)
        best, peak = min(best, took), max(peak, kib)
    start_up = min(run(base)[0] for _ in range(repeats))
    if mode == 'compile':
        result = 'loaded'
    else:
        # "bench() => i32:75025"
        line = [l for l in output.splitlines() if l.startswith('bench()')]
        if not line:
            raise RuntimeError('no result: ' + output.strip()[:300])
        result = str(int(line[0].rsplit(':', 1)[1]) & 0xFFFFFFFF)
    return result, max(best - start_up, 0.0), peak


def native(mode, wasm, rounds, repeats):
    program = wasm[:-len('.wasm')] + '-native'
    if not os.path.exists(program):
        raise LookupError(os.path.basename(program) + ' (wasm2c cannot translate this kernel, or '
                          'tools/setup-bench-wasm has not run)')
    # Memory grows once: a second call would find it grown.
    _, output, peak = run([program, str(rounds), str(1 if mode == 'memory' else repeats)])
    return field(output, 'result'), float(field(output, 'seconds').split()[0]), peak


def main():
    engine, mode, wasm, rounds, repeats = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    needed = {'node': '/usr/bin/node', 'node-liftoff': '/usr/bin/node', 'wasm-interp': shutil.which('wasm-interp')}
    if engine in needed and not needed[engine]:
        print('missing wasm-interp (tools/setup-bench-wasm installs it)')
        return
    if engine in needed and not os.path.exists(needed[engine]):
        print('missing ' + needed[engine])
        return
    if not os.path.exists('/usr/bin/time'):
        print('missing /usr/bin/time')
        return
    if mode != 'memory' and not os.path.exists(wasm):
        print('missing ' + wasm + ' (tools/setup-bench-wasm builds it)')
        return
    folder = tempfile.mkdtemp(prefix='bench-wasm-')
    try:
        if engine == 'node':
            result, seconds, peak = node([], mode, wasm, rounds, repeats, folder)
        elif engine == 'node-liftoff':
            result, seconds, peak = node(['--liftoff', '--no-wasm-tier-up'], mode, wasm, rounds, repeats, folder)
        elif engine == 'wasm-interp':
            result, seconds, peak = wasm_interp(mode, wasm, rounds, repeats, folder)
        else:
            result, seconds, peak = native(mode, wasm, rounds, repeats)
    except LookupError as error:
        print('missing ' + str(error))
        return
    except (RuntimeError, subprocess.TimeoutExpired, ValueError) as error:
        print('failed ' + str(error))
        return
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print('result ' + result)
    print('seconds %.6f peak_kib %d' % (seconds, peak))


if __name__ == '__main__':
    main()
