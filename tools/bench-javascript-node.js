#!/usr/bin/env node
// The Node side of the JavaScript benchmarks of veskarind_bench.exe (through
// tools/bench-javascript-peers.py, or started alone).
//   script FILE        runs FILE as a classic script in the global scope, with print as
//                      console.log (start the process with --jitless to time V8's interpreter)
//   quickjs FILE       runs FILE as a script in QuickJS compiled to WebAssembly
//                      (quickjs-emscripten, from tools/setup-bench-javascript), with print
//   parse-v8 RUNS FILE       times `new vm.Script` of FILE (V8's own parse and compile)
//   parse-acorn RUNS FILE    times acorn's full syntax tree of FILE (Debian's node-acorn)
// The parse modes read the file before the clock starts and print one line
// "seconds S peak_kib K": the best of RUNS runs and the rise of the process's peak resident
// memory over what it was before the first run. A missing module prints "missing NAME".
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const vm = require('vm');

const cache = process.env.VESKARIND_CACHE || path.join(os.homedir(), '.cache', 'veskarind');

function load(name, folders) {
  for (const folder of folders) {
    for (const candidate of [() => require.resolve(name, { paths: [folder] }), () => path.join(folder, name)]) {
      try {
        return require(candidate());
      } catch (error) {
        // Tried in the next place.
      }
    }
  }
  console.log(`missing ${name}`);
  process.exit(0);
}

function peakKib() {
  return process.resourceUsage().maxRSS;
}

function timeRuns(runs, texts, work) {
  const before = peakKib();
  let best = Infinity;
  for (let round = 0; round < runs; ++round) {
    const text = texts[round];
    const start = process.hrtime.bigint();
    work(text);
    const took = Number(process.hrtime.bigint() - start) / 1e9;
    best = Math.min(best, took);
  }
  console.log(`seconds ${best.toFixed(6)} peak_kib ${Math.max(peakKib() - before, 0)}`);
}

async function runQuickJs(text, file) {
  const { getQuickJS } = load('quickjs-emscripten', [path.join(cache, 'bench-javascript-node')]);
  const QuickJS = await getQuickJS();
  const runtime = QuickJS.newRuntime();
  // The benches' own recursion (binary trees, fib) needs more than the default stack.
  runtime.setMaxStackSize(0);
  runtime.setMemoryLimit(-1);
  const context = runtime.newContext();
  const print = context.newFunction('print', (...handles) => {
    console.log(handles.map((handle) => String(context.dump(handle))).join(' '));
  });
  context.setProp(context.global, 'print', print);
  print.dispose();
  const result = context.evalCode(text, file);
  if (result.error) {
    const error = context.dump(result.error);
    result.error.dispose();
    console.log(`Uncaught ${typeof error === 'object' && error ? `${error.name}: ${error.message}` : error}`);
    process.exitCode = 1;
  } else {
    result.value.dispose();
  }
  context.dispose();
  runtime.dispose();
}

function main() {
  const mode = process.argv[2];
  if (mode === 'script' || mode === 'quickjs') {
    const file = process.argv[3];
    const text = fs.readFileSync(file, 'utf8');
    if (mode === 'quickjs')
      return runQuickJs(text, file);
    globalThis.print = (...values) => console.log(values.map(String).join(' '));
    vm.runInThisContext(text, { filename: file });
    return undefined;
  }
  const runs = Number(process.argv[3]);
  const text = fs.readFileSync(process.argv[4], 'utf8');
  // V8 keeps compiled scripts by their text: each run gets a text of its own, made before the clock.
  const texts = [];
  for (let round = 0; round < runs; ++round)
    texts.push(`${text}\n// run ${round}\n`);
  if (mode === 'parse-v8') {
    timeRuns(runs, texts, (source) => new vm.Script(source, { filename: 'input.js' }));
  } else if (mode === 'parse-acorn') {
    const acorn = load('acorn', ['/usr/share/nodejs', '/usr/lib/nodejs']);
    timeRuns(runs, texts, (source) => acorn.parse(source, { ecmaVersion: 'latest', sourceType: 'script' }));
  } else {
    console.log(`unknown mode ${mode}`);
    process.exitCode = 2;
  }
  return undefined;
}

main();
