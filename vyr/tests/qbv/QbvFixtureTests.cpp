// The committed packages of data/qbv, made by tools/make-qbv-fixtures rather
// than by our writer: Brotli entries, Brotli and enciphered tables, table and
// header extensions. Their contents follow the formulas of QbvTestSupport.

#include "vyr/tests/qbv/QbvTestSupport.h"

#include "vyr/foundation/qbv/QBVFileSystem.h"

#include "core/FileStream.h"

#include <cstring>

namespace vyr::foundation::qbv::test
{
    namespace qbv_fixture_tests
    {
    namespace
    {
        // One entry a fixture must hold: its contents after deciphering and decompression, and the
        // two codes its record must carry.
        struct Expected
        {
            const char* name;
            Bytes contents;
            uint8_t compression;
            uint8_t encryption;
        };

        // Checks each listed entry's record and then its contents, going by name so that the order
        // of entries in the package does not matter. Entries the package holds beyond the list go
        // unnoticed.
        void ExpectContents(Opened& opened, const std::vector<Expected>& files)
        {
            for (const Expected& file : files)
            {
                const core::Optional<uint64_t> index = opened.package.FindEntry(core::StringView(file.name));
                // A missing name leaves this helper at once, since the index could not be
                // dereferenced; the files after it go unchecked, but the calling test runs on.
                ASSERT_TRUE(index.HasValue()) << file.name;
                const Entry entry = opened.package.GetEntry(*index);
                EXPECT_EQ(file.compression, entry.compression) << file.name;
                EXPECT_EQ(file.encryption, entry.encryption) << file.name;
                EXPECT_EQ(file.contents, opened.Read(file.name)) << file.name;
            }
        }
    }

    TEST(QbvFixtures, BrotliEntries)
    {
        Opened opened(ReadDataFile("data/qbv/brotli.qbv"));
        opened.Open();
        // The empty file still expects the Brotli code, so an entry without contents must keep its
        // compression and read as no bytes. The stored and deflated entries show that the methods
        // can be mixed in one package.
        ExpectContents(opened, {{"docs/readme.txt", Text(120), CompressionBrotli, EncryptionNone},
                                {"docs/empty.txt", {}, CompressionBrotli, EncryptionNone},
                                {"data/table.bin", Binary(5000), CompressionBrotli, EncryptionNone},
                                {"data/plain.bin", Binary(700), CompressionStored, EncryptionNone},
                                {"data/deflated.txt", Text(50), CompressionDeflate, EncryptionNone}});
        EXPECT_EQ(uint8_t(EntryType::Directory), opened.package.GetEntry(*opened.package.FindEntry("cache"_sv)).type);

        // Seeking a Brotli entry: forward skips, backward decodes again.
        const Bytes binary = Binary(5000);
        core::Ptr<core::Stream> entry = opened.package.OpenEntry(*opened.package.FindEntry("data/table.bin"_sv));
        // Offsets count decoded bytes. Binary gives 239 at 4000: 4000 * 131 + 31 * 17 = 524527,
        // which is 239 modulo 256.
        entry->Seek(4000);
        uint8_t byte = 0;
        entry->ReadExact(&byte, 1);
        EXPECT_EQ(binary[4000], byte);
        // The read above left the position at 4001, so this goes backward.
        entry->Seek(17);
        entry->ReadExact(&byte, 1);
        EXPECT_EQ(binary[17], byte);
        // Position 18 follows from the one byte read at 17. The remaining 4982 bytes are taken in
        // pieces of at most 333, so the decoder has to resume many times after the backward seek.
        EXPECT_EQ(Bytes(binary.begin() + 18, binary.end()), ReadAll(*entry, 333));
    }

    // Each case damages the record or the data of entry 16, which is docs/readme.txt. No checksum
    // is repaired: the table header's CRC does not cover the records, so the package still opens
    // and the damage shows only when the entry is read.
    TEST(QbvFixtures, DamagedBrotliEntries)
    {
        const Bytes original = ReadDataFile("data/qbv/brotli.qbv");
        // In a record, offset 12 holds the size of the contents and offset 16 the stored size. The
        // first two cases shift the expected size by one either way, and the third halves the
        // stored bytes.
        struct Case
        {
            // Only the start of the message is compared, so a case can leave out a tail that
            // depends on the decoder.
            const char* prefix;
            void (*damage)(Bytes&);
        } cases[] = {
            {"overlong brotli stream",
             [](Bytes& b) { Put32(b, RecordOffset(b, 16) + 12, Get32(b, RecordOffset(b, 16) + 12) - 1); }},
            {"brotli data ended at 5160 bytes, expected 5161",
             [](Bytes& b) { Put32(b, RecordOffset(b, 16) + 12, Get32(b, RecordOffset(b, 16) + 12) + 1); }},
            {"brotli data ended prematurely at ",
             [](Bytes& b) { Put32(b, RecordOffset(b, 16) + 16, Get32(b, RecordOffset(b, 16) + 16) / 2); }},
            {"brotli data is damaged (BadFormat", [](Bytes& b) {
                 // The first two bytes of the stream stay as they are, and the 38 after them are
                 // overwritten.
                 const size_t at = DataOffset(b, 16);
                 std::fill(b.begin() + static_cast<ptrdiff_t>(at) + 2, b.begin() + static_cast<ptrdiff_t>(at) + 40, 0xFF);
             }},
        };
        // The numbers in the second case rest on this: 120 lines of 43 bytes are 5160, and the
        // raised size is 5161.
        ASSERT_EQ(5160u, Text(120).size());
        for (const Case& c : cases)
        {
            // A fresh copy for each case keeps the damages from adding up.
            Bytes bytes = original;
            c.damage(bytes);
            Opened opened(bytes);
            opened.Open();
            // If nothing is raised, or another kind of exception, MessageOf returns a text saying
            // so, and the comparison below fails with it.
            const std::string message = MessageOf<InvalidFormat>([&] { opened.Read("docs/readme.txt"); });
            EXPECT_EQ(c.prefix, message.substr(0, std::string(c.prefix).size())) << message;
        }
    }

    TEST(QbvFixtures, EncipheredTables)
    {
        const Bytes bytes = ReadDataFile("data/qbv/enciphered.qbv");
        Opened opened(bytes, TestKey());
        opened.Open();
        // Blocks of 1024 bytes mean a shift of 10, unlike the 9 that PackageSpec and RawLayout
        // start from.
        EXPECT_EQ(1024u, opened.package.BlockSize());
        EXPECT_EQ(uint8_t(EncryptionChaCha20), opened.package.TableEncryption());
        EXPECT_EQ(uint8_t(CompressionDeflate), opened.package.TableCompression());
        ExpectContents(opened, {{"secret/notes.txt", Text(80), CompressionBrotli, EncryptionChaCha20},
                                {"secret/raw.bin", Binary(1500), CompressionStored, EncryptionChaCha20},
                                {"public.txt", Text(10), CompressionBrotli, EncryptionNone}});

        // The tables themselves are enciphered, so the key is already missed by Open and not first
        // by reading an entry.
        EXPECT_THROW(Opened(bytes).Open(), KeyRequired);
        uint8_t wrong[KeySize];
        std::memcpy(wrong, TestKey(), KeySize);
        // One flipped bit is enough for a wrong key: the first byte goes from 0x40 to 0xC0. The
        // change is made in a copy because TestKey hands out a shared constant array.
        wrong[0] ^= 0x80;
        Opened mistaken(bytes, wrong);
        try
        {
            mistaken.Open();
            ADD_FAILURE() << "a wrong key opened the package";
        }
        catch (const Exception& error)
        {
            const std::string message = Std(error.Message());
            // The hint is searched for anywhere in the message, because what stands before it
            // depends on which check the wrongly deciphered tables fail first.
            EXPECT_NE(std::string::npos, message.find("; the tables are encrypted, so the key may be wrong")) << message;
        }
    }

    TEST(QbvFixtures, BrotliTablesAndExtensions)
    {
        const Bytes bytes = ReadDataFile("data/qbv/brotli-tables.qbv");
        Opened opened(bytes, TestKey());
        opened.Open();
        EXPECT_EQ(uint8_t(CompressionBrotli), opened.package.TableCompression());
        EXPECT_EQ(uint8_t(EncryptionChaCha20), opened.package.TableEncryption());
        // The plain header takes 32 bytes, and the five of HELLO make 37.
        EXPECT_EQ(37u, opened.package.HeaderSize());
        EXPECT_EQ((core::Array<uint8_t>{'H', 'E', 'L', 'L', 'O'}), opened.package.HeaderExtension());
        EXPECT_EQ((core::Array<uint8_t>{'e', 'x', 't'}), opened.package.FileTableExtension());
        EXPECT_EQ((core::Array<uint8_t>{'f', 'n'}), opened.package.FilenameTableExtension());
        ExpectContents(opened, {{"a/b/c.txt", Text(30), CompressionBrotli, EncryptionChaCha20},
                                {"a/d.bin", Binary(2000), CompressionDeflate, EncryptionNone}});

        // The writer cannot write Brotli tables, but turns them into deflated
        // ones when asked, keeping everything else.
        core::MemoryStream stream(core::Array<uint8_t>(bytes.data(), bytes.size()), core::MemoryStream::ReadWrite);
        {
            // The inner scope ends the package before the stream's bytes are copied out below.
            Package package;
            package.SetKey(TestKey());
            package.OpenForWriting(stream);
            package.AddDirectory("new"_sv);
            // The refused commit must leave the package usable: the directory added before it has
            // to survive until the second commit, which the last check of this test confirms.
            EXPECT_THROW(package.Commit(), core::FeatureNotSupported);
            package.SetTableFormat(EncryptionChaCha20, CompressionDeflate);
            package.Commit();
        }
        Opened rewritten(Bytes(stream.Data(), stream.Data() + stream.Length()), TestKey());
        rewritten.Open();
        EXPECT_EQ(uint8_t(CompressionDeflate), rewritten.package.TableCompression());
        EXPECT_EQ(37u, rewritten.package.HeaderSize());
        EXPECT_EQ((core::Array<uint8_t>{'f', 'n'}), rewritten.package.FilenameTableExtension());
        // Only the tables change their format. The entries keep their own, so a/b/c.txt is still
        // Brotli although the writer has turned the tables into deflated ones.
        ExpectContents(rewritten, {{"a/b/c.txt", Text(30), CompressionBrotli, EncryptionChaCha20},
                                   {"a/d.bin", Binary(2000), CompressionDeflate, EncryptionNone}});
        EXPECT_TRUE(rewritten.package.FindEntry("new"_sv).HasValue());
    }

    TEST(QbvFixtures, MountedFromFiles)
    {
        // This package has neither enciphered tables nor enciphered entries, so it mounts without
        // a key.
        QBVFileSystem fs(core::PathName("data/qbv/brotli.qbv"), nullptr);
        core::Ptr<core::Stream> stream = fs.OpenFile(core::PathName("/docs/readme.txt"), core::FileMode::Read);
        EXPECT_EQ(Text(120), ReadAll(*stream));
        stream.Reset();
        QBVFileSystem tables(core::PathName("data/qbv/brotli-tables.qbv"), TestKey());
        // Paths work with a leading slash, as above, and without one, as here.
        EXPECT_TRUE(tables.IsDirectory(core::PathName("a/b")));
        EXPECT_TRUE(tables.IsFile(core::PathName("a/d.bin")));
    }
    }
}
