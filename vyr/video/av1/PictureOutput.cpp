/*
 * Turns a reconstructed picture into an output picture on a task of its own. OutputPicture creates
 * the output without planes, moves all the task needs into a PictureConversion and lists the task
 * on the output. The task waits for the reconstruction, adds film grain to a copy where asked, and
 * converts the samples row by row. Whether that succeeds or throws, FinishPictureConversion then
 * marks the output done and drops the references. A failure is recorded in the output's failed
 * flag before done is set.
 */
#include "vyr/video/av1/AV1Decoder.h"

#include "core/Exception.h"
#include "vyr/video/VectorKernels.h"
#include "vyr/video/av1/FilmGrain.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vyr::video::av1
{
    namespace
    {
        // What one conversion task holds.
        struct PictureConversion
        {
            // A plain pointer, unlike the counted references below: the decoder has to outlive the
            // task, which waits through its scheduler.
            AV1Decoder* decoder = nullptr;
            core::RCPtr<Picture> picture;
            core::RCPtr<PooledPicture> output;
            core::RCPtr<BufferPool> framePool;
            core::RCPtr<GrainPool> grainPool;
            bool applyGrain = false;
            // Grain and sequence parameters are held by value, so the task sees them as they were
            // when OutputPicture was called.
            FilmGrainParams grain = {};
            SequenceHeader sequence;
        };

#pragma GCC push_options
#pragma GCC target("avx2")
        // Steps of 32 samples narrowed with saturation; returns how many were
        // done. The minimum first keeps samples above 32767 from reading as
        // negative in the signed pack.
        uint64_t NarrowPictureRowVector(const uint16_t* source, uint8_t* destination, uint64_t count) noexcept
        {
            const __m256i largest = _mm256_set1_epi16(255);
            uint64_t x = 0;
            // Only whole steps run, so nothing past count is read or written: for a count of 100
            // it returns 96, and the caller converts the last 4.
            for (; x + 32 <= count; x += 32)
            {
                const __m256i low = _mm256_min_epu16(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x)), largest);
                const __m256i high = _mm256_min_epu16(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x + 16)), largest);
                // The pack interleaves the 128-bit halves: put them back in order.
                const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + x), packed);
            }
            return x;
        }
#pragma GCC pop_options

        // One output row from 16-bit samples: clamped bytes up to 8 bits,
        // 16-bit values above.
        void ConvertPictureRow(const uint16_t* source, uint8_t* destination, uint64_t count, bool wide,
                               bool vector) noexcept
        {
            if (wide)
            {
                std::memcpy(destination, source, count * 2);
                return;
            }
            uint64_t x = vector ? NarrowPictureRowVector(source, destination, count) : 0;
            for (; x < count; ++x)
                destination[x] = uint8_t(std::min<uint16_t>(source[x], 255));
        }

        // Fills a row of a plane the source does not have with the middle of the range: 128 at 8
        // bits, 512 at 10 bits.
        void FillPictureRow(uint8_t* destination, uint64_t count, bool wide, int32_t bitDepth) noexcept
        {
            if (!wide)
            {
                std::memset(destination, 128, count);
                return;
            }
            const uint16_t value = uint16_t(1u << (bitDepth - 1));
            // Copying the two bytes makes no demand on the alignment of the byte pointer.
            for (uint64_t x = 0; x < count; ++x)
                std::memcpy(destination + 2 * x, &value, 2);
        }

        void RunPictureConversion(core::AsyncYielder& yielder, PictureConversion& work)
        {
            PooledPicture& output = *work.output;
            // Declared outside the branch that fills it, because source may point to it until
            // ConvertPicture is through.
            FrameBuffer grained;
            try
            {
                Picture& picture = *work.picture;
                // Must come before any use of the buffer, whose samples are not complete until
                // then.
                picture.reconstructed.Wait(yielder, work.decoder->Scheduler());
                const FrameBuffer* source = &picture.buffer;
                if (work.applyGrain)
                {
                    const FrameBuffer& frame = picture.buffer;
                    grained.Allocate(picture.width, picture.height, frame.bitDepth, frame.subsamplingX,
                                     frame.subsamplingY, frame.planeCount, work.framePool);
                    // Grain goes onto a copy: AV1 predicts later frames from the samples without
                    // grain, so picture.buffer must stay as it is.
                    CopyFrameSamples(frame, grained);
                    // The record of an earlier picture keeps its working arrays.
                    std::unique_ptr<FilmGrainSynthesis> synthesis = work.grainPool->Take();
                    if (synthesis == nullptr)
                        synthesis.reset(new FilmGrainSynthesis{});
                    // A pooled record still holds the state of another picture, so Reset comes
                    // first. AddNoise comes last because it applies the grain and the scaling
                    // tables made by the two calls before it.
                    synthesis->Reset(work.grain, work.sequence);
                    synthesis->GenerateGrain();
                    synthesis->InitScalingLut();
                    synthesis->AddNoise(grained.Planes(), picture.width, picture.height);
                    // Reached only when no step threw; otherwise the unique_ptr deletes the record
                    // and the pool never sees it again.
                    work.grainPool->GiveBack(std::move(synthesis));
                    source = &grained;
                }
                // The planes are taken only now, so an output holds no sample memory while its
                // task waits.
                output.TakePlanes();
                ConvertPicture(*source, output);
            }
            catch (const core::CoroutineAborted&)
            {
                // An abort is passed on so that the coroutine unwinds. Any other exception ends
                // below and fails this one picture only.
                __atomic_store_n(&output.failed, uint8_t(1), __ATOMIC_RELEASE);
                throw;
            }
            catch (...)
            {
                __atomic_store_n(&output.failed, uint8_t(1), __ATOMIC_RELEASE);
            }
        }

        // Runs once at the end of the task, from a destructor, and so must not throw.
        void FinishPictureConversion(PictureConversion& work) noexcept
        {
            PooledPicture& output = *work.output;
            DecodeTaskList dropped;
            {
                // Setting done and emptying the list under one lock means that a reader holding it
                // finds either a task to wait for or a finished output.
                core::SRWLockGuard guard(output.lock);
                output.done = 1;
                dropped = std::move(output.tasks);
                output.tasks.Clear();
            }
            // Outside the lock, so that readers are not held up while the task handles are
            // released.
            ReleaseDecodeTasks(dropped);
            work.picture.Release();
            work.output.Release();
            work.framePool.Release();
            work.grainPool.Release();
        }
    }

    // Writes every row of the three output planes, packed at strides[p] samples each. A missing
    // source plane gives mid-range rows, and a row the source does not cover gives zeros.
    void ConvertPicture(const FrameBuffer& source, PooledPicture& output) noexcept
    {
        const bool wide = output.bitDepth > 8;
        const bool vector = vyr::video::VectorKernelsEnabled();
        const uint64_t sampleBytes = output.BytesPerSample();
        for (uint32_t p = 0; p < 3; ++p)
        {
            const uint64_t width = output.strides[p];
            const uint64_t height = output.planeRows[p];
            const bool present = int32_t(p) < source.planeCount && source.planes[p].Count() != 0;
            for (uint64_t r = 0; r < height; ++r)
            {
                uint8_t* row = output.planes[p].Data() + r * width * sampleBytes;
                // The source covers at least the shown area: its planes are
                // the frame padded to whole superblocks (or 8 columns).
                if (present && r < uint64_t(source.height[p]) && width <= uint64_t(source.width[p]))
                    ConvertPictureRow(source.planes[p].Data() + int64_t(r) * source.stride[p], row, width, wide,
                                      vector);
                else if (present)
                    std::memset(row, 0, width * sampleBytes);
                else
                    FillPictureRow(row, width, wide, output.bitDepth);
            }
        }
    }

    void CopyFrameSamples(const FrameBuffer& from, FrameBuffer& to) noexcept
    {
        for (uint32_t p = 0; p < 3; ++p)
        {
            if (from.planes[p].Count() == 0 || to.planes[p].Count() == 0)
                continue;
            // The area common to both frames. The lower bound of 0 keeps a negative size from
            // turning into a huge unsigned count.
            const uint64_t rows = uint64_t(std::max(0, std::min(to.height[p], from.height[p])));
            const uint64_t columns = uint64_t(std::max(0, std::min(to.width[p], from.width[p])));
            for (uint64_t r = 0; r < rows; ++r)
                std::memcpy(to.planes[p].Data() + int64_t(r) * to.stride[p],
                            from.planes[p].Data() + int64_t(r) * from.stride[p], columns * 2);
        }
    }

    core::RCPtr<DecodedPicture> AV1Decoder::OutputPicture(const core::RCPtr<Picture>& picture,
                                                          const FilmGrainParams& grain, const SequenceHeader& sequence)
    {
        core::RCPtr<av1::PooledPicture> output(new av1::PooledPicture(picture->width, picture->height, picture->bitDepth,
                                                                      picturePool, av1::PooledPicture::WithoutPlanes{}));
        // Readers wait for the task once it is listed: room for it first.
        output->tasks.Reserve(1);
        PictureConversion work;
        work.decoder = this;
        work.picture = picture;
        // This reference keeps the output alive until the task has finished, even if the caller
        // drops its own earlier.
        work.output = output;
        work.framePool = framePool;
        work.grainPool = grainPool;
        // Both the sequence and the frame have to ask for grain.
        work.applyGrain = sequence.film_grain_params_present && grain.apply_grain;
        work.grain = grain;
        work.sequence = sequence;
        core::detail::AsyncTaskHandle<void> task =
            Dispatch([work = std::move(work)](core::AsyncYielder& yielder) mutable {
                // The destructor also runs when an abort unwinds the task, so the output is marked
                // done on every way out, after RunPictureConversion has set failed.
                struct Finish
                {
                    PictureConversion& work;
                    ~Finish() { FinishPictureConversion(work); }
                } finish{work};
                RunPictureConversion(yielder, work);
            });
        output->AddTask(task, 1);
        return core::RCPtr<DecodedPicture>(std::move(output));
    }
}
