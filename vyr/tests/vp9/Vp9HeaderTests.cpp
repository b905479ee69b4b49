// The VP9 uncompressed frame header: fields, reference choice and scales,
// past independence, loop-filter deltas, quantiser, segmentation and tile
// parameters, the refusals, and the default probabilities it resets to.

#include "vyr/tests/vp9/Vp9TestSupport.h"
#include "vyr/video/vp9/Tables.h"
#include "vyr/video/vp9/VP9Decoder.h"
#include "vyr/video/VideoException.h"

#include "core/Exception.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vp9_header_tests
{
namespace
{
    using namespace vyr::video::vp9::test;
    using vyr::video::DecodedPicture;
    using vyr::video::vp9::BitReader;
    using vyr::video::vp9::VP9Decoder;

    // The fields of a header to write; the defaults make a small key frame.
    struct Header
    {
        // Two bits. Any value but 2 is refused as an invalid frame marker, before the rest of the
        // header matters.
        uint32_t marker = 2;
        uint32_t profile = 0;
        bool showExisting = false;
        uint32_t showSlot = 0;
        bool key = true;
        bool show = true;
        bool errorResilient = false;
        // Needs show to be false. Write leaves the intra-only bit out of a shown frame but would
        // still lay out an intra-only body, so the two would disagree.
        bool intraOnly = false;
        uint32_t resetContext = 0;
        uint32_t sync[3] = {0x49, 0x83, 0x42};
        uint32_t colourSpace = 2;
        uint32_t refresh = 0;
        uint32_t refIndex[3] = {0, 1, 2};
        bool signBias[3] = {};
        // The reference, 0 to 2, whose size the inter frame takes over. At -1 no reference is
        // chosen, and width and height are written out instead.
        int32_t foundRef = -1;
        uint32_t width = 100;
        uint32_t height = 50;
        bool renderSize = false;
        bool highPrecision = false;
        // 4 switchable, else the literal written.
        uint32_t filterLiteral = 4;
        bool refreshContext = true;
        bool parallel = false;
        uint32_t contextIdx = 0;
        // Everything from the loop filter on, when given.
        std::function<void(BitWriter&)> rest;
        // Stored in the last 16 bits of the header, so reading it back as 20 also shows that the
        // fields before it were consumed to the exact bit. Zero is refused.
        uint32_t headerSize = 20;
    };

    // Loop filter level 10, sharpness 3, no deltas; base_q_idx 60 without
    // deltas; no segmentation; the smallest tile columns; one tile row.
    void PlainRest(BitWriter& bits)
    {
        // These bits fit frames less than eight 64-pixel superblocks wide, which have no column
        // choice to read. From 512 wide on, the last 0 would be taken as the column increment and
        // the tile row bit would come out of the header size, so such headers need their own rest.
        bits.Put(10, 6).Put(3, 3).Put(0, 1);
        bits.Put(60, 8).Put(0, 1).Put(0, 1).Put(0, 1);
        bits.Put(0, 1);
        bits.Put(0, 1);
    }

    // Writes the fields in the order the parser reads them, with each optional field present under
    // the same condition. A field written when the parser does not expect it would shift
    // everything behind it, so a change here must follow the bitstream syntax.
    Bytes Write(const Header& h)
    {
        BitWriter bits;
        // Profile 4 does not fit the two profile bits. It is coded as 3, and the extra bit below
        // then holds 4 - 3 = 1; a plain profile 3 gets 0 there.
        const uint32_t coded = std::min(h.profile, 3u);
        // The low profile bit goes first, so profile 2 is written as 0 then 1.
        bits.Put(h.marker, 2).Put(coded & 1, 1).Put(coded >> 1, 1);
        if (coded == 3)
            bits.Put(h.profile - 3, 1);
        bits.Put(h.showExisting ? 1 : 0, 1);
        if (h.showExisting)
        {
            // A show-existing header ends here: 2 + 2 + 1 + 3 = 8 bits, with no size, loop filter
            // or header length behind it.
            bits.Put(h.showSlot, 3);
            return bits.bytes;
        }
        bits.Put(h.key ? 0 : 1, 1).Put(h.show ? 1 : 0, 1).Put(h.errorResilient ? 1 : 0, 1);
        // Sizes are stored minus one, so 65536 still fits 16 bits as 0xFFFF, and a size of 0
        // cannot be expressed. The render size is an arbitrary pattern whose 32 bits the parser
        // has to step over to stay aligned.
        auto size = [&] {
            bits.Put(h.width - 1, 16).Put(h.height - 1, 16).Put(h.renderSize ? 1 : 0, 1);
            if (h.renderSize)
                bits.Put(0x12345678, 32);
        };
        if (h.key)
        {
            // Colour space 7 is RGB and has no colour range bit after it, which is why the next
            // bit depends on the value.
            bits.Put(h.sync[0], 8).Put(h.sync[1], 8).Put(h.sync[2], 8).Put(h.colourSpace, 3);
            if (h.colourSpace != 7)
                bits.Put(1, 1);
            size();
        }
        else
        {
            // The parser takes a shown frame as not intra-only without reading a bit, and an
            // error-resilient one as having no reset request, so neither field is written in those
            // cases.
            if (!h.show)
                bits.Put(h.intraOnly ? 1 : 0, 1);
            if (!h.errorResilient)
                bits.Put(h.resetContext, 2);
            if (h.intraOnly)
            {
                // In profile 0 an intra-only frame carries no colour description: the refresh
                // flags follow the sync code directly. A key frame has no refresh flags at all.
                bits.Put(h.sync[0], 8).Put(h.sync[1], 8).Put(h.sync[2], 8).Put(h.refresh, 8);
                size();
            }
            else
            {
                bits.Put(h.refresh, 8);
                for (uint32_t i = 0; i < 3; ++i)
                    bits.Put(h.refIndex[i], 3).Put(h.signBias[i] ? 1 : 0, 1);
                // One bit per reference, stopping at the first 1. With foundRef 2 this writes 0,
                // 0, 1; with foundRef 0 a single 1; with -1 three zeros, after which the explicit
                // size follows.
                for (int32_t i = 0; i < 3; ++i)
                {
                    bits.Put(i == h.foundRef ? 1 : 0, 1);
                    if (i == h.foundRef)
                        break;
                }
                if (h.foundRef < 0)
                    bits.Put(h.width - 1, 16).Put(h.height - 1, 16);
                // The render size bit follows both a borrowed and an explicit size, so the size
                // lambda, which ties it to explicit dimensions, cannot be used for inter frames.
                bits.Put(h.renderSize ? 1 : 0, 1);
                if (h.renderSize)
                    bits.Put(0x12345678, 32);
                bits.Put(h.highPrecision ? 1 : 0, 1);
                if (h.filterLiteral == 4)
                    bits.Put(1, 1);
                else
                    bits.Put(0, 1).Put(h.filterLiteral, 2);
            }
        }
        // Error-resilient frames omit both bits, and the parser then fixes them to no context
        // refresh and parallel decoding.
        if (!h.errorResilient)
            bits.Put(h.refreshContext ? 1 : 0, 1).Put(h.parallel ? 1 : 0, 1);
        bits.Put(h.contextIdx, 2);
        if (h.rest)
            h.rest(bits);
        else
            PlainRest(bits);
        bits.Put(h.headerSize, 16);
        return bits.bytes;
    }

    // Sets only the dimensions, which is what the reference checks and scale calculations in these
    // tests depend on.
    core::RCPtr<DecodedPicture> Picture(int32_t width, int32_t height)
    {
        core::RCPtr<DecodedPicture> picture(new DecodedPicture);
        picture->width = width;
        picture->height = height;
        return picture;
    }

    // A state after a shown inter frame of 100 x 50 with every slot filled.
    core::RCPtr<VP9Decoder::FrameState> StateWithSlots(int32_t width = 100, int32_t height = 50)
    {
        // Each slot gets its own picture object, so comparing pointers tells which slot a
        // reference came from even when the sizes are equal. The previous frame shares slot 0's
        // picture. Together with the last size and lastShowFrame, this meets the conditions for
        // reusing previous motion vectors, and each test then spoils what it needs to.
        core::RCPtr<VP9Decoder::FrameState> state(new VP9Decoder::FrameState);
        for (auto& slot : state->referenceSlots)
            slot = Picture(width, height);
        state->previousFrame = state->referenceSlots[0];
        state->lastWidth = uint32_t(width);
        state->lastHeight = uint32_t(height);
        state->lastShowFrame = true;
        return state;
    }

    struct Parsed
    {
        core::RCPtr<VP9Decoder::FrameJob> job;
        uint64_t bits = 0;
    };

    // Parsing changes the state it is given, for example by resetting contexts or dropping the
    // segment map. Callers therefore build or copy a state for each case. The bit count is the
    // reader's position after the header, not rounded to a byte.
    Parsed Parse(const Bytes& bytes, VP9Decoder::FrameState& state)
    {
        Parsed parsed{core::RCPtr<VP9Decoder::FrameJob>(new VP9Decoder::FrameJob(nullptr))};
        BitReader reader{bytes.data(), bytes.size()};
        parsed.job->ReadUncompressedHeader(reader, state);
        parsed.bits = reader.position;
        return parsed;
    }

    // The message of the refusal, "" when the header was taken.
    std::string Refusal(const Bytes& bytes, VP9Decoder::FrameState& state)
    {
        // The text joins the exception kind and its message, so a case checks both at once. An
        // exception of another type is not caught here and fails the test.
        try
        {
            Parse(bytes, state);
            return "";
        }
        catch (const core::Exception& error)
        {
            return std::string(error.Kind()) + ": " + core::test::Std(error.Message());
        }
    }

    TEST(Vp9Header, DefaultTablesFromTheSpecificationText)
    {
        VP9Decoder::ProbabilityContext context;
        // Cleared first, so a table the loader forgot would show up as zeros rather than as
        // leftover memory.
        std::memset(&context, 0, sizeof context);
        VP9Decoder::LoadDefaultProbabilities(context);
        // The first band has three contexts of three probabilities, nine bytes, but storage for
        // six contexts. The nine zeros are the three unused ones, and 31 opens the second band at
        // byte 18. This pins the array layout as well as the values.
        const uint8_t coefficientStart[] = {195, 29, 183, 84, 49, 136, 8, 42, 71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 31};
        EXPECT_EQ(std::memcmp(context.coefProbs, coefficientStart, sizeof coefficientStart), 0);
        // 1728 bytes are 4 transform sizes x 2 plane types x 2 reference types x 6 bands x 6
        // contexts x 3 probabilities, which covers the whole coefficient table.
        EXPECT_EQ(std::memcmp(context.coefProbs, vyr::video::vp9::tables::DefaultCoefficientProbabilities, 1728), 0);
        EXPECT_EQ(context.txProbs8x8[0][0], 100);
        EXPECT_EQ(context.txProbs8x8[1][0], 66);
        EXPECT_EQ(context.txProbs16x16[1][1], 101);
        EXPECT_EQ(context.txProbs32x32[1][2], 13);
        EXPECT_EQ(context.skipProb[2], 64);
        EXPECT_EQ(context.interModeProbs[6][2], 30);
        EXPECT_EQ(context.interpFilterProbs[1][1], 255);
        EXPECT_EQ(context.singleRefProb[4][1], 247);
        EXPECT_EQ(context.uvModeProbs[9][8], 125);
        EXPECT_EQ(context.partitionProbs[0][0], 199);
        EXPECT_EQ(context.mvJointProbs[2], 96);
        EXPECT_EQ(context.mvComponents[0].classes[0], 224);
        EXPECT_EQ(context.mvComponents[1].classes[9], 208);
        EXPECT_EQ(context.mvComponents[1].class0[0], 208);
        EXPECT_EQ(context.mvComponents[1].class0Fr[1][0], 96);
        EXPECT_EQ(context.mvComponents[0].class0Hp, 160);
        EXPECT_EQ(context.mvComponents[1].hp, 128);
        using vyr::video::vp9::tables::AcQLookup;
        using vyr::video::vp9::tables::DcQLookup;
        // The first and last entries of each 256-entry table catch a missing or shifted value
        // anywhere between them.
        EXPECT_EQ(DcQLookup[0], 4);
        EXPECT_EQ(DcQLookup[255], 1336);
        EXPECT_EQ(AcQLookup[0], 4);
        EXPECT_EQ(AcQLookup[255], 1828);
    }

    TEST(Vp9Header, KeyFrame)
    {
        core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
        // The state is filled with values a key frame must replace or keep, so the checks below
        // cannot pass merely because a fresh state already looked right.
        state->lastIntraOnly = true;
        state->refDeltas[2] = 7;
        state->segmentIds = core::RCPtr<vyr::video::CountedBytes>(new vyr::video::CountedBytes);
        state->segmentation.featureMask[3] = 5;
        state->segmentation.enabled = 1;
        // Zeroed contexts differ from the defaults, so the final loop proves that all of them were
        // rewritten, although the header names only context 2.
        std::memset(state->savedContexts, 0, sizeof state->savedContexts);
        Header h;
        h.renderSize = true;
        h.contextIdx = 2;
        const Bytes bytes = Write(h);
        const Parsed parsed = Parse(bytes, *state);
        const VP9Decoder::FrameHeader& header = parsed.job->header;
        EXPECT_TRUE(header.keyFrame && header.showFrame && !header.intraOnly);
        // The header carries no refresh flags here: a key frame replaces all eight reference
        // slots.
        EXPECT_EQ(header.refreshFrameFlags, 0xFF);
        EXPECT_EQ(header.width, 100u);
        EXPECT_EQ(header.height, 50u);
        // Blocks of 8 pixels, rounded up: (100 + 7) / 8 = 13 and (50 + 7) / 8 = 7. Superblocks are
        // 8 blocks wide, again rounded up: (13 + 7) / 8 = 2 and (7 + 7) / 8 = 1.
        EXPECT_EQ(parsed.job->miCols, 13u);
        EXPECT_EQ(parsed.job->miRows, 7u);
        EXPECT_EQ(parsed.job->sb64Cols, 2u);
        EXPECT_EQ(parsed.job->sb64Rows, 1u);
        EXPECT_EQ(header.frameContextIdx, 0u) << "past independence sets context 0";
        EXPECT_TRUE(header.refreshFrameContext);
        EXPECT_EQ(header.filterLevel, 10);
        EXPECT_EQ(header.sharpness, 3u);
        EXPECT_EQ(header.baseQIdx, 60);
        EXPECT_FALSE(header.lossless);
        EXPECT_EQ(header.headerSizeInBytes, 20u);
        EXPECT_FALSE(header.usePrevFrameMvs);
        // The header holds the value from before this frame, which later steps can consult
        // whatever happens to the state.
        EXPECT_TRUE(header.lastIntraOnly);
        EXPECT_TRUE(state->lastIntraOnly) << "a key frame keeps lastIntraOnly";
        // The 7 set above is replaced by this reference's default delta of -1.
        EXPECT_EQ(state->refDeltas[2], -1);
        EXPECT_TRUE(state->segmentIds.IsNull());
        EXPECT_TRUE(parsed.job->previousSegmentIds.IsNull());
        EXPECT_EQ(state->segmentation.featureMask[3], 0);
        EXPECT_EQ(header.segmentation.enabled, 0) << "this header turned segmentation off";
        VP9Decoder::ProbabilityContext defaults;
        VP9Decoder::LoadDefaultProbabilities(defaults);
        for (const auto& context : state->savedContexts)
            EXPECT_EQ(std::memcmp(&context, &defaults, sizeof defaults), 0);
    }

    TEST(Vp9Header, HeaderLengthIsTheBitsRead)
    {
        core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
        Header h;
        const Bytes bytes = Write(h);
        Bytes padded = bytes;
        // The extra bytes let a parser that reads too far go on without hitting the end, so only
        // the bit count below can reveal it.
        padded.resize(bytes.size() + 10, 0xFF);
        const Parsed parsed = Parse(padded, *state);
        // 2 + 2 + 1 + 3 + 24 + 3 + 1 + 33 + 4 + 10 + 11 + 1 + 1 + 16 bits.
        EXPECT_EQ(parsed.bits, 112u);
    }

    TEST(Vp9Header, Refusals)
    {
        // Each case changes the default valid header, so the named refusal comes from that change
        // alone.
        struct Case
        {
            const char* name;
            std::function<void(Header&)> change;
            const char* refusal;
        };
        const std::vector<Case> cases = {
            {"frame marker", [](Header& h) { h.marker = 3; }, "BadFormat: invalid frame marker"},
            {"profile 1", [](Header& h) { h.profile = 1; }, "UnsupportedCodec: only VP9 profile 0 is supported"},
            {"profile 2", [](Header& h) { h.profile = 2; }, "UnsupportedCodec: only VP9 profile 0 is supported"},
            {"profile 3", [](Header& h) { h.profile = 3; }, "UnsupportedCodec: only VP9 profile 0 is supported"},
            {"profile 3 with its reserved bit", [](Header& h) { h.profile = 4; },
             "UnsupportedCodec: only VP9 profile 0 is supported"},
            {"key frame sync code", [](Header& h) { h.sync[2] = 0x43; }, "BadFormat: invalid frame sync code"},
            {"intra-only sync code",
             [](Header& h) {
                 // All three flags are needed: the intra-only bit is only written for a hidden
                 // frame that is not a key frame.
                 h.key = false;
                 h.show = false;
                 h.intraOnly = true;
                 h.sync[0] = 0;
             },
             "BadFormat: invalid frame sync code"},
            {"colour space 7", [](Header& h) { h.colourSpace = 7; }, "BadFormat: 4:4:4 is not supported in profile 0"},
            {"header size 0", [](Header& h) { h.headerSize = 0; }, "BadFormat: invalid header size"},
            {"frame too wide", [](Header& h) { h.width = 16385; },
             "BadFormat: a frame of 16385 x 50 is larger than the decoder takes"},
            {"too many samples",
             [](Header& h) {
                 // The tile test accepts a width of 16384 at height 16, so here it is the area,
                 // 16384 x 2177 = 35667968 samples, that goes over the limit.
                 h.width = 16384;
                 h.height = 2177;
             },
             "BadFormat: a frame of 16384 x 2177 is larger than the decoder takes"},
            {"65536 x 65536",
             [](Header& h) {
                 // The largest size the 16-bit fields can express. Its area is 2^32, which wraps
                 // to 0 in 32-bit arithmetic, so an area check done that way would let it through.
                 h.width = 65536;
                 h.height = 65536;
             },
             "BadFormat: a frame of 65536 x 65536 is larger than the decoder takes"},
            {"show an empty slot",
             [](Header& h) {
                 h.showExisting = true;
                 h.showSlot = 6;
             },
             "BadFormat: the frame shown has not been decoded"},
            {"reference an empty slot",
             [](Header& h) {
                 h.key = false;
                 h.refIndex[1] = 6;
             },
             "BadFormat: invalid reference frame index"},
            {"three references too large",
             [](Header& h) {
                 // A reference may be at most twice the frame in each direction. The slots are 100
                 // wide and 2 x 49 = 98, so all three references are unusable. A single usable one
                 // would be enough for the header to be taken.
                 h.key = false;
                 h.width = 49;
                 h.height = 50;
             },
             "BadFormat: the references are of sizes the frame cannot predict from"},
            {"three references too small",
             [](Header& h) {
                 // The frame may be at most 16 times the reference: 16 x 50 = 800, one row less
                 // than asked for here.
                 h.key = false;
                 h.width = 100;
                 h.height = 801;
             },
             "BadFormat: the references are of sizes the frame cannot predict from"},
        };
        for (const Case& test : cases)
        {
            core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
            // Slot 6 is the empty one that the show-existing and reference cases point to. The
            // default references 0 to 2 stay filled, so the other cases are unaffected.
            state->referenceSlots[6] = nullptr;
            Header h;
            test.change(h);
            EXPECT_EQ(Refusal(Write(h), *state), test.refusal) << test.name;
        }
        // Every cut of a header is refused as cut short.
        for (const Header& h : {Header{}, [] {
                 Header inter;
                 inter.key = false;
                 // Taking the size from the third reference sends the cuts through the
                 // found-reference bits, which the key frame does not have.
                 inter.foundRef = 2;
                 return inter;
             }()})
        {
            const Bytes whole = Write(h);
            // The headers take 112 and 79 bits, 14 and 10 bytes, so losing even the last byte
            // removes part of the header size. That must be reported as a cut, not as a header
            // size of 0 made up from missing bits.
            for (size_t length = 0; length < whole.size(); ++length)
            {
                core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
                EXPECT_EQ(Refusal(Bytes(whole.begin(), whole.begin() + length), *state),
                          "BadFormat: the frame header is cut short")
                    << length << " bytes";
            }
        }
    }

    TEST(Vp9Header, ShowExistingFrameReadsFourBitsAfterTheProfile)
    {
        core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
        // Set to a value that differs from what an ordinary shown inter frame leaves, so the check
        // below shows that showing a stored picture does not alter the frame history.
        state->lastKeyFrame = true;
        const VP9Decoder::FrameState before = *state;
        Header h;
        h.showExisting = true;
        h.showSlot = 5;
        const Parsed parsed = Parse(Write(h), *state);
        EXPECT_EQ(parsed.bits, 8u);
        EXPECT_TRUE(parsed.job->header.showExistingFrame);
        // The job refers to the stored picture itself, not to a copy of it.
        EXPECT_EQ(parsed.job->shownPicture.Get(), state->referenceSlots[5].Get());
        EXPECT_EQ(std::memcmp(state->savedContexts, before.savedContexts, sizeof before.savedContexts), 0);
        EXPECT_EQ(std::memcmp(state->refDeltas, before.refDeltas, sizeof before.refDeltas), 0);
        EXPECT_TRUE(state->lastKeyFrame && state->lastShowFrame);
        EXPECT_EQ(state->lastWidth, 100u);
    }

    TEST(Vp9Header, InterFrameReferencesAndScales)
    {
        core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
        // Together with the 100 x 50 slots these sizes give references that are exactly double the
        // frame, half of it, one pixel too wide, and scaled differently in x and y.
        state->referenceSlots[3] = Picture(200, 100);
        state->referenceSlots[4] = Picture(50, 40);
        state->referenceSlots[5] = Picture(201, 50);
        // Scales are fixed point with 14 fraction bits, reference size over frame size. A 100-wide
        // reference for a 200-wide frame gives 100 x 16384 / 200 = 8192. For a 50 x 40 frame, a
        // 100 x 50 reference gives 32768 in x and 50 x 16384 / 40 = 20480 in y. A reference that
        // cannot be used is marked invalid and keeps the neutral 16384, and the frame is still
        // taken.
        struct Case
        {
            const char* name;
            uint32_t refIndex[3];
            int32_t foundRef;
            uint32_t width, height;
            uint32_t expectWidth, expectHeight;
            // Per reference: valid, scaled, x scale, y scale.
            bool valid[3];
            bool scaled[3];
            uint32_t xScale[3];
            uint32_t yScale[3];
        };
        const Case cases[] = {
            {"the third reference's size", {0, 1, 3}, 2, 0, 0, 200, 100,
             {true, true, true}, {true, true, false}, {8192, 8192, 16384}, {8192, 8192, 16384}},
            {"the first reference's size", {4, 3, 0}, 0, 0, 0, 50, 40,
             {true, false, true}, {false, false, true}, {16384, 16384, 32768}, {16384, 16384, 20480}},
            {"an explicit size", {0, 5, 3}, -1, 100, 50, 100, 50,
             {true, false, true}, {false, false, true}, {16384, 16384, 32768}, {16384, 16384, 32768}},
        };
        for (const Case& test : cases)
        {
            // The copy has its own fields but shares the pictures, so each case starts from the
            // same state and the references can still be compared with the original slots.
            core::RCPtr<VP9Decoder::FrameState> copy(new VP9Decoder::FrameState(*state));
            Header h;
            h.key = false;
            h.refresh = 0x24;
            std::memcpy(h.refIndex, test.refIndex, sizeof h.refIndex);
            h.signBias[2] = true;
            h.foundRef = test.foundRef;
            // Zero in the cases that borrow a reference's size. Write then skips the explicit
            // size, so the minus-one coding never sees the zero.
            h.width = test.width;
            h.height = test.height;
            h.highPrecision = true;
            h.filterLiteral = 0;
            h.contextIdx = 3;
            const Parsed parsed = Parse(Write(h), *copy);
            const VP9Decoder::FrameJob& job = *parsed.job;
            EXPECT_EQ(job.header.width, test.expectWidth) << test.name;
            EXPECT_EQ(job.header.height, test.expectHeight) << test.name;
            EXPECT_EQ(job.header.refreshFrameFlags, 0x24) << test.name;
            EXPECT_TRUE(job.header.allowHighPrecisionMv) << test.name;
            EXPECT_EQ(job.header.interpFilter, 1) << "literal 0 is the smooth filter";
            EXPECT_EQ(job.header.frameContextIdx, 3u) << test.name;
            // Index 0 of the sign biases belongs to intra prediction, so the header's references 0
            // to 2 land at 1 to 3, and signBias[2] shows up at 3.
            EXPECT_FALSE(job.header.refFrameSignBias[1] || job.header.refFrameSignBias[2]) << test.name;
            EXPECT_TRUE(job.header.refFrameSignBias[3]) << test.name;
            for (uint32_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(job.refs[i].Get(), state->referenceSlots[test.refIndex[i]].Get()) << test.name << " " << i;
                EXPECT_EQ(job.refScales[i].valid, test.valid[i]) << test.name << " " << i;
                EXPECT_EQ(job.refScales[i].scaled, test.scaled[i]) << test.name << " " << i;
                EXPECT_EQ(job.refScales[i].xScale, test.xScale[i]) << test.name << " " << i;
                EXPECT_EQ(job.refScales[i].yScale, test.yScale[i]) << test.name << " " << i;
                // The step is in sixteenths of a sample per output sample: 16384 >> 10 = 16 is one
                // whole sample, 8192 gives 8, and 20480 gives 20.
                EXPECT_EQ(job.refScales[i].xStep, test.xScale[i] >> 10) << test.name << " " << i;
                EXPECT_EQ(job.refScales[i].yStep, test.yScale[i] >> 10) << test.name << " " << i;
            }
            EXPECT_FALSE(copy->lastIntraOnly) << test.name;
        }
    }

    TEST(Vp9Header, PreviousMotionVectorsOnlyAfterAShownInterFrameOfTheSameSize)
    {
        // The first case meets every condition; each of the others breaks just one, so a false
        // result can be traced to it. A width of 99 still has 13 block columns, as 100 does, which
        // shows that the comparison is made in pixels and not in blocks.
        struct Case
        {
            const char* name;
            std::function<void(VP9Decoder::FrameState&, Header&)> change;
            bool use;
        };
        const std::vector<Case> cases = {
            {"same size after a shown inter frame", [](VP9Decoder::FrameState&, Header&) {}, true},
            {"after a key frame", [](VP9Decoder::FrameState& s, Header&) { s.lastKeyFrame = true; }, false},
            {"after a hidden frame", [](VP9Decoder::FrameState& s, Header&) { s.lastShowFrame = false; }, false},
            {"after an intra-only frame", [](VP9Decoder::FrameState& s, Header&) { s.lastIntraOnly = true; }, false},
            {"without a previous frame", [](VP9Decoder::FrameState& s, Header&) { s.previousFrame = nullptr; }, false},
            {"another size", [](VP9Decoder::FrameState&, Header& h) { h.width = 99; }, false},
            {"error resilient", [](VP9Decoder::FrameState&, Header& h) { h.errorResilient = true; }, false},
        };
        for (const Case& test : cases)
        {
            core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
            Header h;
            h.key = false;
            test.change(*state, h);
            EXPECT_EQ(Parse(Write(h), *state).job->header.usePrevFrameMvs, test.use) << test.name;
        }
    }

    TEST(Vp9Header, PastIndependenceAndContextResets)
    {
        // Two effects are kept apart here. Intra-only and error-resilient frames do not depend on
        // the past, which resets the deltas, the segment map and the context index. Which saved
        // contexts are rewritten depends further on the reset field, and an ordinary inter frame
        // ignores that field.
        struct Case
        {
            const char* name;
            std::function<void(Header&)> change;
            // Which saved contexts become the defaults.
            bool reset[4];
            bool independent;
        };
        const std::vector<Case> cases = {
            {"inter frame", [](Header&) {}, {false, false, false, false}, false},
            {"inter frame asking reset 3", [](Header& h) { h.resetContext = 3; }, {false, false, false, false}, false},
            {"error-resilient inter frame", [](Header& h) { h.errorResilient = true; }, {true, true, true, true},
             true},
            {"intra-only, reset 0",
             [](Header& h) {
                 h.show = false;
                 h.intraOnly = true;
             },
             {false, false, false, false}, true},
            {"intra-only, reset 2 of context 1",
             [](Header& h) {
                 h.show = false;
                 h.intraOnly = true;
                 // Reset 2 rewrites only the context the header names, here 1. The header's index
                 // is set to 0 for an independent frame, so the reset has to use the index as it
                 // was read, before it is cleared.
                 h.resetContext = 2;
                 h.contextIdx = 1;
             },
             {false, true, false, false}, true},
            {"intra-only, reset 3",
             [](Header& h) {
                 h.show = false;
                 h.intraOnly = true;
                 h.resetContext = 3;
                 h.contextIdx = 1;
             },
             {true, true, true, true}, true},
        };
        VP9Decoder::ProbabilityContext defaults;
        VP9Decoder::LoadDefaultProbabilities(defaults);
        for (const Case& test : cases)
        {
            core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
            // A fill of 7 equals no default context, so a match afterwards means that the header
            // reset it.
            std::memset(state->savedContexts, 7, sizeof state->savedContexts);
            state->modeDeltas[1] = 9;
            state->segmentIds = core::RCPtr<vyr::video::CountedBytes>(new vyr::video::CountedBytes);
            Header h;
            h.key = false;
            h.signBias[0] = h.signBias[1] = true;
            h.refresh = 0x10;
            // The written index is never 0, so a parsed index of 0 can only come from past
            // independence. It is set before the case's change so that a case can choose another.
            h.contextIdx = h.contextIdx ? h.contextIdx : 2;
            test.change(h);
            const Parsed parsed = Parse(Write(h), *state);
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_EQ(std::memcmp(&state->savedContexts[c], &defaults, sizeof defaults) == 0, test.reset[c])
                    << test.name << " context " << c;
            const VP9Decoder::FrameHeader& header = parsed.job->header;
            EXPECT_EQ(header.frameContextIdx == 0, test.independent) << test.name;
            EXPECT_EQ(state->modeDeltas[1] == 0, test.independent) << test.name;
            EXPECT_EQ(state->segmentIds.IsNull(), test.independent) << test.name;
            EXPECT_EQ(parsed.job->previousSegmentIds.IsNull(), test.independent) << test.name;
            EXPECT_EQ(header.refFrameSignBias[1], !test.independent && !header.intraOnly) << test.name;
            if (header.errorResilientMode)
            {
                // Neither bit is in an error-resilient header, so these are the values the parser
                // supplies.
                EXPECT_TRUE(!header.refreshFrameContext && header.frameParallelDecodingMode);
            }
            if (header.intraOnly)
            {
                EXPECT_EQ(header.refreshFrameFlags, 0x10) << test.name;
                EXPECT_TRUE(state->lastIntraOnly) << test.name;
            }
        }
    }

    TEST(Vp9Header, LoopFilterQuantiserAndSegmentation)
    {
        core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
        // Old feature data for a segment that the new header leaves empty, to tell replacing the
        // data from merging it.
        state->segmentation.featureMask[1] = 0xF;
        state->segmentation.featureData[1][0] = 77;
        Header h;
        h.key = false;
        h.rest = [](BitWriter& bits) {
            // Filter level 63, sharpness 7, deltas enabled and updated:
            // ref delta 1 = -5, ref delta 3 = 63, mode delta 0 = -1.
            bits.Put(63, 6).Put(7, 3).Put(1, 1).Put(1, 1);
            // Each delta is an update flag, then a 6-bit magnitude and a sign bit: 1, 5, 1 gives
            // -5. A flag of 0 leaves the earlier value in place, so refDeltas[0] and [2] must
            // still be 1 and -1 below.
            bits.Put(0, 1).Put(1, 1).Put(5, 6).Put(1, 1).Put(0, 1).Put(1, 1).Put(63, 6).Put(0, 1);
            bits.Put(1, 1).Put(1, 6).Put(1, 1).Put(0, 1);
            // base 0, y dc -3, uv dc none, uv ac +15.
            bits.Put(0, 8).Put(1, 1).Put(3, 4).Put(1, 1).Put(0, 1).Put(1, 1).Put(15, 4).Put(0, 1);
            // Segmentation with a new map: tree probs 1..7 with the 4th
            // absent, temporal update with pred probs 200, absent, 9.
            bits.Put(1, 1).Put(1, 1);
            // An absent probability takes only its flag bit, as the zero-width Put adds nothing,
            // and the parser fills in 255.
            for (uint32_t i = 0; i < 7; ++i)
                bits.Put(i == 3 ? 0 : 1, 1).Put(i == 3 ? 0 : i + 1, i == 3 ? 0 : 8);
            bits.Put(1, 1).Put(1, 1).Put(200, 8).Put(0, 1).Put(1, 1).Put(9, 8);
            // New data, absolute: segment 2 has q -255 and lf 63; segment 7
            // reference 3 and skip.
            bits.Put(1, 1).Put(1, 1);
            // Four feature flags per segment, in the order quantiser, loop filter, reference,
            // skip. The first two have 8 and 6 value bits plus a sign, the reference has 2 bits
            // without a sign, and skip has no value. Segment 7 therefore sets bits 2 and 3 of its
            // mask, 4 + 8 = 12.
            for (uint32_t segment = 0; segment < 8; ++segment)
            {
                if (segment == 2)
                    bits.Put(1, 1).Put(255, 8).Put(1, 1).Put(1, 1).Put(63, 6).Put(0, 1).Put(0, 1).Put(0, 1);
                else if (segment == 7)
                    bits.Put(0, 1).Put(0, 1).Put(1, 1).Put(3, 2).Put(1, 1);
                else
                    bits.Put(0, 4);
            }
            // Tiles: 100 wide has no choice of columns; rows 1 + 1.
            bits.Put(1, 1).Put(1, 1);
        };
        const Parsed parsed = Parse(Write(h), *state);
        const VP9Decoder::FrameHeader& header = parsed.job->header;
        EXPECT_EQ(header.filterLevel, 63);
        EXPECT_EQ(header.sharpness, 7u);
        EXPECT_TRUE(header.modeRefDeltaEnabled);
        // Loop-filter deltas go straight into the state during parsing, unlike the segmentation,
        // which stays in the header until the frame ends.
        EXPECT_EQ(state->refDeltas[0], 1);
        EXPECT_EQ(state->refDeltas[1], -5);
        EXPECT_EQ(state->refDeltas[2], -1);
        EXPECT_EQ(state->refDeltas[3], 63);
        EXPECT_EQ(state->modeDeltas[0], -1);
        EXPECT_EQ(state->modeDeltas[1], 0);
        EXPECT_EQ(header.baseQIdx, 0);
        EXPECT_EQ(header.deltaQYDc, -3);
        EXPECT_EQ(header.deltaQUvDc, 0);
        EXPECT_EQ(header.deltaQUvAc, 15);
        // A base index of 0 is not enough: lossless also needs all three quantiser deltas to be 0,
        // and the y dc delta is -3.
        EXPECT_FALSE(header.lossless);
        const vyr::video::vp9::SegmentationParams& s = header.segmentation;
        EXPECT_TRUE(s.enabled && s.updateMap && s.temporalUpdate && s.absOrDeltaUpdate);
        const uint8_t tree[7] = {1, 2, 3, 255, 5, 6, 7};
        EXPECT_EQ(std::memcmp(s.treeProbs, tree, 7), 0);
        EXPECT_EQ(s.predProbs[0], 200);
        EXPECT_EQ(s.predProbs[1], 255);
        EXPECT_EQ(s.predProbs[2], 9);
        EXPECT_EQ(s.featureMask[1], 0) << "new data clears the old";
        EXPECT_EQ(s.featureData[1][0], 0);
        EXPECT_EQ(s.featureMask[2], 3);
        EXPECT_EQ(s.featureData[2][0], -255);
        EXPECT_EQ(s.featureData[2][1], 63);
        EXPECT_EQ(s.featureMask[7], 12);
        EXPECT_EQ(s.featureData[7][2], 3);
        EXPECT_EQ(header.tileColsLog2, 0u);
        // The row count has at most two bits, the second read only after a 1, and their sum is the
        // log2: 1 + 1 = 2, four rows.
        EXPECT_EQ(header.tileRowsLog2, 2u);
        EXPECT_EQ(state->segmentation.featureData[1][0], 77) << "the state keeps its own until the frame ends";

        // Lossless, and segmentation on without new map or data keeps what came before.
        Header plain;
        plain.key = false;
        plain.rest = [](BitWriter& bits) {
            bits.Put(0, 6).Put(0, 3).Put(0, 1);
            bits.Put(0, 8).Put(0, 3);
            bits.Put(1, 1).Put(0, 1).Put(0, 1);
            bits.Put(0, 1);
        };
        core::RCPtr<VP9Decoder::FrameState> again = StateWithSlots();
        // Carries over the earlier map probabilities and features but with enabled cleared and
        // updateMap still set. The checks below then show that both flags come from the new
        // header, while the data it does not send is kept.
        again->segmentation = s;
        again->segmentation.enabled = 0;
        const Parsed kept = Parse(Write(plain), *again);
        EXPECT_TRUE(kept.job->header.lossless);
        EXPECT_EQ(kept.job->header.segmentation.enabled, 1);
        EXPECT_EQ(kept.job->header.segmentation.updateMap, 0);
        EXPECT_EQ(std::memcmp(kept.job->header.segmentation.featureData, s.featureData, sizeof s.featureData), 0);
        EXPECT_EQ(std::memcmp(kept.job->header.segmentation.treeProbs, tree, 7), 0);
    }

    TEST(Vp9Header, TileColumnsWithinTheWidthsLimits)
    {
        // A tile is at most 64 superblocks wide and at least 4. A width of 16384 is 256
        // superblocks, so the log2 runs from 2 to 6; 4096 is 64 superblocks and runs from 0 to 4.
        // Each 1 adds one, and reading stops at a 0 or at the maximum. That is why four ones at
        // 4096 have no closing 0, while 1, 1, 0 stops at 2.
        struct Case
        {
            uint32_t width;
            // Increment bits written, then the expected log2.
            std::vector<uint32_t> increments;
            uint32_t columnsLog2;
        };
        const Case cases[] = {
            {64, {}, 0},              {512, {1}, 1},        {512, {0}, 0},
            {4096, {1, 1, 1, 1}, 4},  {4096, {1, 1, 0}, 2}, {16384, {1, 1, 1, 1}, 6},
            {16384, {0}, 2},          {1000, {1, 1}, 2},
        };
        for (const Case& test : cases)
        {
            core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
            Header h;
            h.width = test.width;
            // A low height keeps even the 16384-wide frame under the area limit, and a key frame
            // has no references that would restrict its size.
            h.height = 16;
            const std::vector<uint32_t> increments = test.increments;
            h.rest = [increments](BitWriter& bits) {
                bits.Put(0, 6).Put(0, 3).Put(0, 1).Put(1, 8).Put(0, 3).Put(0, 1);
                for (uint32_t bit : increments)
                    bits.Put(bit, 1);
                bits.Put(0, 1);
            };
            const Bytes bytes = Write(h);
            const Parsed parsed = Parse(bytes, *state);
            EXPECT_EQ(parsed.job->header.tileColsLog2, test.columnsLog2) << test.width;
            // The size field follows directly after the tile bits, so a single increment bit left
            // unread would turn 20 into 10.
            EXPECT_EQ(parsed.job->header.headerSizeInBytes, 20u) << test.width << ": every increment bit read";
        }
    }

    TEST(Vp9Header, SegmentMapDroppedWhenTheSizeChanges)
    {
        // Both widths round up to 13 block columns, so the old map would still have the right
        // shape at 104. It is dropped all the same, because the pixel size has changed. At 100 the
        // state and the job share the same map.
        for (uint32_t width : {100u, 104u})
        {
            core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
            core::RCPtr<vyr::video::CountedBytes> map(new vyr::video::CountedBytes);
            state->segmentIds = map;
            Header h;
            h.key = false;
            h.width = width;
            const Parsed parsed = Parse(Write(h), *state);
            EXPECT_EQ(parsed.job->previousSegmentIds.Get(), width == 100 ? map.Get() : nullptr) << width;
            EXPECT_EQ(state->segmentIds.Get(), width == 100 ? map.Get() : nullptr) << width;
        }
    }

    TEST(Vp9Header, DamagedHeadersAreRefusedOrRead)
    {
        // Seeded damage to valid headers: cuts, flipped bytes, forged sizes.
        // Each is read or refused with the decoder's exceptions; the
        // pre-scan takes every packet without a refusal of its own.
        Header inter;
        inter.key = false;
        inter.foundRef = 1;
        Header intra;
        intra.key = false;
        intra.show = false;
        intra.intraOnly = true;
        intra.resetContext = 2;
        Header resilient;
        resilient.key = false;
        resilient.errorResilient = true;
        std::vector<Bytes> valid;
        for (const Header& h : {Header{}, inter, intra, resilient})
        {
            Bytes bytes = Write(h);
            // Supplies the 20 bytes that the default header size announces, so an undamaged header
            // is followed by enough data for the compressed header to be read.
            bytes.resize(bytes.size() + 20, 0x5A);
            valid.push_back(bytes);
        }
        // A fixed seed repeats the same damage on each run, so the round number in a failure
        // message is enough to find the packet again.
        std::mt19937 random(2026);
        uint32_t read = 0, refused = 0;
        for (int round = 0; round < 3000; ++round)
        {
            Bytes bytes = valid[random() % valid.size()];
            switch (random() % 3)
            {
            case 0:
                // The new length is always shorter than the old and can be 0, so empty packets are
                // covered too.
                bytes.resize(random() % bytes.size());
                break;
            case 1:
                // One to three single-bit flips, which may fall on the same bit and cancel out.
                for (uint32_t flips = 1 + random() % 3; flips > 0; --flips)
                    bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
                break;
            default:
                // Forged frame sizes and counts: all ones over a run of bytes.
                for (size_t i = random() % bytes.size(), end = std::min(bytes.size(), i + 4); i < end; ++i)
                    bytes[i] = 0xFF;
                break;
            }
            core::RCPtr<VP9Decoder::FrameState> state = StateWithSlots();
            try
            {
                const Parsed parsed = Parse(bytes, *state);
                VP9Decoder::FrameJob& job = *parsed.job;
                // A show-existing header has no size, compressed header or segment tables to go on
                // with.
                if (!job.header.showExistingFrame)
                {
                    ASSERT_LE(job.header.width, vyr::video::vp9::MaxFrameDimension);
                    ASSERT_LE(job.header.height, vyr::video::vp9::MaxFrameDimension);
                    // The compressed header starts on the next whole byte: 79 bits use 10 bytes.
                    // The parser refuses a header that runs past the end, so the count cannot
                    // exceed the packet and the subtraction below cannot wrap.
                    const uint64_t used = (parsed.bits + 7) / 8;
                    const uint64_t rest = bytes.size() - used;
                    // The compressed header codes changes to existing probabilities, so the chosen
                    // saved context has to be in place before it is read.
                    job.probabilities = state->savedContexts[job.header.frameContextIdx];
                    job.ReadCompressedHeader(bytes.data() + used,
                                             std::min<uint64_t>(rest, job.header.headerSizeInBytes));
                    job.SetupSegmentTables(*state);
                }
                ++read;
            }
            catch (const vyr::video::VideoException&)
            {
                // Handlers are tried in order, so the decoder's own refusals are counted here, and
                // any other core exception reaches the next handler and fails the test.
                ++refused;
            }
            catch (const core::Exception& error)
            {
                ADD_FAILURE() << "round " << round << ": " << error.Kind() << " " << core::test::Std(error.Message());
            }
            // A damaged profile in a packet's first key frame refuses the
            // whole track; anything else is listed.
            vyr::video::vp9::test::PacketList track;
            // The damaged data is scanned twice, alone and as the first frame of a superframe with
            // a valid key frame behind it. Each of the two packets must yield one entry, however
            // its frames are damaged.
            track.packets = {bytes, Superframe({bytes, valid[0]}, 2)};
            try
            {
                EXPECT_EQ(VP9Decoder::ScanPackets(track, 0).shows.Count(), 2u);
            }
            catch (const vyr::video::UnsupportedCodec&)
            {
            }
        }
        // Both outcomes must be common. If nearly every packet were refused, the steps after the
        // header would hardly be exercised, and if nearly all were read, the damage would prove
        // little.
        EXPECT_GT(read, 100u);
        EXPECT_GT(refused, 100u);
    }
}
}
