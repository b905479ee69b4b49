// Real frames: clears, draws, uploads and read-backs through the device.

#include "vyr/tests/g3d/G3DTestSupport.h"

#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/Texture.h"
#include "vyr/graphics/Image.h"
#include "vyr/g3d/d3d11/RenderContext.h"

#include <cstring>

namespace vyr::g3d::test
{
    namespace render_tests
    {
    namespace
    {
        // Used both as clear colours and as vertex colours. Each channel is 0 or 1, so it reads
        // back from an 8-bit target as exactly 0 or 255.
        const float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        const float Green[4] = {0.0f, 1.0f, 0.0f, 1.0f};

        // Two triangles as a strip covering the horizontal band from x0 to x1
        // (clip space), in one colour.
        void Band(ColourVertex* out, float x0, float x1, const float colour[4])
        {
            // The order is bottom left, top left, bottom right, top right. A strip turns that into
            // triangles 0-1-2 and 1-2-3, which share a diagonal and fill the rectangle. The band
            // spans the full height, y from -1 to 1, and out must have room for four vertices.
            const float corners[4][2] = {{x0, -1.0f}, {x0, 1.0f}, {x1, -1.0f}, {x1, 1.0f}};
            for (int i = 0; i < 4; ++i)
                out[i] = {corners[i][0], corners[i][1], colour[0], colour[1], colour[2], colour[3]};
        }

        // What a coloured draw needs apart from its vertices: program, pipeline and a tint that
        // the shader multiplies into the vertex colour. Tests may change the tint between
        // construction and Bind.
        struct ColourScene
        {
            // Must stay ahead of the constructor's work: this initialiser runs before the
            // constructor body, which passes program.shader to both of its create calls.
            Program program = MakeProgram(ColourVertexSource, ColourPixelSource);
            core::RCPtr<IPipelineState> pipeline;
            core::Ptr<IConstantBuffer> tint;

            ColourScene()
            {
                const PipelineDescription description = PlainPipeline();
                const std::vector<VertexInput> layout = ColourVertexLayout();
                pipeline.Reset(Device().CreatePipelineState(&description, program.shader.Get(), layout.size(),
                                                            layout.data()));
                // The buffer is created from the shader itself, not from a byte size as the raw
                // constant buffer in MappedBuffersFeedTheDraw is.
                tint.Reset(Device().CreateConstantBuffer(program.shader.Get(), 0));
                const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                // White is the neutral tint: multiplying by 1 leaves vertex colours as they are,
                // so tests that don't care about the tint can ignore it.
                tint->SetVector4(0, white);
            }

            // Call it while recording, after the last SetVector4 on tint and before the draw. The
            // pipeline goes first because slots given by index belong to the program of the
            // current pipeline; the texture test below shows an index being refused when no
            // pipeline is set.
            void Bind(ICommandList* list)
            {
                list->SetPipelineState(pipeline.Get());
                // SetVector4 takes no list, so this call is what brings the tint's current values
                // into the recorded commands.
                list->UpdateConstantBuffer(tint.Get());
                list->SetConstantBuffer(uint64_t(0), tint.Get());
            }
        };
    }

    TEST(Render, ClearsReachTheTargetAndReadBack)
    {
        core::Ptr<ITexture> target = MakeRenderTarget(4, 3);
        // Each channel is an exact step of 1/255, so rounding cannot blur the result: 0.2 * 255 =
        // 51, 0.4 * 255 = 102 and 0.6 * 255 = 153.
        const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        RenderOnce(
            [&](ICommandList* list)
            {
                TargetWhole(list, target.Get());
                list->ClearRenderTarget(colour);
            });
        const std::vector<uint32_t> pixels = ReadPixels(target.Get());
        // 4 * 3 pixels. The size is asserted first because the loop below would pass without
        // checking anything if the result were empty.
        ASSERT_EQ(pixels.size(), 12u);
        for (uint32_t pixel : pixels)
            EXPECT_EQ(pixel, Rgba(51, 102, 153, 255));
    }

    TEST(Render, DrawsTrianglesWithTheProgramsConstantBuffer)
    {
        ColourScene scene;
        ColourVertex vertices[8];
        // The bands meet at clip x = 0, which is the edge between pixels 3 and 4 of an 8-pixel
        // row. No pixel centre lies on the seam (the nearest are at 3.5 and 4.5), so each pixel
        // belongs clearly to one band.
        Band(vertices, -1.0f, 0.0f, Red);
        Band(vertices + 4, 0.0f, 1.0f, Green);
        core::Ptr<IVertexBuffer> buffer(Device().CreateVertexBuffer(sizeof(vertices), BufferFlags::None, vertices));
        core::Ptr<ITexture> target = MakeRenderTarget(8, 2);
        // Halves red and leaves the other channels alone. The red band becomes 0.5 * 255 = 127.5,
        // stored as 128, while the green band stays at 255. An ignored tint would show as 255 in
        // the left half.
        const float half[4] = {0.5f, 1.0f, 1.0f, 1.0f};
        scene.tint->SetVector4(0, half);
        RenderOnce(
            [&](ICommandList* list)
            {
                TargetWhole(list, target.Get());
                const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                // Black matches neither band, so a draw that puts nothing on the target is visible
                // in the comparison.
                list->ClearRenderTarget(black);
                scene.Bind(list);
                list->SetVertexBuffer(buffer.Get(), sizeof(ColourVertex), PrimitiveType::Triangles, true, 0);
                list->Draw(4, 0);
                // Four vertices starting at the fifth. If the start were ignored, the red band
                // would be drawn twice and the right half would stay black.
                list->Draw(4, 4);
            });
        const std::vector<uint32_t> pixels = ReadPixels(target.Get());
        ASSERT_EQ(pixels.size(), 16u);
        for (unsigned y = 0; y < 2; ++y)
        {
            for (unsigned x = 0; x < 8; ++x)
                EXPECT_EQ(pixels[y * 8 + x], x < 4 ? Rgba(128, 0, 0, 255) : Rgba(0, 255, 0, 255)) << x << "," << y;
        }
    }

    TEST(Render, TexturesAreSampledThroughTheProgramsTables)
    {
        Program program = MakeProgram(TexturedVertexSource, TexturedPixelSource);
        // The rest of the test relies on these counts: index 0 has to exist for the bindings, and
        // index 1 has to be the first one out of range.
        ASSERT_EQ(program.shader->TextureCount(), 1u);
        ASSERT_EQ(program.shader->SamplerCount(), 1u);
        std::vector<VertexInput> layout(2);
        layout[0].semanticName = core::String("POSITION");
        layout[0].type = 1;
        layout[1].semanticName = core::String("TEXCOORD");
        layout[1].type = 1;
        // A vertex is four floats, x, y, u, v: the texture coordinate starts after two of them, at
        // byte 8, and the stride given to SetVertexBuffer is 16.
        layout[1].offset = 8;
        const PipelineDescription description = PlainPipeline();
        core::RCPtr<IPipelineState> state(
            Device().CreatePipelineState(&description, program.shader.Get(), layout.size(), layout.data()));

        // Texel (x, y) lands on pixel (x, y): v grows downwards, y upwards.
        const uint32_t texels[4] = {Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 255),
                                    Rgba(255, 255, 255, 255)};
        const void* data[1] = {texels};
        // Bytes per row: 2 texels of 4 bytes each.
        const uint64_t pitches[1] = {8};
        core::Ptr<ITexture> image(Device().CreateTexture({2, 2}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                         TextureFlags::None, 1, 1, data, pitches));
        SamplerDescription point;
        // Point filtering returns a single texel unblended, which lets the drawn pixels be
        // compared with the source texels exactly.
        point.minFilter = point.magFilter = point.mipFilter = FilterMode::Point;
        core::Ptr<ISampler> sampler(Device().CreateSampler(&point));
        // One x, y, u, v group per corner, in the same strip order as Band. The top left corner
        // (-1, 1) has u, v = (0, 0). The centre of pixel (0, 0) is at clip (-0.5, 0.5), so it
        // samples at (0.25, 0.25), the centre of texel (0, 0).
        const float quad[16] = {-1, -1, 0, 1, -1, 1, 0, 0, 1, -1, 1, 1, 1, 1, 1, 0};
        core::Ptr<IVertexBuffer> vertices(Device().CreateVertexBuffer(sizeof(quad), BufferFlags::None, quad));
        core::Ptr<ITexture> target = MakeRenderTarget(2, 2);
        RenderOnce(
            [&](ICommandList* list)
            {
                // An index has a meaning only through the current pipeline's program, so it is
                // refused before SetPipelineState. The list stays usable afterwards: the same list
                // records the draw below.
                EXPECT_THROW(list->SetTexture(uint64_t(0), image.Get()), core::LogicError);
                TargetWhole(list, target.Get());
                list->SetPipelineState(state.Get());
                list->SetTexture(uint64_t(0), image.Get());
                list->SetSampler(uint64_t(0), sampler.Get());
                // The program has one texture, so index 1 is just past the end. The refused call
                // must leave index 0 bound, since the draw still has to sample the image.
                EXPECT_THROW(list->SetTexture(uint64_t(1), image.Get()), core::OutOfBounds);
                list->SetVertexBuffer(vertices.Get(), 16, PrimitiveType::Triangles, true, 0);
                list->Draw(4, 0);
            });
        EXPECT_EQ(ReadPixels(target.Get()), std::vector<uint32_t>(texels, texels + 4));

        // The same through the stage-and-register forms.
        core::Ptr<ITexture> second = MakeRenderTarget(2, 2);
        // Here a slot is named by shader stage and register instead of by its index in the
        // program's table. Drawing into a new target means the pixels of the first frame cannot
        // satisfy the check.
        RenderOnce(
            [&](ICommandList* list)
            {
                TargetWhole(list, second.Get());
                list->SetPipelineState(state.Get());
                list->SetTexture(ShaderStage::Pixel, 0, image.Get());
                list->SetSampler(ShaderStage::Pixel, 0, sampler.Get());
                list->SetVertexBuffer(vertices.Get(), 16, PrimitiveType::Triangles, true, 0);
                list->Draw(4, 0);
            });
        EXPECT_EQ(ReadPixels(second.Get()), std::vector<uint32_t>(texels, texels + 4));
    }

    TEST(Render, IntegerClearsStoreTheValue)
    {
        core::Ptr<ITexture> target = MakeRenderTarget(3, 1, TextureFormat::R32U, ColourSpace::Linear);
        RenderOnce(
            [&](ICommandList* list)
            {
                TargetWhole(list, target.Get());
                list->ClearRenderTarget(uint64_t(0), uint32_t(5));
            });
        // The view says R8G8B8A8 whatever the format: the word's bytes.
        // Direct3D converts the float 5 to the integer; Wine keeps its bits.
        const uint32_t expected = RunningUnderWine() ? 0x40A00000u : 5u;
        // 0x40A00000 is the bit pattern of the float 5: exponent 129 gives 2^2, the mantissa is
        // 1.25, and 4 * 1.25 = 5. R32U takes four bytes per pixel, so each of the three pixels
        // reads back as one whole word.
        EXPECT_EQ(ReadPixels(target.Get()), std::vector<uint32_t>(3, expected));
    }

    TEST(Render, ListsRunInTheOrderTheyAreExecuted)
    {
        core::Ptr<ITexture> first = MakeRenderTarget(2, 2);
        core::Ptr<ITexture> second = MakeRenderTarget(2, 2);
        Device().Render(
            [&](IRenderContext* context)
            {
                core::Ptr<ICommandList> a(context->CreateCommandList());
                core::Ptr<ICommandList> b(context->CreateCommandList());
                // Both lists bind the same pair, and the index passed to ClearRenderTarget picks
                // from this array: 0 is first, 1 is second.
                ITexture* targets[2] = {first.Get(), second.Get()};
                // Recorded out of order; executed a, then b.
                b->SetRenderTargets(targets, 2, nullptr);
                b->ClearRenderTarget(uint64_t(1), Green);
                a->SetRenderTargets(targets, 2, nullptr);
                a->ClearRenderTarget(uint64_t(0), Red);
                // List b clears this target too, so its final colour reveals the order. It ends
                // green if a runs before b, and red if the lists ran in the order they were
                // recorded.
                a->ClearRenderTarget(uint64_t(1), Red);
                // Two targets are bound, so index 2 is the first invalid one. The list is still
                // executed below, with the clears recorded before the refusal.
                EXPECT_THROW(a->ClearRenderTarget(uint64_t(2), Red), core::InvalidArgument);
                context->Execute(a.Get());
                context->Execute(b.Get());
            });
        EXPECT_EQ(ReadPixels(first.Get()), std::vector<uint32_t>(4, Rgba(255, 0, 0, 255)));
        EXPECT_EQ(ReadPixels(second.Get()), std::vector<uint32_t>(4, Rgba(0, 255, 0, 255)));
    }

    TEST(Render, RectangleClearsTouchOnlyTheirRectangle)
    {
        if (!Device().Supports(Feature::RectangleClears))
            GTEST_SKIP() << "ClearView does not clear here";
        core::Ptr<ITexture> target = MakeRenderTarget(4, 2);
        RenderOnce(
            [&](ICommandList* list)
            {
                TargetWhole(list, target.Get());
                list->ClearRenderTarget(Red);
                // The values are x, y, width, height: columns 2 and 3 over both rows. Read as
                // left, top, right, bottom, the same numbers would describe an empty rectangle.
                const core::Rect<int> right{2, 0, 2, 2};
                list->ClearRenderTargetRect(0, &right, Green);
            });
        const std::vector<uint32_t> pixels = ReadPixels(target.Get());
        // i % 4 is the column in a row of four. Pixel 6, for example, is column 2 of the second
        // row and so must be green.
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(pixels[i], (i % 4) < 2 ? Rgba(255, 0, 0, 255) : Rgba(0, 255, 0, 255)) << i;
    }

    TEST(Render, MultisampledTargetsReadBackThroughAResolve)
    {
        ColourScene scene;
        ColourVertex vertices[4];
        // The band covers the whole target, so all samples of a pixel are green and averaging them
        // gives pure green. A sample missed by the draw would mix in red from the clear.
        Band(vertices, -1.0f, 1.0f, Green);
        core::Ptr<IVertexBuffer> buffer(Device().CreateVertexBuffer(sizeof(vertices), BufferFlags::None, vertices));
        core::Ptr<ITexture> target = MakeRenderTarget(4, 4, TextureFormat::R8G8B8A8, ColourSpace::Linear, 4);
        RenderOnce(
            [&](ICommandList* list)
            {
                TargetWhole(list, target.Get());
                list->ClearRenderTarget(Red);
                scene.Bind(list);
                list->SetVertexBuffer(buffer.Get(), sizeof(ColourVertex), PrimitiveType::Triangles, true, 0);
                list->Draw(4, 0);
            });
        // Sixteen values for 4 x 4 pixels: the result has one value per pixel, not one per sample.
        EXPECT_EQ(ReadPixels(target.Get()), std::vector<uint32_t>(16, Rgba(0, 255, 0, 255)));
    }

    TEST(Render, MappedBuffersFeedTheDraw)
    {
        ColourScene scene;
        // Created without initial data, so the vertices can come only from the mapping below.
        // CPUWrite is requested because the buffer is going to be mapped for writing.
        core::Ptr<IVertexBuffer> buffer(
            Device().CreateVertexBuffer(4 * sizeof(ColourVertex), BufferFlags::CPUWrite, nullptr));
        core::Ptr<ITexture> target = MakeRenderTarget(2, 2);
        // Only its address matters: it is handed to the map call and must come back unchanged in
        // userValue.
        int marker = 0;
        RenderOnce(
            [&](ICommandList* list)
            {
                EXPECT_EQ(ThrownText<GraphicsException>(
                              [&] { list->MapVertexBuffer(buffer.Get(), MapFlags::Write, 0, nullptr); }),
                          "GraphicsException: unsupported map flags");
                // Discard and NoOverwrite contradict each other: one gives up the old contents,
                // the other promises to leave the parts in use alone. Neither refused call may
                // leave the buffer mapped, because the next line maps it again without an unmap.
                EXPECT_THROW(list->MapVertexBuffer(buffer.Get(), MapFlags::Write | MapFlags::Discard | MapFlags::NoOverwrite,
                                                   0, nullptr),
                             GraphicsException);
                const BufferMapping mapping = list->MapVertexBuffer(buffer.Get(), MapWriteDiscard, 0, &marker);
                EXPECT_EQ(mapping.list, list);
                EXPECT_EQ(mapping.buffer, static_cast<void*>(buffer.Get()));
                EXPECT_EQ(mapping.userValue, &marker);
                // Writes straight into the mapped memory. Four vertices fill the buffer exactly,
                // and the pointer must not be used after the unmap.
                Band(static_cast<ColourVertex*>(mapping.data), -1.0f, 1.0f, Green);
                // Has to come before the draw, as Direct3D 11 does not let the GPU use a resource
                // while it is mapped.
                list->UnmapVertexBuffer(buffer.Get());
                TargetWhole(list, target.Get());
                list->ClearRenderTarget(Red);
                scene.Bind(list);
                list->SetVertexBuffer(buffer.Get(), sizeof(ColourVertex), PrimitiveType::Triangles, true, 0);
                list->Draw(4, 0);
            });
        EXPECT_EQ(ReadPixels(target.Get()), std::vector<uint32_t>(4, Rgba(0, 255, 0, 255)));

        // The offset advances the pointer; no-overwrite follows a discard.
        core::Ptr<IConstantBuffer> raw(Device().CreateConstantBuffer(64, BufferFlags::CPUWrite, nullptr));
        RenderOnce(
            [&](ICommandList* list)
            {
                const BufferMapping whole = list->MapConstantBuffer(raw.Get(), MapWriteDiscard, 0, nullptr);
                list->UnmapConstantBuffer(raw.Get());
                // Starts 16 bytes into the 64-byte buffer, which is one four-float vector. The
                // earlier mapping has to be closed first.
                const BufferMapping tail = list->MapConstantBuffer(raw.Get(), MapWriteNoOverwrite, 16, nullptr);
                EXPECT_NE(tail.data, nullptr);
                (void)whole;
                list->UnmapConstantBuffer(raw.Get());
            });
    }

    TEST(Render, MappedTextureLevelsReportTheirSize)
    {
        std::vector<uint32_t> pixels(100 * 10, 0);
        const void* data[1] = {pixels.data()};
        // 100 pixels of 4 bytes each. This is also the smallest row pitch a mapping can report.
        const uint64_t pitches[1] = {400};
        core::Ptr<ITexture> texture(Device().CreateTexture({100, 10}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                           TextureFlags::Dynamic | TextureFlags::CPUWrite, 1, 1, data,
                                                           pitches));
        core::Ptr<ITexture> target = MakeRenderTarget(100, 10);
        RenderOnce(
            [&](ICommandList* list)
            {
                EXPECT_EQ(ThrownText<GraphicsException>(
                              [&] { list->MapTexture(texture.Get(), 0, 0, MapFlags::Write); }),
                          "GraphicsException: unsupported map flags");
                // The two numbers are the slice, then the mip level.
                const TextureMapping mapping = list->MapTexture(texture.Get(), 0, 0, MapWriteDiscard);
                EXPECT_EQ(mapping.list, list);
                EXPECT_EQ(mapping.texture, texture.Get());
                // The driver may pad rows, so the pitch is only bounded from below. The byte size
                // counts that padding: pitch times the 10 rows.
                EXPECT_GE(mapping.rowPitch, 400u);
                EXPECT_EQ(mapping.byteSize, mapping.rowPitch * 10u);
                for (unsigned y = 0; y < 10; ++y)
                {
                    // Rows are reached through the reported pitch, not through the width. The step
                    // is taken on a byte pointer because rowPitch is in bytes; on a uint32_t
                    // pointer it would go four times too far.
                    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(mapping.data) + y * mapping.rowPitch);
                    // x and y stay below 256, so each pixel carries its own position. The texture
                    // was created with zeros, so the uploaded data cannot be mistaken for these
                    // values.
                    for (unsigned x = 0; x < 100; ++x)
                        row[x] = Rgba(x, y, 7, 255);
                }
                list->UnmapTexture(texture.Get(), 0, 0);
                // A level or slice the texture does not have is refused.
                EXPECT_THROW(list->MapTexture(texture.Get(), 0, 1, MapWriteDiscard), core::OutOfBounds);
                // The texture has one slice and one level, so 1 is out of range for either. The
                // valid mapping is closed by now, which leaves the index as the reason for the
                // refusal.
                EXPECT_THROW(list->MapTexture(texture.Get(), 1, 0, MapWriteDiscard), core::OutOfBounds);
            });
        const std::vector<uint32_t> read = ReadPixels(texture.Get());
        ASSERT_EQ(read.size(), 1000u);
        EXPECT_EQ(read[0], Rgba(0, 0, 7, 255));
        // Index 999, the last pixel. It is found at y * width + x only if the read-back has
        // dropped any row padding.
        EXPECT_EQ(read[9 * 100 + 99], Rgba(99, 9, 7, 255));
    }

    TEST(Render, MappedLevelsAreHalvedDownToOneRow)
    {
        // Direct3D on Windows keeps dynamic textures to one level; where a
        // system makes more, each level's byte size follows its height.
        core::Ptr<ITexture> texture;
        // Only GraphicsException counts as a system that refuses the extra levels; another
        // exception would fail the test. The pointer is declared outside the block so that the
        // texture outlives it.
        try
        {
            texture.Reset(Device().CreateTexture({100, 10}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                 TextureFlags::Dynamic | TextureFlags::CPUWrite, 1, 5,
                                                 static_cast<const void* const*>(nullptr), nullptr));
        }
        catch (const GraphicsException&)
        {
            GTEST_SKIP() << "dynamic textures have one level here";
        }
        RenderOnce(
            [&](ICommandList* list)
            {
                // The five levels are 100x10, 50x5, 25x2, 12x1 and 6x1. Level 2 therefore has 10 /
                // 4 = 2 rows, while level 4 would have 10 / 16 = 0 and is held at one row.
                for (uint64_t level : {2u, 4u})
                {
                    const TextureMapping mapping = list->MapTexture(texture.Get(), 0, level, MapWriteDiscard);
                    EXPECT_EQ(mapping.mipLevel, level);
                    EXPECT_EQ(mapping.byteSize, mapping.rowPitch * (level == 2 ? 2u : 1u));
                    list->UnmapTexture(texture.Get(), 0, level);
                }
            });
    }

    TEST(Render, CopiesToImagesHaveRowsWithoutPadding)
    {
        core::Ptr<ITexture> target = MakeRenderTarget(3, 2);
        // The channels all differ, so swapped channels would be noticed. They are stored as 0, 51,
        // 102 and 255.
        const float colour[4] = {0.0f, 0.2f, 0.4f, 1.0f};
        vyr::graphics::Image image;
        Device().Render(
            [&](IRenderContext* context)
            {
                core::Ptr<ICommandList> list(context->CreateCommandList());
                TargetWhole(list.Get(), target.Get());
                list->ClearRenderTarget(colour);
                // The clear is only recorded until this call, so the list has to be executed
                // before the copy for the image to show it.
                context->Execute(list.Get());
                image = context->CopyTextureToImage(target.Get());
            });
        EXPECT_EQ(image.Format(), vyr::graphics::PixelFormat::R8G8B8A8);
        EXPECT_EQ(image.Width(), 3u);
        EXPECT_EQ(image.Height(), 2u);
        // 3 pixels of 4 bytes, with nothing added, even where the mapped texture memory has wider
        // rows.
        EXPECT_EQ(image.Pitch(), 12u);
        for (unsigned y = 0; y < 2; ++y)
        {
            for (unsigned x = 0; x < 3; ++x)
            {
                const vyr::graphics::Rgba8 pixel = image.GetPixel(x, y);
                EXPECT_EQ(pixel.red, 0);
                EXPECT_EQ(pixel.green, 51);
                EXPECT_EQ(pixel.blue, 102);
                EXPECT_EQ(pixel.alpha, 255);
            }
        }
    }

    TEST(Render, OwnedReadBacksDeleteWhatTheCallbackLeaves)
    {
        core::Ptr<ITexture> target = MakeRenderTarget(2, 1);
        RenderOnce(
            [&](ICommandList* list)
            {
                TargetWhole(list, target.Get());
                list->ClearRenderTarget(Red);
            });
        // Declared outside the callback so that it can hold the view after the read-back has
        // returned.
        core::Ptr<vyr::graphics::MemoryAliasImageView> kept;
        uint32_t first = 0;
        Device().Render(
            [&](IRenderContext* context)
            {
                context->ReadTextureOwned(target.Get(),
                                          [&](core::Ptr<vyr::graphics::MemoryAliasImageView>& view)
                                          {
                                              EXPECT_EQ(view->Format(), vyr::graphics::PixelFormat::R8G8B8A8);
                                              EXPECT_EQ(view->Size(), (core::Vector2<uint32_t>{2, 1}));
                                              // The pixel is copied while the callback runs. Later
                                              // the test checks only that the kept pointer is set
                                              // and does not look at its data.
                                              std::memcpy(&first, view->Data(), 4);
                                              // The callback gets the owning pointer by reference.
                                              // Moving from it takes the view over and leaves the
                                              // read-back nothing to delete.
                                              kept = std::move(view);
                                          });
                // Left in the pointer: deleted by the read-back.
                context->ReadTextureOwned(target.Get(), [](core::Ptr<vyr::graphics::MemoryAliasImageView>&) {});
            });
        EXPECT_EQ(first, Rgba(255, 0, 0, 255));
        EXPECT_TRUE(kept);

        // A throwing callback leaves the staging copy unmapped and passes on.
        EXPECT_EQ(ThrownText<core::LogicError>(
                      [&] { Device().ReadTexture(target.Get(), [](vyr::graphics::ImageView*) { throw core::LogicError("stop"); }); }),
                  "LogicError: stop");
        // Reading the same target again shows that the exception left the device usable and the
        // pixels unchanged.
        EXPECT_EQ(ReadPixels(target.Get()), std::vector<uint32_t>(2, Rgba(255, 0, 0, 255)));
    }

    TEST(Render, PrimitiveTypesMapToTopologies)
    {
        EXPECT_EQ(d3d11::MapPrimitiveTopology(PrimitiveType::Lines, false, 0), uint32_t(D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
        // The point count matters only for patches; the 7 has no effect on a line strip.
        EXPECT_EQ(d3d11::MapPrimitiveTopology(PrimitiveType::Lines, true, 7), uint32_t(D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP));
        EXPECT_EQ(d3d11::MapPrimitiveTopology(PrimitiveType::Triangles, false, 0),
                  uint32_t(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
        EXPECT_EQ(d3d11::MapPrimitiveTopology(PrimitiveType::Triangles, true, 0),
                  uint32_t(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
        EXPECT_EQ(d3d11::MapPrimitiveTopology(PrimitiveType::Patches, false, 1),
                  uint32_t(D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST));
        // 1 and 32 are the ends of the range of control points that Direct3D 11 has topologies
        // for.
        EXPECT_EQ(d3d11::MapPrimitiveTopology(PrimitiveType::Patches, false, 32),
                  uint32_t(D3D11_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST));
        struct Refused
        {
            // A plain byte, not the enum, so that values outside the enumeration can be listed and
            // cast at the call.
            uint8_t type;
            bool strip;
            uint8_t points;
        };
        // Types 0 and 4 lie on either side of the valid ones. Type 3 is patches, which cannot form
        // a strip and need 1 to 32 points, so the last two entries miss the range by one at each
        // end.
        for (const Refused& r : {Refused{0, false, 0}, Refused{4, false, 0}, Refused{3, true, 4}, Refused{3, false, 0},
                                 Refused{3, false, 33}})
        {
            EXPECT_EQ(ThrownText<core::InvalidArgument>(
                          [&] { d3d11::MapPrimitiveTopology(PrimitiveType(r.type), r.strip, r.points); }),
                      "InvalidArgument: invalid primitive type");
        }
        RenderOnce(
            [&](ICommandList* list)
            {
                // The bad type is refused when the buffer is set, without waiting for a draw.
                EXPECT_THROW(list->SetVertexBuffer(nullptr, 0, PrimitiveType(0), false, 0), core::InvalidArgument);
            });
    }
    }
}
