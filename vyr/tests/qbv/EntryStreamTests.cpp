// Reading entries: stored and compressed readers, their CRC checks, seeks,
// the messages of damaged data, keys, and several threads on one package.

#include "vyr/tests/qbv/QbvTestSupport.h"

#include "vyr/foundation/qbv/EntryStream.h"

#include "core/CRC.h"
#include "core/Format.h"

#include <atomic>
#include <thread>

namespace vyr::foundation::qbv::test
{
    namespace entry_stream_tests
    {
    namespace
    {
        // 16 "stored.bin" (Binary(1500), blocks 1-3), 17 "empty" (stored,
        // no blocks), 18 "text.txt" (Text(20) deflated), 19 "secret.bin"
        // (Binary(3000), stored and enciphered), 20 "secret.txt" (Text(40),
        // deflated and enciphered). Tables are plain.
        const Bytes& Sample()
        {
            // Built on first use and shared by the tests as const, so a test that wants a damaged
            // package changes its own copy. Files are numbered from 16 in the order listed here,
            // because the format reserves entries 0 to 15.
            static const Bytes bytes = [] {
                PackageSpec spec;
                spec.key = true;
                spec.files = {{"stored.bin", Binary(1500)},
                              {"empty", {}},
                              {"text.txt", Text(20), CompressionDeflate},
                              {"secret.bin", Binary(3000), CompressionStored, EncryptionChaCha20},
                              {"secret.txt", Text(40), CompressionDeflate, EncryptionChaCha20}};
                return Write(spec);
            }();
            return bytes;
        }

        std::string CrcMessage(uint32_t expected, uint32_t actual)
        {
            return Std(core::FormatToString("crc32 mismatch, expected {0xw8}, actual {1xw8}", expected, actual));
        }

        // A stream that claims more bytes than it has, as a file cut short
        // after it was measured would.
        class ShortStream final : public core::Stream
        {
        public:
            // The inner stream ends after keep bytes while Length reports claimed. Checks made
            // against the length therefore pass, and the shortage shows only when a read reaches
            // it.
            ShortStream(const Bytes& bytes, uint64_t keep, uint64_t claimed)
                : m_inner(bytes.data(), keep), m_claimed(claimed)
            {
            }
            bool CanRead() const override { return true; }
            bool CanWrite() const override { return false; }
            bool CanSeek() const override { return true; }
            bool HasLength() const override { return true; }
            uint64_t ReadSome(void* buffer, uint64_t size) override { return m_inner.ReadSome(buffer, size); }
            bool AtEnd() override { return m_inner.AtEnd(); }
            uint64_t Length() override { return m_claimed; }
            uint64_t Position() override { return m_inner.Position(); }
            void Seek(uint64_t position) override { m_inner.Seek(position); }

        private:
            core::MemoryStream m_inner;
            uint64_t m_claimed;
        };
    }

    TEST(EntryStream, StoredEntries)
    {
        Opened opened(Sample(), TestKey());
        opened.Open();
        EXPECT_EQ(Binary(1500), opened.Read("stored.bin"));
        EXPECT_EQ(Binary(3000), opened.Read("secret.bin"));

        core::Ptr<core::Stream> entry = opened.package.OpenEntry(19);
        EXPECT_TRUE(entry->CanRead());
        EXPECT_FALSE(entry->CanWrite());
        EXPECT_EQ(3000u, entry->Length());
        // Enciphered bytes read from any position meet the keystream of their place.
        const Bytes all = Binary(3000);
        // 77 is not a multiple of ChaCha20's 64-byte block, so deciphering has to begin part-way
        // through a keystream block. The 1000 bytes also run across the package's block
        // boundaries.
        entry->Seek(77);
        Bytes piece(1000);
        entry->ReadExact(piece.data(), piece.size());
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), all.begin() + 77));
        EXPECT_EQ(1077u, entry->Position());
        // The argument counts back from the end: 3000 - 10 = 2990.
        entry->SeekFromEnd(10);
        EXPECT_EQ(2990u, entry->Position());
        EXPECT_EQ(Bytes(all.end() - 10, all.end()), ReadAll(*entry));
        EXPECT_TRUE(entry->AtEnd());
        entry->SeekRelative(-3000);
        EXPECT_EQ(0u, entry->Position());
        EXPECT_THROW(entry->WriteAll("x", 1), core::StreamNotWritable);

        // Each move starts at position 0 of the 3000-byte entry, so 3001 is the first position out
        // of range. Position 3000 itself is the end and may be reached.
        struct Seek
        {
            const char* what;
            void (*move)(core::Stream&);
        } seeks[] = {
            {"past the end", [](core::Stream& s) { s.Seek(3001); }},
            {"before the start", [](core::Stream& s) { s.SeekRelative(-1); }},
            {"forward past the end", [](core::Stream& s) { s.SeekRelative(3001); }},
            {"from the end past the start", [](core::Stream& s) { s.SeekFromEnd(3001); }},
        };
        for (const Seek& seek : seeks)
        {
            EXPECT_EQ("out of bounds seek", MessageOf<core::IOException>([&] { seek.move(*entry); })) << seek.what;
            // A refused seek must leave the position alone. The next case also depends on it,
            // since the relative moves are counted from 0.
            EXPECT_EQ(0u, entry->Position()) << seek.what;
        }
    }

    TEST(EntryStream, EmptyStoredEntryIsNeverChecked)
    {
        Bytes bytes = Sample();
        // Offset 8 of a record holds the CRC. The comparison is made when the last byte is
        // delivered, and an entry without bytes never gets that far, so the wrong value goes
        // unnoticed.
        Put32(bytes, RecordOffset(bytes, 17) + 8, 0x1234);
        Opened opened(bytes);
        opened.Open();
        EXPECT_TRUE(opened.Read("empty").empty());
    }

    TEST(EntryStream, StoredChecksumFailsWithTheLastByte)
    {
        Bytes bytes = Sample();
        bytes[DataOffset(bytes, 16) + 1499] ^= 1;
        Bytes damaged = Binary(1500);
        damaged[1499] ^= 1;
        // The expected value is the one in the record, computed over the intact contents; the
        // actual value comes from the bytes as they are read.
        const std::string message = CrcMessage(Crc(Binary(1500)), Crc(damaged));

        Opened opened(bytes);
        opened.Open();
        core::Ptr<core::Stream> entry = opened.package.OpenEntry(16);
        // 500 + 500 + 499 = 1499 bytes pass without complaint although the running CRC is still
        // open. The read that delivers byte 1500 is the one that throws, not a later read at the
        // end.
        uint8_t piece[500];
        entry->ReadExact(piece, 500);
        entry->ReadExact(piece, 500);
        entry->ReadExact(piece, 499);
        EXPECT_EQ(message, MessageOf<BadChecksum>([&] { entry->ReadExact(piece, 1); }));

        // Reading on after a seek is not checked; an unbroken pass from the
        // start is again.
        entry = opened.package.OpenEntry(16);
        // From here the CRC could cover only half of the entry, so the reader hands out the
        // flipped last byte without an error.
        entry->Seek(750);
        EXPECT_EQ(Bytes(damaged.begin() + 750, damaged.end()), ReadAll(*entry));
        entry->Seek(0);
        EXPECT_EQ(message, MessageOf<BadChecksum>([&] { ReadAll(*entry, 4096); }));
    }

    TEST(EntryStream, CompressedEntries)
    {
        Opened opened(Sample(), TestKey());
        opened.Open();
        EXPECT_EQ(Text(20), opened.Read("text.txt"));
        EXPECT_EQ(Text(40), opened.Read("secret.txt"));

        const Bytes text = Text(40);
        core::Ptr<core::Stream> entry = opened.package.OpenEntry(20);
        // Length is the size after decompression, not the number of bytes stored in the package.
        EXPECT_EQ(text.size(), entry->Length());
        Bytes piece(100);
        entry->ReadExact(piece.data(), 100);
        // To the current position: nothing changes.
        entry->Seek(100);
        EXPECT_EQ(100u, entry->Position());
        // One byte back: decoded again from the start.
        entry->Seek(99);
        uint8_t byte = 0;
        entry->ReadExact(&byte, 1);
        EXPECT_EQ(text[99], byte);
        // A deflate stream cannot be entered in the middle, so the bytes between 100 and 1000 have
        // to be decoded on the way. The rest is then read in small pieces to cross many decoder
        // calls.
        entry->Seek(1000);
        EXPECT_EQ(Bytes(text.begin() + 1000, text.end()), ReadAll(*entry, 7));
        EXPECT_TRUE(entry->AtEnd());
        EXPECT_EQ("out of bounds seek",
                  MessageOf<core::IOException>([&] { entry->Seek(text.size() + 1); }));
    }

    TEST(EntryStream, CompressedFaults)
    {
        const uint32_t textSize = static_cast<uint32_t>(Text(20).size());
        // Offset 12 of a record is the decompressed size. One less (859) leaves the decoder with
        // output after the declared end; five more (865) makes the stream end early. In a raw
        // deflate stream a first byte of 0xFF selects the reserved block type 3.
        struct Case
        {
            const char* message;
            void (*damage)(Bytes&);
        } cases[] = {
            {"overlong deflate stream", [](Bytes& b) { Put32(b, RecordOffset(b, 18) + 12, Get32(b, RecordOffset(b, 18) + 12) - 1); }},
            {"deflate data ended at 860 bytes, expected 865",
             [](Bytes& b) { Put32(b, RecordOffset(b, 18) + 12, Get32(b, RecordOffset(b, 18) + 12) + 5); }},
            {"deflated data is damaged (BadFormat)", [](Bytes& b) { b[DataOffset(b, 18)] = 0xFF; }},
        };
        // The messages above contain 860 and 865 as literals, so a change to what Text produces
        // should stop here and not as a puzzling mismatch below.
        ASSERT_EQ(860u, textSize);
        for (const Case& c : cases)
        {
            Bytes bytes = Sample();
            c.damage(bytes);
            Opened opened(bytes);
            // Open is outside MessageOf and has to succeed: a compressed entry may have two
            // different sizes, so these faults surface only when the contents are decoded.
            opened.Open();
            EXPECT_EQ(c.message, MessageOf<InvalidFormat>([&] { opened.Read("text.txt"); })) << c.message;
        }

        // Stored bytes that end inside the compressed stream.
        Bytes bytes = Sample();
        const size_t record = RecordOffset(bytes, 18);
        // Offset 16 is the stored size. Halving it cuts the decoder's input while the expected
        // output stays 860.
        Put32(bytes, record + 16, Get32(bytes, record + 16) / 2);
        Opened cut(bytes);
        cut.Open();
        const std::string message = MessageOf<InvalidFormat>([&] { cut.Read("text.txt"); });
        // How many bytes come out before the input runs dry depends on the compressor, so only the
        // 34 characters before that number and the 14 after it are compared.
        EXPECT_EQ("deflate data ended prematurely at ", message.substr(0, 34)) << message;
        EXPECT_EQ(", expected 860", message.substr(message.size() - 14)) << message;

        // A CRC that does not match, found when the stream ends.
        bytes = Sample();
        Put32(bytes, record + 8, 0x1234);
        Opened wrong(bytes);
        wrong.Open();
        // The CRC is taken over the decompressed contents, hence Crc(Text(20)) and not a CRC of
        // the stored bytes. The record offset computed earlier still fits, as the new copy has the
        // same layout.
        EXPECT_EQ(CrcMessage(0x1234, Crc(Text(20))), MessageOf<BadChecksum>([&] { wrong.Read("text.txt"); }));
    }

    TEST(EntryStream, EncipheredEntryNeedsTheKeyWhenOpened)
    {
        Opened opened(Sample());
        opened.Open();
        EXPECT_EQ(Binary(1500), opened.Read("stored.bin"));
        // The tables are plain, so the package opens without a key and plain files can be read.
        // The missing key is reported by OpenEntry, before a read is tried.
        EXPECT_THROW(opened.package.OpenEntry(19), KeyRequired);
        EXPECT_THROW(opened.package.OpenEntry(20), KeyRequired);
    }

    TEST(EntryStream, PackageEndingInsideAFile)
    {
        // Tables first, then the file; the file's second block is missing
        // though the stream claims its whole length.
        RawLayout layout;
        layout.tablesFirst = true;
        layout.files = {{"big.bin", Binary(1500)}};
        const Bytes bytes = layout.Assemble();
        // 600 of the file's 1500 bytes remain. The first read of 500 succeeds, and the second
        // finds only 100 more before the stream runs out.
        const size_t keep = DataOffset(bytes, 16) + 600;
        // The stream is declared before the package and so outlives it; the entry still reads from
        // it after Open has returned.
        ShortStream stream(bytes, keep, bytes.size());
        Package package;
        package.Open(stream);
        core::Ptr<core::Stream> entry = package.OpenEntry(16);
        uint8_t piece[500];
        entry->ReadExact(piece, 500);
        EXPECT_EQ("package ends inside a file", MessageOf<InvalidFormat>([&] { ReadAll(*entry); }));
    }

    TEST(EntryStream, ReadersOnSeveralThreadsShareOnePackage)
    {
        Opened opened(Sample(), TestKey());
        opened.Open();
        const struct
        {
            const char* name;
            Bytes contents;
        } files[] = {{"stored.bin", Binary(1500)},
                     {"text.txt", Text(20)},
                     {"secret.bin", Binary(3000)},
                     {"secret.txt", Text(40)}};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        // t is captured by value because the loop goes on changing it. Everything else is captured
        // by reference and stays alive until the joins below.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                // An exception that leaves a thread's function ends the whole process, so it is
                // caught and counted as a failure.
                try
                {
                    for (int round = 0; round < 40; ++round)
                    {
                        // In round 0 the threads take files 0, 1, 2 and 3, then each moves on by
                        // one. Over 40 rounds a thread reads each file ten times, mixing stored,
                        // deflated and enciphered readers.
                        const auto& file = files[(t + round) % 4];
                        core::Ptr<core::Stream> entry =
                            opened.package.OpenEntry(*opened.package.FindEntry(core::test::View(file.name)));
                        // The piece size differs per thread, from 97 to 100, so the threads do not
                        // ask for the same ranges in step.
                        if (ReadAll(*entry, 97 + t) != file.contents)
                            ++failures;
                    }
                }
                catch (...)
                {
                    ++failures;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(0, failures.load());
    }
    }
}
