// The Node side of tools/compare-subtle (crypto.subtle of Node 20).
//   node compare-subtle-node.js prepare SEED COUNT CASES.json
// makes the table's cases from the seed: the inputs, and the keys and signatures that Node makes
// (ECDSA signatures for the engine to verify, EC key pairs for ECDH and the key forms, wrapped keys).
//   node compare-subtle-node.js compare CASES.json ENGINE.json
// runs the same cases in Node and compares with the engine's outcomes: deterministic outcomes must
// be equal byte for byte, failures of the same name; signatures the engine made must verify here.
// Prints "KNOWN ..." for the cases where Node is known to differ (each with its reason; not counted),
// "PASS|FAIL OPERATION PASSED/TOTAL" per operation, the differences, and last
// "compare-subtle: P of T cases agree (seed S)"; exits 1 on any difference.
'use strict';
const fs = require('fs');
const path = require('path');
const { webcrypto } = require('crypto');
const { runCases, bytesToHex, hexToBytes } = require(path.join(__dirname, 'compare-subtle-table.js'));

const subtle = webcrypto.subtle;
const HASHES = ['SHA-1', 'SHA-256', 'SHA-384', 'SHA-512'];
const CURVES = [['P-256', 256], ['P-384', 384], ['P-521', 528]];
const EDGES = [0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 4095, 4096, 4097];

// xorshift32: the same cases from the same seed on every machine.
function generator(seed) {
    let state = (seed >>> 0) || 1;
    const next = () => {
        state ^= state << 13; state >>>= 0;
        state ^= state >>> 17;
        state ^= state << 5; state >>>= 0;
        return state;
    };
    const below = (n) => next() % n;
    return {
        below,
        pick: (list) => list[below(list.length)],
        bytes: (n) => { let s = ''; for (let i = 0; i < n; ++i) s += (0x100 + below(256)).toString(16).slice(1); return s; },
        length: (top = 4097) => (below(3) === 0 ? EDGES.filter((e) => e <= top)[below(EDGES.filter((e) => e <= top).length)]
            : below(top + 1)),
    };
}

function flip(hex, at) {
    const bytes = hexToBytes(hex);
    bytes[at % bytes.length] ^= 1;
    return bytesToHex(bytes);
}

async function prepare(seed, count) {
    const g = generator(seed);
    const cases = [];
    const add = (group, c) => cases.push(Object.assign({ group }, c));
    // Derivation keys cannot be extractable.
    const raw = (data, algorithm, usages) => Object.assign({ format: 'raw', data, algorithm, usages },
        algorithm === 'HKDF' || algorithm === 'PBKDF2' ? { extractable: false } : {});

    for (const hash of HASHES) {
        for (let i = 0; i < count; ++i)
            add('digest', { op: 'digest', algorithm: hash, data: g.bytes(g.length()) });
        for (let i = 0; i < count; ++i) {
            const key = raw(g.bytes(1 + g.below(200)), { name: 'HMAC', hash }, ['sign', 'verify']);
            const data = g.bytes(g.length());
            add('HMAC sign', { op: 'sign', algorithm: { name: 'HMAC' }, key, data });
            const mac = bytesToHex(await subtle.sign('HMAC', await subtle.importKey('raw', hexToBytes(key.data),
                key.algorithm, true, ['sign']), hexToBytes(data)));
            add('HMAC verify', { op: 'verify', algorithm: { name: 'HMAC' }, key, data, signature: mac });
            add('HMAC verify', { op: 'verify', algorithm: { name: 'HMAC' }, key, data, signature: flip(mac, g.below(64)) });
            add('key export', { op: 'export', format: 'jwk', key });
        }
        const size = { 'SHA-1': 20, 'SHA-256': 32, 'SHA-384': 48, 'SHA-512': 64 }[hash];
        for (let i = 0; i < count; ++i) {
            const key = raw(g.bytes(g.below(100)), 'HKDF', ['deriveBits']);
            const bits = 8 * g.pick([1, size, size + 1, 255 * size, 1 + g.below(255 * size)]);
            add('HKDF deriveBits', { op: 'deriveBits', algorithm: { name: 'HKDF', hash, salt: g.bytes(g.pick([0, size, g.below(100)])),
                info: g.bytes(g.pick([0, g.below(300)])) }, key, length: bits });
        }
        for (let i = 0; i < count; ++i) {
            const key = raw(g.bytes(g.below(60)), 'PBKDF2', ['deriveBits']);
            add('PBKDF2 deriveBits', { op: 'deriveBits', algorithm: { name: 'PBKDF2', hash, salt: g.bytes(g.below(40)),
                iterations: g.pick([1, 2, 1 + g.below(2000)]) }, key, length: 8 * g.pick([1, size, 1 + g.below(100)]) });
        }
    }
    // Failures of the derivations: too long, not whole bytes, no iterations.
    add('HKDF deriveBits', { op: 'deriveBits', algorithm: { name: 'HKDF', hash: 'SHA-256', salt: '', info: '' },
        key: raw('00', 'HKDF', ['deriveBits']), length: 8 * 255 * 32 + 8 });
    add('HKDF deriveBits', { op: 'deriveBits', algorithm: { name: 'HKDF', hash: 'SHA-256', salt: '', info: '' },
        key: raw('00', 'HKDF', ['deriveBits']), length: 12 });
    add('PBKDF2 deriveBits', { op: 'deriveBits', algorithm: { name: 'PBKDF2', hash: 'SHA-1', salt: '00', iterations: 0 },
        key: raw('00', 'PBKDF2', ['deriveBits']), length: 128 });

    for (const bits of [128, 192, 256]) {
        for (let i = 0; i < count; ++i) {
            const key = raw(g.bytes(bits / 8), 'AES-CBC', ['encrypt', 'decrypt']);
            const algorithm = { name: 'AES-CBC', iv: g.bytes(16) };
            const data = g.bytes(g.length());
            add('AES-CBC encrypt', { op: 'encrypt', algorithm, key, data });
            const sealed = bytesToHex(await subtle.encrypt({ name: 'AES-CBC', iv: hexToBytes(algorithm.iv) },
                await subtle.importKey('raw', hexToBytes(key.data), 'AES-CBC', false, ['encrypt']), hexToBytes(data)));
            add('AES-CBC decrypt', { op: 'decrypt', algorithm, key, data: sealed });
            add('AES-CBC decrypt', { op: 'decrypt', algorithm, key, data: flip(sealed, sealed.length / 2 - 1 - g.below(16)) });
            add('key export', { op: 'export', format: 'jwk', key });
        }
        for (let i = 0; i < count; ++i) {
            const key = raw(g.bytes(bits / 8), 'AES-CTR', ['encrypt', 'decrypt']);
            const length = g.pick([8, 32, 64, 65, 128, 1 + g.below(128)]);
            add('AES-CTR encrypt', { op: 'encrypt', algorithm: { name: 'AES-CTR', counter: g.bytes(16), length }, key,
                data: g.bytes(g.length()) });
        }
        for (let i = 0; i < count; ++i) {
            const key = raw(g.bytes(bits / 8), 'AES-GCM', ['encrypt', 'decrypt']);
            const algorithm = { name: 'AES-GCM', iv: g.bytes(g.pick([12, 16, 64, 12 + g.below(100)])), additionalData: g.bytes(g.pick([0, g.below(100)])),
                tagLength: g.pick([32, 64, 96, 104, 112, 120, 128]) };
            const data = g.bytes(g.length());
            add('AES-GCM encrypt', { op: 'encrypt', algorithm, key, data });
            const nodeAlgorithm = Object.assign({}, algorithm, { iv: hexToBytes(algorithm.iv),
                additionalData: hexToBytes(algorithm.additionalData) });
            const sealed = bytesToHex(await subtle.encrypt(nodeAlgorithm,
                await subtle.importKey('raw', hexToBytes(key.data), 'AES-GCM', false, ['encrypt']), hexToBytes(data)));
            add('AES-GCM decrypt', { op: 'decrypt', algorithm, key, data: sealed });
            add('AES-GCM decrypt', { op: 'decrypt', algorithm, key, data: flip(sealed, g.below(sealed.length / 2)) });
        }
        for (let i = 0; i < count; ++i) {
            const key = raw(g.bytes(bits / 8), 'AES-KW', ['wrapKey', 'unwrapKey']);
            const inner = raw(g.bytes(g.pick([16, 24, 32])), 'AES-GCM', ['encrypt']);
            add('AES-KW wrapKey', { op: 'wrapKey', format: 'raw', algorithm: { name: 'AES-KW' }, key, wrapped: inner });
            const wrapped = bytesToHex(await subtle.wrapKey('raw', await subtle.importKey('raw', hexToBytes(inner.data),
                'AES-GCM', true, ['encrypt']), await subtle.importKey('raw', hexToBytes(key.data), 'AES-KW', false,
                ['wrapKey']), 'AES-KW'));
            for (const data of [wrapped, flip(wrapped, g.below(wrapped.length / 2))])
                add('AES-KW unwrapKey', { op: 'unwrapKey', format: 'raw', algorithm: { name: 'AES-KW' }, key, data,
                    unwrappedAlgorithm: 'AES-GCM', usages: ['encrypt'] });
        }
    }
    // Failures of the AES calls.
    const cbcKey = raw('00'.repeat(16), 'AES-CBC', ['encrypt', 'decrypt']);
    add('AES-CBC encrypt', { op: 'encrypt', algorithm: { name: 'AES-CBC', iv: '00'.repeat(15) }, key: cbcKey, data: '00' });
    add('AES-CBC decrypt', { op: 'decrypt', algorithm: { name: 'AES-CBC', iv: '00'.repeat(16) }, key: cbcKey, data: '00'.repeat(17) });
    const ctrKey = raw('00'.repeat(16), 'AES-CTR', ['encrypt']);
    add('AES-CTR encrypt', { op: 'encrypt', algorithm: { name: 'AES-CTR', counter: '00'.repeat(16), length: 0 }, key: ctrKey, data: '00' });
    add('AES-CTR encrypt', { op: 'encrypt', algorithm: { name: 'AES-CTR', counter: '00'.repeat(16), length: 129 }, key: ctrKey, data: '00' });
    add('AES-CTR encrypt', { op: 'encrypt', algorithm: { name: 'AES-CTR', counter: '00'.repeat(15), length: 64 }, key: ctrKey, data: '00' });
    const gcmKey = raw('00'.repeat(16), 'AES-GCM', ['encrypt', 'decrypt']);
    add('AES-GCM encrypt', { op: 'encrypt', algorithm: { name: 'AES-GCM', iv: '00'.repeat(12), tagLength: 72 }, key: gcmKey, data: '00' });
    add('AES-GCM decrypt', { op: 'decrypt', algorithm: { name: 'AES-GCM', iv: '00'.repeat(12) }, key: gcmKey, data: '00'.repeat(15) });
    add('AES-GCM encrypt', { op: 'encrypt', algorithm: { name: 'AES-GCM', iv: '' }, key: gcmKey, data: '00' });

    for (const [namedCurve, fieldBits] of CURVES) {
        const pair = await subtle.generateKey({ name: 'ECDSA', namedCurve }, true, ['sign', 'verify']);
        const ecdsa = { name: 'ECDSA', namedCurve };
        const spki = bytesToHex(await subtle.exportKey('spki', pair.publicKey));
        const rawPublic = bytesToHex(await subtle.exportKey('raw', pair.publicKey));
        const jwkPublic = await subtle.exportKey('jwk', pair.publicKey);
        const pkcs8 = bytesToHex(await subtle.exportKey('pkcs8', pair.privateKey));
        const jwkPrivate = await subtle.exportKey('jwk', pair.privateKey);
        const publicForms = [
            { format: 'spki', data: spki, algorithm: ecdsa, usages: ['verify'] },
            { format: 'raw', data: rawPublic, algorithm: ecdsa, usages: ['verify'] },
            { format: 'jwk', data: jwkPublic, algorithm: ecdsa, usages: ['verify'] }];
        const privateForms = [
            { format: 'pkcs8', data: pkcs8, algorithm: ecdsa, usages: ['sign'] },
            { format: 'jwk', data: jwkPrivate, algorithm: ecdsa, usages: ['sign'] }];
        for (const form of publicForms)
            for (const format of ['spki', 'raw', 'jwk'])
                add('key export', { op: 'export', format, key: form });
        for (const form of privateForms)
            for (const format of ['pkcs8', 'jwk'])
                add('key export', { op: 'export', format, key: form });
        for (let i = 0; i < count; ++i) {
            const hash = HASHES[i % 4];
            const data = g.bytes(g.length());
            const signature = bytesToHex(await subtle.sign({ name: 'ECDSA', hash }, pair.privateKey, hexToBytes(data)));
            const key = publicForms[i % 3];
            add('ECDSA verify', { op: 'verify', algorithm: { name: 'ECDSA', hash }, key, data, signature });
            add('ECDSA verify', { op: 'verify', algorithm: { name: 'ECDSA', hash }, key, data, signature: flip(signature, g.below(64)) });
            add('ECDSA verify', { op: 'verify', algorithm: { name: 'ECDSA', hash }, key, data: flip(data + '00', 0), signature });
            add('ECDSA sign (Node verifies)', { op: 'sign-ours', algorithm: { name: 'ECDSA', hash }, key: privateForms[i % 2],
                publicKey: publicForms[0], data });
            add('ECDSA sign (Node verifies)', { op: 'sign-ours', algorithm: { name: 'ECDSA', hash }, namedCurve, data });
        }
        // ECDH between this curve's pair A and pair B.
        const ecdh = { name: 'ECDH', namedCurve };
        const a = await subtle.generateKey(ecdh, true, ['deriveBits']);
        const b = await subtle.generateKey(ecdh, true, ['deriveBits']);
        const aPrivate = { format: 'pkcs8', data: bytesToHex(await subtle.exportKey('pkcs8', a.privateKey)), algorithm: ecdh, usages: ['deriveBits'] };
        const bForms = [
            { format: 'spki', data: bytesToHex(await subtle.exportKey('spki', b.publicKey)), algorithm: ecdh, usages: [] },
            { format: 'raw', data: bytesToHex(await subtle.exportKey('raw', b.publicKey)), algorithm: ecdh, usages: [] },
            { format: 'jwk', data: await subtle.exportKey('jwk', b.publicKey), algorithm: ecdh, usages: [] }];
        for (const publicKey of bForms)
            for (const length of [fieldBits, 128, 8 * (1 + g.below(fieldBits / 8))])
                add('ECDH deriveBits', { op: 'deriveBits', key: aPrivate, publicKey, length });
        add('ECDH deriveBits', { op: 'deriveBits', key: aPrivate, publicKey: bForms[0], length: fieldBits + 8 });
        add('generateKey', { op: 'generateKey', algorithm: ecdsa, usages: ['sign', 'verify'] });
        add('generateKey', { op: 'generateKey', algorithm: ecdh, usages: ['deriveKey', 'deriveBits'] });
    }
    // ECDH with a public key of another curve.
    const p256 = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveBits']);
    const p384 = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-384' }, true, ['deriveBits']);
    add('ECDH deriveBits', { op: 'deriveBits', length: 256,
        key: { format: 'pkcs8', data: bytesToHex(await subtle.exportKey('pkcs8', p256.privateKey)), algorithm: { name: 'ECDH', namedCurve: 'P-256' }, usages: ['deriveBits'] },
        publicKey: { format: 'spki', data: bytesToHex(await subtle.exportKey('spki', p384.publicKey)), algorithm: { name: 'ECDH', namedCurve: 'P-384' }, usages: [] } });

    for (const bits of [128, 192, 256])
        for (const name of ['AES-CBC', 'AES-CTR', 'AES-GCM', 'AES-KW'])
            add('generateKey', { op: 'generateKey', algorithm: { name, length: bits }, usages: name === 'AES-KW' ? ['wrapKey'] : ['encrypt'] });
    for (const hash of HASHES)
        add('generateKey', { op: 'generateKey', algorithm: { name: 'HMAC', hash }, usages: ['sign'] });

    // deriveKey from HKDF, PBKDF2 and ECDH keys, and keys wrapped as JSON Web Keys by Node.
    for (let i = 0; i < count; ++i) {
        const hash = HASHES[i % 4];
        add('deriveKey', { op: 'deriveKey', algorithm: { name: 'HKDF', hash, salt: g.bytes(g.below(40)), info: g.bytes(g.below(40)) },
            key: raw(g.bytes(1 + g.below(60)), 'HKDF', ['deriveKey']), derivedAlgorithm: { name: 'AES-GCM', length: g.pick([128, 192, 256]) },
            usages: ['encrypt', 'decrypt'] });
        add('deriveKey', { op: 'deriveKey', algorithm: { name: 'PBKDF2', hash, salt: g.bytes(g.below(40)), iterations: 1 + g.below(500) },
            key: raw(g.bytes(g.below(60)), 'PBKDF2', ['deriveKey']), derivedAlgorithm: { name: 'HMAC', hash: g.pick(HASHES) },
            usages: ['sign'] });
        const namedCurve = CURVES[i % 3][0];
        const a = await subtle.generateKey({ name: 'ECDH', namedCurve }, true, ['deriveKey']);
        const b = await subtle.generateKey({ name: 'ECDH', namedCurve }, true, ['deriveKey']);
        add('deriveKey', { op: 'deriveKey', key: { format: 'jwk', data: await subtle.exportKey('jwk', a.privateKey),
            algorithm: { name: 'ECDH', namedCurve }, usages: ['deriveKey'] },
            publicKey: { format: 'raw', data: bytesToHex(await subtle.exportKey('raw', b.publicKey)), algorithm: { name: 'ECDH', namedCurve }, usages: [] },
            derivedAlgorithm: { name: 'AES-KW', length: 128 }, usages: ['wrapKey'] });
        for (const name of ['AES-GCM', 'AES-CBC', 'AES-KW']) {
            const wrapping = raw(g.bytes(g.pick([16, 24, 32])), name, ['wrapKey', 'unwrapKey']);
            const algorithm = name === 'AES-GCM' ? { name, iv: g.bytes(12) } : name === 'AES-CBC' ? { name, iv: g.bytes(16) } : { name };
            const inner = await subtle.importKey('raw', hexToBytes(g.bytes(name === 'AES-KW' ? 64 : 1 + g.below(100))),
                { name: 'HMAC', hash: g.pick(HASHES) }, true, ['sign', 'verify']);
            const nodeAlgorithm = Object.assign({}, algorithm, algorithm.iv ? { iv: hexToBytes(algorithm.iv) } : {});
            let wrapped;
            try {
                wrapped = bytesToHex(await subtle.wrapKey('jwk', inner, await subtle.importKey('raw', hexToBytes(wrapping.data),
                    name, false, ['wrapKey']), nodeAlgorithm));
            } catch (e) {
                continue;  // AES-KW takes only JSON whose length is a multiple of 8
            }
            add('unwrapKey (JSON Web Key)', { op: 'unwrapKey', format: 'jwk', algorithm, key: wrapping, data: wrapped,
                unwrappedAlgorithm: { name: 'HMAC', hash: inner.algorithm.hash.name }, usages: ['sign'] });
        }
    }

    // Imports that fail, by the name of what they reject with.
    const ecdsa256 = { name: 'ECDSA', namedCurve: 'P-256' };
    const pair256 = await subtle.generateKey(ecdsa256, true, ['sign', 'verify']);
    const jwk256 = await subtle.exportKey('jwk', pair256.privateKey);
    const pkcs8of256 = bytesToHex(await subtle.exportKey('pkcs8', pair256.privateKey));
    const spkiOf256 = bytesToHex(await subtle.exportKey('spki', pair256.publicKey));
    const badImports = [
        { format: 'jwk', data: Object.assign({}, jwk256, { crv: 'P-384' }), algorithm: ecdsa256, usages: ['sign'] },
        { format: 'jwk', data: Object.assign({}, jwk256, { d: jwk256.d.slice(0, 20) }), algorithm: ecdsa256, usages: ['sign'] },
        { format: 'jwk', data: Object.assign({}, jwk256, { x: jwk256.y }), algorithm: ecdsa256, usages: ['sign'] },
        { format: 'jwk', data: Object.assign({}, jwk256, { use: 'enc' }), algorithm: ecdsa256, usages: ['sign'] },
        { format: 'jwk', data: Object.assign({}, jwk256, { ext: false }), algorithm: ecdsa256, usages: ['sign'] },
        { format: 'jwk', data: Object.assign({}, jwk256, { key_ops: ['verify'] }), algorithm: ecdsa256, usages: ['sign'] },
        { format: 'jwk', data: Object.assign({}, jwk256), algorithm: ecdsa256, usages: ['verify'] },
        { format: 'pkcs8', data: pkcs8of256, algorithm: { name: 'ECDSA', namedCurve: 'P-384' }, usages: ['sign'] },
        { format: 'spki', data: spkiOf256, algorithm: { name: 'ECDH', namedCurve: 'P-521' }, usages: [] },
        { format: 'spki', data: spkiOf256 + '00', algorithm: ecdsa256, usages: ['verify'],
            known: 'Node 20 reads an SPKI with a byte after its DER structure; the engine refuses it (DataError)' },
        { format: 'pkcs8', data: pkcs8of256.slice(0, -2), algorithm: ecdsa256, usages: ['sign'] },
        { format: 'raw', data: '02' + '00'.repeat(32), algorithm: ecdsa256, usages: ['verify'] },
        { format: 'raw', data: spkiOf256.slice(-130), algorithm: ecdsa256, usages: ['sign'] },
        { format: 'pkcs8', data: pkcs8of256, algorithm: ecdsa256, usages: ['verify'] },
        { format: 'jwk', data: { kty: 'oct', k: 'AAAAAAAAAAAAAAAAAAAAAA', alg: 'HS256' }, algorithm: { name: 'HMAC', hash: 'SHA-512' }, usages: ['sign'] },
        { format: 'jwk', data: { kty: 'oct', k: 'AAAAAAAAAAAAAAAAAAAAA' }, algorithm: 'AES-CTR', usages: ['encrypt'] },
        { format: 'jwk', data: { kty: 'oct', k: 'AAAA+AAAAAAAAAAAAAAAAA' }, algorithm: 'AES-CTR', usages: ['encrypt'],
            known: 'Node 20 takes "+" of base64 in a JSON Web Key member; base64url has no "+" and the engine refuses it (DataError)' },
        { format: 'jwk', data: { kty: 'oct', k: 'AAAAAAAAAAAAAAAAAAAAAA', alg: 'A128KW' }, algorithm: 'AES-KW', usages: ['encrypt'] },
        { format: 'raw', data: '00'.repeat(16), algorithm: { name: 'HMAC', hash: 'SHA-256', length: 256 }, usages: ['sign'] },
        { format: 'raw', data: '00'.repeat(16), algorithm: 'HKDF', usages: ['encrypt'] },
        { format: 'raw', data: '00'.repeat(16), algorithm: 'PBKDF2', usages: ['deriveBits'], extractable: true },
    ];
    for (const key of badImports) {
        const known = key.known;
        delete key.known;
        add('import failures', Object.assign({ op: 'export', format: 'jwk', key }, known ? { known } : {}));
    }

    // Calls that fail, by the name of what they reject with.
    add('failures', { op: 'digest', algorithm: 'SHA-224', data: '' });
    add('failures', { op: 'digest', algorithm: { name: 'SHA-3' }, data: '' });
    add('failures', { op: 'export', format: 'raw', key: raw('00'.repeat(20), 'AES-GCM', ['encrypt']) });
    add('failures', { op: 'export', format: 'raw', key: raw('', { name: 'HMAC', hash: 'SHA-256' }, ['sign']) });
    add('failures', { op: 'export', format: 'raw', key: { format: 'spki', data: '00', algorithm: 'AES-GCM', usages: ['encrypt'] } });
    add('failures', { op: 'export', format: 'raw', key: raw('00'.repeat(16), 'AES-GCM', ['sign']) });
    add('failures', { op: 'export', format: 'raw', key: raw('00'.repeat(16), 'AES-GCM', []) });
    add('failures', { op: 'export', format: 'raw', key: Object.assign(raw('00'.repeat(16), 'AES-GCM', ['encrypt']), { extractable: false }),
        known: 'Node 20 names the error of exporting a key that is not extractable "InvalidAccessException"' });
    add('failures', { op: 'export', format: 'jwk', key: { format: 'jwk', data: { kty: 'RSA', k: 'AAAAAAAAAAAAAAAAAAAAAA' }, algorithm: 'AES-GCM', usages: ['encrypt'] } });
    add('failures', { op: 'export', format: 'jwk', key: { format: 'jwk', data: { kty: 'oct', k: 'AAAAAAAAAAAAAAAAAAAAAA', alg: 'A256GCM' }, algorithm: 'AES-GCM', usages: ['encrypt'] } });
    add('failures', { op: 'export', format: 'spki', key: { format: 'spki', data: '3000', algorithm: { name: 'ECDSA', namedCurve: 'P-256' }, usages: ['verify'] } });
    add('failures', { op: 'export', format: 'raw', key: { format: 'raw', data: '04' + '00'.repeat(64), algorithm: { name: 'ECDSA', namedCurve: 'P-256' }, usages: ['verify'] } });
    add('failures', { op: 'generateKey', algorithm: { name: 'ECDSA', namedCurve: 'P-192' }, usages: ['sign'] });
    add('failures', { op: 'generateKey', algorithm: { name: 'AES-GCM', length: 64 }, usages: ['encrypt'] });
    add('failures', { op: 'generateKey', algorithm: { name: 'AES-GCM', length: 128 }, usages: [] });
    add('failures', { op: 'generateKey', algorithm: { name: 'RSA-OAEP' }, usages: ['encrypt'],
        known: 'the engine has no RSA (NotSupportedError); Node has it and wants its parameters (TypeError)' });
    add('failures', { op: 'encrypt', algorithm: { name: 'AES-GCM', iv: '00' }, key: gcmKey, data: '00',
        known: 'Node 20 refuses GCM IVs under 12 bytes; Web Crypto takes any IV of 1 byte or more' });
    // More counter blocks than the counter's bits can count: refused rather than repeating the key stream.
    add('AES-CTR encrypt', { op: 'encrypt', algorithm: { name: 'AES-CTR', counter: '00'.repeat(16), length: 1 }, key: ctrKey,
        data: '00'.repeat(48) });
    add('failures', { op: 'sign', algorithm: { name: 'HMAC' }, key: raw('00', { name: 'HMAC', hash: 'SHA-256' }, ['verify']), data: '' });
    add('failures', { op: 'encrypt', algorithm: { name: 'AES-GCM', iv: '00'.repeat(12) }, key: raw('00'.repeat(16), 'AES-CBC', ['encrypt']), data: '' });
    return cases;
}

async function compare(cases, engine) {
    const node = await runCases(subtle, cases);
    const counts = new Map();
    const differences = [];
    for (let i = 0; i < cases.length; ++i) {
        const c = cases[i];
        let ok;
        let detail;
        if (c.op === 'sign-ours') {
            // The engine's signature, verified here with the public key it was made for.
            ok = false;
            detail = 'engine ' + String(engine[i]).slice(0, 100);
            if (!String(engine[i]).startsWith('error:')) {
                const made = JSON.parse(engine[i]);
                const k = made.publicKey;
                const key = await subtle.importKey(k.format, k.format === 'jwk' ? k.data : hexToBytes(k.data), k.algorithm, true, k.usages);
                ok = await subtle.verify({ name: 'ECDSA', hash: c.algorithm.hash }, key, hexToBytes(made.signature), hexToBytes(c.data));
                detail = 'Node does not verify the engine\'s signature ' + made.signature;
            }
        } else {
            ok = engine[i] === node[i];
            detail = 'engine ' + String(engine[i]).slice(0, 100) + ', Node ' + String(node[i]).slice(0, 100);
        }
        if (c.known) {
            // A known difference of Node's: reported, not counted.
            console.log('KNOWN ' + c.group + ' #' + i + ': ' + (ok ? 'now agrees: ' : '') + c.known + ' (engine ' +
                String(engine[i]).slice(0, 40) + ', Node ' + String(node[i]).slice(0, 40) + ')');
            continue;
        }
        const [passed, total] = counts.get(c.group) || [0, 0];
        counts.set(c.group, [passed + (ok ? 1 : 0), total + 1]);
        if (!ok)
            differences.push(c.group + ' #' + i + ' (' + JSON.stringify(c).slice(0, 160) + '): ' + detail);
    }
    let passed = 0;
    let total = 0;
    for (const [group, [p, t]] of counts) {
        console.log((p === t ? 'PASS ' : 'FAIL ') + group + ' ' + p + '/' + t);
        passed += p;
        total += t;
    }
    for (const line of differences.slice(0, 30))
        console.log('  ' + line);
    return [passed, total];
}

async function main() {
    const [mode, ...args] = process.argv.slice(2);
    if (mode === 'prepare') {
        const cases = await prepare(Number(args[0]), Number(args[1]));
        fs.writeFileSync(args[2], JSON.stringify(cases));
        return 0;
    }
    if (mode === 'compare') {
        const cases = JSON.parse(fs.readFileSync(args[0], 'utf8'));
        const engine = JSON.parse(fs.readFileSync(args[1], 'utf8'));
        const [passed, total] = await compare(cases, engine);
        console.log('compare-subtle: ' + passed + ' of ' + total + ' cases agree' + (args[2] ? ' (seed ' + args[2] + ')' : ''));
        return passed === total ? 0 : 1;
    }
    console.error('Usage: node compare-subtle-node.js prepare SEED COUNT CASES.json | compare CASES.json ENGINE.json [SEED]');
    return 2;
}

main().then((code) => process.exit(code), (e) => { console.error(e); process.exit(2); });
