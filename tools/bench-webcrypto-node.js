// The Node side of the "subtle-page" benchmark of veskarind_bench.exe.
//   node bench-webcrypto-node.js RUNS FILE
// runs FILE (bench/pages/common.js and bench/pages/webcrypto.js, as the page has them) RUNS times,
// each in a fresh context with Node's crypto.subtle, and prints "page webcrypto LINE peak_kib K":
// each figure the best of the runs, K this process's peak resident size.
'use strict';
const fs = require('fs');
const vm = require('vm');

async function main() {
    const [runsText, file] = process.argv.slice(2);
    const source = fs.readFileSync(file, 'utf8');
    const best = {};
    for (let i = 0; i < Number(runsText); ++i) {
        const line = await new Promise((resolve, reject) => {
            const context = vm.createContext({
                console: {
                    log: (text) => {
                        text = String(text);
                        if (text.startsWith('bench-report '))
                            resolve(text.slice(13));
                        else if (text.startsWith('bench-error '))
                            reject(new Error(text.slice(12)));
                    },
                },
                crypto: globalThis.crypto, performance, setTimeout, Uint8Array, TextEncoder,
            });
            vm.runInContext(source, context);
        });
        for (const item of line.split(';')) {
            const [name, value] = item.split('=');
            best[name] = Math.min(best[name] === undefined ? Infinity : best[name], Number(value));
        }
    }
    const line = Object.entries(best).map(([k, v]) => k + '=' + v.toFixed(3)).join(';');
    console.log('page webcrypto ' + line + ' peak_kib ' + process.resourceUsage().maxRSS);
}

main().catch((error) => { console.log('page webcrypto failed ' + error.message); });
