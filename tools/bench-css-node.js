#!/usr/bin/env node
// Times the npm peers of the "style" benchmark of veskarind_bench.exe on the declaration blocks it
// writes: cssstyle (cssText set, then read) and lightningcss (each block parsed and printed as a
// style attribute, no minifying), best of 3 runs after one warm-up pass. The benchmark starts this
// script itself; it can also be run by hand on a saved input file.
// Peers come from $VESKARIND_CACHE/bench-node (default ~/.cache/veskarind/bench-node), installed by
// tools/setup-bench; a missing one is reported with -1 seconds.
// Usage: node tools/bench-css-node.js BLOCKS.json [RESULT-FILE]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

let blocks;
try {
  blocks = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
} catch (error) {
  console.error(`bench-css-node: cannot read the blocks from ${process.argv[2]}: ${error.message}`);
  process.exit(1);
}
const cache = process.env.VESKARIND_CACHE || path.join(os.homedir(), '.cache', 'veskarind');
const modules = path.join(cache, 'bench-node', 'node_modules');

function load(name) {
  try {
    return require(path.join(modules, name));
  } catch (error) {
    console.error(`bench-css-node: ${name} is not installed in ${modules} (tools/setup-bench installs it).`);
    return null;
  }
}

function seconds(work) {
  work();
  let best = Infinity;
  for (let round = 0; round < 3; ++round) {
    const start = process.hrtime.bigint();
    work();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return best;
}

let sink = 0;
const peers = {
  cssstyle(module) {
    return () => {
      for (const block of blocks) {
        const style = new module.CSSStyleDeclaration();
        style.cssText = block;
        sink += style.cssText.length;
      }
    };
  },
  lightningcss(module) {
    const inputs = blocks.map((block) => Buffer.from(block));
    return () => {
      for (const code of inputs) {
        try {
          sink += module.transformStyleAttribute({ code, minify: false }).code.length;
        } catch (error) {
          // A block it refuses costs what the attempt cost, as our parser's rejections do.
        }
      }
    };
  },
};

const lines = [];
for (const [name, make] of Object.entries(peers)) {
  const module = load(name);
  let s = -1;
  if (module) {
    try {
      s = seconds(make(module));
    } catch (error) {
      console.error(`bench-css-node: ${name} failed: ${error.message}`);
    }
  }
  lines.push(`${name} ${s}`);
  console.log(`${name.padEnd(14)} ${s < 0 ? 'did not run' : (s * 1e3).toFixed(3) + ' ms'}`);
}
if (process.argv[3]) fs.writeFileSync(process.argv[3], lines.join('\n') + '\n');
if (sink === -1) console.log(sink);
