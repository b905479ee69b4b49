// The cores of Web Crypto's operations: AES encryption and decryption, HMAC and ECDSA signing
// and verification, and ECDH, HKDF and PBKDF2 derivation. Each checks the parameters the
// primitives leave to their callers and turns their refusals into DOMExceptions.

#include "browser/crypto/AES.h"
#include "browser/crypto/EC.h"
#include "browser/crypto/HMAC.h"
#include "browser/crypto/SHA.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/crypto/WebCryptoRecords.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting::webcrypto
{
    namespace
    {
        // Holds the byte-level work behind the SubtleCrypto methods: plain arrays and a key record
        // go in, and bytes or a boolean come out. The functions trust their callers to have run
        // CheckKeyUse, so they branch on the key's own algorithm and test just what is left, such
        // as lengths, key type and curve. Failures leave as thrown DOMExceptions, which the
        // calling method turns into a rejected promise. NewArrayBufferFromBytes then wraps the
        // bytes for script. The one thing kept between calls is the HMAC key prepared inside the
        // key record. This message serves both AES-CBC and AES-GCM.
        const char* const DoesNotDecryptMessage = "The ciphertext does not decrypt";

        [[noreturn]] void ThrowOperationError(javascript::Runtime* runtime, core::StringView message)
        {
            ThrowDOMException(runtime, "OperationError", message);
        }

        // Prepares the HMAC key on first use and keeps it in the record, so later calls skip that
        // step. The cached form is not rebuilt, so hash and keyData have to be final before the
        // first sign or verify. The reference points into the key and lasts as long as it does.
        const crypto::HmacKey& HmacKeyOf(CryptoKeyObject* key) noexcept
        {
            if (!key->hmacKey.IsSet())
                key->hmacKey.Init(key->hash, key->keyData.Data(), key->keyData.Count());
            return key->hmacKey;
        }
    }

    // Moves the bytes into a new ArrayBuffer of the current realm without asking the caller to
    // keep them.
    javascript::Value NewArrayBufferFromBytes(javascript::Runtime* runtime, core::Array<uint8_t>&& bytes)
    {
        javascript::Realm* realm = runtime->CurrentRealm();
        javascript::CellRef buffer(runtime->GetHeap().NewCell<javascript::ArrayBufferObject>(
            runtime, realm->Intrinsic(javascript::BinarySlot::ArrayBufferPrototype),
            static_cast<core::Array<uint8_t>&&>(bytes), false, 0));
        // Leaves the caller's array definitely empty, whatever state the move left it in.
        bytes = core::Array<uint8_t>();
        return javascript::Value(static_cast<javascript::CellRef&&>(buffer));
    }

    // One entry for both directions, also used by wrapKey and unwrapKey. AES-CTR and AES-CBC are
    // picked out by name and any other key is treated as AES-GCM, so AES-KW keys have to be
    // handled before the call, as the wrapping methods do.
    core::Array<uint8_t> EncryptOrDecryptBytes(javascript::Runtime* runtime, const NormalizedAlgorithm& algorithm,
                                               CryptoKeyObject* key, const core::Array<uint8_t>& data, bool decrypt)
    {
        core::Array<uint8_t> out;
        // Counter mode XORs the data with a key stream, so encrypting and decrypting are the same
        // step and the direction flag is not looked at.
        if (key->algorithm == AlgorithmAesCtr)
        {
            if (algorithm.counter.Count() != 16)
                ThrowOperationError(runtime, "The counter must be 16 bytes");
            // The length says how many low bits of the 16-byte block count upwards; the rest stay
            // fixed. With 4 bits there are 16 distinct blocks, so 256 bytes can be processed and
            // 257 cannot.
            if (algorithm.length == 0 || algorithm.length > 128)
                ThrowOperationError(runtime, "The counter length must be from 1 to 128 bits");
            // The only refusal left is data longer than the counter can number: the key stream
            // would repeat.
            if (!crypto::AesCtrCrypt(key->keyData, algorithm.counter.Data(), algorithm.length, data.Data(),
                                     data.Count(), out))
                ThrowOperationError(runtime, "The counter would wrap around within the data");
            return out;
        }
        if (key->algorithm == AlgorithmAesCbc)
        {
            if (algorithm.iv.Count() != 16)
                ThrowOperationError(runtime, "The \"iv\" has an unexpected length -- must be 16 bytes");
            // Encryption pads the data and has no refusal to report, while decryption can fail on
            // the length or the padding.
            if (!decrypt)
                return crypto::AesCbcEncrypt(key->keyData, algorithm.iv.Data(), data.Data(), data.Count());
            if (!crypto::AesCbcDecrypt(key->keyData, algorithm.iv.Data(), data.Data(), data.Count(), out))
                ThrowOperationError(runtime, DoesNotDecryptMessage);
            return out;
        }
        // GCM accepts an iv of other sizes than 12 bytes, so emptiness is the single thing refused
        // here.
        if (algorithm.iv.IsEmpty())
            ThrowOperationError(runtime, "The iv must not be empty");
        // The 16-byte tag applies when script gives no tagLength. A given 96 becomes 12 bytes.
        uint32_t tagBytes = 16;
        if (algorithm.hasTagLength)
        {
            const uint32_t bits = algorithm.tagLength;
            if (bits != 32 && bits != 64 && bits != 96 && bits != 104 && bits != 112 && bits != 120 && bits != 128)
                ThrowOperationError(runtime, "The tag length is invalid: Must be 32, 64, 96, 104, 112, 120, or 128 bits");
            tagBytes = bits / 8;
        }
        // The 32-bit block counter would wrap within the data and repeat the key stream.
        if (data.Count() > crypto::GcmMaxTextLength + (decrypt ? tagBytes : 0))
            ThrowOperationError(runtime, "The data is too long for AES-GCM");
        if (!decrypt)
            return crypto::AesGcmEncrypt(key->keyData, algorithm.iv.Data(), algorithm.iv.Count(),
                                         algorithm.additionalData.Data(), algorithm.additionalData.Count(), data.Data(),
                                         data.Count(), tagBytes);
        if (!crypto::AesGcmDecrypt(key->keyData, algorithm.iv.Data(), algorithm.iv.Count(),
                                   algorithm.additionalData.Data(), algorithm.additionalData.Count(), data.Data(),
                                   data.Count(), tagBytes, out))
            ThrowOperationError(runtime, DoesNotDecryptMessage);
        return out;
    }

    // Signs with HMAC directly, or hashes first and signs the digest with ECDSA. The HMAC hash is
    // fixed in the key, whereas the ECDSA hash comes from the call's algorithm.
    core::Array<uint8_t> SignBytes(javascript::Runtime* runtime, const NormalizedAlgorithm& algorithm,
                                   CryptoKeyObject* key, const core::Array<uint8_t>& data)
    {
        if (key->algorithm == AlgorithmHmac)
            return HmacKeyOf(key).Mac(data.Data(), data.Count());
        // Usage bits do not tell the two halves of a pair apart here, so the type is tested as
        // well: keyData is read as the private scalar.
        if (!key->type.View().Equals("private"))
            ThrowDOMException(runtime, "InvalidAccessError", NotExpectedTypeMessage);
        const core::Array<uint8_t> digest = crypto::ComputeDigest(algorithm.hash, data.Data(), data.Count());
        core::Array<uint8_t> signature;
        if (!crypto::EcdsaSign(key->namedCurve, key->keyData.Data(), key->keyData.Count(), digest.Data(),
                               digest.Count(), signature))
            ThrowOperationError(runtime, "The data could not be signed");
        return signature;
    }

    // A signature that does not match gives false. Exceptions are kept for a key of the wrong
    // type.
    bool VerifyBytes(javascript::Runtime* runtime, const NormalizedAlgorithm& algorithm, CryptoKeyObject* key,
                     const core::Array<uint8_t>& signature, const core::Array<uint8_t>& data)
    {
        if (key->algorithm != AlgorithmHmac)
        {
            if (!key->type.View().Equals("public"))
                ThrowDOMException(runtime, "InvalidAccessError", NotExpectedTypeMessage);
            const core::Array<uint8_t> digest = crypto::ComputeDigest(algorithm.hash, data.Data(), data.Count());
            return crypto::EcdsaVerify(key->namedCurve, key->publicPoint.Data(), key->publicPoint.Count(),
                                       digest.Data(), digest.Count(), signature.Data(), signature.Count());
        }
        const crypto::HmacKey& keyed = HmacKeyOf(key);
        // 64 bytes hold the largest MAC of the four hashes, that of SHA-512.
        uint8_t expected[64];
        keyed.Mac(data.Data(), data.Count(), expected);
        // The lengths have to agree before the loop, which indexes expected by the signature's
        // length. A truncated signature is therefore false, not a partial match.
        if (keyed.MacSize() != signature.Count())
            return false;
        // Collects the differences of all bytes before deciding, so the loop's length does not
        // depend on where the first mismatch lies.
        uint8_t difference = 0;
        for (uint64_t i = 0; i < signature.Count(); ++i)
            difference |= static_cast<uint8_t>(expected[i] ^ signature[i]);
        return difference == 0;
    }

    // Shared by deriveBits and deriveKey. The length is in bits; lengthPresent separates a missing
    // length, which ECDH takes as the whole secret, from an explicit 0.
    core::Array<uint8_t> DeriveBits(javascript::Runtime* runtime, const NormalizedAlgorithm& algorithm,
                                    CryptoKeyObject* baseKey, bool lengthPresent, uint32_t length)
    {
        core::Array<uint8_t> out;
        if (baseKey->algorithm == AlgorithmHkdf || baseKey->algorithm == AlgorithmPbkdf2)
        {
            // These two functions have no natural output size, so a missing length is an error
            // here. 256 bits become 32 bytes, while 12 bits are refused.
            if (!lengthPresent || length % 8 != 0)
                ThrowOperationError(runtime, "The length must be a multiple of 8 bits");
            const uint64_t n = length / 8;
            const uint8_t* ikm = baseKey->keyData.Data();
            const uint64_t ikmLength = baseKey->keyData.Count();
            const uint8_t* salt = algorithm.salt.Data();
            const uint64_t saltLength = algorithm.salt.Count();
            if (baseKey->algorithm == AlgorithmHkdf)
            {
                // HKDF numbers its output blocks with one byte and so stops at 255 of them. For
                // SHA-256 that is 255 * 32 = 8160 bytes, or 65280 bits.
                if (n > 255 * static_cast<uint64_t>(crypto::DigestSize(algorithm.hash)))
                    ThrowOperationError(runtime, "The length is too large for HKDF");
                // Zero bits are a valid request and give an empty result without calling the
                // primitive.
                if (n == 0)
                    return out;
                const uint8_t* info = algorithm.info.Data();
                const uint64_t infoLength = algorithm.info.Count();
                switch (algorithm.hash)
                {
                case crypto::HashSha1: crypto::HkdfSha1(ikm, ikmLength, salt, saltLength, info, infoLength, n, out); break;
                case crypto::HashSha256: crypto::HkdfSha256(ikm, ikmLength, salt, saltLength, info, infoLength, n, out); break;
                case crypto::HashSha384: crypto::HkdfSha384(ikm, ikmLength, salt, saltLength, info, infoLength, n, out); break;
                default: crypto::HkdfSha512(ikm, ikmLength, salt, saltLength, info, infoLength, n, out); break;
                }
                return out;
            }
            // Tested before the empty-length return, so zero iterations are an error even when no
            // output is wanted.
            if (algorithm.iterations == 0)
                ThrowOperationError(runtime, "PBKDF2 requires iterations > 0");
            if (n == 0)
                return out;
            const uint32_t iterations = algorithm.iterations;
            switch (algorithm.hash)
            {
            case crypto::HashSha1: crypto::Pbkdf2Sha1(out, ikm, ikmLength, salt, saltLength, iterations, n); break;
            case crypto::HashSha256: crypto::Pbkdf2Sha256(out, ikm, ikmLength, salt, saltLength, iterations, n); break;
            case crypto::HashSha384: crypto::Pbkdf2Sha384(out, ikm, ikmLength, salt, saltLength, iterations, n); break;
            default: crypto::Pbkdf2Sha512(out, ikm, ikmLength, salt, saltLength, iterations, n); break;
            }
            return out;
        }
        // ECDH.
        if (!baseKey->type.View().Equals("private"))
            ThrowDOMException(runtime, "InvalidAccessError", NotExpectedTypeMessage);
        // The peer key comes from script, so its presence, type, algorithm and curve are checked
        // before its point is combined with the private key.
        CryptoKeyObject* publicKey = algorithm.Public();
        if (publicKey == nullptr || !publicKey->type.View().Equals("public"))
            ThrowDOMException(runtime, "InvalidAccessError", "The public parameter is not a public key");
        if (publicKey->algorithm != AlgorithmEcdh || publicKey->namedCurve != baseKey->namedCurve)
            ThrowDOMException(runtime, "InvalidAccessError",
                              "The public parameter is not a key of the same algorithm and curve");
        core::Array<uint8_t> secret;
        if (!crypto::EcdhSharedSecret(baseKey->namedCurve, baseKey->keyData.Data(), baseKey->keyData.Count(),
                                      publicKey->publicPoint.Data(), publicKey->publicPoint.Count(), secret))
            ThrowOperationError(runtime, "The shared secret could not be computed");
        if (!lengthPresent)
            return secret;
        // Widened to 64 bits for the comparison. A 32-byte secret allows up to 256 bits; 257 is
        // refused rather than padded.
        if (static_cast<uint64_t>(length) > secret.Count() * 8)
            ThrowOperationError(runtime, "Length specified for ECDH key derivation is too large.");
        // Rounds up to whole bytes and then clears the unused low bits of the last one. For 12
        // bits, count is 2 and the mask is 0xFF << 4 cut to 0xF0, which keeps the upper half of
        // the second byte. Length 0 gives an empty array and skips the mask, so count - 1 is not
        // evaluated.
        const uint64_t count = (static_cast<uint64_t>(length) + 7) / 8;
        out = core::Array<uint8_t>(secret.Data(), count);
        if (length % 8 != 0)
            out[count - 1] &= static_cast<uint8_t>(0xFF << (8 - length % 8));
        return out;
    }
}
