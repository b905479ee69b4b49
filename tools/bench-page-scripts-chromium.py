#!/usr/bin/env python3
# Headless Chromium's side of the "page-scripts" benchmark of veskarind_bench.exe: serves FOLDER (the
# benchmark's pages, as the program wrote them) on 127.0.0.1, opens each PAGE.html?report=nav in a
# new headless Chromium RUNS times, and waits for the page's navigation to /report?LINE, which carries
# the page's own timings ("name=ms;name=ms", bench/pages/common.js). While a page runs, the private
# bytes (Private_Clean + Private_Dirty) of that Chromium's renderer processes (those of its session),
# less its built-in pages' renderer, are sampled every 10 ms from /proc. Prints "page NAME LINE peak_kib K" per page, with each
# figure the best of the runs and K the highest sample; "missing chromium" when Debian's chromium is
# not installed.
# With --jitless first, Chromium runs its script engine without its compilers (--js-flags=--jitless).
# With --unsampled first, nothing is sampled (peak_kib 0), and the wait for the report looks every
# 50 ms: pages that time real-time work on few cores leave /proc's walks out of their figures.
# With --autoplay first, pages may start media without a user's gesture.
# With --hold-ms MS first, files under /held/ are answered only MS milliseconds after their request
# (a slow resource; other requests are served meanwhile).
# With --beside PAGE first, each run opens BESIDE.html?report=nav of another site (localhost) in a
# tab of its own before the page, through Chromium's remote debugging address; that page requests
# /tick?T at each tick of its interval (T its wall clock, bench/pages/beside.js), and the page's
# figures gain beside-longest-gap: the longest gap between those ticks within the page's figures
# window-start and window-end.
# Usage: tools/bench-page-scripts-chromium.py [--jitless] [--unsampled] [--autoplay] [--hold-ms MS]
#        [--beside PAGE] RUNS FOLDER PAGE...
import functools
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

PAGE_LIMIT_SECONDS = 120


class Handler(http.server.SimpleHTTPRequestHandler):
    reports = []
    ticks = []
    arrived = threading.Event()
    hold_seconds = 0

    def do_GET(self):
        if self.path.startswith('/tick?'):
            Handler.ticks.append(float(self.path[len('/tick?'):]))
            self.send_response(204)
            self.end_headers()
            return
        if Handler.hold_seconds and self.path.startswith('/held/'):
            time.sleep(Handler.hold_seconds)
        if self.path.startswith('/report?'):
            Handler.reports.append(urllib.parse.unquote(self.path[len('/report?'):]))
            Handler.arrived.set()
            body = b'ok'
            self.send_response(200)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()

    def log_message(self, *args):
        pass

    def handle(self):
        # A held answer may find its browser gone.
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            pass


def renderer_private_kib(session):
    # Only the renderers of this run's browser, which leads a session of its own: other programs on
    # the machine may run Chromium too.
    total = 0
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            # Chromium rewrites its command line into one string: the words are looked for in it.
            with open(f'/proc/{entry}/cmdline', 'rb') as cmdline:
                words = cmdline.read().replace(b'\0', b' ').split()
            if not words or b'chromium' not in os.path.basename(words[0]):
                continue
            if b'--type=renderer' not in words or b'--top-chrome-webui' in words:
                continue
            with open(f'/proc/{entry}/stat') as stat:
                if int(stat.read().rsplit(')', 1)[1].split()[3]) != session:
                    continue
            with open(f'/proc/{entry}/smaps_rollup') as rollup:
                for line in rollup:
                    if line.startswith(('Private_Clean:', 'Private_Dirty:')):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def open_beside_tab(profile, url, process):
    # Chromium writes the port it chose into its profile folder once it listens.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with open(os.path.join(profile, 'DevToolsActivePort')) as active:
                port = int(active.readline())
            request = urllib.request.Request(f'http://127.0.0.1:{port}/json/new?{url}', method='PUT')
            json.loads(urllib.request.urlopen(request, timeout=10).read())
            return True
        except (OSError, ValueError):
            time.sleep(0.05)
    return False


def longest_beside_gap(ticks, start, end):
    # The gaps that overlap the window: a tick after its start that follows one before its end.
    ticks = sorted(ticks)
    longest = 0.0
    for before, after in zip(ticks, ticks[1:]):
        if after > start and before < end:
            longest = max(longest, after - before)
    return longest


def main():
    arguments = sys.argv[1:]
    flags = set()
    beside = None
    while arguments and arguments[0] in ('--jitless', '--unsampled', '--autoplay', '--hold-ms', '--beside'):
        flag = arguments.pop(0)
        if flag == '--hold-ms':
            Handler.hold_seconds = int(arguments.pop(0)) / 1000.0
        elif flag == '--beside':
            beside = arguments.pop(0)
        else:
            flags.add(flag)
    jitless = '--jitless' in flags
    sampled = '--unsampled' not in flags
    runs, folder, pages = int(arguments[0]), arguments[1], arguments[2:]
    program = shutil.which('chromium')
    if program is None:
        print('missing chromium (tools/setup-bench-page-scripts installs it)')
        return
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    profile = tempfile.mkdtemp(prefix='page-scripts-chromium-')
    # With a tab beside, each run starts from an empty profile of its own (Chromium writes the
    # remote debugging port there).
    run_profile = os.path.join(profile, 'run')
    command = [program, '--headless', '--disable-gpu', '--no-first-run', '--window-size=1280,800']
    if jitless:
        command.append('--js-flags=--jitless')
    if '--autoplay' in flags:
        command.append('--autoplay-policy=no-user-gesture-required')
    if os.geteuid() == 0:
        command.insert(1, '--no-sandbox')
    for page in pages:
        best, peak, failure = {}, 0, None
        for _ in range(runs):
            Handler.reports.clear()
            Handler.ticks.clear()
            Handler.arrived.clear()
            url = f'http://127.0.0.1:{port}/{page}.html?report=nav'
            if beside is None:
                process = subprocess.Popen(command + ['--user-data-dir=' + profile, url], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
            else:
                # The tab beside first, so that it ticks before the page starts; then the page. Neither
                # is slowed as a tab in the background (ours runs both at full rate).
                shutil.rmtree(run_profile, ignore_errors=True)
                process = subprocess.Popen(
                    command + ['--user-data-dir=' + run_profile, '--remote-debugging-port=0',
                               '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                               '--disable-backgrounding-occluded-windows',
                               f'http://localhost:{port}/{beside}.html?report=nav'],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
                if not open_beside_tab(run_profile, url, process):
                    failure = 'the page could not be opened beside the first tab'
            deadline = time.monotonic() + PAGE_LIMIT_SECONDS
            while not failure and not Handler.arrived.is_set() and time.monotonic() < deadline and \
                    process.poll() is None:
                if sampled:
                    peak = max(peak, renderer_private_kib(process.pid))
                time.sleep(0.01 if sampled else 0.05)
            if beside is not None:
                time.sleep(0.2)  # the ticks still on their way
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
            if failure or not Handler.reports:
                failure = failure or 'no report within %d s' % PAGE_LIMIT_SECONDS
                break
            figures = {}
            for item in Handler.reports[0].split(';'):
                name, _, value = item.partition('=')
                figures[name] = float(value)
            if beside is not None and 'window-start' in figures and 'window-end' in figures:
                figures['beside-longest-gap'] = longest_beside_gap(Handler.ticks, figures['window-start'],
                                                                   figures['window-end'])
            for name, value in figures.items():
                best[name] = min(best.get(name, float('inf')), value)
        if failure:
            print(f'page {page} failed {failure}')
        else:
            print(f'page {page} ' + ';'.join(f'{k}={v:.3f}' for k, v in best.items()) + f' peak_kib {peak}')
        sys.stdout.flush()
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)


main()
