#!/usr/bin/python3
# The native peers of the "media", "webaudio", "vorbis", "opus", "aac", "mp3" and "ac3" benchmarks of
# veskarind_bench.exe, which start this script (under Debian's own /usr/bin/python3) once per peer and
# input: ffprobe -show_packets, ffmpeg -f null, ffmpeg -threads 1 -benchmark, oggdec, opusdec, faad,
# mpg123, sox and the liba52 program of tools/decode-ac3-liba52.c (built beside the input by
# tools/setup-bench-media), run as Linux
# processes without Wine. Prints one line "seconds S peak_kib K": the best over RUNS runs and the
# highest peak resident memory of the runs. S is the whole process's wall time less the best time
# of the same command on the tiny input (its start-up); for ffmpeg -benchmark it is ffmpeg's own
# "rtime" instead, which leaves its start-up out. A missing peer prints "missing WHAT" and exits 0.
# Usage: bench-media-peers.py PEER THREADS RUNS FILE TINY-FILE
import os
import re
import subprocess
import sys
import time


def command_seconds(argv, runs, read_rtime):
    """Best time of the command (its own rtime when asked) and the highest peak memory of its runs."""
    best, peak = None, 0
    for _ in range(runs):
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE if read_rtime else subprocess.DEVNULL)
        errors = child.stderr.read().decode('utf-8', 'replace') if read_rtime else ''
        _, status, usage = os.wait4(child.pid, 0)
        took = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit('failed %s exited with %d' % (argv[0], os.waitstatus_to_exitcode(status)))
        if read_rtime:
            found = re.search(r'rtime=([0-9.]+)s', errors)
            if not found:
                raise SystemExit('failed %s printed no rtime' % argv[0])
            took = float(found.group(1))
        best = took if best is None else min(best, took)
        peak = max(peak, usage.ru_maxrss)
    return best, peak


def main():
    peer, threads, runs, path, tiny = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
    quiet = ['-nostdin', '-hide_banner', '-loglevel', 'error']
    commands = {
        'ffprobe': lambda p: ['/usr/bin/ffprobe', '-hide_banner', '-loglevel', 'error', '-show_packets', '-of',
                              'compact', p],
        'ffmpeg-null': lambda p: ['/usr/bin/ffmpeg'] + quiet + ['-threads', threads, '-i', p, '-an', '-f', 'null', '-'],
        'ffmpeg-benchmark': lambda p: ['/usr/bin/ffmpeg', '-nostdin', '-hide_banner', '-loglevel', 'info',
                                       '-benchmark', '-threads', '1', '-i', p, '-f', 'null', '-'],
        'oggdec': lambda p: ['/usr/bin/oggdec', '--quiet', '-o', '/dev/null', p],
        # Floats at 48 kHz as the program's Opus decoder writes them, raw into /dev/null.
        'opusdec': lambda p: ['/usr/bin/opusdec', '--quiet', '--float', p, '/dev/null'],
        'faad': lambda p: ['/usr/bin/faad', '-q', '-f', '2', '-b', '4', '-o', '/dev/null', p],
        # 32-bit floats to standard output, which is /dev/null here.
        'mpg123': lambda p: ['/usr/bin/mpg123', '-q', '-e', 'f32', '-s', p],
        # The very-high-quality band-limited resampler, as decodeAudioData's target rate.
        'sox': lambda p: ['/usr/bin/sox', p, '-t', 'f32', '/dev/null', 'rate', '-v', '48000'],
        'liba52': lambda p: [os.path.join(os.path.dirname(path), 'decode-ac3-liba52'), p, '/dev/null'],
    }
    argv_of = commands[peer]
    if not os.path.exists(argv_of('')[0]):
        print('missing ' + argv_of('')[0])
        return
    read_rtime = peer == 'ffmpeg-benchmark'
    whole, peak = command_seconds(argv_of(path), runs, read_rtime)
    start_up = 0.0
    if not read_rtime and tiny != '-':
        start_up, _ = command_seconds(argv_of(tiny), runs, False)
    print('seconds %.6f peak_kib %d' % (max(whole - start_up, 0.0), peak))


main()
