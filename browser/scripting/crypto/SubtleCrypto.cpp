// The twelve SubtleCrypto methods: each converts and normalises its arguments, runs its work at
// once on the calling thread and settles its promise in a later task of the global's event loop.

#include "browser/crypto/AES.h"
#include "browser/crypto/SHA.h"
#include "browser/net/Encoding.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/crypto/WebCrypto.h"
#include "browser/scripting/crypto/WebCryptoRecords.h"
#include "core/Format.h"
#include "javascript/builtins/JsonBuiltins.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting::webcrypto
{
    namespace
    {
        // Puts the SubtleCrypto methods on their prototype and runs them. RunMethod creates the
        // promise and catches what the argument steps throw, rejecting at once. The steps convert
        // arguments in order, normalise the algorithm, copy the input bytes and then hand a
        // callable to InParallel. That runs the callable immediately and queues a task that
        // settles the promise with its result or its exception. So a bad argument rejects before
        // the method returns, while a failed key check or operation rejects in a later task. This
        // index has to match SubtleCryptoPrototypeId in CryptoKeys.cpp.
        constexpr uint32_t SubtleCryptoInterface = 263;

        // What the settlement task holds: the promise and the outcome of the work.
        struct Settlement
        {
            javascript::Runtime* runtime = nullptr;
            // Keeps the promise alive until the task runs, even if script has dropped it by then.
            javascript::CellRef promise;
            javascript::CellRef resultObject;
            // Carries outcomes that are not objects, such as the boolean from verify.
            javascript::Value result;
            bool rejected = false;

            void operator()() const
            {
                javascript::PromiseObject* target = promise.As<javascript::PromiseObject>();
                if (rejected)
                    runtime->RejectPromise(target, result);
                else
                    runtime->ResolvePromise(target, result);
            }
        };

        // The usual outcome, an object (a buffer, a key, an error): two references, small enough
        // for the task's callable to hold without an allocation of its own. The runtime is the
        // promise's.
        template <bool Rejected>
        struct ObjectSettlement
        {
            // The reject or resolve choice is a template parameter and not a field, so it takes no
            // room in the object.
            javascript::CellRef promise;
            javascript::CellRef result;

            void operator()() const
            {
                javascript::PromiseObject* target = promise.As<javascript::PromiseObject>();
                const javascript::Value value = javascript::Value::FromCell(result.As<javascript::Cell>());
                if (Rejected)
                    target->GetRuntime()->RejectPromise(target, value);
                else
                    target->GetRuntime()->ResolvePromise(target, value);
            }
        };
        // Holds with 8-byte references. Adding a field breaks the build here instead of quietly
        // making the queued callable larger.
        static_assert(sizeof(ObjectSettlement<false>) == 16, "an object settlement must stay two references");

        // Expects a result that is an object, since it takes the cell straight from the value.
        // InParallel tests that before calling.
        template <bool Rejected>
        void QueueObjectSettlement(ScriptWindow& window, javascript::Runtime* runtime, javascript::PromiseObject* promise,
                                   const javascript::Value& result)
        {
            ObjectSettlement<Rejected> settlement{javascript::CellRef(promise), javascript::CellRef(result.AsCell())};
            // Tied to the window, whose event loop runs the task. The references move into the
            // callable, so they outlive this call.
            EngineOfRuntime(runtime).QueueTask(&window, core::Function<void()>(static_cast<ObjectSettlement<Rejected>&&>(settlement)));
        }

        // Runs the work right away and defers just the settlement. The callers' lambdas capture
        // their locals by reference, so the work has to finish inside this call; moved into the
        // task it would read variables that no longer exist.
        template <typename Work>
        void InParallel(const javascript::CallContext& context, javascript::PromiseObject* promise, Work&& work)
        {
            Settlement settlement;
            settlement.runtime = context.runtime;
            try
            {
                settlement.result = work();
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // An exception from the work becomes the rejection value and does not travel up to
                // RunMethod, which would reject the promise without waiting for a task.
                settlement.result = thrown.GetValue();
                settlement.rejected = true;
            }
            ScriptWindow& window = CurrentWindowOrThrow(context);
            // Objects take the small form. What remains are primitives, which need the fuller
            // record.
            if (settlement.result.IsObject())
            {
                if (settlement.rejected)
                    QueueObjectSettlement<true>(window, context.runtime, promise, settlement.result);
                else
                    QueueObjectSettlement<false>(window, context.runtime, promise, settlement.result);
                return;
            }
            settlement.promise = javascript::CellRef(promise);
            EngineOfRuntime(context.runtime).QueueTask(&window, core::Function<void()>(static_cast<Settlement&&>(settlement)));
        }

        // The method steps shared by all: the promise, the this and argument count checks, and
        // the immediate rejection when a step before the work throws.
        template <typename Steps>
        void RunMethod(javascript::Value* out, javascript::CallContext* context, core::StringView method,
                       uint64_t required, Steps&& steps)
        {
            // The promise is made before any check, so even a wrong receiver or a missing argument
            // shows up as a rejection and not as an exception from the call.
            javascript::Runtime* runtime = context->runtime;
            javascript::CellRef promise = runtime->NewPromise();
            javascript::PromiseObject* target = promise.As<javascript::PromiseObject>();
            try
            {
                if (!IsSubtleCrypto(*context->thisValue))
                    runtime->ThrowTypeError("Illegal invocation");
                // Counts the arguments passed, so an explicit undefined satisfies it. For digest
                // with one argument the text reads "Failed to execute 'digest' on 'SubtleCrypto':
                // 2 arguments required, but only 1 present."
                if (context->count < required)
                    runtime->ThrowTypeError(core::FormatToString(
                        "Failed to execute '{0}' on '{1}': {2} {3} required, but only {4} present.", method,
                        core::StringView("SubtleCrypto"), required, core::StringView("arguments"), context->count));
                // The raw pointer stays valid throughout, because the local reference holds the
                // promise until it is moved into the return value.
                steps(target);
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // Catches what was thrown before the work began. InParallel has already dealt with
                // the exceptions of the work itself.
                runtime->RejectPromise(target, thrown.GetValue());
            }
            *out = javascript::Value(static_cast<javascript::CellRef&&>(promise));
        }

        core::StringView FormatName(uint32_t index) noexcept { return core::StringView(KeyFormatNames[index]); }

        // Turns the first argument into an index into KeyFormatNames. The 4 has to equal that
        // table's size, and the result 3 means "jwk" in the methods below.
        uint32_t FormatArgument(const javascript::CallContext& context, core::StringView method)
        {
            return EnumArgument(context, *context.Argument(0), KeyFormatNames, 4, "KeyFormat", method);
        }

        // Takes no key, so there is no usage to check; the algorithm name alone decides the work.
        void SubtleDigest(javascript::Value* out, javascript::CallContext* context)
        {
            RunMethod(out, context, "digest", 2, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const AlgorithmIdentifier identifier = ToAlgorithmIdentifier(runtime, *context->Argument(0));
                // The result is dropped on purpose. This call rejects a wrong argument in its
                // proper turn, before the algorithm is normalised. The bytes are taken afterwards,
                // since reading the algorithm's members can run script that changes the buffer.
                BufferSourceArgument(*context, 1, "digest");
                const NormalizedAlgorithm algorithm = NormalizeAlgorithm(runtime, identifier, Operation::Digest, "digest");
                const core::Array<uint8_t> data = BufferSourceArgument(*context, 1, "digest");
                // Normalisation for the digest operation is relied on to leave a name found in
                // this table, so -1 is not handled.
                const int32_t hash = FindName(algorithm.name.View(), HashAlgorithmNames, 4);
                InParallel(*context, promise, [&]() {
                    return NewArrayBufferFromBytes(runtime, crypto::ComputeDigest(hash, data.Data(), data.Count()));
                });
            });
        }

        // Common body of encrypt and decrypt. The flag selects the method name in messages, the
        // usage bit required and the direction of the cipher.
        void EncryptOrDecrypt(javascript::Value* out, javascript::CallContext* context, bool decrypt)
        {
            const core::StringView method = decrypt ? "decrypt" : "encrypt";
            RunMethod(out, context, method, 3, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const AlgorithmIdentifier identifier = ToAlgorithmIdentifier(runtime, *context->Argument(0));
                CryptoKeyObject* key = CryptoKeyArgument(*context, 1, method);
                BufferSourceArgument(*context, 2, method);
                // Both directions normalise as Encrypt, because they take the same parameters.
                const NormalizedAlgorithm algorithm = NormalizeAlgorithm(runtime, identifier, Operation::Encrypt, method);
                const core::Array<uint8_t> data = BufferSourceArgument(*context, 2, method);
                // The key check belongs to the work, so a key without the right usage gives a
                // rejection in a later task, not an immediate one.
                InParallel(*context, promise, [&]() {
                    CheckKeyUse(runtime, key, algorithm.name.View(), decrypt ? UsageDecrypt : UsageEncrypt);
                    return NewArrayBufferFromBytes(runtime, EncryptOrDecryptBytes(runtime, algorithm, key, data, decrypt));
                });
            });
        }

        void SubtleEncrypt(javascript::Value* out, javascript::CallContext* context) { EncryptOrDecrypt(out, context, false); }
        void SubtleDecrypt(javascript::Value* out, javascript::CallContext* context) { EncryptOrDecrypt(out, context, true); }

        // Same sequence as encrypt: convert, normalise, copy the data, then check the key and
        // sign. SignBytes still has to test the key's type for ECDSA.
        void SubtleSign(javascript::Value* out, javascript::CallContext* context)
        {
            RunMethod(out, context, "sign", 3, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const AlgorithmIdentifier identifier = ToAlgorithmIdentifier(runtime, *context->Argument(0));
                CryptoKeyObject* key = CryptoKeyArgument(*context, 1, "sign");
                BufferSourceArgument(*context, 2, "sign");
                const NormalizedAlgorithm algorithm = NormalizeAlgorithm(runtime, identifier, Operation::Sign, "sign");
                const core::Array<uint8_t> data = BufferSourceArgument(*context, 2, "sign");
                InParallel(*context, promise, [&]() {
                    CheckKeyUse(runtime, key, algorithm.name.View(), UsageSign);
                    return NewArrayBufferFromBytes(runtime, SignBytes(runtime, algorithm, key, data));
                });
            });
        }

        void SubtleVerify(javascript::Value* out, javascript::CallContext* context)
        {
            RunMethod(out, context, "verify", 4, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const AlgorithmIdentifier identifier = ToAlgorithmIdentifier(runtime, *context->Argument(0));
                CryptoKeyObject* key = CryptoKeyArgument(*context, 1, "verify");
                // Signature and data are both checked here in argument order, and both are copied
                // after normalisation for the reason given in digest.
                BufferSourceArgument(*context, 2, "verify");
                BufferSourceArgument(*context, 3, "verify");
                // Verification takes the same parameters as signing, so it shares that operation's
                // normalisation.
                const NormalizedAlgorithm algorithm = NormalizeAlgorithm(runtime, identifier, Operation::Sign, "verify");
                const core::Array<uint8_t> signature = BufferSourceArgument(*context, 2, "verify");
                const core::Array<uint8_t> data = BufferSourceArgument(*context, 3, "verify");
                InParallel(*context, promise, [&]() {
                    CheckKeyUse(runtime, key, algorithm.name.View(), UsageVerify);
                    // The outcome is a boolean, so settlement goes through the Settlement record.
                    // A signature that does not match resolves with false and does not reject.
                    return javascript::Value::Boolean(VerifyBytes(runtime, algorithm, key, signature, data));
                });
            });
        }

        // Has no input bytes to copy, so the order is simply the arguments, the normalisation and
        // then the work.
        void SubtleGenerateKey(javascript::Value* out, javascript::CallContext* context)
        {
            RunMethod(out, context, "generateKey", 3, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const AlgorithmIdentifier identifier = ToAlgorithmIdentifier(runtime, *context->Argument(0));
                const bool extractable = javascript::ToBoolean(*context->Argument(1));
                const uint32_t usages = KeyUsagesArgument(*context, 2, "generateKey");
                const NormalizedAlgorithm algorithm =
                    NormalizeAlgorithm(runtime, identifier, Operation::GenerateKey, "generateKey");
                InParallel(*context, promise, [&]() {
                    // GenerateKey reports through this pointer which key's usages must not be
                    // empty. It is read without a null test, so GenerateKey has to set it whenever
                    // it returns normally.
                    CryptoKeyObject* checked = nullptr;
                    javascript::Value result = GenerateKey(*context, algorithm, extractable, usages, checked);
                    // Tested after generation, so errors about the algorithm or unsuitable usages
                    // come first.
                    if (checked->usages == 0)
                        ThrowDOMException(runtime, "SyntaxError", "Usages cannot be empty when creating a key.");
                    return result;
                });
            });
        }

        // The second argument may be a buffer or a JWK dictionary. Its kind is settled first, the
        // remaining arguments are converted, and then the kind is matched against the format.
        void SubtleImportKey(javascript::Value* out, javascript::CallContext* context)
        {
            RunMethod(out, context, "importKey", 5, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const uint32_t format = FormatArgument(*context, "importKey");
                const javascript::Value& keyData = *context->Argument(1);
                const uint8_t* viewed = nullptr;
                uint64_t viewedLength = 0;
                bool shared = false;
                // Only looks at the buffer to learn its kind and whether it is shared. The bytes
                // themselves are copied later, so the view's pointer is not used again.
                const bool isBuffer = ViewBufferSource(keyData, viewed, viewedLength, shared);
                if (shared)
                    runtime->ThrowTypeError("Failed to execute 'importKey' on 'SubtleCrypto': The provided "
                                            "ArrayBufferView value must not be shared.");
                // A detached buffer is still a buffer here: it fails as one below, not as a dictionary.
                const bool isBufferObject = isBuffer || (keyData.IsObject() && [&]() {
                    javascript::Object* object = static_cast<javascript::Object*>(keyData.AsCell());
                    return object->Kind() == javascript::ObjectKind::ArrayBuffer ||
                           object->Kind() == javascript::ObjectKind::TypedArray ||
                           object->Kind() == javascript::ObjectKind::DataView;
                }());
                JsonWebKey jwk;
                // The dictionary is read here, before the algorithm, to keep to argument order.
                // Reading its members can run script.
                if (!isBufferObject)
                    jwk = ReadJsonWebKey(runtime, keyData);
                const AlgorithmIdentifier identifier = ToAlgorithmIdentifier(runtime, *context->Argument(2));
                const bool extractable = javascript::ToBoolean(*context->Argument(3));
                const uint32_t usages = KeyUsagesArgument(*context, 4, "importKey");
                const NormalizedAlgorithm algorithm =
                    NormalizeAlgorithm(runtime, identifier, Operation::ImportKey, "importKey");
                // Format and data have to agree: a buffer with "jwk" and a dictionary with "raw",
                // "spki" or "pkcs8" are both TypeErrors. The tests follow normalisation, so an
                // unsupported algorithm is reported first.
                const bool isJwk = format == 3;
                if (isBufferObject && isJwk)
                    runtime->ThrowTypeError(
                        "Failed to execute 'importKey' on 'SubtleCrypto': Key data must be an object for JWK import");
                if (!isBufferObject && !isJwk)
                    runtime->ThrowTypeError("Failed to execute 'importKey' on 'SubtleCrypto': Key data must be a "
                                            "BufferSource for non-JWK formats");
                // Copied last, once no more conversions can run script. For a JWK this stays empty
                // and ImportKey works from the dictionary.
                core::Array<uint8_t> bytes;
                if (isBufferObject)
                    bytes = BufferSourceArgument(*context, 1, "importKey");
                InParallel(*context, promise, [&]() {
                    const javascript::CellRef key =
                        ImportKey(*context, FormatName(format), bytes, jwk, algorithm, extractable, usages);
                    // Applied to the finished key, so malformed key data is reported ahead of
                    // missing usages.
                    CheckUsagesNotEmpty(runtime, key.As<CryptoKeyObject>());
                    return javascript::Value::FromCell(key.Get());
                });
            });
        }

        // Resolves with a plain object for "jwk" and with an ArrayBuffer for the other formats.
        void SubtleExportKey(javascript::Value* out, javascript::CallContext* context)
        {
            RunMethod(out, context, "exportKey", 2, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const uint32_t format = FormatArgument(*context, "exportKey");
                CryptoKeyObject* key = CryptoKeyArgument(*context, 1, "exportKey");
                InParallel(*context, promise, [&]() {
                    // Has to come before the export, so that no material is produced for a key
                    // that may not leave.
                    CheckExportable(runtime, key);
                    core::Array<uint8_t> bytes;
                    JsonWebKey jwk;
                    // Fills one of the two outputs: jwk for format 3, bytes otherwise. The test
                    // below picks the matching one.
                    ExportKeyMaterial(runtime, FormatName(format), key, bytes, jwk);
                    if (format == 3)
                        return JwkToObject(runtime, jwk);
                    return NewArrayBufferFromBytes(runtime, static_cast<core::Array<uint8_t>&&>(bytes));
                });
            });
        }

        void SubtleDeriveBits(javascript::Value* out, javascript::CallContext* context)
        {
            RunMethod(out, context, "deriveBits", 2, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const AlgorithmIdentifier identifier = ToAlgorithmIdentifier(runtime, *context->Argument(0));
                CryptoKeyObject* key = CryptoKeyArgument(*context, 1, "deriveBits");
                // RunMethod asks for two arguments, so the length is optional. Null and undefined
                // both count as absent, which DeriveBits accepts for ECDH and refuses for HKDF and
                // PBKDF2.
                const javascript::Value& lengthValue = *context->Argument(2);
                const bool lengthPresent = !lengthValue.IsNullish();
                uint32_t length = 0;
                // Converted before normalisation to keep argument order. The limit is the largest
                // 32-bit unsigned value, so the result fits length; numbers beyond it are an error
                // and do not wrap.
                if (lengthPresent)
                    length = EnforceRangeArgument(runtime, lengthValue, 4294967295.0,
                                                  "Failed to execute 'deriveBits' on 'SubtleCrypto': length");
                const NormalizedAlgorithm algorithm =
                    NormalizeAlgorithm(runtime, identifier, Operation::DeriveBits, "deriveBits");
                InParallel(*context, promise, [&]() {
                    CheckKeyUse(runtime, key, algorithm.name.View(), UsageDeriveBits);
                    return NewArrayBufferFromBytes(runtime, DeriveBits(runtime, algorithm, key, lengthPresent, length));
                });
            });
        }

        // Derivation followed by a raw import. The wanted key type decides how many bits to
        // derive. For an AES-GCM key of length 256, DeriveBits returns 32 bytes and ImportKey
        // makes the key from them.
        void SubtleDeriveKey(javascript::Value* out, javascript::CallContext* context)
        {
            RunMethod(out, context, "deriveKey", 5, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const AlgorithmIdentifier identifier = ToAlgorithmIdentifier(runtime, *context->Argument(0));
                CryptoKeyObject* baseKey = CryptoKeyArgument(*context, 1, "deriveKey");
                const AlgorithmIdentifier keyType = ToAlgorithmIdentifier(runtime, *context->Argument(2));
                const bool extractable = javascript::ToBoolean(*context->Argument(3));
                const uint32_t usages = KeyUsagesArgument(*context, 4, "deriveKey");
                // Three normalisations, done before the work: the derivation parameters, then the
                // key type once as import parameters and once as length parameters. A fault in any
                // of them rejects immediately.
                const NormalizedAlgorithm algorithm =
                    NormalizeAlgorithm(runtime, identifier, Operation::DeriveBits, "deriveKey");
                const NormalizedAlgorithm importAlgorithm =
                    NormalizeAlgorithm(runtime, keyType, Operation::ImportKey, "deriveKey");
                const NormalizedAlgorithm lengthAlgorithm =
                    NormalizeAlgorithm(runtime, keyType, Operation::GetKeyLength, "deriveKey");
                InParallel(*context, promise, [&]() {
                    // Asks for the deriveKey usage. A base key that permits just deriveBits is
                    // refused.
                    CheckKeyUse(runtime, baseKey, algorithm.name.View(), UsageDeriveKey);
                    // Stays false for key types without a length, such as HKDF. ECDH then yields
                    // its whole secret, while an HKDF or PBKDF2 base key makes DeriveBits throw.
                    bool lengthPresent = false;
                    uint32_t length = 0;
                    const int32_t kind = FindName(lengthAlgorithm.name.View(), CryptoAlgorithmNames, AlgorithmCount);
                    // Relies on the AES kinds standing first in the name table.
                    if (kind <= AlgorithmAesKw)
                    {
                        // Checked before deriving, so a bad size costs no PBKDF2 iterations.
                        if (lengthAlgorithm.length != 128 && lengthAlgorithm.length != 192 && lengthAlgorithm.length != 256)
                            ThrowDOMException(runtime, "OperationError", "AES key length must be 128, 192 or 256 bits");
                        lengthPresent = true;
                        length = lengthAlgorithm.length;
                    }
                    else if (kind == AlgorithmHmac)
                    {
                        lengthPresent = true;
                        if (lengthAlgorithm.hasLength)
                        {
                            // An explicit zero is an error; leaving the length out selects the
                            // default below.
                            if (lengthAlgorithm.length == 0)
                                runtime->ThrowTypeError("HMAC key length must not be 0");
                            length = lengthAlgorithm.length;
                        }
                        else
                            length = lengthAlgorithm.hash >= 2 ? 1024 : 512;
                    }
                    // May still refuse the length. An HMAC key of 512 bits cannot come from a
                    // P-256 exchange, whose secret has 256.
                    const core::Array<uint8_t> bits = DeriveBits(runtime, algorithm, baseKey, lengthPresent, length);
                    const javascript::CellRef key =
                        ImportKey(*context, "raw", bits, JsonWebKey(), importAlgorithm, extractable, usages);
                    CheckUsagesNotEmpty(runtime, key.As<CryptoKeyObject>());
                    return javascript::Value::FromCell(key.Get());
                });
            });
        }

        // Exports one key and encrypts the result with another. The export follows the same path
        // as exportKey, and the outcome is an ArrayBuffer whatever the format.
        void SubtleWrapKey(javascript::Value* out, javascript::CallContext* context)
        {
            RunMethod(out, context, "wrapKey", 4, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const uint32_t format = FormatArgument(*context, "wrapKey");
                CryptoKeyObject* key = CryptoKeyArgument(*context, 1, "wrapKey");
                CryptoKeyObject* wrappingKey = CryptoKeyArgument(*context, 2, "wrapKey");
                const AlgorithmIdentifier identifier = ToAlgorithmIdentifier(runtime, *context->Argument(3));
                // Separate from NormalizeAlgorithm because wrapping covers both AES-KW and the
                // ordinary ciphers.
                const NormalizedAlgorithm algorithm = NormalizeWrapAlgorithm(runtime, identifier, "wrapKey");
                InParallel(*context, promise, [&]() {
                    // The two keys need different permissions: the wrapping key its wrapKey usage,
                    // and the wrapped key has to be exportable. The encrypt usage is not asked
                    // for, even when an ordinary cipher does the wrapping.
                    CheckKeyUse(runtime, wrappingKey, algorithm.name.View(), UsageWrapKey);
                    CheckExportable(runtime, key);
                    core::Array<uint8_t> bytes;
                    JsonWebKey jwk;
                    ExportKeyMaterial(runtime, FormatName(format), key, bytes, jwk);
                    // A JWK is wrapped as its JSON text, so it has to be turned into bytes first.
                    if (format == 3)
                        bytes = JwkToJson(jwk);
                    core::Array<uint8_t> wrapped;
                    if (wrappingKey->algorithm == AlgorithmAesKw)
                    {
                        // AES-KW works on 8-byte units and adds no padding. A 32-byte raw key
                        // fits, but JSON of 100 bytes is refused.
                        if (!crypto::AesKeyWrap(wrappingKey->keyData, bytes.Data(), bytes.Count(), wrapped))
                            ThrowDOMException(runtime, "OperationError",
                                              "The key data must be a multiple of 8 bytes and at least 16 bytes long");
                    }
                    else
                        wrapped = EncryptOrDecryptBytes(runtime, algorithm, wrappingKey, bytes, false);
                    return NewArrayBufferFromBytes(runtime, static_cast<core::Array<uint8_t>&&>(wrapped));
                });
            });
        }

        // The reverse of wrapKey: decrypt, decode if the format is JWK, then import under the
        // given key type, extractable flag and usages.
        void SubtleUnwrapKey(javascript::Value* out, javascript::CallContext* context)
        {
            RunMethod(out, context, "unwrapKey", 7, [&](javascript::PromiseObject* promise) {
                javascript::Runtime* runtime = context->runtime;
                const uint32_t format = FormatArgument(*context, "unwrapKey");
                // A check in argument order with its result dropped, as in digest; the copy is
                // taken after both normalisations.
                BufferSourceArgument(*context, 1, "unwrapKey");
                CryptoKeyObject* unwrappingKey = CryptoKeyArgument(*context, 2, "unwrapKey");
                const AlgorithmIdentifier identifier = ToAlgorithmIdentifier(runtime, *context->Argument(3));
                const AlgorithmIdentifier keyType = ToAlgorithmIdentifier(runtime, *context->Argument(4));
                const bool extractable = javascript::ToBoolean(*context->Argument(5));
                const uint32_t usages = KeyUsagesArgument(*context, 6, "unwrapKey");
                const NormalizedAlgorithm algorithm = NormalizeWrapAlgorithm(runtime, identifier, "unwrapKey");
                const NormalizedAlgorithm importAlgorithm =
                    NormalizeAlgorithm(runtime, keyType, Operation::ImportKey, "unwrapKey");
                const core::Array<uint8_t> wrapped = BufferSourceArgument(*context, 1, "unwrapKey");
                InParallel(*context, promise, [&]() {
                    CheckKeyUse(runtime, unwrappingKey, algorithm.name.View(), UsageUnwrapKey);
                    core::Array<uint8_t> bytes;
                    // Mirrors the choice in wrapKey. AES-KW has its own integrity check, and its
                    // refusal becomes an OperationError; the other ciphers throw for themselves.
                    if (unwrappingKey->algorithm != AlgorithmAesKw)
                        bytes = EncryptOrDecryptBytes(runtime, algorithm, unwrappingKey, wrapped, true);
                    else if (!crypto::AesKeyUnwrap(unwrappingKey->keyData, wrapped.Data(), wrapped.Count(), bytes))
                        ThrowDOMException(runtime, "OperationError", "The wrapped key could not be unwrapped");
                    JsonWebKey jwk;
                    if (format == 3)
                    {
                        core::String text;
                        // Malformed UTF-8 is replaced rather than refused here, so damaged text
                        // reaches the JSON parser or the JWK checks.
                        encoding::AppendUTF8Replacing(text, reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
                        const javascript::StringRef string = runtime->NewString(text.View());
                        javascript::Value parsed;
                        try
                        {
                            javascript::ParseJson(parsed, runtime, string.Get());
                        }
                        catch (const javascript::ThrownValue&)
                        {
                            // Replaces the parser's own exception, so script gets a DataError
                            // about the key and not a syntax error from JSON it did not parse
                            // itself.
                            ThrowDOMException(runtime, "DataError", "The unwrapped key is not JSON");
                        }
                        jwk = ReadJsonWebKey(runtime, parsed);
                        // Valid JSON need not be a key: {} parses but has no "kty" and is refused
                        // here.
                        if (!jwk.hasKty)
                            ThrowDOMException(runtime, "DataError", "The JWK \"kty\" member is missing");
                        // Drops the JSON text, leaving the dictionary as the single source for the
                        // import.
                        bytes = core::Array<uint8_t>();
                    }
                    const javascript::CellRef key =
                        ImportKey(*context, FormatName(format), bytes, jwk, importAlgorithm, extractable, usages);
                    CheckUsagesNotEmpty(runtime, key.As<CryptoKeyObject>());
                    return javascript::Value::FromCell(key.Get());
                });
            });
        }
    }
}

namespace browser::scripting
{
    // Installs the accessors first, so they are in place even when the SubtleCrypto prototype is
    // missing and the method part is skipped.
    void DefineCrypto(javascript::Runtime* runtime, ScriptWindow& window)
    {
        webcrypto::DefineCryptoAccessors(runtime, window);
        javascript::Object* subtle = InterfacePrototype(window, webcrypto::SubtleCryptoInterface);
        if (subtle == nullptr)
            return;
        using namespace webcrypto;
        // The last argument is the method's reported argument count. It equals the required count
        // given to RunMethod in each case, so change the two together; deriveBits says 2 because
        // its length is optional.
        DefineMethod(runtime, subtle, "encrypt", &SubtleEncrypt, 3);
        DefineMethod(runtime, subtle, "decrypt", &SubtleDecrypt, 3);
        DefineMethod(runtime, subtle, "sign", &SubtleSign, 3);
        DefineMethod(runtime, subtle, "verify", &SubtleVerify, 4);
        DefineMethod(runtime, subtle, "digest", &SubtleDigest, 2);
        DefineMethod(runtime, subtle, "generateKey", &SubtleGenerateKey, 3);
        DefineMethod(runtime, subtle, "deriveKey", &SubtleDeriveKey, 5);
        DefineMethod(runtime, subtle, "deriveBits", &SubtleDeriveBits, 2);
        DefineMethod(runtime, subtle, "importKey", &SubtleImportKey, 5);
        DefineMethod(runtime, subtle, "exportKey", &SubtleExportKey, 2);
        DefineMethod(runtime, subtle, "wrapKey", &SubtleWrapKey, 4);
        DefineMethod(runtime, subtle, "unwrapKey", &SubtleUnwrapKey, 7);
    }
}
