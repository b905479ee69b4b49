// Web Crypto's primitives against mbedTLS, the TLS library the program links, in the same process:
// digests at 64 B, 1 KiB and 16 KiB, HMAC, PBKDF2 and HKDF, AES-CBC, AES-CTR and AES-GCM at 16 KiB,
// AES-KW, and per curve ECDSA signing and verification, ECDH and key generation. Then the same run
// side by side with Debian's `openssl speed` (a Linux process; ours runs under Wine): digests and
// the AES modes through -evp, CBC decryption with -decrypt, HMAC through -hmac, ecdsap256 to
// ecdhp521, PBKDF2's time an iteration from two `openssl kdf` runs, and HKDF, AES-KW and key
// generation per curve from a native peer that loops over libcrypto (tools/setup-bench-crypto),
// each as time per operation with the ratio ours / OpenSSL and the target it is held to. HMAC is
// compared with its key kept, as `openssl speed -hmac` keeps it. OpenSSL runs with -elapsed: wall
// time, as ours is measured, so that a loaded machine slows both alike.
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
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
    namespace crypto = browser::crypto;
    using bench::g_sink;
    using bench::Report;
    using bench::Seconds;

    // Has the signature mbedTLS wants for its random callback, where a return of 0 means success.
    // The context argument is ignored, which is why the callers pass nullptr for it.
    int RandomForMbedTls(void*, unsigned char* out, size_t length)
    {
        core::RandomBytes(out, length);
        return 0;
    }

    // Our seconds per operation, by the name the OpenSSL comparison looks them up with
    // ("SHA-256/1024", "AES-256-CBC decrypt", "ECDSA P-256 sign").
    std::map<std::string, double> g_oursPerOperation;

    // Stores the mean time of one operation, so runs with different counts can be compared: 0.02 s
    // over 400 operations is kept as 50 us. A second call with the same name replaces the first
    // figure.
    void Keep(const std::string& name, double seconds, double operations)
    {
        g_oursPerOperation[name] = seconds / operations;
    }

    // Prints the comparison with mbedTLS and stores our side under key for the later one with
    // OpenSSL. The key has to match a name in ReportAgainstOpenSsl letter for letter, or that line
    // ends up as "no figure"; what is only the printed label.
    void ReportKept(const std::string& key, double operations, const char* what, const char* ours, double oursSeconds,
                    const char* theirs, double theirsSeconds)
    {
        Report(what, ours, oursSeconds, theirs, theirsSeconds);
        Keep(key, oursSeconds, operations);
    }

    // Makes test input without a random source. The starting state depends on the length alone, so
    // buffers of different lengths, such as the 32-byte key and the 16-byte salt, start from
    // different states.
    std::vector<uint8_t> Filled(size_t length)
    {
        std::vector<uint8_t> out(length);
        uint64_t state = 0x243F6A8885A308D3ull + length;
        for (uint8_t& b : out)
            b = uint8_t(bench::Random64(state));
        return out;
    }

    // Times one-shot digests, with the hash looked up by its index. That index is at once the
    // number given to ComputeDigest and the position in names and types, so the three orders must
    // stay the same.
    void BenchDigests(int repeat)
    {
        const char* names[] = {"SHA-1", "SHA-256", "SHA-384", "SHA-512"};
        const mbedtls_md_type_t types[] = {MBEDTLS_MD_SHA1, MBEDTLS_MD_SHA256, MBEDTLS_MD_SHA384, MBEDTLS_MD_SHA512};
        for (int32_t hash = 0; hash < 4; ++hash)
            for (size_t length : {size_t(64), size_t(1024), size_t(16384)})
            {
                const std::vector<uint8_t> data = Filled(length);
                // Scales the count so that each size hashes the same number of bytes. With repeat
                // 10 that is 2560 calls at 64 B, 160 at 1 KiB and 10 at 16 KiB, 163840 bytes each
                // time.
                const int count = int(repeat * (16384 / length));
                const double ours = Seconds([&] {
                    for (int i = 0; i < count; ++i)
                        g_sink = crypto::ComputeDigest(hash, data.data(), data.size())[0];
                });
                const mbedtls_md_info_t* info = mbedtls_md_info_from_type(types[hash]);
                // Room for the longest digest here, the 64 bytes of SHA-512; the shorter ones
                // leave the rest untouched.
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
                // Gives keys such as "SHA-256/1024", the form RunOpenSslSpeed builds from its
                // section name and block size.
                Keep(std::string(names[hash]) + "/" + std::to_string(length), ours, count);
            }
    }

    // Times HMAC twice, first with the key set up in every call and then with it kept. Only the
    // second goes into the OpenSSL comparison. PBKDF2 and HKDF follow, both over SHA-256.
    void BenchMacsAndDerivation(int repeat)
    {
        const std::vector<uint8_t> key = Filled(32), data = Filled(64), salt = Filled(16), info = Filled(10);
        const mbedtls_md_info_t* sha256 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
        // A MAC of 64 bytes is short work, so it is repeated 1000 times in a quick run and 10000
        // times in a full one, which keeps the clock's resolution from mattering much.
        const int macs = repeat * 100;
        uint8_t out[64];
        const int32_t hashes[] = {crypto::HashSha256, crypto::HashSha512};
        const mbedtls_md_type_t types[] = {MBEDTLS_MD_SHA256, MBEDTLS_MD_SHA512};
        const char* names[] = {"HMAC-SHA-256", "HMAC-SHA-512"};
        for (int h = 0; h < 2; ++h)
        {
            // Hides the byte vector of the same name inside this loop. The HKDF calls after the
            // loop mean the vector again.
            const mbedtls_md_info_t* info = mbedtls_md_info_from_type(types[h]);
            // Both timings are arguments of one call, and C++ does not fix which is evaluated
            // first. Neither may rely on what the other leaves behind; they share out, but each
            // writes it before reading it. The same holds for the other reports below.
            Report((std::string(names[h]) + " of 64 B, new key each call").c_str(), "ours",
                   Seconds([&] {
                       for (int i = 0; i < macs; ++i)
                           g_sink = crypto::ComputeHmac(hashes[h], key.data(), 32, data.data(), 64)[0];
                   }),
                   "mbedTLS", Seconds([&] {
                       for (int i = 0; i < macs; ++i)
                       {
                           mbedtls_md_hmac(info, key.data(), 32, data.data(), 64, out);
                           g_sink = out[0];
                       }
                   }));
            // A Web Crypto key keeps its keyed context, as `openssl speed -hmac` keeps its key.
            crypto::HmacKey kept;
            // Done outside the timed part, as is the mbedTLS setup below, so that the loops
            // measure the message and not the creation of the key.
            kept.Init(hashes[h], key.data(), 32);
            mbedtls_md_context_t context;
            mbedtls_md_init(&context);
            // The last argument, 1, asks mbedTLS for the extra buffers HMAC needs. Without them
            // the hmac calls on this context would fail.
            mbedtls_md_setup(&context, info, 1);
            mbedtls_md_hmac_starts(&context, key.data(), 32);
            ReportKept(std::string(names[h]) + "/64", macs, (std::string(names[h]) + " of 64 B, key kept").c_str(),
                       "ours",
                       Seconds([&] {
                           for (int i = 0; i < macs; ++i)
                           {
                               kept.Mac(data.data(), 64, out);
                               g_sink = out[0];
                           }
                       }),
                       "mbedTLS", Seconds([&] {
                           for (int i = 0; i < macs; ++i)
                           {
                               // Returns the context to the state just after the key was set. It
                               // must come before each message, since the finish of the previous
                               // pass has closed that computation.
                               mbedtls_md_hmac_reset(&context);
                               mbedtls_md_hmac_update(&context, data.data(), 64);
                               mbedtls_md_hmac_finish(&context, out);
                               g_sink = out[0];
                           }
                       }));
            mbedtls_md_free(&context);
        }
        // One derivation of 1000 iterations in a quick run, 10000 in a full one. The time is
        // divided by this number, so the figure kept is for one iteration. The 32 bytes asked for
        // are exactly one SHA-256 block; a longer output would repeat the iterations for each
        // further block and spoil the division.
        const uint32_t iterations = uint32_t(repeat) * 100;
        core::Array<uint8_t> derived;
        ReportKept("PBKDF2-SHA-256 iteration", iterations, "PBKDF2-SHA-256, 32 bytes", "ours",
               Seconds([&] {
                   crypto::Pbkdf2Sha256(derived, key.data(), 32, salt.data(), 16, iterations, 32);
                   g_sink = derived[0];
               }),
               "mbedTLS", Seconds([&] {
                   mbedtls_pkcs5_pbkdf2_hmac_ext(MBEDTLS_MD_SHA256, key.data(), 32, salt.data(), 16, iterations, 32,
                                                 out);
                   g_sink = out[0];
               }));
        ReportKept("HKDF-SHA-256/64", macs, "HKDF-SHA-256, 64 bytes", "ours",
               Seconds([&] {
                   for (int i = 0; i < macs; ++i)
                   {
                       // The 64 bytes of output take two SHA-256 blocks in the expand step and
                       // just fill out on the mbedTLS side. The argument orders differ: ours takes
                       // the key before the salt, mbedtls_hkdf the salt before the key.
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

    // Times the AES modes over 16 KiB and key wrap over 32 bytes, with a 256-bit key. The timed
    // mbedTLS loops set up and free their context in each pass, because our functions are handed
    // the raw key in each call.
    void BenchAes(int repeat)
    {
        const size_t length = 16384;
        const std::vector<uint8_t> keyBytes = Filled(32), data = Filled(length), iv = Filled(16);
        const core::Array<uint8_t> key(keyBytes.data(), 32);
        const int count = repeat * 4;
        // The 16 spare bytes take the GCM tag, which is written right after the ciphertext. They
        // also bound the CBC decryption below, which writes sealed.Count() bytes here.
        std::vector<uint8_t> out(length + 16);
        core::Array<uint8_t> result;

        mbedtls_aes_context enc, dec;
        mbedtls_aes_init(&enc);
        mbedtls_aes_init(&dec);
        mbedtls_aes_setkey_enc(&enc, keyBytes.data(), 256);
        mbedtls_aes_setkey_dec(&dec, keyBytes.data(), 256);
        // Ciphertext for the decryption runs, made once and outside the timing. It comes from our
        // own encryption, so that our decryption is given input that is well formed for this key
        // and iv.
        const core::Array<uint8_t> sealed = crypto::AesCbcEncrypt(key, iv.data(), data.data(), length);
        ReportKept("AES-256-CBC encrypt", count, "AES-256-CBC encrypt 16 KiB", "ours",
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
                       // mbedtls_aes_crypt_cbc overwrites the iv it is given with the last
                       // ciphertext block. Each pass works on a copy, so iv stays as it was for
                       // the other modes.
                       std::copy(iv.begin(), iv.end(), chain);
                       mbedtls_aes_crypt_cbc(&c, MBEDTLS_AES_ENCRYPT, length, chain, data.data(), out.data());
                       mbedtls_aes_free(&c);
                       g_sink = out[0];
                   }
               }));
        ReportKept("AES-256-CBC decrypt", count, "AES-256-CBC decrypt 16 KiB", "ours",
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
                       // This low-level call neither checks nor strips padding. It decrypts the
                       // blocks as they are, so its length has to be a multiple of 16.
                       mbedtls_aes_crypt_cbc(&c, MBEDTLS_AES_DECRYPT, sealed.Count(), chain, sealed.Data(), out.data());
                       mbedtls_aes_free(&c);
                       g_sink = out[0];
                   }
               }));
        ReportKept("AES-256-CTR", count, "AES-256-CTR 16 KiB", "ours",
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
                       // mbedTLS advances the counter, the key stream block and the offset as it
                       // goes. Fresh ones with offset 0 make each pass start at the same point of
                       // the stream.
                       uint8_t counter[16], stream[16];
                       size_t offset = 0;
                       std::copy(iv.begin(), iv.end(), counter);
                       mbedtls_aes_crypt_ctr(&c, length, &offset, counter, stream, data.data(), out.data());
                       mbedtls_aes_free(&c);
                       g_sink = out[0];
                   }
               }));
        ReportKept("AES-256-GCM seal", count, "AES-256-GCM seal 16 KiB", "ours",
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
                       // Uses the first 12 bytes of iv as the nonce and no additional data. The
                       // 16-byte tag lands at out.data() + length, where our function returns one
                       // array with the result.
                       mbedtls_gcm_crypt_and_tag(&g, MBEDTLS_GCM_ENCRYPT, length, iv.data(), 12, nullptr, 0,
                                                 data.data(), out.data(), 16, out.data() + length);
                       mbedtls_gcm_free(&g);
                       g_sink = out[0];
                   }
               }));
        // Wrapping 32 bytes is tiny beside a 16 KiB message, so it runs 25 times as often as the
        // modes above: 1000 times against 40 in a quick run.
        const int wraps = repeat * 100;
        ReportKept("AES-256-KW", wraps, "AES-256-KW of a 32-byte key", "ours",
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
                       // Key wrap adds one 8-byte block, so 32 bytes become 40, the output size
                       // given here. The first 32 bytes of data stand in for the key being
                       // wrapped.
                       mbedtls_nist_kw_wrap(&k, MBEDTLS_KW_MODE_KW, data.data(), 32, out.data(), &written, 40);
                       mbedtls_nist_kw_free(&k);
                       g_sink = out[0];
                   }
               }));
        mbedtls_aes_free(&enc);
        mbedtls_aes_free(&dec);
    }

    // For each curve, makes one key pair per library and then times signing, verification, ECDH
    // and key generation. Order matters: key generation overwrites the keys the other three need,
    // so it has to stay last. The loop index is also the curve number given to our functions, so
    // names and ids must keep the same order.
    void BenchCurves(int repeat)
    {
        const char* names[] = {"P-256", "P-384", "P-521"};
        const mbedtls_ecp_group_id ids[] = {MBEDTLS_ECP_DP_SECP256R1, MBEDTLS_ECP_DP_SECP384R1,
                                            MBEDTLS_ECP_DP_SECP521R1};
        // The same 32 bytes are signed on all three curves, so the digest's length does not change
        // with the curve.
        const std::vector<uint8_t> digest = Filled(32);
        for (int32_t curve = 0; curve < 3; ++curve)
        {
            const int count = repeat;
            const crypto::CurveParameters& c = crypto::GetNamedCurve(curve);
            std::vector<uint8_t> d(c.byteLength);
            crypto::Limbs scalar;
            crypto::RandomScalar(c, scalar);
            // Writes the scalar over the full width of d, so the private key has the same length
            // whatever its value.
            crypto::LimbsToBytes(scalar, d.data(), d.size());
            core::Array<uint8_t> q, signature, secret;
            // The public key has to belong to d: verification checks signatures made with d
            // against q.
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
            // mbedTLS gets a key pair of its own, md and mq. Keys and signatures do not cross
            // between the libraries, so this measures speed and does not test that they agree.
            mbedtls_ecp_gen_keypair(&group, &md, &mq, RandomForMbedTls, nullptr);
            mbedtls_ecdsa_sign(&group, &r, &s, &md, digest.data(), 32, RandomForMbedTls, nullptr);

            char what[80];
            std::snprintf(what, sizeof what, "ECDSA %s sign x %d", names[curve], count);
            ReportKept("ECDSA " + std::string(names[curve]) + " sign", count, what, "ours",
                   Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           crypto::EcdsaSign(curve, d.data(), d.size(), digest.data(), 32, signature);
                   }),
                   "mbedTLS", Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           mbedtls_ecdsa_sign(&group, &r, &s, &md, digest.data(), 32, RandomForMbedTls, nullptr);
                   }));
            // Verifies what the signing loops left last: signature on our side, r and s on the
            // other. Both were made with the keys set up above, so both sides have a valid
            // signature to check.
            std::snprintf(what, sizeof what, "ECDSA %s verify x %d", names[curve], count);
            ReportKept("ECDSA " + std::string(names[curve]) + " verify", count, what, "ours",
                   Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           g_sink = crypto::EcdsaVerify(curve, q.Data(), q.Count(), digest.data(), 32,
                                                        signature.Data(), signature.Count());
                   }),
                   "mbedTLS", Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           g_sink = uint64_t(mbedtls_ecdsa_verify(&group, digest.data(), 32, &mq, &r, &s));
                   }));
            // Each side combines its private key with its own public key. That is still a full
            // scalar multiplication by a point on the curve, so no second key pair is needed.
            std::snprintf(what, sizeof what, "ECDH %s x %d", names[curve], count);
            ReportKept("ECDH " + std::string(names[curve]), count, what, "ours",
                   Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           crypto::EcdhSharedSecret(curve, d.data(), d.size(), q.Data(), q.Count(), secret);
                   }),
                   "mbedTLS", Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           mbedtls_ecdh_compute_shared(&group, &z, &mq, &md, RandomForMbedTls, nullptr);
                   }));
            std::snprintf(what, sizeof what, "EC key generation %s x %d", names[curve], count);
            ReportKept("EC key generation " + std::string(names[curve]), count, what, "ours",
                   Seconds([&] {
                       for (int i = 0; i < count; ++i)
                       {
                           // The same three steps as in the setup above: draw a scalar, turn it
                           // into bytes, derive the public key. All of them count as key
                           // generation, as mbedtls_ecp_gen_keypair also draws its own scalar.
                           crypto::RandomScalar(c, scalar);
                           crypto::LimbsToBytes(scalar, d.data(), d.size());
                           crypto::DerivePublicKey(curve, d.data(), d.size(), q);
                       }
                   }),
                   "mbedTLS", Seconds([&] {
                       for (int i = 0; i < count; ++i)
                           mbedtls_ecp_gen_keypair(&group, &md, &shared, RandomForMbedTls, nullptr);
                   }));
            // Everything initialised for this curve is released before the next pass declares a
            // new set.
            mbedtls_ecp_point_free(&shared);
            mbedtls_ecp_point_free(&mq);
            mbedtls_mpi_free(&z);
            mbedtls_mpi_free(&s);
            mbedtls_mpi_free(&r);
            mbedtls_mpi_free(&md);
            mbedtls_ecp_group_free(&group);
        }
    }

    // ---- Debian's openssl speed

    struct OpenSslFigures
    {
        // Seconds per operation by the names g_oursPerOperation uses.
        std::map<std::string, double> perOperation;
        // Empty while there are figures to compare, otherwise the reason there are none. The
        // caller decides by this string whether to print the table.
        std::string why;
    };

    // Splits at each colon and keeps empty fields, so positions stay fixed: "+F4:3:256:100:50"
    // gives five fields and "a::b" gives "a", "" and "b". A line without a colon comes back whole
    // as one field, so the result has at least one and fields[0] can be read without a check.
    std::vector<std::string> Fields(const std::string& line)
    {
        std::vector<std::string> fields;
        size_t at = 0;
        for (;;)
        {
            const size_t colon = line.find(':', at);
            fields.push_back(line.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
            if (colon == std::string::npos)
                return fields;
            at = colon + 1;
        }
    }

    // Runs `openssl speed -mr` (machine-readable lines) once per cipher and digest, each after a
    // "== NAME" line, and once for the curves, and reads the rates it prints:
    //   +H:16:64:...        the block sizes of the +F line that follows
    //   +F:n:ALG:rate:...   bytes per second at each size
    //   +F4:n:bits:sign/s:verify/s   ECDSA
    //   +F5:n:bits:ops/s:...         ECDH
    OpenSslFigures RunOpenSslSpeed(bool quick)
    {
        struct Evp
        {
            // Echoed as the section line and later used as the key, or as its first part, so it
            // must equal the name our own figures are kept under. It stands between single quotes
            // in the shell command and cannot contain one.
            const char* name;  // our name
            const char* options;
            bool digest;
        };
        // The ciphers are limited to 16384 bytes, the one size BenchAes measures. The digests and
        // HMAC give no size, so openssl goes through its own list and the wanted sizes are picked
        // out by name later.
        const Evp evps[] = {
            {"SHA-1", "-evp sha1", true},
            {"SHA-256", "-evp sha256", true},
            {"SHA-384", "-evp sha384", true},
            {"SHA-512", "-evp sha512", true},
            {"AES-256-CBC encrypt", "-bytes 16384 -evp aes-256-cbc", false},
            {"AES-256-CBC decrypt", "-bytes 16384 -decrypt -evp aes-256-cbc", false},
            {"AES-256-CTR", "-bytes 16384 -evp aes-256-ctr", false},
            {"AES-256-GCM seal", "-bytes 16384 -evp aes-256-gcm", false},
            {"HMAC-SHA-256", "-hmac sha256", true},
            {"HMAC-SHA-512", "-hmac sha512", true},
        };
        // ReportAgainstOpenSsl prints the same 1 or 3 in its heading from a test of its own, so a
        // change here needs one there.
        const std::string seconds = quick ? "1" : "3";
        // Exits with status 0 after printing a marker, so that a missing program arrives as
        // ordinary output and can be told apart from a shell that failed to run.
        std::string command = "command -v openssl >/dev/null || { echo 'missing openssl'; exit 0; }\n";
        for (const Evp& evp : evps)
            command += std::string("echo '== ") + evp.name + "'; openssl speed -mr -elapsed -seconds " + seconds + " " +
                       evp.options + "\n";
        // PBKDF2 has no speed test: two runs of `openssl kdf`, one iteration and many, so that the
        // difference is the iterations' time without the process's start.
        command += "t0=$(date +%s%N); openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:password "
                   "-kdfopt salt:saltsaltsaltsalt -kdfopt iter:1 PBKDF2 >/dev/null; t1=$(date +%s%N); "
                   "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:password -kdfopt "
                   "salt:saltsaltsaltsalt -kdfopt iter:1000001 PBKDF2 >/dev/null; t2=$(date +%s%N); "
                   "echo \"+PBKDF2:$(( (t2 - t1) - (t1 - t0) ))\"\n";
        command += "echo '== curves'; openssl speed -mr -elapsed -seconds " + seconds +
                   " ecdsap256 ecdsap384 ecdsap521 ecdhp256 ecdhp384 ecdhp521\n";
        OpenSslFigures figures;
        std::string output;
        if (!bench::RunHostShell(command, output, figures.why))
            return figures;
        // Looked for before parsing, so the user reads the actual cause and not the general
        // message about missing figures at the end.
        if (output.find("missing openssl") != std::string::npos)
        {
            figures.why = "Debian's openssl is not installed";
            return figures;
        }
        // The section and the block sizes carry over from line to line, because a rate line does
        // not say by itself which test or sizes it belongs to. Lines that match none of the tests
        // below are ignored.
        std::string section;
        std::vector<std::string> sizes;
        for (const std::string& line : bench::OutputLines(output))
        {
            if (line.compare(0, 3, "== ") == 0)
            {
                section = line.substr(3);
                continue;
            }
            const std::vector<std::string> fields = Fields(line);
            if (fields[0] == "+PBKDF2" && fields.size() == 2)
            {
                const double nanoseconds = std::atof(fields[1].c_str());
                // The runs differ by 1000001 - 1 iterations, hence the 1e6. A difference of
                // 250000000 ns is 0.25 s, or 0.25 us an iteration. Noise could make the difference
                // zero or negative, and then no figure is stored.
                if (nanoseconds > 0)
                    figures.perOperation["PBKDF2-SHA-256 iteration"] = nanoseconds * 1e-9 / 1e6;
            }
            else if (fields[0] == "+H")
                sizes.assign(fields.begin() + 1, fields.end());
            else if (fields[0] == "+F" && fields.size() >= 4)
            {
                // Rates start at field 3, after the tag, the number and the algorithm, so field i
                // belongs to size i - 3. The second bound stops the loop if a line has more rates
                // than the last +H line had sizes.
                for (size_t i = 3; i < fields.size() && i - 3 < sizes.size(); ++i)
                {
                    const double bytes = std::atof(sizes[i - 3].c_str()), rate = std::atof(fields[i].c_str());
                    // atof gives 0 for text that is not a number, so this also drops unreadable
                    // fields and keeps the division below from dividing by zero.
                    if (rate <= 0)
                        continue;
                    // Turns bytes per second into seconds per message: 1024 bytes at 2048000000 a
                    // second take 0.5 us. Digests and HMAC get the size in the key, as in
                    // "SHA-256/1024"; a cipher has a single figure under its bare name, so only
                    // the 16 KiB one may fill it.
                    if (section.compare(0, 4, "SHA-") == 0 || section.compare(0, 5, "HMAC-") == 0)
                        figures.perOperation[section + "/" + sizes[i - 3]] = bytes / rate;
                    else if (sizes[i - 3] == "16384")
                        figures.perOperation[section] = bytes / rate;
                }
            }
            else if ((fields[0] == "+F4" || fields[0] == "+F5") && fields.size() >= 4)
            {
                // Field 2 holds the curve's size in bits, so 256 gives "P-256", the spelling
                // BenchCurves uses.
                const std::string curve = "P-" + fields[2];
                const double first = std::atof(fields[3].c_str());
                // ECDSA lines carry two rates, signing and then verification, and ECDH lines one.
                // Being operations per second, they are inverted: 20000 a second becomes 50 us.
                if (fields[0] == "+F4")
                {
                    const double second = fields.size() >= 5 ? std::atof(fields[4].c_str()) : 0;
                    if (first > 0)
                        figures.perOperation["ECDSA " + curve + " sign"] = 1 / first;
                    if (second > 0)
                        figures.perOperation["ECDSA " + curve + " verify"] = 1 / second;
                }
                else if (first > 0)
                    figures.perOperation["ECDH " + curve] = 1 / first;
            }
        }
        // The commands may run and still print nothing usable. The end of their output is then
        // passed on as the reason.
        if (figures.perOperation.empty())
            figures.why = "openssl speed printed no figures: " + bench::OutputTail(output);
        return figures;
    }

    // What `openssl speed` does not time, timed in a loop inside the native peer that
    // tools/setup-bench-crypto builds (a command per operation would time its own start): HKDF,
    // AES-KW and key generation per curve. Its "figure SECONDS NAME" lines join the figures; a
    // missing peer leaves those lines without one, and says why.
    void RunOpenSslPeer(bool quick, OpenSslFigures& figures)
    {
        const std::string peer = std::string(VESKARIND_BENCH_CACHE) + "/bench-crypto/openssl-peer";
        std::string output, why;
        // The path is in single quotes so that spaces in it do no harm. As with openssl above, a
        // peer that is absent is reported by a marker line and a status of 0.
        if (!bench::RunHostShell("test -x '" + peer + "' || { echo 'missing peer'; exit 0; }; '" + peer + "' " +
                                     (quick ? "quick" : "full"),
                                 output, why))
        {
            std::printf("  the OpenSSL peer did not run: %s\n", why.c_str());
            return;
        }
        bool any = false;
        for (const std::string& line : bench::OutputLines(output))
        {
            // Has to be tested before the "missing " prefix below, which this line also begins
            // with; otherwise it would be reported as a figure named "peer".
            if (line == "missing peer")
            {
                std::printf("  no OpenSSL figures for HKDF, AES-KW and key generation: run tools/setup-bench-crypto\n");
                return;
            }
            if (line.compare(0, 8, "missing ") == 0)
                std::printf("  the OpenSSL peer has no figure: %s\n", line.c_str() + 8);
            if (line.compare(0, 7, "figure ") != 0)
                continue;
            // The search starts at 7, just past "figure ", and finds the end of the number. Only
            // that space splits the line, so the name may hold spaces itself: "figure 0.00002 EC
            // key generation P-256" gives 0.00002 and "EC key generation P-256".
            const size_t space = line.find(' ', 7);
            if (space == std::string::npos)
                continue;
            const double seconds = std::atof(line.substr(7, space - 7).c_str());
            if (seconds > 0)
            {
                figures.perOperation[line.substr(space + 1)] = seconds;
                any = true;
            }
        }
        // Reached when the peer ran but no line gave a positive time, for instance if it stopped
        // early. The table is still printed, with the figures openssl speed gave.
        if (!any)
            std::printf("  the OpenSSL peer printed no figures: %s\n", bench::OutputTail(output).c_str());
    }

    // Joins the two sets of figures by name and prints a line for each target. Our side comes from
    // g_oursPerOperation, so the benchmarks have to run before this does.
    void ReportAgainstOpenSsl(bool quick)
    {
        OpenSslFigures openssl = RunOpenSslSpeed(quick);
        // The peer only adds to the figures of openssl speed. Without those the table is not
        // printed, so running it would be wasted time.
        if (openssl.why.empty())
            RunOpenSslPeer(quick, openssl);
        std::printf("crypto against Debian's openssl speed (%s s a figure, wall time; a native Linux process, ours under Wine); "
                    "time per operation, ratio = ours / OpenSSL:\n",
                    quick ? "1" : "3");
        if (!openssl.why.empty())
        {
            std::printf("  no OpenSSL figures: %s\n", openssl.why.c_str());
            return;
        }
        // The targets the primitives are held to; 0 where none is set.
        struct Line
        {
            // The key looked up in both maps. The printed label is derived from it further down.
            std::string name;
            double target;
        };
        std::vector<Line> lines;
        for (const char* hash : {"SHA-1", "SHA-256", "SHA-384", "SHA-512"})
            for (const char* size : {"64", "1024", "16384"})
            {
                // SHA-1 and SHA-256 are held to 1.5 times OpenSSL's time, SHA-384 and SHA-512 to
                // twice.
                const bool held = std::string(hash) == "SHA-1" || std::string(hash) == "SHA-256";
                lines.push_back({std::string(hash) + "/" + size, held ? 1.5 : 2});
            }
        for (const char* mac : {"HMAC-SHA-256/64", "HMAC-SHA-512/64"})
            lines.push_back({mac, 2});
        lines.push_back({"PBKDF2-SHA-256 iteration", 2});
        lines.push_back({"HKDF-SHA-256/64", 2});
        lines.push_back({"AES-256-KW", 2});
        lines.push_back({"AES-256-CBC encrypt", 2});
        lines.push_back({"AES-256-CBC decrypt", 1.5});
        lines.push_back({"AES-256-CTR", 1.5});
        lines.push_back({"AES-256-GCM seal", 2});
        for (const char* curve : {"P-256", "P-384", "P-521"})
        {
            // On P-256 we may take twice OpenSSL's time; on the larger curves a target of 1 means
            // at least as fast.
            const double target = std::string(curve) == "P-256" ? 2 : 1;
            lines.push_back({std::string("ECDSA ") + curve + " sign", target});
            lines.push_back({std::string("ECDSA ") + curve + " verify", target});
            lines.push_back({std::string("ECDH ") + curve, target});
            lines.push_back({std::string("EC key generation ") + curve, target});
        }
        for (const Line& line : lines)
        {
            const auto mine = g_oursPerOperation.find(line.name);
            const auto theirs = openssl.perOperation.find(line.name);
            std::string what = line.name;
            // Makes a readable label from the key: "SHA-256/1024" becomes "SHA-256 of 1024 bytes".
            // Key wrap is tested before the general "AES-" prefix, which it shares, since it works
            // on 32 bytes and not on 16 KiB.
            const size_t slash = what.find('/');
            if (slash != std::string::npos)
                what = what.substr(0, slash) + " of " + what.substr(slash + 1) + " bytes";
            else if (what == "AES-256-KW")
                what += " of a 32-byte key";
            else if (what.compare(0, 4, "AES-") == 0)
                what += " 16 KiB";
            // A name absent from either map still gets its line, so a test that failed or a key
            // that does not match shows up in the table.
            if (mine == g_oursPerOperation.end() || theirs == openssl.perOperation.end())
            {
                std::printf("%-44s no figure\n", what.c_str());
                continue;
            }
            // Below 1 means ours is faster. With ours at 3 us and OpenSSL at 2 us the ratio is
            // 1.5, which still meets a target of 1.5, as only a larger ratio is marked as over.
            // The stored times are positive, so the division is sound.
            const double ratio = mine->second / theirs->second;
            std::printf("%-44s ours %12.3f us   OpenSSL %12.3f us   ratio %6.2f", what.c_str(), mine->second * 1e6,
                        theirs->second * 1e6, ratio);
            if (line.target > 0)
                std::printf("   target %.1f%s", line.target, ratio <= line.target ? "" : "  (over)");
            std::printf("\n");
        }
    }

    void RunCrypto(bool quick)
    {
        // The one number the benchmarks scale their counts from. The curves run it as it is, the
        // AES modes 4 times that, and HMAC, HKDF and key wrap 100 times.
        const int repeat = quick ? 10 : 100;
        // Printed ahead of the timings, because without these instructions the AES figures below
        // are those of the software form and cannot be set beside a run that had them.
        if (!crypto::ProcessorHasAesInstructions())
            std::printf("crypto: the processor has no AES instructions; AES runs in its software form\n");
        BenchDigests(repeat);
        BenchMacsAndDerivation(repeat);
        BenchAes(repeat);
        BenchCurves(repeat);
        // Last, since it reads the figures the four calls above have stored.
        ReportAgainstOpenSsl(quick);
    }
}

VESKARIND_BENCH("crypto", RunCrypto);
