#!/usr/bin/python3
"""Download rate through a round-trip delay: one large response read by a page's fetch() reader,
Veskarind and headless Chromium alternated (curl beside them as the path's own figure).

The delay is made in user space between two TUN devices, one of them in a network namespace of
its own, by the set-up folder's relay (see the README's bench section); the loopback and the
machine's own settings are not touched, and the namespace and the devices are removed at the end.
Needs root.

usage: net-rate.py [--delays 0,20,50,100] [--rounds 3] [--set-up DIR] [--build DIR] [--bytes N]

One JSON line a run, then a table a delay: each side's best and median time and rate, the ratio of
the medians (ours over Chromium's rate) and the load average. A round whose Chromium run took more
than 1.5 times Chromium's best at that delay is dropped and run again (four extra rounds at most).
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(os.path.dirname(HERE))
SERVER_ADDRESS = '10.247.7.2'
PAGE = 'http://%s:8000/page.html' % SERVER_ADDRESS
BIG = 'http://%s:8000/big' % SERVER_ADDRESS
NAMESPACE = 'hbench7'
PEER_SLACK = 1.5
RUN_LIMIT = 240


def load_average():
    return float(open('/proc/loadavg').read().split()[0])


def result_lines(path):
    if not os.path.exists(path):
        return []
    return open(path).read().splitlines()


def stop_group(process):
    for sig, wait in ((signal.SIGTERM, 20), (signal.SIGKILL, 10)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(wait)
            return
        except subprocess.TimeoutExpired:
            pass


def page_run(command, env, results):
    """Starts the browser on the page and waits for the page's report of its reading."""
    before = len(result_lines(results))
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    start = time.time()
    report = {'error': 'no report within %d s' % RUN_LIMIT}
    while time.time() - start < RUN_LIMIT:
        lines = result_lines(results)
        if len(lines) > before:
            report = json.loads(lines[before])
            break
        if process.poll() is not None and len(result_lines(results)) == before:
            report = {'error': 'the browser ended with %s before the page reported' % process.returncode}
            break
        time.sleep(0.1)
    stop_group(process)
    if 'total_ms' in report and report.get('bytes'):
        report['MBps'] = round(report['bytes'] / report['total_ms'] / 1000, 1)
    return report


def curl_run():
    out = subprocess.run(['curl', '-s', '-o', '/dev/null', '-w', '%{size_download} %{time_total}', BIG],
                         capture_output=True, text=True).stdout.split()
    size, seconds = int(float(out[0])), float(out[1])
    return {'bytes': size, 'total_ms': round(seconds * 1000, 1), 'MBps': round(size / seconds / 1e6, 1)}


class DelayedPath:
    """The namespace, the devices, the relay at one delay and the server in the namespace."""

    def __init__(self, set_up, scratch, size):
        self.set_up = set_up
        self.scratch = scratch
        self.size = size
        self.relay = None
        self.server = None
        self.results = os.path.join(scratch, 'results.jsonl')
        self.relay_program = os.path.join(scratch, 'delay-relay')
        subprocess.run(['cc', '-O2', '-o', self.relay_program, os.path.join(set_up, 'delay-relay.c')], check=True)

    def __enter__(self):
        subprocess.run(['sh', os.path.join(self.set_up, 'up.sh')], check=True)
        # The server's send buffer may grow far enough for the longest delay.
        subprocess.run(['ip', 'netns', 'exec', NAMESPACE, 'sysctl', '-q', '-w',
                        'net.ipv4.tcp_wmem=4096 1048576 67108864'], check=True)
        env = dict(os.environ, BIG_BYTES=str(self.size))
        self.server = subprocess.Popen(['ip', 'netns', 'exec', NAMESPACE, '/usr/bin/python3',
                                        os.path.join(self.set_up, 'server.py'), SERVER_ADDRESS, self.results],
                                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def set_delay(self, milliseconds):
        self.stop_relay()
        self.relay = subprocess.Popen([self.relay_program, '/var/run/netns/' + NAMESPACE, str(milliseconds)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(['curl', '-s', '-o', '/dev/null', '-m', '2', '-r', '0-0', BIG]).returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError('The server in the namespace does not answer through the relay.')

    def stop_relay(self):
        if self.relay is not None:
            self.relay.terminate()
            self.relay.wait(10)
            self.relay = None

    def __exit__(self, *exception):
        self.stop_relay()
        if self.server is not None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
        subprocess.run(['sh', os.path.join(self.set_up, 'down.sh')])
        return False


def peer_time(round_runs):
    times = [r['total_ms'] for r in round_runs if r['side'] == 'chromium' and 'total_ms' in r]
    return times[0] if times else None


def summary(delay, runs):
    rows = []
    for side in ('curl', 'ours', 'chromium'):
        times = [r['total_ms'] for r in runs if r['side'] == side and 'total_ms' in r]
        rates = [r['MBps'] for r in runs if r['side'] == side and 'MBps' in r]
        if times:
            rows.append((side, min(times), statistics.median(times), max(rates), statistics.median(rates), len(times)))
    loads = [r['load'] for r in runs]
    ours = [r for r in rows if r[0] == 'ours']
    peer = [r for r in rows if r[0] == 'chromium']
    ratio = ours[0][4] / peer[0][4] if ours and peer and peer[0][4] else float('nan')
    print('delay %s ms: load average %.1f to %.1f' % (delay, min(loads), max(loads)))
    print('  %-9s %9s %9s %10s %10s %5s' % ('side', 'best ms', 'median', 'best MB/s', 'median', 'runs'))
    for side, best, median, best_rate, median_rate, count in rows:
        print('  %-9s %9.0f %9.0f %10.1f %10.1f %5d' % (side, best, median, best_rate, median_rate, count))
    print('  ours / chromium (median rates): %.2f' % ratio)
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--delays', default='0,20,50,100', help='round-trip delays in ms, comma-separated')
    parser.add_argument('--rounds', type=int, default=3, help='runs of each side at each delay (at least 3)')
    parser.add_argument('--set-up', default=os.path.join(os.path.dirname(CHECKOUT), 'shared', 'net-delay'),
                        help='the folder of the delay set-up (up.sh, down.sh, delay-relay.c, server.py)')
    parser.add_argument('--build', default=os.path.join(CHECKOUT, 'build'), help='the build folder')
    parser.add_argument('--bytes', type=int, default=200 * 1000 * 1000, help='the size of the response')
    arguments = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit('net-rate.py needs root: it makes a network namespace and two TUN devices.')
    for program in ('chromium', 'curl', 'cc', 'xvfb-run'):
        if shutil.which(program) is None:
            sys.exit('net-rate.py needs %s on the PATH.' % program)
    program = os.path.join(arguments.build, 'veskarind', 'Veskarind.exe')
    if not os.path.exists(program):
        sys.exit('There is no %s: build the Veskarind target first.' % program)

    scratch = tempfile.mkdtemp(prefix='net-rate.')
    ours_env = dict(os.environ, VESKARIND_WINEPREFIX=os.path.join(scratch, 'prefix'))
    ours = ['xvfb-run', '-a', '-s', '-screen 0 1920x1080x24', os.path.join(CHECKOUT, 'tools', 'wine-run'), program,
            PAGE, '/PRIVATE', '/SIZE', '1280x860']
    chromium = ['chromium', '--headless', '--no-sandbox', '--disable-gpu',
                '--user-data-dir=' + os.path.join(scratch, 'chromium'), PAGE]
    try:
        with DelayedPath(arguments.set_up, scratch, arguments.bytes) as path:
            for delay in [int(d) for d in arguments.delays.split(',')]:
                path.set_delay(delay)
                kept = []
                best_peer = None
                wanted = max(arguments.rounds, 3)
                attempts = 0
                while len(kept) < wanted and attempts < wanted + 4:
                    attempts += 1
                    round_runs = [dict(side='curl', load=load_average(), **curl_run())]
                    for side, command, env in (('ours', ours, ours_env), ('chromium', chromium, os.environ)):
                        load = load_average()
                        round_runs.append(dict(side=side, load=load, **page_run(command, env, path.results)))
                        time.sleep(1)
                    for run in round_runs:
                        print(json.dumps(dict(delay=delay, attempt=attempts, **run)), flush=True)
                    failed = [r['side'] for r in round_runs if 'total_ms' not in r]
                    if failed:
                        print('  the round is run again: %s gave no time' % ', '.join(failed), flush=True)
                        continue
                    peer = peer_time(round_runs)
                    best_peer = peer if best_peer is None else min(best_peer, peer)
                    kept.append(round_runs)
                    # A round whose peer ran more than 1.5 times off its best is run again.
                    dropped = [r for r in kept if peer_time(r) > PEER_SLACK * best_peer]
                    if dropped:
                        print('  %d round(s) dropped: chromium ran more than %.1f times off its best' %
                              (len(dropped), PEER_SLACK), flush=True)
                    kept = [r for r in kept if peer_time(r) <= PEER_SLACK * best_peer]
                summary(delay, [run for r in kept for run in r])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
