#!/usr/bin/env node
// The Node peers of the "html" and "css" benchmarks of veskarind_bench.exe, which starts this
// script once per peer and input file (run with --expose-gc, so that each run starts from a
// collected heap). Prints one line "seconds S peak_kib K": the median over RUNS runs of the work
// alone (the file is read and decoded before the clock starts, and one run warms the JIT) and the
// process's peak resident memory. A peer not installed prints "missing NAME".
// The packages come from tools/setup-bench-markup (~/.cache/veskarind/bench-node).
// Usage: node --expose-gc bench-markup-node.js PEER RUNS FILE
'use strict';
const fs = require('fs');
const path = require('path');
const os = require('os');

const [peer, runsText, file] = process.argv.slice(2);
const runs = Number(runsText);
const modules = path.join(process.env.VESKARIND_CACHE || path.join(os.homedir(), '.cache', 'veskarind'), 'bench-node',
                          'node_modules');

function load(name) {
  try {
    return require(require.resolve(name, { paths: [path.dirname(modules)] }));
  } catch (error) {
    console.log(`missing ${name}`);
    process.exit(0);
  }
}

const bytes = fs.readFileSync(file);
const text = bytes.toString('utf8');

function parse5Tokens() {
  const { Tokenizer } = load('parse5');
  const handler = new Proxy({}, { get: () => () => {} });
  return () => {
    const tokenizer = new Tokenizer({ sourceCodeLocationInfo: false }, handler);
    tokenizer.write(text, true);
  };
}

function lightning() {
  const lightningcss = load('lightningcss');
  return () => lightningcss.transform({ filename: 'bench.css', code: bytes, minify: false, errorRecovery: true });
}

const peers = {
  'parse5': () => { const parse5 = load('parse5'); return () => parse5.parse(text); },
  'parse5-tokenizer': parse5Tokens,
  'parse5-serialize': () => {
    const parse5 = load('parse5');
    const tree = parse5.parse(text);
    return () => parse5.serialize(tree);
  },
  'css-tree-tokenize': () => { const csstree = load('css-tree'); return () => { let n = 0; csstree.tokenize(text, () => { ++n; }); return n; }; },
  'css-tree-parse': () => { const csstree = load('css-tree'); return () => csstree.parse(text); },
  'postcss-tokenize': () => {
    load('postcss');
    const tokenizer = require(path.join(modules, 'postcss', 'lib', 'tokenize'));
    return () => {
      const t = tokenizer({ css: text });
      let n = 0;
      while (!t.endOfFile()) { t.nextToken(); ++n; }
      return n;
    };
  },
  'postcss-parse': () => { const postcss = load('postcss'); return () => postcss.parse(text); },
  'csstools-tokenize': () => { const t = load('@csstools/css-tokenizer'); return () => t.tokenize({ css: text }); },
  'csstools-parse': () => {
    const t = load('@csstools/css-tokenizer');
    const p = load('@csstools/css-parser-algorithms');
    return () => p.parseListOfComponentValues(t.tokenize({ css: text }));
  },
  'lightningcss': lightning,
};

if (!(peer in peers)) {
  console.error(`unknown peer ${peer}`);
  process.exit(2);
}
const work = peers[peer]();
const collect = typeof global.gc === 'function' ? global.gc : () => {};
let sink = 0;
function runOnce() {
  collect();
  const start = process.hrtime.bigint();
  const result = work();
  const took = Number(process.hrtime.bigint() - start) / 1e9;
  sink += result ? 1 : 0;
  return took;
}
runOnce();
const times = [];
for (let i = 0; i < runs; ++i) times.push(runOnce());
times.sort((a, b) => a - b);
const median = times.length % 2 ? times[(times.length - 1) / 2] : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
console.log(`seconds ${median.toFixed(6)} peak_kib ${process.resourceUsage().maxRSS}${sink < 0 ? ' ' : ''}`);
