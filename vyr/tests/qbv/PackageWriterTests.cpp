// Writing packages: block bookkeeping, round trips through the reader, where
// a commit places the tables, and what the writer refuses.

#include "vyr/tests/qbv/QbvTestSupport.h"

#include "core/FileStream.h"
#include "core/Format.h"

namespace vyr::foundation::qbv::test
{
    namespace package_writer_tests
    {
    using Extents = std::vector<Package::Extent>;

    // Copies the package's free extents into a vector, so that a test can compare the whole list
    // with a literal in one go. The copy is a snapshot: it does not follow later allocations or
    // frees, which is why the tests call this again after each step.
    Extents FreeExtentsOf(const Package& package)
    {
        return Extents(package.FreeExtents().begin(), package.FreeExtents().end());
    }

    // A writable package over a copy of the bytes.
    struct Writable
    {
        // Opens the package over an in-memory stream for both reading and writing. The key, if
        // there is one, has to be set before OpenForWriting, because a package with enciphered
        // tables cannot be opened without it. A null key leaves the package keyless.
        explicit Writable(const Bytes& bytes, const uint8_t* key = nullptr)
            : stream(core::Array<uint8_t>(bytes.data(), bytes.size()), core::MemoryStream::ReadWrite)
        {
            if (key != nullptr)
                package.SetKey(key);
            package.OpenForWriting(stream);
        }
        // The stream's bytes as they are at this moment, whether or not the changes have been
        // committed. Reading them with a second package shows what another reader would find on
        // disk.
        Bytes Contents() { return Bytes(stream.Data(), stream.Data() + stream.Length()); }

        // Declared before the package on purpose. Members are destroyed in reverse order, so the
        // stream is still alive when the package's destructor commits pending changes to it.
        // Swapping the two would make that commit write to a dead stream.
        core::MemoryStream stream;
        Package package;
    };

    class PackageFileTest : public core::test::TemporaryFolderTest
    {
    protected:
        PackageFileTest() : TemporaryFolderTest("qbw") {}
    };

    // layout.qbv: files at blocks 1-2, 5-9 and 15, the filename table at 16
    // and the file table at 17-18.
    TEST(PackageWriter, BlockBookkeeping)
    {
        const Bytes layout = ReadDataFile("data/qbv/layout.qbv");
        {
            // Every scope starts again from the untouched bytes, so the block numbers in one do
            // not depend on the allocations of another.
            Writable w(layout);
            // The extents are {first block, count} and cover the holes between the files: blocks
            // 3-4 and 10-14. They are sorted by first block.
            EXPECT_EQ((Extents{{3, 2}, {10, 5}}), FreeExtentsOf(w.package));
            EXPECT_EQ(19u, w.package.EndBlock());
            // A request for nothing yields block 0 and uses up neither free extents nor the end.
            EXPECT_EQ(0u, w.package.AllocateBlocks(0));
            // Blocks 3-4 are too few for four, so the run comes from the front of 10-14 and leaves
            // block 14 as a remainder of one.
            EXPECT_EQ(10u, w.package.AllocateBlocks(4));
            EXPECT_EQ((Extents{{3, 2}, {14, 1}}), FreeExtentsOf(w.package));
            // An exact fit: the extent {3, 2} disappears from the list instead of staying behind
            // with a count of zero.
            EXPECT_EQ(3u, w.package.AllocateBlocks(2));
            EXPECT_EQ((Extents{{14, 1}}), FreeExtentsOf(w.package));
            // Only block 14 is free, too little for two, so the run is appended at the old end,
            // 19, and the end moves to 21.
            EXPECT_EQ(19u, w.package.AllocateBlocks(2));
            EXPECT_EQ(21u, w.package.EndBlock());
        }
        {
            Writable w(layout);
            // Blocks 5-9 lie exactly between the two free extents, so 3-4, 5-9 and 10-14 join into
            // one extent of 2 + 5 + 5 = 12 blocks.
            w.package.FreeBlocks(5, 5);
            EXPECT_EQ((Extents{{3, 12}}), FreeExtentsOf(w.package));
        }
        {
            Writable w(layout);
            // Block 1 ends before block 2, which is still in use, so it stays an extent of its own
            // instead of joining {3, 2}.
            w.package.FreeBlocks(1, 1);
            EXPECT_EQ((Extents{{1, 1}, {3, 2}, {10, 5}}), FreeExtentsOf(w.package));
            w.package.FreeBlocks(2, 1); // touches both neighbours
            EXPECT_EQ((Extents{{1, 4}, {10, 5}}), FreeExtentsOf(w.package));
            // Freeing an empty run is allowed and must not leave an empty extent in the list. It
            // is the counterpart of AllocateBlocks(0), which returns block 0.
            w.package.FreeBlocks(0, 0);
            EXPECT_EQ((Extents{{1, 4}, {10, 5}}), FreeExtentsOf(w.package));
        }
        {
            // The last run goes, and with it the extent that ended right before it.
            Writable w(layout);
            w.package.FreeBlocks(15, 1);
            EXPECT_EQ((Extents{{3, 2}, {10, 6}}), FreeExtentsOf(w.package));
            // Blocks 16-18 reach the end at 19, so they do not become a free extent. The end drops
            // to 16, then to 10, because blocks 10-15 were already free. Extents therefore never
            // touch the end.
            w.package.FreeBlocks(16, 3);
            EXPECT_EQ((Extents{{3, 2}}), FreeExtentsOf(w.package));
            EXPECT_EQ(10u, w.package.EndBlock());
        }
        {
            Writable w(layout);
            // 19 + 0xFFFFFFFF does not fit in 32 bits. The check has to catch this before the sum
            // wraps round to a small block number, and the failed request must leave the end at
            // 19, which the next allocation relies on.
            EXPECT_EQ("the package is out of block numbers",
                      MessageOf<FileTooLarge>([&] { w.package.AllocateBlocks(0xFFFFFFFFu); }));
            // The largest run that still fits: 19 + (0xFFFFFFFF - 19) puts the end at exactly
            // 0xFFFFFFFF, so nothing more can be appended.
            EXPECT_EQ(19u, w.package.AllocateBlocks(0xFFFFFFFFu - 19));
            EXPECT_EQ(0xFFFFFFFFu, w.package.EndBlock());
            // More than any free extent holds.
            EXPECT_EQ("the package is out of block numbers",
                      MessageOf<FileTooLarge>([&] { w.package.AllocateBlocks(6); }));
            EXPECT_EQ(10u, w.package.AllocateBlocks(5)); // a free extent still serves
        }
    }

    // Writes the same files with each of the twelve combinations of block size, table encryption
    // and table compression, and reads everything back. The files mix compression and encryption
    // among themselves, so that the tables' format and the files' formats are shown to be
    // independent of each other.
    TEST(PackageWriter, RoundTrips)
    {
        // Larger than the biggest block used here, 32768 bytes for a shift of 15, so that the
        // content is cut up at every block size.
        const Bytes big = Binary(300000);
        // The shift is the power of two of the block size: 512, 4096 and 32768 bytes.
        for (const uint32_t shift : {9u, 12u, 15u})
            for (const uint8_t tableEncryption : {EncryptionNone, EncryptionChaCha20})
                for (const uint8_t tableCompression : {CompressionStored, CompressionDeflate})
                {
                    PackageSpec spec;
                    spec.shift = shift;
                    // Needed in every round, even when the tables are in the clear, because two or
                    // more of the files are enciphered.
                    spec.key = true;
                    spec.tableEncryption = tableEncryption;
                    spec.tableCompression = tableCompression;
                    spec.files = {{"plain.bin", Binary(5000)},
                                  {"deep/er/text.txt", Text(300), CompressionDeflate},
                                  {"secret/stored.bin", Binary(777), CompressionStored, EncryptionChaCha20},
                                  {"secret/deflated.txt", Text(100), CompressionDeflate, EncryptionChaCha20},
                                  {"empty.txt", {}, CompressionDeflate},
                                  {"big.bin", big, CompressionDeflate, EncryptionChaCha20}};
                    spec.directories = {"nothing/here"};
                    // Names the failing combination, for example "9 0 1", since all of them share
                    // the same assertions.
                    const std::string what = std::to_string(shift) + " " + std::to_string(tableEncryption) + " " +
                                             std::to_string(tableCompression);
                    const Bytes bytes = Write(spec);
                    // The package is padded to whole blocks, so its length is a multiple of the
                    // block size.
                    EXPECT_EQ(0u, bytes.size() % (size_t(1) << shift)) << what;
                    Opened opened(bytes, TestKey());
                    opened.Open();
                    for (const FileSpec& file : spec.files)
                        EXPECT_EQ(file.data, opened.Read(file.name)) << what << " " << file.name;
                    const Entry directory = opened.package.GetEntry(*opened.package.FindEntry("nothing/here"_sv));
                    EXPECT_EQ(uint8_t(EntryType::Directory), directory.type) << what;
                    EXPECT_EQ(tableEncryption, opened.package.TableEncryption()) << what;
                    EXPECT_EQ(tableCompression, opened.package.TableCompression()) << what;
                    EXPECT_EQ(TestNonce, opened.package.Nonce()) << what;
                    // A package written in one go has no gaps: nothing was replaced or removed,
                    // and the tables follow the files.
                    EXPECT_TRUE(opened.package.FreeExtents().IsEmpty()) << what;
                }
    }

    TEST(PackageWriter, ChangesAnExistingPackage)
    {
        PackageSpec spec;
        spec.files = {{"a.txt", Text(10)}, {"b.bin", Binary(2000), CompressionDeflate}};
        Writable w(Write(spec));

        // Replacing, removing and adding: the file on disk keeps its old
        // contents until the commit has rewritten the header.
        EXPECT_EQ(16u, w.package.AddFile("a.txt"_sv, Binary(3000).data(), 3000, CompressionStored, EncryptionNone));
        w.package.RemoveEntry(17);
        // The slot that b.bin gave up is used again before the table grows, so the directory gets
        // 17 and c.txt the new index 18.
        EXPECT_EQ(17u, w.package.AddDirectory("dir"_sv));
        EXPECT_EQ(18u, w.package.AddFile("c.txt"_sv, "c", 1, CompressionStored, EncryptionNone));
        {
            // Opens a copy of the stream between the changes and the commit. The new contents of
            // a.txt must have gone to blocks that the old tables do not refer to, or this reader
            // would see damaged files.
            Opened before(w.Contents());
            before.Open();
            EXPECT_EQ(Text(10), before.Read("a.txt"));
            EXPECT_EQ(Binary(2000), before.Read("b.bin"));
            EXPECT_FALSE(before.package.FindEntry("c.txt"_sv).HasValue());
        }
        w.package.Commit();
        EXPECT_FALSE(w.package.IsModified());
        Opened after(w.Contents());
        after.Open();
        EXPECT_EQ(Binary(3000), after.Read("a.txt"));
        EXPECT_FALSE(after.package.FindEntry("b.bin"_sv).HasValue());
        EXPECT_EQ(uint8_t(EntryType::Directory), after.package.GetEntry(17).type);
        EXPECT_EQ(AsBytes("c"), after.Read("c.txt"));

        // A name replaced by a directory.
        w.package.AddDirectory("c.txt"_sv);
        w.package.Commit();
        Opened again(w.Contents());
        again.Open();
        EXPECT_EQ(uint8_t(EntryType::Directory), again.package.GetEntry(18).type);
        // Three entries after the first 16. Turning c.txt into a directory took over its slot and
        // added none.
        EXPECT_EQ(19u, again.package.EntryCount());
    }

    TEST(PackageWriter, CommitWithoutNamesLeavesNoFilenameTable)
    {
        PackageSpec spec;
        spec.files = {{"only.txt", Text(3)}};
        Writable w(Write(spec));
        EXPECT_EQ(uint8_t(EntryType::FilenameTable), w.package.GetEntry(2).type);
        // Takes away the only name in the package, so the next commit has no names to store.
        w.package.RemoveEntry(16);
        w.package.Commit();
        Opened opened(w.Contents());
        opened.Open();
        const Entry filenames = opened.package.GetEntry(2);
        // Entry 2 is marked empty and holds no blocks, rather than describing a table of length
        // zero.
        EXPECT_EQ(uint8_t(EntryType::Empty), filenames.type);
        EXPECT_EQ(0u, filenames.blockCount);
        // Removing the file empties slot 16 but does not shorten the table, so the count stays at
        // 17.
        EXPECT_EQ(17u, opened.package.EntryCount());
    }

    TEST_F(PackageFileTest, TablesMoveIntoGapsAndTheFileShrinks)
    {
        // Runs with both table formats, since the compressed tables differ in size from the stored
        // ones but have to land on the same blocks.
        for (const uint8_t compression : {CompressionStored, CompressionDeflate})
        {
            const core::PathName path = At(compression == CompressionStored ? "stored.qbv" : "deflated.qbv");
            {
                core::FileStream file(path, core::FileMode::Read | core::FileMode::Write | core::FileMode::Truncate);
                Package package;
                package.Create(file, 9, 5);
                package.SetTableFormat(EncryptionNone, compression);
                package.AddFile("big.bin"_sv, Binary(4000).data(), 4000, CompressionStored, EncryptionNone);
                package.AddFile("small.txt"_sv, Text(2).data(), Text(2).size(), CompressionStored, EncryptionNone);
                package.Commit();
                // big.bin at 1-8, small.txt at 9, then the tables.
                EXPECT_EQ(9u, package.GetEntry(17).firstBlock);

                package.RemoveEntry(16);
                package.Commit();
                // The new tables went to the end; the old ones and big.bin are free now.
                const uint32_t tableBefore = package.GetEntry(1).firstBlock;
                // The removed file's blocks could not serve this commit, although eight of them
                // were given up before it. The header on disk still pointed to the old state, and
                // they become free only once it is rewritten.
                EXPECT_GT(tableBefore, 10u);
                EXPECT_EQ(1u, FreeExtentsOf(package).front().first);

                package.AddDirectory("dir"_sv);
                package.Commit();
                // Both tables now sit in the gap, and the end comes down to them.
                EXPECT_EQ(1u, package.GetEntry(2).firstBlock);
                EXPECT_EQ(2u, package.GetEntry(1).firstBlock);
                // small.txt in block 9 is now the last thing in use, so the end is 10 and the file
                // is cut to 10 * 512 = 5120 bytes.
                EXPECT_EQ(10u, package.EndBlock());
                EXPECT_EQ(10u * 512, file.Length());
            }
            // Opens the file afresh, to show that the header on disk points to the moved tables
            // and not only the package in memory.
            core::FileStream file(path, core::FileMode::Read);
            Package package;
            package.Open(file);
            EXPECT_EQ(2u, package.GetEntry(1).firstBlock);
            EXPECT_EQ(Text(2), ReadAll(*package.OpenEntry(*package.FindEntry("small.txt"_sv))));
            EXPECT_TRUE(package.FindEntry("dir"_sv).HasValue());
            EXPECT_FALSE(package.FindEntry("big.bin"_sv).HasValue());
        }
    }

    TEST(PackageWriter, DestructorCommits)
    {
        // Lives outside the inner scope, because the package writes to it while being destroyed at
        // the end of that scope.
        core::MemoryStream stream;
        {
            Package package;
            package.Create(stream, 9, 1);
            package.AddFile("f.txt"_sv, "abc", 3, CompressionDeflate, EncryptionNone);
        }
        Opened opened(Bytes(stream.Data(), stream.Data() + stream.Length()));
        opened.Open();
        EXPECT_EQ(AsBytes("abc"), opened.Read("f.txt"));

        // A commit that fails in the destructor is logged, not thrown.
        core::test::CaptureSink log;
        core::test::ScopedSink scoped(log);
        {
            // Must come before the package, whose destructor still tries to write to this stream.
            core::MemoryStream other;
            Package package;
            package.Create(other, 9, 1);
            package.SetTableFormat(EncryptionChaCha20, CompressionStored);
            // The tables are to be enciphered but no key was set. The explicit commit throws and
            // leaves the package modified, so the destructor tries once more.
            EXPECT_THROW(package.Commit(), KeyRequired);
        }
        // Exactly one line: the explicit commit reports by throwing, and only the destructor's
        // attempt logs.
        EXPECT_EQ((std::vector<std::string>{"1 The package could not be written: KeyRequired"}), log.Lines());
    }

    // AddPackedFile takes content that is compressed already. That is the way to get Brotli files
    // into a package, as AddFile refuses to compress with it.
    TEST(PackageWriter, PackedFiles)
    {
        const Bytes english = ReadDataFile("../../core/tests/data/brotli/english.txt");
        const Bytes brotli = ReadDataFile("../../core/tests/data/brotli/english.q11w22.br");
        core::MemoryStream stream;
        {
            Package package;
            package.SetKey(TestKey());
            package.Create(stream, 9, TestNonce);
            const uint64_t index =
                package.AddPackedFile("english.txt"_sv, CompressionBrotli, EncryptionNone, brotli.data(), brotli.size());
            const Entry entry = package.GetEntry(index);
            // The call is given only the packed bytes, so the size and checksum of the original
            // can only come from unpacking them.
            EXPECT_EQ(english.size(), entry.size);
            EXPECT_EQ(Crc(english), entry.crc);
            EXPECT_EQ(brotli.size(), entry.storedSize);
            package.AddPackedFile("secret/english.txt"_sv, CompressionBrotli, EncryptionChaCha20, brotli.data(),
                                  brotli.size());
            const Bytes deflated = Deflate(Text(50));
            package.AddPackedFile("text.txt"_sv, CompressionDeflate, EncryptionNone, deflated.data(), deflated.size());
            package.AddPackedFile("stored.txt"_sv, CompressionStored, EncryptionNone, "xyz", 3);

            // Flips bits in the middle and cuts off ten bytes, so the stream can neither decode
            // properly nor end properly.
            Bytes damaged = brotli;
            damaged[damaged.size() / 2] ^= 0x5A;
            damaged.resize(damaged.size() - 10);
            EXPECT_THROW(package.AddPackedFile("bad.txt"_sv, CompressionBrotli, EncryptionNone, damaged.data(),
                                               damaged.size()),
                         InvalidFormat);
            // The refused file must not leave an entry behind, since the package is committed
            // afterwards and read back.
            EXPECT_FALSE(package.FindEntry("bad.txt"_sv).HasValue());
        }
        Opened opened(Bytes(stream.Data(), stream.Data() + stream.Length()), TestKey());
        opened.Open();
        EXPECT_EQ(english, opened.Read("english.txt"));
        EXPECT_EQ(english, opened.Read("secret/english.txt"));
        EXPECT_EQ(Text(50), opened.Read("text.txt"));
        EXPECT_EQ(AsBytes("xyz"), opened.Read("stored.txt"));
    }

    TEST(PackageWriter, Refusals)
    {
        core::MemoryStream stream;
        Package package;
        // Shifts run from 9 to 15, so 8 and 16 are the nearest values outside. A refused Create
        // leaves the package unused, and the valid call below can still set it up.
        EXPECT_THROW(package.Create(stream, 8, 0), core::InvalidArgument);
        EXPECT_THROW(package.Create(stream, 16, 0), core::InvalidArgument);
        package.Create(stream, 9, 0);

        EXPECT_THROW(package.AddFile("b"_sv, "x", 1, CompressionBrotli, EncryptionNone), core::FeatureNotSupported);
        EXPECT_THROW(package.SetTableFormat(EncryptionNone, CompressionBrotli), core::FeatureNotSupported);
        EXPECT_THROW(package.SetTableFormat(EncryptionNone, 9), core::InvalidArgument);
        // The missing key is reported when the file is added, not only at the commit.
        EXPECT_THROW(package.AddFile("c"_sv, "x", 1, CompressionStored, EncryptionChaCha20), KeyRequired);
        EXPECT_THROW(package.AddFile("c"_sv, "x", 1, 9, EncryptionNone), core::InvalidArgument);
        // The longest name allowed, 255 characters. One more is refused below.
        const std::string longest(255, 'n');
        package.AddFile(core::test::View(longest), "x", 1, CompressionStored, EncryptionNone);
        // An empty name, a leading, trailing or doubled slash, and the components "." and "..",
        // which would let a name mean some other place than it spells.
        const char* badNames[] = {"", "/a", "a/", "a//b", "a/./b", "../a", "a/.."};
        for (const char* name : badNames)
            EXPECT_THROW(package.AddDirectory(core::StringView(name)), core::InvalidArgument) << name;
        EXPECT_THROW(package.AddDirectory(core::test::View(longest + "n")), core::InvalidArgument);
        // Entry 3 exists but is one of the first 16, which are not for callers to remove. Index
        // 1000 lies beyond the table and gives a different error.
        EXPECT_THROW(package.RemoveEntry(3), core::InvalidArgument);
        EXPECT_THROW(package.RemoveEntry(1000), core::OutOfBounds);
        const Bytes extension(481, 0);
        EXPECT_THROW(package.SetHeaderExtension(extension.data(), extension.size()), core::InvalidArgument);
        EXPECT_THROW(package.SetFileTableExtension(extension.data(), 501), core::InvalidArgument);
        package.Commit();

        // A package opened for reading takes no changes.
        Opened opened(Bytes(stream.Data(), stream.Data() + stream.Length()));
        opened.Open();
        EXPECT_THROW(opened.package.AddDirectory("d"_sv), core::LogicError);
        // Entry 16 exists and could be removed from a writable package, so only the way this one
        // was opened can be the reason for the refusal.
        EXPECT_THROW(opened.package.RemoveEntry(16), core::LogicError);
        EXPECT_TRUE(opened.package.FindEntry(core::test::View(longest)).HasValue());
    }
    }
}
