// The Node side of the canvas benchmark (bench/CanvasBench.cpp): npm's canvas package (cairo under
// Node, installed by tools/setup-bench-canvas-node) drawing the same scenes from the same numbers as
// the canvas core and tools/bench-graphics-peers.c, its times including its JavaScript binding.
// Usage: node tools/bench-canvas-node.js SCENE [ARGS] RUNS, SCENE one of rects, composite OP CLIP,
// gradient KIND STOPS, image MODE, pattern, dashes, shadows, text FONT, memory. Prints
// "seconds S peak_kib K" (S the median seconds of one run, K the rise of the peak resident size) or
// "missing WHAT" when the package is not installed.
'use strict';

const path = require('path');
const os = require('os');

const cache = process.env.VESKARIND_CACHE || path.join(os.homedir(), '.cache', 'veskarind');
let canvasModule;
try {
  canvasModule = require(path.join(cache, 'bench-canvas-node', 'node_modules', 'canvas'));
} catch (error) {
  console.log('missing npm canvas (tools/setup-bench-canvas-node installs it)');
  process.exit(0);
}
const { createCanvas, createImageData } = canvasModule;
// The text scene's font file (the one the canvas core's side draws with), registered before any
// canvas is made.
if (process.argv[2] === 'text') canvasModule.registerFont(process.argv[3], { family: 'BenchMono' });

// The scenes' shared random numbers: a 64-bit LCG, its high 31 bits.
function makeRandom(seed) {
  let state = BigInt(seed);
  const mask = (1n << 64n) - 1n;
  return () => {
    state = (state * 6364136223846793005n + 1442695040888963407n) & mask;
    return Number(state >> 33n);
  };
}

// The scenes' picture: an opaque ramp with a translucent band every 64 rows, straight colour.
function scenePicture(width, height) {
  const canvas = createCanvas(width, height);
  const data = createImageData(width, height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const i = 4 * (y * width + x);
      data.data[i] = Math.floor((x * 255) / (width > 1 ? width - 1 : 1));
      data.data[i + 1] = Math.floor((y * 255) / (height > 1 ? height - 1 : 1));
      data.data[i + 2] = (x ^ y) & 255;
      data.data[i + 3] = Math.floor(y / 16) % 4 === 0 ? 160 : 255;
    }
  canvas.getContext('2d').putImageData(data, 0, 0);
  return canvas;
}

// The composite scene's backdrop: premultiplied alpha 128 to 255, put as straight colour.
function fillBackdrop(context, width, height) {
  const data = context.createImageData(width, height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const i = 4 * (y * width + x);
      const a = 128 + ((x + y) % 128);
      const r = Math.floor(((x % 256) * a) / 255), g = Math.floor(((y % 256) * a) / 255), b = Math.floor((64 * a) / 255);
      data.data[i] = Math.min(255, Math.round((r * 255) / a));
      data.data[i + 1] = Math.min(255, Math.round((g * 255) / a));
      data.data[i + 2] = Math.min(255, Math.round((b * 255) / a));
      data.data[i + 3] = a;
    }
  context.putImageData(data, 0, 0);
}

const args = process.argv.slice(2);
const scene = args[0];
const runs = Math.max(1, parseInt(args[args.length - 1], 10) || 1);
const side = scene === 'composite' ? 256 : scene === 'image' ? 1024 : scene === 'memory' ? 4096 : 0;
const width = side || 1920, height = side || 1080;
const picture = scene === 'image' || scene === 'pattern' ? scenePicture(scene === 'pattern' ? 64 : 512, scene === 'pattern' ? 64 : 512) : null;

function draw(context) {
  if (scene === 'rects') {
    const random = makeRandom(1);
    context.fillStyle = 'rgb(40, 160, 220)';
    for (let i = 0; i < 100000; ++i) {
      const x = random() % (1920 - 10), y = random() % (1080 - 10);
      context.fillRect(x, y, 10, 10);
    }
  } else if (scene === 'composite') {
    if (parseInt(args[2], 10)) {
      context.beginPath();
      context.arc(128, 128, 100, 0, 2 * Math.PI);
      context.clip();
    }
    context.globalCompositeOperation = args[1];
    context.fillStyle = 'rgba(40, 160, 220, 0.5)';
    for (let i = 0; i < 1000; ++i) context.fillRect(0, 0, 256, 256);
  } else if (scene === 'gradient') {
    const stops = parseInt(args[2], 10);
    const gradient = args[1] === 'radial' ? context.createRadialGradient(960, 540, 0, 960, 540, 800)
                                           : context.createLinearGradient(0, 0, 1920, 1080);
    for (let i = 0; i < stops; ++i)
      gradient.addColorStop(i / (stops - 1), `rgb(${(i * 37) % 256}, ${(i * 91) % 256}, ${255 - ((i * 53) % 256)})`);
    context.fillStyle = gradient;
    context.fillRect(0, 0, 1920, 1080);
  } else if (scene === 'image') {
    context.imageSmoothingEnabled = true;
    context.quality = 'bilinear';
    if (args[1] === 'scaled') context.drawImage(picture, 0, 0, 512, 512, 0, 0, 1024, 1024);
    else if (args[1] === 'rotated') {
      context.translate(512, 512);
      context.rotate(Math.PI / 6);
      context.translate(-256, -256);
      context.drawImage(picture, 0, 0);
    } else context.drawImage(picture, 200, 100);
  } else if (scene === 'pattern') {
    context.fillStyle = context.createPattern(picture, 'repeat');
    context.fillRect(0, 0, 1920, 1080);
  } else if (scene === 'dashes') {
    const random = makeRandom(7);
    context.strokeStyle = 'rgb(200, 40, 90)';
    context.lineWidth = 3;
    context.lineJoin = 'round';
    context.lineCap = 'butt';
    context.setLineDash([12, 6]);
    for (let i = 0; i < 200; ++i) {
      context.beginPath();
      for (let j = 0; j < 20; ++j) {
        const x = (random() % (1920 * 4)) / 4, y = (random() % (1080 * 4)) / 4;
        if (j === 0) context.moveTo(x, y);
        else context.lineTo(x, y);
      }
      context.stroke();
    }
  } else if (scene === 'shadows') {
    const random = makeRandom(3);
    context.fillStyle = 'rgb(40, 160, 220)';
    context.shadowColor = 'rgba(0, 0, 0, 0.5)';
    context.shadowBlur = 8;
    context.shadowOffsetX = 4;
    context.shadowOffsetY = 4;
    for (let i = 0; i < 1000; ++i) {
      const x = random() % (1920 - 100), y = random() % (1080 - 100);
      context.fillRect(x, y, 100, 100);
    }
  } else if (scene === 'text') {
    // 200 lines of 50 glyphs.
    context.fillStyle = 'rgb(20, 20, 20)';
    context.font = '16px BenchMono';
    const line = 'The quick brown fox jumps over the lazy dog 012345';
    for (let i = 0; i < 200; ++i) context.fillText(line, 10 + (i % 4) * 400, 20 + (i % 50) * 20);
  } else if (scene === 'memory') {
    context.beginPath();
    context.arc(2048, 2048, 1800, 0, 2 * Math.PI);
    context.clip();
    context.shadowColor = 'rgba(0, 0, 0, 0.5)';
    context.shadowBlur = 20;
    context.shadowOffsetX = 10;
    context.shadowOffsetY = 10;
    context.fillStyle = 'rgb(40, 160, 220)';
    context.fillRect(500, 500, 3000, 3000);
  } else {
    console.error('unknown canvas scene ' + scene);
    process.exit(2);
  }
}

const before = process.resourceUsage().maxRSS;
const times = [];
let sink = 0;
for (let i = 0; i < runs; ++i) {
  const canvas = createCanvas(width, height);
  const context = canvas.getContext('2d');
  if (scene === 'composite') fillBackdrop(context, width, height);
  const start = process.hrtime.bigint();
  draw(context);
  // A read of one pixel makes the drawing finish inside the timed part.
  sink += context.getImageData(width >> 1, height >> 1, 1, 1).data[1];
  times.push(Number(process.hrtime.bigint() - start) / 1e9);
}
times.sort((a, b) => a - b);
const median = times.length % 2 ? times[times.length >> 1] : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
console.log(`seconds ${median.toFixed(9)} peak_kib ${Math.max(0, process.resourceUsage().maxRSS - before)}`);
if (sink < 0) console.log('');
