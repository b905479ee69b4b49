// Web Crypto key material: generating keys, importing them from raw bytes, DER structures and
// JSON Web Keys, and exporting them in those forms.

#include "browser/crypto/EC.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/crypto/WebCryptoRecords.h"
#include "core/Random.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting::webcrypto
{
    namespace
    {
        // These sets bound the usages that CheckUsages accepts. GenerateKey names them directly,
        // while import picks among them through AllowedUsages.
        constexpr uint32_t AesUsages = UsageEncrypt | UsageDecrypt | UsageWrapKey | UsageUnwrapKey;
        constexpr uint32_t WrapUsages = UsageWrapKey | UsageUnwrapKey;
        constexpr uint32_t HmacUsages = UsageSign | UsageVerify;
        constexpr uint32_t DeriveUsages = UsageDeriveKey | UsageDeriveBits;

        const char* const UsagesMessage = "Cannot create a key using the specified key usages.";
        const char* const KtyOctMessage = "The JWK \"kty\" member was not \"oct\"";
        const char* const AlgMessage = "The JWK \"alg\" member was inconsistent with that specified by the Web Crypto call";
        const char* const AesLengthMessage = "AES key data must be 128, 192 or 256 bits";

        // The result indexes CryptoAlgorithmNames and is compared with the Algorithm constants, so
        // the order of that table and the values of the constants must agree.
        int32_t AlgorithmIndex(const NormalizedAlgorithm& algorithm) noexcept
        {
            return FindName(algorithm.name.View(), CryptoAlgorithmNames, AlgorithmCount);
        }

        // Masking out the allowed bits leaves just the forbidden ones: sign and encrypt tested
        // against HmacUsages leaves encrypt, which throws. An empty set passes here, and
        // CheckUsagesNotEmpty is the separate test for that. Callers rely on the throw to leave
        // them, as they go on without looking at a result.
        void CheckUsages(javascript::Runtime* runtime, uint32_t usages, uint32_t allowed)
        {
            if ((usages & ~allowed) != 0)
                ThrowDOMException(runtime, "SyntaxError", UsagesMessage);
        }

        // The allowed usages of the algorithm: of its secret key, or of its public or private key.
        uint32_t AllowedUsages(int32_t algorithm, bool isPrivate) noexcept
        {
            // isPrivate matters for the two elliptic curve algorithms alone. A public ECDH key
            // allows no usage, so importing one with any usage set is a SyntaxError. Whatever has
            // no case of its own gets the AES set, so a new algorithm that isn't a cipher needs a
            // case here.
            switch (algorithm)
            {
            case AlgorithmAesKw: return WrapUsages;
            case AlgorithmHmac: return HmacUsages;
            case AlgorithmEcdsa: return isPrivate ? UsageSign : UsageVerify;
            case AlgorithmEcdh: return isPrivate ? DeriveUsages : 0;
            case AlgorithmHkdf:
            case AlgorithmPbkdf2: return DeriveUsages;
            default: return AesUsages;
            }
        }
    }

    // Returns a pair object for ECDSA and ECDH and a single secret key otherwise. checked receives
    // the private or secret key, which is the kind that CheckUsagesNotEmpty doesn't skip; this
    // function itself accepts an empty usage set.
    javascript::Value GenerateKey(const javascript::CallContext& context, const NormalizedAlgorithm& algorithm,
                                  bool extractable, uint32_t usages, CryptoKeyObject*& checked)
    {
        javascript::Runtime* runtime = context.runtime;
        const int32_t index = AlgorithmIndex(algorithm);
        if (index == AlgorithmEcdsa || index == AlgorithmEcdh)
        {
            // The request is tested against the usages of both halves together, before the curve
            // is looked up, so a bad usage is reported as a SyntaxError even when the curve name
            // is unknown too.
            CheckUsages(runtime, usages, index == AlgorithmEcdsa ? HmacUsages : DeriveUsages);
            const int32_t curve = FindName(algorithm.namedCurve.View(), NamedCurveNames, 3);
            if (curve < 0)
                ThrowDOMException(runtime, "NotSupportedError", "Unrecognized namedCurve");
            // The requested usages are split between the halves. For ECDSA with sign and verify,
            // the public key gets verify and the private key gets sign. With verify alone the
            // private key is left with 0, which CheckUsagesNotEmpty refuses. An ECDH public key
            // gets 0 in every case.
            const uint32_t publicUsages = index == AlgorithmEcdsa ? usages & UsageVerify : 0;
            const uint32_t privateUsages = usages & (index == AlgorithmEcdsa ? UsageSign : DeriveUsages);
            // The public half is extractable whatever the caller asked for; the extractable
            // argument governs the private half alone.
            const javascript::CellRef publicRef = NewCryptoKey(context, "public", index, true, publicUsages);
            const javascript::CellRef privateRef = NewCryptoKey(context, "private", index, extractable, privateUsages);
            CryptoKeyObject* publicKey = publicRef.As<CryptoKeyObject>();
            CryptoKeyObject* privateKey = privateRef.As<CryptoKeyObject>();
            const crypto::CurveParameters& parameters = crypto::GetNamedCurve(curve);
            crypto::Limbs scalar;
            crypto::RandomScalar(parameters, scalar);
            // The buffer takes the full byte length of the curve, so a scalar with a small value
            // still fills a fixed width. The JWK import path likewise requires "d" to have exactly
            // the curve's length.
            privateKey->keyData.Resize(parameters.byteLength);
            crypto::LimbsToBytes(scalar, privateKey->keyData.Data(), parameters.byteLength);
            // The public point is computed from the stored bytes, not from the limbs, so it
            // matches what a later export of keyData will give out. The private key keeps the
            // point as well, because its JWK and PKCS #8 exports need it.
            if (!crypto::DerivePublicKey(curve, privateKey->keyData.Data(), privateKey->keyData.Count(),
                                         privateKey->publicPoint))
                ThrowDOMException(runtime, "OperationError", "The key pair could not be generated");
            publicKey->publicPoint = privateKey->publicPoint;
            publicKey->namedCurve = curve;
            privateKey->namedCurve = curve;
            javascript::Object* pair = NewPlainObject(runtime);
            const javascript::Value pairValue = javascript::Value::FromCell(pair);
            pair->DefineDataProperty("privateKey", javascript::Value::FromCell(privateKey), AllAttributes);
            pair->DefineDataProperty("publicKey", javascript::Value::FromCell(publicKey), AllAttributes);
            checked = privateKey;
            return pairValue;
        }
        if (index == AlgorithmHmac)
        {
            CheckUsages(runtime, usages, HmacUsages);
            // Without a requested length the key is as long as the hash's block: 1024 bits for
            // hash indices from 2 up, 512 bits for 0 and 1.
            uint32_t length = algorithm.hash >= 2 ? 1024 : 512;
            if (algorithm.hasLength)
            {
                if (algorithm.length == 0)
                    ThrowDOMException(runtime, "OperationError", "HMAC key length must not be 0");
                length = algorithm.length;
            }
            const javascript::CellRef made = NewCryptoKey(context, "secret", index, extractable, usages);
            CryptoKeyObject* key = made.As<CryptoKeyObject>();
            key->hash = algorithm.hash;
            key->length = length;
            // Rounds up to whole bytes, so 12 bits take (12 + 7) / 8 = 2 bytes. The widening comes
            // before the addition because a length close to the 32-bit maximum would otherwise
            // wrap to a tiny count.
            const uint64_t count = (static_cast<uint64_t>(length) + 7) / 8;
            key->keyData.Resize(count);
            core::RandomBytes(key->keyData.Data(), count);
            // Clears the bits beyond the requested length, which are the low ones of the last
            // byte. For 12 bits, 12 % 8 is 4 and the mask is 0xFF << 4, cut to 0xF0, so the top
            // four bits stay random. A multiple of 8 has to skip this, since a shift by 8 would
            // give a mask of 0 and wipe the last byte.
            if (length % 8 != 0)
                key->keyData[count - 1] &= static_cast<uint8_t>(0xFF << (8 - length % 8));
            checked = key;
            return javascript::Value::FromCell(key);
        }
        // AES of any mode.
        CheckUsages(runtime, usages, index == AlgorithmAesKw ? WrapUsages : AesUsages);
        // Once the length is one of these three, the division by 8 below is exact and gives 16, 24
        // or 32 bytes.
        if (algorithm.length != 128 && algorithm.length != 192 && algorithm.length != 256)
            ThrowDOMException(runtime, "OperationError", "AES key length must be 128, 192 or 256 bits");
        const javascript::CellRef made = NewCryptoKey(context, "secret", index, extractable, usages);
        CryptoKeyObject* key = made.As<CryptoKeyObject>();
        key->length = algorithm.length;
        key->keyData.Resize(algorithm.length / 8);
        core::RandomBytes(key->keyData.Data(), key->keyData.Count());
        checked = key;
        return javascript::Value::FromCell(key);
    }

    namespace
    {
        // Handles HMAC and AES keys, from raw bytes or a JWK. Both forms end in the same byte
        // array, and the length rules after the branches apply to either. Usages are tested first,
        // so a SyntaxError for them comes before any complaint about the format or the data.
        javascript::CellRef ImportSecretKey(const javascript::CallContext& context, core::StringView format,
                                            const core::Array<uint8_t>& raw, const JsonWebKey& jwk,
                                            const NormalizedAlgorithm& algorithm, int32_t index, bool extractable,
                                            uint32_t usages)
        {
            javascript::Runtime* runtime = context.runtime;
            CheckUsages(runtime, usages, AllowedUsages(index, false));
            core::Array<uint8_t> bytes;
            if (format == core::StringView("raw"))
                bytes = raw;
            else if (format == core::StringView("jwk"))
            {
                // A missing "kty" is refused just like a wrong one.
                if (!jwk.hasKty || !jwk.kty.View().Equals("oct"))
                    ThrowDOMException(runtime, "DataError", KtyOctMessage);
                bytes = DecodeJwkMember(runtime, jwk.hasK, jwk.k, "k");
                // The size is settled before the "alg" test, because the expected name is built
                // from the number of bits decoded: a 16-byte AES key is compared with the name for
                // 128 bits.
                if (index != AlgorithmHmac && bytes.Count() != 16 && bytes.Count() != 24 && bytes.Count() != 32)
                    ThrowDOMException(runtime, "DataError", AesLengthMessage);
                if (jwk.hasAlg &&
                    !jwk.alg.View().Equals(
                        JwkAlgName(index, static_cast<uint32_t>(bytes.Count() * 8), algorithm.hash).View()))
                    ThrowDOMException(runtime, "DataError", AlgMessage);
                // The "use" value expected depends on the algorithm, "sig" for HMAC and "enc" for
                // the AES modes.
                CheckJwkUse(runtime, jwk, index == AlgorithmHmac ? "sig" : "enc", usages, extractable);
            }
            else
                ThrowDOMException(runtime, "NotSupportedError", "Unsupported import key format for algorithm");
            // The bit length comes from the data. For AES it is also the final key length, while
            // HMAC may shorten it below.
            const uint32_t bits = static_cast<uint32_t>(bytes.Count() * 8);
            uint32_t length = bits;
            if (index == AlgorithmHmac)
            {
                if (bits == 0)
                    ThrowDOMException(runtime, "DataError", "HMAC key data must not be empty");
                if (algorithm.hasLength)
                {
                    // The requested length has to end inside the last byte of the data. Two bytes
                    // give 16 bits, so 9 to 16 pass: 8 fails as 16 - 8 < 8 is false, and 17
                    // exceeds the data. A length of 0 fails for every size, because empty data was
                    // refused above and bits - 8 is therefore at least 0.
                    if (!(static_cast<int64_t>(bits) - 8 < static_cast<int64_t>(algorithm.length) &&
                          algorithm.length <= bits))
                        ThrowDOMException(runtime, "DataError",
                                          "The optional HMAC key length must be shorter than the key data, and by no "
                                          "more than 7 bits.");
                    length = algorithm.length;
                }
            }
            else if (bits != 128 && bits != 192 && bits != 256)
                ThrowDOMException(runtime, "DataError", AesLengthMessage);
            javascript::CellRef made = NewCryptoKey(context, "secret", index, extractable, usages);
            CryptoKeyObject* key = made.As<CryptoKeyObject>();
            key->hash = algorithm.hash;
            key->length = length;
            // The bytes are moved into the key, so the local array must not be read after this.
            key->keyData = static_cast<core::Array<uint8_t>&&>(bytes);
            return made;
        }

        // Each branch checks its input, creates the key and fills in its material, and the curve
        // is recorded once at the end. publicPoint is set for private keys too, which export
        // depends on. A format other than raw, spki and pkcs8 is read as a JWK.
        javascript::CellRef ImportEcKey(const javascript::CallContext& context, core::StringView format,
                                        const core::Array<uint8_t>& bytes, const JsonWebKey& jwk,
                                        const NormalizedAlgorithm& algorithm, int32_t index, bool extractable,
                                        uint32_t usages)
        {
            javascript::Runtime* runtime = context.runtime;
            // An unknown curve gives a negative index rather than an error here. Each branch has
            // to reject it before using it as an index or creating a key.
            const int32_t curve = FindName(algorithm.namedCurve.View(), NamedCurveNames, 3);
            const char* const publicMessage = "The key data is not a valid public key of the named curve.";
            javascript::CellRef made;
            if (format == core::StringView("raw") || format == core::StringView("spki"))
            {
                const bool raw = format == core::StringView("raw");
                // Raw bytes don't say which curve they belong to, so the curve has to be known
                // before decoding. An SPKI structure names its own curve, and the comparison is
                // left until after it is decoded.
                if (raw && curve < 0)
                    ThrowDOMException(runtime, "DataError", "Unrecognized namedCurve");
                CheckUsages(runtime, usages, AllowedUsages(index, false));
                core::Array<uint8_t> point;
                bool ok = false;
                if (raw)
                    ok = crypto::DecodePublicPoint(curve, bytes.Data(), bytes.Count(), point);
                else
                {
                    int32_t found = -1;
                    // Decoding alone isn't enough: a well-formed key on another curve is refused
                    // as well, since found must equal the curve that the caller named.
                    ok = crypto::DecodeSpki(bytes.Data(), bytes.Count(), found, point) && curve >= 0 && found == curve;
                }
                if (!ok)
                    ThrowDOMException(runtime, "DataError", publicMessage);
                made = NewCryptoKey(context, "public", index, extractable, usages);
                made.As<CryptoKeyObject>()->publicPoint = static_cast<core::Array<uint8_t>&&>(point);
            }
            else if (format == core::StringView("pkcs8"))
            {
                CheckUsages(runtime, usages, AllowedUsages(index, true));
                core::Array<uint8_t> scalar, point;
                int32_t found = -1;
                // The decoder yields both the scalar and the public point, so a private key
                // imported this way can later be exported as a JWK with "x" and "y".
                if (!crypto::DecodePkcs8(bytes.Data(), bytes.Count(), found, scalar, point) || curve < 0 ||
                    found != curve)
                    ThrowDOMException(runtime, "DataError", "The key data is not a valid private key of the named curve.");
                made = NewCryptoKey(context, "private", index, extractable, usages);
                made.As<CryptoKeyObject>()->keyData = static_cast<core::Array<uint8_t>&&>(scalar);
                made.As<CryptoKeyObject>()->publicPoint = static_cast<core::Array<uint8_t>&&>(point);
            }
            else
            {
                // The presence of "d" alone decides whether the JWK is a private key, and so which
                // usages are allowed. An ECDSA JWK without "d" imported for signing fails with a
                // SyntaxError.
                const bool isPrivate = jwk.hasD;
                CheckUsages(runtime, usages, AllowedUsages(index, isPrivate));
                if (!jwk.hasKty || !jwk.kty.View().Equals("EC"))
                    ThrowDOMException(runtime, "DataError", "The JWK \"kty\" member was not \"EC\"");
                CheckJwkUse(runtime, jwk, index == AlgorithmEcdsa ? "sig" : "enc", usages, extractable);
                // The name in the JWK must equal the requested one, and the requested one must be
                // known. After this test curve is a valid index for the table of names and the
                // length lookup below.
                if (!jwk.hasCrv || !jwk.crv.View().Equals(algorithm.namedCurve.View()) || curve < 0)
                    ThrowDOMException(runtime, "DataError",
                                      "The JWK \"crv\" member was inconsistent with that specified by the Web Crypto "
                                      "call");
                if (index == AlgorithmEcdsa && jwk.hasAlg)
                {
                    // Indexed by curve, so the order must follow NamedCurveNames. For ECDH the
                    // "alg" member is not compared.
                    static const char* const Names[3] = {"ES256", "ES384", "ES512"};
                    if (!jwk.alg.View().Equals(core::StringView(Names[curve])))
                        ThrowDOMException(runtime, "DataError", AlgMessage);
                }
                const core::Array<uint8_t> x = DecodeJwkMember(runtime, jwk.hasX, jwk.x, "x");
                const core::Array<uint8_t> y = DecodeJwkMember(runtime, jwk.hasY, jwk.y, "y");
                const uint64_t size = CurveByteLength(curve);
                core::Array<uint8_t> point;
                // Each coordinate is measured on its own. Testing just the total would let a
                // 31-byte "x" and a 33-byte "y" pass for a 32-byte curve, with the boundary
                // between them in the wrong place.
                bool ok = x.Count() == size && y.Count() == size;
                if (ok)
                {
                    core::Array<uint8_t> joined;
                    // Rebuilds the uncompressed point encoding, a leading byte 4 followed by x and
                    // y, so that JWK coordinates go through the same decoder as raw keys. For
                    // 32-byte coordinates that makes 65 bytes.
                    joined.PushBack(4);
                    joined.InsertRange(joined.end(), x.begin(), x.end());
                    joined.InsertRange(joined.end(), y.begin(), y.end());
                    ok = crypto::DecodePublicPoint(curve, joined.Data(), joined.Count(), point);
                }
                if (!ok)
                    ThrowDOMException(runtime, "DataError",
                                      "The JWK's \"x\" and \"y\" are not a point of the named curve.");
                made = NewCryptoKey(context, isPrivate ? "private" : "public", index, extractable, usages);
                CryptoKeyObject* key = made.As<CryptoKeyObject>();
                key->publicPoint = static_cast<core::Array<uint8_t>&&>(point);
                if (isPrivate)
                {
                    core::Array<uint8_t> d = DecodeJwkMember(runtime, jwk.hasD, jwk.d, "d");
                    core::Array<uint8_t> derived;
                    // "d" has to produce the very point given by "x" and "y"; otherwise the key
                    // would hold a private and a public part that don't belong together. The
                    // counts are compared first, which keeps the loop below inside publicPoint.
                    bool match = d.Count() == size && crypto::DerivePublicKey(curve, d.Data(), d.Count(), derived) &&
                                 derived.Count() == key->publicPoint.Count();
                    for (uint64_t i = 0; match && i < derived.Count(); ++i)
                        match = derived[i] == key->publicPoint[i];
                    if (!match)
                        ThrowDOMException(runtime, "DataError",
                                          "The JWK's \"d\" is not the private key of its \"x\" and \"y\".");
                    key->keyData = static_cast<core::Array<uint8_t>&&>(d);
                }
            }
            // Export uses this index for the curve's name, its byte length and the DER encodings.
            made.As<CryptoKeyObject>()->namedCurve = curve;
            return made;
        }
    }

    // Chooses the import path by algorithm. bytes is read for the binary formats and jwk for the
    // JWK format. Empty usages are accepted on all paths, so a caller that must refuse them has to
    // run CheckUsagesNotEmpty on the result.
    javascript::CellRef ImportKey(const javascript::CallContext& context, core::StringView format,
                                  const core::Array<uint8_t>& bytes, const JsonWebKey& jwk,
                                  const NormalizedAlgorithm& algorithm, bool extractable, uint32_t usages)
    {
        javascript::Runtime* runtime = context.runtime;
        const int32_t index = AlgorithmIndex(algorithm);
        if (index == AlgorithmEcdsa || index == AlgorithmEcdh)
            return ImportEcKey(context, format, bytes, jwk, algorithm, index, extractable, usages);
        // Key derivation input is taken as raw bytes only and at any length, empty included. It is
        // never extractable: asking for that is an error, not something quietly turned off.
        if (index == AlgorithmHkdf || index == AlgorithmPbkdf2)
        {
            if (!(format == core::StringView("raw")))
                ThrowDOMException(runtime, "NotSupportedError", "Unsupported import key format for algorithm");
            CheckUsages(runtime, usages, DeriveUsages);
            if (extractable)
                ThrowDOMException(runtime, "SyntaxError", "Key derivation keys can only be imported as non-extractable");
            javascript::CellRef made = NewCryptoKey(context, "secret", index, false, usages);
            // bytes belongs to the caller and is const, so it is copied here, unlike the arrays
            // moved into keys on the other paths.
            made.As<CryptoKeyObject>()->keyData = bytes;
            return made;
        }
        return ImportSecretKey(context, format, bytes, jwk, algorithm, index, extractable, usages);
    }

    // Runs on a finished key, because generation splits the usages between the two halves and only
    // the private half's share counts. Public keys are exempt, as an ECDH public key has no usages
    // at all.
    void CheckUsagesNotEmpty(javascript::Runtime* runtime, CryptoKeyObject* key)
    {
        if (!key->type.View().Equals("public") && key->usages == 0)
            ThrowDOMException(runtime, "SyntaxError", "Usages cannot be empty when creating a key.");
    }

    // To be called before ExportKeyMaterial, which doesn't look at either condition before handing
    // out the key.
    void CheckExportable(javascript::Runtime* runtime, CryptoKeyObject* key)
    {
        // The algorithm is tested first. Key derivation keys are non-extractable as well, so in
        // the other order they would report InvalidAccessError instead of NotSupportedError.
        if (key->algorithm == AlgorithmHkdf || key->algorithm == AlgorithmPbkdf2)
            ThrowDOMException(runtime, "NotSupportedError", "The key's algorithm does not support exporting keys");
        if (!key->extractable)
            ThrowDOMException(runtime, "InvalidAccessError", "key is not extractable");
    }

    // Fills jwk for the JWK format and bytes for the others, leaving the other argument as it was.
    // jwk should arrive empty, because usages are appended to its keyOps and flags that don't
    // apply are not cleared.
    void ExportKeyMaterial(javascript::Runtime* runtime, core::StringView format, CryptoKeyObject* key,
                           core::Array<uint8_t>& bytes, JsonWebKey& jwk)
    {
        const bool isEc = key->algorithm == AlgorithmEcdsa || key->algorithm == AlgorithmEcdh;
        const bool isPublic = key->type.View().Equals("public");
        if (format == core::StringView("jwk"))
        {
            if (isEc)
            {
                const uint64_t size = CurveByteLength(key->namedCurve);
                jwk.hasKty = jwk.hasCrv = jwk.hasX = jwk.hasY = true;
                jwk.kty = core::String("EC");
                jwk.crv = core::String(core::StringView(NamedCurveNames[key->namedCurve]));
                // The point is laid out as one leading byte, then x, then y, each of size bytes.
                // With a size of 32, x is bytes 1 to 32 and y is bytes 33 to 64. The imports and
                // key generation must keep publicPoint in this form.
                const uint8_t* point = key->publicPoint.Data();
                jwk.x = Base64UrlEncode(core::Array<uint8_t>(point + 1, size));
                jwk.y = Base64UrlEncode(core::Array<uint8_t>(point + 1 + size, size));
                if (key->type.View().Equals("private"))
                {
                    jwk.hasD = true;
                    jwk.d = Base64UrlEncode(key->keyData);
                }
            }
            else
            {
                jwk.hasKty = jwk.hasK = jwk.hasAlg = true;
                jwk.kty = core::String("oct");
                jwk.k = Base64UrlEncode(key->keyData);
                // Secret keys carry an "alg" built from the stored length and hash, which import
                // compares again. Elliptic curve keys are written without one.
                jwk.alg = JwkAlgName(key->algorithm, key->length, key->hash);
            }
            jwk.hasKeyOps = true;
            // Bit n of usages stands for KeyUsageNames[n], so "key_ops" comes out in bit order,
            // not in the order the usages were requested. A key without usages still gets the
            // member, as an empty list.
            for (uint32_t bit = 0; bit < KeyUsageCount; ++bit)
                if ((key->usages & (1u << bit)) != 0)
                    jwk.keyOps.PushBack(core::String(core::StringView(KeyUsageNames[bit])));
            jwk.hasExt = true;
            jwk.ext = key->extractable;
            return;
        }
        if (isEc)
        {
            // The format has to suit the half of the pair: SPKI and raw hold just the public
            // point, and what remains is encoded as PKCS #8, which needs the private scalar. A
            // mismatch is an InvalidAccessError.
            if (format == core::StringView("spki") || format == core::StringView("raw"))
            {
                if (!isPublic)
                    ThrowDOMException(runtime, "InvalidAccessError", NotExpectedTypeMessage);
                if (format == core::StringView("raw"))
                    bytes = key->publicPoint;
                else
                    crypto::EncodeSpki(bytes, key->namedCurve, key->publicPoint);
                return;
            }
            if (isPublic)
                ThrowDOMException(runtime, "InvalidAccessError", NotExpectedTypeMessage);
            crypto::EncodePkcs8(bytes, key->namedCurve, key->keyData, key->publicPoint);
            return;
        }
        if (!(format == core::StringView("raw")))
            ThrowDOMException(runtime, "NotSupportedError", "Unsupported export key format for algorithm");
        bytes = key->keyData;
    }

    // Absent members are left off the object altogether rather than defined as undefined. Members
    // are defined in alphabetical order, the same order as in JwkToJson, so a new member should go
    // in at the same place in both.
    javascript::Value JwkToObject(javascript::Runtime* runtime, const JsonWebKey& jwk)
    {
        javascript::Object* object = NewPlainObject(runtime);
        const javascript::Value result = javascript::Value::FromCell(object);
        auto text = [&](const char* name, bool present, const core::String& value) {
            if (present)
                object->DefineDataProperty(name, StringValue(runtime, value.View()), AllAttributes);
        };
        text("alg", jwk.hasAlg, jwk.alg);
        text("crv", jwk.hasCrv, jwk.crv);
        text("d", jwk.hasD, jwk.d);
        if (jwk.hasExt)
            object->DefineDataProperty("ext", javascript::Value::Boolean(jwk.ext), AllAttributes);
        text("k", jwk.hasK, jwk.k);
        if (jwk.hasKeyOps)
        {
            const javascript::CellRef list(runtime->GetHeap().NewCell<javascript::ArrayObject>(
                runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ArrayPrototype)));
            // The list is complete before it is attached to the object under "key_ops".
            for (const core::String& entry : jwk.keyOps)
                list.As<javascript::ArrayObject>()->Push(StringValue(runtime, entry.View()));
            object->DefineDataProperty("key_ops", javascript::Value::FromCell(list.Get()), AllAttributes);
        }
        text("kty", jwk.hasKty, jwk.kty);
        text("use", jwk.hasUse, jwk.use);
        text("x", jwk.hasX, jwk.x);
        text("y", jwk.hasY, jwk.y);
        return result;
    }

    // Writes the JSON text directly as bytes, without building a script object. A JWK with "ext"
    // true and "kty" of "oct" gives {"ext":true,"kty":"oct"}.
    core::Array<uint8_t> JwkToJson(const JsonWebKey& jwk)
    {
        core::Array<uint8_t> out;
        auto raw = [&](core::StringView text) {
            out.InsertRange(out.end(), reinterpret_cast<const uint8_t*>(text.Data()),
                            reinterpret_cast<const uint8_t*>(text.Data()) + text.Length());
        };
        // Puts a backslash before quotes and backslashes and copies every other byte as it stands,
        // so a"b becomes "a\"b". Member names and values both pass through here.
        auto quoted = [&](core::StringView text) {
            out.PushBack('"');
            for (const char c : text)
            {
                if (c == '"' || c == '\\')
                    out.PushBack('\\');
                out.PushBack(static_cast<uint8_t>(c));
            }
            out.PushBack('"');
        };
        bool first = true;
        // Writes the opening brace before the first member and a comma before each later one, so
        // callers needn't know which members came earlier. Each call must be followed by exactly
        // one value.
        auto name = [&](const char* member) {
            out.PushBack(first ? '{' : ',');
            first = false;
            quoted(member);
            out.PushBack(':');
        };
        auto text = [&](const char* member, bool present, const core::String& value) {
            if (!present)
                return;
            name(member);
            quoted(value.View());
        };
        text("alg", jwk.hasAlg, jwk.alg);
        text("crv", jwk.hasCrv, jwk.crv);
        text("d", jwk.hasD, jwk.d);
        if (jwk.hasExt)
        {
            name("ext");
            // Written without quotes, so that "ext" is a JSON boolean and not a string.
            raw(jwk.ext ? "true" : "false");
        }
        text("k", jwk.hasK, jwk.k);
        if (jwk.hasKeyOps)
        {
            name("key_ops");
            out.PushBack('[');
            for (uint64_t i = 0; i < jwk.keyOps.Count(); ++i)
            {
                if (i != 0)
                    out.PushBack(',');
                quoted(jwk.keyOps[i].View());
            }
            out.PushBack(']');
        }
        text("kty", jwk.hasKty, jwk.kty);
        text("use", jwk.hasUse, jwk.use);
        text("x", jwk.hasX, jwk.x);
        text("y", jwk.hasY, jwk.y);
        // If no member was present, name never wrote the opening brace. Adding it here makes the
        // result {} instead of a lone closing brace.
        if (first)
            out.PushBack('{');
        out.PushBack('}');
        return out;
    }
}
