// The "subtle-page" benchmark's script (after common.js): crypto.subtle's bulk work and its per-call
// cost, each step timed on its own and reported as "name=ms". Runs in a page of ours and in Node 20
// (tools/bench-webcrypto-node.js), whose crypto.subtle is the same interface. The caller starts it:
// the page once it has loaded (so that no step waits for the load to end), Node at once.
async function benchWebCrypto() {
    var subtle = crypto.subtle;
    var scale = typeof benchQuick !== 'undefined' && benchQuick ? 10 : 1;
    var mebibyte = new Uint8Array(1 << 20);
    for (var i = 0; i < mebibyte.length; ++i)
        mebibyte[i] = (i * 131 + 7) & 255;
    var small = mebibyte.subarray(0, 64);
    async function step(name, work) {
        var start = benchNow();
        await work();
        benchReport(name, benchNow() - start);
    }
    try {
        await step('digest-sha256-1MiB', function () { return subtle.digest('SHA-256', mebibyte); });
        var aesKey = await subtle.importKey('raw', mebibyte.subarray(0, 16), 'AES-GCM', false, ['encrypt', 'decrypt']);
        var iv = mebibyte.subarray(100, 112);
        var sealed = null;
        await step('aes-gcm-seal-1MiB', async function () {
            sealed = await subtle.encrypt({ name: 'AES-GCM', iv: iv }, aesKey, mebibyte);
        });
        await step('aes-gcm-open-1MiB', function () { return subtle.decrypt({ name: 'AES-GCM', iv: iv }, aesKey, sealed); });
        var hmacKey = await subtle.importKey('raw', mebibyte.subarray(0, 32), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
        var macs = 10000 / scale;
        await step('hmac-64B-x' + macs, async function () {
            for (var i = 0; i < macs; ++i)
                await subtle.sign('HMAC', hmacKey, small);
        });
        var pair = await subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, false, ['sign', 'verify']);
        var ecdsa = { name: 'ECDSA', hash: 'SHA-256' };
        var signatures = 1000 / scale, signature = null;
        await step('ecdsa-p256-sign-x' + signatures, async function () {
            for (var i = 0; i < signatures; ++i)
                signature = await subtle.sign(ecdsa, pair.privateKey, small);
        });
        await step('ecdsa-p256-verify-x' + signatures, async function () {
            for (var i = 0; i < signatures; ++i)
                if (!await subtle.verify(ecdsa, pair.publicKey, signature, small))
                    throw new Error('a signature did not verify');
        });
        var password = await subtle.importKey('raw', mebibyte.subarray(0, 16), 'PBKDF2', false, ['deriveBits']);
        var iterations = 100000 / scale;
        await step('pbkdf2-sha256-' + iterations, function () {
            return subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: small, iterations: iterations }, password, 256);
        });
        var jwk = { kty: 'EC', crv: 'P-256', x: 'KSexBRK64-3c_kZ4KBKLrSkDJpkZ9whgacjE32xzKDg',
                    y: 'x3h5ZOqsAOWSH7FJimD0YGdms9loUAFVjRqXTnNBUT4', ext: true };
        var imports = 1000 / scale;
        await step('jwk-import-p256-x' + imports, async function () {
            for (var i = 0; i < imports; ++i)
                await subtle.importKey('jwk', jwk, { name: 'ECDSA', namedCurve: 'P-256' }, true, ['verify']);
        });
    } catch (error) {
        benchReport('failed', 0);
        console.log('bench-error ' + error);
    }
    benchDone();
}
