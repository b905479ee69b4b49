#!/usr/bin/env node
// Times Node's WHATWG URL on the inputs that the "url" benchmark of veskarind_bench.exe writes
// beside itself (url-bench-inputs.json): each case is new URL(input, base), once alone and once
// reading href, with the same rounds as the benchmark and the best of 3 runs, so the figures line up.
// Usage: node tools/bench-url-node.js [build/bench/url-bench-inputs.json]
'use strict';
const fs = require('fs');

const path = process.argv[2] || require('path').join(__dirname, '..', 'build', 'bench', 'url-bench-inputs.json');
let inputs;
try {
  inputs = JSON.parse(fs.readFileSync(path, 'utf8'));
} catch (error) {
  console.error(`bench-url-node: cannot read ${path}: ${error.message}`);
  console.error('Run the "url" benchmark of veskarind_bench.exe first; it writes that file.');
  process.exit(1);
}

let sink = 0;
function parseAll(cases, href) {
  let total = 0;
  for (const [input, base] of cases) {
    try {
      const url = base === null ? new URL(input) : new URL(input, base);
      total += href ? url.href.length : 1;
    } catch (error) {
      // A failure, as in the benchmark: nothing to count.
    }
  }
  return total;
}

function seconds(work) {
  let best = Infinity;
  for (let round = 0; round < 3; ++round) {
    const start = process.hrtime.bigint();
    work();
    const took = Number(process.hrtime.bigint() - start) / 1e9;
    best = Math.min(best, took);
  }
  return best;
}

function line(what, count, s) {
  console.log(`${what.padEnd(52)} ${(s * 1e3).toFixed(3).padStart(10)} ms   ${(s * 1e9 / count).toFixed(0).padStart(8)} ns per URL`);
}

// One warm-up pass so that the JIT has compiled the loop.
parseAll(inputs.testData, true);
parseAll(inputs.generated, true);

console.log(`Node ${process.version}, WHATWG URL; each time is the best of 3 runs.`);
const rounds = inputs.testDataRounds;
for (const href of [false, true]) {
  const label = href ? 'parse + href' : 'parse';
  const t = seconds(() => { for (let r = 0; r < rounds; ++r) sink += parseAll(inputs.testData, href); });
  const g = seconds(() => { sink += parseAll(inputs.generated, href); });
  line(`URL ${label}, urltestdata x${rounds} (${inputs.testData.length * rounds})`, inputs.testData.length * rounds, t);
  line(`URL ${label}, ${inputs.generated.length} generated URLs`, inputs.generated.length, g);
}
if (sink === -1) console.log(sink);
