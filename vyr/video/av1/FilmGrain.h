#pragma once

// AV1 film grain synthesis: the noise a stream describes in its film
// grain parameters, added to a copy of a shown frame on its way out (the
// reference frame never receives grain). One working record per picture,
// made on the heap: the grain templates from the seeded random register
// and the auto-regressive filter, the piecewise-linear scaling functions,
// then the noise of 32-row stripes of 32x32 blocks, blended across block
// and stripe edges when overlap is on, scaled and added to the samples.
// Every random number is seeded from grain_seed, so the same picture and
// parameters give the same result. AddNoise works one stripe at a time
// (the chroma of a stripe before its luma, which chroma reads unchanged),
// with AVX2 rows where the processor has them and scalar twins otherwise,
// the same values. Its working arrays stay with the record, so a record
// used again for the next picture allocates nothing; growing them may
// raise core::OutOfMemory; nothing else throws.

#include "core/Array.h"
#include "core/Pointer.h"
#include "vyr/video/av1/FrameHeader.h"
#include "vyr/video/av1/SamplePlanes.h"
#include "vyr/video/av1/SequenceHeader.h"

#include <cstdint>

namespace vyr::video::av1
{
    struct FilmGrainSynthesis
    {
        const FilmGrainParams* params;
        const SequenceHeader* sequence;
        int32_t bitDepth;
        // The format's 16-bit RandomRegister.
        uint32_t random;
        int32_t grainMin;
        int32_t grainMax;
        // 44 or 82 columns, 38 or 73 rows by the subsampling.
        int32_t chromaWidth;
        int32_t chromaHeight;
        int32_t lumaGrain[73][82];
        // chromaHeight rows of chromaWidth used; the row length stays 82.
        int32_t cbGrain[73][82];
        int32_t crGrain[73][82];
        int32_t scalingLut[3][256];
        // AddNoise's: the scaling function at every sample value, the noise
        // stripes (the current and the one above, for the blend across
        // their edge) and one blended row, per plane.
        int32_t sampleScaling[3][1024];
        core::Array<int16_t> noiseStripes[3][2];
        core::Array<int16_t> blendedRow[3];

        // A zero-filled record for one picture; both records must outlive it.
        static core::Ptr<FilmGrainSynthesis> Create(const FilmGrainParams& params, const SequenceHeader& sequence);
        // The record made ready for another picture, keeping AddNoise's
        // arrays; the same state as a new one otherwise.
        void Reset(const FilmGrainParams& params, const SequenceHeader& sequence) noexcept;

        // In this order.
        void GenerateGrain() noexcept;
        void InitScalingLut() noexcept;
        // w x h luma samples (and the chroma they carry) of the picture's
        // copy; planes smaller than that are left alone.
        void AddNoise(const SamplePlanes& picture, int32_t w, int32_t h);

        // n random bits: the top n bits of the register after one step.
        uint32_t RandomNumber(uint32_t bits) noexcept;
        // The scaling function of a plane at a sample value.
        int32_t ScaleLut(uint32_t plane, int32_t index) const noexcept;
    };
} // namespace vyr::video::av1
