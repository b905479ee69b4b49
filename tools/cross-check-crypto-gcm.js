// The AES-GCM side of tools/cross-check-crypto: Node's crypto module (OpenSSL 3 underneath) seals
// each case and opens a copy with one bit changed.
//   node cross-check-crypto-gcm.js < CASES.json > RESULTS.json
// CASES is an array of {bits, key, iv, aad, data (hexadecimal), tag (bytes), flip (a number that
// picks the bit to change)}; RESULTS is an array of {sealed, changed, changedOpened} in hexadecimal,
// changedOpened "FAIL" when the changed copy does not open (as it never should).
'use strict';
const crypto = require('crypto');

const cases = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const results = cases.map((c) => {
    const key = Buffer.from(c.key, 'hex');
    const iv = Buffer.from(c.iv, 'hex');
    const aad = Buffer.from(c.aad, 'hex');
    const cipher = crypto.createCipheriv(`aes-${c.bits}-gcm`, key, iv, { authTagLength: c.tag });
    cipher.setAAD(aad);
    const body = Buffer.concat([cipher.update(Buffer.from(c.data, 'hex')), cipher.final()]);
    const sealed = Buffer.concat([body, cipher.getAuthTag()]);
    const changed = Buffer.from(sealed);
    const bit = c.flip % (changed.length * 8);
    changed[bit >> 3] ^= 1 << (bit & 7);
    let changedOpened;
    try {
        const decipher = crypto.createDecipheriv(`aes-${c.bits}-gcm`, key, iv, { authTagLength: c.tag });
        decipher.setAAD(aad);
        decipher.setAuthTag(changed.subarray(changed.length - c.tag));
        changedOpened = Buffer.concat([decipher.update(changed.subarray(0, changed.length - c.tag)),
            decipher.final()]).toString('hex');
    } catch (e) {
        changedOpened = 'FAIL';
    }
    return { sealed: sealed.toString('hex'), changed: changed.toString('hex'), changedOpened };
});
process.stdout.write(JSON.stringify(results));
