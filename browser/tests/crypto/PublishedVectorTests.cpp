// The primitives against the published test vectors of Debian's
// python3-cryptography-vectors: NIST's SHAVS (short, long and Monte Carlo
// messages), the HMAC cases of RFC 2202 and RFC 4231, HKDF of RFC 5869, PBKDF2
// of RFC 6070, the AESAVS ECB and CBC sets, CTR of RFC 3686, the CAVP GCM and
// key wrap sets, the FIPS 186-3 ECDSA SigVer, PKV and KeyPair sets, the ECC
// CDH (ZZ-only) key agreement sets and compressed points. tools/setup installs
// the package; the build copies the files used into its own tree (CRYPTO_VECTORS)
// and without them these tests are skipped. Every AES and GCM vector runs on
// the processor's instructions and on the software form.
//
// The 16,777,216-iteration case of RFC 6070 takes several seconds and runs only
// when VESKARIND_CRYPTO_VECTORS_LONG=1.

#include "CryptoTestSupport.h"

#include "browser/crypto/AES.h"
#include "browser/crypto/EC.h"
#include "browser/crypto/HMAC.h"
#include "browser/crypto/SHA.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace published_vector_tests
{
using namespace crypto_test;
namespace crypto = browser::crypto;

#ifndef CRYPTO_VECTORS
#define CRYPTO_VECTORS ""
#endif

namespace
{
    // One record of a vector file: its "KEY = VALUE" lines, whether a bare
    // "FAIL" line stood in it, and the bracketed headers above it.
    struct Record
    {
        // Keys are unique within a record: ParseVectors closes the record when a key comes a
        // second time, so no value is overwritten.
        std::map<std::string, std::string> values;
        // Belongs to the one record the line stands in and is cleared with the values when that
        // record closes. The GCM and key wrap tests read it as "this input must be refused".
        bool fail = false;
        std::string section;                            // the last header without "=", "[P-256,SHA-256]"
        // For "[P-256]" followed by "[B.4.2 ...]" the group stays "P-256" while section moves on
        // to "B.4.2 ...". EcdsaKeyPair takes its curve from here for that reason.
        std::string group;                              // the first header without "=" of the last run of headers
        // These accumulate: a header replaces only the attribute of its own name, and the others
        // keep their values for the records that follow. A file can therefore change one header of
        // a set without repeating the rest.
        std::map<std::string, std::string> attributes;  // headers with "=", "[Keylen = 128]"

        bool Has(const char* key) const { return values.count(key) != 0; }
        // An absent key and a key with nothing after its "=" both read as the empty string. The
        // tests therefore ask Has() for the key that makes a record a case before they use its
        // values. The reference stays valid as long as the record is neither changed nor
        // destroyed.
        const std::string& Get(const char* key) const
        {
            // Static, so that the reference handed out for an absent key outlives the call.
            static const std::string empty;
            const auto found = values.find(key);
            return found == values.end() ? empty : found->second;
        }
        Bytes Hex(const char* key) const { return FromHex(Get(key)); }
        // The base is fixed at 10, so leading zeros do not turn a number octal. An absent key or
        // text that does not start with a number gives 0.
        uint64_t Number(const char* key) const { return std::strtoull(Get(key).c_str(), nullptr, 10); }
        // Like Number, but for a header: after "[Taglen = 128]" Attribute("Taglen") is 128, and a
        // header that has not been seen gives 0.
        uint64_t Attribute(const char* key) const
        {
            const auto found = attributes.find(key);
            return found == attributes.end() ? 0 : std::strtoull(found->second.c_str(), nullptr, 10);
        }
    };

    // The carriage return is dropped at the end only, which is where a file with CRLF line ends
    // leaves it after the split at '\n'. Both loops stop where first and last meet, so a text of
    // blanks alone gives the empty string and not a range out of bounds.
    std::string Trim(const std::string& text)
    {
        size_t first = 0, last = text.size();
        while (first < last && (text[first] == ' ' || text[first] == '\t'))
            ++first;
        while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
            --last;
        return text.substr(first, last - first);
    }

    // Reads a file of the NIST response form (and the RFC files written in
    // it). A record ends where a header starts or where a key it already has
    // comes again, so blank lines inside a record (the RFC 5869 file has them)
    // do not split it.
    bool ParseVectors(const std::string& name, std::vector<Record>& records)
    {
        // An empty result stands for a file that could not be read, so a file of no bytes is
        // reported as absent as well.
        const std::vector<uint8_t> bytes = core::test::ReadDataFile(std::string(CRYPTO_VECTORS) + "/" + name);
        if (bytes.empty())
            return false;
        const std::string text(bytes.begin(), bytes.end());
        // One record is reused for the whole file. Section, group and attributes stay in it from
        // case to case, which is how a header reaches the records below it; finish clears just the
        // values and the FAIL mark.
        Record current;
        // True from the start and after each stored record until a header without "=" is met. It
        // tells the first such header of a run from the ones that follow it directly.
        bool afterRecord = true;
        // Stores a copy of the current record, unless it has no values yet. Two headers in a row,
        // or a header on the first line, therefore leave no empty record behind, and afterRecord
        // changes only when a record was really stored.
        auto finish = [&] {
            if (!current.values.empty())
            {
                records.push_back(current);
                afterRecord = true;
            }
            current.values.clear();
            current.fail = false;
        };
        size_t start = 0;
        while (start < text.size())
        {
            // The last line may lack its newline; it then runs to the end of the text. Setting
            // start to end + 1 below moves past the text in that case and ends the loop.
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = Trim(text.substr(start, end - start));
            start = end + 1;
            if (line.empty() || line[0] == '#')
                continue;
            if (line[0] == '[')
            {
                // The record above has to be stored before section, group or attributes change, or
                // it would carry the headers of the cases after it.
                finish();
                // For "[P-256]" the bracket is found at 6, so 5 characters from position 1 are
                // taken: "P-256". Text behind the bracket is dropped, and without a closing
                // bracket the rest of the line is used.
                const std::string inside = line.substr(1, line.find(']') - 1);
                const size_t equals = inside.find('=');
                if (equals == std::string::npos)
                {
                    current.section = Trim(inside);
                    // With "[P-256]", "[B.4.2 ...]", cases, "[B.4.1 ...]" the last header follows
                    // a stored record, so it starts a new run and becomes the group itself.
                    if (afterRecord)
                        current.group = current.section;
                    afterRecord = false;
                }
                else
                    current.attributes[Trim(inside.substr(0, equals))] = Trim(inside.substr(equals + 1));
                continue;
            }
            if (line == "FAIL")
            {
                current.fail = true;
                continue;
            }
            // The first "=" splits the line, so further ones stay in the value. A line without
            // one, such as prose in an RFC file, is passed over.
            const size_t equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = Trim(line.substr(0, equals));
            // This has to come before the assignment. In "Count = 0", "Tag = ...", "FAIL", "Count
            // = 1" the second Count closes the first record, with fail set, and then opens the
            // next one. A key the record does not have yet joins it, even across blank lines.
            if (current.values.count(key) != 0)
                finish();
            current.values[key] = Trim(line.substr(equals + 1));
        }
        // Nothing follows the last record to close it, so it is stored here.
        finish();
        // A file that was read but held no record is a success here; Tally::Print is what reports
        // it.
        return true;
    }

    // The records of a file, parsed once for both AES forms; null when the file is absent.
    const std::vector<Record>* ReadVectors(const std::string& name)
    {
        // Kept for the life of the process. The callers hold pointers into it, which stay valid
        // while other files are added because a std::map does not move its elements.
        static std::map<std::string, std::vector<Record>> parsed;
        const auto found = parsed.find(name);
        if (found != parsed.end())
            return &found->second;
        std::vector<Record> records;
        // A failed read is not remembered, so an absent file is looked for again at the next call.
        if (!ParseVectors(name, records))
            return nullptr;
        return &(parsed[name] = std::move(records));
    }

    const char* const AbsentMessage =
        " is absent: Debian's python3-cryptography-vectors is not installed (tools/setup installs it and the "
        "build copies the files used), so the published vectors are skipped";

    // Counts the cases of one file and prints "PASS|FAIL <file> <passed>/<total>".
    struct Tally
    {
        std::string name;
        uint64_t passed = 0;
        uint64_t total = 0;

        // ADD_FAILURE records a failure without leaving the test, so the remaining cases still run
        // and the printed count covers the whole file. The description should identify the case
        // within its file, since the file name is all that is added to it.
        void Check(bool ok, const std::string& what)
        {
            ++total;
            if (ok)
                ++passed;
            else
                ADD_FAILURE() << name << ": " << what;
        }
        // Call this once, after the last Check of a file. The form is given by the AES tests,
        // which go through the same file more than once, and is empty elsewhere.
        void Print(const char* form = "") const
        {
            // A file read but holding no case the reader knows would otherwise pass unseen.
            if (total == 0)
                ADD_FAILURE() << name << form << ": no case was read from the file";
            // The casts make the arguments match %llu on platforms where uint64_t is unsigned
            // long.
            std::printf("%s %s%s %llu/%llu\n", passed == total ? "PASS" : "FAIL", name.c_str(), form,
                        static_cast<unsigned long long>(passed), static_cast<unsigned long long>(total));
        }
    };

    // Loads the file or skips the running test; the loaded records, or an empty
    // list after the skip.
#define LOAD_VECTORS(records, name)                                                                                   \
    const std::vector<Record>* const records##Read = ReadVectors(name);                                                \
    if (records##Read == nullptr)                                                                                      \
        GTEST_SKIP() << (name) << AbsentMessage;                                                                       \
    const std::vector<Record>& records = *records##Read

    // The lengths are compared first, so memcmp stays within both buffers. It is not called for
    // two empty ones, whose data pointers may be null.
    bool Same(const core::Array<uint8_t>& a, const Bytes& b)
    {
        return a.Count() == b.size() && (b.empty() || std::memcmp(a.Data(), b.data(), b.size()) == 0);
    }

    // Runs body once on the AES instructions (when the processor has them) and
    // once on the software form, with the form's name for the printed lines.
    void ForEachAesForm(const std::function<void(const char*)>& body)
    {
        if (crypto::ProcessorHasAesInstructions())
        {
            crypto::detail::UseSoftwareAes(false);
            body(" (AES instructions)");
        }
        // The software form runs on each machine, so a processor without the AES instructions
        // still goes through the vectors once.
        crypto::detail::UseSoftwareAes(true);
        body(" (software AES)");
        // The switch outlasts the body and would otherwise leave later tests in the same process
        // on the software form. A skip inside the body returns from the body alone, so this line
        // is still reached.
        crypto::detail::UseSoftwareAes(false);
    }

    // ---- SHA

    struct ShaFile
    {
        // Joined directly with the stem, the kind of message and ".rsp", so it needs its closing
        // slash: "hashes/SHA1/" + "SHA1" + "ShortMsg" + ".rsp" is "hashes/SHA1/SHA1ShortMsg.rsp".
        const char* folder;
        const char* stem;
        int32_t hash;
    };
    const ShaFile ShaFiles[] = {
        {"hashes/SHA1/", "SHA1", crypto::HashSha1},
        {"hashes/SHA2/", "SHA256", crypto::HashSha256},
        {"hashes/SHA2/", "SHA384", crypto::HashSha384},
        {"hashes/SHA2/", "SHA512", crypto::HashSha512},
    };
}

TEST(PublishedVectors, ShaShortAndLongMessages)
{
    for (const ShaFile& file : ShaFiles)
        for (const char* kind : {"ShortMsg", "LongMsg"})
        {
            const std::string name = std::string(file.folder) + file.stem + kind + ".rsp";
            // The skip inside the macro returns from the test, so when one file is absent the
            // files after it in the loop are not tried; the tallies already printed stand.
            LOAD_VECTORS(records, name);
            Tally tally{name};
            for (const Record& r : records)
            {
                if (!r.Has("Len"))
                    continue;
                // "Len = 0" comes with "Msg = 00": the length in bits decides.
                Bytes msg = r.Hex("Msg");
                // "Len = 24" keeps 3 bytes. The division needs whole bytes, which is the form of
                // the message files named above.
                msg.resize(r.Number("Len") / 8);
                // The digests are compared as text, so ToHex and the file have to agree in the
                // case of their letters.
                tally.Check(ToHex(crypto::ComputeDigest(file.hash, msg.data(), msg.size())) == r.Get("MD"),
                            "Len = " + r.Get("Len"));
            }
            tally.Print();
        }
}

TEST(PublishedVectors, ShaMonteCarlo)
{
    for (const ShaFile& file : ShaFiles)
    {
        const std::string name = std::string(file.folder) + file.stem + "Monte.rsp";
        LOAD_VECTORS(records, name);
        Tally tally{name};
        // Declared outside the record loop because the checkpoints form a chain: a record without
        // a Seed of its own goes on from the result of the one before it. The records must be
        // taken in file order and none with an MD may be left out.
        Bytes seed;
        for (const Record& r : records)
        {
            // Read before the test for MD, so it does not matter whether the seed stands in a
            // record by itself or shares one with the first checkpoint. The parser joins the two
            // when no key is repeated between them.
            if (r.Has("Seed"))
                seed = r.Hex("Seed");
            if (!r.Has("MD"))
                continue;
            // SHAVS's Monte Carlo step: MD[i] = SHA(MD[i-3] || MD[i-2] || MD[i-1]), 1,000 times from three copies
            // of the seed; the last is the checkpoint and the next seed.
            Bytes md[3] = {seed, seed, seed};
            for (int i = 0; i < 1000; ++i)
            {
                // The order of the three parts matters, oldest first. For SHA-1 each message is 3
                // * 20 = 60 bytes long.
                Bytes message = md[0];
                message.insert(message.end(), md[1].begin(), md[1].end());
                message.insert(message.end(), md[2].begin(), md[2].end());
                const core::Array<uint8_t> next = crypto::ComputeDigest(file.hash, message.data(), message.size());
                // The window moves on by one digest: the oldest drops out and the new one takes
                // the last place. Assigning in this order keeps each value until it has been
                // copied.
                md[0] = md[1];
                md[1] = md[2];
                md[2] = Bytes(next.Data(), next.Data() + next.Count());
            }
            // The computed digest is carried on, not the published one, so an error at one
            // checkpoint also shows in those after it.
            seed = md[2];
            tally.Check(ToHex(seed) == r.Get("MD"), "checkpoint COUNT = " + r.Get("COUNT"));
        }
        tally.Print();
    }
}

// ---- HMAC, HKDF, PBKDF2

TEST(PublishedVectors, Hmac)
{
    const struct
    {
        const char* name;
        int32_t hash;
    } files[] = {
        {"HMAC/rfc-2202-sha1.txt", crypto::HashSha1},
        {"HMAC/rfc-4231-sha256.txt", crypto::HashSha256},
        {"HMAC/rfc-4231-sha384.txt", crypto::HashSha384},
        {"HMAC/rfc-4231-sha512.txt", crypto::HashSha512},
    };
    for (const auto& file : files)
    {
        LOAD_VECTORS(records, file.name);
        Tally tally{file.name};
        for (const Record& r : records)
        {
            if (!r.Has("MD"))
                continue;
            const Bytes key = r.Hex("Key"), msg = r.Hex("Msg"), md = r.Hex("MD");
            const core::Array<uint8_t> mac = crypto::ComputeHmac(file.hash, key.data(), key.size(), msg.data(),
                                                                 msg.size());
            // RFC 4231's truncation case publishes the leading bytes only.
            tally.Check(md.size() <= mac.Count() && std::memcmp(mac.Data(), md.data(), md.size()) == 0,
                        "key " + r.Get("Key"));
        }
        tally.Print();
    }
}

TEST(PublishedVectors, Hkdf)
{
    for (const char* name : {"KDF/rfc-5869-HKDF-SHA1.txt", "KDF/rfc-5869-HKDF-SHA256.txt"})
    {
        LOAD_VECTORS(records, name);
        // Each case is checked twice, once for OKM and once for PRK, so the printed total is twice
        // the number of cases.
        Tally tally{name};
        for (const Record& r : records)
        {
            if (!r.Has("OKM"))
                continue;
            const Bytes ikm = r.Hex("IKM"), salt = r.Hex("salt"), info = r.Hex("info");
            core::Array<uint8_t> okm;
            // The file names its hash in each record. "SHA-1" selects the SHA-1 form and other
            // text the SHA-256 form, so a file for a further hash needs a branch here and in the
            // extract step below.
            auto* derive = r.Get("Hash") == "SHA-1" ? crypto::HkdfSha1 : crypto::HkdfSha256;
            derive(ikm.data(), ikm.size(), salt.data(), salt.size(), info.data(), info.size(), r.Number("L"), okm);
            tally.Check(Same(okm, r.Hex("OKM")), "COUNT = " + r.Get("COUNT"));
            // The extract step alone: HMAC of the input keying material under the salt (HL zero bytes when empty).
            Bytes key = salt;
            // HMAC pads a short key with zero bytes up to the block size, so this key of 20 or 32
            // zero bytes is equivalent to an empty one. Writing it out follows the RFC's wording
            // and hands ComputeHmac a key that is not empty.
            if (key.empty())
                key.assign(crypto::DigestSize(r.Get("Hash") == "SHA-1" ? crypto::HashSha1 : crypto::HashSha256), 0);
            // Checking PRK on its own tells an error in the extract step from one in the expand
            // step, since OKM depends on both.
            const core::Array<uint8_t> prk = crypto::ComputeHmac(
                r.Get("Hash") == "SHA-1" ? crypto::HashSha1 : crypto::HashSha256, key.data(), key.size(), ikm.data(),
                ikm.size());
            tally.Check(Same(prk, r.Hex("PRK")), "PRK of COUNT = " + r.Get("COUNT"));
        }
        tally.Print();
    }
}

TEST(PublishedVectors, Pbkdf2)
{
    const char* const name = "KDF/rfc-6070-PBKDF2-SHA1.txt";
    LOAD_VECTORS(records, name);
    const char* const longRuns = std::getenv("VESKARIND_CRYPTO_VECTORS_LONG");
    // The value has to be exactly "1". The null test comes first because getenv returns null for a
    // variable that is not set.
    const bool runLong = longRuns != nullptr && std::strcmp(longRuns, "1") == 0;
    Tally tally{name};
    uint64_t skipped = 0;
    for (const Record& r : records)
    {
        if (!r.Has("DERIVED_KEY"))
            continue;
        const uint64_t iterations = r.Number("ITERATIONS");
        // A case of 4,096 iterations runs, one of 16,777,216 is left out. Cases left out do not
        // enter the tally, so they count neither as passed nor as failed and are reported in a
        // line of their own.
        if (iterations > 1000000 && !runLong)
        {
            ++skipped;
            continue;
        }
        // The file writes NUL bytes as "\0".
        auto unescape = [](std::string text) {
            // Backslash and zero, two characters, become one NUL byte: "pass\0word" has 10
            // characters in the file and gives a password of 9 bytes. The count-and-character form
            // of replace is needed because a string literal would end at the NUL.
            for (size_t at; (at = text.find("\\0")) != std::string::npos;)
                text.replace(at, 2, 1, '\0');
            return text;
        };
        const std::string password = unescape(r.Get("PASSWORD")), salt = unescape(r.Get("SALT"));
        core::Array<uint8_t> key;
        // Password and salt go in with their sizes, since either may hold a NUL byte in the middle
        // that would cut a C string short.
        crypto::Pbkdf2Sha1(key, password.data(), password.size(), salt.data(), salt.size(), uint32_t(iterations),
                           r.Number("LENGTH"));
        tally.Check(Same(key, r.Hex("DERIVED_KEY")), "COUNT = " + r.Get("COUNT"));
    }
    tally.Print();
    if (skipped != 0)
        std::printf("(%llu case of over 1,000,000 iterations left out: VESKARIND_CRYPTO_VECTORS_LONG=1 runs it)\n",
                    static_cast<unsigned long long>(skipped));
}

// ---- AES

namespace
{
    // Five sets in three key sizes make 15 names, such as "ciphers/AES/ECB/ECBGFSbox128.rsp". The
    // mode serves both as the folder and as the start of the file name.
    std::vector<std::string> AesKatFiles(const char* mode)
    {
        std::vector<std::string> names;
        for (const char* set : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
            for (const char* bits : {"128", "192", "256"})
                names.push_back(std::string("ciphers/AES/") + mode + "/" + mode + set + bits + ".rsp");
        return names;
    }

    // CBC over whole blocks without padding, through the mode functions: the
    // padded encryption's leading bytes, and the decryption of the ciphertext
    // with one more block that holds a full block of padding.
    bool CbcEncryptMatches(const Bytes& key, const Bytes& iv, const Bytes& plain, const Bytes& cipher)
    {
        const core::Array<uint8_t> out = crypto::AesCbcEncrypt(ToArray(key), iv.data(), plain.data(), plain.size());
        // Plaintext of whole blocks gains a full block of padding: 16 bytes in, 32 bytes out. The
        // vectors have no such block, so the total length is checked but only the published bytes
        // are compared.
        return out.Count() == plain.size() + 16 && std::memcmp(out.Data(), cipher.data(), cipher.size()) == 0;
    }

    bool CbcDecryptMatches(const Bytes& key, const Bytes& iv, const Bytes& cipher, const Bytes& plain)
    {
        // AesCbcDecrypt expects padding that the published ciphertext does not have. One is built
        // here under the same key and added, so that the decryption strips it again and leaves the
        // published plaintext.
        Bytes padded = cipher;
        uint8_t block[16];
        // CBC chains each block to the ciphertext block before it; for an added block that is the
        // last published one, or the IV when there is none.
        const uint8_t* previous = cipher.empty() ? iv.data() : cipher.data() + cipher.size() - 16;
        // A full block of padding is 16 bytes of value 16. Each is combined with the chaining byte
        // before encryption, so 0xA5 gives 0x10 ^ 0xA5 = 0xB5, and decryption turns it back into
        // 16.
        for (int i = 0; i < 16; ++i)
            block[i] = uint8_t(16 ^ previous[i]);
        crypto::AesCipher aes;
        aes.SetUp(key.data(), key.size());
        aes.EncryptBlock(block);
        padded.insert(padded.end(), block, block + 16);
        core::Array<uint8_t> out;
        return crypto::AesCbcDecrypt(ToArray(key), iv.data(), padded.data(), padded.size(), out) && Same(out, plain);
    }
}

TEST(PublishedVectors, AesEcb)
{
    ForEachAesForm([](const char* form) {
        for (const std::string& name : AesKatFiles("ECB"))
        {
            // Inside the lambda the skip returns from the lambda alone: the remaining files are
            // left out for this form, and ForEachAesForm goes on to the next form.
            LOAD_VECTORS(records, name);
            Tally tally{name};
            for (const Record& r : records)
            {
                if (!r.Has("KEY"))
                    continue;
                const Bytes key = r.Hex("KEY");
                // The bare headers "[ENCRYPT]" and "[DECRYPT]" divide the file, and the direction
                // of a case is known from them alone.
                const bool encrypt = r.section == "ENCRYPT";
                Bytes data = r.Hex(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
                crypto::AesCipher aes;
                aes.SetUp(key.data(), key.size());
                // ECB has no chaining, so the blocks are transformed one by one in place. The loop
                // is needed for the records that hold more than one block.
                for (size_t at = 0; at + 16 <= data.size(); at += 16)
                {
                    if (encrypt)
                        aes.EncryptBlock(data.data() + at);
                    else
                        aes.DecryptBlock(data.data() + at);
                }
                tally.Check(data == r.Hex(encrypt ? "CIPHERTEXT" : "PLAINTEXT"),
                            r.section + " COUNT = " + r.Get("COUNT"));
            }
            tally.Print(form);
        }
    });
}

TEST(PublishedVectors, AesCbc)
{
    ForEachAesForm([](const char* form) {
        for (const std::string& name : AesKatFiles("CBC"))
        {
            LOAD_VECTORS(records, name);
            Tally tally{name};
            for (const Record& r : records)
            {
                if (!r.Has("KEY"))
                    continue;
                const Bytes key = r.Hex("KEY"), iv = r.Hex("IV");
                const Bytes plain = r.Hex("PLAINTEXT"), cipher = r.Hex("CIPHERTEXT");
                // Each section exercises its own direction, with the published input of that
                // direction as the input and the published output as the expected result.
                const bool ok = r.section == "ENCRYPT" ? CbcEncryptMatches(key, iv, plain, cipher)
                                                       : CbcDecryptMatches(key, iv, cipher, plain);
                tally.Check(ok, r.section + " COUNT = " + r.Get("COUNT"));
            }
            tally.Print(form);
        }
    });
}

TEST(PublishedVectors, AesCtr)
{
    ForEachAesForm([](const char* form) {
        for (const char* name : {"ciphers/AES/CTR/aes-128-ctr.txt", "ciphers/AES/CTR/aes-192-ctr.txt",
                                 "ciphers/AES/CTR/aes-256-ctr.txt"})
        {
            LOAD_VECTORS(records, name);
            Tally tally{name};
            for (const Record& r : records)
            {
                if (!r.Has("KEY"))
                    continue;
                // RFC 3686's counter block: nonce, IV, then a 32-bit block counter.
                const Bytes key = r.Hex("KEY"), counter = r.Hex("IV");
                const Bytes plain = r.Hex("PLAINTEXT"), cipher = r.Hex("CIPHERTEXT");
                core::Array<uint8_t> out, back;
                // Encryption and decryption are the same operation in CTR mode, so both directions
                // go through one function. The second call starts again from the published counter
                // block, which is const and unchanged by the first.
                const bool ok =
                    crypto::AesCtrCrypt(ToArray(key), counter.data(), 32, plain.data(), plain.size(), out) &&
                    Same(out, cipher) &&
                    crypto::AesCtrCrypt(ToArray(key), counter.data(), 32, cipher.data(), cipher.size(), back) &&
                    Same(back, plain);
                tally.Check(ok, "COUNT = " + r.Get("COUNT"));
            }
            tally.Print(form);
        }
    });
}

TEST(PublishedVectors, AesGcm)
{
    ForEachAesForm([](const char* form) {
        for (const char* bits : {"128", "192", "256"})
        {
            for (const char* kind : {"gcmEncryptExtIV", "gcmDecrypt"})
            {
                const std::string name = std::string("ciphers/AES/GCM/") + kind + bits + ".rsp";
                LOAD_VECTORS(records, name);
                Tally tally{name};
                for (const Record& r : records)
                {
                    if (!r.Has("Key"))
                        continue;
                    const Bytes key = r.Hex("Key"), iv = r.Hex("IV"), aad = r.Hex("AAD");
                    const Bytes plain = r.Hex("PT"), tag = r.Hex("Tag");
                    // Header lengths are in bits and the functions take bytes: "[Taglen = 96]"
                    // gives 12.
                    const uint32_t tagLength = uint32_t(r.Attribute("Taglen") / 8);
                    Bytes sealed = r.Hex("CT");
                    // The file lists ciphertext and tag apart, while AesGcmDecrypt takes them as
                    // one buffer with the tag at the end and AesGcmEncrypt returns that same
                    // layout. The joined buffer thus serves as input here and as expected output
                    // below.
                    sealed.insert(sealed.end(), tag.begin(), tag.end());
                    core::Array<uint8_t> opened;
                    const bool open = crypto::AesGcmDecrypt(ToArray(key), iv.data(), iv.size(), aad.data(), aad.size(),
                                                            sealed.data(), sealed.size(), tagLength, opened);
                    bool ok;
                    // A refused message must also leave the output empty, so that no plaintext of
                    // an unauthenticated message reaches the caller.
                    if (r.fail)
                        ok = !open && opened.Count() == 0;
                    else
                    {
                        ok = open && Same(opened, plain);
                        // The fourth letter tells the two kinds of file apart: "gcmEncryptExtIV"
                        // has an E there and "gcmDecrypt" a D. Cases from the encryption files are
                        // opened and also sealed again with the published IV, which makes the
                        // result repeatable.
                        if (kind[3] == 'E')
                            ok = ok && Same(crypto::AesGcmEncrypt(ToArray(key), iv.data(), iv.size(), aad.data(),
                                                                  aad.size(), plain.data(), plain.size(), tagLength),
                                            sealed);
                    }
                    tally.Check(ok, "[IVlen = " + std::to_string(r.Attribute("IVlen")) + "] [PTlen = " +
                                        std::to_string(r.Attribute("PTlen")) + "] [Taglen = " +
                                        std::to_string(r.Attribute("Taglen")) + "] Count = " + r.Get("Count"));
                }
                tally.Print(form);
            }
        }
    });
}

TEST(PublishedVectors, AesKeyWrap)
{
    ForEachAesForm([](const char* form) {
        for (const char* bits : {"128", "192", "256"})
        {
            for (const char* kind : {"KW_AE_", "KW_AD_"})
            {
                const std::string name = std::string("keywrap/kwtestvectors/") + kind + bits + ".txt";
                LOAD_VECTORS(records, name);
                Tally tally{name};
                for (const Record& r : records)
                {
                    if (!r.Has("K"))
                        continue;
                    const core::Array<uint8_t> key = ToArray(r.Hex("K"));
                    const Bytes wrapped = r.Hex("C"), plain = r.Hex("P");
                    core::Array<uint8_t> out, back;
                    const bool open = crypto::AesKeyUnwrap(key, wrapped.data(), wrapped.size(), back);
                    bool ok;
                    // A case marked FAIL passes when the unwrap is refused; it has no plaintext to
                    // compare.
                    if (r.fail)
                        ok = !open;
                    else
                    {
                        ok = open && Same(back, plain);
                        if (kind[3] == 'E')
                            ok = ok && crypto::AesKeyWrap(key, plain.data(), plain.size(), out) && Same(out, wrapped);
                    }
                    // The attribute's name holds a space, which the parser keeps because it trims
                    // only the ends.
                    tally.Check(ok, "[PLAINTEXT LENGTH = " + std::to_string(r.Attribute("PLAINTEXT LENGTH")) +
                                        "] COUNT = " + r.Get("COUNT"));
                }
                tally.Print(form);
            }
        }
    });
}

// ---- EC

namespace
{
    // The index of a NIST curve name, or -1 for the curves Web Crypto does not have.
    int32_t CurveOf(const std::string& name)
    {
        // The numbers are the curve indices GetNamedCurve and the EC functions take. The match is
        // exact, and callers leave out the records for which this gives -1.
        if (name == "P-256")
            return 0;
        if (name == "P-384")
            return 1;
        if (name == "P-521")
            return 2;
        return -1;
    }

    // The spelling with and without the dash is accepted. The whole name has to match, so
    // "SHA-512/256" does not pass for SHA-512 and gives -1, which makes the callers leave the
    // record out.
    int32_t HashOf(const std::string& name)
    {
        if (name == "SHA-1" || name == "SHA1")
            return crypto::HashSha1;
        if (name == "SHA-256" || name == "SHA256")
            return crypto::HashSha256;
        if (name == "SHA-384" || name == "SHA384")
            return crypto::HashSha384;
        if (name == "SHA-512" || name == "SHA512")
            return crypto::HashSha512;
        return -1;  // SHA-224 and the truncated SHA-512 forms, which Web Crypto does not have
    }

    // 04 || x || y from hexadecimal coordinates; false when one does not fit.
    bool Point(int32_t curve, const std::string& x, const std::string& y, Bytes& out)
    {
        // Both coordinates take the full width of the curve's field, 32 bytes for P-256 and 66 for
        // P-521, so that the boundary between x and y is fixed. The points are then 65 and 133
        // bytes long.
        const uint64_t l = crypto::GetNamedCurve(curve).byteLength;
        Bytes bx, by;
        if (!FixedLengthBytes(x, l, bx) || !FixedLengthBytes(y, l, by))
            return false;
        // The output is written only after both coordinates fit, so a failed call leaves it as it
        // was.
        out = {0x04};
        out.insert(out.end(), bx.begin(), bx.end());
        out.insert(out.end(), by.begin(), by.end());
        return true;
    }

    // Three things have to hold: the coordinates fit the curve, the decoder accepts the point, and
    // it gives back the same uncompressed bytes. A failure of one of them counts as a refusal,
    // which is what the invalid points of the PKV file expect.
    bool Decodes(int32_t curve, const std::string& x, const std::string& y)
    {
        Bytes point;
        core::Array<uint8_t> decoded;
        return Point(curve, x, y, point) && crypto::DecodePublicPoint(curve, point.data(), point.size(), decoded) &&
               Same(decoded, point);
    }

    const char* const EcdsaFolder = "asymmetric/ECDSA/FIPS_186-3/";
}

TEST(PublishedVectors, EcdsaSigVer)
{
    const std::string name = std::string(EcdsaFolder) + "SigVer.rsp";
    LOAD_VECTORS(records, name);
    Tally tally{name};
    for (const Record& r : records)
    {
        // "P-256,SHA-256" has its comma at 5, which gives "P-256" and "SHA-256". Without a comma
        // the whole section is tried as a curve, the hash becomes -1 and the record is left out.
        const size_t comma = r.section.find(',');
        const int32_t curve = CurveOf(r.section.substr(0, comma));
        const int32_t hash = comma == std::string::npos ? -1 : HashOf(r.section.substr(comma + 1));
        if (curve < 0 || hash < 0 || !r.Has("Msg"))
            continue;
        const uint64_t l = crypto::GetNamedCurve(curve).byteLength;
        const Bytes msg = r.Hex("Msg");
        const core::Array<uint8_t> digest = crypto::ComputeDigest(hash, msg.data(), msg.size());
        Bytes point, rs, s;
        // A key coordinate, R or S that does not fit its width makes the signature invalid and is
        // compared with the expected result like a failed verification, not reported as an error
        // of the test.
        bool valid = Point(curve, r.Get("Qx"), r.Get("Qy"), point) && FixedLengthBytes(r.Get("R"), l, rs) &&
                     FixedLengthBytes(r.Get("S"), l, s);
        if (valid)
        {
            // EcdsaVerify takes the signature as R followed by S at fixed width, 64 bytes for
            // P-256.
            rs.insert(rs.end(), s.begin(), s.end());
            valid = crypto::EcdsaVerify(curve, point.data(), point.size(), digest.Data(), digest.Count(), rs.data(),
                                        rs.size());
        }
        // Only the first letter of Result decides, because the file may put a reason behind it.
        // rfind with position 0 looks at the start of the text and nowhere else.
        const bool expected = r.Get("Result").rfind("P", 0) == 0;
        tally.Check(valid == expected,
                    "[" + r.section + "] " + r.Get("Result") + " Msg = " + r.Get("Msg").substr(0, 16));
    }
    tally.Print();
}

TEST(PublishedVectors, EcdsaPkv)
{
    const std::string name = std::string(EcdsaFolder) + "PKV.rsp";
    LOAD_VECTORS(records, name);
    Tally tally{name};
    for (const Record& r : records)
    {
        const int32_t curve = CurveOf(r.section);
        if (curve < 0 || !r.Has("Qx"))
            continue;
        const bool expected = r.Get("Result").rfind("P", 0) == 0;
        bool ok = Decodes(curve, r.Get("Qx"), r.Get("Qy")) == expected;
        // An invalid point is done once it has been refused; the compressed form is tried for the
        // valid ones only.
        if (ok && expected)
        {
            // The compressed form of a valid point decodes to the same point.
            Bytes point;
            Point(curve, r.Get("Qx"), r.Get("Qy"), point);
            const uint64_t l = crypto::GetNamedCurve(curve).byteLength;
            // The leading byte and x are kept and y is dropped, which leaves 33 bytes for P-256.
            Bytes compressed(point.begin(), point.begin() + long(1 + l));
            // The prefix is 2 for an even y and 3 for an odd one. The coordinates are big-endian,
            // so the last byte of the point holds y's lowest bit: a last byte of 0x37 is odd and
            // gives 3. The decoder has to recover the dropped y from x and this bit.
            compressed[0] = uint8_t(2 + (point.back() & 1));
            core::Array<uint8_t> decoded;
            ok = crypto::DecodePublicPoint(curve, compressed.data(), compressed.size(), decoded) &&
                 Same(decoded, point);
        }
        tally.Check(ok, "[" + r.section + "] " + r.Get("Result") + " Qx = " + r.Get("Qx"));
    }
    tally.Print();
}

TEST(PublishedVectors, EcdsaKeyPair)
{
    const std::string name = std::string(EcdsaFolder) + "KeyPair.rsp";
    LOAD_VECTORS(records, name);
    Tally tally{name};
    for (const Record& r : records)
    {
        // "[P-256]" then "[B.4.2 Key Pair Generation by Testing Candidates]".
        const int32_t curve = CurveOf(r.group);
        if (curve < 0 || !r.Has("d"))
            continue;
        Bytes d, point;
        core::Array<uint8_t> derived;
        // The public key is computed from the private one and must equal the published point byte
        // for byte. Both d and the coordinates are first brought to the curve's width, which the
        // comparison depends on.
        const bool ok = FixedLengthBytes(r.Get("d"), crypto::GetNamedCurve(curve).byteLength, d) &&
                        Point(curve, r.Get("Qx"), r.Get("Qy"), point) &&
                        crypto::DerivePublicKey(curve, d.data(), d.size(), derived) && Same(derived, point);
        tally.Check(ok, "[" + r.section + "] d = " + r.Get("d"));
    }
    tally.Print();
}

TEST(PublishedVectors, EcdsaSignsWhatTheVectorsVerify)
{
    // SigGen's published signatures verify, and its keys sign its messages with our random nonces: each
    // such signature verifies and fails on a changed message.
    const std::string name = std::string(EcdsaFolder) + "SigGen.txt";
    LOAD_VECTORS(records, name);
    Tally tally{name};
    for (const Record& r : records)
    {
        const size_t comma = r.section.find(',');
        const int32_t curve = CurveOf(r.section.substr(0, comma));
        const int32_t hash = comma == std::string::npos ? -1 : HashOf(r.section.substr(comma + 1));
        if (curve < 0 || hash < 0 || !r.Has("Msg") || !r.Has("d"))
            continue;
        Bytes d, point;
        FixedLengthBytes(r.Get("d"), crypto::GetNamedCurve(curve).byteLength, d);
        Point(curve, r.Get("Qx"), r.Get("Qy"), point);
        Bytes msg = r.Hex("Msg");
        const core::Array<uint8_t> digest = crypto::ComputeDigest(hash, msg.data(), msg.size());
        // The published signature verifies too.
        Bytes published, s;
        const uint64_t l = crypto::GetNamedCurve(curve).byteLength;
        bool ok = FixedLengthBytes(r.Get("R"), l, published) && FixedLengthBytes(r.Get("S"), l, s);
        published.insert(published.end(), s.begin(), s.end());
        ok = ok && crypto::EcdsaVerify(curve, point.data(), point.size(), digest.Data(), digest.Count(),
                                       published.data(), published.size());
        core::Array<uint8_t> signature;
        // A random nonce makes each signature different, so the result cannot be compared with the
        // published R and S. It is verified under the published public key instead, which also
        // ties d to that point.
        ok = ok && crypto::EcdsaSign(curve, d.data(), d.size(), digest.Data(), digest.Count(), signature) &&
                  crypto::EcdsaVerify(curve, point.data(), point.size(), digest.Data(), digest.Count(),
                                      signature.Data(), signature.Count());
        // Changing one bit comes after the digest was taken, so digest still belongs to the
        // original message and other to the changed one. The signature just made must not verify
        // for the second.
        msg[0] ^= 1;
        const core::Array<uint8_t> other = crypto::ComputeDigest(hash, msg.data(), msg.size());
        ok = ok && !crypto::EcdsaVerify(curve, point.data(), point.size(), other.Data(), other.Count(),
                                        signature.Data(), signature.Count());
        tally.Check(ok, "[" + r.section + "] d = " + r.Get("d"));
    }
    tally.Print();
}

TEST(PublishedVectors, EcdhZzOnly)
{
    // Each party's files: a valid case reproduces Z; an invalid one is caught by the check that its change
    // defeats (the peer's point, the key pair's consistency, or Z itself).
    for (const char* role : {"init", "resp"})
    {
        const std::string name = std::string("asymmetric/ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_") + role +
                                 ".fax";
        LOAD_VECTORS(records, name);
        Tally tally{name};
        for (const Record& r : records)
        {
            // "[EC - SHA256]": the parameter set names the curve, P-256, P-384 and P-521 for EC, ED and EE.
            const std::string set = r.section.substr(0, 2);
            const int32_t curve = set == "EC" ? 0 : set == "ED" ? 1 : set == "EE" ? 2 : -1;
            if (curve < 0 || !r.Has("dsIUT"))
                continue;
            const uint64_t l = crypto::GetNamedCurve(curve).byteLength;
            Bytes d, peer, own, z;
            core::Array<uint8_t> peerPoint, derived, secret;
            // Decoding fills peerPoint, the form the key agreement below works on, and refuses a
            // peer point that is not valid for the curve.
            const bool peerValid = Point(curve, r.Get("QsCAVSx"), r.Get("QsCAVSy"), peer) &&
                                   crypto::DecodePublicPoint(curve, peer.data(), peer.size(), peerPoint);
            // The party's own public key is derived again from its private key, which catches a
            // case where the published pair does not belong together even though the shared secret
            // alone would come out right.
            const bool pairValid = FixedLengthBytes(r.Get("dsIUT"), l, d) && Point(curve, r.Get("QsIUTx"), r.Get("QsIUTy"), own) &&
                                   crypto::DerivePublicKey(curve, d.data(), d.size(), derived) && Same(derived, own);
            // peerValid is tested first because peerPoint holds a usable point only then. The
            // secret is compared with Z at the full width of the curve, so leading zero bytes
            // count.
            const bool agreed = peerValid && FixedLengthBytes(r.Get("dsIUT"), l, d) &&
                                crypto::EcdhSharedSecret(curve, d.data(), d.size(), peerPoint.Data(),
                                                         peerPoint.Count(), secret) &&
                                FixedLengthBytes(r.Get("Z"), l, z) && Same(secret, z);
            const bool expected = r.Get("Result").rfind("P", 0) == 0;
            // A passing case needs all three checks to hold; for a failing one it is enough that
            // one of them does not, whichever it is.
            tally.Check((peerValid && pairValid && agreed) == expected,
                        "[" + r.section + "] COUNT = " + r.Get("COUNT") + " " + r.Get("Result"));
        }
        tally.Print();
    }
}

TEST(PublishedVectors, CompressedPoints)
{
    const char* const name = "asymmetric/EC/compressed_points.txt";
    LOAD_VECTORS(records, name);
    Tally tally{name};
    for (const Record& r : records)
    {
        // This file uses the SECP names for the same three curves, so CurveOf does not apply and
        // the index is chosen here.
        const std::string curveName = r.Get("CURVE");
        const int32_t curve = curveName == "SECP256R1"   ? 0
                              : curveName == "SECP384R1" ? 1
                              : curveName == "SECP521R1" ? 2
                                                         : -1;
        if (curve < 0)
            continue;  // secp256k1, which Web Crypto does not have
        const Bytes compressed = r.Hex("POINT");
        Bytes point;
        core::Array<uint8_t> decoded;
        // The published X and Y are the expected result in uncompressed form, while the decoder is
        // given the compressed POINT alone and has to arrive at the same bytes.
        tally.Check(Point(curve, r.Get("X"), r.Get("Y"), point) &&
                        crypto::DecodePublicPoint(curve, compressed.data(), compressed.size(), decoded) &&
                        Same(decoded, point),
                    "COUNT = " + r.Get("COUNT"));
    }
    tally.Print();
}
}
