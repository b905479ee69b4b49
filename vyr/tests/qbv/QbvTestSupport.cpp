/*
 * Builds the contents and packages the tests compare against, and patches package images. Images
 * come about in two ways: Write drives the real package writer into a memory stream, while
 * RawLayout::Assemble places each header, record and block itself. The offset functions find
 * fields through the values in an image, and the Fix functions use them to renew a checksum after
 * a deliberate change. Both work only while the tables are stored and not enciphered, and they
 * check no bounds. The field offsets they use must agree with those Assemble writes.
 */
#include "vyr/tests/qbv/QbvTestSupport.h"

#include "core/CRC.h"
#include "core/FileStream.h"
#include "core/PathName.h"
#include "core/deflate/Deflater.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vyr::foundation::qbv::test
{
    // Each line has 43 bytes while the number fits in four digits, so Text(120) gives 5160 bytes.
    // Tests count on that size, and the committed fixtures hold the same text, so the wording
    // cannot change alone.
    Bytes Text(int lines)
    {
        std::string text;
        char line[64];
        for (int i = 0; i < lines; ++i)
        {
            std::snprintf(line, sizeof line, "%04d packages keep many named files in one\n", i);
            text += line;
        }
        return AsBytes(text);
    }

    // Without the second term the bytes would repeat every 256, and data read from the wrong block
    // could pass for the right one. For i = 200 the sum is 26200 + 17 = 26217, which gives 105.
    Bytes Binary(size_t size)
    {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 7) * 17);
        return bytes;
    }

    Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

    // The array is static, so the pointer stays valid for the whole run and callers may keep it
    // without copying.
    const uint8_t* TestKey()
    {
        static const uint8_t key[KeySize] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
                                             0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55,
                                             0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F};
        return key;
    }

    uint32_t Crc(const Bytes& bytes) { return core::CRC::Compute(bytes.data(), bytes.size()); }

    Bytes Deflate(const Bytes& bytes)
    {
        core::MemoryStream out;
        core::deflate::Deflater deflater;
        uint8_t buffer[4096];
        deflater.Write(out, bytes.data(), bytes.size(), buffer, sizeof buffer);
        // Ends the deflate stream and writes out what the deflater still holds; without it the
        // result would be incomplete.
        deflater.Finish(out, buffer, sizeof buffer);
        return Bytes(out.Data(), out.Data() + out.Length());
    }

    // Starts at the stream's present position, not at its beginning. A short read is fine and only
    // a read of 0 bytes ends the loop, so piece must be above 0.
    Bytes ReadAll(core::Stream& stream, size_t piece)
    {
        Bytes bytes;
        std::vector<uint8_t> buffer(piece);
        for (;;)
        {
            const uint64_t n = stream.ReadSome(buffer.data(), piece);
            if (n == 0)
                return bytes;
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n));
        }
    }

    Bytes ReadDataFile(const char* path)
    {
        const core::Array<uint8_t> bytes = core::ReadWholeFile(core::PathName(path));
        return Bytes(bytes.begin(), bytes.end());
    }

    // Runs the writer through a whole package: key, format, files, directories, commit. The stream
    // is declared outside the inner scope so that it outlives the package, whose work is finished
    // before the bytes are copied.
    Bytes Write(const PackageSpec& spec)
    {
        core::MemoryStream stream;
        {
            Package package;
            if (spec.key)
                package.SetKey(TestKey());
            package.Create(stream, spec.shift, TestNonce);
            package.SetTableFormat(spec.tableEncryption, spec.tableCompression);
            for (const FileSpec& file : spec.files)
                package.AddFile(core::test::View(std::string(file.name)), file.data.data(), file.data.size(),
                                file.compression, file.encryption);
            for (const std::string& directory : spec.directories)
                package.AddDirectory(core::test::View(directory));
            package.Commit();
        }
        return Bytes(stream.Data(), stream.Data() + stream.Length());
    }

    // The stream is made from the member bytes, not from the parameter, which has been moved from
    // by then. This relies on bytes being declared before stream in the class. The package,
    // declared last, is destroyed before the stream it was opened on.
    Opened::Opened(Bytes packageBytes, const uint8_t* key)
        : bytes(std::move(packageBytes)), stream(bytes.data(), bytes.size())
    {
        if (key != nullptr)
            package.SetKey(key);
    }

    Bytes Opened::Read(const std::string& name)
    {
        const core::Optional<uint64_t> index = package.FindEntry(core::test::View(name));
        // An unknown name raises FileNotFound instead of returning empty contents, which could be
        // taken for an empty file.
        if (!index)
            throw core::FileNotFound(core::test::View(name));
        core::Ptr<core::Stream> entry = package.OpenEntry(*index);
        return ReadAll(*entry);
    }

    // The table's first block, at offset 12, times the block size, whose shift is byte 8: block 3
    // with shift 9 gives 1536.
    size_t TableOffset(const Bytes& package) { return size_t(Get32(package, 12)) << package[8]; }

    size_t RecordOffset(const Bytes& package, uint32_t index)
    {
        const size_t table = TableOffset(package);
        // The records follow the table's header, whose size is read because an extension can
        // lengthen it. For a table at 1536 with a 12-byte header, record 16 is at 1536 + 12 + 512
        // = 2060.
        return table + Get16(package, table + 4) + 32 * size_t(index);
    }

    // An entry without data has first block 0 in the packages Assemble makes, so the result is
    // then the start of the package and not a place of its own.
    size_t DataOffset(const Bytes& package, uint32_t index)
    {
        return size_t(Get32(package, RecordOffset(package, index) + 4)) << package[8];
    }

    // Entry 2 is the filename table.
    size_t FilenameTableOffset(const Bytes& package) { return DataOffset(package, 2); }

    // The CRC is the last four bytes of the header and covers all before it: bytes 0 to 27 of a
    // 32-byte header. The size field must be intact, as it decides both the extent and the place.
    void FixHeaderCrc(Bytes& package)
    {
        const size_t size = Get16(package, 4);
        Put32(package, size - 4, core::CRC::Compute(package.data(), size - 4));
    }

    // Covers the table's header with its extension but not the records, so a change to a record
    // alone does not call for it.
    void FixTableHeaderCrc(Bytes& package)
    {
        const size_t table = TableOffset(package);
        const size_t size = Get16(package, table + 4);
        Put32(package, table + size - 4, core::CRC::Compute(package.data() + table, size - 4));
    }

    void FixFilenameTableCrc(Bytes& package)
    {
        // The record holds the CRC at offset 8 and the size at 12. A test that changes the size
        // must do so before calling this, since the size decides how many bytes are summed.
        const size_t record = RecordOffset(package, 2);
        Put32(package, record + 8,
              core::CRC::Compute(package.data() + FilenameTableOffset(package), Get32(package, record + 12)));
    }

    namespace
    {
        // Rounds up to whole blocks: with shift 9, 0 bytes take none, 1 to 512 take one and 513
        // take two.
        size_t BlocksFor(size_t bytes, uint32_t shift) { return (bytes + (size_t(1) << shift) - 1) >> shift; }

        // Low byte first, as Get16 reads it; bits above the lowest 16 are dropped.
        void Append16(Bytes& b, uint32_t v)
        {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        }

        void Append32(Bytes& b, uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }

        // The fields of a 32-byte table record before serialising. Assemble fills some records by
        // position, so the order of the members matters: type, encryption, compression, first,
        // crc, size, stored, filename.
        struct Record
        {
            uint8_t type = 0, encryption = 0, compression = 0;
            uint32_t first = 0, crc = 0, size = 0, stored = 0;
            uint16_t filename = NoFilename;
        };
    }

    // Works in three steps: the filename table and the records, then the places of all parts, then
    // the image. The vectors records and stored share one index, the entry's number in the file
    // table.
    Bytes RawLayout::Assemble() const
    {
        const size_t block = size_t(1) << shift;
        const uint32_t count = ReservedEntries + static_cast<uint32_t>(files.size());
        std::vector<Record> records(count);
        std::vector<Bytes> stored(count);

        // The filename table starts with a 12-byte header: magic, a zero byte, header size, number
        // of names and a CRC over those first 8 bytes.
        Bytes names = AsBytes("qfn");
        names.push_back(0);
        Append16(names, 12);
        Append16(names, static_cast<uint32_t>(files.size()));
        Append32(names, core::CRC::Compute(names.data(), 8));
        for (const RawFile& file : files)
        {
            // A name is stored as one length byte and its characters, so it may have at most 255.
            // The name a/b becomes 3 and then the three characters.
            names.push_back(static_cast<uint8_t>(file.name.size()));
            names.insert(names.end(), file.name.begin(), file.name.end());
        }
        // Entry 0 stands for the package header, 32 bytes in block 0. The first block given to
        // entry 2 below is provisional, as the layout loop sets it anew. Reserved entries not
        // filled here keep the zeros of Record.
        records[0] = Record{1, 0, 0, 0, 0, 32, 32, NoFilename};
        records[2] = Record{3, 0, 0, 1, Crc(names), static_cast<uint32_t>(names.size()),
                            static_cast<uint32_t>(names.size()), NoFilename};
        stored[2] = names;
        for (size_t i = 0; i < files.size(); ++i)
        {
            const RawFile& file = files[i];
            Record& record = records[ReservedEntries + i];
            // Contents not marked as deflated go in unchanged.
            stored[ReservedEntries + i] =
                file.compression == CompressionDeflate ? Deflate(file.contents) : file.contents;
            record.type = uint8_t(EntryType::File);
            record.compression = file.compression;
            // The CRC and the size describe the plain contents, and only the stored size counts
            // the deflated bytes.
            record.crc = Crc(file.contents);
            record.size = static_cast<uint32_t>(file.contents.size());
            record.stored = static_cast<uint32_t>(stored[ReservedEntries + i].size());
            record.filename = static_cast<uint16_t>(i);
        }

        // The extension lies between the 8 fixed bytes and the CRC, so it lengthens the header and
        // moves the records back.
        const uint32_t tableHeaderSize = 12 + static_cast<uint32_t>(tableExtension.size());
        const uint32_t tableSize = 32 * count + tableHeaderSize;
        const uint32_t namesBlocks = static_cast<uint32_t>(BlocksFor(names.size(), shift));
        // Captures by reference, so each call writes the records as they stand in that round.
        auto serialise = [&]() {
            Bytes table = AsBytes("qft");
            table.push_back(0);
            Append16(table, tableHeaderSize);
            Append16(table, count);
            table.insert(table.end(), tableExtension.begin(), tableExtension.end());
            // Must come before the records are appended, because it sums everything in the table
            // so far, which is to be the header alone.
            Append32(table, core::CRC::Compute(table.data(), table.size()));
            for (const Record& r : records)
            {
                table.push_back(r.type);
                table.push_back(r.encryption);
                table.push_back(r.compression);
                table.push_back(0);
                Append32(table, r.first);
                Append32(table, r.crc);
                Append32(table, r.size);
                Append32(table, r.stored);
                Append16(table, r.filename);
                // The fields above take 22 bytes, and ten zeros fill the record to 32.
                table.insert(table.end(), 10, 0);
            }
            return table;
        };

        // The file table's place depends on its stored size, which (when
        // deflated) depends on the places it records: settle both in turns.
        uint32_t tableBlocks = 1;
        Bytes tableBytes;
        // Each round places everything for an assumed number of table blocks and then measures the
        // real one. A stored table of 588 bytes with shift 9 fails the first guess of 1, and the
        // second round, with 2, settles it. The limit keeps the loop from running on without end.
        for (int round = 0; round < 16; ++round)
        {
            // Files first: blocks 1.. for the files, then the names, then the table.
            uint32_t cursor = 1;
            if (!tablesFirst)
            {
                for (size_t i = 0; i < files.size(); ++i)
                {
                    Record& record = records[ReservedEntries + i];
                    const uint32_t n = static_cast<uint32_t>(BlocksFor(record.stored, shift));
                    // An empty file takes no block and records 0. With shift 9, files of 700, 0
                    // and 100 bytes get first blocks 1, 0 and 3, and the names follow at 4.
                    record.first = n != 0 ? cursor : 0;
                    cursor += n;
                }
                records[2].first = cursor;
                cursor += namesBlocks;
                tableBlock = cursor;
            }
            else
            {
                records[2].first = 1;
                tableBlock = 1 + namesBlocks;
                // Here the files come after the table, so their places depend on the assumed
                // tableBlocks; a wrong guess would leave a gap or an overlap.
                cursor = tableBlock + tableBlocks;
                for (size_t i = 0; i < files.size(); ++i)
                {
                    Record& record = records[ReservedEntries + i];
                    const uint32_t n = static_cast<uint32_t>(BlocksFor(record.stored, shift));
                    record.first = n != 0 ? cursor : 0;
                    cursor += n;
                }
            }
            // The table describes itself here. Its CRC stays 0, and so does its stored size when
            // it is deflated, since a value taken from the finished bytes would change those
            // bytes. The real size is handed out in tableStoredSize.
            records[1] = Record{2, 0, tableCompression, tableBlock, 0, tableSize,
                                tableCompression == CompressionStored ? tableSize : 0, NoFilename};
            tableBytes = serialise();
            if (tableCompression != CompressionStored)
                tableBytes = Deflate(tableBytes);
            const uint32_t needed = static_cast<uint32_t>(BlocksFor(tableBytes.size(), shift));
            // Stops only when the guess held, so that the recorded places fit the bytes just made.
            if (needed == tableBlocks)
                break;
            tableBlocks = needed;
        }
        stored[1] = tableBytes;
        tableStoredSize = tableBytes.size();

        // Counted in blocks, starting with the one for the header. Which part comes last depends
        // on the layout, so the furthest end of all parts is taken.
        size_t end = 1;
        for (uint32_t i = 1; i < count; ++i)
            if (!stored[i].empty())
                end = std::max(end, records[i].first + BlocksFor(stored[i].size(), shift));
        // Filled with zeros, so the unused rest of each part's last block is zero as well.
        Bytes image(end * block, 0);
        Bytes header = AsBytes("qbv");
        header.push_back(1);
        Append16(header, 32);
        Append16(header, 0);
        header.push_back(static_cast<uint8_t>(shift));
        header.insert(header.end(), 3, 0);
        Append32(header, tableBlock);
        header.push_back(0);
        header.push_back(tableCompression);
        Append16(header, 0);
        Append32(header, static_cast<uint32_t>(TestNonce));
        Append32(header, static_cast<uint32_t>(TestNonce >> 32));
        // The 28 bytes before it and this CRC make up the 32 that the size field announces.
        Append32(header, core::CRC::Compute(header.data(), header.size()));
        std::memcpy(image.data(), header.data(), header.size());
        // Entry 0 is left out because the header has just been copied. Each part fits, as the
        // image was sized from the same places and lengths.
        for (uint32_t i = 1; i < count; ++i)
            if (!stored[i].empty())
                std::memcpy(image.data() + size_t(records[i].first) * block, stored[i].data(), stored[i].size());
        return image;
    }
}
