#!/usr/bin/python3
# Where a page load's time (or its fresh-page faults) goes, by area of the engine, from a perf
# recording of the program under Wine. perf cannot read the symbols of a PE image, so samples are
# attributed here: addresses inside the image (loaded at its preferred base) by the nearest
# function symbol of x86_64-w64-mingw32-nm, others by the library perf names.
# Record, for example, the page bench's large page run by hand:
#   perf record -F 1000 -o load.data -- tools/wine-run BUILD/veskarind/Veskarind.exe URL /SIZE 1280x800 \
#       /SCREENSHOT shot.png /STDOUT
#   perf record -e page-faults -c 4 -o faults.data -- ...   (fresh memory touched, by area)
#   perf script -i load.data -F comm,tid,time,ip,dso > load.txt
# Usage: tools/bench-page-profile.py BUILD/veskarind/Veskarind.exe load.txt [--thread TID] [--from S --to S]
#        [--functions N]
# Prints the share of each area and of the N hottest functions, for the program's threads (those
# perf names after the executable), and the busiest threads with the seconds they ran.
import argparse
import bisect
import collections
import os
import re
import subprocess

AREAS = [
    ('javascript::', 'script'), ('browser::scripting', 'bindings'), ('browser::css', 'style'),
    ('browser::style', 'style'), ('browser::layout', 'layout'), ('browser::html', 'parse'),
    ('browser::Html', 'parse'), ('browser::xml', 'parse'), ('browser::dom', 'dom'), ('browser::paint', 'paint'),
    ('browser::graphics::FontCache', 'fonts'), ('browser::graphics::Glyph', 'fonts'), ('browser::fonts', 'fonts'),
    ('browser::text', 'text'), ('vyr::graphics::GDIFont', 'fonts'), ('browser::graphics', 'paint'),
    ('browser::svg', 'paint'), ('vyr::graphics', 'images'), ('browser::net', 'net'), ('vyr::net', 'net'),
    ('veskarind::', 'application'), ('vyr::', 'framework'), ('core::', 'core'), ('browser::', 'page'),
]
# Functions of libraries linked into the image, by name.
LINKED = [('longest_match', 'zlib'), ('deflate', 'zlib'), ('inflate', 'zlib'), ('fill_window', 'zlib'),
          ('adler32', 'zlib'), ('crc32', 'zlib'), ('mbedtls', 'tls'), ('malloc', 'heap'), ('free', 'heap'),
          ('sin', 'maths'), ('cos', 'maths'), ('exp', 'maths'), ('log', 'maths'), ('pow', 'maths')]


def area_of(name):
    for key, area in AREAS:
        if key in name:
            return area
    for key, area in LINKED:
        if name.startswith(key) or name.startswith('__' + key):
            return area
    return 'other in the image'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('exe')
    parser.add_argument('script')
    parser.add_argument('--thread')
    parser.add_argument('--from', dest='start', type=float, default=0)
    parser.add_argument('--to', dest='end', type=float, default=1e9)
    parser.add_argument('--functions', type=int, default=30)
    args = parser.parse_args()
    symbols = []
    listing = subprocess.run(['x86_64-w64-mingw32-nm', '-C', '--defined-only', args.exe], capture_output=True,
                             text=True).stdout
    for line in listing.splitlines():
        parts = line.split(' ', 2)
        if len(parts) == 3 and parts[1] in 'tTwW':
            symbols.append((int(parts[0], 16), parts[2]))
    symbols.sort()
    starts = [address for address, _ in symbols]
    headers = subprocess.run(['x86_64-w64-mingw32-objdump', '-p', args.exe], capture_output=True, text=True).stdout
    base = int(re.search(r'ImageBase\s+([0-9a-fA-F]+)', headers).group(1), 16)
    image_end = base + os.path.getsize(args.exe) * 4
    comm = os.path.basename(args.exe)[:15]
    sample = re.compile(r'\s*(.+?)\s+(\d+)\s+([\d.]+):\s+([0-9a-f]+)\s+\((.*)\)\s*$')
    by_area, by_function, by_thread = collections.Counter(), collections.Counter(), collections.Counter()
    first, total = None, 0
    for line in open(args.script, errors='replace'):
        match = sample.match(line)
        if not match:
            continue
        name, tid, when, ip, dso = match.groups()
        when = float(when)
        first = when if first is None else first
        if name != comm or (args.thread and tid != args.thread) or not args.start <= when - first < args.end:
            continue
        weight = 1
        address = int(ip, 16)
        total += weight
        by_thread[tid] += weight
        if base <= address < image_end:
            at = bisect.bisect_right(starts, address) - 1
            function = symbols[at][1] if at >= 0 else '?'
            by_function[function] += weight
            by_area[area_of(function)] += weight
        else:
            by_area['outside the image: ' + dso.split('/')[-1]] += weight
    if total == 0:
        print('no samples of ' + comm)
        return
    print(f'{total} samples of {comm}')
    for area, weight in by_area.most_common():
        if weight * 1000 >= total:
            print(f'{100 * weight / total:6.2f}%  {area}')
    print('hottest functions:')
    for function, weight in by_function.most_common(args.functions):
        print(f'{100 * weight / total:6.2f}%  {function[:150]}')
    print('busiest threads:')
    for tid, weight in by_thread.most_common(5):
        print(f'{100 * weight / total:6.2f}%  thread {tid}')


main()
