/*
 * Runs crypto.subtle from script and compares what its promises settle to, as text. In the page,
 * note() pushes each outcome to a global log; Settle empties that log, runs a script, turns the
 * event loop and reads the log back, so an expected string shows the outcomes in the order they
 * settled. Tables of cases go through the same path, one Settle for each row. A worker has a
 * global of its own without these helpers, so its scripts leave their result in a variable that is
 * read after the turns. A separate fixture loads a page over http, where the interface must be
 * absent.
 */
#include "browser/tests/scripting/support/SecurePageFixture.h"

namespace scripting_tests
{
    namespace web_crypto_tests
    {
    namespace
    {
        // Scripts record what their promises settled to in "log"; hex() shows bytes.
        const char* const Helpers =
            "var log = [];"
            "function hex(b) { return Array.from(new Uint8Array(b), x => x.toString(16).padStart(2, '0')).join(''); }"
            "function note(p, show) { return p.then(v => log.push(show ? show(v) : String(v)),"
            "                                       e => log.push(e.name + ': ' + e.message)); }"
            "function bytes(n, f) { return new Uint8Array(n).map((_, i) => f === undefined ? i : f); }";
    }

    class WebCryptoTest : public SecurePageFixture
    {
    protected:
        void SetUp() override
        {
            SecurePageFixture::SetUp();
            // A fatal failure in the base SetUp returns from that function alone, so it has to be
            // looked for here; otherwise the helpers would be evaluated without a page that is
            // ready for them.
            if (HasFatalFailure())
                return;
            // The helpers are globals for the rest of the test. bytes(n) counts up from 0, so
            // bytes(3) is 00 01 02, and bytes(n, f) fills with f, so bytes(16, 0) is all zeros.
            // note() turns a rejection into "name: message", which is the form of the expected
            // errors.
            Evaluate(Helpers);
        }

        // Runs the script, then event-loop turns until its promises have settled, and returns what
        // was logged, joined by " | ".
        std::string Settle(const char* source)
        {
            // note() looks log up when its promise settles, not when it is called: a promise still
            // open from an earlier call would write into this new array.
            Evaluate("log = [];");
            Evaluate(source);
            // The loop ends as soon as the engine has no work. The limit of 50 turns keeps a
            // script that makes work without end from hanging the test; what has not settled by
            // then is simply missing from the text.
            for (int turn = 0; turn < 50 && engine.HasWork(); ++turn)
                engine.RunDueTasks();
            return Run("log.join(' | ')");
        }

        // A dedicated worker of the page, started on an empty script.
        browser::scripting::ScriptEngine::Window* StartWorker()
        {
            // A plain EventTarget stands on the page's side as the worker's object. The window
            // returned below may be null, so callers check it before they use it.
            const javascript::Value workerObject = Evaluate("new EventTarget()");
            return engine.StartWorker(window, workerObject, "data:text/javascript,var ready = true;", "", false);
        }

        // What the source gives in the worker, as text; the source must not throw.
        std::string InWorker(browser::scripting::ScriptEngine::Window& worker, const char* source)
        {
            javascript::Completion completion;
            engine.EvaluateInWindow(completion, worker, core::StringView(source), core::StringView("test"));
            // An expectation that does not return, since the fatal kind needs a function without a
            // result. After a throw the text of the completion's value is still returned, so the
            // caller's comparison runs too.
            EXPECT_FALSE(completion.threw) << source;
            const core::String text = javascript::ToString(Runtime(), completion.value)->ToUtf8();
            return std::string(text.Data(), text.Length());
        }
    };

    TEST_F(WebCryptoTest, DigestFulfilsWithTheDigestInALaterTask)
    {
        // The digest of no bytes at all: an empty view is valid input and gives a full-length
        // result.
        EXPECT_EQ(Settle("note(crypto.subtle.digest('SHA-256', new Uint8Array(0)), hex)"),
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        // The algorithm may be an object, and its name is matched without regard to case; 384 bits
        // are 48 bytes whatever the input's length.
        EXPECT_EQ(Settle("note(crypto.subtle.digest({name: 'sha-384'}, new ArrayBuffer(3)), b => b.byteLength)"), "48");
        EXPECT_EQ(Settle("note(crypto.subtle.digest('SHA-1', new Uint8Array([97, 98, 99])), hex)"),
                  "a9993e364706816aba3e25717850c26c9cd0d89d");
    }

    // Uses Evaluate and Run directly, as Settle would turn the event loop before the state in
    // between could be read. The microtask, queued last, is logged first, because both digests
    // wait for a task; then one RunDueTasks call must settle both, in the order of the calls.
    TEST_F(WebCryptoTest, PromisesSettleInCallOrderAfterTheCallingTask)
    {
        // Reactions attached at once are not called during the calling task, microtasks included.
        Evaluate("log = []; note(crypto.subtle.digest('SHA-1', new Uint8Array(1)), () => 'first');"
                 "note(crypto.subtle.digest('SHA-512', new Uint8Array(1)), () => 'second');"
                 "Promise.resolve().then(() => log.push('microtask'));");
        EXPECT_EQ(Run("log.join()"), "microtask");
        engine.RunDueTasks();
        EXPECT_EQ(Run("log.join()"), "microtask,first,second");
    }

    // Each row must give a rejected promise, even for a wrong receiver or too few arguments.
    // Errors found while the arguments are converted name the method ("Failed to execute ..."),
    // those of the algorithm's own steps do not, and "Illegal invocation" stands alone. The rows
    // thereby also pin the stage at which an input is refused.
    TEST_F(WebCryptoTest, FailuresRejectAndNeverThrow)
    {
        struct Case
        {
            const char* call;
            const char* expected;
        };
        // Some rows differ in one detail to fix the order of the checks. An AES length of 70000
        // does not fit 16 bits and fails in conversion; 512 fits and fails as a key length, but
        // with the usage 'sign' the usage error comes first. An ECDSA pair with just 'verify'
        // would leave the private key without usages. 'AAAAA' has 5 characters, and no base64 text
        // leaves a remainder of 1 after division by 4. 32 bytes are 256 bits, so an HMAC length
        // must lie in 249 to 256, and 248 is just outside.
        const Case cases[] = {
            {"crypto.subtle.digest.call({}, 'SHA-1', new Uint8Array(1))", "TypeError: Illegal invocation"},
            {"crypto.subtle.digest('SHA-1')",
             "TypeError: Failed to execute 'digest' on 'SubtleCrypto': 2 arguments required, but only 1 present."},
            {"crypto.subtle.unwrapKey(1, 2, 3, 4, 5, 6)",
             "TypeError: Failed to execute 'unwrapKey' on 'SubtleCrypto': 7 arguments required, but only 6 present."},
            {"crypto.subtle.digest('SHA256', new Uint8Array(1))",
             "NotSupportedError: Failed to execute 'digest' on 'SubtleCrypto': Algorithm: Unrecognized name"},
            {"crypto.subtle.digest({name: null}, new Uint8Array(1))",
             "NotSupportedError: Failed to execute 'digest' on 'SubtleCrypto': Algorithm: Unrecognized name"},
            {"crypto.subtle.digest({}, new Uint8Array(1))",
             "TypeError: Failed to execute 'digest' on 'SubtleCrypto': Algorithm: name: Missing or not a string"},
            {"crypto.subtle.digest('SHA-1', 5)",
             "TypeError: Failed to execute 'digest' on 'SubtleCrypto': parameter 2 is not of type '(ArrayBuffer or "
             "ArrayBufferView)'."},
            {"crypto.subtle.generateKey({name: 'HMAC'}, true, ['sign'])",
             "TypeError: Failed to execute 'generateKey' on 'SubtleCrypto': HmacKeyGenParams: hash: Missing required "
             "property"},
            {"crypto.subtle.generateKey({name: 'AES-GCM', length: 70000}, true, ['encrypt'])",
             "TypeError: Failed to execute 'generateKey' on 'SubtleCrypto': AesKeyGenParams: length is outside the "
             "range of the type."},
            {"crypto.subtle.generateKey({name: 'AES-GCM', length: 512}, true, ['encrypt'])",
             "OperationError: AES key length must be 128, 192 or 256 bits"},
            {"crypto.subtle.generateKey({name: 'AES-GCM', length: 512}, true, ['sign'])",
             "SyntaxError: Cannot create a key using the specified key usages."},
            {"crypto.subtle.generateKey({name: 'AES-GCM', length: 256}, true, [])",
             "SyntaxError: Usages cannot be empty when creating a key."},
            {"crypto.subtle.generateKey({name: 'ECDSA', namedCurve: 'p-256'}, true, ['sign'])",
             "NotSupportedError: Unrecognized namedCurve"},
            {"crypto.subtle.generateKey({name: 'ECDSA', namedCurve: 'P-256'}, true, ['verify'])",
             "SyntaxError: Usages cannot be empty when creating a key."},
            {"crypto.subtle.generateKey('AES-CBC', true, 'sign')",
             "TypeError: Failed to execute 'generateKey' on 'SubtleCrypto': The provided value cannot be converted to "
             "a sequence."},
            {"crypto.subtle.generateKey('AES-CBC', true, ['sign', 'Sign'])",
             "TypeError: Failed to execute 'generateKey' on 'SubtleCrypto': The provided value 'Sign' is not a valid "
             "enum value of type KeyUsage."},
            {"crypto.subtle.importKey('JWK', {}, 'AES-GCM', true, ['encrypt'])",
             "TypeError: Failed to execute 'importKey' on 'SubtleCrypto': The provided value 'JWK' is not a valid enum "
             "value of type KeyFormat."},
            {"crypto.subtle.importKey('raw', bytes(20), 'AES-GCM', true, ['encrypt'])",
             "DataError: AES key data must be 128, 192 or 256 bits"},
            {"crypto.subtle.importKey('spki', bytes(16), 'AES-GCM', true, ['encrypt'])",
             "NotSupportedError: Unsupported import key format for algorithm"},
            {"crypto.subtle.importKey('raw', {}, 'AES-GCM', true, ['encrypt'])",
             "TypeError: Failed to execute 'importKey' on 'SubtleCrypto': Key data must be a BufferSource for non-JWK "
             "formats"},
            {"crypto.subtle.importKey('raw', 5, 'AES-GCM', true, ['encrypt'])",
             "TypeError: Failed to execute 'importKey' on 'SubtleCrypto': The provided value is not of type "
             "'(ArrayBuffer or ArrayBufferView or JsonWebKey)'."},
            {"crypto.subtle.importKey('jwk', bytes(16), 'AES-GCM', true, ['encrypt'])",
             "TypeError: Failed to execute 'importKey' on 'SubtleCrypto': Key data must be an object for JWK import"},
            {"crypto.subtle.importKey('jwk', null, 'AES-GCM', true, ['encrypt'])",
             "DataError: The JWK \"kty\" member was not \"oct\""},
            {"crypto.subtle.importKey('jwk', {kty: 'oct', k: 'AAAA='}, 'AES-GCM', true, ['encrypt'])",
             "DataError: The JWK member \"k\" could not be base64url decoded or contained padding."},
            {"crypto.subtle.importKey('jwk', {kty: 'oct', k: 'AAAAA'}, 'AES-GCM', true, ['encrypt'])",
             "DataError: The JWK member \"k\" could not be base64url decoded or contained padding."},
            {"crypto.subtle.importKey('jwk', {kty: 'oct', k: 'AAAAAAAAAAAAAAAAAAAAAA', key_ops: ['sign', 'sign']},"
             " {name: 'HMAC', hash: 'SHA-256'}, true, [])",
             "DataError: The JWK \"key_ops\" member has a value twice."},
            {"crypto.subtle.importKey('jwk', {kty: 'oct', k: 'AAAAAAAAAAAAAAAAAAAAAA', alg: 'HS256'},"
             " {name: 'HMAC', hash: 'SHA-384'}, true, ['sign'])",
             "DataError: The JWK \"alg\" member was inconsistent with that specified by the Web Crypto call"},
            {"crypto.subtle.importKey('jwk', {kty: 'oct', k: 'AAAAAAAAAAAAAAAAAAAAAA', oth: [5]},"
             " 'AES-GCM', true, ['encrypt'])",
             "TypeError: Failed to execute 'importKey' on 'SubtleCrypto': The provided value is not of type "
             "'RsaOtherPrimesInfo'."},
            {"crypto.subtle.importKey('raw', bytes(32), {name: 'HMAC', hash: 'SHA-256', length: 248}, true, ['sign'])",
             "DataError: The optional HMAC key length must be shorter than the key data, and by no more than 7 bits."},
            {"crypto.subtle.importKey('raw', bytes(32), 'HKDF', true, ['deriveBits'])",
             "SyntaxError: Key derivation keys can only be imported as non-extractable"},
            {"crypto.subtle.importKey('raw', bytes(65), {name: 'ECDH', namedCurve: 'P-192'}, true, [])",
             "DataError: Unrecognized namedCurve"},
            {"crypto.subtle.importKey('raw', bytes(65), {name: 'ECDH', namedCurve: 'P-256'}, true, [])",
             "DataError: The key data is not a valid public key of the named curve."},
            {"crypto.subtle.encrypt({name: 'AES-GCM'}, {}, bytes(1))",
             "TypeError: Failed to execute 'encrypt' on 'SubtleCrypto': parameter 2 is not of type 'CryptoKey'."},
            {"crypto.subtle.exportKey('raw', 5)",
             "TypeError: Failed to execute 'exportKey' on 'SubtleCrypto': parameter 2 is not of type 'CryptoKey'."},
        };
        // Further pairs to keep apart: {name: null} becomes the string "null" and is an unknown
        // name, while {} has no name at all; {} as raw key data passes the conversion as a
        // JsonWebKey and is refused for the format, while 5 already fails the conversion; null as
        // a JWK becomes an empty dictionary and so lacks its "kty".
        for (const Case& entry : cases)
        {
            // The try block tells a throw from a rejection: an exception from the call itself
            // would be logged as "threw ..." and match no expected text.
            const std::string source = std::string("var p; try { p = ") + entry.call +
                                       "; note(p); } catch (e) { log.push('threw ' + e); }";
            EXPECT_EQ(Settle(source.c_str()), entry.expected) << entry.call;
        }
    }

    TEST_F(WebCryptoTest, OperationErrorsOfKeysAndParameters)
    {
        struct Case
        {
            const char* script;
            const char* expected;
        };
        // The usages and the extractable flags are chosen for the rows below. gcm may encrypt but
        // neither decrypt nor wrap, kw may wrap but cannot be exported, and hmac may just sign. A
        // usage added here would change which error a row meets.
        const char* const setUp =
            "var gcm, kw, hmac;"
            "async function keys() {"
            "  gcm = await crypto.subtle.importKey('raw', bytes(16), 'AES-GCM', true, ['encrypt']);"
            "  kw = await crypto.subtle.importKey('raw', bytes(16), 'AES-KW', false, ['wrapKey']);"
            "  hmac = await crypto.subtle.importKey('raw', bytes(16), {name: 'HMAC', hash: 'SHA-1'}, true, ['sign']);"
            "}";
        Evaluate(setUp);
        // Fatal, since the rows read the globals that keys() fills in.
        ASSERT_EQ(Settle("note(keys(), () => 'ready')"), "ready");
        // Where two things are wrong, the row shows which is found first. An empty iv is reported
        // before the bad tagLength of 100; 100 fits a byte and fails as a tag length, while 256
        // does not fit and fails in conversion. A missing hash or iv is found before the key is
        // looked at. 'AES-KW' is a known name but not for encrypt, so it counts as unrecognized
        // there. exportKey of kw as 'spki' complains about extractability; the extractable hmac
        // gets as far as the format.
        const Case cases[] = {
            {"crypto.subtle.encrypt({name: 'AES-CBC', iv: bytes(16)}, gcm, bytes(1))",
             "InvalidAccessError: The requested operation is not valid for the provided key."},
            {"crypto.subtle.decrypt({name: 'AES-GCM', iv: bytes(12)}, gcm, bytes(32))",
             "InvalidAccessError: key.usages does not permit this operation."},
            {"crypto.subtle.encrypt({name: 'AES-GCM', iv: bytes(0), tagLength: 100}, gcm, bytes(1))",
             "OperationError: The iv must not be empty"},
            {"crypto.subtle.encrypt({name: 'AES-GCM', iv: bytes(12), tagLength: 100}, gcm, bytes(1))",
             "OperationError: The tag length is invalid: Must be 32, 64, 96, 104, 112, 120, or 128 bits"},
            {"crypto.subtle.encrypt({name: 'AES-GCM', iv: bytes(12), tagLength: 256}, gcm, bytes(1))",
             "TypeError: Failed to execute 'encrypt' on 'SubtleCrypto': AesGcmParams: tagLength is outside the range "
             "of the type."},
            {"crypto.subtle.encrypt({name: 'AES-GCM', iv: null}, gcm, bytes(1))",
             "TypeError: Failed to execute 'encrypt' on 'SubtleCrypto': AesGcmParams: iv: Not a BufferSource"},
            {"crypto.subtle.encrypt({name: 'AES-GCM'}, gcm, bytes(1))",
             "TypeError: Failed to execute 'encrypt' on 'SubtleCrypto': AesGcmParams: iv: Missing required property"},
            {"crypto.subtle.encrypt({name: 'AES-KW'}, gcm, bytes(1))",
             "NotSupportedError: Failed to execute 'encrypt' on 'SubtleCrypto': Algorithm: Unrecognized name"},
            {"crypto.subtle.sign('ECDSA', hmac, bytes(1))",
             "TypeError: Failed to execute 'sign' on 'SubtleCrypto': EcdsaParams: hash: Missing required property"},
            {"crypto.subtle.sign({name: 'ECDSA', hash: 'SHA-256'}, hmac, bytes(1))",
             "InvalidAccessError: The requested operation is not valid for the provided key."},
            {"crypto.subtle.exportKey('raw', kw)", "InvalidAccessError: key is not extractable"},
            {"crypto.subtle.exportKey('spki', kw)", "InvalidAccessError: key is not extractable"},
            {"crypto.subtle.exportKey('spki', hmac)", "NotSupportedError: Unsupported export key format for algorithm"},
            {"crypto.subtle.wrapKey('raw', gcm, gcm, {name: 'AES-GCM', iv: bytes(12)})",
             "InvalidAccessError: key.usages does not permit this operation."},
            {"crypto.subtle.wrapKey('raw', gcm, kw, 'AES-CBC')",
             "TypeError: Failed to execute 'wrapKey' on 'SubtleCrypto': AesCbcParams: iv: Missing required property"},
            {"crypto.subtle.wrapKey('raw', kw, kw, 'AES-KW')", "InvalidAccessError: key is not extractable"},
        };
        for (const Case& entry : cases)
        {
            const std::string source = std::string("note(") + entry.script + ")";
            EXPECT_EQ(Settle(source.c_str()), entry.expected) << entry.script;
        }
    }

    TEST_F(WebCryptoTest, KeyAttributesAreCachedAndListedInTableOrder)
    {
        // The usages come back without the repeated 'decrypt' and with encrypt first, whatever the
        // order given, and the lowercase name comes back as AES-CBC. The key is kept on window for
        // the next check.
        const char* const make =
            "note(crypto.subtle.generateKey({name: 'aes-cbc', length: 128}, false, ['decrypt', 'encrypt', 'decrypt'])"
            ".then(k => { window.key = k; return [k.type, k.extractable, k.algorithm.name, k.algorithm.length,"
            " k.usages.join('+'), k.algorithm === k.algorithm, k.usages === k.usages].join(); }))";
        EXPECT_EQ(Settle(make), "secret,false,AES-CBC,128,encrypt+decrypt,true,true");
        // The added property can be read again because the attribute returns the same cached
        // object, not a new one for each read.
        EXPECT_EQ(Run("key.algorithm.extra = 1; key.algorithm.extra"), "1");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(CryptoKey.prototype, 'type').get.call({})"),
                  "TypeError: Illegal invocation");
        // The prototype inherits nothing that makes it a key, so the getter refuses it as a
        // receiver.
        EXPECT_EQ(Thrown("CryptoKey.prototype.usages"), "TypeError: Illegal invocation");
        // A method's length counts its required parameters: 7 for unwrapKey, and 4 for verify.
        EXPECT_EQ(Run("[crypto.subtle === crypto.subtle, crypto.subtle instanceof SubtleCrypto,"
                      " SubtleCrypto.prototype.unwrapKey.length, SubtleCrypto.prototype.verify.length].join()"),
                  "true,true,7,4");
        // The extractable argument of false binds the private key alone: the public key stays
        // extractable. 'deriveBits' likewise goes to the private key, and the public one has no
        // usages.
        const char* const pair =
            "note(crypto.subtle.generateKey({name: 'ECDH', namedCurve: 'P-521'}, false, ['deriveBits'])"
            ".then(p => [Object.keys(p).join('+'), p.publicKey.type, p.publicKey.extractable,"
            " p.publicKey.usages.length, p.privateKey.usages.join('+'), p.privateKey.algorithm.namedCurve].join()))";
        EXPECT_EQ(Settle(pair), "privateKey+publicKey,public,true,0,deriveBits,P-521");
    }

    TEST_F(WebCryptoTest, JsonWebKeysRoundTrip)
    {
        // Secret keys: member order, then an import of the export exports the same.
        const char* const secret =
            "note((async () => {"
            "  const k = await crypto.subtle.importKey('raw', bytes(16), 'AES-GCM', true, ['decrypt', 'encrypt']);"
            "  const j = await crypto.subtle.exportKey('jwk', k);"
            "  const again = await crypto.subtle.importKey('jwk', j, 'AES-GCM', true, ['encrypt', 'decrypt']);"
            "  const j2 = await crypto.subtle.exportKey('jwk', again);"
            "  return [Object.keys(j).join('+'), j.alg, j.k, j.key_ops.join('+'), JSON.stringify(j) === JSON.stringify(j2)].join();"
            "})())";
        // The JWK's members come in alphabetical order. "k" is base64url of the bytes 00 to 0f
        // without padding: 16 bytes give 22 characters. The usages are passed in a different order
        // each time, yet both exports have the same text, as key_ops is written in a fixed order.
        EXPECT_EQ(Settle(secret), "alg+ext+k+key_ops+kty,A128GCM,AAECAwQFBgcICQoLDA0ODw,encrypt+decrypt,true");
        const char* const hmac =
            "note(crypto.subtle.importKey('raw', bytes(3), {name: 'HMAC', hash: 'sha-1'}, true, ['sign'])"
            ".then(k => crypto.subtle.exportKey('jwk', k)).then(j => j.alg + ' ' + j.k))";
        // The bytes 00 01 02 are "AAEC" in base64url, and the hash gives the "1" in HS1.
        EXPECT_EQ(Settle(hmac), "HS1 AAEC");
        // EC pairs: the private JWK holds "d"; importing it gives a key whose exports match, and the
        // public key exports the same "x" and "y" without "d".
        const char* const ec =
            "note((async () => {"
            "  const p = await crypto.subtle.generateKey({name: 'ECDSA', namedCurve: 'P-256'}, true, ['sign', 'verify']);"
            "  const d = await crypto.subtle.exportKey('jwk', p.privateKey);"
            "  const q = await crypto.subtle.exportKey('jwk', p.publicKey);"
            "  const back = await crypto.subtle.importKey('jwk', d, {name: 'ECDSA', namedCurve: 'P-256'}, true, ['sign']);"
            "  const d2 = await crypto.subtle.exportKey('jwk', back);"
            "  const s = await crypto.subtle.sign({name: 'ECDSA', hash: 'SHA-256'}, back, bytes(5));"
            "  const ok = await crypto.subtle.verify({name: 'ECDSA', hash: 'SHA-256'}, p.publicKey, s, bytes(5));"
            "  const raw = await crypto.subtle.exportKey('raw', p.publicKey);"
            "  const spki = await crypto.subtle.exportKey('spki', p.publicKey);"
            "  const fromSpki = await crypto.subtle.importKey('spki', spki, {name: 'ECDSA', namedCurve: 'P-256'}, true, []);"
            "  const pk = await crypto.subtle.exportKey('pkcs8', p.privateKey);"
            "  const fromPkcs8 = await crypto.subtle.importKey('pkcs8', pk, {name: 'ECDSA', namedCurve: 'P-256'}, true, ['sign']);"
            "  return [JSON.stringify(d) === JSON.stringify(d2), 'd' in q, q.x === d.x && q.y === d.y, s.byteLength, ok,"
            "          raw.byteLength, hex(await crypto.subtle.exportKey('raw', fromSpki)) === hex(raw),"
            "          (await crypto.subtle.exportKey('jwk', fromPkcs8)).d === d.d].join();"
            "})())";
        // In order: the private JWK survives an import, the public one has no "d" and the same
        // point; the signature is two numbers of 32 bytes, 64 in all. It is made with the imported
        // key and verified with the generated public key, which proves that both belong together.
        // The raw point is a leading byte and two coordinates, 1 + 32 + 32 = 65. The last two
        // values are the trips through spki and pkcs8.
        EXPECT_EQ(Settle(ec), "true,false,true,64,true,65,true,true");
        // Joins the "x" and "y" of one pair with the "d" of another. Each part is valid alone, so
        // the import can refuse the key only by checking that they belong together.
        const char* const badD =
            "note((async () => {"
            "  const a = await crypto.subtle.generateKey({name: 'ECDH', namedCurve: 'P-256'}, true, ['deriveBits']);"
            "  const b = await crypto.subtle.generateKey({name: 'ECDH', namedCurve: 'P-256'}, true, ['deriveBits']);"
            "  const j = await crypto.subtle.exportKey('jwk', a.privateKey);"
            "  j.d = (await crypto.subtle.exportKey('jwk', b.privateKey)).d;"
            "  return crypto.subtle.importKey('jwk', j, {name: 'ECDH', namedCurve: 'P-256'}, true, ['deriveBits']);"
            "})())";
        EXPECT_EQ(Settle(badD), "DataError: The JWK's \"d\" is not the private key of its \"x\" and \"y\".");
    }

    TEST_F(WebCryptoTest, CiphersDerivationAndWrapping)
    {
        const char* const script =
            "note((async () => {"
            "  const s = crypto.subtle; const out = [];"
            "  const cbc = await s.importKey('raw', bytes(16), 'AES-CBC', true, ['encrypt', 'decrypt']);"
            "  const c = await s.encrypt({name: 'AES-CBC', iv: bytes(16)}, cbc, bytes(16));"
            "  out.push(c.byteLength, hex(await s.decrypt({name: 'AES-CBC', iv: bytes(16)}, cbc, c)) === hex(bytes(16)));"
            "  const gcm = await s.importKey('raw', bytes(32), 'AES-GCM', true, ['encrypt', 'decrypt', 'wrapKey', 'unwrapKey']);"
            "  out.push((await s.encrypt({name: 'AES-GCM', iv: bytes(12), tagLength: 96}, gcm, bytes(5))).byteLength);"
            "  const kw = await s.importKey('raw', bytes(16), 'AES-KW', true, ['wrapKey', 'unwrapKey']);"
            "  const w = await s.wrapKey('raw', cbc, kw, 'AES-KW');"
            "  const u = await s.unwrapKey('raw', w, kw, 'AES-KW', 'AES-CBC', true, ['encrypt']);"
            "  out.push(w.byteLength, hex(await s.exportKey('raw', u)) === hex(bytes(16)));"
            "  const wj = await s.wrapKey('jwk', cbc, gcm, {name: 'AES-GCM', iv: bytes(12)});"
            "  const uj = await s.unwrapKey('jwk', wj, gcm, {name: 'AES-GCM', iv: bytes(12)}, 'AES-CBC', true, ['decrypt']);"
            "  out.push(uj.usages.join(), hex(await s.exportKey('raw', uj)) === hex(bytes(16)));"
            "  const hk = await s.importKey('raw', bytes(0), 'HKDF', false, ['deriveBits']);"
            "  out.push((await s.deriveBits({name: 'HKDF', hash: 'SHA-256', salt: bytes(0), info: bytes(0)}, hk, 65280)).byteLength);"
            "  const pb = await s.importKey('raw', bytes(3), 'PBKDF2', false, ['deriveKey']);"
            "  const hm = await s.deriveKey({name: 'PBKDF2', hash: 'SHA-1', salt: bytes(4), iterations: 2}, pb,"
            "                               {name: 'HMAC', hash: 'SHA-512'}, true, ['sign']);"
            "  out.push(hm.algorithm.length);"
            "  const a = await s.generateKey({name: 'ECDH', namedCurve: 'P-256'}, false, ['deriveBits']);"
            "  const b = await s.generateKey({name: 'ECDH', namedCurve: 'P-256'}, false, ['deriveBits']);"
            "  const ab = await s.deriveBits({name: 'ECDH', public: b.publicKey}, a.privateKey, null);"
            "  const ba = await s.deriveBits({name: 'ECDH', public: a.publicKey}, b.privateKey);"
            "  const short = await s.deriveBits({name: 'ECDH', public: a.publicKey}, b.privateKey, 20);"
            "  out.push(ab.byteLength, hex(ab) === hex(ba), short.byteLength, new Uint8Array(short)[2] & 15);"
            "  return out.join();"
            "})())";
        // The lengths follow from the inputs. CBC pads 16 bytes with a whole block to 32; GCM
        // gives 5 bytes and a 96-bit tag, 5 + 12 = 17; key wrapping adds 8 bytes to 16. HKDF
        // allows 255 blocks of the hash, 255 * 32 = 8160 bytes. The derived HMAC key without a
        // length takes the 1024-bit block of SHA-512. ECDH without a length, or with null, gives
        // all 32 bytes; 20 bits take 3 bytes, whose last 4 bits are cleared, hence the 0.
        EXPECT_EQ(Settle(script), "32,true,17,24,true,decrypt,true,8160,1024,32,true,3,0");
        // Every derivation catches its own error, so one script collects all four. 12 is not a
        // multiple of 8, and a length of undefined gets the same message. SHA-1 allows 255 * 20 =
        // 5100 bytes, or 40800 bits, so 40808 is one byte too many. With PBKDF2 the zero
        // iterations are refused although a length of 0 asks for no bits.
        const char* const failures =
            "note((async () => {"
            "  const s = crypto.subtle; const out = [];"
            "  const hk = await s.importKey('raw', bytes(4), 'HKDF', false, ['deriveBits']);"
            "  const p = {name: 'HKDF', hash: 'SHA-1', salt: bytes(0), info: bytes(0)};"
            "  for (const length of [12, undefined, 40808])"
            "    await s.deriveBits(p, hk, length).then(() => out.push('ok'), e => out.push(e.message));"
            "  const pb = await s.importKey('raw', bytes(4), 'PBKDF2', false, ['deriveBits']);"
            "  await s.deriveBits({name: 'PBKDF2', hash: 'SHA-1', salt: bytes(0), iterations: 0}, pb, 0)"
            "    .then(() => out.push('ok'), e => out.push(e.message));"
            "  return out.join(' / ');"
            "})())";
        EXPECT_EQ(Settle(failures), "The length must be a multiple of 8 bits / The length must be a multiple of 8 bits / "
                                    "The length is too large for HKDF / PBKDF2 requires iterations > 0");
    }

    TEST_F(WebCryptoTest, BytesAreReadAfterNormalisation)
    {
        // The algorithm's "name" getter runs before the data is copied: what it writes is digested,
        // and a buffer it detaches is refused.
        const char* const written =
            "var data = new Uint8Array(3);"
            "note(crypto.subtle.digest({get name() { data.set([97, 98, 99]); return 'SHA-1'; }}, data), hex)";
        // This is the digest of 97, 98, 99, the bytes that the getter wrote. A copy taken before
        // the getter ran would have given the digest of three zero bytes.
        EXPECT_EQ(Settle(written), "a9993e364706816aba3e25717850c26c9cd0d89d");
        const char* const detached =
            "var buffer = new ArrayBuffer(8);"
            "note(crypto.subtle.digest({get name() { buffer.transfer(); return 'SHA-1'; }}, buffer))";
        // transfer() leaves the old buffer detached, so it no longer counts as a BufferSource when
        // parameter 2 is looked at.
        EXPECT_EQ(Settle(detached), "TypeError: Failed to execute 'digest' on 'SubtleCrypto': parameter 2 is not of "
                                    "type '(ArrayBuffer or ArrayBufferView)'.");
    }

    // Derives from the plain test class because the other fixture's page is secure from the start;
    // the page here is built step by step in the test.
    class InsecureWebCryptoTest : public ::testing::Test
    {
    protected:
        browser::scripting::ScriptEngine engine;
        // Declared after engine, so it is destroyed first: the page holds a pointer to the engine
        // as its script runner, also when a failed assertion leaves the test early.
        core::Ptr<browser::Page> page;
    };

    TEST_F(InsecureWebCryptoTest, APageThatIsNotSecureHasNoSubtleCrypto)
    {
        page = core::MakePtr<browser::Page>();
        // The http address of an ordinary host is what makes the context insecure. It is set
        // before the load, as is the script runner, so that the document starts with both.
        page->SetURL("http://example.com/");
        page->SetScriptRunner(&engine);
        page->LoadHTML("<p>page</p>");
        browser::scripting::ScriptEngine::Window* window = engine.FindWindowOfPage(page.Get());
        ASSERT_NE(window, nullptr);
        javascript::Completion completion;
        // typeof is used because it gives "undefined" for a missing interface instead of throwing.
        // Just subtle and its classes are absent: crypto itself is there, and getRandomValues
        // still fills its two bytes.
        engine.EvaluateInWindow(completion, *window,
                                "['subtle' in crypto, typeof SubtleCrypto, typeof CryptoKey,"
                                " crypto.getRandomValues(new Uint8Array(2)).length, isSecureContext].join()",
                                "test");
        ASSERT_FALSE(completion.threw);
        const core::String text = javascript::ToString(engine.GetRuntime(), completion.value)->ToUtf8();
        EXPECT_EQ(std::string(text.Data(), text.Length()), "false,undefined,undefined,2,false");
        // Lets go of the page while the engine that it points to is still alive.
        page.Reset();
    }
    }
}

namespace scripting_tests
{
    namespace web_crypto_tests
    {
    // The worker is a global of its own, so hex, note and log do not exist in it. The result goes
    // through a variable that starts as 'pending' and would still say so if the promise did not
    // settle.
    TEST_F(WebCryptoTest, AWorkerHasItsOwnCryptoWithSubtle)
    {
        browser::scripting::ScriptEngine::Window* worker = StartWorker();
        ASSERT_NE(worker, nullptr);
        auto inWorker = [&](const char* source) { return InWorker(*worker, source); };
        EXPECT_EQ(inWorker("var result = 'pending';"
                           "crypto.subtle.digest('SHA-1', new Uint8Array(0)).then(b => result = b.byteLength);"
                           "[crypto.getRandomValues(new Uint8Array(4)).length, crypto.subtle instanceof SubtleCrypto,"
                           " typeof CryptoKey, crypto === self.crypto].join()"),
                  "4,true,function,true");
        // The one engine drives the worker as well as the page, so the same loop lets the worker's
        // promise settle.
        for (int turn = 0; turn < 50 && engine.HasWork(); ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(inWorker("result"), "20");
    }

    // Operations of every kind started together, some of them chained, all settle as one Promise.all,
    // in the page and in a worker: a page that waits on such a set must not be left waiting.
    TEST_F(WebCryptoTest, ConcurrentOperationsOfEveryKindSettleAsOne)
    {
        // The script uses none of the page's helpers, since the same text is run in a worker too.
        // One rejection is enough to replace the whole result with that error's name, so a single
        // failing operation cannot go unnoticed.
        const char* const together =
            "var together = 'pending'; var s = crypto.subtle;"
            "Promise.all(["
            " s.digest('SHA-256', new Uint8Array(1 << 20)).then(b => b.byteLength),"
            " s.generateKey({name: 'ECDSA', namedCurve: 'P-256'}, false, ['sign'])"
            "  .then(k => s.sign({name: 'ECDSA', hash: 'SHA-256'}, k.privateKey, new Uint8Array(8))).then(b => b.byteLength),"
            " s.generateKey({name: 'AES-GCM', length: 128}, false, ['encrypt'])"
            "  .then(k => s.encrypt({name: 'AES-GCM', iv: new Uint8Array(12)}, k, new Uint8Array(5))).then(b => b.byteLength),"
            " s.generateKey({name: 'HMAC', hash: 'SHA-384'}, true, ['sign']).then(k => k.algorithm.length),"
            " s.importKey('raw', new Uint8Array(8), 'PBKDF2', false, ['deriveBits'])"
            "  .then(k => s.deriveBits({name: 'PBKDF2', salt: new Uint8Array(4), iterations: 1000, hash: 'SHA-1'}, k, 96))"
            "  .then(b => b.byteLength),"
            " s.generateKey({name: 'ECDH', namedCurve: 'P-384'}, true, ['deriveBits']).then(k => k.publicKey.type),"
            " s.digest('SHA-1', new Uint8Array(0)).then(b => b.byteLength)"
            "]).then(v => together = v.join(), e => together = e.name);";
        // In the order of the array, not of completion: 32 bytes of SHA-256, even though its 1 MiB
        // input may keep it busy longest; 64 for a P-256 signature; 5 bytes and the default
        // 16-byte tag, 21; the 1024-bit block of SHA-384; 96 bits as 12 bytes; the public key's
        // type; 20 bytes of SHA-1.
        const char* const expected = "32,64,21,1024,12,public,20";

        Evaluate(together);
        // Three ways out: the set has settled, the engine has no work left, or 50 turns are used
        // up. In the last two the text is still "pending" and the comparison fails instead of the
        // test hanging.
        for (int turn = 0; turn < 50 && engine.HasWork() && Run("together") == "pending"; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(Run("together"), expected);

        browser::scripting::ScriptEngine::Window* worker = StartWorker();
        ASSERT_NE(worker, nullptr);
        auto inWorker = [&](const char* source) { return InWorker(*worker, source); };
        // The returned text is of no use here; the call still checks that the script does not
        // throw.
        inWorker(together);
        for (int turn = 0; turn < 50 && engine.HasWork() && inWorker("together") == "pending"; ++turn)
            engine.RunDueTasks();
        EXPECT_EQ(inWorker("together"), expected);
    }

    TEST_F(WebCryptoTest, EdgesOfKeysCiphersAndDerivation)
    {
        struct Case
        {
            const char* script;
            const char* expected;
        };
        // unwrapText encrypts any text with the AES-GCM key and unwraps it under the same key and
        // iv as a JWK. That way text which is no proper key reaches the step after decryption.
        // Each character must have a code below 256, as it becomes one byte. The key needs both
        // 'encrypt' and 'unwrapKey' for this; it has no 'decrypt', so the row that decrypts
        // imports the same bytes again.
        Evaluate("var s = crypto.subtle;"
                 "async function gcm() { return s.importKey('raw', bytes(16), 'AES-GCM', true, ['encrypt', 'unwrapKey']); }"
                 "async function unwrapText(text) {"
                 "  const k = await gcm(); const iv = bytes(12);"
                 "  const w = await s.encrypt({name: 'AES-GCM', iv}, k, new Uint8Array(Array.from(text, c => c.charCodeAt(0))));"
                 "  return s.unwrapKey('jwk', w, k, {name: 'AES-GCM', iv}, 'AES-GCM', true, ['encrypt']);"
                 "}"
                 "async function ecdh(curve) { return s.generateKey({name: 'ECDH', namedCurve: curve}, true, ['deriveBits', 'deriveKey']); }");
        // Worked rows: an HMAC key of 1 bit is exported as one byte whose 7 low bits are 0. The
        // string 'false' is truthy, so the key is extractable. The 33-byte point starts with 3,
        // the compressed form, and is exported uncompressed: 65 bytes starting with 4. A CTR
        // counter of 8 bytes is refused before its length of 0 is looked at. One counter bit
        // allows 2 blocks, so 32 bytes pass and 33 would need a third. Four bytes under GCM give
        // 20 with the tag, so c[19] is the tag's last byte.
        const Case cases[] = {
            {"s.generateKey({name: 'AES-KW', length: 128}, true, ['encapsulateKey'])",
             "SyntaxError: Cannot create a key using the specified key usages."},
            {"s.generateKey({name: 'HMAC', hash: 'SHA-1', length: 1}, true, ['sign']).then(k => s.exportKey('raw', k))"
             ".then(b => b.byteLength + ' ' + (new Uint8Array(b)[0] & 127))",
             "1 0"},
            {"s.generateKey({name: 'HMAC', hash: 'SHA-512'}, true, ['sign'])"
             ".then(k => s.exportKey('raw', k).then(b => b.byteLength + ' ' + k.algorithm.length))",
             "128 1024"},
            {"s.generateKey({name: 'AES-GCM', length: 128}, 'false', ['encrypt']).then(k => k.extractable)", "true"},
            {"s.importKey('raw', Uint8Array.from([3, 0x6b, 0x17, 0xd1, 0xf2, 0xe1, 0x2c, 0x42, 0x47, 0xf8, 0xbc, 0xe6,"
             " 0xe5, 0x63, 0xa4, 0x40, 0xf2, 0x77, 0x03, 0x7d, 0x81, 0x2d, 0xeb, 0x33, 0xa0, 0xf4, 0xa1, 0x39, 0x45, 0xd8,"
             " 0x98, 0xc2, 0x96]), {name: 'ECDSA', namedCurve: 'P-256'}, true, ['verify'])"
             ".then(k => s.exportKey('raw', k)).then(b => b.byteLength + ' ' + new Uint8Array(b)[0])",
             "65 4"},
            {"s.importKey('raw', bytes(16), 'AES-CTR', true, ['encrypt'])"
             ".then(k => s.encrypt({name: 'AES-CTR', counter: bytes(8), length: 0}, k, bytes(1)))",
             "OperationError: The counter must be 16 bytes"},
            {"s.importKey('raw', bytes(16), 'AES-CTR', true, ['encrypt'])"
             ".then(k => s.encrypt({name: 'AES-CTR', counter: bytes(16), length: 0}, k, bytes(1)))",
             "OperationError: The counter length must be from 1 to 128 bits"},
            // A counter of one bit numbers two blocks: a third would reuse the key stream.
            {"s.importKey('raw', bytes(16), 'AES-CTR', true, ['encrypt'])"
             ".then(k => s.encrypt({name: 'AES-CTR', counter: bytes(16, 0), length: 1}, k, bytes(32)))"
             ".then(b => b.byteLength)",
             "32"},
            {"s.importKey('raw', bytes(16), 'AES-CTR', true, ['encrypt'])"
             ".then(k => s.encrypt({name: 'AES-CTR', counter: bytes(16, 0), length: 1}, k, bytes(33)))",
             "OperationError: The counter would wrap around within the data"},
            {"s.importKey('raw', bytes(16), 'AES-CBC', true, ['decrypt'])"
             ".then(k => s.decrypt({name: 'AES-CBC', iv: bytes(16)}, k, bytes(15)))",
             "OperationError: The ciphertext does not decrypt"},
            {"gcm().then(async k => { const c = new Uint8Array(await s.encrypt({name: 'AES-GCM', iv: bytes(12)}, k, bytes(4)));"
             " c[19] ^= 1; const d = await s.importKey('raw', bytes(16), 'AES-GCM', true, ['decrypt']);"
             " return s.decrypt({name: 'AES-GCM', iv: bytes(12)}, d, c); })",
             "OperationError: The ciphertext does not decrypt"},
            {"unwrapText('not json')", "DataError: The unwrapped key is not JSON"},
            {"unwrapText('{}')", "DataError: The JWK \"kty\" member is missing"},
            {"unwrapText('5 ')",
             "TypeError: Failed to execute 'importKey' on 'SubtleCrypto': The provided value is not of type "
             "'(ArrayBuffer or ArrayBufferView or JsonWebKey)'."},
            {"Promise.all([ecdh('P-256'), ecdh('P-384')]).then(([a, b]) =>"
             " s.deriveBits({name: 'ECDH', public: b.publicKey}, a.privateKey, 8))",
             "InvalidAccessError: The public parameter is not a key of the same algorithm and curve"},
            {"ecdh('P-256').then(a => s.deriveBits({name: 'ECDH', public: a.privateKey}, a.privateKey, 8))",
             "InvalidAccessError: The public parameter is not a public key"},
            {"ecdh('P-256').then(a => s.deriveBits({name: 'ECDH', public: a.publicKey}, a.privateKey, 264))",
             "OperationError: Length specified for ECDH key derivation is too large."},
            {"ecdh('P-256').then(a => s.deriveKey({name: 'ECDH', public: a.publicKey}, a.privateKey,"
             " {name: 'HMAC', hash: 'SHA-256', length: 0}, true, ['sign']))",
             "TypeError: HMAC key length must not be 0"},
            {"ecdh('P-256').then(a => s.deriveKey({name: 'ECDH', public: a.publicKey}, a.privateKey, 'HKDF', true, ['deriveBits']))",
             "SyntaxError: Key derivation keys can only be imported as non-extractable"},
            {"ecdh('P-256').then(a => s.deriveKey({name: 'ECDH', public: a.publicKey}, a.privateKey, 'HKDF', false, ['deriveBits']))"
             ".then(k => s.exportKey('raw', k))",
             "NotSupportedError: The key's algorithm does not support exporting keys"},
            {"ecdh('P-256').then(a => s.exportKey('raw', a.privateKey))",
             "InvalidAccessError: The key is not of the expected type"},
            {"ecdh('P-256').then(a => s.exportKey('jwk', a.publicKey)).then(j => [j.key_ops.length, j.ext, 'd' in j].join())",
             "0,true,false"},
            {"s.importKey('raw', bytes(32), {name: 'HMAC', hash: 'SHA-256', length: 250}, true, ['sign', 'verify'])"
             ".then(async k => { const m = new Uint8Array(await s.sign('HMAC', k, bytes(3)));"
             " const v = [k.algorithm.length, m.length, await s.verify('HMAC', k, m, bytes(3))];"
             " m[0] ^= 1; v.push(await s.verify('HMAC', k, m, bytes(3)), await s.verify('HMAC', k, m.slice(1), bytes(3)));"
             " return v.join(); })",
             "250,32,true,false,false"},
        };
        // More of the rows' reasons: '5 ' is valid JSON but no object, so it gets past the parser
        // and fails as key data. A P-256 secret has 256 bits, which 264 exceeds. The derived HKDF
        // key is not extractable either, but its export is refused first for an algorithm without
        // export. An HMAC length of 250 leaves 6 of 256 bits unused, within the 7 allowed, and is
        // kept as the key's length. A signature that is changed or one byte short makes verify
        // give false; it does not reject.
        for (const Case& entry : cases)
        {
            const std::string source = std::string("note(") + entry.script + ")";
            EXPECT_EQ(Settle(source.c_str()), entry.expected) << entry.script;
        }
    }
    }
}
