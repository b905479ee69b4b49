// Opening packages: the header and table checks with their messages, names,
// block bookkeeping, and the exact size of a compressed file table.

#include "vyr/tests/qbv/QbvTestSupport.h"

#include "vyr/foundation/qbv/EntryStream.h"

#include "core/CRC.h"
#include "core/Format.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace vyr::foundation::qbv::test
{
    namespace package_reader_tests
    {
    namespace
    {
        // Entries 16 "a/one.txt" (blocks 1-2), 17 "b.bin" (blocks 3-4) and
        // 18 the directory "dir"; the filename table at block 5 and the
        // stored file table at blocks 6-7.
        const Bytes& Base()
        {
            static const Bytes bytes = [] {
                PackageSpec spec;
                // 860 bytes of text and 600 of binary data take two 512-byte blocks each; the
                // directory takes none. The file table is 12 + 19 * 32 = 620 bytes, again two
                // blocks. The offsets and block numbers in the fault tables below depend on these
                // sizes.
                spec.files = {{"a/one.txt", Text(20)}, {"b.bin", Binary(600)}};
                spec.directories = {"dir"};
                return Write(spec);
            }();
            return bytes;
        }

        void Open(const Bytes& bytes, const uint8_t* key = nullptr)
        {
            // Construction and opening sit in one call so that MessageOf can wrap both. The
            // package is gone on return, which suits tests that want only the error.
            Opened opened(bytes, key);
            opened.Open();
        }

        std::string CrcMessage(const char* what, uint32_t expected, uint32_t actual)
        {
            // what is a prefix that brings its own trailing space, as in "header "; an empty one
            // gives the message for an entry's whole contents.
            return Std(core::FormatToString("{0}crc32 mismatch, expected {1xw8}, actual {2xw8}", core::StringView(what),
                                            expected, actual));
        }

        // The base package with its file table deflated after the edit; entry 1
        // is marked compressed and the header says so.
        Bytes WithDeflatedTable(const std::function<void(Bytes& table)>& edit)
        {
            Bytes bytes = Base();
            const size_t table = TableOffset(bytes);
            // The size comes from the table's own header: the header size at offset 4 plus 32
            // bytes for each of the entries counted at offset 6, so 12 + 32 * 19 = 620.
            const size_t tableSize = Get16(bytes, table + 4) + 32 * size_t(Get16(bytes, table + 6));
            Bytes plain(bytes.begin() + static_cast<ptrdiff_t>(table),
                        bytes.begin() + static_cast<ptrdiff_t>(table + tableSize));
            // Entry 1, the file table's own record, follows the header and the record of entry 0,
            // at 12 + 32 = 44.
            const size_t record1 = Get16(plain, 4) + 32;
            plain[record1 + 2] = CompressionDeflate;
            // The stored size of entry 1 is part of the data about to be compressed, so its final
            // value cannot be known beforehand. It is left at 0, and the reader has to measure the
            // table itself.
            Put32(plain, record1 + 16, 0);
            // The edit sees the plain table, with offsets counted from its start. It runs before
            // compression, so an edit to the first 8 bytes must renew the table header's CRC
            // itself.
            edit(plain);
            const Bytes packed = Deflate(plain);
            // The table is the last thing in the package, so everything from its start is cleared.
            // The package is not resized: the packed table has to fit into the blocks the plain
            // one had.
            std::fill(bytes.begin() + static_cast<ptrdiff_t>(table), bytes.end(), 0);
            std::copy(packed.begin(), packed.end(), bytes.begin() + static_cast<ptrdiff_t>(table));
            // Byte 17 of the package header names the compression of the tables. The header CRC
            // covers it and must be renewed afterwards.
            bytes[17] = CompressionDeflate;
            FixHeaderCrc(bytes);
            return bytes;
        }
    }

    TEST(PackageReader, OpensWhatTheWriterWrote)
    {
        Opened opened(Base());
        opened.Open();
        Package& package = opened.package;
        // 16 reserved entries and the three of the base package.
        EXPECT_EQ(19u, package.EntryCount());
        EXPECT_EQ(32u, package.HeaderSize());
        EXPECT_EQ(512u, package.BlockSize());
        EXPECT_EQ(TestNonce, package.Nonce());
        // 0 is the header's own entry, so it cannot be mistaken for the index of a file when a
        // lookup fails.
        EXPECT_EQ(16u, package.FindEntry("a/one.txt"_sv).ValueOr(0));
        EXPECT_EQ(18u, package.FindEntry("dir"_sv).ValueOr(0));
        EXPECT_FALSE(package.FindEntry("A/one.txt"_sv).HasValue());
        EXPECT_EQ(Text(20), opened.Read("a/one.txt"));
        EXPECT_EQ(Binary(600), opened.Read("b.bin"));
        const Entry file = package.GetEntry(17);
        EXPECT_EQ(uint8_t(EntryType::File), file.type);
        EXPECT_EQ(3u, file.firstBlock);
        EXPECT_EQ(2u, file.blockCount);
        EXPECT_EQ(Crc(Binary(600)), file.crc);
        EXPECT_TRUE(package.FreeExtents().IsEmpty());
        // Blocks 0 to 7 are in use without a gap, so there is no free extent and the next unused
        // block is 8.
        EXPECT_EQ(8u, package.EndBlock());
        EXPECT_THROW(package.GetEntry(19), core::OutOfBounds);
        EXPECT_THROW(package.OpenEntry(19), core::OutOfBounds);
    }

    TEST(PackageReader, HeaderFaults)
    {
        // The edits show the header's layout: magic up to byte 2, version at 3, header size at 4,
        // block size shift at 8, the file table's first block at 12, encryption at 16 and
        // compression at 17.
        struct Case
        {
            const char* message;
            void (*damage)(Bytes&);
        } cases[] = {
            {"too short to be a package", [](Bytes& b) { b.resize(31); }},
            {"too short to hold its header block",
             [](Bytes& b) {
                 // The first 32 bytes stay intact, so the fixed header is valid, but 40 bytes do
                 // not fill the 512-byte block it belongs to.
                 b.resize(32);
                 b.resize(40, 0);
             }},
            {"header magic is wrong", [](Bytes& b) { b[2] = 'w'; }},
            {"unknown format version 2", [](Bytes& b) { b[3] = 2; }},
            {"header size 31 is outside 32 to 512", [](Bytes& b) { Put16(b, 4, 31); }},
            {"header size 513 is outside 32 to 512", [](Bytes& b) { Put16(b, 4, 513); }},
            {"too short to hold its header",
             [](Bytes& b) {
                 // 64 bytes are fewer than the announced header size of 100, and also fewer than a
                 // block. The message shows that the header size is checked before the header
                 // block.
                 b.resize(64);
                 Put16(b, 4, 100);
             }},
            {"block size shift 8 is outside 9 to 15", [](Bytes& b) { b[8] = 8; }},
            {"block size shift 16 is outside 9 to 15", [](Bytes& b) { b[8] = 16; }},
            {"unknown encryption algorithm 7", [](Bytes& b) { b[16] = 7; }},
            {"unknown compression algorithm 9", [](Bytes& b) { b[17] = 9; }},
            {"file table is past the end of the package", [](Bytes& b) { Put32(b, 12, 1000); }},
        };
        for (const Case& c : cases)
        {
            Bytes bytes = Base();
            c.damage(bytes);
            // The CRC is renewed only where the header size still describes bytes that are there.
            // A size of 31, or of 100 in a package of 64 bytes, is left alone. The length is
            // tested first because Get16 reads from the bytes.
            if (bytes.size() >= 32 && Get16(bytes, 4) >= 32 && Get16(bytes, 4) <= bytes.size())
                FixHeaderCrc(bytes);
            EXPECT_EQ(c.message, MessageOf<InvalidFormat>([&] { Open(bytes); })) << c.message;
        }
    }

    TEST(PackageReader, HeaderChecksumIsCheckedLast)
    {
        Bytes bytes = Base();
        bytes[10] = 0x55; // a reserved byte, covered by the CRC
        // The CRC field at offset 28 still holds the value for the undamaged header. It covers the
        // 28 bytes before it.
        const uint32_t expected = Get32(bytes, 28);
        const uint32_t actual = core::CRC::Compute(bytes.data(), 28);
        EXPECT_EQ(CrcMessage("header ", expected, actual), MessageOf<BadChecksum>([&] { Open(bytes); }));
        // An unknown compression with a wrong CRC names the compression.
        bytes[17] = 9;
        EXPECT_EQ("unknown compression algorithm 9", MessageOf<InvalidFormat>([&] { Open(bytes); }));
    }

    TEST(PackageReader, HeaderSizeAndExtensionsAreKept)
    {
        core::MemoryStream stream;
        {
            // The package is destroyed at the end of this scope, before the stream's bytes are
            // copied below; no other call here finishes it.
            Package package;
            package.Create(stream, 10, 7);
            const uint8_t one = 0x7A;
            package.SetHeaderExtension(&one, 1);
            package.SetFileTableExtension("xyz", 3);
            package.SetFilenameTableExtension("n", 1);
            package.AddFile("f"_sv, "contents", 8, CompressionStored, EncryptionNone);
        }
        Opened opened(Bytes(stream.Data(), stream.Data() + stream.Length()));
        opened.Open();
        // The fixed 32 bytes plus the one extension byte. The block size is 1 << 10 = 1024.
        EXPECT_EQ(33u, opened.package.HeaderSize());
        EXPECT_EQ(1024u, opened.package.BlockSize());
        EXPECT_EQ((core::Array<uint8_t>{0x7A}), opened.package.HeaderExtension());
        EXPECT_EQ((core::Array<uint8_t>{'x', 'y', 'z'}), opened.package.FileTableExtension());
        EXPECT_EQ((core::Array<uint8_t>{'n'}), opened.package.FilenameTableExtension());
        EXPECT_EQ(AsBytes("contents"), opened.Read("f"));
    }

    TEST(PackageReader, FileTableFaults)
    {
        // A record holds type at 0, encryption at 1, compression at 2, first block at 4, CRC at 8,
        // size at 12, stored size at 16 and filename index at 20. The table header's CRC covers
        // only the table's first 8 bytes, so edits to records need no new CRC. Magic, header size
        // and the minimum entry count are reported even though that CRC no longer matches.
        struct Case
        {
            const char* message;
            void (*damage)(Bytes&);
        } cases[] = {
            {"file table magic is wrong", [](Bytes& b) { b[TableOffset(b) + 2] = 'x'; }},
            {"file table header size 11 is outside 12 to 512", [](Bytes& b) { Put16(b, TableOffset(b) + 4, 11); }},
            {"file table header size 513 is outside 12 to 512", [](Bytes& b) { Put16(b, TableOffset(b) + 4, 513); }},
            {"file table has 15 entries, fewer than the 16 the format reserves",
             [](Bytes& b) { Put16(b, TableOffset(b) + 6, 15); }},
            {"file table reaches past the end of the package",
             [](Bytes& b) {
                 // 200 records need 12 + 200 * 32 = 6412 bytes, more than the whole package of
                 // eight blocks. The header's CRC is renewed because otherwise its mismatch would
                 // be reported.
                 Put16(b, TableOffset(b) + 6, 200);
                 FixTableHeaderCrc(b);
             }},
            {"entry 16 has unknown type 6", [](Bytes& b) { b[RecordOffset(b, 16)] = 6; }},
            {"entry 16 has unknown encryption algorithm 3", [](Bytes& b) { b[RecordOffset(b, 16) + 1] = 3; }},
            {"entry 16 has unknown compression algorithm 7", [](Bytes& b) { b[RecordOffset(b, 16) + 2] = 7; }},
            {"entry 18 has a size but no contents", [](Bytes& b) { Put32(b, RecordOffset(b, 18) + 12, 1); }},
            {"entry 16 is uncompressed but its sizes differ",
             [](Bytes& b) { Put32(b, RecordOffset(b, 16) + 12, 899); }},
            {"entry 17 reaches past the end of the package", [](Bytes& b) { Put32(b, RecordOffset(b, 17) + 4, 7); }},
            {"entry 0 does not describe the header",
             [](Bytes& b) {
                 // Both sizes change together; a single one would be reported as an uncompressed
                 // entry whose sizes differ.
                 Put32(b, RecordOffset(b, 0) + 12, 33);
                 Put32(b, RecordOffset(b, 0) + 16, 33);
             }},
            {"entry 0 does not describe the header", [](Bytes& b) { b[RecordOffset(b, 0) + 1] = 20; }},
            {"entry 1 does not describe the file table", [](Bytes& b) { Put32(b, RecordOffset(b, 1) + 8, 1); }},
            {"entry 1 does not describe the file table", [](Bytes& b) { Put32(b, RecordOffset(b, 1) + 4, 5); }},
            {"entry 1 does not describe the file table", [](Bytes& b) { Put32(b, RecordOffset(b, 1) + 16, 512); }},
            {"entry 2 is neither empty nor the filename table", [](Bytes& b) { b[RecordOffset(b, 2)] = 4; }},
            {"reserved entry 5 is not empty", [](Bytes& b) { b[RecordOffset(b, 5)] = 4; }},
            {"entry 17 is of a type only the format's own entries have", [](Bytes& b) { b[RecordOffset(b, 17)] = 3; }},
            {"two entries share blocks", [](Bytes& b) { Put32(b, RecordOffset(b, 17) + 4, 2); }},
            {"entry 16 names filename 9 of 3", [](Bytes& b) { Put16(b, RecordOffset(b, 16) + 20, 9); }},
            {"two entries are named 'a/one.txt'", [](Bytes& b) { Put16(b, RecordOffset(b, 17) + 20, 0); }},
        };
        for (const Case& c : cases)
        {
            // Each case starts from a fresh copy. As examples of the block cases, moving entry 17
            // to block 7 makes its two blocks end at 9, past the package's 8, while block 2
            // belongs to entry 16 already.
            Bytes bytes = Base();
            c.damage(bytes);
            EXPECT_EQ(c.message, MessageOf<InvalidFormat>([&] { Open(bytes); })) << c.message;
        }
    }

    TEST(PackageReader, FileTableHeaderChecksum)
    {
        Bytes bytes = Base();
        const size_t table = TableOffset(bytes);
        bytes[table + 3] = 1; // reserved, covered by the CRC
        // The CRC at offset 8 covers the 8 bytes before it, so the expected value is read from the
        // table and the actual one is computed over the changed bytes.
        EXPECT_EQ(CrcMessage("file table header ", Get32(bytes, table + 8), core::CRC::Compute(bytes.data() + table, 8)),
                  MessageOf<BadChecksum>([&] { Open(bytes); }));
    }

    TEST(PackageReader, FilenameTableFaults)
    {
        // This table's header has its magic at 0, header size at 4, number of names at 6 and CRC
        // at 8. Entry 2 describes the table from outside, with its size and a second CRC over all
        // of it.
        struct Case
        {
            const char* message;
            void (*damage)(Bytes&);
        } cases[] = {
            {"filename table is too short for its header",
             [](Bytes& b) {
                 // 8 bytes cannot hold the 12-byte header. Both sizes are set, since the table is
                 // uncompressed and they have to agree.
                 Put32(b, RecordOffset(b, 2) + 12, 8);
                 Put32(b, RecordOffset(b, 2) + 16, 8);
             }},
            {"filename table magic is wrong", [](Bytes& b) { b[FilenameTableOffset(b)] = 'x'; }},
            {"filename table header size 600 is outside 12 to 512",
             [](Bytes& b) { Put16(b, FilenameTableOffset(b) + 4, 600); }},
            // Within the limits, but beyond the table's own size.
            {"filename table header size 500 is outside 12 to 512",
             [](Bytes& b) { Put16(b, FilenameTableOffset(b) + 4, 500); }},
            {"filename table ends before its last name",
             [](Bytes& b) {
                 // The count is raised from 3 to 4 with no fourth name behind it. It lies in the 8
                 // bytes the table header's CRC covers, so that CRC is renewed here.
                 const size_t at = FilenameTableOffset(b);
                 Put16(b, at + 6, 4);
                 Put32(b, at + 8, core::CRC::Compute(b.data() + at, 8));
             }},
            {"filename table ends inside a name",
             [](Bytes& b) {
                 // One byte less in both sizes cuts off the last byte of the last name, while the
                 // header still counts three names.
                 const size_t record = RecordOffset(b, 2);
                 Put32(b, record + 12, Get32(b, record + 12) - 1);
                 Put32(b, record + 16, Get32(b, record + 16) - 1);
             }},
        };
        for (const Case& c : cases)
        {
            Bytes bytes = Base();
            c.damage(bytes);
            // Entry 2's CRC covers the whole table, so an edit inside it or a new size makes that
            // CRC wrong as well. Renewing it leaves the structural fault as the one to report.
            FixFilenameTableCrc(bytes);
            EXPECT_EQ(c.message, MessageOf<InvalidFormat>([&] { Open(bytes); })) << c.message;
        }

        // The table header's own CRC, and the CRC of the whole table.
        Bytes bytes = Base();
        const size_t at = FilenameTableOffset(bytes);
        bytes[at + 3] = 1;
        // With the outer CRC correct again, only the table header's own CRC is left to fail.
        FixFilenameTableCrc(bytes);
        EXPECT_EQ(CrcMessage("filename table header ", Get32(bytes, at + 8), core::CRC::Compute(bytes.data() + at, 8)),
                  MessageOf<BadChecksum>([&] { Open(bytes); }));
        bytes = Base();
        const size_t size = Get32(bytes, RecordOffset(bytes, 2) + 12);
        // The last byte belongs to a name and not to the header, so the header's CRC still holds
        // and only the CRC over the whole table fails.
        bytes[at + size - 1] ^= 0x20;
        EXPECT_EQ(CrcMessage("", Get32(bytes, RecordOffset(bytes, 2) + 8), core::CRC::Compute(bytes.data() + at, size)),
                  MessageOf<BadChecksum>([&] { Open(bytes); }));
    }

    TEST(PackageReader, EntriesWithoutNames)
    {
        // Only the reserved entries, entry 2 empty.
        core::MemoryStream stream;
        {
            Package package;
            package.Create(stream, 9, 1);
        }
        Opened empty(Bytes(stream.Data(), stream.Data() + stream.Length()));
        empty.Open();
        EXPECT_EQ(16u, empty.package.EntryCount());
        // Without names there is no filename table, and entry 2 stays empty. This is the one other
        // state the reader accepts for it.
        EXPECT_EQ(uint8_t(EntryType::Empty), empty.package.GetEntry(2).type);
        // Entries without a name must not be found under the empty name.
        EXPECT_FALSE(empty.package.FindEntry(""_sv).HasValue());

        // A file whose filename index is 0xFFFF can be opened by index only.
        Bytes bytes = Base();
        // Offset 20 is the filename index. The name itself stays in the filename table, but no
        // entry refers to it any more.
        Put16(bytes, RecordOffset(bytes, 16) + 20, NoFilename);
        Opened opened(bytes);
        opened.Open();
        EXPECT_FALSE(opened.package.FindEntry("a/one.txt"_sv).HasValue());
        EXPECT_FALSE(opened.package.GetEntry(16).named);
        EXPECT_EQ(Text(20), ReadAll(*opened.package.OpenEntry(16)));
    }

    TEST(PackageReader, EntriesWithoutBlocksDoNotCollide)
    {
        PackageSpec spec;
        spec.files = {{"empty1", {}}, {"empty2", {}, CompressionStored}};
        spec.directories = {"d1", "d2"};
        Opened opened(Write(spec));
        opened.Open();
        // Entries without contents all give 0 as their first block, which is the header's block.
        // The check for shared blocks must therefore pass over entries that have no blocks.
        EXPECT_EQ(0u, opened.package.GetEntry(16).firstBlock);
        EXPECT_EQ(0u, opened.package.GetEntry(17).firstBlock);
        EXPECT_TRUE(opened.Read("empty1").empty());
    }

    TEST(PackageReader, EncipheredTables)
    {
        PackageSpec spec;
        spec.key = true;
        spec.tableEncryption = EncryptionChaCha20;
        spec.files = {{"secret.txt", Text(30), CompressionDeflate, EncryptionChaCha20}};
        // Both forms are tried because a wrong key goes wrong at different places: in the table's
        // own checks, or already in the inflater.
        for (const uint8_t compression : {CompressionStored, CompressionDeflate})
        {
            spec.tableCompression = compression;
            const Bytes bytes = Write(spec);
            // The table is not readable as plain bytes.
            EXPECT_EQ(std::string::npos, std::string(bytes.begin(), bytes.end()).find("secret.txt"));

            Opened opened(bytes, TestKey());
            opened.Open();
            EXPECT_EQ(Text(30), opened.Read("secret.txt"));

            // Here the tables themselves are enciphered, so a missing key is reported on opening
            // and not first when a file is opened.
            EXPECT_THROW(Open(bytes), KeyRequired);

            uint8_t wrong[KeySize];
            std::memcpy(wrong, TestKey(), KeySize);
            // A single changed bit is enough to give an entirely different keystream.
            wrong[31] ^= 1;
            try
            {
                Open(bytes, wrong);
                ADD_FAILURE() << "a wrong key opened the package";
            }
            catch (const Exception& error)
            {
                // Which check fails depends on what the garbage looks like, so the base exception
                // is caught and only the hint at the end of the message is compared.
                const std::string message = Std(error.Message());
                const std::string hint = "; the tables are encrypted, so the key may be wrong";
                // Requires some text before the hint, and keeps the subtraction below from
                // wrapping around.
                ASSERT_GT(message.size(), hint.size()) << message;
                EXPECT_EQ(hint, message.substr(message.size() - hint.size())) << message;
            }
        }
    }

    TEST(PackageReader, DeflatedFileTable)
    {
        // The base package with its table deflated reads as before.
        Opened opened(WithDeflatedTable([](Bytes&) {}));
        opened.Open();
        EXPECT_EQ(uint8_t(CompressionDeflate), opened.package.TableCompression());
        EXPECT_EQ(Binary(600), opened.Read("b.bin"));
        // Stored, the table takes two blocks; deflated, it fits into one. The count comes from the
        // compressed bytes actually used, as the record's stored size is 0.
        EXPECT_EQ(1u, opened.package.GetEntry(1).blockCount);

        // A table that claims one entry more than it holds.
        const Bytes bytes = WithDeflatedTable([](Bytes& table) {
            // The count goes from 19 to 20, so the reader expects 652 bytes where decompression
            // yields 620. The header's CRC is renewed so that the shortage is what gets reported.
            Put16(table, 6, Get16(table, 6) + 1);
            Put32(table, 8, core::CRC::Compute(table.data(), 8));
        });
        EXPECT_EQ("the tables end before they should", MessageOf<InvalidFormat>([&] { Open(bytes); }));

        // Damaged deflate data.
        Bytes damaged = WithDeflatedTable([](Bytes&) {});
        damaged[TableOffset(damaged)] = 0xFF;
        const std::string message = MessageOf<InvalidFormat>([&] { Open(damaged); });
        // The reason in the brackets is the inflater's, so the comparison stops after the opening
        // bracket.
        EXPECT_EQ("deflated data is damaged (", message.substr(0, 26)) << message;
    }

    // The inflater may take up to 8 bytes beyond the end of a deflate stream.
    // A compressed file table that ends a few bytes before the end of its
    // last block, with another entry in the next block, must still be
    // counted as the blocks the writer gave it.
    TEST(PackageReader, CompressedFileTableIsMeasuredExactly)
    {
        // The fixed seed makes every run build the same images.
        uint64_t random = 0x9E3779B97F4A7C15ull;
        bool found = false;
        // Random bytes hardly compress, so a longer extension moves the end of the table forward
        // in small steps until it falls just before a block boundary. 500 extension bytes and the
        // 12 fixed ones reach the largest header size, 512.
        for (size_t length = 0; length <= 500 && !found; ++length)
        {
            RawLayout layout;
            layout.tablesFirst = true;
            layout.tableCompression = CompressionDeflate;
            for (size_t i = 0; i < length; ++i)
            {
                // The multiplication wraps modulo 2^64 as intended. The top byte is used because
                // the low bits of such a generator repeat after short periods.
                random = random * 6364136223846793005ull + 1442695040888963407ull;
                layout.tableExtension.push_back(static_cast<uint8_t>(random >> 56));
            }
            layout.files = {{"next.bin", Binary(700)}};
            // Assemble has to run first: it sets tableStoredSize and tableBlock, which are read
            // below.
            const Bytes image = layout.Assemble();
            // The unused bytes in the table's last block: a stored size of 509 leaves 3. The outer
            // remainder turns 512 into 0 when the table fills its block exactly.
            const uint64_t slack = (512 - layout.tableStoredSize % 512) % 512;
            if (slack == 0 || slack >= 8)
                continue;
            found = true;

            // Fed as it comes, the decoder takes bytes of the next block.
            core::MemoryStream stream(image.data(), image.size());
            StreamLock lock;
            const uint64_t offset = uint64_t(layout.tableBlock) << 9;
            // The source runs to the end of the image and not just to the end of the table,
            // because a reader opening a package does not yet know the compressed size.
            const BlockSource source(lock, stream, offset, image.size() - offset, EncryptionNone, nullptr, 0);
            CompressedReader greedy(source, CompressionDeflate, CompressedReader::UnknownSize, 0, false);
            ReadAll(greedy);
            // Shows that this image really provokes the overrun; without it the exact count below
            // would prove nothing.
            EXPECT_GT(greedy.CompressedBytes(), layout.tableStoredSize);
            // The last argument asks for exact measuring, so bytes taken beyond the end of the
            // deflate stream are not counted.
            CompressedReader exact(source, CompressionDeflate, CompressedReader::UnknownSize, 0, false, true);
            ReadAll(exact);
            EXPECT_EQ(layout.tableStoredSize, exact.CompressedBytes());

            Opened opened(image);
            // If the overrun were counted, the table would seem to reach into the block of
            // next.bin, and opening would fail because two entries share blocks.
            ASSERT_NO_THROW(opened.Open());
            // Rounded up to whole blocks: 509 bytes give (509 + 511) / 512 = 1.
            EXPECT_EQ((layout.tableStoredSize + 511) / 512, opened.package.GetEntry(1).blockCount);
            EXPECT_EQ(Binary(700), opened.Read("next.bin"));
        }
        // If no length gave a slack of 1 to 7 bytes, the checks in the loop would never run and
        // the test would pass without testing anything.
        EXPECT_TRUE(found);
    }
    }
}
