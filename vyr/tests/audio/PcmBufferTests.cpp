/*
 * Checks that PcmBuffer keeps its byte count equal to frames times the size of one frame,
 * whichever of the two changes, and that storage is reused after shrinking. The tests go through
 * the public setters and Resize, then compare the count, which follows the current format, with
 * the capacity, which stays at the largest size reached. The last test covers failure: a size that
 * cannot be had must throw and leave every observed property unchanged.
 */
#include "vyr/audio/PcmBuffer.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pcm_buffer_tests
{
namespace
{
    using vyr::audio::PcmBuffer;

    TEST(PcmBuffer, StartsAsEmptySixteenBitIntegerPcm)
    {
        PcmBuffer buffer;
        EXPECT_EQ(buffer.FormatTag(), 1);
        EXPECT_EQ(buffer.Channels(), 0u);
        EXPECT_EQ(buffer.SampleRate(), 0u);
        EXPECT_EQ(buffer.BitsPerSample(), 16);
        EXPECT_EQ(buffer.Frames(), 0u);
        EXPECT_EQ(buffer.Bytes().Count(), 0u);
    }

    TEST(PcmBuffer, SettersResizeAtOnceForTheCurrentFrames)
    {
        PcmBuffer buffer;
        buffer.SetChannels(2);
        buffer.Resize(1000);
        EXPECT_EQ(buffer.Bytes().Count(), 4000u);
        EXPECT_EQ(buffer.Bytes().Capacity(), 4000u) << "storage grows to exactly the size asked for";

        // Two channels of 4 bytes make 8 bytes a frame, so the same 1000 frames now need 8000.
        // Halving the channels then brings the count back to 4000.
        buffer.SetBitsPerSample(32);
        EXPECT_EQ(buffer.Bytes().Count(), 8000u);
        buffer.SetChannels(1);
        EXPECT_EQ(buffer.Bytes().Count(), 4000u);
        EXPECT_EQ(buffer.Frames(), 1000u);

        // Neither the tag nor the rate changes the frame size.
        buffer.SetFormatTag(3);
        buffer.SetSampleRate(48000);
        EXPECT_EQ(buffer.Bytes().Count(), 4000u);
        EXPECT_EQ(buffer.FormatTag(), 3);
        EXPECT_EQ(buffer.SampleRate(), 48000u);
    }

    TEST(PcmBuffer, ShrinkingKeepsTheStorageForALaterGrowth)
    {
        PcmBuffer buffer;
        buffer.SetChannels(2);
        buffer.Resize(1000);
        const uint8_t* storage = buffer.Data();
        // Marks the last byte of the storage. Finding it again after shrinking to nothing and
        // growing back shows that neither step wrote to the bytes.
        buffer.Data()[3999] = 0x5A;

        buffer.Resize(0);
        EXPECT_EQ(buffer.Bytes().Count(), 0u);
        EXPECT_EQ(buffer.Bytes().Capacity(), 4000u);
        EXPECT_EQ(buffer.Frames(), 0u);

        buffer.Resize(1000);
        EXPECT_EQ(buffer.Data(), storage) << "nothing reallocated up to the old size";
        EXPECT_EQ(buffer.Bytes().Capacity(), 4000u);
        EXPECT_EQ(buffer.Data()[3999], 0x5A) << "nothing is zero-filled";
    }

    TEST(PcmBuffer, NoChannelsMeansNoBytesWhileTheFramesStay)
    {
        PcmBuffer buffer;
        buffer.SetChannels(2);
        buffer.Resize(10);
        // The frame count must survive at zero bytes, since the next SetChannels computes the new
        // size from it: 10 frames of 4 bytes are 40.
        buffer.SetChannels(0);
        EXPECT_EQ(buffer.Bytes().Count(), 0u);
        EXPECT_EQ(buffer.Frames(), 10u);
        buffer.SetChannels(2);
        EXPECT_EQ(buffer.Bytes().Count(), 40u);

        // Widths below a byte hold nothing either.
        buffer.SetBitsPerSample(4);
        EXPECT_EQ(buffer.Bytes().Count(), 0u);
    }

    TEST(PcmBuffer, AnUnallocatableSizeLeavesTheBufferAsItWas)
    {
        struct Case
        {
            const char* name;
            uint64_t frames;
        };
        // 2^48 bytes is beyond the address space; 2^62 frames of 4 bytes do not fit in 64 bits.
        const Case cases[] = {{"beyond the address space", uint64_t(1) << 46}, {"past 64 bits", uint64_t(1) << 62}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            PcmBuffer buffer;
            buffer.SetChannels(2);
            buffer.Resize(100);
            // Shrinking first makes the count (40) and the capacity (400) differ, so the checks
            // after the throw can tell that both were kept.
            buffer.Resize(10);
            // 2^62 * 4 is 2^64, which wraps to 0 in 64 bits. An unchecked product would look like
            // an empty buffer and the call would succeed.
            EXPECT_THROW(buffer.Resize(c.frames), core::OutOfMemory);
            EXPECT_EQ(buffer.Frames(), 10u);
            EXPECT_EQ(buffer.Bytes().Count(), 40u);
            EXPECT_EQ(buffer.Bytes().Capacity(), 400u);
        }

        // A setter whose re-size fails keeps its old value.
        PcmBuffer buffer;
        // With no channels a frame takes no bytes, so even 2^40 frames allocate nothing. The huge
        // channel count below is what makes the size impossible.
        buffer.Resize(uint64_t(1) << 40);
        EXPECT_THROW(buffer.SetChannels(0xFFFFFFFF), core::OutOfMemory);
        EXPECT_EQ(buffer.Channels(), 0u);
        EXPECT_EQ(buffer.Bytes().Count(), 0u);
        EXPECT_EQ(buffer.Frames(), uint64_t(1) << 40);
    }
}
}
