// Decoded pictures to RGBA: the shown area's planes are picked (chroma from
// the rounded-down half of odd offsets), deep pictures take the 16-bit path,
// and a null picture leaves the destination alone.

#include "vyr/tests/support/UiTestSupport.h"

#include "vyr/ui/PictureConversion.h"
#include "vyr/video/DecodedPicture.h"
#include "vyr/video/VideoCompositor.h"
#include "vyr/video/YuvToRgba.h"

#include <cstring>

namespace vyr::ui::test
{
    namespace picture_conversion_tests
    {
    namespace
    {
        // A picture whose planes hold distinct, position-dependent samples.
        core::RCPtr<video::DecodedPicture> MakePicture(int depth, uint32_t planeWidth, uint32_t planeHeight)
        {
            core::RCPtr<video::DecodedPicture> picture(new video::DecodedPicture);
            picture->bitDepth = depth;
            const uint32_t bytes = depth > 8 ? 2 : 1;
            const uint32_t chromaWidth = (planeWidth + 1) / 2, chromaHeight = (planeHeight + 1) / 2;
            const uint32_t widths[3] = {planeWidth, chromaWidth, chromaWidth};
            const uint32_t heights[3] = {planeHeight, chromaHeight, chromaHeight};
            for (int p = 0; p < 3; ++p)
            {
                picture->strides[p] = widths[p] + 3; // padded rows
                picture->planes[p].Resize(picture->strides[p] * heights[p] * bytes);
                for (uint64_t i = 0; i < picture->strides[p] * heights[p]; ++i)
                {
                    const uint32_t value = uint32_t((i * 37 + p * 91) % (depth > 8 ? (1u << depth) : 256u));
                    if (bytes == 1)
                        picture->planes[p][i] = uint8_t(value);
                    else
                    {
                        picture->planes[p][2 * i] = uint8_t(value);
                        picture->planes[p][2 * i + 1] = uint8_t(value >> 8);
                    }
                }
            }
            return picture;
        }

        TEST(PictureConversion, OddOffsetsStartChromaAtTheRoundedDownHalf)
        {
            const core::RCPtr<video::DecodedPicture> picture = MakePicture(8, 12, 10);
            picture->firstColumn = 3;
            picture->firstRow = 5;
            picture->width = 6;
            picture->height = 4;
            g2d::VideoFrameRef reference;
            reference.picture = picture;
            reference.matrix = 1;
            reference.fullRange = 1;
            std::vector<uint8_t> converted(6 * 4 * 4 + 8, 0xAB);
            graphics::ConvertPictureToRGBA(reference, converted.data(), 6 * 4 + 2);

            const video::DecodedPicture& p = *picture;
            std::vector<uint8_t> expected(converted.size(), 0xAB);
            const graphics::YUVColourDescription colour{1, 1, 0, 0};
            graphics::ConvertYUV420ToRGBA(p.planes[0].Data() + 5 * p.strides[0] + 3,
                                          p.planes[1].Data() + 2 * p.strides[1] + 1,
                                          p.planes[2].Data() + 2 * p.strides[2] + 1, p.strides[0], p.strides[1],
                                          p.strides[2], 6, 4, colour, expected.data(), 6 * 4 + 2);
            EXPECT_EQ(converted, expected);
        }

        TEST(PictureConversion, DeepPicturesTakeTheSixteenBitPath)
        {
            const core::RCPtr<video::DecodedPicture> picture = MakePicture(10, 8, 8);
            picture->firstColumn = 2;
            picture->firstRow = 2;
            picture->width = 4;
            picture->height = 4;
            g2d::VideoFrameRef reference;
            reference.picture = picture;
            std::vector<uint8_t> converted(4 * 4 * 4, 0);
            graphics::ConvertPictureToRGBA(reference, converted.data(), 16);

            const video::DecodedPicture& p = *picture;
            auto samples = [&](int plane) { return reinterpret_cast<const uint16_t*>(p.planes[plane].Data()); };
            std::vector<uint8_t> expected(converted.size(), 0);
            graphics::ConvertHighDepthYUV420ToRGBA(samples(0) + 2 * p.strides[0] + 2, samples(1) + p.strides[1] + 1,
                                                   samples(2) + p.strides[2] + 1, p.strides[0], p.strides[1],
                                                   p.strides[2], 4, 4, graphics::YUVColourDescription{0, 0, 0, 0},
                                                   expected.data(), 16, 10);
            EXPECT_EQ(converted, expected);
            // Not what the byte path would make of the same bytes.
            std::vector<uint8_t> bytePath(converted.size(), 0);
            graphics::ConvertYUV420ToRGBA(p.planes[0].Data() + 2 * p.strides[0] + 2, p.planes[1].Data() + p.strides[1] + 1,
                                          p.planes[2].Data() + p.strides[2] + 1, p.strides[0], p.strides[1],
                                          p.strides[2], 4, 4, graphics::YUVColourDescription{0, 0, 0, 0},
                                          bytePath.data(), 16);
            EXPECT_NE(converted, bytePath);
        }

        TEST(PictureConversion, NullOrEmptyPicturesLeaveTheDestinationAlone)
        {
            std::vector<uint8_t> destination(64, 0x5A);
            g2d::VideoFrameRef none;
            graphics::ConvertPictureToRGBA(none, destination.data(), 16);
            EXPECT_EQ(destination, std::vector<uint8_t>(64, 0x5A));
            g2d::VideoFrameRef empty;
            empty.picture = MakePicture(8, 4, 4);
            empty.picture->width = 0;
            empty.picture->height = 4;
            graphics::ConvertPictureToRGBA(empty, destination.data(), 16);
            EXPECT_EQ(destination, std::vector<uint8_t>(64, 0x5A));
        }
    }
    }
}
