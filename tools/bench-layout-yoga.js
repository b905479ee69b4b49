#!/usr/bin/env node
// Times yoga-layout on the text-free nested flex boxes of the "layout" benchmark of
// veskarind_bench.exe: each level a flex container (padding 2px, rows and columns alternating)
// holding three 20 x 10 items (margin 1px, flex 1 1 auto) and the next level, in an 800px-wide
// root. After one warm-up layout, prints "yoga FIRST RELAYOUT" in seconds: the median over runs of calculateLayout on a
// freshly built tree, and of calculateLayout after the deepest leaf's width changes.
// yoga-layout comes from $VESKARIND_CACHE/bench-layout-node (tools/setup-bench-layout).
// Usage: node tools/bench-layout-yoga.js DEPTH RUNS
'use strict';
const os = require('os');
const path = require('path');

const depth = Number(process.argv[2] || 3);
const runs = Number(process.argv[3] || 7);
const cache = process.env.VESKARIND_CACHE || path.join(os.homedir(), '.cache', 'veskarind');
const entry = path.join(cache, 'bench-layout-node', 'node_modules', 'yoga-layout', 'dist', 'src', 'index.js');

function median(values) {
  values.sort((a, b) => a - b);
  return values[values.length >> 1];
}

function now() {
  return Number(process.hrtime.bigint()) / 1e9;
}

import('file://' + entry).then((module) => {
  const Yoga = module.default;
  const build = () => {
    const root = Yoga.Node.create();
    root.setWidth(800);
    root.setFlexDirection(Yoga.FLEX_DIRECTION_COLUMN);
    let parent = root;
    let leaf = null;
    for (let level = 0; level < depth; ++level) {
      const box = Yoga.Node.create();
      box.setFlexDirection(level % 2 ? Yoga.FLEX_DIRECTION_COLUMN : Yoga.FLEX_DIRECTION_ROW);
      box.setPadding(Yoga.EDGE_ALL, 2);
      box.setFlexGrow(1);
      box.setFlexShrink(1);
      parent.insertChild(box, parent.getChildCount());
      for (let i = 0; i < 3; ++i) {
        const item = Yoga.Node.create();
        item.setWidth(20);
        item.setHeight(10);
        item.setMargin(Yoga.EDGE_ALL, 1);
        item.setFlexGrow(1);
        item.setFlexShrink(1);
        box.insertChild(item, i);
        leaf = item;
      }
      parent = box;
    }
    return { root, leaf };
  };
  // One warm-up layout, so that the runs time the layout and not the compiler.
  const warm = build();
  warm.root.calculateLayout(800, 600, Yoga.DIRECTION_LTR);
  warm.root.freeRecursive();
  const first = [];
  for (let round = 0; round < runs; ++round) {
    const tree = build();
    const start = now();
    tree.root.calculateLayout(800, 600, Yoga.DIRECTION_LTR);
    first.push(now() - start);
    tree.root.freeRecursive();
  }
  const tree = build();
  tree.root.calculateLayout(800, 600, Yoga.DIRECTION_LTR);
  const again = [];
  for (let round = 0; round < runs; ++round) {
    tree.leaf.setWidth(round % 2 ? 20 : 30);
    const start = now();
    tree.root.calculateLayout(800, 600, Yoga.DIRECTION_LTR);
    again.push(now() - start);
  }
  console.log(`yoga ${median(first)} ${median(again)}`);
}).catch((error) => {
  console.log(`missing yoga-layout (${error.message.split('\n')[0]}; tools/setup-bench-layout installs it)`);
});
