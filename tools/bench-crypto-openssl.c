/* The OpenSSL peer of the "crypto" benchmark (bench/CryptoBench.cpp) for the primitives that
 * `openssl speed` does not time and that a command per operation cannot time (its start costs
 * milliseconds, the operation microseconds): HKDF, AES key wrap and EC key generation, each in a
 * loop inside this process through libcrypto's EVP interfaces, on the same sizes as ours:
 *   HKDF-SHA-256 of a 32-byte key, 16-byte salt and 10-byte info to 64 bytes, key, salt and info
 *     given on every call as a Web Crypto derivation gives them;
 *   AES-256-KW of a 32-byte key with the key schedule made on every call, as ours makes it;
 *   a key pair per curve (P-256, P-384, P-521): a random scalar and its public point.
 * Prints "figure SECONDS-PER-OPERATION NAME" lines, each the best of three timed loops, or a
 * "missing WHAT" line when a part of libcrypto refuses. Built by tools/setup-bench-crypto
 * against Debian's libssl-dev. Usage: openssl-peer quick|full */
#define _POSIX_C_SOURCE 199309L
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static void fill(unsigned char *out, size_t length, unsigned seed)
{
    for (size_t i = 0; i < length; ++i)
        out[i] = (unsigned char)(seed + i * 131u);
}

static void report(const char *name, double best, int count)
{
    printf("figure %.9g %s\n", best / count, name);
}

static volatile unsigned char g_sink;

/* The best of three timed loops of count calls of op (which answers 0 when libcrypto refused),
 * or a negative value when a call failed. */
static double bestOfThree(int (*op)(void *), void *context, int count)
{
    double best = 1e30;
    for (int round = 0; round < 3; ++round)
    {
        const double start = now();
        for (int i = 0; i < count; ++i)
            if (!op(context))
                return -1;
        const double took = now() - start;
        best = took < best ? took : best;
    }
    return best;
}

/* Times op and prints its figure under name, or a "missing" line when a call failed. */
static int timeAndReport(const char *name, int (*op)(void *), void *context, int count)
{
    const double best = bestOfThree(op, context, count);
    if (best < 0)
    {
        printf("missing %s (a call failed)\n", name);
        return 0;
    }
    report(name, best, count);
    return 1;
}

struct Hkdf
{
    EVP_KDF_CTX *ctx;
    const OSSL_PARAM *params;
};

static int hkdfOnce(void *context)
{
    const struct Hkdf *h = context;
    unsigned char out[64];
    if (EVP_KDF_derive(h->ctx, out, sizeof out, h->params) <= 0)
        return 0;
    g_sink ^= out[0];
    return 1;
}

struct KeyWrap
{
    EVP_CIPHER_CTX *ctx;
    const unsigned char *key, *data;
};

static int keyWrapOnce(void *context)
{
    const struct KeyWrap *k = context;
    unsigned char out[48];
    int written = 0, tail = 0;
    if (EVP_EncryptInit_ex(k->ctx, NULL, NULL, k->key, NULL) <= 0 ||
        EVP_EncryptUpdate(k->ctx, out, &written, k->data, 32) <= 0 ||
        EVP_EncryptFinal_ex(k->ctx, out + written, &tail) <= 0 || written + tail != 40)
        return 0;
    g_sink ^= out[0];
    return 1;
}

static int keyGenerationOnce(void *context)
{
    EVP_PKEY *key = NULL;
    if (EVP_PKEY_keygen(context, &key) <= 0)
        return 0;
    EVP_PKEY_free(key);
    return 1;
}

static int hkdf(int count)
{
    unsigned char key[32], salt[16], info[10];
    fill(key, sizeof key, 1);
    fill(salt, sizeof salt, 2);
    fill(info, sizeof info, 3);
    EVP_KDF *kdf = EVP_KDF_fetch(NULL, "HKDF", NULL);
    EVP_KDF_CTX *ctx = kdf ? EVP_KDF_CTX_new(kdf) : NULL;
    if (!ctx)
    {
        printf("missing HKDF\n");
        return 0;
    }
    /* The digest is looked up once: by name on every call it costs more than the derivation. */
    char digest[] = "SHA256";
    const OSSL_PARAM digestParams[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_KDF_CTX_set_params(ctx, digestParams) <= 0)
    {
        printf("missing HKDF (no SHA-256)\n");
        return 0;
    }
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key, sizeof key),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt, sizeof salt),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, sizeof info),
        OSSL_PARAM_construct_end(),
    };
    struct Hkdf h = {ctx, params};
    const int ran = timeAndReport("HKDF-SHA-256/64", hkdfOnce, &h, count);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    return ran;
}

static int keyWrap(int count)
{
    unsigned char key[32], data[32];
    fill(key, sizeof key, 4);
    fill(data, sizeof data, 5);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return 0;
    /* The wrap modes refuse to run unless asked for by this flag. The cipher is set once; each
     * call sets the key, so the key schedule is made every time. */
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    if (EVP_EncryptInit_ex(ctx, EVP_aes_256_wrap(), NULL, NULL, NULL) <= 0)
    {
        printf("missing AES-KW\n");
        return 0;
    }
    struct KeyWrap k = {ctx, key, data};
    const int ran = timeAndReport("AES-256-KW", keyWrapOnce, &k, count);
    EVP_CIPHER_CTX_free(ctx);
    return ran;
}

static int keyGeneration(const char *name, int nid, int count)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, NULL);
    if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, nid) <= 0)
    {
        printf("missing EC key generation %s\n", name);
        return 0;
    }
    char figure[64];
    snprintf(figure, sizeof figure, "EC key generation %s", name);
    const int ran = timeAndReport(figure, keyGenerationOnce, ctx, count);
    EVP_PKEY_CTX_free(ctx);
    return ran;
}

int main(int argc, char **argv)
{
    const int quick = argc > 1 && strcmp(argv[1], "quick") == 0;
    const int repeat = quick ? 10 : 100;
    hkdf(repeat * 100);
    keyWrap(repeat * 100);
    keyGeneration("P-256", NID_X9_62_prime256v1, repeat);
    keyGeneration("P-384", NID_secp384r1, repeat);
    keyGeneration("P-521", NID_secp521r1, repeat);
    return 0;
}
