// Content decoding: the Content-Encoding header, each coding fed whole and in
// pieces, chains of codings, damaged or cut-off bodies, and the output limit and
// sink that keep a body which inflates without end from being held whole.

#include "browser/net/ContentDecoder.h"
#include "browser/tests/scheduler/Compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace content_decoder_tests
{
using browser::ContentCoding;
using browser::ContentDecoder;
using compression::Bytes;

namespace
{

    // What DecodeBody hands back. The output is filled in on failure too, so a test can look at
    // what came out before the decoder gave up.
    struct Result
    {
        bool ok = true;
        Bytes output;
    };

    // Decodes the body in pieces of `piece` bytes (0: one call), then finishes.
    Result DecodeBody(const char* header, const Bytes& body, size_t piece)
    {
        ContentDecoder decoder;
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(decoder.Start(core::StringView(header))) << header;
        core::Array<uint8_t> out;
        Result result;
        const auto* data = reinterpret_cast<const uint8_t*>(body.data());
        // The step is never zero, or the loop would not advance. A body of 10 bytes with pieces of
        // 7 is fed as 7 and then 3 bytes; with piece 0 it goes in as one call of 10. An empty body
        // makes no Decode call at all and only reaches Finish.
        const size_t step = piece == 0 ? (body.empty() ? 1 : body.size()) : piece;
        for (size_t at = 0; at < body.size() && result.ok; at += step)
            result.ok = decoder.Decode(data + at, body.size() - at < step ? body.size() - at : step, out);
        // Finish is part of the verdict: a body can pass each Decode call and still be refused
        // here for ending too early.
        if (result.ok)
            result.ok = decoder.Finish(out);
        result.output.assign(reinterpret_cast<const char*>(out.Data()), out.Count());
        return result;
    }

    // A sender applies the codings in the order the header lists them, so they are undone from the
    // last to the first: "gzip, br" must give the stages Brotli, then Gzip. The table also fixes
    // that names ignore case and surrounding white space, that identity and empty list entries add
    // no stage, and that parameters such as ";q=1" are refused.
    TEST(ContentDecoder, HeaderNamesTheStagesLastFirst)
    {
        const struct
        {
            const char* header;
            bool ok;
            std::vector<ContentCoding> stages;
        } cases[] = {
            {"gzip", true, {ContentCoding::Gzip}},
            {"GZIP", true, {ContentCoding::Gzip}},
            {" \tx-gzip \r\n", true, {ContentCoding::Gzip}},
            {"deflate", true, {ContentCoding::Deflate}},
            {"Br", true, {ContentCoding::Brotli}},
            {"identity", true, {}},
            {"", true, {}},
            {"identity, identity", true, {}},
            {",,", true, {}},
            {"gzip, br", true, {ContentCoding::Brotli, ContentCoding::Gzip}},
            {"deflate,\tbr , identity,gzip", true, {ContentCoding::Gzip, ContentCoding::Brotli, ContentCoding::Deflate}},
            {"compress", false, {}},
            {"gzip, compress", false, {}},
            {"gzip;q=1", false, {}},
        };
        for (const auto& c : cases)
        {
            ContentDecoder decoder;
            EXPECT_EQ(decoder.Start(core::StringView(c.header)), c.ok) << c.header;
            // An ASSERT, because the loop below asks for stages by index. Refused headers expect
            // zero stages, so "gzip, compress" must not leave the gzip stage it had already read.
            ASSERT_EQ(decoder.StageCount(), c.stages.size()) << c.header;
            for (size_t i = 0; i < c.stages.size(); ++i)
                EXPECT_EQ(decoder.StageCoding(i), c.stages[i]) << c.header;
        }
    }

    TEST(ContentDecoder, EveryCodingDecodesWholeAndInPieces)
    {
        // Long enough to span several stored Brotli blocks: 300000 bytes make four of 65536 and a
        // fifth of 37856. It is also longer than the largest piece below, so the stored and
        // identity bodies are split at each nonzero piece size.
        const Bytes text = compression::SampleText(300000);
        const Bytes english = compression::BrotliSample("english.txt");
        const Bytes englishBrotli = compression::BrotliSample("english.q11w22.br");
        // BrotliSample gives an empty string when the file cannot be read. An empty br body
        // decodes to nothing without an error, so without these two checks the sample cases would
        // pass having tested nothing.
        ASSERT_FALSE(english.empty());
        ASSERT_FALSE(englishBrotli.empty());
        const struct
        {
            const char* name;
            const char* header;
            Bytes body;
            Bytes expected;
        } cases[] = {
            {"gzip", "gzip", compression::Gzip(text), text},
            {"gzip with every header field", "x-gzip", compression::GzipWithAllFields(text), text},
            {"deflate with the zlib wrapper", "deflate", compression::Zlib(text), text},
            {"raw deflate", "deflate", compression::RawDeflate(text), text},
            {"br", "br", englishBrotli, english},
            {"stored br", "br", compression::BrotliStored(text), text},
            {"gzip then br", "gzip, br", compression::BrotliStored(compression::Gzip(text)), text},
            {"deflate, gzip, br", "deflate, gzip, br",
             compression::BrotliStored(compression::Gzip(compression::Zlib(text))), text},
            {"br then gzip", "br, gzip", compression::Gzip(englishBrotli), english},
            {"identity", "identity", text, text},
            {"empty gzip body", "gzip", "", ""},
            {"empty br body", "br", "", ""},
            {"gzip of nothing", "gzip", compression::Gzip(""), ""},
        };
        for (const auto& c : cases)
        {
            // Pieces of 1 and 7 cut through headers and codes, 4096 is an ordinary buffer, 70000
            // is more than one stored Brotli block, and 0 feeds the whole body in one call.
            for (const size_t piece : {size_t(0), size_t(1), size_t(7), size_t(4096), size_t(70000)})
            {
                if (piece == 1 && c.body.size() > 20000)
                    continue;  // byte by byte only where it stays quick
                SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
                const Result result = DecodeBody(c.header, c.body, piece);
                EXPECT_TRUE(result.ok);
                // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not
                // hundreds of thousands of bytes of text.
                EXPECT_TRUE(result.output == c.expected) << result.output.size() << " bytes, not " << c.expected.size();
            }
        }
    }

    // The table above leaves out single-byte pieces for bodies over 20000 bytes. This body is
    // short, so each optional gzip header field really is split between calls, and the decoder has
    // to remember where in the header it stopped.
    TEST(ContentDecoder, GzipHeaderFedByteByByte)
    {
        const Bytes text = "gzip headers arrive one byte at a time";
        const Result result = DecodeBody("gzip", compression::GzipWithAllFields(text), 1);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.output, text);
    }

    TEST(ContentDecoder, TrailerAndLaterMembersAreIgnored)
    {
        Bytes body = compression::Gzip("first");
        // The last byte is the top byte of the little-endian length: 5 is stored as 05 00 00 00
        // and becomes 05 00 00 55.
        body[body.size() - 1] ^= 0x55;  // a wrong length in the trailer is not checked
        // Bytes after the first member are dropped without an error, so the result is "first" and
        // not "firstsecond".
        body += compression::Gzip("second");
        const Result result = DecodeBody("gzip", body, 0);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.output, "first");
    }

    // Each body must fail within the first Decode call, and the failure must stick: later Decode
    // and Finish calls fail as well until Start is called again. The last case puts the damage
    // behind a valid Brotli stage, so an inner stage's failure has to come out through the whole
    // chain.
    TEST(ContentDecoder, DamagedBodiesFailAndStayFailed)
    {
        const Bytes text = compression::SampleText(5000);
        Bytes notGzip = compression::Gzip(text);
        notGzip[0] = 30;
        Bytes badFlags = compression::Gzip(text);
        // Bit 5 of the gzip flags is reserved, so a reader cannot know what would follow the
        // header.
        badFlags[3] = 32;
        Bytes badMethod = compression::Gzip(text);
        // Gzip defines only method 8, deflate.
        badMethod[2] = 7;
        Bytes damaged = compression::RawDeflate(text);
        // The low three bits of 0xFF are the last-block flag and type 3. Its low four bits are 15
        // and not the 8 of a zlib header, so the body cannot pass for a wrapped stream either.
        damaged[0] = char(0xFF);  // block type 3 does not exist
        // The header itself is well formed, so only the dictionary request can be refused: 0x78BB
        // is 30907, a multiple of 31 as zlib demands, and bit 5 of 0xBB is the dictionary flag.
        Bytes dictionary = {char(0x78), char(0xBB)};  // zlib header asking for a preset dictionary
        dictionary += Bytes(8, 'x');
        // Flag 8 announces a file name, which ends at a zero byte. None ever comes, so a decoder
        // without a bound would go on collecting the name for as long as data arrives.
        Bytes endlessName = {char(31), char(139), char(8), char(8), 0, 0, 0, 0, 0, 0};
        endlessName += Bytes(ContentDecoder::MaximumGzipHeaderExtra + 1, 'n');
        const struct
        {
            const char* name;
            const char* header;
            Bytes body;
        } cases[] = {
            {"first byte not 31", "gzip", notGzip},
            {"flags of 32", "gzip", badFlags},
            {"compression method 7", "gzip", badMethod},
            {"deflate with a bad block type", "deflate", damaged},
            {"zlib stream with a preset dictionary", "deflate", dictionary},
            {"gzip name past the collection limit", "gzip", endlessName},
            {"br that is not br", "br", Bytes(100, char(0xFF))},
            {"damage in the second stage of a chain", "gzip, br", compression::BrotliStored(notGzip)},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            ContentDecoder decoder;
            ASSERT_TRUE(decoder.Start(core::StringView(c.header)));
            core::Array<uint8_t> out;
            const auto* data = reinterpret_cast<const uint8_t*>(c.body.data());
            EXPECT_FALSE(decoder.Decode(data, c.body.size(), out));
            EXPECT_TRUE(decoder.HasFailed());
            // Offers the first byte again: a failed decoder must refuse it even where that byte
            // alone would be a good start.
            EXPECT_FALSE(decoder.Decode(data, 1, out));
            EXPECT_FALSE(decoder.Finish(out));
            // A new Start clears the failure.
            ASSERT_TRUE(decoder.Start(core::StringView("identity")));
            // Three bytes are there to read in each case; the shortest body, the one with the
            // dictionary, has ten.
            EXPECT_TRUE(decoder.Decode(data, 3, out));
        }
    }

    // The first magic byte is 31 and this is 30. The failure has to come at once, without waiting
    // for the rest of the ten-byte fixed header.
    TEST(ContentDecoder, BadGzipMagicFailsOnItsFirstByte)
    {
        ContentDecoder decoder;
        ASSERT_TRUE(decoder.Start(core::StringView("gzip")));
        core::Array<uint8_t> out;
        const uint8_t first = 0x1E;
        EXPECT_FALSE(decoder.Decode(&first, 1, out));
    }

    // A body cut inside its compressed data counts as a short but usable one: Finish succeeds and
    // the decoded part stays. A body cut inside the gzip header has nothing to show and fails.
    TEST(ContentDecoder, CutOffBodies)
    {
        const Bytes text = compression::SampleText(200000);
        const Bytes gzip = compression::Gzip(text);
        const Bytes raw = compression::RawDeflate(text);
        const Bytes brotli = compression::BrotliStored(text);

        // Inside the gzip header: damaged.
        EXPECT_FALSE(DecodeBody("gzip", gzip.substr(0, 5), 0).ok);
        // Inside the compressed data: what was decoded is kept.
        for (const auto& [header, body] : {std::pair<const char*, Bytes>{"gzip", gzip}, {"deflate", raw}, {"br", brotli}})
        {
            SCOPED_TRACE(header);
            // Half the body in pieces of 1000 bytes, so the cut falls in the compressed data, well
            // past any header.
            const Result result = DecodeBody(header, body.substr(0, body.size() / 2), 1000);
            EXPECT_TRUE(result.ok);
            EXPECT_GT(result.output.size(), 0u);
            EXPECT_LT(result.output.size(), text.size());
            // What was kept must be an exact prefix of the text, with no invented or repeated
            // bytes at the cut.
            EXPECT_EQ(result.output, text.substr(0, result.output.size()));
        }
        // A deflate body of one byte is too short for a zlib header.
        const Result one = DecodeBody("deflate", Bytes(1, char(0x03)), 0);
        // Read as raw deflate, 0x03 opens a last block with fixed codes and runs out in the middle
        // of its end code. There is no output in it, and that is a cut-off body, not a damaged
        // one.
        EXPECT_TRUE(one.ok);
        EXPECT_EQ(one.output, "");
    }

    // An identity header gives a decoder with no stages, which must still copy its input to the
    // output.
    TEST(ContentDecoder, WithoutStagesBytesPassThrough)
    {
        ContentDecoder decoder;
        ASSERT_TRUE(decoder.Start(core::StringView(" identity ")));
        core::Array<uint8_t> out;
        const std::string text = "plain";
        EXPECT_TRUE(decoder.Decode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out));
        EXPECT_TRUE(decoder.Finish(out));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Count()), text);
    }

    // A stage that makes more than the limit fails as soon as it does, with at most one byte past
    // the limit in the output, whatever the body would inflate to; a body of exactly the limit
    // decodes. Every coding and every stage of a chain counts.
    TEST(ContentDecoder, TheOutputLimitStopsABodyThatInflatesPastIt)
    {
        constexpr uint64_t Limit = 100000;
        // 8 MiB, about 84 times the limit, which gzip packs into a body far smaller than the
        // limit. Only the output can give it away.
        const Bytes large(8 << 20, 'a');
        const Bytes exact(Limit, 'b');
        const struct
        {
            const char* name;
            const char* header;
            Bytes body;
            // Also decides what LimitExceeded must say: each failure in this table has to come
            // from the limit and not from damage.
            bool ok;
        } cases[] = {
            {"gzip", "gzip", compression::Gzip(large), false},
            {"deflate", "deflate", compression::Zlib(large), false},
            {"stored br", "br", compression::BrotliStored(Bytes(Limit + 1, 'c')), false},
            {"gzip of gzip", "gzip, gzip", compression::Gzip(compression::Gzip(large)), false},
            {"a middle stage past the limit", "gzip, br",
             compression::BrotliStored(compression::Gzip(Bytes(Limit + 1, 'd')) + Bytes(Limit, 'z')), false},
            {"exactly the limit", "gzip", compression::Gzip(exact), true},
            {"identity past the limit", "identity", Bytes(Limit + 1, 'e'), false},
            {"identity at the limit", "identity", exact, true},
        };
        for (const auto& c : cases)
            for (const size_t piece : {size_t(0), size_t(4096)})
            {
                SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
                ContentDecoder decoder;
                // The limit is set before Start here and has to survive it.
                decoder.SetOutputLimit(Limit);
                ASSERT_TRUE(decoder.Start(core::StringView(c.header)));
                core::Array<uint8_t> out;
                bool ok = true;
                const auto* data = reinterpret_cast<const uint8_t*>(c.body.data());
                // No guard against a zero step is needed, since none of the bodies in the table is
                // empty.
                const size_t step = piece == 0 ? c.body.size() : piece;
                for (size_t at = 0; at < c.body.size() && ok; at += step)
                    ok = decoder.Decode(data + at, std::min(step, c.body.size() - at), out);
                if (ok)
                    ok = decoder.Finish(out);
                EXPECT_EQ(ok, c.ok);
                EXPECT_EQ(decoder.LimitExceeded(), !c.ok);
                // Stopped is kept for a sink that returned false. Running into the limit is
                // reported apart from it.
                EXPECT_FALSE(decoder.Stopped());
                // The one extra byte is how a stage tells a body of exactly 100000 bytes from a
                // longer one, so up to 100001 bytes may be in the output after a failure.
                EXPECT_LE(out.Count(), Limit + 1);
                if (c.ok)
                {
                    EXPECT_EQ(out.Count(), Limit);
                }
            }
    }

    // Through a sink the output comes a window at a time, even from a chain whose every stage
    // inflates a thousandfold; the sink sees every byte, and false from it stops the decoding.
    TEST(ContentDecoder, ASinkTakesTheOutputAWindowAtATime)
    {
        const Bytes text = compression::SampleText(300000);
        // 64 MiB of one letter, packed twice. The sink below calls a halt at 16 MiB, so three
        // quarters of it must never be produced.
        const Bytes bomb = compression::Gzip(compression::Gzip(Bytes(64 << 20, 'a')));
        ContentDecoder decoder;
        ASSERT_TRUE(decoder.Start(core::StringView("gzip, gzip")));
        uint64_t largest = 0;
        uint64_t total = 0;
        const ContentDecoder::Sink counting = [&](const uint8_t*, uint64_t count) {
            largest = std::max(largest, count);
            total += count;
            // False goes back on the call that brings the total to 16 MiB or more, and no further
            // call may follow it.
            return total < (uint64_t(16) << 20);
        };
        const auto* data = reinterpret_cast<const uint8_t*>(bomb.data());
        // Stopping makes Decode return false just as damage does; Stopped and LimitExceeded tell
        // the causes apart.
        EXPECT_FALSE(decoder.Decode(data, bomb.size(), counting));
        EXPECT_TRUE(decoder.Stopped());
        EXPECT_FALSE(decoder.LimitExceeded());
        EXPECT_LE(largest, ContentDecoder::OutputWindowSize);
        EXPECT_GE(total, uint64_t(16) << 20);
        // Before the last call the total was below 16 MiB, and that call adds at most one window.
        // A larger total would mean the sink was called again after it had said no.
        EXPECT_LT(total, (uint64_t(16) << 20) + ContentDecoder::OutputWindowSize);

        for (const char* header : {"gzip", "gzip, br"})
        {
            SCOPED_TRACE(header);
            const Bytes body = std::string(header) == "gzip" ? compression::Gzip(text)
                                                             : compression::BrotliStored(compression::Gzip(text));
            ContentDecoder piecewise;
            ASSERT_TRUE(piecewise.Start(core::StringView(header)));
            std::string seen;
            const ContentDecoder::Sink keep = [&](const uint8_t* bytes, uint64_t count) {
                EXPECT_LE(count, ContentDecoder::OutputWindowSize);
                seen.append(reinterpret_cast<const char*>(bytes), count);
                return true;
            };
            EXPECT_TRUE(piecewise.Decode(reinterpret_cast<const uint8_t*>(body.data()), body.size(), keep));
            // Finish takes the sink too, since a stage may still hold output back until the end of
            // the body.
            EXPECT_TRUE(piecewise.Finish(keep));
            EXPECT_TRUE(seen == text);
            // The decoder counts the final output itself, so the size is known although no array
            // ever held the whole body.
            EXPECT_EQ(piecewise.OutputCount(), text.size());
        }
    }

    TEST(ContentDecoder, AtMostEightCodings)
    {
        std::string header = "gzip";
        Bytes body = compression::Gzip("inner");
        // Starts at 1 because the body is already packed once. Header and body then both have
        // exactly MaximumStages codings.
        for (uint64_t count = 1; count < ContentDecoder::MaximumStages; ++count)
        {
            header += ", gzip";
            body = compression::Gzip(body);
        }
        const Result eight = DecodeBody(header.c_str(), body, 0);
        EXPECT_TRUE(eight.ok);
        EXPECT_EQ(eight.output, "inner");
        ContentDecoder decoder;
        // One coding more is refused by Start, before any data is seen, and leaves no stages
        // behind.
        EXPECT_FALSE(decoder.Start(core::StringView((header + ", gzip").c_str())));
        EXPECT_EQ(decoder.StageCount(), 0u);
        // Identity adds no stage and so does not count towards the maximum. The same decoder also
        // shows that a refused header does not spoil the next Start.
        EXPECT_TRUE(decoder.Start(core::StringView((header + ", identity").c_str())));
    }
}
}
