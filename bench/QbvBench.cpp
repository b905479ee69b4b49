// Reading files out of QBV packages against reading the same bytes from a native folder, through
// the framework's file systems (QBVFileSystem and NativeFileSystem) in 64 KiB reads: stored,
// enciphered, deflate and Brotli entries. The compressed entries are also set against their
// decoder alone over the same compressed bytes in memory, which shows what the entry streams add.
// The files sit in a folder of the temporary folder, written once and read warm from the cache.
// Run on demand: tools/wine-run build/bench/veskarind_bench.exe [--quick] qbv
#include "bench/Bench.h"

#include "vyr/foundation/NativeFileSystem.h"
#include "vyr/foundation/qbv/Package.h"
#include "vyr/foundation/qbv/QBVFileSystem.h"

#include "core/CRC.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/MemoryStream.h"
#include "core/PathName.h"
#include "core/Windows.h"
#include "core/brotli/BrotliDecoder.h"
#include "core/deflate/Deflater.h"
#include "core/deflate/Inflater.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using bench::g_sink;
    using bench::Random64;
    using bench::Report;
    using bench::Seconds;
    using Bytes = std::vector<uint8_t>;
    namespace qbv = vyr::foundation::qbv;

    // Serves both as the buffer size of ReadAll and as the output room given to the decoders on
    // each call, so a package read and its decoder alone deliver their data in pieces of at most
    // the same size.
    constexpr size_t ReadSize = 65536;

    // RunQbv gives this key to the packages it writes and to the file system that opens
    // enciphered.qbv; the two must stay the same for the entries to be read back. The bytes only
    // need to be fixed, as they protect nothing but generated data.
    const uint8_t Key[qbv::KeySize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                       17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

    // Text, pixel-like rows and binary records, as files of a program's assets would be.
    Bytes MakeFile(size_t size, uint64_t& state)
    {
        static const char* const words[] = {"the ", "shader ", "float4 ", "return ", "colour ", "theme ",
                                            "{\n", "}\n", "= ", "; ", "0.5, ", "\"Name\" ", "texture "};
        Bytes out;
        out.reserve(size);
        while (out.size() < size)
        {
            // One draw picks the form of the next block: a remainder of 0 gives 64 bytes rising by
            // 3 with noise in the low values (the last is 63 * 3 + 0..3 = 189..192, so it fits a
            // byte), and the other two remainders give a run of 24 words. The mix leaves the
            // compressors both repeats and noise to work on.
            const uint64_t r = Random64(state);
            if (r % 3 == 0)
                for (int i = 0; i < 64; ++i)
                    out.push_back(static_cast<uint8_t>(i * 3 + (Random64(state) & 3)));
            else
                for (int i = 0; i < 24; ++i)
                {
                    const char* w = words[Random64(state) % (sizeof words / sizeof words[0])];
                    while (*w != 0)
                        out.push_back(static_cast<uint8_t>(*w++));
                }
        }
        // The loop checks the size only between blocks, so the last block may run past it; the cut
        // makes each file exactly as long as asked, which the MiB figures in RunQbv rely on.
        out.resize(size);
        return out;
    }

    // RunQbv takes an empty result to mean that the sample was not found.
    Bytes ReadSample(const char* name)
    {
        return bench::ReadSourceFile((std::string("core/tests/data/brotli/") + name).c_str());
    }

    void WriteFile(const core::PathName& path, const Bytes& bytes)
    {
        core::FileStream file(path, core::FileMode::Write | core::FileMode::Truncate);
        file.WriteAll(bytes.data(), bytes.size());
    }

    // The result is used twice, as the packed entry in deflate.qbv and as the input of InflateAll,
    // so both sides of that comparison decode the same bytes.
    Bytes Deflate(const Bytes& bytes)
    {
        core::MemoryStream out;
        core::deflate::Deflater deflater;
        uint8_t buffer[4096];
        deflater.Write(out, bytes.data(), bytes.size(), buffer, sizeof buffer);
        deflater.Finish(out, buffer, sizeof buffer);
        return Bytes(out.Data(), out.Data() + out.Length());
    }

    // Reads every listed file through the file system; returns the bytes read.
    uint64_t ReadAll(vyr::foundation::FileSystem& fs, const std::vector<std::string>& names)
    {
        // Static, so only the first call pays for allocating and clearing the buffer.
        static std::vector<uint8_t> buffer(ReadSize);
        uint64_t total = 0;
        for (const std::string& name : names)
        {
            core::Ptr<core::Stream> stream =
                fs.OpenFile(core::PathName(core::StringView(name.data(), name.data() + name.size())), core::FileMode::Read);
            // A read may return less than asked for; only 0 ends the file. Inside the loop n is
            // therefore at least 1 and buffer[n - 1] is valid.
            while (const uint64_t n = stream->ReadSome(buffer.data(), ReadSize))
            {
                total += n;
                // Using a byte of every read keeps the compiler from treating the data as unused.
                g_sink = g_sink + buffer[n - 1];
            }
        }
        return total;
    }

    // The decoder alone over compressed bytes in memory. With step set, it is fed as an entry
    // stream feeds it (4 KiB of input at a time) and the output's CRC-32 is taken, as the entry
    // stream does; what remains between that and the package is the reading of the file.
    uint64_t InflateAll(const std::vector<Bytes>& compressed, size_t count, bool step)
    {
        static std::vector<uint8_t> buffer(ReadSize);
        uint64_t total = 0;
        uint32_t crc = core::CRC::Initial;
        for (size_t i = 0; i < count; ++i)
        {
            // The modulo lets a short list be decoded over and over; RunQbv passes as many streams
            // as files, so there each one is decoded once.
            const Bytes& input = compressed[i % compressed.size()];
            // A decoder holds the state of one stream, so each entry starts with a new one. 32768
            // is the largest distance deflate can refer back to.
            core::deflate::Inflater inflater(32768);
            uint64_t at = 0;
            // The end is the decoder's to report, not the input's: with 64 KiB of room per call, a
            // 256 KiB file takes at least four calls, and output can still be pending once all
            // input has been taken.
            while (!inflater.Finish())
            {
                // Both counts work in two directions: they go in as the input on offer and the
                // room for output, and come back as the bytes consumed and produced. Input left
                // over is offered again on the next pass, because at moves on only by what was
                // taken.
                uint64_t taken = input.size() - at, written = ReadSize;
                if (step && taken > 4096)
                    taken = 4096;
                inflater.Decompress(input.data() + at, taken, buffer.data(), written);
                at += taken;
                total += written;
                if (step)
                    crc = core::CRC::Update(crc, buffer.data(), written);
            }
        }
        // Adding the checksum makes the result depend on it, so its cost cannot be optimised away.
        // The sum is meant for g_sink and is not a byte count.
        return total + crc;
    }

    // The same loop as InflateAll, but with one stream decoded count times, since every entry of
    // brotli.qbv holds the same sample.
    uint64_t BrotliAll(const Bytes& input, size_t count, bool step)
    {
        static std::vector<uint8_t> buffer(ReadSize);
        uint64_t total = 0;
        uint32_t crc = core::CRC::Initial;
        for (size_t i = 0; i < count; ++i)
        {
            core::brotli::BrotliDecoder decoder;
            uint64_t at = 0;
            while (!decoder.IsFinished())
            {
                // Once all input is consumed this offers 0 bytes, and the call only fetches output
                // the decoder still holds.
                uint64_t taken = input.size() - at, written = ReadSize;
                if (step && taken > 4096)
                    taken = 4096;
                decoder.Decompress(input.data() + at, taken, buffer.data(), written);
                at += taken;
                total += written;
                if (step)
                    crc = core::CRC::Update(crc, buffer.data(), written);
            }
        }
        return total + crc;
    }

    core::PathName BenchFolder()
    {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        std::string text;
        for (DWORD i = 0; i < length; ++i)
            text.push_back(static_cast<char>(temp[i]));
        // GetTempPathW ends its path with a backslash, so the name can follow directly. The
        // process id keeps runs at the same time out of each other's folders.
        text += "veskarind-qbv-bench-" + std::to_string(GetCurrentProcessId());
        return core::PathName(core::StringView(text.data(), text.data() + text.size()));
    }

    void RunQbv(bool quick)
    {
        const core::PathName folder = BenchFolder();
        core::FileSystem::CreateDirectory(folder);
        const core::PathName native = folder.Join(core::PathName("native"));
        core::FileSystem::CreateDirectory(native);
        // Every file written below is listed here, because RemoveDirectoryW at the end removes
        // only empty folders.
        std::vector<core::PathName> made;

        // Plain files: quick 4 MiB, else 24 MiB, in 256 KiB files.
        const size_t fileCount = quick ? 16 : 96;
        // A fixed seed gives the same files on every run, so sizes and times can be compared
        // between runs.
        uint64_t state = 0x1234567890ABCDEFull;
        std::vector<Bytes> files;
        std::vector<Bytes> deflated;
        std::vector<std::string> names;
        for (size_t i = 0; i < fileCount; ++i)
        {
            files.push_back(MakeFile(256 * 1024, state));
            // Compressed here, ahead of the timed part, so that no measurement includes the
            // deflater.
            deflated.push_back(Deflate(files.back()));
            names.push_back("f" + std::to_string(i) + ".bin");
            const core::PathName path = native.Join(core::PathName(names.back().c_str()));
            WriteFile(path, files.back());
            made.push_back(path);
        }
        // Brotli: the large sample of the decoder's tests, many times over.
        const Bytes large = ReadSample("large.bin");
        const Bytes largeBrotli = ReadSample("large.q11w10.br");
        if (large.empty() || largeBrotli.empty())
        {
            std::printf("qbv: the Brotli samples of core/tests/data/brotli were not found\n");
            return;
        }
        const size_t brotliCount = quick ? 16 : 96;
        std::vector<std::string> brotliNames;
        for (size_t i = 0; i < brotliCount; ++i)
        {
            brotliNames.push_back("b" + std::to_string(i) + ".bin");
            const core::PathName path = native.Join(core::PathName(brotliNames.back().c_str()));
            WriteFile(path, large);
            made.push_back(path);
        }

        struct Kind
        {
            const char* file;
            uint8_t compression;
            uint8_t encryption;
        } kinds[] = {{"stored.qbv", qbv::CompressionStored, qbv::EncryptionNone},
                     {"enciphered.qbv", qbv::CompressionStored, qbv::EncryptionChaCha20},
                     {"deflate.qbv", qbv::CompressionDeflate, qbv::EncryptionNone},
                     {"brotli.qbv", qbv::CompressionBrotli, qbv::EncryptionNone}};
        for (const Kind& kind : kinds)
        {
            const core::PathName path = folder.Join(core::PathName(kind.file));
            made.push_back(path);
            // Declared before the package, so it is destroyed after it and outlives every use the
            // package makes of it. Both are gone at the end of each pass, before the file systems
            // below open the finished files.
            core::FileStream stream(path, core::FileMode::Read | core::FileMode::Write | core::FileMode::Truncate);
            qbv::Package package;
            package.SetKey(Key);
            package.Create(stream, 12, 99);
            if (kind.compression == qbv::CompressionBrotli)
            {
                // These bytes are already compressed and go in as they are, while AddFile further
                // down is handed the plain contents.
                for (const std::string& name : brotliNames)
                    package.AddPackedFile(core::StringView(name.data(), name.data() + name.size()), kind.compression,
                                          kind.encryption, largeBrotli.data(), largeBrotli.size());
            }
            else if (kind.compression == qbv::CompressionDeflate)
            {
                for (size_t i = 0; i < fileCount; ++i)
                    package.AddPackedFile(core::StringView(names[i].data(), names[i].data() + names[i].size()),
                                          kind.compression, kind.encryption, deflated[i].data(), deflated[i].size());
            }
            else
            {
                for (size_t i = 0; i < fileCount; ++i)
                    package.AddFile(core::StringView(names[i].data(), names[i].data() + names[i].size()),
                                    files[i].data(), files[i].size(), kind.compression, kind.encryption);
            }
            package.Commit();
        }

        {
            // The inner block ends the lifetime of the file systems before the files under them
            // are deleted.
            vyr::foundation::NativeFileSystem folderFs(native);
            vyr::foundation::QBVFileSystem stored(folder.Join(core::PathName("stored.qbv")), nullptr);
            vyr::foundation::QBVFileSystem enciphered(folder.Join(core::PathName("enciphered.qbv")), Key);
            vyr::foundation::QBVFileSystem deflate(folder.Join(core::PathName("deflate.qbv")), nullptr);
            vyr::foundation::QBVFileSystem brotli(folder.Join(core::PathName("brotli.qbv")), nullptr);

            char what[96];
            const double plainMiB = fileCount * 256.0 / 1024;
            // Timed once and set against all three kinds of entry that hold these files, so their
            // rows share one baseline.
            const double nativePlain = Seconds([&] { ReadAll(folderFs, names); });
            std::snprintf(what, sizeof what, "qbv stored entries, %.0f MiB", plainMiB);
            Report(what, "package", Seconds([&] { ReadAll(stored, names); }), "native folder", nativePlain);
            std::snprintf(what, sizeof what, "qbv enciphered stored entries, %.0f MiB", plainMiB);
            Report(what, "package", Seconds([&] { ReadAll(enciphered, names); }), "native folder", nativePlain);
            const double deflateSeconds = Seconds([&] { ReadAll(deflate, names); });
            std::snprintf(what, sizeof what, "qbv deflate entries, %.0f MiB", plainMiB);
            Report(what, "package", deflateSeconds, "native folder", nativePlain);
            Report(what, "package", deflateSeconds, "inflater in memory",
                   Seconds([&] { g_sink = g_sink + InflateAll(deflated, fileCount, false); }));
            // The three deflate rows reuse one package time. The gap to the row before shows the
            // cost of small steps and checksum, and what is left against this one is mostly file
            // reading.
            Report(what, "package", deflateSeconds, "same, 4 KiB steps + CRC",
                   Seconds([&] { g_sink = g_sink + InflateAll(deflated, fileCount, true); }));

            const double brotliMiB = brotliCount * large.size() / 1048576.0;
            const double brotliSeconds = Seconds([&] { ReadAll(brotli, brotliNames); });
            std::snprintf(what, sizeof what, "qbv brotli entries, %.1f MiB", brotliMiB);
            // The native side is timed anew here, since these files hold the Brotli sample and not
            // the generated data.
            Report(what, "package", brotliSeconds, "native folder", Seconds([&] { ReadAll(folderFs, brotliNames); }));
            Report(what, "package", brotliSeconds, "brotli decoder in memory",
                   Seconds([&] { g_sink = g_sink + BrotliAll(largeBrotli, brotliCount, false); }));
            Report(what, "package", brotliSeconds, "same, 4 KiB steps + CRC",
                   Seconds([&] { g_sink = g_sink + BrotliAll(largeBrotli, brotliCount, true); }));
        }

        for (const core::PathName& path : made)
            core::FileSystem::Delete(path);
        // The inner folder has to go first, as the outer one is not empty until then.
        RemoveDirectoryW(native.ToWin32().Data());
        RemoveDirectoryW(folder.ToWin32().Data());
    }
}

VESKARIND_BENCH("qbv", RunQbv);
