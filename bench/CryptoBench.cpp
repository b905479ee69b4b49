// Web Crypto's primitives against mbedTLS, the TLS library the program links, in the same process:
// digests at 64 B, 1 KiB and 16 KiB, HMAC, PBKDF2 and HKDF, AES-CBC, AES-CTR and AES-GCM at 16 KiB,
// AES-KW, and per curve ECDSA signing and verification, ECDH and key generation.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] crypto
#include "bench/Bench.h"
#include "browser/crypto/AES.h"
#include "browser/crypto/EC.h"
#include "browser/crypto/HMAC.h"
#include "browser/crypto/SHA.h"
#include "core/Random.h"

#include <mbedtls/aes.h>
#include <mbedtls/ecdh.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/gcm.h>
#include <mbedtls/hkdf.h>
#include <mbedtls/md.h>
#include <mbedtls/nist_kw.h>
#include <mbedtls/pkcs5.h>

#include <cstdio>
#include <vector>

namespace
{
    namespace crypto = browser::crypto;
    using bench::g_sink;
    using bench::Report;
    using bench::Seconds;

    int RandomForMbedTls(void*, unsigned char* out, size_t length)
    {
        core::RandomBytes(out, length);
        return 0;
    }

    std::vector<uint8_t> Filled(size_t length)
    {
        std::vector<uint8_t> out(length);
        uint64_t state = 0x243F6A8885A308D3ull + length;
        for (uint8_t& b : out)
            b = uint8_t(bench::Random64(state));
        return out;
    }

    void BenchDigests(int repeat)
    {
        const char* names[] = {"SHA-1", "SHA-256", "SHA-384", "SHA-512"};
        const mbedtls_md_type_t types[] = {MBEDTLS_MD_SHA1, MBEDTLS_MD_SHA256, MBEDTLS_MD_SHA384, MBEDTLS_MD_SHA512};
        for (int32_t hash = 0; hash < 4; ++hash)
            for (size_t length : {size_t(64), size_t(1024), size_t(16384)})
            {
                const std::vector<uint8_t> data = Filled(length);
                const int count = int(repeat * (16384 / length));
                const double ours = Seconds([&] {
                    for (int i = 0; i < count; ++i)
                        g_sink = crypto::ComputeDigest(hash, data.data(), data.size())[0];
                });
                const mbedtls_md_info_t* info = mbedtls_md_info_from_type(types[hash]);
                uint8_t out[64];
                const double theirs = Seconds([&] {
                    for (int i = 0; i < count; ++i)
                    {
                        mbedtls_md(info, data.data(), data.size(), out);
                        g_sink = out[0];
                    }
                });
                char what[80];
                std::snprintf(what, sizeof what, "%s of %zu bytes x %d", names[hash], length, count);
                Report(what, "ours", ours, "mbedTLS", theirs);
            }
    }

    void BenchMacsAndDerivation(int repeat)
    {
        const std::vector<uint8_t> key = Filled(32), data = Filled(64), salt = Filled(16), info = Filled(10);
        const mbedtls_md_info_t* sha256 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
        const int macs = repeat * 100;
        uint8_t out[64];
        Report("HMAC-SHA-256 of 64 bytes", "ours",
               Seconds([&] {
                   for (int i = 0; i < macs; ++i)
                       g_sink = crypto::ComputeHmac(crypto::HashSha256, key.data(), 32, data.data(), 64)[0];
               }),
               "mbedTLS", Seconds([&] {
                   for (int i = 0; i < macs; ++i)
                   {
                       mbedtls_md_hmac(sha256, key.data(), 32, data.data(), 64, out);
                       g_sink = out[0];
                   }
               }));
        const uint32_t iterations = uint32_t(repeat) * 100;
        core::Array<uint8_t> derived;
        Report("PBKDF2-SHA-256, 32 bytes", "ours",
               Seconds([&] {
                   crypto::Pbkdf2Sha256(derived, key.data(), 32, salt.data(), 16, iterations, 32);
                   g_sink = derived[0];
               }),
               "mbedTLS", Seconds([&] {
                   mbedtls_pkcs5_pbkdf2_hmac_ext(MBEDTLS_MD_SHA256, key.data(), 32, salt.data(), 16, iterations, 32,
                                                 out);
                   g_sink = out[0];
               }));
        Report("HKDF-SHA-256, 64 bytes", "ours",
               Seconds([&] {
                   for (int i = 0; i < macs; ++i)
                   {
                       crypto::HkdfSha256(key.data(), 32, salt.data(), 16, info.data(), 10, 64, derived);
                       g_sink = derived[0];
                   }
               }),
               "mbedTLS", Seconds([&] {
                   for (int i = 0; i < macs; ++i)
                   {
                       mbedtls_hkdf(sha256, salt.data(), 16, key.data(), 32, info.data(), 10, out, 64);
                       g_sink = out[0];
                   }
               }));
    }

    void BenchAes(int repeat)
    {
        const size_t length = 16384;
        const std::vector<uint8_t> keyBytes = Filled(32), data = Filled(length), iv = Filled(16);
        const core::Array<uint8_t> key(keyBytes.data(), 32);
        const int count = repeat * 4;
        std::vector<uint8_t> out(length + 16);
        core::Array<uint8_t> result;

        mbedtls_aes_context enc, dec;
        mbedtls_aes_init(&enc);
        mbedtls_aes_init(&dec);
        mbedtls_aes_setkey_enc(&enc, keyBytes.data(), 256);
        mbedtls_aes_setkey_dec(&dec, keyBytes.data(), 256);
        const core::Array<uint8_t> sealed = crypto::AesCbcEncrypt(key, iv.data(), data.data(), length);
        Report("AES-256-CBC encrypt 16 KiB", "ours",
               Seconds([&] {
                   for (int i = 0; i < count; ++i)
                       g_sink = crypto::AesCbcEncrypt(key, iv.data(), data.data(), length)[0];
               }),
               "mbedTLS (per-call key schedule)", Seconds([&] {
                   for (int i = 0; i < count; ++i)
                   {
                       mbedtls_aes_context c;
                       mbedtls_aes_init(&c);
                       mbedtls_aes_setkey_enc(&c, keyBytes.data(), 256);
                       uint8_t chain[16];
                       std::copy(iv.begin(), iv.end(), chain);
                       mbedtls_aes_crypt_cbc(&c, MBEDTLS_AES_ENCRYPT, length, chain, data.data(), out.data());
                       mbedtls_aes_free(&c);
                       g_sink = out[0];
                   }
               }));
        Report("AES-256-CBC decrypt 16 KiB", "ours",
               Seconds([&] {
                   for (int i = 0; i < count; ++i)
                   {
                       crypto::AesCbcDecrypt(key, iv.data(), sealed.Data(), sealed.Count(), result);
                       g_sink = result[0];
                   }
               }),
               "mbedTLS (per-call key schedule)", Seconds([&] {
                   for (int i = 0; i < count; ++i)
                   {
                       mbedtls_aes_context c;
                       mbedtls_aes_init(&c);
                       mbedtls_aes_setkey_dec(&c, keyBytes.data(), 256);
                       uint8_t chain[16];
                       std::copy(iv.begin(), iv.end(), chain);
                       mbedtls_aes_crypt_cbc(&c, MBEDTLS_AES_DECRYPT, sealed.Count(), chain, sealed.Data(), out.data());
                       mbedtls_aes_free(&c);
                       g_sink = out[0];
                   }
               }));
        Report("AES-256-CTR 16 KiB", "ours",
               Seconds([&] {
                   for (int i = 0; i < count; ++i)
                   {
                       crypto::AesCtrCrypt(key, iv.data(), 64, data.data(), length, result);
                       g_sink = result[0];
                   }
               }),
               "mbedTLS (per-call key schedule)", Seconds([&] {
                   for (int i = 0; i < count; ++i)
                   {
                       mbedtls_aes_context c;
                       mbedtls_aes_init(&c);
                       mbedtls_aes_setkey_enc(&c, keyBytes.data(), 256);
                       uint8_t counter[16], stream[16];
                       size_t offset = 0;
                       std::copy(iv.begin(), iv.end(), counter);
                       mbedtls_aes_crypt_ctr(&c, length, &offset, counter, stream, data.data(), out.data());
                       mbedtls_aes_free(&c);
                       g_sink = out[0];
                   }
               }));
        Report("AES-256-GCM seal 16 KiB", "ours",
               Seconds([&] {
                   for (int i = 0; i < count; ++i)
                       g_sink = crypto::AesGcmEncrypt(key, iv.data(), 12, nullptr, 0, data.data(), length, 16)[0];
               }),
               "mbedTLS (per-call key schedule)", Seconds([&] {
                   for (int i = 0; i < count; ++i)
                   {
                       mbedtls_gcm_context g;
                       mbedtls_gcm_init(&g);
                       mbedtls_gcm_setkey(&g, MBEDTLS_CIPHER_ID_AES, keyBytes.data(), 256);
                       mbedtls_gcm_crypt_and_tag(&g, MBEDTLS_GCM_ENCRYPT, length, iv.data(), 12, nullptr, 0,
                                                 data.data(), out.data(), 16, out.data() + length);
                       mbedtls_gcm_free(&g);
                       g_sink = out[0];
                   }
               }));
        const int wraps = repeat * 100;
        Report("AES-256-KW of a 32-byte key", "ours",
               Seconds([&] {
                   for (int i = 0; i < wraps; ++i)
                   {
                       crypto::AesKeyWrap(key, data.data(), 32, result);
                       g_sink = result[0];
                   }
               }),
               "mbedTLS (per-call key schedule)", Seconds([&] {
                   for (int i = 0; i < wraps; ++i)
                   {
                       mbedtls_nist_kw_context k;
                       mbedtls_nist_kw_init(&k);
                       mbedtls_nist_kw_setkey(&k, MBEDTLS_CIPHER_ID_AES, keyBytes.data(), 256, 1);
                       size_t written = 0;
                       mbedtls_nist_kw_wrap(&k, MBEDTLS_KW_MODE_KW, data.data(), 32, out.data(), &written, 40);
                       mbedtls_nist_kw_free(&k);
                       g_sink = out[0];
                   }
               }));
        mbedtls_aes_free(&enc);
        mbedtls_aes_free(&dec);
    }

    void BenchCurves(int repeat)
    {
        const char* names[] = {"P-256", "P-384", "P-521"};
        const mbedtls_ecp_group_id ids[] = {MBEDTLS_ECP_DP_SECP256R1, MBEDTLS_ECP_DP_SECP384R1,
                                            MBEDTLS_ECP_DP_SECP521R1};
        const std::vector<uint8_t> digest = Filled(32);
        for (int32_t curve = 0; curve < 3; ++curve)
        {
            const int count = repeat;
            const crypto::CurveParameters& c = crypto::GetNamedCurve(curve);
            std::vector<uint8_t> d(c.byteLength);
            crypto::Limbs scalar;
            crypto::RandomScalar(c, scalar);
            crypto::LimbsToBytes(scalar, d.data(), d.size());
            core::Array<uint8_t> q, signature, secret;
            crypto::DerivePublicKey(curve, d.data(), d.size(), q);
            crypto::EcdsaSign(curve, d.data(), d.size(), digest.data(), 32, signature);

            mbedtls_ecp_group group;
            mbedtls_ecp_group_init(&group);
            mbedtls_ecp_group_load(&group, ids[curve]);
            mbedtls_mpi md, r, s, z;
            mbedtls_ecp_point mq, shared;
            mbedtls_mpi_init(&md);
            mbedtls_mpi_init(&r);
            mbedtls_mpi_init(&s);
            mbedtls_mpi_init(&z);
            mbedtls_ecp_point_init(&mq);
            mbedtls_ecp_point_init(&shared);
            mbedtls_ecp_gen_keypair(&group, &md, &mq, RandomForMbedTls, nullptr);
            mbedtls_ecdsa_sign(&group, &r, &s, &md, digest.data(), 32, RandomForMbedTls, nullptr);

            char what[80];
            std::snprintf(what, sizeof what, "ECDSA %s sign x %d", names[curve], count);
            Report(what, "ours",
                   Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           crypto::EcdsaSign(curve, d.data(), d.size(), digest.data(), 32, signature);
                   }),
                   "mbedTLS", Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           mbedtls_ecdsa_sign(&group, &r, &s, &md, digest.data(), 32, RandomForMbedTls, nullptr);
                   }));
            std::snprintf(what, sizeof what, "ECDSA %s verify x %d", names[curve], count);
            Report(what, "ours",
                   Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           g_sink = crypto::EcdsaVerify(curve, q.Data(), q.Count(), digest.data(), 32,
                                                        signature.Data(), signature.Count());
                   }),
                   "mbedTLS", Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           g_sink = uint64_t(mbedtls_ecdsa_verify(&group, digest.data(), 32, &mq, &r, &s));
                   }));
            std::snprintf(what, sizeof what, "ECDH %s x %d", names[curve], count);
            Report(what, "ours",
                   Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           crypto::EcdhSharedSecret(curve, d.data(), d.size(), q.Data(), q.Count(), secret);
                   }),
                   "mbedTLS", Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           mbedtls_ecdh_compute_shared(&group, &z, &mq, &md, RandomForMbedTls, nullptr);
                   }));
            std::snprintf(what, sizeof what, "EC key generation %s x %d", names[curve], count);
            Report(what, "ours",
                   Seconds([&] {
                       for (int i = 0; i < count; ++i)
                       {
                           crypto::RandomScalar(c, scalar);
                           crypto::LimbsToBytes(scalar, d.data(), d.size());
                           crypto::DerivePublicKey(curve, d.data(), d.size(), q);
                       }
                   }),
                   "mbedTLS", Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           mbedtls_ecp_gen_keypair(&group, &md, &shared, RandomForMbedTls, nullptr);
                   }));
            mbedtls_ecp_point_free(&shared);
            mbedtls_ecp_point_free(&mq);
            mbedtls_mpi_free(&z);
            mbedtls_mpi_free(&s);
            mbedtls_mpi_free(&r);
            mbedtls_mpi_free(&md);
            mbedtls_ecp_group_free(&group);
        }
    }

    void RunCrypto(bool quick)
    {
        const int repeat = quick ? 10 : 100;
        if (!crypto::ProcessorHasAesInstructions())
            std::printf("crypto: the processor has no AES instructions; AES runs in its software form\n");
        BenchDigests(repeat);
        BenchMacsAndDerivation(repeat);
        BenchAes(repeat);
        BenchCurves(repeat);
    }
}

VESKARIND_BENCH("crypto", RunCrypto);
