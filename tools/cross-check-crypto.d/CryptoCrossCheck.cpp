// CryptoCrossCheck.exe: runs the Web Crypto primitives on requests read from a file and writes
// their results, for tools/cross-check-crypto, which compares them with another implementation.
//
//   CryptoCrossCheck.exe REQUESTS RESULTS
//
// Each request is one line "ID OPERATION ARGUMENT...", byte strings in hexadecimal and "-" for an
// empty one, numbers in decimal; each result one line "ID VALUE..." in the same form, or "ID FAIL"
// when the primitive refused. "ID software-aes 1" makes the requests after it run AES and GHASH on
// the software form ("0" goes back to the processor's instructions when it has them).
//
//   digest H DATA                      hmac H KEY DATA
//   hkdf H IKM SALT INFO LENGTH        pbkdf2 H PASSWORD SALT ITERATIONS LENGTH
//   cbc-encrypt KEY IV DATA            cbc-decrypt KEY IV DATA
//   ctr KEY COUNTER BITS DATA          kw-wrap KEY DATA          kw-unwrap KEY DATA
//   gcm-encrypt KEY IV AAD DATA TAGBYTES                          gcm-decrypt KEY IV AAD DATA TAGBYTES
//   ec-public CURVE D -> PUBLIC        ec-generate CURVE -> D PUBLIC
//   spki CURVE PUBLIC -> DER           spki-decode DER -> CURVE PUBLIC
//   pkcs8 CURVE D -> DER               pkcs8-decode DER -> CURVE D PUBLIC
//   point-decode CURVE POINT -> PUBLIC
//   ecdsa-sign CURVE D DIGEST -> R||S  ecdsa-verify CURVE PUBLIC DIGEST SIGNATURE -> 1|0
//   ecdh CURVE D PUBLIC -> SECRET
//
// H is the hash index (0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512), CURVE the curve index (0 P-256,
// 1 P-384, 2 P-521). A malformed request line gets "ID ERROR" and the program goes on; the exit code
// is 2 when the files cannot be opened, else 0.

#include "browser/crypto/AES.h"
#include "browser/crypto/EC.h"
#include "browser/crypto/HMAC.h"
#include "browser/crypto/SHA.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    namespace crypto = browser::crypto;
    using Bytes = std::vector<uint8_t>;

    bool FromHex(const std::string& text, Bytes& out)
    {
        out.clear();
        if (text == "-")
            return true;
        if (text.size() % 2 != 0)
            return false;
        auto value = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        for (size_t i = 0; i < text.size(); i += 2)
        {
            const int high = value(text[i]), low = value(text[i + 1]);
            if (high < 0 || low < 0)
                return false;
            out.push_back(uint8_t(high * 16 + low));
        }
        return true;
    }

    std::string Hex(const uint8_t* bytes, uint64_t length)
    {
        if (length == 0)
            return "-";
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (uint64_t i = 0; i < length; ++i)
        {
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 15];
        }
        return out;
    }
    std::string Hex(const core::Array<uint8_t>& a) { return Hex(a.Data(), a.Count()); }
    std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

    core::Array<uint8_t> ToArray(const Bytes& b) { return core::Array<uint8_t>(b.data(), b.size()); }

    // The arguments of one request, read in order.
    struct Arguments
    {
        std::istringstream stream;
        bool ok = true;

        Bytes NextBytes()
        {
            std::string word;
            Bytes out;
            if (!(stream >> word) || !FromHex(word, out))
                ok = false;
            return out;
        }
        uint64_t NextNumber()
        {
            std::string word;
            if (!(stream >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
            {
                ok = false;
                return 0;
            }
            return std::strtoull(word.c_str(), nullptr, 10);
        }
        int32_t NextIndex(uint64_t limit)
        {
            const uint64_t value = NextNumber();
            if (value > limit)
                ok = false;
            return int32_t(value);
        }
    };

    bool AesKeyLength(const Bytes& key) { return key.size() == 16 || key.size() == 24 || key.size() == 32; }

    // The result text of one request, without its id; "ERROR" for a malformed one.
    std::string Run(const std::string& operation, Arguments& a)
    {
        const std::string fail = "FAIL";
        if (operation == "software-aes")
        {
            const uint64_t on = a.NextNumber();
            if (!a.ok || on > 1)
                return "ERROR";
            crypto::detail::UseSoftwareAes(on == 1);
            return "1";
        }
        if (operation == "digest")
        {
            const int32_t hash = a.NextIndex(3);
            const Bytes data = a.NextBytes();
            return a.ok ? Hex(crypto::ComputeDigest(hash, data.data(), data.size())) : "ERROR";
        }
        if (operation == "hmac")
        {
            const int32_t hash = a.NextIndex(3);
            const Bytes key = a.NextBytes(), data = a.NextBytes();
            return a.ok ? Hex(crypto::ComputeHmac(hash, key.data(), key.size(), data.data(), data.size())) : "ERROR";
        }
        if (operation == "hkdf")
        {
            const int32_t hash = a.NextIndex(3);
            const Bytes ikm = a.NextBytes(), salt = a.NextBytes(), info = a.NextBytes();
            const uint64_t length = a.NextNumber();
            if (!a.ok)
                return "ERROR";
            // The operation layer's limit: at most 255 digests.
            if (length > 255 * crypto::DigestSize(hash))
                return fail;
            auto* derive = hash == 0   ? crypto::HkdfSha1
                           : hash == 1 ? crypto::HkdfSha256
                           : hash == 2 ? crypto::HkdfSha384
                                       : crypto::HkdfSha512;
            core::Array<uint8_t> out;
            derive(ikm.data(), ikm.size(), salt.data(), salt.size(), info.data(), info.size(), length, out);
            return Hex(out);
        }
        if (operation == "pbkdf2")
        {
            const int32_t hash = a.NextIndex(3);
            const Bytes password = a.NextBytes(), salt = a.NextBytes();
            const uint64_t iterations = a.NextNumber(), length = a.NextNumber();
            if (!a.ok || iterations == 0 || iterations > 0xFFFFFFFFu)
                return "ERROR";
            auto* derive = hash == 0   ? crypto::Pbkdf2Sha1
                           : hash == 1 ? crypto::Pbkdf2Sha256
                           : hash == 2 ? crypto::Pbkdf2Sha384
                                       : crypto::Pbkdf2Sha512;
            core::Array<uint8_t> out;
            derive(out, password.data(), password.size(), salt.data(), salt.size(), uint32_t(iterations), length);
            return Hex(out);
        }
        if (operation == "cbc-encrypt" || operation == "cbc-decrypt")
        {
            const Bytes key = a.NextBytes(), iv = a.NextBytes(), data = a.NextBytes();
            if (!a.ok || !AesKeyLength(key) || iv.size() != 16)
                return "ERROR";
            if (operation == "cbc-encrypt")
                return Hex(crypto::AesCbcEncrypt(ToArray(key), iv.data(), data.data(), data.size()));
            core::Array<uint8_t> out;
            return crypto::AesCbcDecrypt(ToArray(key), iv.data(), data.data(), data.size(), out) ? Hex(out) : fail;
        }
        if (operation == "ctr")
        {
            const Bytes key = a.NextBytes(), counter = a.NextBytes();
            const uint64_t bits = a.NextNumber();
            const Bytes data = a.NextBytes();
            if (!a.ok || !AesKeyLength(key) || counter.size() != 16 || bits == 0 || bits > 128)
                return "ERROR";
            core::Array<uint8_t> out;
            return crypto::AesCtrCrypt(ToArray(key), counter.data(), uint32_t(bits), data.data(), data.size(), out)
                       ? Hex(out)
                       : fail;
        }
        if (operation == "kw-wrap" || operation == "kw-unwrap")
        {
            const Bytes key = a.NextBytes(), data = a.NextBytes();
            if (!a.ok || !AesKeyLength(key))
                return "ERROR";
            core::Array<uint8_t> out;
            const bool done = operation == "kw-wrap"
                                  ? crypto::AesKeyWrap(ToArray(key), data.data(), data.size(), out)
                                  : crypto::AesKeyUnwrap(ToArray(key), data.data(), data.size(), out);
            return done ? Hex(out) : fail;
        }
        if (operation == "gcm-encrypt" || operation == "gcm-decrypt")
        {
            const Bytes key = a.NextBytes(), iv = a.NextBytes(), aad = a.NextBytes(), data = a.NextBytes();
            const uint64_t tag = a.NextNumber();
            if (!a.ok || !AesKeyLength(key) || iv.empty() || tag < 4 || tag > 16)
                return "ERROR";
            if (operation == "gcm-encrypt")
                return Hex(crypto::AesGcmEncrypt(ToArray(key), iv.data(), iv.size(), aad.data(), aad.size(),
                                                 data.data(), data.size(), uint32_t(tag)));
            core::Array<uint8_t> out;
            return crypto::AesGcmDecrypt(ToArray(key), iv.data(), iv.size(), aad.data(), aad.size(), data.data(),
                                         data.size(), uint32_t(tag), out)
                       ? Hex(out)
                       : fail;
        }
        if (operation == "ec-public")
        {
            const int32_t curve = a.NextIndex(2);
            const Bytes d = a.NextBytes();
            core::Array<uint8_t> out;
            if (!a.ok)
                return "ERROR";
            return crypto::DerivePublicKey(curve, d.data(), d.size(), out) ? Hex(out) : fail;
        }
        if (operation == "ec-generate")
        {
            const int32_t curve = a.NextIndex(2);
            if (!a.ok)
                return "ERROR";
            const crypto::CurveParameters& parameters = crypto::GetNamedCurve(curve);
            crypto::Limbs scalar;
            crypto::RandomScalar(parameters, scalar);
            Bytes d(parameters.byteLength);
            crypto::LimbsToBytes(scalar, d.data(), d.size());
            core::Array<uint8_t> point;
            if (!crypto::DerivePublicKey(curve, d.data(), d.size(), point))
                return fail;
            return Hex(d) + " " + Hex(point);
        }
        if (operation == "point-decode")
        {
            const int32_t curve = a.NextIndex(2);
            const Bytes point = a.NextBytes();
            core::Array<uint8_t> out;
            if (!a.ok)
                return "ERROR";
            return crypto::DecodePublicPoint(curve, point.data(), point.size(), out) ? Hex(out) : fail;
        }
        if (operation == "spki")
        {
            const int32_t curve = a.NextIndex(2);
            const Bytes point = a.NextBytes();
            if (!a.ok)
                return "ERROR";
            core::Array<uint8_t> out;
            crypto::EncodeSpki(out, curve, ToArray(point));
            return Hex(out);
        }
        if (operation == "spki-decode")
        {
            const Bytes der = a.NextBytes();
            if (!a.ok)
                return "ERROR";
            int32_t curve = -1;
            core::Array<uint8_t> point;
            return crypto::DecodeSpki(der.data(), der.size(), curve, point) ? std::to_string(curve) + " " + Hex(point)
                                                                             : fail;
        }
        if (operation == "pkcs8")
        {
            const int32_t curve = a.NextIndex(2);
            const Bytes d = a.NextBytes();
            if (!a.ok)
                return "ERROR";
            core::Array<uint8_t> point, out;
            if (!crypto::DerivePublicKey(curve, d.data(), d.size(), point))
                return fail;
            crypto::EncodePkcs8(out, curve, ToArray(d), point);
            return Hex(out);
        }
        if (operation == "pkcs8-decode")
        {
            const Bytes der = a.NextBytes();
            if (!a.ok)
                return "ERROR";
            int32_t curve = -1;
            core::Array<uint8_t> d, point;
            return crypto::DecodePkcs8(der.data(), der.size(), curve, d, point)
                       ? std::to_string(curve) + " " + Hex(d) + " " + Hex(point)
                       : fail;
        }
        if (operation == "ecdsa-sign")
        {
            const int32_t curve = a.NextIndex(2);
            const Bytes d = a.NextBytes(), digest = a.NextBytes();
            if (!a.ok)
                return "ERROR";
            core::Array<uint8_t> out;
            return crypto::EcdsaSign(curve, d.data(), d.size(), digest.data(), digest.size(), out) ? Hex(out) : fail;
        }
        if (operation == "ecdsa-verify")
        {
            const int32_t curve = a.NextIndex(2);
            const Bytes point = a.NextBytes(), digest = a.NextBytes(), signature = a.NextBytes();
            if (!a.ok)
                return "ERROR";
            return crypto::EcdsaVerify(curve, point.data(), point.size(), digest.data(), digest.size(),
                                       signature.data(), signature.size())
                       ? "1"
                       : "0";
        }
        if (operation == "ecdh")
        {
            const int32_t curve = a.NextIndex(2);
            const Bytes d = a.NextBytes(), point = a.NextBytes();
            if (!a.ok)
                return "ERROR";
            core::Array<uint8_t> out;
            return crypto::EcdhSharedSecret(curve, d.data(), d.size(), point.data(), point.size(), out) ? Hex(out)
                                                                                                        : fail;
        }
        return "ERROR";
    }
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "Usage: CryptoCrossCheck.exe REQUESTS RESULTS\n");
        return 2;
    }
    std::ifstream requests(argv[1], std::ios::binary);
    std::ofstream results(argv[2], std::ios::binary);
    if (!requests || !results)
    {
        std::fprintf(stderr, "The request or result file cannot be opened.\n");
        return 2;
    }
    std::string line;
    while (std::getline(requests, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        Arguments arguments;
        arguments.stream.str(line);
        std::string id, operation;
        arguments.stream >> id >> operation;
        std::string result;
        try
        {
            result = Run(operation, arguments);
        }
        catch (...)
        {
            result = "ERROR";
        }
        results << id << ' ' << result << '\n';
    }
    return 0;
}
