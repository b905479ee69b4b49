#!/usr/bin/env python3
# Headless Chromium's side of the "webgl" benchmark of veskarind_bench.exe: serves
# tools/bench-webgl-page.html on 127.0.0.1, opens it in a new headless Chromium (with SwiftShader, its
# only WebGL renderer without a GPU) and waits for the page's navigation to /report?FIGURES. The page's
# /mark?before and /mark?after requests have the private bytes (Private_Clean + Private_Dirty) of every
# process of that Chromium's session summed at that moment. Prints
# "webgl FIGURES memory_kib K renderer NAME", with K the rise from before to after; "missing chromium"
# when Debian's chromium is not installed.
# Usage: tools/bench-webgl-chromium.py [--quick]
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'bench-webgl-page.html')
LIMIT_SECONDS = 300


def session_private_kib(session):
    total = 0
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as stat:
                if int(stat.read().rsplit(')', 1)[1].split()[3]) != session:
                    continue
            with open(f'/proc/{entry}/smaps_rollup') as rollup:
                for line in rollup:
                    if line.startswith(('Private_Clean:', 'Private_Dirty:')):
                        total += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            pass
    return total


class Handler(http.server.BaseHTTPRequestHandler):
    session = 0
    marks = {}
    report = None
    arrived = threading.Event()

    def answer(self, body, kind):
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition('?')
        if path == '/mark':
            name, _, value = query.partition('=')
            Handler.marks[name] = urllib.parse.unquote(value) if value else session_private_kib(Handler.session)
            self.answer(b'ok', 'text/plain')
        elif path == '/report':
            Handler.report = urllib.parse.unquote(query.split('&')[0])
            self.answer(b'ok', 'text/plain')
            Handler.arrived.set()
        else:
            with open(PAGE, 'rb') as page:
                self.answer(page.read(), 'text/html')

    def log_message(self, *args):
        pass


def main():
    quick = sys.argv[1:2] == ['--quick']
    program = shutil.which('chromium')
    if program is None:
        print('missing chromium (tools/setup-bench-webgl installs it)')
        return
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix='webgl-chromium-')
    command = [program, '--headless', '--no-first-run', '--user-data-dir=' + profile, '--window-size=1920,1080',
               '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist']
    if os.geteuid() == 0:
        command.insert(1, '--no-sandbox')
    url = f'http://127.0.0.1:{server.server_address[1]}/webgl.html' + ('?quick=1' if quick else '')
    process = subprocess.Popen(command + [url], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    Handler.session = process.pid
    Handler.arrived.wait(LIMIT_SECONDS)
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)
    if Handler.report is None:
        print('webgl failed: no report within %d s' % LIMIT_SECONDS)
    elif Handler.report.startswith('failed='):
        print('webgl failed: ' + Handler.report[7:])
    else:
        memory = Handler.marks.get('after', 0) - Handler.marks.get('before', 0)
        print(f"webgl {Handler.report} memory_kib {memory} renderer {Handler.marks.get('renderer', 'unknown')}")


main()
