#!/usr/bin/env node
// Node's side of the "forms" benchmark of veskarind_bench.exe, which writes the fields and the
// file and starts this script on the host: the same entries in a FormData (the file as a blob
// backed by the file on disk), then the best of 3 runs of each body: URLSearchParams for
// application/x-www-form-urlencoded and a plain loop for text/plain (both after the line-break
// normalisation and file-name substitution that form submission does), new Request(...).arrayBuffer()
// for multipart/form-data (reading the file) and Response.formData() parsing that body back.
// Prints one line: "urlencoded S textplain S multipart S parse S", then the body sizes.
// Usage: node tools/bench-forms-node.js INPUT.json
'use strict';
const fs = require('fs');

async function main() {
  const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  if (typeof fs.openAsBlob !== 'function') {
    console.log('missing fs.openAsBlob (Node 19.8 or later)');
    return;
  }
  const fileBlob = await fs.openAsBlob(input.file, { type: 'application/octet-stream' });
  const form = new FormData();
  for (const [name, value] of input.fields) form.append(name, value);
  form.append('upload', fileBlob, 'upload.bin');

  const breaks = /\r\n|\r|\n/g;
  function pairs() {
    const out = [];
    for (const [name, value] of form) {
      const text = typeof value === 'string' ? value : value.name;
      out.push([name.replace(breaks, '\r\n'), text.replace(breaks, '\r\n')]);
    }
    return out;
  }
  const urlencoded = () => new URLSearchParams(pairs()).toString();
  const textPlain = () => {
    let body = '';
    for (const [name, value] of pairs()) body += name + '=' + value + '\r\n';
    return body;
  };
  let contentType = '';
  const multipart = async () => {
    const request = new Request('http://localhost/', { method: 'POST', body: form });
    contentType = request.headers.get('content-type');
    return request.arrayBuffer();
  };

  async function seconds(work) {
    await work(); // warm-up, so that the loops are compiled
    let best = Infinity;
    for (let round = 0; round < 3; ++round) {
      const start = process.hrtime.bigint();
      await work();
      best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
    }
    return best;
  }

  let sizes = {};
  const u = await seconds(() => { sizes.urlencoded = urlencoded().length; });
  const t = await seconds(() => { sizes.textPlain = Buffer.byteLength(textPlain()); });
  let body = null;
  const m = await seconds(async () => { body = await multipart(); sizes.multipart = body.byteLength; });
  const p = await seconds(async () => {
    const parsed = await new Response(body, { headers: { 'content-type': contentType } }).formData();
    let count = 0;
    for (const _ of parsed) ++count;
    sizes.parsedEntries = count;
  });
  console.log(`urlencoded ${u} textplain ${t} multipart ${m} parse ${p}`);
  console.log(`Node ${process.version}: ${JSON.stringify(sizes)}`);
}

main().catch((error) => console.log(`node failed: ${error.message}`));
