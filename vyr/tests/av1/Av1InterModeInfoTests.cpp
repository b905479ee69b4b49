// The inter mode info parse on symbol streams written here: reference
// frames with their contexts (single, compound, unidirectional compound),
// the inter modes with the candidate index, motion vector classes and
// precisions, the vector range and intra block copy checks, inter-intra,
// the motion modes, compound types and interpolation filters. Every case
// also checks that the decoder adapted exactly the CDFs the writer used.

#include "vyr/tests/av1/Av1MotionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace av1_inter_mode_info_tests
{
namespace
{
    using namespace vyr::video::av1;
    using namespace vyr::video::av1::test;

    // Block sizes are passed as index numbers. The same number picks the row in the CDFs that are
    // kept per block size, such as B16x16 * 3 for a two-value symbol.
    constexpr uint32_t B8x8 = 3;
    constexpr uint32_t B16x8 = 5;
    constexpr uint32_t B16x16 = 6;

    // One coded element: a symbol of n values with the CDF at offset, or a
    // literal of n bits (offset ~0u).
    struct Step
    {
        // Index into the flat CDF value array. A symbol of n values takes n + 1 entries there,
        // which is why the strides below are 3, 4, 5, 9, 12 and 17 for 2, 3, 4, 8, 11 and 16
        // values.
        uint32_t offset;
        uint32_t n;
        uint32_t value;
    };
    // Marks a step as raw bits. It can't collide with a real index, as no CDF lies at the largest
    // 32-bit offset.
    constexpr uint32_t LiteralStep = ~0u;
    using Steps = std::vector<Step>;

    Step Bit(uint32_t offset, uint32_t value) { return Step{offset, 2, value}; }
    // Six two-value CDFs per context. n counts from 0, so it is one less than the number in the p1
    // to p6 names: SingleRef(1, 2, 0) is p3 in context 1, at offset (1 * 6 + 2) * 3 = 24.
    Step SingleRef(uint32_t ctx, uint32_t n, uint32_t value) { return Bit(cdf::SingleRefCdf + (ctx * 6 + n) * 3, value); }
    Step CompRef(uint32_t ctx, uint32_t n, uint32_t value) { return Bit(cdf::CompRefCdf + (ctx * 3 + n) * 3, value); }
    // The backward tree has two decisions per context, where CompRef and UniCompRef have three, so
    // the row stride differs.
    Step CompBwdRef(uint32_t ctx, uint32_t n, uint32_t value)
    {
        return Bit(cdf::CompBwdRefCdf + (ctx * 2 + n) * 3, value);
    }
    Step UniCompRef(uint32_t ctx, uint32_t n, uint32_t value)
    {
        return Bit(cdf::UniCompRefCdf + (ctx * 3 + n) * 3, value);
    }

    // The elements of one vector component as the syntax codes it; the
    // value must be one the frame's precision can code.
    void MvComponent(Steps& s, uint32_t ctx, uint32_t comp, int32_t value, bool forceInteger, bool highPrecision)
    {
        // Rows and columns have separate CDFs within a vector context: component 0 is the row and
        // 1 the column, so context 1 uses sets 2 and 3.
        const uint32_t set = ctx * 2 + comp;
        // The value must not be 0, because the unsigned subtraction would wrap. Mv keeps to this:
        // a zero component is told by the joint symbol and never gets here.
        const uint32_t mag = uint32_t(std::abs(value)) - 1;
        s.push_back(Bit(cdf::MvSignCdf + set * 3, value < 0 ? 1 : 0));
        uint32_t mvClass = 0;
        // Class 0 holds magnitudes 0 to 15, and each later class c holds (8 << c) to (16 << c) -
        // 1. For -200, mag is 199, which is below 256 but not below 128, so the class is 4.
        while (mag >= (16u << mvClass))
            ++mvClass;
        // The offset counts from the start of the class. From bit 3 up it holds whole samples,
        // bits 1 and 2 the quarter fraction and bit 0 the eighth. For mag 199 it is 199 - 128 =
        // 71: 8 whole samples, fraction 3, eighth 1.
        const uint32_t offset = mvClass ? mag - (8u << mvClass) : mag;
        const uint32_t fr = (offset >> 1) & 3;
        const uint32_t hp = offset & 1;
        // What a precision leaves out is taken as all ones by the decoder, so a value that can be
        // coded must have them set. A whole-sample 8 gives mag 7 with fraction 3 and eighth 1; a 7
        // would give mag 6 and fail here, as an error in the test data.
        EXPECT_TRUE(!forceInteger || (fr == 3 && hp == 1)) << value;
        EXPECT_TRUE(highPrecision || hp == 1) << value;
        s.push_back(Step{cdf::MvClassCdf + set * 12, 11, mvClass});
        if (mvClass == 0)
        {
            // Class 0 has a single whole-sample bit. That bit also picks the fraction's CDF, so it
            // has to be written before the fraction.
            const uint32_t bit = offset >> 3;
            s.push_back(Bit(cdf::MvClass0BitCdf + set * 3, bit));
            if (!forceInteger)
                s.push_back(Step{cdf::MvClass0FrCdf + (set * 2 + bit) * 5, 4, fr});
            if (highPrecision)
                s.push_back(Bit(cdf::MvClass0HpCdf + set * 3, hp));
            return;
        }
        // A class c above 0 has c whole-sample bits, lowest first, each with its own CDF. The 8
        // from -200 in class 4 goes out as 0, 0, 0, 1. Fraction and eighth then use CDFs that
        // don't depend on these bits.
        for (uint32_t i = 0; i < mvClass; ++i)
            s.push_back(Bit(cdf::MvBitCdf + (set * 10 + i) * 3, ((offset >> 3) >> i) & 1));
        if (!forceInteger)
            s.push_back(Step{cdf::MvFrCdf + set * 5, 4, fr});
        if (highPrecision)
            s.push_back(Bit(cdf::MvHpCdf + set * 3, hp));
    }

    // Appends one vector difference: the joint symbol, then the nonzero components, row before
    // column. ctx is 0 for inter blocks and 1 for intra block copy. highPrecision must be false
    // when forceInteger is true, since MvComponent tests the two flags separately.
    void Mv(Steps& s, uint32_t ctx, int32_t row, int32_t col, bool forceInteger, bool highPrecision)
    {
        // Bit 1 tells of a row and bit 0 of a column: (8, -16) gives 3, (0, 1) gives 1, and (0, 0)
        // gives 0 with nothing after it.
        const uint32_t joint = (row ? 2u : 0u) | (col ? 1u : 0u);
        s.push_back(Step{cdf::MvJointCdf + ctx * 5, 4, joint});
        if (row)
            MvComponent(s, ctx, 0, row, forceInteger, highPrecision);
        if (col)
            MvComponent(s, ctx, 1, col, forceInteger, highPrecision);
    }

    // Writes the steps, decodes with the call, and checks the CDFs.
    struct StreamCase
    {
        // Held by reference, so the frame must outlive the case. A test may go on changing the
        // frame until the parse.
        MotionFrame& m;
        explicit StreamCase(MotionFrame& frame) : m(frame) {}

        // Returns the refusal text of the parse, or an empty string when it went through. Writer
        // and decoder each adapt their own tables from the same start, so equal tables at the end
        // show that the same symbols were coded with the same CDFs.
        std::string Run(const Steps& steps, const std::function<void(TileDecoder&)>& parse)
        {
            TileWriter writer(m.frame.cdfs);
            for (const Step& step : steps)
            {
                if (step.offset == LiteralStep)
                    writer.Literal(step.n, step.value);
                else
                    writer.Symbol(step.offset, step.n, step.value);
            }
            // Padding the parse may not reach.
            writer.Literal(16, 0);
            // Has to live until the parse is done, as the symbol decoder is given a pointer into
            // it.
            const Bytes bytes = writer.Finish();
            // Must come before the decoder is built from the tile. If the two sides started from
            // different probabilities, the symbols would decode to other values.
            m.frame.tile->cdfs = m.frame.cdfs;
            TileDecoder decoder(m.frame.state, *m.frame.tile);
            decoder.symbols.Init(bytes.data(), bytes.size(), false);
            const std::string refusal = Refusal([&] { parse(decoder); });
            // A refused parse stops early and may leave later steps unread, so its tables are
            // compared with nothing.
            if (refusal.empty())
            {
                // The whole table is compared, not just the rows the steps name. An extra symbol,
                // a missing one or a wrong context therefore shows up even when the block's fields
                // come out right.
                EXPECT_EQ(std::memcmp(decoder.cdfs.values, writer.cdfs.values, sizeof(writer.cdfs.values)), 0)
                    << "the parse used other CDFs than the writer";
            }
            return refusal;
        }

        // The block's inter mode info from the steps.
        std::string Parse(BlockInfo& block, const Steps& steps, TileDecoder* state = nullptr)
        {
            return Run(steps, [&](TileDecoder& d) {
                // The reference contexts are counted from the neighbours, so these must be set
                // before the parse reads its first symbol.
                m.SetNeighbours(d, block);
                d.InterBlockModeInfo(block);
                // The decoder is a local of Run and is gone when Run returns, so the search
                // results a test wants to check are copied out here.
                if (state)
                {
                    state->NumMvFound = d.NumMvFound;
                    state->RefStackIdx = d.RefStackIdx;
                    std::memcpy(state->RefStackMv, d.RefStackMv, sizeof(d.RefStackMv));
                }
            });
        }

        // The contexts the search gives a block of these references.
        void Contexts(const BlockInfo& block, TileDecoder& out)
        {
            // The search works on a copy and on a decoder with no stream, so neither the caller's
            // block nor the later parse is touched. The block must already carry its references,
            // because the candidates and the contexts depend on them.
            BlockInfo copy = block;
            TileDecoder scratch(m.frame.state, *m.frame.tile);
            // A second reference above 0 makes the block compound; -1 means none and 0 means
            // intra, and neither does.
            scratch.FindMvStack(copy, copy.RefFrame[1] > 0);
            out.NewMvContext = scratch.NewMvContext;
            out.RefMvContext = scratch.RefMvContext;
            out.ZeroMvContext = scratch.ZeroMvContext;
            std::memcpy(out.DrlCtxStack, scratch.DrlCtxStack, sizeof(scratch.DrlCtxStack));
        }
    };

    // GLOBALMV of a single block with these mode contexts.
    void GlobalMode(Steps& s, const TileDecoder& ctx)
    {
        // The modes are coded as a chain of yes or no symbols: 1 here means the mode is not NEWMV,
        // and the 0 after it ends the chain at GLOBALMV. That mode has no index and no vector
        // difference, which keeps the streams short.
        s.push_back(Bit(cdf::NewMvCdf + ctx.NewMvContext * 3, 1));
        s.push_back(Bit(cdf::ZeroMvCdf + ctx.ZeroMvContext * 3, 0));
    }

    TEST(Av1InterModeInfo, SingleReferencesWithTheNeighboursCounts)
    {
        // Above (LAST, ALTREF), left GOLDEN: the counts give the contexts
        // p1 2, p2 0, p3 1, p4 2, p5 0, p6 1.
        struct Case
        {
            int8_t ref;
            Steps steps;
        };
        // The first symbol splits references 1 to 4 from 5 to 7. Forward ones then take p3 and
        // either p4 or p5, backward ones p2 and, unless it is ALTREF, p6. A context is 0, 1 or 2
        // as the first group is counted less often than, as often as or more often than the
        // second: forward 2 against backward 1 gives p1 context 2.
        const Case cases[] = {
            {1, {SingleRef(2, 0, 0), SingleRef(1, 2, 0), SingleRef(2, 3, 0)}},
            {2, {SingleRef(2, 0, 0), SingleRef(1, 2, 0), SingleRef(2, 3, 1)}},
            {3, {SingleRef(2, 0, 0), SingleRef(1, 2, 1), SingleRef(0, 4, 0)}},
            {4, {SingleRef(2, 0, 0), SingleRef(1, 2, 1), SingleRef(0, 4, 1)}},
            {5, {SingleRef(2, 0, 1), SingleRef(0, 1, 0), SingleRef(1, 5, 0)}},
            {6, {SingleRef(2, 0, 1), SingleRef(0, 1, 0), SingleRef(1, 5, 1)}},
            {7, {SingleRef(2, 0, 1), SingleRef(0, 1, 1)}},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            m.Prepare();
            // Positions are in units of 4 samples, so a 16x16 block spans 4 of them. This one ends
            // right above the block at (4, 4), and the next one ends right to its left.
            m.Put(0, 4, B16x16, 1, 7, 0, 0, 18);
            m.Put(4, 0, B16x16, 4);
            StreamCase run(m);
            // This block knows its reference and serves to look up the mode contexts. The one that
            // is parsed starts with reference 0, so the checks below pass only if the parse has
            // filled it in.
            BlockInfo b = m.Current(4, 4, B16x16, c.ref);
            TileDecoder ctx(m.frame.state, *m.frame.tile);
            run.Contexts(b, ctx);
            Steps steps = c.steps;
            GlobalMode(steps, ctx);
            BlockInfo parsed = m.Current(4, 4, B16x16, 0);
            EXPECT_EQ(run.Parse(parsed, steps), "") << int(c.ref);
            EXPECT_EQ(parsed.RefFrame[0], c.ref);
            EXPECT_EQ(parsed.RefFrame[1], -1);
            EXPECT_EQ(parsed.YMode, 16);
        }
    }

    // comp_ref_type 0 leads into the unidirectional tree, where both references lie on one side,
    // and 1 into a forward tree followed by a backward one. The unidirectional pairs are listed in
    // full: BWDREF with ALTREF, or LAST with LAST2, LAST3 or GOLDEN.
    TEST(Av1InterModeInfo, CompoundReferencesBidirectionalAndUnidirectional)
    {
        struct Case
        {
            const char* name;
            bool neighbours;
            int8_t ref0, ref1;
            Steps steps;
        };
        // Without neighbours: comp_mode context 1, comp_ref_type 2, the
        // counts 1. With above BWDREF and left (LAST, ALTREF): comp_mode 3,
        // comp_ref_type 1, comp_ref 2, comp_ref_p1 2, comp_bwdref 1,
        // comp_bwdref_p1 2.
        const Case cases[] = {
            {"BWDREF ALTREF", false, 5, 7, {Bit(cdf::CompModeCdf + 3, 1), Bit(cdf::CompRefTypeCdf + 6, 0), UniCompRef(1, 0, 1)}},
            {"LAST LAST2", false, 1, 2,
             {Bit(cdf::CompModeCdf + 3, 1), Bit(cdf::CompRefTypeCdf + 6, 0), UniCompRef(1, 0, 0), UniCompRef(1, 1, 0)}},
            {"LAST LAST3", false, 1, 3,
             {Bit(cdf::CompModeCdf + 3, 1), Bit(cdf::CompRefTypeCdf + 6, 0), UniCompRef(1, 0, 0), UniCompRef(1, 1, 1),
              UniCompRef(1, 2, 0)}},
            {"LAST GOLDEN", false, 1, 4,
             {Bit(cdf::CompModeCdf + 3, 1), Bit(cdf::CompRefTypeCdf + 6, 0), UniCompRef(1, 0, 0), UniCompRef(1, 1, 1),
              UniCompRef(1, 2, 1)}},
            {"GOLDEN ALTREF2", false, 4, 6,
             {Bit(cdf::CompModeCdf + 3, 1), Bit(cdf::CompRefTypeCdf + 6, 1), CompRef(1, 0, 1), CompRef(1, 2, 1),
              CompBwdRef(1, 0, 0), CompBwdRef(1, 1, 1)}},
            {"LAST3 ALTREF", false, 3, 7,
             {Bit(cdf::CompModeCdf + 3, 1), Bit(cdf::CompRefTypeCdf + 6, 1), CompRef(1, 0, 1), CompRef(1, 2, 0),
              CompBwdRef(1, 0, 1)}},
            {"LAST BWDREF beside neighbours", true, 1, 5,
             {Bit(cdf::CompModeCdf + 9, 1), Bit(cdf::CompRefTypeCdf + 3, 1), CompRef(2, 0, 0), CompRef(2, 1, 0),
              CompBwdRef(1, 0, 0), CompBwdRef(2, 1, 0)}},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            // Without this the frame has single references alone, and comp_mode would not be read.
            m.frame.header.reference_select = 1;
            m.Prepare();
            if (c.neighbours)
            {
                m.Put(0, 4, B16x16, 5);
                m.Put(4, 0, B16x16, 1, 7, 0, 0, 18);
            }
            StreamCase run(m);
            BlockInfo b = m.Current(4, 4, B16x16, c.ref0, c.ref1);
            TileDecoder ctx(m.frame.state, *m.frame.tile);
            run.Contexts(b, ctx);
            Steps steps = c.steps;
            // The compound mode has one context made from two of the search: half of RefMvContext
            // picks the row, and NewMvContext, capped at 4, the column.
            const uint32_t modeCtx = tables::Compound_Mode_Ctx_Map[ctx.RefMvContext >> 1][std::min(ctx.NewMvContext, 4u)];
            // Symbol 6 is YMode 18 + 6 = 24, where both lists take the global vector. No index or
            // vector difference follows, so the stream can end here.
            steps.push_back(Step{cdf::CompoundModeCdf + modeCtx * 9, 8, 6});
            BlockInfo parsed = m.Current(4, 4, B16x16, 0);
            EXPECT_EQ(run.Parse(parsed, steps), "") << c.name;
            EXPECT_EQ(parsed.RefFrame[0], c.ref0) << c.name;
            EXPECT_EQ(parsed.RefFrame[1], c.ref1) << c.name;
            EXPECT_EQ(parsed.YMode, 24) << c.name;
            EXPECT_EQ(parsed.compound_type, 2) << c.name;
        }
    }

    // Covers how the mode symbols and the index bits together pick a vector. An index bit of 1
    // moves on to the next candidate and 0 stops, and each bit uses the DRL context of the
    // candidate it stands at.
    TEST(Av1InterModeInfo, ModesTakeTheirVectorsFromTheCandidateIndex)
    {
        // The neighbourhood of the search tests: candidates (40, 24),
        // (-8, 16) and (-384, 512) with DRL contexts 0, 1; NewMvContext 4,
        // RefMvContext 5, ZeroMvContext 0. LAST reads with contexts 2.
        const Steps last = {SingleRef(2, 0, 0), SingleRef(2, 2, 0), SingleRef(2, 3, 0)};
        struct Case
        {
            const char* name;
            Steps mode;
            uint32_t yMode;
            uint32_t index;
            int32_t row, col;
        };
        // The bits 1 and 0 stop at candidate 1, which is (-8, 16). Adding the difference (8, -16)
        // gives the (0, 0) that the first case expects.
        Steps newThenDiff = {Bit(cdf::NewMvCdf + 12, 0), Bit(cdf::DrlModeCdf + 0, 1), Bit(cdf::DrlModeCdf + 3, 0)};
        Mv(newThenDiff, 0, 8, -16, false, true);
        // Joint 0 codes a zero difference, so these NEWMV cases end on the candidate itself.
        // NEARMV starts at candidate 1 and so has a single bit, read with the CDF at + 3, to
        // choose between 1 and 2. With three candidates no bit is read after reaching the last.
        const Case cases[] = {
            {"NEWMV on candidate 1", newThenDiff, 17, 1, 0, 0},
            {"NEWMV on candidate 0", {Bit(cdf::NewMvCdf + 12, 0), Bit(cdf::DrlModeCdf + 0, 0), Step{cdf::MvJointCdf, 4, 0}}, 17, 0, 40, 24},
            {"NEWMV on candidate 2",
             {Bit(cdf::NewMvCdf + 12, 0), Bit(cdf::DrlModeCdf + 0, 1), Bit(cdf::DrlModeCdf + 3, 1), Step{cdf::MvJointCdf, 4, 0}},
             17, 2, -384, 512},
            {"NEARESTMV", {Bit(cdf::NewMvCdf + 12, 1), Bit(cdf::ZeroMvCdf, 1), Bit(cdf::RefMvCdf + 15, 0)}, 14, 0, 40, 24},
            {"NEARMV on candidate 2",
             {Bit(cdf::NewMvCdf + 12, 1), Bit(cdf::ZeroMvCdf, 1), Bit(cdf::RefMvCdf + 15, 1), Bit(cdf::DrlModeCdf + 3, 1)},
             15, 2, -384, 512},
            {"NEARMV on candidate 1",
             {Bit(cdf::NewMvCdf + 12, 1), Bit(cdf::ZeroMvCdf, 1), Bit(cdf::RefMvCdf + 15, 1), Bit(cdf::DrlModeCdf + 3, 0)},
             15, 1, -8, 16},
            {"GLOBALMV", {Bit(cdf::NewMvCdf + 12, 1), Bit(cdf::ZeroMvCdf, 0)}, 16, 0, 0, 0},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            // The differences are written with their eighth bit. Without this flag the decoder
            // would not read it and would lose step with the stream.
            m.frame.header.allow_high_precision_mv = 1;
            m.Prepare();
            m.Put(2, 4, B8x8, 1, -1, 40, 24, 17);
            m.Put(2, 6, B8x8, 1, -1, -8, 16);
            m.Put(4, 0, B16x16, 1, -1, 40, 24);
            // Far outside the frame, so the search clamps it. Upwards, the block's 16 samples from
            // the top, its height of 16 and a margin of 16 allow 48 samples or -384; to the right,
            // 32 + 16 + 16 samples allow 512.
            m.Put(0, 4, B16x8, 1, -1, -5000, 3000);
            StreamCase run(m);
            Steps steps = last;
            steps.insert(steps.end(), c.mode.begin(), c.mode.end());
            BlockInfo parsed = m.Current(4, 4, B16x16, 0);
            TileDecoder state(m.frame.state, *m.frame.tile);
            EXPECT_EQ(run.Parse(parsed, steps, &state), "") << c.name;
            EXPECT_EQ(parsed.YMode, c.yMode) << c.name;
            EXPECT_EQ(state.RefStackIdx, c.index) << c.name;
            EXPECT_EQ(parsed.Mv[0][0], c.row) << c.name;
            EXPECT_EQ(parsed.Mv[0][1], c.col) << c.name;
        }
    }

    // With fewer than two candidates there is nothing to choose, so no index bit is in the stream.
    // The prediction then falls back to the global vector.
    TEST(Av1InterModeInfo, NewMvWithoutTwoCandidatesReadsNoIndexAndPredictsFromTheFirst)
    {
        MotionFrame m(64, 64);
        m.frame.header.allow_high_precision_mv = 1;
        m.frame.header.GmType[1] = GmTranslation;
        // Global translation is kept in 16-bit fixed point and vectors in eighths, so a shift
        // right by 13 converts it: these two lines give (16, 8). With the difference (8, -8) the
        // block's vector is (24, 0).
        m.frame.header.gm_params[1][0] = 16 << 13;
        m.frame.header.gm_params[1][1] = 8 << 13;
        m.Prepare();
        StreamCase run(m);
        Steps steps = {SingleRef(1, 0, 0), SingleRef(1, 2, 0), SingleRef(1, 3, 0), Bit(cdf::NewMvCdf, 0)};
        Mv(steps, 0, 8, -8, false, true);
        BlockInfo parsed = m.Current(4, 4, B16x16, 0);
        TileDecoder state(m.frame.state, *m.frame.tile);
        EXPECT_EQ(run.Parse(parsed, steps, &state), "");
        // The fallback entry is not counted as a found candidate.
        EXPECT_EQ(state.NumMvFound, 0u);
        EXPECT_EQ(parsed.Mv[0][0], 24);
        EXPECT_EQ(parsed.Mv[0][1], 0);
    }

    // There are no neighbours and no global motion, so the prediction is (0, 0) and the coded
    // difference is the final vector.
    TEST(Av1InterModeInfo, VectorComponentsOfEveryClassAndPrecision)
    {
        struct Case
        {
            bool forceInteger;
            bool highPrecision;
            int32_t row, col;
            bool accepted;
        };
        // Both components must lie strictly between -16384 and 16384. The value 16384 itself can
        // be coded, as mag 16383 still fits class 10, so it is the range check that refuses it and
        // not the symbol parse. The rows without high precision hold even values, and those with
        // whole samples multiples of 8.
        const Case cases[] = {
            {false, true, 0, 1, true},
            {false, true, -1, 0, true},
            {false, true, 17, -200, true},
            {false, true, 1000, -5001, true},
            {false, true, 16383, -16383, true},
            {false, true, 16384, 0, false},
            {false, true, 0, -16384, false},
            {false, false, 2, -18, true},
            {false, false, 130, -4096, true},
            {true, false, 8, -24, true},
            {true, false, -16, 4096, true},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            m.frame.header.force_integer_mv = c.forceInteger;
            m.frame.header.allow_high_precision_mv = c.highPrecision;
            m.Prepare();
            StreamCase run(m);
            Steps steps = {SingleRef(1, 0, 0), SingleRef(1, 2, 0), SingleRef(1, 3, 0), Bit(cdf::NewMvCdf, 0)};
            Mv(steps, 0, c.row, c.col, c.forceInteger, c.highPrecision);
            BlockInfo parsed = m.Current(4, 4, B16x16, 0);
            const std::string refusal = run.Parse(parsed, steps);
            if (!c.accepted)
            {
                EXPECT_EQ(refusal, "BadFormat: a motion vector out of range") << c.row << " " << c.col;
                continue;
            }
            EXPECT_EQ(refusal, "") << c.row << " " << c.col;
            EXPECT_EQ(parsed.Mv[0][0], c.row);
            EXPECT_EQ(parsed.Mv[0][1], c.col);
        }
    }

    // A compound LAST + BWDREF block without neighbours, read to its mode.
    Steps CompoundStart(uint32_t mode)
    {
        // With no neighbours the reference counts are equal, which gives context 1 throughout, and
        // the compound mode has context 0. A test that puts neighbours into the frame can't use
        // these steps. The mode symbol plus 18 is the YMode.
        return {Bit(cdf::CompModeCdf + 3, 1),   Bit(cdf::CompRefTypeCdf + 6, 1), CompRef(1, 0, 0),
                CompRef(1, 1, 0),                CompBwdRef(1, 0, 0),             CompBwdRef(1, 1, 0),
                Step{cdf::CompoundModeCdf, 8, mode}};
    }

    TEST(Av1InterModeInfo, NewNewMvReadsAnIndexAndBothVectors)
    {
        MotionFrame m(64, 64);
        m.frame.header.reference_select = 1;
        m.frame.header.allow_high_precision_mv = 1;
        m.Prepare();
        StreamCase run(m);
        // Two global pairs of weight 2: DRL context 2.
        Steps steps = CompoundStart(7);
        // With two pairs on the stack one bit settles the choice, so 1 picks index 1 and no second
        // bit follows.
        steps.push_back(Bit(cdf::DrlModeCdf + 6, 1));
        // Each list has its own joint and components, and list 0 is written in full before list 1.
        // The global vectors are 0 here, so the differences are also the final vectors.
        Mv(steps, 0, 3, 0, false, true);
        Mv(steps, 0, 0, -5, false, true);
        BlockInfo parsed = m.Current(4, 4, B16x16, 0);
        TileDecoder state(m.frame.state, *m.frame.tile);
        EXPECT_EQ(run.Parse(parsed, steps, &state), "");
        EXPECT_EQ(parsed.YMode, 25);
        EXPECT_EQ(state.RefStackIdx, 1u);
        EXPECT_EQ(parsed.Mv[0][0], 3);
        EXPECT_EQ(parsed.Mv[0][1], 0);
        EXPECT_EQ(parsed.Mv[1][0], 0);
        EXPECT_EQ(parsed.Mv[1][1], -5);
    }

    TEST(Av1InterModeInfo, CompoundModesReadTheVectorsOfTheirNewListsOnly)
    {
        struct Case
        {
            // The compound mode symbol: 2 is nearest for list 0 and new for list 1, 3 is the
            // reverse, 6 is global for both and 7 is new for both.
            uint32_t mode;
            int32_t diff[2][2];
            // Tells which lists have a difference in the stream. A list without one keeps its
            // predicted vector, so its diff must be 0 for the sums below to hold.
            bool reads[2];
        };
        // The stack holds the two global pairs: LAST (16, 0), BWDREF (-8, 0).
        const Case cases[] = {
            {2, {{0, 0}, {4, -6}}, {false, true}},
            {3, {{-2, 10}, {0, 0}}, {true, false}},
            {6, {{0, 0}, {0, 0}}, {false, false}},
            {7, {{2, 2}, {-2, -2}}, {true, true}},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            m.frame.header.reference_select = 1;
            m.frame.header.allow_high_precision_mv = 1;
            m.frame.header.GmType[1] = GmTranslation;
            m.frame.header.gm_params[1][0] = 16 << 13;
            m.frame.header.GmType[5] = GmTranslation;
            m.frame.header.gm_params[5][0] = -(8 << 13);
            m.Prepare();
            StreamCase run(m);
            Steps steps = CompoundStart(c.mode);
            // Of the modes tried here, 7 alone chooses among the candidates. Modes 2 and 3 take
            // the nearest pair and mode 6 the global one, so a bit written for them would be read
            // as something else.
            if (c.mode == 7)
                steps.push_back(Bit(cdf::DrlModeCdf + 6, 0));
            for (uint32_t list = 0; list < 2; ++list)
                if (c.reads[list])
                    Mv(steps, 0, c.diff[list][0], c.diff[list][1], false, true);
            BlockInfo parsed = m.Current(4, 4, B16x16, 0);
            EXPECT_EQ(run.Parse(parsed, steps), "") << c.mode;
            EXPECT_EQ(parsed.YMode, 18 + c.mode);
            // Both predictions are the global vectors: mode 3 with the difference (-2, 10) gives
            // (14, 10) for LAST and leaves BWDREF at (-8, 0).
            EXPECT_EQ(parsed.Mv[0][0], 16 + c.diff[0][0]) << c.mode;
            EXPECT_EQ(parsed.Mv[0][1], c.diff[0][1]) << c.mode;
            EXPECT_EQ(parsed.Mv[1][0], -8 + c.diff[1][0]) << c.mode;
            EXPECT_EQ(parsed.Mv[1][1], c.diff[1][1]) << c.mode;
        }
    }

    TEST(Av1InterModeInfo, CompoundTypes)
    {
        struct Case
        {
            const char* name;
            bool masked;
            bool jnt;
            Steps tail;
            // 0 is wedge, 1 difference weighted, 2 the plain average and 4 distance weighted. Type
            // 3 belongs to inter-intra and is covered by the next test.
            uint8_t type;
            uint8_t wedgeIndex, wedgeSign, maskType;
        };
        // With masks enabled a group symbol of 1 leads to the choice of mask: a wedge has a
        // 16-value index and a raw sign bit, the difference weighted kind one raw bit for its mask
        // type. With distance weights enabled instead, a single index symbol chooses between
        // distance at 0 and average at 1.
        const Case cases[] = {
            {"average", false, false, {}, 2, 0, 0, 0},
            // Without order hints both distances are 0: context 3.
            {"distance", false, true, {Bit(cdf::CompoundIdxCdf + 9, 0)}, 4, 0, 0, 0},
            {"average by index", false, true, {Bit(cdf::CompoundIdxCdf + 9, 1)}, 2, 0, 0, 0},
            {"wedge",
             true,
             false,
             {Bit(cdf::CompGroupIdxCdf, 1), Bit(cdf::CompoundTypeCdf + B16x16 * 3, 0),
              Step{cdf::WedgeIndexCdf + B16x16 * 17, 16, 9}, Step{LiteralStep, 1, 1}},
             0,
             9,
             1,
             0},
            {"difference weighted",
             true,
             false,
             {Bit(cdf::CompGroupIdxCdf, 1), Bit(cdf::CompoundTypeCdf + B16x16 * 3, 1), Step{LiteralStep, 1, 1}},
             1,
             0,
             0,
             1},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            m.frame.header.reference_select = 1;
            m.frame.sequence.enable_masked_compound = c.masked;
            m.frame.sequence.enable_jnt_comp = c.jnt;
            m.frame.sequence.enable_order_hint = 0;
            m.frame.sequence.OrderHintBits = 0;
            m.Prepare();
            StreamCase run(m);
            // The global mode needs no vectors, so the compound type symbols come right after it.
            Steps steps = CompoundStart(6);
            // The two inserts together append the tail once and in order. The first takes the
            // group symbol, so a masked case must have at least one step, while an unmasked tail
            // may be empty.
            if (c.masked)
                steps.insert(steps.end(), c.tail.begin(), c.tail.begin() + 1);
            steps.insert(steps.end(), c.tail.begin() + (c.masked ? 1 : 0), c.tail.end());
            BlockInfo parsed = m.Current(4, 4, B16x16, 0);
            EXPECT_EQ(run.Parse(parsed, steps), "") << c.name;
            EXPECT_EQ(parsed.compound_type, c.type) << c.name;
            EXPECT_EQ(parsed.wedge_index, c.wedgeIndex) << c.name;
            EXPECT_EQ(parsed.wedge_sign, c.wedgeSign) << c.name;
            EXPECT_EQ(parsed.mask_type, c.maskType) << c.name;
        }
    }

    // Inter-intra is read for a single reference block. It marks the second reference as intra,
    // which is 0 and not the -1 of a missing one.
    TEST(Av1InterModeInfo, InterIntraClearsTheSecondReferenceAndPicksItsCompoundType)
    {
        for (bool wedge : {true, false})
        {
            MotionFrame m(64, 64);
            m.frame.sequence.enable_interintra_compound = 1;
            m.Prepare();
            StreamCase run(m);
            // 16x16 is size group 2: context 1.
            Steps steps = {SingleRef(1, 0, 0), SingleRef(1, 2, 0), SingleRef(1, 3, 0), Bit(cdf::NewMvCdf, 1),
                           Bit(cdf::ZeroMvCdf, 0), Bit(cdf::InterIntraCdf + 3, 1), Step{cdf::InterIntraModeCdf + 5, 4, 2},
                           Bit(cdf::WedgeInterIntraCdf + B16x16 * 3, wedge)};
            if (wedge)
                steps.push_back(Step{cdf::WedgeIndexCdf + B16x16 * 17, 16, 5});
            BlockInfo parsed = m.Current(4, 4, B16x16, 0);
            // Set to nonzero values first, so the checks below show that the parse resets the
            // intra fields and does not just leave them alone.
            parsed.AngleDeltaY = 2;
            parsed.use_filter_intra = 1;
            EXPECT_EQ(run.Parse(parsed, steps), "");
            EXPECT_EQ(parsed.interintra, 1);
            EXPECT_EQ(parsed.interintra_mode, 2);
            EXPECT_EQ(parsed.RefFrame[1], 0);
            EXPECT_EQ(parsed.AngleDeltaY, 0);
            EXPECT_EQ(parsed.use_filter_intra, 0);
            // A wedge shares type 0 with the compound wedge, and the smooth blend has type 3. The
            // wedge index is read only for the first, and no sign bit follows it here.
            EXPECT_EQ(parsed.compound_type, wedge ? 0 : 3);
            EXPECT_EQ(parsed.wedge_index, wedge ? 5 : 0);
        }
    }

    TEST(Av1InterModeInfo, InterpolationFiltersWithAndWithoutDualFilter)
    {
        struct Case
        {
            const char* name;
            bool dual;
            bool global;
            uint8_t gmType;
            // The filter symbols expected after the mode. An empty list means that none may be
            // read, and both filters then stay 0.
            Steps filters;
            uint8_t want0, want1;
        };
        // A missing neighbour counts as filter type 3, which gives context 3 for the first symbol.
        // The second direction adds 8, hence 11. Each context takes 4 entries.
        const Case cases[] = {
            {"one symbol for both", false, false, GmIdentity, {Step{cdf::InterpFilterCdf + 3 * 4, 3, 2}}, 2, 2},
            {"dual", true, false, GmIdentity,
             {Step{cdf::InterpFilterCdf + 3 * 4, 3, 1}, Step{cdf::InterpFilterCdf + 11 * 4, 3, 2}}, 1, 2},
            // GLOBALMV of a large block reads filters only under translation.
            {"global translation", true, true, GmTranslation,
             {Step{cdf::InterpFilterCdf + 3 * 4, 3, 1}, Step{cdf::InterpFilterCdf + 11 * 4, 3, 1}}, 1, 1},
            {"global identity", true, true, GmIdentity, {}, 0, 0},
            {"global rotation", true, true, GmRotZoom, {}, 0, 0},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            m.frame.header.interpolation_filter = SwitchableFilter;
            m.frame.sequence.enable_dual_filter = c.dual;
            m.frame.header.GmType[1] = c.gmType;
            // 65536 is 1.0 in this fixed point, so the diagonal of the global model is that of a
            // plain identity and the cases differ in the declared type.
            m.frame.header.gm_params[1][2] = 65536;
            m.frame.header.gm_params[1][5] = 65536;
            m.Prepare();
            StreamCase run(m);
            Steps steps = {SingleRef(1, 0, 0), SingleRef(1, 2, 0), SingleRef(1, 3, 0), Bit(cdf::NewMvCdf, 1)};
            if (c.global)
                steps.push_back(Bit(cdf::ZeroMvCdf, 0));
            else
            {
                // Not global and then 0 for the last symbol means NEARESTMV, which needs no index
                // and reads its filters whatever the global motion type is.
                steps.push_back(Bit(cdf::ZeroMvCdf, 1));
                steps.push_back(Bit(cdf::RefMvCdf, 0));
            }
            steps.insert(steps.end(), c.filters.begin(), c.filters.end());
            BlockInfo parsed = m.Current(4, 4, B16x16, 0);
            EXPECT_EQ(run.Parse(parsed, steps), "") << c.name;
            EXPECT_EQ(parsed.interp_filter[0], c.want0) << c.name;
            EXPECT_EQ(parsed.interp_filter[1], c.want1) << c.name;
        }
    }

    TEST(Av1InterModeInfo, MotionModesOverOverlappableNeighbours)
    {
        struct Case
        {
            const char* name;
            bool warpAllowed;
            bool scaledReference;
            // The choice between two syntax elements is what is tested. A two-value OBMC symbol is
            // used when warping is not possible, otherwise a three-value motion mode: 0 simple, 1
            // OBMC, 2 local warp.
            uint32_t symbolOffset;
            uint32_t symbols;
            uint32_t value;
            uint8_t want;
        };
        const Case cases[] = {
            {"OBMC without warped motion", false, false, cdf::UseObmcCdf + B16x16 * 3, 2, 1, 1},
            {"simple without warped motion", false, false, cdf::UseObmcCdf + B16x16 * 3, 2, 0, 0},
            {"local warp", true, false, cdf::MotionModeCdf + B16x16 * 4, 3, 2, 2},
            {"OBMC from a scaled reference", true, true, cdf::UseObmcCdf + B16x16 * 3, 2, 1, 1},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            m.frame.header.is_motion_mode_switchable = 1;
            m.frame.header.allow_warped_motion = c.warpAllowed;
            m.Prepare();
            // A reference 128 wide for a frame 64 wide is a scaled one, and local warp is not
            // possible from it. The parse has to fall back to the OBMC symbol although the frame
            // allows warped motion.
            if (c.scaledReference)
                m.slots[0].RefUpscaledWidth = 128;
            // An inter neighbour makes overlapped prediction possible. It also has the block's own
            // reference, so it gives the sample that local warp needs.
            m.Put(2, 4, B8x8, 1, -1, 0, 0);
            StreamCase run(m);
            BlockInfo b = m.Current(4, 4, B16x16, 1);
            TileDecoder ctx(m.frame.state, *m.frame.tile);
            run.Contexts(b, ctx);
            // One LAST above: reference contexts 2.
            Steps steps = {SingleRef(2, 0, 0), SingleRef(2, 2, 0), SingleRef(2, 3, 0)};
            GlobalMode(steps, ctx);
            steps.push_back(Step{c.symbolOffset, c.symbols, c.value});
            BlockInfo parsed = m.Current(4, 4, B16x16, 0);
            EXPECT_EQ(run.Parse(parsed, steps), "") << c.name;
            EXPECT_EQ(parsed.motion_mode, c.want) << c.name;
        }
    }

    TEST(Av1InterModeInfo, NoOverlappableNeighbourMeansSimpleMotionWithoutASymbol)
    {
        MotionFrame m(64, 64);
        m.frame.header.is_motion_mode_switchable = 1;
        m.Prepare();
        // Reference 0 is an intra block. It can't be overlapped and adds nothing to the reference
        // counts, so the contexts are 1 as if there were no neighbour.
        m.Put(2, 4, B8x8, 0);
        StreamCase run(m);
        BlockInfo b = m.Current(4, 4, B16x16, 1);
        TileDecoder ctx(m.frame.state, *m.frame.tile);
        run.Contexts(b, ctx);
        Steps steps = {SingleRef(1, 0, 0), SingleRef(1, 2, 0), SingleRef(1, 3, 0)};
        GlobalMode(steps, ctx);
        BlockInfo parsed = m.Current(4, 4, B16x16, 0);
        EXPECT_EQ(run.Parse(parsed, steps), "");
        EXPECT_EQ(parsed.motion_mode, 0);
    }

    TEST(Av1InterModeInfo, SkipModeAndSegmentFeaturesFixReferencesAndModesWithoutSymbols)
    {
        struct Case
        {
            const char* name;
            bool skipMode;
            // The number of the segment feature: 5 fixes the reference frame, 6 is skip and 7 is
            // global motion. 0 stands for no feature in this table.
            uint32_t feature;
            int16_t featureValue;
            int8_t ref0, ref1;
            uint8_t yMode;
        };
        const Case cases[] = {
            {"skip mode", true, 0, 0, 1, 5, 18},
            {"reference frame feature", false, 5, 6, 6, -1, 14},
            {"skip feature", false, 6, 0, 1, -1, 16},
            {"global motion feature", false, 7, 0, 1, -1, 16},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(64, 64);
            m.frame.header.interpolation_filter = SwitchableFilter;
            // Skip mode also leaves out inter-intra, the motion mode and
            // the filters; the segment features leave out only what they fix.
            m.frame.header.is_motion_mode_switchable = c.skipMode;
            m.frame.sequence.enable_interintra_compound = c.skipMode;
            m.frame.sequence.enable_masked_compound = 1;
            // Skip mode takes both references from this pair in the frame header, so the block
            // comes out as LAST with BWDREF.
            m.frame.header.SkipModeFrame[0] = 1;
            m.frame.header.SkipModeFrame[1] = 5;
            if (c.feature)
            {
                m.frame.header.segmentation_enabled = 1;
                m.frame.header.FeatureEnabled[0][c.feature] = 1;
                m.frame.header.FeatureData[0][c.feature] = c.featureValue;
            }
            m.Prepare();
            // A compound block above with the same pair as skip mode: (24, -8) for LAST and (-40,
            // 16) for BWDREF. It becomes the nearest candidate.
            m.Put(0, 4, B16x16, 1, 5, 24, -8, 18, -40, 16);
            StreamCase run(m);
            // Stays empty for three of the four cases. The stream is then just padding, and the
            // CDF comparison in Run shows that no symbol was read.
            Steps steps;
            // The reference frame feature still reads the mode: NEARESTMV
            // with the contexts of its search.
            if (c.feature == 5)
            {
                BlockInfo b = m.Current(4, 4, B16x16, c.ref0);
                TileDecoder ctx(m.frame.state, *m.frame.tile);
                run.Contexts(b, ctx);
                steps = {Bit(cdf::NewMvCdf + ctx.NewMvContext * 3, 1), Bit(cdf::ZeroMvCdf + ctx.ZeroMvContext * 3, 1),
                         Bit(cdf::RefMvCdf + ctx.RefMvContext * 3, 0)};
                // The neighbour uses other references than 6, so its filter doesn't count and the
                // context is 3. The skip and global motion cases have no such step, since GLOBALMV
                // of a large block without global motion reads no filter.
                steps.push_back(Step{cdf::InterpFilterCdf + 3 * 4, 3, 1});
            }
            BlockInfo parsed = m.Current(4, 4, B16x16, 0);
            // An input of the parse: skip mode is already known when the inter mode info begins,
            // so the test sets it by hand.
            parsed.skip_mode = c.skipMode;
            EXPECT_EQ(run.Parse(parsed, steps), "") << c.name;
            EXPECT_EQ(parsed.RefFrame[0], c.ref0) << c.name;
            EXPECT_EQ(parsed.RefFrame[1], c.ref1) << c.name;
            EXPECT_EQ(parsed.YMode, c.yMode) << c.name;
            EXPECT_EQ(parsed.motion_mode, 0) << c.name;
            EXPECT_EQ(parsed.compound_type, 2) << c.name;
            if (c.skipMode)
            {
                // The compound neighbour's pair, as the nearest candidate.
                EXPECT_EQ(parsed.Mv[0][0], 24);
                EXPECT_EQ(parsed.Mv[0][1], -8);
                EXPECT_EQ(parsed.Mv[1][0], -40);
                EXPECT_EQ(parsed.Mv[1][1], 16);
                EXPECT_EQ(parsed.interp_filter[0], 0);
            }
        }
    }

    // The stack is empty in these cases, so the default vector is the prediction. It points one
    // 64-sample superblock up, or -512, where the tile has one above; otherwise it points 64 + 256
    // samples to the left, or -2560. The coded difference is added before the area check.
    TEST(Av1IntraBlockCopy, DefaultVectorsAndTheAreasASourceMayUse)
    {
        struct Case
        {
            const char* name;
            int32_t row, col;
            // Shifts the default vector to the spot under test: -2560 + 512 = -2048 is 256 samples
            // to the left, and -512 - 8 = -520 from row 64 starts one sample above the tile.
            int32_t diffRow, diffCol;
            bool forceInteger;
            int32_t wantRow, wantCol;
            bool accepted;
            // 0 is a 4x4 block. At row 16 its source starts at sample 64 - 64 = 0, so the 4
            // samples more for chroma leave the tile; at row 17 it starts at 4 and they just fit.
            uint32_t size = B8x8;
        };
        // 512 x 128, one tile; 64x64 superblocks; 8x8 blocks unless named.
        const Case cases[] = {
            // A 4x4 block that carries chroma reaches 4 samples further up
            // and left for it.
            {"4x4 with chroma at the tile's top", 16, 1, 0, 0, true, -512, 0, false, 0},
            {"4x4 with chroma a row lower", 17, 1, 0, 0, true, -512, 0, true, 0},
            {"first superblock row: 256 samples and a superblock to the left", 0, 96, 0, 0, true, 0, -2560, true},
            {"four superblock columns back is too close", 0, 96, 0, 512, true, 0, -2048, false},
            {"the superblock being decoded", 0, 96, 0, 2560, true, 0, 0, false},
            {"second superblock row: one superblock up", 16, 0, 0, 0, true, -512, 0, true},
            {"above the tile", 16, 0, -8, 0, true, -520, 0, false},
            {"fractional", 0, 96, 0, 2, false, 0, -2558, false},
        };
        for (const Case& c : cases)
        {
            MotionFrame m(512, 128);
            m.frame.header.FrameIsIntra = 1;
            m.frame.header.frame_type = KeyFrame;
            m.frame.header.allow_intrabc = 1;
            // Off in the fractional case alone, so that a difference of 2, a quarter sample, can
            // be coded at all. The result -2558 is not a multiple of 8 and is refused.
            m.frame.header.force_integer_mv = c.forceInteger;
            m.Prepare();
            StreamCase run(m);
            Steps steps;
            // Intra block copy has its own vector CDFs, context 1. The joint symbol is in the
            // stream even for a zero difference.
            Mv(steps, 1, c.diffRow, c.diffCol, c.forceInteger, false);
            BlockInfo block = m.Current(c.row, c.col, c.size, 0);
            block.use_intrabc = 1;
            // Goes through Run directly, because an intra frame has no inter mode info to parse.
            // The stack must be built first, as AssignMv takes its prediction from it.
            const std::string refusal = run.Run(steps, [&](TileDecoder& d) {
                d.FindMvStack(block, false);
                d.AssignMv(block, false);
            });
            // The vector is stored before it is checked, so the expected value can be compared for
            // refused cases too.
            EXPECT_EQ(block.Mv[0][0], c.wantRow) << c.name;
            EXPECT_EQ(block.Mv[0][1], c.wantCol) << c.name;
            EXPECT_EQ(refusal, c.accepted ? "" : "BadFormat: a motion vector out of range") << c.name;
        }
    }
}
}
