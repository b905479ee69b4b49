#!/usr/bin/env python3
# Headless Chromium's side of the "page" benchmark of veskarind_bench.exe: takes the screenshot of
# the URL at the given window size RUNS times, from process start to exit, and prints
# "seconds S peak_kib K": the best time, and the highest sum of the proportional set sizes (Pss,
# shared pages divided among their sharers) of Chromium's process tree, sampled every 5 ms from
# /proc in one more run (the sampling costs time, so the timed runs go without it). Prints "missing chromium" when Debian's chromium is not installed.
# Usage: tools/bench-page-chromium.py RUNS URL SCREENSHOT.png WIDTH HEIGHT
import os
import shutil
import subprocess
import sys
import time


def children_of():
    parents = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as stat:
                # The parent follows the command name, which may hold spaces but ends with ")".
                fields = stat.read().rsplit(')', 1)[1].split()
            parents.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            pass
    return parents


def tree_pss_kib(root):
    parents = children_of()
    total, pending = 0, [root]
    while pending:
        pid = pending.pop()
        pending.extend(parents.get(pid, []))
        try:
            with open(f'/proc/{pid}/smaps_rollup') as rollup:
                for line in rollup:
                    if line.startswith('Pss:'):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def main():
    runs, url, shot, width, height = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
    program = shutil.which('chromium')
    if program is None:
        print('missing chromium')
        return
    command = [program, '--headless', '--disable-gpu', '--hide-scrollbars', '--force-device-scale-factor=1',
               '--no-first-run', '--user-data-dir=' + os.path.dirname(shot) + '/page-chromium-profile',
               f'--window-size={width},{height}', '--screenshot=' + shot, url]
    if os.geteuid() == 0:
        command.insert(1, '--no-sandbox')
    best, peak = float('inf'), 0
    for run in range(runs + 1):
        sampled = run == runs
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while sampled and process.poll() is None:
            peak = max(peak, tree_pss_kib(process.pid))
            time.sleep(0.005)
        process.wait()
        took = time.perf_counter() - start
        if process.returncode != 0 or not os.path.exists(shot):
            print(f'chromium failed with exit code {process.returncode}')
            return
        if not sampled:
            best = min(best, took)
        os.remove(shot)
    shutil.rmtree(os.path.dirname(shot) + '/page-chromium-profile', ignore_errors=True)
    print(f'seconds {best} peak_kib {peak}')


main()
