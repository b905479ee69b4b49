#!/usr/bin/python3
# The Python and command-line peers of the "html", "xml" and "css" benchmarks of veskarind_bench.exe,
# which starts this script (under Debian's own /usr/bin/python3) once per peer and input file.
# Prints one line "seconds S peak_kib K": the median over RUNS runs of the work alone (the file is
# read before the clock starts) and the process's peak resident memory. Command-line peers
# (xmllint, xmlwf) are timed as whole processes, less the median time of the same command on a
# tiny file (start-up), with their own peak; a missing peer prints "missing WHAT" and exits 0.
# Usage: bench-markup-peers.py PEER RUNS FILE [TINY-FILE]
import os
import resource
import statistics
import subprocess
import sys
import time


def median_seconds(work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def own_peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def command_seconds(argv, runs):
    """Median wall time of the command and the highest peak memory of its runs."""
    times, peak = [], 0
    for _ in range(runs):
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        times.append(time.perf_counter() - start)
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit('failed %s exited with %d' % (argv[0], os.waitstatus_to_exitcode(status)))
        peak = max(peak, usage.ru_maxrss)
    return statistics.median(times), peak


def run_command(argv_of, runs, path, tiny):
    program = argv_of('')[0]
    if not os.path.exists(program):
        print('missing ' + program)
        return
    whole, peak = command_seconds(argv_of(path), runs)
    start_up, _ = command_seconds(argv_of(tiny), runs)
    print('seconds %.6f peak_kib %d' % (max(whole - start_up, 0.0), peak))


def main():
    peer, runs, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    tiny = sys.argv[4] if len(sys.argv) > 4 else path
    commands = {
        'xmllint-html': lambda p: ['/usr/bin/xmllint', '--html', '--noout', p],
        'xmllint': lambda p: ['/usr/bin/xmllint', '--noout', p],
        'xmlwf': lambda p: ['/usr/bin/xmlwf', p],
    }
    if peer in commands:
        run_command(commands[peer], runs, path, tiny)
        return
    with open(path, 'rb') as f:
        data = f.read()
    try:
        if peer == 'lxml-html':
            import lxml.html
            work = lambda: lxml.html.document_fromstring(data)
        elif peer == 'lxml-html-serialize':
            import lxml.html
            tree = lxml.html.document_fromstring(data)
            work = lambda: lxml.html.tostring(tree)
        elif peer == 'lxml-etree':
            import lxml.etree
            parser = lxml.etree.XMLParser(huge_tree=True)
            work = lambda: lxml.etree.fromstring(data, parser)
        elif peer == 'html5lib':
            import html5lib
            work = lambda: html5lib.parse(data, treebuilder='etree')
        elif peer == 'html5lib-tokenizer':
            import html5lib._tokenizer
            def work():
                for _ in html5lib._tokenizer.HTMLTokenizer(data):
                    pass
        elif peer == 'tinycss2-tokenize':
            import tinycss2
            text = data.decode('utf-8')
            work = lambda: tinycss2.parse_component_value_list(text)
        elif peer == 'tinycss2-parse':
            import tinycss2
            text = data.decode('utf-8')
            def work():
                # The rules, then each style rule's declarations, as a sheet parser does.
                for rule in tinycss2.parse_stylesheet(text, skip_comments=True, skip_whitespace=True):
                    if rule.type == 'qualified-rule':
                        tinycss2.parse_declaration_list(rule.content, skip_comments=True, skip_whitespace=True)
        else:
            raise SystemExit('unknown peer ' + peer)
    except ImportError as error:
        print('missing ' + error.name)
        return
    seconds = median_seconds(work, runs)
    print('seconds %.6f peak_kib %d' % (seconds, own_peak_kib()))


main()
