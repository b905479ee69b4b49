// Damaged and hostile packages: seeded mutations and truncations of valid
// packages, aimed mostly at the header and the tables. Mounting and reading
// each must end normally or with an exception of the base library's family;
// a crash or any other exception fails the test.

#include "vyr/tests/qbv/QbvTestSupport.h"

#include "vyr/foundation/qbv/QBVFileSystem.h"

#include "core/CRC.h"
#include "core/FileStream.h"

#include <algorithm>

namespace vyr::foundation::qbv::test
{
    namespace qbv_fuzz_tests
    {
    namespace
    {
        using Random = core::test::SeededRandom;

        // Byte offsets into a package, from begin up to but not including end.
        struct Range
        {
            size_t begin;
            size_t end;
        };

        // A valid package to damage, with the places where damage tells most. It is not changed
        // while the test runs; each iteration works on a copy of bytes.
        struct Sample
        {
            const char* name;
            Bytes bytes;
            // Null for a package that needs no key. It is not owned: it points to the static array
            // of TestKey.
            const uint8_t* key;
            // Where the header and the tables lie.
            std::vector<Range> hot;
        };

        // Opens the undamaged package once to learn where its tables lie. A sample that cannot be
        // opened therefore raises here, before any mutation.
        Sample Make(const char* name, Bytes bytes, const uint8_t* key)
        {
            Sample sample{name, std::move(bytes), key, {}};
            Opened opened(sample.bytes, key);
            opened.Open();
            // The header and some bytes after it; the minimum keeps the range inside a very small
            // package.
            sample.hot.push_back({0, std::min<size_t>(64, sample.bytes.size())});
            // Entry 1 is the file table and entry 2 the filename table.
            for (uint32_t index : {1u, 2u})
            {
                const Entry entry = opened.package.GetEntry(index);
                // An empty range must not get into hot, because Mutate draws an offset below the
                // range's length.
                if (entry.blockCount == 0)
                    continue;
                const size_t begin = size_t(entry.firstBlock) << opened.package.BlockSizeShift();
                const size_t end = begin + (size_t(entry.blockCount) << opened.package.BlockSizeShift());
                // Blocks are turned into bytes by the shift: with shift 9, first block 3 and two
                // blocks give 1536 to 2560. The last block may reach past the end of the package,
                // hence the minimum.
                sample.hot.push_back({begin, std::min(end, sample.bytes.size())});
            }
            return sample;
        }

        // Recomputes the header CRC when the header size in the image allows.
        void MaybeFixHeader(Bytes& b)
        {
            // Mutations may have cut the image short, and the size field at offset 4 must be there
            // to be read.
            if (b.size() < 32)
                return;
            const size_t size = Get16(b, 4);
            // The size may itself be damaged. The lower bound keeps size - 4 from wrapping, the
            // others keep the CRC within the image. With size 32 the CRC covers bytes 0 to 27 and
            // goes to 28.
            if (size >= 32 && size <= 512 && size <= b.size())
                Put32(b, size - 4, core::CRC::Compute(b.data(), size - 4));
        }

        // Recomputes the CRC of a stored, plain file table's header when its
        // fields allow.
        void MaybeFixTableHeader(Bytes& b)
        {
            // Byte 8 is the block shift, and bytes 16 and 17 are the encryption and compression of
            // the tables. Unless both are 0 the table header is not readable in place, so the
            // image is left alone. The length is tested first because the other tests read up to
            // byte 17.
            if (b.size() < 32 || b[8] < 9 || b[8] > 15 || b[16] != 0 || b[17] != 0)
                return;
            // The table's first block is at offset 12: block 3 with shift 9 begins at byte 1536. A
            // damaged number may point far outside, so the bounds are checked before the table is
            // read.
            const size_t table = size_t(Get32(b, 12)) << b[8];
            if (table + 8 > b.size())
                return;
            const size_t size = Get16(b, table + 4);
            if (size >= 12 && size <= 512 && table + size <= b.size())
                Put32(b, table + size - 4, core::CRC::Compute(b.data() + table, size - 4));
        }

        // Applies one random change of seven kinds. The image must not be empty, since several
        // kinds draw an offset below its size. The range is picked once, so all hits of one call
        // that go through hotOffset aim at the same part.
        void Mutate(Bytes& b, const Sample& sample, Random& random)
        {
            const Range& range = sample.hot[random.Below(sample.hot.size())];
            auto hotOffset = [&]() {
                const size_t at = range.begin + random.Below(range.end - range.begin);
                // The ranges were measured on the intact sample. If an earlier mutation has cut
                // the image before this offset, some other byte is hit instead.
                return at < b.size() ? at : random.Below(b.size());
            };
            switch (random.Below(7))
            {
            case 0: // flipped bits
                for (size_t n = 1 + random.Below(4); n > 0; --n)
                    b[hotOffset()] ^= static_cast<uint8_t>(1u << random.Below(8));
                break;
            case 1: // bytes set to telling values
            {
                static const uint8_t values[] = {0, 1, 2, 3, 4, 5, 8, 9, 15, 16, 20, 66, 0x7F, 0x80, 0xFE, 0xFF};
                for (size_t n = 1 + random.Below(3); n > 0; --n)
                    b[hotOffset()] = values[random.Below(sizeof values)];
                break;
            }
            case 2: // a 16- or 32-bit field of a table record or header
            {
                // An even offset lines the value up with the 16-bit fields of the headers and
                // records.
                const size_t at = hotOffset() & ~size_t(1);
                static const uint32_t values[] = {0, 1, 15, 16, 17, 255, 256, 511, 512, 0x7FFF, 0xFFFF,
                                                  0x10000, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0};
                const uint32_t value = values[random.Below(sizeof values / sizeof values[0])];
                // A value goes in as 32 bits about half the time where four bytes fit, otherwise
                // as its low 16 bits, so 0x10000 then becomes 0. Close to the end the write
                // shrinks or is left out.
                if (at + 4 <= b.size() && random.Below(2) == 0)
                    Put32(b, at, value);
                else if (at + 2 <= b.size())
                    Put16(b, at, value);
                break;
            }
            case 3: // cut short
                // The new length runs from 0 to the present one, so the image may end up empty,
                // which the caller's loop watches for.
                b.resize(random.Below(b.size() + 1));
                break;
            case 4: // damage anywhere
                for (size_t n = 1 + random.Below(8); n > 0; --n)
                    b[random.Below(b.size())] = static_cast<uint8_t>(random.Next());
                break;
            case 5: // a piece copied over another
            {
                const size_t length = 1 + random.Below(64);
                // An image no longer than the piece has no room for it, and the draws below need a
                // bound above zero.
                if (b.size() <= length)
                    break;
                const size_t from = random.Below(b.size() - length);
                const size_t to = random.Below(b.size() - length);
                std::copy(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(from + length),
                          b.begin() + static_cast<ptrdiff_t>(to));
                break;
            }
            // Adds 0 to 1999 random bytes behind the package and leaves what was there unchanged.
            default: // grown with junk
                for (size_t n = random.Below(2000); n > 0; --n)
                    b.push_back(static_cast<uint8_t>(random.Next()));
                break;
            }
        }

        // Lists every folder and reads every file it finds, within bounds.
        void Walk(FileSystem& fs, const core::PathName& folder, int depth, int& budget)
        {
            // Damaged tables may describe very deep or very many folders. The depth limit bounds
            // the recursion, and the budget, shared by reference, bounds the whole walk.
            if (depth > 6 || budget <= 0)
                return;
            core::Ptr<IDirectoryIterator> listing = fs.OpenDirectory(folder);
            for (; !listing->AtEnd() && budget > 0; listing->Next())
            {
                // Files and folders cost one each, whatever their size.
                --budget;
                const core::PathName path = folder.Join(core::PathName(listing->Name()));
                if (fs.IsFile(path))
                {
                    core::Ptr<core::Stream> stream = fs.OpenFile(path, core::FileMode::Read);
                    // The piece size follows the budget to vary the reads: starting from 200, the
                    // first entry is read in pieces of 200 bytes and the last one allowed byte by
                    // byte.
                    ReadAll(*stream, 1 + static_cast<size_t>(budget % 700));
                }
                else if (fs.IsDirectory(path))
                    Walk(fs, path, depth + 1, budget);
            }
        }
    }

    TEST(QbvFuzz, DamagedPackagesRaiseOnlyTheExceptionFamily)
    {
        std::vector<Sample> samples;
        {
            PackageSpec spec;
            spec.files = {{"a/one.txt", Text(30)},
                          {"a/two.bin", Binary(1200), CompressionDeflate},
                          {"b/three.txt", Text(5), CompressionDeflate},
                          {"empty", {}}};
            spec.directories = {"c"};
            samples.push_back(Make("stored tables", Write(spec), nullptr));
            // The same spec is built up step by step, so each later sample keeps the settings of
            // the one before: the third has tables both deflated and enciphered.
            spec.key = true;
            spec.tableCompression = CompressionDeflate;
            spec.files[1].encryption = EncryptionChaCha20;
            samples.push_back(Make("deflated tables", Write(spec), TestKey()));
            spec.tableEncryption = EncryptionChaCha20;
            samples.push_back(Make("enciphered tables", Write(spec), TestKey()));
        }
        samples.push_back(Make("brotli.qbv", ReadDataFile("data/qbv/brotli.qbv"), nullptr));
        samples.push_back(Make("enciphered.qbv", ReadDataFile("data/qbv/enciphered.qbv"), TestKey()));
        samples.push_back(Make("brotli-tables.qbv", ReadDataFile("data/qbv/brotli-tables.qbv"), TestKey()));

        // The seed is fixed, so each run makes the same mutations. The sequence runs on across
        // samples, so repeating one iteration means going through all those before it.
        Random random{0x5EED0F0A11BADull};
        int mounted = 0;
        int refused = 0;
        for (const Sample& sample : samples)
        {
            for (int iteration = 0; iteration < 1000; ++iteration)
            {
                Bytes bytes = sample.bytes;
                // One to three mutations pile up, stopping early if one of them leaves nothing to
                // change.
                for (size_t n = 1 + random.Below(3); n > 0 && !bytes.empty(); --n)
                    Mutate(bytes, sample, random);
                // Half the time the checksums are made to match again, so
                // the damage reaches the checks behind them.
                if (random.Below(2) == 0)
                {
                    MaybeFixHeader(bytes);
                    MaybeFixTableHeader(bytes);
                }
                try
                {
                    auto stream = core::MakePtr<core::MemoryStream>(core::Array<uint8_t>(bytes.data(), bytes.size()),
                                                                    core::MemoryStream::Readable);
                    QBVFileSystem fs(static_cast<core::Ptr<core::MemoryStream>&&>(stream), "fuzz.qbv"_sv, sample.key);
                    // Counted before the walk, so a package that mounts and then fails while being
                    // read adds to both counters.
                    ++mounted;
                    int budget = 200;
                    Walk(fs, core::PathName(), 0, budget);
                }
                catch (const core::Exception&)
                {
                    ++refused;
                }
                catch (...)
                {
                    // The loop goes on after such a failure; the sample and the iteration tell
                    // where it came from.
                    ADD_FAILURE() << sample.name << ", iteration " << iteration << ": an exception outside the family";
                }
            }
        }
        // Both outcomes occur: the mutations neither all miss nor all break.
        EXPECT_GT(mounted, 0);
        EXPECT_GT(refused, 0);
    }
    }
}
