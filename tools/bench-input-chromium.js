#!/usr/bin/env node
// Headless Chromium's side of the "input" benchmark of veskarind_bench.exe, driven by
// puppeteer-core (tools/setup-bench-input) on the pages the benchmark wrote into FOLDER: MOVES
// pointer moves over the :hover cells, CHARACTERS characters typed into the text area and
// OPTIONS - 1 ArrowDown presses (key down and up) in the focused select, each awaited, then a frame
// waited for; the best of 3 runs of each, per event. Also the round trip of an empty DevTools
// command, and the highest sum of the proportional set sizes (Pss) of Chromium's processes, read
// from /proc after the 10 MB text area page loaded, was focused and had 10 characters typed.
// Prints "hover S typing S arrows S roundtrip S peak_kib K", or "missing WHAT".
// Usage: node tools/bench-input-chromium.js FOLDER MOVES CHARACTERS OPTIONS
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const cache = process.env.VESKARIND_CACHE || path.join(os.homedir(), '.cache', 'veskarind');
let puppeteer;
try {
  puppeteer = require(path.join(cache, 'bench-input-node', 'node_modules', 'puppeteer-core'));
} catch (error) {
  console.log('missing puppeteer-core (tools/setup-bench-input installs it)');
  process.exit(0);
}
if (!fs.existsSync('/usr/bin/chromium')) {
  console.log('missing chromium (tools/setup-bench-layout installs it)');
  process.exit(0);
}

const [folder, moves, characters, options] = [process.argv[2], ...process.argv.slice(3, 6).map(Number)];
const typed = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ';
const columns = 40, rows = 25, cell = 32;

function treePssKiB(root) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!parents.has(parent)) parents.set(parent, []);
      parents.get(parent).push(Number(entry));
    } catch (error) {}
  }
  let total = 0;
  const pending = [root];
  while (pending.length) {
    const pid = pending.pop();
    pending.push(...(parents.get(pid) || []));
    try {
      const match = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (match) total += Number(match[1]);
    } catch (error) {}
  }
  return total;
}

async function main() {
  const args = ['--disable-gpu', '--hide-scrollbars', '--force-device-scale-factor=1'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  // A loaded machine makes big pages slow: no time limits but the benchmark's own.
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args,
                                           protocolTimeout: 0 });
  const page = await browser.newPage();
  page.setDefaultNavigationTimeout(0);
  page.setDefaultTimeout(0);
  await page.setViewport({ width: 1280, height: 800 });
  const frame = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
  const open = async (name) => {
    await page.goto('file://' + path.join(folder, name), { waitUntil: 'load' });
    await frame();
  };

  async function perEvent(name, setUp, count, send) {
    let best = Infinity;
    for (let round = 0; round < 3; ++round) {
      await open(name);
      await setUp();
      const start = process.hrtime.bigint();
      for (let i = 0; i < count; ++i) await send(i);
      await frame();
      best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9 / count);
    }
    return best;
  }

  const hover = await perEvent('input-hover.html', async () => {}, moves, (i) => {
    const row = Math.floor(i / columns) % rows, step = i % columns;
    const column = row % 2 ? columns - 1 - step : step;
    return page.mouse.move(column * cell + 16, row * cell + 16);
  });
  const typing = await perEvent('input-textarea.html', () => page.focus('#t'), characters,
    (i) => page.keyboard.sendCharacter(typed[i % typed.length]));
  const arrows = await perEvent('input-select.html', () => page.focus('#s'), options - 1, async () => {
    await page.keyboard.down('ArrowDown');
    await page.keyboard.up('ArrowDown');
  });

  const session = await page.createCDPSession();
  let roundTrip = Infinity;
  for (let round = 0; round < 3; ++round) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < 200; ++i) await session.send('Runtime.evaluate', { expression: '0' });
    roundTrip = Math.min(roundTrip, Number(process.hrtime.bigint() - start) / 1e9 / 200);
  }

  const root = browser.process().pid;
  let peak = 0;
  await open('input-big-textarea.html');
  peak = Math.max(peak, treePssKiB(root));
  await page.focus('#t');
  await page.keyboard.press('End');
  for (let i = 0; i < 10; ++i) {
    await page.keyboard.sendCharacter(typed[i % typed.length]);
    peak = Math.max(peak, treePssKiB(root));
  }
  await frame();
  peak = Math.max(peak, treePssKiB(root));
  await browser.close();
  console.log(`hover ${hover} typing ${typing} arrows ${arrows} roundtrip ${roundTrip} peak_kib ${peak}`);
}

main().catch((error) => {
  console.log(`chromium failed: ${error.message}`);
  process.exit(0);
});
