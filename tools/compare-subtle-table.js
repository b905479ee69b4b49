// The table of crypto.subtle operations that tools/compare-subtle runs in a page of the engine and
// in Node, the same code on both sides. Each case (made by tools/compare-subtle-node.js from a seed)
// names its operation and carries its inputs in hexadecimal; runCase gives its outcome as text:
// hexadecimal bytes, "true" or "false", a JSON Web Key as JSON with its members sorted, or
// "error:NAME" for a call that rejected (NAME the DOMException's or error's name). "sign-ours"
// cases sign with a random nonce, so their outcome is the signature and public key for the other
// side to verify instead of something to compare byte for byte.
'use strict';

function hexToBytes(hex) {
    const out = new Uint8Array(hex.length / 2);
    for (let i = 0; i < out.length; ++i)
        out[i] = parseInt(hex.substr(2 * i, 2), 16);
    return out;
}

function bytesToHex(buffer) {
    const bytes = new Uint8Array(buffer);
    let out = '';
    for (let i = 0; i < bytes.length; ++i)
        out += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    return out;
}

function sortedJson(value) {
    if (Array.isArray(value))
        return '[' + value.map(sortedJson).join(',') + ']';
    if (value !== null && typeof value === 'object')
        return '{' + Object.keys(value).sort().map((k) => JSON.stringify(k) + ':' + sortedJson(value[k])).join(',') + '}';
    return JSON.stringify(value);
}

// Hexadecimal fields become bytes, the rest is taken as it is.
function algorithmOf(c) {
    const algorithm = {};
    for (const name of Object.keys(c.algorithm)) {
        const value = c.algorithm[name];
        algorithm[name] = typeof value === 'string' && name !== 'name' && name !== 'hash' && name !== 'namedCurve'
            ? hexToBytes(value) : value;
    }
    return algorithm;
}

async function importOf(subtle, k) {
    const data = k.format === 'jwk' ? k.data : hexToBytes(k.data);
    return subtle.importKey(k.format, data, k.algorithm, k.extractable !== false, k.usages);
}

async function outcome(subtle, c) {
    switch (c.op) {
        case 'digest':
            return bytesToHex(await subtle.digest(c.algorithm, hexToBytes(c.data)));
        case 'sign':
            return bytesToHex(await subtle.sign(algorithmOf(c), await importOf(subtle, c.key), hexToBytes(c.data)));
        case 'verify':
            return String(await subtle.verify(algorithmOf(c), await importOf(subtle, c.key), hexToBytes(c.signature),
                hexToBytes(c.data)));
        case 'encrypt':
            return bytesToHex(await subtle.encrypt(algorithmOf(c), await importOf(subtle, c.key), hexToBytes(c.data)));
        case 'decrypt':
            return bytesToHex(await subtle.decrypt(algorithmOf(c), await importOf(subtle, c.key), hexToBytes(c.data)));
        case 'deriveBits':
            return bytesToHex(await subtle.deriveBits(c.publicKey
                ? { name: 'ECDH', public: await importOf(subtle, c.publicKey) } : algorithmOf(c),
                await importOf(subtle, c.key), c.length));
        case 'deriveKey': {
            const key = await subtle.deriveKey(c.publicKey
                ? { name: 'ECDH', public: await importOf(subtle, c.publicKey) } : algorithmOf(c),
                await importOf(subtle, c.key), c.derivedAlgorithm, true, c.usages);
            return sortedJson(await subtle.exportKey('jwk', key));
        }
        case 'wrapKey':
            return bytesToHex(await subtle.wrapKey(c.format, await importOf(subtle, c.wrapped),
                await importOf(subtle, c.key), algorithmOf(c)));
        case 'unwrapKey': {
            const key = await subtle.unwrapKey(c.format, hexToBytes(c.data), await importOf(subtle, c.key),
                algorithmOf(c), c.unwrappedAlgorithm, true, c.usages);
            return sortedJson(await subtle.exportKey('jwk', key));
        }
        case 'export': {
            const exported = await subtle.exportKey(c.format, await importOf(subtle, c.key));
            return c.format === 'jwk' ? sortedJson(exported) : bytesToHex(exported);
        }
        case 'generateKey': {
            const key = await subtle.generateKey(c.algorithm, true, c.usages);
            const one = key.privateKey || key;
            return [one.type, one.algorithm.name, one.algorithm.length || one.algorithm.namedCurve || '',
                one.usages.join(',')].join(' ');
        }
        case 'sign-ours': {
            // Signed here with a random nonce: the other side verifies the signature with the public key.
            let privateKey, publicKey;
            if (c.key) {
                privateKey = await importOf(subtle, c.key);
                publicKey = c.publicKey;
            } else {
                const pair = await subtle.generateKey({ name: 'ECDSA', namedCurve: c.namedCurve }, true,
                    ['sign', 'verify']);
                privateKey = pair.privateKey;
                publicKey = { format: 'spki', data: bytesToHex(await subtle.exportKey('spki', pair.publicKey)),
                    algorithm: { name: 'ECDSA', namedCurve: c.namedCurve }, usages: ['verify'] };
            }
            const signature = await subtle.sign(algorithmOf(c), privateKey, hexToBytes(c.data));
            return JSON.stringify({ signature: bytesToHex(signature), publicKey });
        }
        default:
            throw new Error('unknown operation ' + c.op);
    }
}

async function runCase(subtle, c) {
    try {
        return await outcome(subtle, c);
    } catch (e) {
        return 'error:' + (e && e.name);
    }
}

async function runCases(subtle, cases) {
    const results = [];
    for (const c of cases)
        results.push(await runCase(subtle, c));
    return results;
}

if (typeof module !== 'undefined')
    module.exports = { runCase, runCases, hexToBytes, bytesToHex, sortedJson };
