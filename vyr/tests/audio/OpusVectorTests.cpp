// The Opus decoder against the RFC 6716 test vectors, read in place from the conformance folder
// (opus/testvectorNN.bit): after every packet the range decoder's final state must equal the one
// the encoder stored, and the samples must match those of Debian's libopus, which a native tool of
// the build (tools/opus-reference-decode.c) writes beside the build at build time. Prints one line
// per file, "PASS|FAIL <file> stereo ranges <equal>/<packets> snr <dB>, mono ..." (the same packets
// decoded to two channels and to one), for tools/run-opus-vectors.
// Files whose failure is expected stand in data/audio/opus-vector-expectations.txt with the reason.

#include "vyr/audio/opus/OpusPacket.h"

#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace opus_vector_tests
{
namespace
{
    using namespace vyr::audio::opus;

    // A file that can't be opened gives an empty vector, not an error. The callers rely on this: a
    // missing reference is recognised by its emptiness.
    std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The caller must have four bytes ready. Each byte is widened before its shift, because a
    // promoted int could not hold a top byte of 128 or more shifted by 24. Bytes 0, 0, 1, 2 give
    // 258.
    uint32_t BigEndian32(const uint8_t* p)
    {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

    // What one decoding pass over a file yields. The range counters judge exactness packet by
    // packet, the samples are kept whole for the comparison with the reference.
    struct VectorResult
    {
        size_t packets = 0;
        size_t rangesEqual = 0;
        // Zero-based packet index; SIZE_MAX means that no difference was met.
        size_t firstRangeDifference = SIZE_MAX;
        // Any SILK-only or hybrid packet: SILK's own upsampler bounds the agreement at 48 kHz.
        bool hasSilk = false;
        std::vector<float> samples;
        std::string error;
    };

    // Decodes a test-vector file packet by packet into interleaved samples of `channels`.
    VectorResult DecodeVector(const std::vector<uint8_t>& file, int32_t channels)
    {
        VectorResult result;
        IdentificationHeader header;
        header.channels = uint32_t(channels);
        header.streamCount = 1;
        // Two channels give one coupled stream, one channel gives none. The same stereo packets
        // are thus mixed down in the second case.
        header.coupledCount = uint32_t(channels - 1);
        header.channelMapping[1] = 1;
        MultistreamDecoder decoder(header);
        // Room for 120 ms in two channels, which also covers the mono pass.
        std::vector<float> frame(5760 * 2);
        size_t at = 0;
        // Each record is a four-byte length, the encoder's four-byte final range and then the
        // packet. Fewer than eight bytes left over end the loop.
        while (at + 8 <= file.size())
        {
            const uint32_t length = BigEndian32(&file[at]);
            const uint32_t range = BigEndian32(&file[at + 4]);
            at += 8;
            // Compared with the bytes remaining, so a huge length from a damaged file is caught
            // before the packet is touched.
            if (length > file.size() - at)
            {
                result.error = "the file is cut short";
                break;
            }
            const uint8_t* packet = &file[at];
            at += length;
            // Stays zero if decoding throws, so a refused packet normally counts as a range
            // difference.
            uint32_t finalRange = 0;
            try
            {
                // An empty packet has no TOC byte to inspect.
                if (length > 0)
                    result.hasSilk = result.hasSilk || DecodeToc(packet[0]).mode != 3;
                const uint32_t n = decoder.Decode(packet, length, frame.data());
                // Decode returns samples per channel, hence the multiplication. A packet that
                // throws adds no samples, and those of later packets then move forward against the
                // reference.
                result.samples.insert(result.samples.end(), frame.begin(), frame.begin() + n * uint32_t(channels));
                finalRange = decoder.FinalRange(0);
            }
            catch (const core::Exception& e)
            {
                const auto message = e.Message();
                // Only the first message is kept, as later errors are often consequences of it.
                // Decoding goes on with the next record.
                if (result.error.empty())
                    result.error = std::string(message.Data(), message.Data() + message.Length());
            }
            if (finalRange == range)
                ++result.rangesEqual;
            else if (result.firstRangeDifference == SIZE_MAX)
                result.firstRangeDifference = result.packets;
            // Refused packets are counted too, so they can't drop out of the comparison with
            // rangesEqual.
            ++result.packets;
        }
        return result;
    }

    // Runs over the longer of the two and takes missing samples as zero, so a wrong length shows
    // up as noise. A signal energy of 1 with noise of 1e-6 gives 60 dB.
    double SignalToNoise(const std::vector<float>& reference, const std::vector<float>& ours)
    {
        double signal = 0;
        double noise = 0;
        const size_t n = std::max(reference.size(), ours.size());
        for (size_t i = 0; i < n; ++i)
        {
            const double r = i < reference.size() ? reference[i] : 0.0;
            const double o = i < ours.size() ? ours[i] : 0.0;
            signal += r * r;
            noise += (r - o) * (r - o);
        }
        // Identical inputs would divide by zero; 200 stands in as a value above both thresholds
        // used below.
        if (noise == 0)
            return 200;
        // The floor keeps the logarithm finite for a silent reference.
        return 10 * std::log10(std::max(signal, 1e-30) / noise);
    }

    // A variable set to nothing counts as unset.
    std::string EnvironmentOr(const char* name, const std::string& otherwise)
    {
        const char* value = std::getenv(name);
        return value != nullptr && *value != 0 ? std::string(value) : otherwise;
    }

    // file name -> reason, from the expectations file.
    std::map<std::string, std::string> ExpectedFailures()
    {
        // Stays empty if the file can't be read, and then no failure is excused. The path is
        // relative, so the working directory matters.
        std::map<std::string, std::string> expected;
        std::ifstream in("data/audio/opus-vector-expectations.txt");
        std::string line;
        while (std::getline(in, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            // Only the first space separates, so the reason may contain more. A line without a
            // space is a name with no reason.
            const size_t space = line.find(' ');
            expected[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        }
        return expected;
    }

    TEST(OpusVectors, EveryVectorDecodesBitExactAndMatchesTheReference)
    {
        const std::string folder = EnvironmentOr("VESKARIND_OPUS_VECTORS_DIR", core::test::ConformancePath("opus"));
        std::vector<std::filesystem::path> files;
        // With an error code the iterator of a missing folder is simply at its end, so the test is
        // skipped instead of throwing.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".bit")
                files.push_back(entry.path());
        if (files.empty())
            GTEST_SKIP() << "skipped: no Opus test vectors in " << folder;
        // Directory order is unspecified; sorting keeps the printed lines comparable between runs.
        std::sort(files.begin(), files.end());
#ifdef OPUS_REFERENCES
        const std::string references = EnvironmentOr("VESKARIND_OPUS_REFERENCES_DIR", OPUS_REFERENCES);
#else
        const std::string references = EnvironmentOr("VESKARIND_OPUS_REFERENCES_DIR", "");
#endif
        const auto expected = ExpectedFailures();
        int passed = 0;
        for (const auto& path : files)
        {
            const std::string name = path.filename().string();
            const std::string stem = path.stem().string();
            const std::vector<uint8_t> file = ReadFile(path);
            // Stereo output, then mono (where a stereo stream is mixed down).
            bool pass = true;
            std::string line;
            for (int32_t channels : {2, 1})
            {
                const VectorResult result = DecodeVector(file, channels);
                // A file without a packet would otherwise pass with 0 equal of 0.
                const bool rangesPass = result.packets > 0 && result.rangesEqual == result.packets;
                // With no reference folder the ranges alone decide. Once a folder is given, a
                // missing reference fails the file.
                bool snrPass = references.empty();
                std::string snrText = "no reference";
                if (!references.empty())
                {
                    // The reference's name carries the channel count: testvector01.bit has
                    // testvector01-2.f32 and testvector01-1.f32.
                    const std::vector<uint8_t> bytes = ReadFile(std::filesystem::path(references) /
                                                                (stem + "-" + std::to_string(channels) + ".f32"));
                    if (!bytes.empty())
                    {
                        // Raw floats in the machine's own byte order; copying them avoids reading
                        // a byte buffer through a float pointer.
                        std::vector<float> reference(bytes.size() / 4);
                        std::memcpy(reference.data(), bytes.data(), reference.size() * 4);
                        const double snr = SignalToNoise(reference, result.samples);
                        // A single SILK or hybrid packet lowers the threshold for the whole file,
                        // since the noise is summed over all samples.
                        snrPass = snr >= (result.hasSilk ? 15.0 : 60.0);
                        char text[64];
                        std::snprintf(text, sizeof(text), "snr %.1f dB", snr);
                        snrText = text;
                    }
                    else
                        snrPass = false;
                }
                // Nothing stops after a stereo failure, so the line still reports mono.
                pass = pass && rangesPass && snrPass;
                char text[256];
                std::snprintf(text, sizeof(text), "%s%s ranges %zu/%zu %s", line.empty() ? "" : ", ",
                              channels == 2 ? "stereo" : "mono", result.rangesEqual, result.packets, snrText.c_str());
                line += text;
                if (!result.error.empty())
                    line += " (first error: " + result.error + ")";
                if (!rangesPass && result.firstRangeDifference != SIZE_MAX)
                    line += " (first range difference at packet " + std::to_string(result.firstRangeDifference) + ")";
            }
            std::printf("%s %s %s\n", pass ? "PASS" : "FAIL", name.c_str(), line.c_str());
            // Keeps the lines of finished files visible should a later one crash the process.
            std::fflush(stdout);
            passed += pass ? 1 : 0;
            // A listed file that fails raises no test failure, and one that passes only prints a
            // note to say the list is out of date.
            const auto known = expected.find(name);
            if (known == expected.end())
                EXPECT_TRUE(pass) << name << " fails";
            else if (pass)
                std::printf("  %s passes though it is listed as an expected failure\n", name.c_str());
        }
        std::printf("opus vectors: %d of %zu files pass\n", passed, files.size());
    }

    // Seeded mutations of the vectors' packets (bytes changed, packets cut short or run on): each
    // gets an answer, a clear error or samples, and the decoder goes on with the next packet.
    TEST(OpusVectors, MutatedPacketsGetAnAnswer)
    {
        const std::string folder = EnvironmentOr("VESKARIND_OPUS_VECTORS_DIR", core::test::ConformancePath("opus"));
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".bit")
                files.push_back(entry.path());
        if (files.empty())
            GTEST_SKIP() << "skipped: no Opus test vectors in " << folder;
        std::sort(files.begin(), files.end());
        // The fixed seed and the sorted files make the mutations repeatable. One sequence serves
        // all files, so adding a file changes the mutations of those after it.
        core::test::SeededRandom random{0xB17F11E5};
        IdentificationHeader header;
        header.channels = 2;
        header.streamCount = 1;
        header.coupledCount = 1;
        header.channelMapping[1] = 1;
        std::vector<float> out(5760 * 2);
        int refused = 0, decoded = 0;
        for (const auto& path : files)
        {
            const std::vector<uint8_t> file = ReadFile(path);
            // One decoder per file, so damaged packets leave their state for the packets that
            // follow.
            MultistreamDecoder decoder(header);
            size_t at = 0;
            int packet = 0;
            // At most 300 packets of each file, which bounds the running time.
            while (at + 8 <= file.size() && packet < 300)
            {
                const uint32_t length = BigEndian32(&file[at]);
                at += 8;
                if (length > file.size() - at)
                    break;
                std::vector<uint8_t> bytes(file.begin() + long(at), file.begin() + long(at + length));
                at += length;
                ++packet;
                // The default case leaves the packet intact, so good packets also meet a decoder
                // that has just handled damaged ones.
                switch (random.Below(4))
                {
                case 0:
                    // The bound is drawn anew on every pass: the first change is certain, the
                    // second has five chances in six, and six is the most possible. Xor with 1 to
                    // 255 can't leave the byte as it was. The emptiness check comes before an
                    // index is drawn.
                    for (size_t f = 0; f < 1 + random.Below(6) && !bytes.empty(); ++f)
                        bytes[random.Below(bytes.size())] ^= uint8_t(1 + random.Below(255));
                    break;
                case 1:
                    // The new length runs from zero up to the full size, so both an empty and an
                    // unchanged packet can occur.
                    bytes.resize(random.Below(bytes.size() + 1));
                    break;
                case 2:
                    // Appends 1 to 40 bytes, all of one random value.
                    bytes.resize(bytes.size() + 1 + random.Below(40), uint8_t(random.Next()));
                    break;
                default:
                    break;
                }
                try
                {
                    const uint32_t n = decoder.Decode(bytes.data(), bytes.size(), out.data());
                    // Must come before the loop, which would read past the buffer if n were
                    // larger.
                    ASSERT_LE(n, 5760u);
                    for (uint32_t i = 0; i < n * 2; ++i)
                        ASSERT_TRUE(std::isfinite(out[i])) << path.filename().string() << " packet " << packet;
                    ++decoded;
                }
                catch (const core::Exception&)
                {
                    ++refused;
                    // Conceals 20 ms in place of the refused packet, so concealment too runs on
                    // whatever state the refusal left. An exception here is not caught and fails
                    // the test.
                    decoder.Conceal(960, out.data());
                }
            }
        }
        // Both outcomes must occur, or the mutations would have exercised only one path.
        EXPECT_GT(decoded, 0);
        EXPECT_GT(refused, 0);
    }
}
}
