#pragma once

// Helpers the package tests share: contents made by formula (the same as
// tools/make-qbv-fixtures), packages written by the package writer into
// memory, packages assembled byte by byte for layouts the writer never makes,
// and access to the fields of a package image for damaging it on purpose.

#include "vyr/foundation/qbv/Exceptions.h"
#include "vyr/foundation/qbv/Package.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::foundation::qbv::test
{
    using Bytes = std::vector<uint8_t>;
    using core::test::Std;
    using namespace core::literals;

    // "0000 packages keep many named files in one\n" and so on, one line each.
    Bytes Text(int lines);
    // size bytes of (i * 131 + (i >> 7) * 17) mod 256.
    Bytes Binary(size_t size);
    Bytes AsBytes(const std::string& text);

    // The key of the enciphered fixtures (bytes 0x40 to 0x5F) and their nonce.
    const uint8_t* TestKey();
    inline constexpr uint64_t TestNonce = 0x0123456789ABCDEFull;

    uint32_t Crc(const Bytes& bytes);
    // Raw deflate at zlib's level 9.
    Bytes Deflate(const Bytes& bytes);
    // Everything that remains of the stream, read in pieces of the given size.
    Bytes ReadAll(core::Stream& stream, size_t piece = 1000);
    // A file of the test data (relative to the tests' working folder).
    Bytes ReadDataFile(const char* path);

    inline uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
    inline uint32_t Get32(const Bytes& b, size_t at)
    {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    inline void Put16(Bytes& b, size_t at, uint32_t v)
    {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    inline void Put32(Bytes& b, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    // What the package writer is asked to put into a new package.
    struct FileSpec
    {
        std::string name;
        Bytes data;
        uint8_t compression = CompressionStored;
        uint8_t encryption = EncryptionNone;
    };

    struct PackageSpec
    {
        uint32_t shift = 9;
        uint8_t tableEncryption = EncryptionNone;
        uint8_t tableCompression = CompressionStored;
        bool key = false;
        std::vector<FileSpec> files;
        std::vector<std::string> directories;
    };

    // The package as the writer commits it to a memory stream.
    Bytes Write(const PackageSpec& spec);

    // A package over a copy of the bytes, opened by Open.
    class Opened
    {
    public:
        explicit Opened(Bytes bytes, const uint8_t* key = nullptr);
        Opened(const Opened&) = delete;
        Opened& operator=(const Opened&) = delete;

        void Open() { package.Open(stream); }
        // The contents of the named entry.
        Bytes Read(const std::string& name);

        Bytes bytes;
        core::MemoryStream stream;
        Package package;
    };

    // Offsets in an image whose tables are stored and not enciphered: the
    // file table, one entry's record in it, where that entry's data begins, and the filename table.
    size_t TableOffset(const Bytes& package);
    size_t RecordOffset(const Bytes& package, uint32_t index);
    size_t DataOffset(const Bytes& package, uint32_t index);
    size_t FilenameTableOffset(const Bytes& package);
    // Recomputes the header's CRC, the file table header's CRC, and entry 2's
    // CRC over the filename table (of the size its record gives).
    void FixHeaderCrc(Bytes& package);
    void FixTableHeaderCrc(Bytes& package);
    void FixFilenameTableCrc(Bytes& package);

    // One entry of a package assembled by hand.
    struct RawFile
    {
        std::string name;
        Bytes contents;
        uint8_t compression = CompressionStored; // stored or deflate
    };

    // A package laid out byte by byte: header, then either the files, the
    // filename table and the file table, or (tablesFirst) the filename table
    // and the file table with the files right after them. Tables are not
    // enciphered; the file table is stored or deflated.
    struct RawLayout
    {
        uint32_t shift = 9;
        uint8_t tableCompression = CompressionStored;
        Bytes tableExtension;
        bool tablesFirst = false;
        std::vector<RawFile> files;

        Bytes Assemble() const;
        // Set by Assemble: the file table's first block and stored bytes.
        mutable uint32_t tableBlock = 0;
        mutable uint64_t tableStoredSize = 0;
    };

    // The message of the exception of kind E that the call raises, or a
    // description of what happened instead.
    template <typename E, typename F>
    std::string MessageOf(F&& call)
    {
        try
        {
            call();
        }
        catch (const E& error)
        {
            return Std(error.Message());
        }
        catch (const core::Exception& error)
        {
            return "unexpected " + Std(error.Text());
        }
        return "nothing raised";
    }
}
