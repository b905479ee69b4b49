#!/usr/bin/python3
# The native peers of the "vp9" and "av1" benchmarks of veskarind_bench.exe, which start this script
# (under Debian's own /usr/bin/python3) once per peer, thread count and stream: Debian's vpxdec
# ("vpxdec --threads=N --noblit") and ffmpeg's own VP9 decoder ("ffmpeg -threads N -c:v vp9 ... -f
# null -"); for AV1 Debian's dav1d ("dav1d --threads N --muxer yuv -o /dev/null") and aomdec
# ("aomdec --threads=N --rawvideo -o /dev/null"); run as Linux processes, without Wine. Prints one line "seconds S peak_kib K": the best
# wall time over RUNS runs of the whole process, less the best time of the same command on the first
# frame of the tiny stream (start-up), and the highest peak resident memory of the runs. A missing
# peer prints "missing WHAT" and exits 0. Usage: bench-vpx-peers.py PEER THREADS RUNS FILE TINY-FILE
import os
import struct
import subprocess
import sys
import tempfile
import time


def command_seconds(argv, runs):
    """Best wall time of the command and the highest peak memory of its runs."""
    best, peak = None, 0
    for _ in range(runs):
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        took = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit('failed %s exited with %d' % (argv[0], os.waitstatus_to_exitcode(status)))
        best = took if best is None else min(best, took)
        peak = max(peak, usage.ru_maxrss)
    return best, peak


def first_frame_ivf(path, out):
    """Writes the IVF file's header and first frame to out, its frame count set to 1."""
    with open(path, 'rb') as f:
        data = f.read()
    size = struct.unpack_from('<I', data, 32)[0]
    header = bytearray(data[:32])
    struct.pack_into('<I', header, 24, 1)
    out.write(bytes(header) + data[32:44 + size])


def main():
    peer, threads, runs, path, tiny_source = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    commands = {
        'vpxdec': lambda p: ['/usr/bin/vpxdec', '--codec=vp9', '--threads=%d' % threads, '--noblit', p],
        'ffmpeg': lambda p: ['/usr/bin/ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'error',
                             '-threads', str(threads), '-c:v', 'vp9', '-i', p, '-f', 'null', '-'],
        # The "av1" benchmark's: both write every frame (film grain applied) to /dev/null.
        'dav1d': lambda p: ['/usr/bin/dav1d', '--quiet', '--threads', str(threads), '--muxer', 'yuv',
                            '-i', p, '-o', '/dev/null'],
        'aomdec': lambda p: ['/usr/bin/aomdec', '--threads=%d' % threads, '--rawvideo', '-o', '/dev/null', p],
    }
    argv_of = commands[peer]
    if not os.path.exists(argv_of('')[0]):
        print('missing ' + argv_of('')[0])
        return
    with tempfile.NamedTemporaryFile(suffix='.ivf') as tiny:
        first_frame_ivf(tiny_source, tiny)
        tiny.flush()
        whole, peak = command_seconds(argv_of(path), runs)
        start_up, _ = command_seconds(argv_of(tiny.name), runs)
    print('seconds %.6f peak_kib %d' % (max(whole - start_up, 0.0), peak))


main()
