#pragma once

// What the Web Crypto binding files share among themselves: the three wrapper classes (a
// CryptoKey object is itself the key record), the name tables by whose indices keys and
// algorithms name algorithms, hashes, curves and usages, the normalised algorithm and JSON Web
// Key records, and the conversion, normalisation and key steps the methods are built from.
//
// Conversions throw script TypeErrors whose messages begin "Failed to execute '{method}' on
// 'SubtleCrypto': "; algorithm-level failures throw DOMExceptions (NotSupportedError,
// SyntaxError, DataError, OperationError, InvalidAccessError) with fixed messages. Exceptions
// of script getters, iterators and conversions propagate unchanged. Allocation raises
// core::OutOfMemory. Script thread only.

#include "browser/crypto/HMAC.h"

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;
}

namespace browser::scripting::webcrypto
{
    // ---- name tables
    enum : int32_t
    {
        AlgorithmAesCtr = 0,
        AlgorithmAesCbc = 1,
        AlgorithmAesGcm = 2,
        AlgorithmAesKw = 3,
        AlgorithmHmac = 4,
        AlgorithmEcdsa = 5,
        AlgorithmEcdh = 6,
        AlgorithmHkdf = 7,
        AlgorithmPbkdf2 = 8,
    };
    constexpr uint32_t AlgorithmCount = 9;
    extern const char* const CryptoAlgorithmNames[AlgorithmCount];
    extern const char* const HashAlgorithmNames[4];
    extern const char* const NamedCurveNames[3];
    extern const char* const KeyFormatNames[4];
    constexpr uint32_t KeyUsageCount = 12;
    extern const char* const KeyUsageNames[KeyUsageCount];

    enum : uint32_t
    {
        UsageEncrypt = 1,
        UsageDecrypt = 2,
        UsageSign = 4,
        UsageVerify = 8,
        UsageDeriveKey = 16,
        UsageDeriveBits = 32,
        UsageWrapKey = 64,
        UsageUnwrapKey = 128,
    };

    // The index of the name in the table compared byte for byte; -1 when absent.
    int32_t FindName(core::StringView name, const char* const* table, uint32_t count) noexcept;
    // The curve's coordinate size in bytes: 32, 48 or 66.
    uint64_t CurveByteLength(int32_t curve) noexcept;
    // A new plain object of the current realm (count 0).
    javascript::Object* NewPlainObject(javascript::Runtime* runtime);
    constexpr uint8_t AllAttributes = javascript::PropertyAttribute::Default;
    inline constexpr const char* NotExpectedTypeMessage = "The key is not of the expected type";

    // ---- wrappers
    class CryptoObject final : public javascript::Object
    {
    public:
        CryptoObject(javascript::Runtime* runtime, javascript::Object* prototype);
        ~CryptoObject() override;
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "Crypto"; }

        javascript::Value subtle;
    };

    class SubtleCryptoObject final : public javascript::Object
    {
    public:
        SubtleCryptoObject(javascript::Runtime* runtime, javascript::Object* prototype);
        core::StringView ClassName() override { return "SubtleCrypto"; }
    };

    class CryptoKeyObject final : public javascript::Object
    {
    public:
        CryptoKeyObject(javascript::Runtime* runtime, javascript::Object* prototype);
        ~CryptoKeyObject() override;
        void Trace(javascript::Visitor& visitor) override;
        void Clear() noexcept override;
        core::StringView ClassName() override { return "CryptoKey"; }

        core::String type;
        bool extractable = false;
        javascript::Value algorithmValue;
        javascript::Value usagesValue;
        int32_t algorithm = 0;
        uint32_t usages = 0;
        int32_t hash = 1;
        uint32_t length = 0;
        int32_t namedCurve = 0;
        core::Array<uint8_t> keyData;
        core::Array<uint8_t> publicPoint;
        // An HMAC key's keyed context, set up from keyData on the key's first MAC (keyData
        // does not change after the key is made), so later MACs skip the key's set-up.
        crypto::HmacKey hmacKey;
    };

    // The key of the value when it is a CryptoKey object; else null.
    CryptoKeyObject* AsCryptoKey(const javascript::Value& value) noexcept;
    bool IsSubtleCrypto(const javascript::Value& value) noexcept;

    // A new key with the current global's CryptoKey prototype (hash 1, length 0, curve 0, no
    // bytes); the caller completes it.
    javascript::CellRef NewCryptoKey(const javascript::CallContext& context, core::StringView type, int32_t algorithm,
                                     bool extractable, uint32_t usages);
    javascript::Value BuildKeyAlgorithm(javascript::Runtime* runtime, CryptoKeyObject* key);
    // InvalidAccessError unless the key's algorithm is the named one and it has the usage.
    void CheckKeyUse(javascript::Runtime* runtime, CryptoKeyObject* key, core::StringView name, uint32_t usage);
    // The "subtle" accessor of Crypto and the four CryptoKey accessors on the window's prototypes.
    void DefineCryptoAccessors(javascript::Runtime* runtime, ScriptWindow& window);

    // ---- conversions
    struct AlgorithmIdentifier
    {
        javascript::Value object;
        core::String text;
    };

    core::Array<uint8_t> BufferSourceArgument(const javascript::CallContext& context, uint64_t index,
                                              core::StringView method);
    CryptoKeyObject* CryptoKeyArgument(const javascript::CallContext& context, uint64_t index, core::StringView method);
    uint32_t EnumArgument(const javascript::CallContext& context, const javascript::Value& value,
                          const char* const* names, uint32_t count, core::StringView typeName,
                          core::StringView method);
    uint32_t KeyUsagesArgument(const javascript::CallContext& context, uint64_t index, core::StringView method);
    AlgorithmIdentifier ToAlgorithmIdentifier(javascript::Runtime* runtime, const javascript::Value& value);
    javascript::Value GetDictionaryMember(javascript::Runtime* runtime, javascript::Object* dictionary,
                                          core::StringView member, core::StringView dictionaryName, bool required,
                                          core::StringView method);
    core::Array<uint8_t> BufferSourceMember(javascript::Runtime* runtime, const javascript::Value& value,
                                            core::StringView member, core::StringView dictionaryName,
                                            core::StringView method);
    uint32_t EnforceRangeArgument(javascript::Runtime* runtime, const javascript::Value& value, double maximum,
                                  core::StringView contextText);
    uint32_t EnforceRangeMember(javascript::Runtime* runtime, javascript::Object* dictionary, core::StringView member,
                                double maximum, core::StringView dictionaryName, bool required,
                                core::StringView method, bool& present);
    // The bytes of an unshared ArrayBuffer, typed array or DataView (none when detached or out
    // of bounds); false for any other value. shared is set for a view on a shared buffer.
    bool ViewBufferSource(const javascript::Value& value, const uint8_t*& data, uint64_t& length,
                          bool& shared) noexcept;

    // ---- normalisation
    struct NormalizedAlgorithm
    {
        core::String name;
        bool hasHash = false;
        int32_t hash = 1;
        core::String namedCurve;
        core::Array<uint8_t> counter;
        core::Array<uint8_t> iv;
        bool hasAdditionalData = false;
        core::Array<uint8_t> additionalData;
        core::Array<uint8_t> salt;
        core::Array<uint8_t> info;
        bool hasLength = false;
        uint32_t length = 0;
        bool hasTagLength = false;
        uint32_t tagLength = 0;
        uint32_t iterations = 0;
        javascript::CellRef publicKey;

        CryptoKeyObject* Public() const noexcept { return publicKey.As<CryptoKeyObject>(); }
    };

    enum class Operation : uint8_t
    {
        Digest,
        Encrypt,
        Sign,
        GenerateKey,
        ImportKey,
        DeriveBits,
        GetKeyLength,
        Wrap,
    };

    NormalizedAlgorithm NormalizeAlgorithm(javascript::Runtime* runtime, const AlgorithmIdentifier& algorithm,
                                           Operation operation, core::StringView method);
    NormalizedAlgorithm NormalizeWrapAlgorithm(javascript::Runtime* runtime, const AlgorithmIdentifier& algorithm,
                                               core::StringView method);

    // ---- JSON Web Keys
    struct JsonWebKey
    {
        bool hasAlg = false, hasCrv = false, hasD = false, hasExt = false, hasK = false, hasKeyOps = false,
             hasKty = false, hasUse = false, hasX = false, hasY = false;
        core::String alg, crv, d, k, kty, use, x, y;
        bool ext = false;
        core::Array<core::String> keyOps;
    };

    JsonWebKey ReadJsonWebKey(javascript::Runtime* runtime, const javascript::Value& value);
    void CheckJwkUse(javascript::Runtime* runtime, const JsonWebKey& jwk, core::StringView expectedUse,
                     uint32_t usages, bool extractable);
    core::Array<uint8_t> DecodeJwkMember(javascript::Runtime* runtime, bool present, const core::String& text,
                                         core::StringView member);
    bool Base64UrlDecode(core::StringView text, core::Array<uint8_t>& out);
    core::String Base64UrlEncode(const core::Array<uint8_t>& bytes);
    core::String JwkAlgName(int32_t algorithm, uint32_t lengthBits, int32_t hash);
}

namespace browser::scripting::webcrypto
{
    // ---- keys: generation, import and export
    // The new key, or for EC an object with "privateKey" and "publicKey"; checked names the secret
    // key or the private key of the pair, which the caller tests for empty usages.
    javascript::Value GenerateKey(const javascript::CallContext& context, const NormalizedAlgorithm& algorithm,
                                  bool extractable, uint32_t usages, CryptoKeyObject*& checked);
    // A new key from the bytes ("raw", "spki", "pkcs8") or the record ("jwk").
    javascript::CellRef ImportKey(const javascript::CallContext& context, core::StringView format,
                                  const core::Array<uint8_t>& bytes, const JsonWebKey& jwk,
                                  const NormalizedAlgorithm& algorithm, bool extractable, uint32_t usages);
    // SyntaxError unless the key is public or has a usage.
    void CheckUsagesNotEmpty(javascript::Runtime* runtime, CryptoKeyObject* key);
    void CheckExportable(javascript::Runtime* runtime, CryptoKeyObject* key);
    void ExportKeyMaterial(javascript::Runtime* runtime, core::StringView format, CryptoKeyObject* key,
                           core::Array<uint8_t>& bytes, JsonWebKey& jwk);
    javascript::Value JwkToObject(javascript::Runtime* runtime, const JsonWebKey& jwk);
    core::Array<uint8_t> JwkToJson(const JsonWebKey& jwk);

    // ---- operations
    core::Array<uint8_t> EncryptOrDecryptBytes(javascript::Runtime* runtime, const NormalizedAlgorithm& algorithm,
                                               CryptoKeyObject* key, const core::Array<uint8_t>& data, bool decrypt);
    core::Array<uint8_t> SignBytes(javascript::Runtime* runtime, const NormalizedAlgorithm& algorithm,
                                   CryptoKeyObject* key, const core::Array<uint8_t>& data);
    bool VerifyBytes(javascript::Runtime* runtime, const NormalizedAlgorithm& algorithm, CryptoKeyObject* key,
                     const core::Array<uint8_t>& signature, const core::Array<uint8_t>& data);
    core::Array<uint8_t> DeriveBits(javascript::Runtime* runtime, const NormalizedAlgorithm& algorithm,
                                    CryptoKeyObject* baseKey, bool lengthPresent, uint32_t length);
    // A new ArrayBuffer of the current realm that takes the bytes over.
    javascript::Value NewArrayBufferFromBytes(javascript::Runtime* runtime, core::Array<uint8_t>&& bytes);
}
