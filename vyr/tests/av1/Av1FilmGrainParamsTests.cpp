// Film grain parameters of the frame header: a full set, the copy from a
// reference slot, the frames that carry none, the coefficient counts, the refusals.

#include "vyr/tests/av1/Av1TestSupport.h"
#include "vyr/video/av1/FrameHeader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace av1_film_grain_params_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // The sequence's film grain flag has to be on, or the parser reads no grain bits from any
    // frame.
    SequenceHeader GrainSequence(bool monochrome = false)
    {
        SequenceFields s;
        s.filmGrain = true;
        s.monochrome = monochrome;
        return ParseSequence(s);
    }

    // What one parse gave. Position counts the bits the parser took and written the bits the
    // writer put out. When they are equal, both agree on which fields are present, even where the
    // values would not show it.
    struct Parsed
    {
        FrameHeader header;
        uint64_t position = 0;
        uint64_t written = 0;
    };

    // Writes and reads the grain parameters alone, without the rest of a frame header. A refusal
    // of the parser passes through to the caller, which the refusal tests rely on.
    Parsed Parse(const SequenceHeader& seq, const RefSlotInfo slots[8], const FrameFields& f)
    {
        BitWriter b;
        WriteFilmGrain(b, seq, f);
        Parsed p;
        // Taken in bits, not from the byte vector's size, which would include the padding of the
        // last byte.
        p.written = b.bitCount;
        // The parser depends on these three fields: the type decides whether a copy is possible,
        // the other two whether there is grain at all. A whole header would have set them earlier,
        // so they are filled in by hand.
        p.header.frame_type = uint8_t(f.frameType);
        p.header.show_frame = f.show;
        p.header.showable_frame = f.showable;
        BitReader r{b.bytes.data(), b.bytes.size(), 0};
        ParseFilmGrainParams(r, seq, slots, p.header);
        p.position = r.position;
        return p;
    }

    TEST(Av1FilmGrainParams, AFullSet)
    {
        const SequenceHeader seq = GrainSequence();
        RefSlotInfo slots[8];
        FrameFields f;
        // The lag sets the coefficient count, 2 * lag * (lag + 1). At 3 that is 24 for luma, and a
        // chroma plane has one more when there are luma points.
        f.grain.lag = 3;
        const Parsed p = Parse(seq, slots, f);
        EXPECT_EQ(p.position, p.written);
        const FilmGrainParams& g = p.header.film_grain_params;
        EXPECT_EQ(g.apply_grain, 1);
        EXPECT_EQ(g.grain_seed, 0x1234u);
        EXPECT_EQ(g.update_grain, 1);
        EXPECT_EQ(g.num_y_points, 3u);
        EXPECT_EQ(g.point_y_value[1], 128);
        EXPECT_EQ(g.point_y_scaling[2], 60);
        EXPECT_EQ(g.chroma_scaling_from_luma, 0);
        EXPECT_EQ(g.num_cb_points, 2u);
        EXPECT_EQ(g.point_cb_value[1], 255);
        EXPECT_EQ(g.point_cb_scaling[1], 30);
        EXPECT_EQ(g.num_cr_points, 1u);
        EXPECT_EQ(g.point_cr_value[0], 16);
        // The field keeps the coded value: 2 stands for a scaling shift of 10.
        // ar_coeff_shift_minus_6 below works the same way, 1 standing for 7.
        EXPECT_EQ(g.grain_scaling_minus_8, 2u);
        EXPECT_EQ(g.ar_coeff_lag, 3u);
        // 24 luma coefficients, 25 of each chroma plane.
        EXPECT_EQ(g.ar_coeffs_y_plus_128[23], 123);
        // Index 24 is the last of 25. The entry before it would be 73 here and 177 for the other
        // plane, so reading one coefficient too few or too many shows up in these values or in the
        // position.
        EXPECT_EQ(g.ar_coeffs_cb_plus_128[24], 74);
        EXPECT_EQ(g.ar_coeffs_cr_plus_128[24], 176);
        EXPECT_EQ(g.ar_coeff_shift_minus_6, 1u);
        EXPECT_EQ(g.cb_mult, 128u);
        EXPECT_EQ(g.cb_luma_mult, 192u);
        EXPECT_EQ(g.cb_offset, 256u);
        EXPECT_EQ(g.cr_mult, 100u);
        EXPECT_EQ(g.cr_offset, 300u);
        EXPECT_EQ(g.overlap_flag, 1);
        EXPECT_EQ(g.clip_to_restricted_range, 0);
    }

    // The extra chroma coefficient weighs the luma grain, so it is coded only when there are luma
    // points. Clearing them leaves 24 for each chroma plane, indices 0 to 23.
    TEST(Av1FilmGrainParams, ChromaFromLumaWithoutLumaPoints)
    {
        // No luma coefficients; each chroma plane reads numPosLuma (24 at lag 3), not one more.
        const SequenceHeader seq = GrainSequence();
        RefSlotInfo slots[8];
        FrameFields f;
        f.grain.lag = 3;
        f.grain.yPoints.clear();
        f.grain.chromaFromLuma = true;
        const Parsed p = Parse(seq, slots, f);
        EXPECT_EQ(p.position, p.written);
        const FilmGrainParams& g = p.header.film_grain_params;
        EXPECT_EQ(g.num_y_points, 0u);
        // The chroma planes take their scaling from luma, so no points of their own are coded,
        // even though the default fields contain some.
        EXPECT_EQ(g.num_cb_points, 0u);
        EXPECT_EQ(g.ar_coeffs_y_plus_128[0], 0);
        EXPECT_EQ(g.ar_coeffs_cb_plus_128[23], 73);
        // Zero shows that entry 24 was not read; with luma points it would be 74.
        EXPECT_EQ(g.ar_coeffs_cb_plus_128[24], 0);
        EXPECT_EQ(g.ar_coeffs_cr_plus_128[23], 177);

        // Monochrome: no chroma at all.
        const SequenceHeader mono = GrainSequence(true);
        FrameFields m;
        // The default fields still hold chroma points. They are dropped because the sequence is
        // monochrome, and without points the multipliers are not coded either, so cb_mult stays 0.
        const Parsed q = Parse(mono, slots, m);
        EXPECT_EQ(q.position, q.written);
        EXPECT_EQ(q.header.film_grain_params.num_cb_points, 0u);
        EXPECT_EQ(q.header.film_grain_params.cb_mult, 0u);
    }

    TEST(Av1FilmGrainParams, FramesWithoutGrain)
    {
        const SequenceHeader seq = GrainSequence();
        RefSlotInfo slots[8];
        // Neither shown nor showable: nothing read, all zero.
        FrameHeader h;
        h.show_frame = 0;
        h.showable_frame = 0;
        // Filled with a pattern first, so that zeros afterwards prove that the parser clears the
        // record and does not just leave it alone.
        std::memset(&h.film_grain_params, 0xAB, sizeof h.film_grain_params);
        // All bits are 1, so a parser that did read here would see apply_grain set and go on.
        const uint8_t ones = 0xFF;
        BitReader r{&ones, 1, 0};
        ParseFilmGrainParams(r, seq, slots, h);
        EXPECT_EQ(r.position, 0u);
        const FilmGrainParams zero = {};
        EXPECT_EQ(std::memcmp(&h.film_grain_params, &zero, sizeof zero), 0);
        // A sequence without film grain reads nothing either.
        const SequenceHeader plain = ParseSequence(SequenceFields());
        // The frame is now shown, so only the sequence's flag can keep the parser from reading.
        // The reader is the same one, still at bit 0.
        h.show_frame = 1;
        ParseFilmGrainParams(r, plain, slots, h);
        EXPECT_EQ(r.position, 0u);
        // apply_grain 0: one bit, all zero.
        FrameFields f;
        f.grain.apply = false;
        const Parsed p = Parse(seq, slots, f);
        EXPECT_EQ(p.position, 1u);
        EXPECT_EQ(std::memcmp(&p.header.film_grain_params, &zero, sizeof zero), 0);
    }

    // A frame that does not update takes the whole record of the slot it names and keeps only its
    // own seed.
    TEST(Av1FilmGrainParams, CopiedFromAReference)
    {
        const SequenceHeader seq = GrainSequence();
        RefSlotInfo slots[8];
        slots[5].RefValid = 1;
        FilmGrainParams& saved = slots[5].SavedFilmGrainParams;
        saved.apply_grain = 1;
        saved.update_grain = 1;
        saved.grain_seed = 7;
        saved.num_y_points = 2;
        saved.point_y_value[1] = 99;
        saved.cr_offset = 77;
        // A valid slot whose record has points but no apply_grain, to tell a copy from a slot
        // without grain apart from a slot that is not there.
        slots[2].RefValid = 1;
        slots[2].SavedFilmGrainParams.num_y_points = 4;
        FrameFields f;
        f.frameType = InterFrame;
        f.grain.update = false;
        f.grain.refIdx = 5;
        f.grain.seed = 0xBEEF;
        Parsed p = Parse(seq, slots, f);
        EXPECT_EQ(p.position, p.written);
        // The byte comparison covers update_grain too. It is expected as 1 from the slot, although
        // the frame itself coded 0.
        FilmGrainParams expected = saved;
        expected.grain_seed = 0xBEEF;
        EXPECT_EQ(std::memcmp(&p.header.film_grain_params, &expected, sizeof expected), 0);

        // A slot whose record had no grain leaves the frame without grain, seed aside.
        f.grain.refIdx = 2;
        p = Parse(seq, slots, f);
        EXPECT_EQ(p.header.film_grain_params.apply_grain, 0);
        EXPECT_EQ(p.header.film_grain_params.num_y_points, 4u);
        EXPECT_EQ(p.header.film_grain_params.grain_seed, 0xBEEFu);

        // Slot 6 was never marked valid, so there is no record to copy.
        f.grain.refIdx = 6;
        EXPECT_EQ(Refusal([&] { Parse(seq, slots, f); }), "BadFormat: film grain of a frame that is not there");

        // Only inter frames may copy: a key frame always updates.
        FrameFields k;
        // The writer leaves the update bit out for a key frame, so this setting has no effect on
        // the bits. The parser must take the update as given and read a full set.
        k.grain.update = false;
        p = Parse(seq, slots, k);
        EXPECT_EQ(p.position, p.written);
        EXPECT_EQ(p.header.film_grain_params.update_grain, 1);
    }

    // An empty refusal means that the set is accepted. The limits are tried on both sides: 14 and
    // 15 points for luma, 10 and 11 for chroma.
    TEST(Av1FilmGrainParams, Refusals)
    {
        const SequenceHeader seq = GrainSequence();
        RefSlotInfo slots[8];
        auto points = [](uint32_t n) {
            std::vector<std::pair<uint32_t, uint32_t>> out;
            // Values rise by 10 from 0, up to 140 for 15 points. They fit in 8 bits and are in
            // order, so only the count can be refused.
            for (uint32_t i = 0; i < n; ++i)
                out.push_back({i * 10, i});
            return out;
        };
        struct Case
        {
            const char* name;
            std::function<void(FilmGrainFields&)> change;
            const char* refusal;
        };
        // Values must rise strictly, so two equal ones are refused as well. The last row's first
        // pair is in order and only its third point breaks the rule, which shows that the check
        // covers more than the first two.
        const Case cases[] = {
            {"14 luma points", [&](FilmGrainFields& g) { g.yPoints = points(14); }, ""},
            {"15 luma points", [&](FilmGrainFields& g) { g.yPoints = points(15); },
             "BadFormat: too many film grain scaling points"},
            {"10 cb points", [&](FilmGrainFields& g) { g.cbPoints = points(10); }, ""},
            {"11 cb points", [&](FilmGrainFields& g) { g.cbPoints = points(11); },
             "BadFormat: too many film grain scaling points"},
            {"11 cr points", [&](FilmGrainFields& g) { g.crPoints = points(11); },
             "BadFormat: too many film grain scaling points"},
            {"two equal values", [](FilmGrainFields& g) { g.yPoints = {{5, 1}, {5, 2}}; },
             "BadFormat: film grain scaling points out of order"},
            {"a decreasing pair", [](FilmGrainFields& g) { g.cbPoints = {{50, 1}, {40, 2}}; },
             "BadFormat: film grain scaling points out of order"},
            {"decreasing chroma", [](FilmGrainFields& g) { g.crPoints = {{1, 1}, {2, 2}, {0, 3}}; },
             "BadFormat: film grain scaling points out of order"},
        };
        for (const Case& c : cases)
        {
            FrameFields f;
            c.change(f.grain);
            // The position check inside runs only when Parse returned, so it applies to the
            // accepted rows.
            EXPECT_EQ(Refusal([&] {
                          const Parsed p = Parse(seq, slots, f);
                          EXPECT_EQ(p.position, p.written);
                      }),
                      c.refusal)
                << c.name;
        }
    }

    TEST(Av1FilmGrainParams, InAWholeHeaderAndThroughTheSlots)
    {
        // A shown inter frame with grain, stored by the reference update; a
        // later frame copies it with its own seed; a show-existing header
        // takes the slot's record whole.
        const SequenceHeader seq = GrainSequence();
        RefSlotInfo slots[8];
        // An inter frame needs valid references with a size. All eight slots get one, so it does
        // not matter which ones the header names.
        for (uint32_t i = 0; i < 8; ++i)
        {
            slots[i].RefValid = 1;
            slots[i].RefUpscaledWidth = slots[i].RefFrameWidth = 64;
            slots[i].RefFrameHeight = 64;
            slots[i].RefFrameType = InterFrame;
        }
        FrameFields f;
        f.frameType = InterFrame;
        f.primaryRef = 7;
        // Bit 3 of the mask, so the update below stores this frame's grain in slot 3, the slot
        // that the two later headers name.
        f.refresh = 0x08;
        Bytes bytes = WriteFrameHeader(seq, f);
        uint64_t position = 0;
        FrameHeader h = ParseFrame(seq, slots, bytes, false, &position);
        EXPECT_EQ(position, PayloadBits(bytes));
        EXPECT_EQ(h.film_grain_params.num_y_points, 3u);
        // Parsing leaves the slots as they are. Without this call slot 3 would have no grain for
        // the next header to copy.
        UpdateRefSlots(h, slots);
        EXPECT_EQ(slots[3].SavedFilmGrainParams.cr_mult, 100u);

        FrameFields g;
        g.frameType = InterFrame;
        g.primaryRef = 7;
        g.grain.update = false;
        g.grain.refIdx = 3;
        g.grain.seed = 999;
        bytes = WriteFrameHeader(seq, g);
        h = ParseFrame(seq, slots, bytes, false, &position);
        EXPECT_EQ(position, PayloadBits(bytes));
        EXPECT_EQ(h.film_grain_params.grain_seed, 999u);
        EXPECT_EQ(h.film_grain_params.cr_mult, 100u);
        // This frame coded no coefficients, so 103 can only have come from slot 3.
        EXPECT_EQ(h.film_grain_params.ar_coeffs_y_plus_128[3], 103);

        FrameFields s;
        s.showExisting = true;
        s.showIdx = 3;
        h = ParseFrame(seq, slots, WriteFrameHeader(seq, s));
        // The seed is compared as well. The second frame was never stored, so slot 3 still has the
        // first frame's seed and not 999.
        EXPECT_EQ(std::memcmp(&h.film_grain_params, &slots[3].SavedFilmGrainParams, sizeof h.film_grain_params), 0);
    }
}
}
