// Textures and samplers: storage, views, initial data, mip levels, cubes,
// arrays and the refusals of each.

#include "vyr/tests/g3d/G3DTestSupport.h"

#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/Texture.h"
#include "vyr/graphics/Image.h"

namespace vyr::g3d::test
{
    namespace texture_tests
    {
    namespace
    {
        // The tests make textures through the public interface and use this cast to reach the
        // Direct3D resource and views behind them. What is compared is then Direct3D's own
        // description, or pixels read back. The cast is unchecked, and the result stays valid only
        // as long as the caller's pointer keeps the texture alive.
        d3d11::Texture* Of(const core::Ptr<ITexture>& texture)
        {
            return static_cast<d3d11::Texture*>(texture.Get());
        }

        // Asks the resource itself, so values that were adjusted on the way, such as a level count
        // of 0 or a reduced sample count, appear as they really are.
        D3D11_TEXTURE2D_DESC DescriptionOf(const core::Ptr<ITexture>& texture)
        {
            D3D11_TEXTURE2D_DESC description;
            Of(texture)->Resource()->GetDesc(&description);
            return description;
        }

        // Data and pitches have one entry for each mip level, a pitch being the bytes in one row.
        // A level count of 0 asks for the full chain down to 1 x 1.
        core::Ptr<ITexture> Plain(core::Vector2<unsigned> size, TextureFormat format, ColourSpace space,
                                  TextureFlags flags, uint32_t samples = 1, uint32_t levels = 1,
                                  const void* const* data = nullptr, const uint64_t* pitches = nullptr)
        {
            return core::Ptr<ITexture>(Device().CreateTexture(size, format, space, flags, samples, levels, data, pitches));
        }

        // An R8G8B8A8 image of one colour.
        vyr::graphics::Image Solid(unsigned width, unsigned height, uint32_t rgba)
        {
            vyr::graphics::Image image(vyr::graphics::PixelFormat::R8G8B8A8, width, height);
            // Red is the lowest byte: 0xFF1E140A gives 10, 20, 30 and 255.
            image.Fill(vyr::graphics::Rgba8{uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16), uint8_t(rgba >> 24)});
            return image;
        }
    }

    TEST(Textures, FlagsChooseUsageBindingAndAccess)
    {
        // Pairs the flags passed in with the three description fields that Direct3D must report
        // for them.
        struct Case
        {
            TextureFlags flags;
            D3D11_USAGE usage;
            UINT binding;
            UINT access;
        };
        // With no flags the texture is immutable and can be sampled. CPU flags without Dynamic
        // give a staging texture, which Direct3D does not let be bound, hence the 0. A render
        // target can be sampled only when ShaderResource is asked for as well. With both CPU flags
        // the expected access is read alone.
        const Case cases[] = {
            {TextureFlags::None, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0},
            {TextureFlags::Dynamic | TextureFlags::CPUWrite, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
             D3D11_CPU_ACCESS_WRITE},
            {TextureFlags::RenderTarget, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0},
            {TextureFlags::RenderTarget | TextureFlags::ShaderResource, D3D11_USAGE_DEFAULT,
             D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0},
            {TextureFlags::CPURead, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ},
            {TextureFlags::CPUWrite, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE},
            {TextureFlags::CPURead | TextureFlags::CPUWrite, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ},
        };
        // Four pixels for a 2 x 2 texture. Every row of the table is given them because an
        // immutable texture cannot be created without its contents.
        const uint32_t pixels[4] = {};
        const void* data[1] = {pixels};
        // Two pixels of four bytes make a row of 8 bytes.
        const uint64_t pitches[1] = {8};
        for (const Case& c : cases)
        {
            core::Ptr<ITexture> texture = Plain({2, 2}, TextureFormat::R8G8B8A8, ColourSpace::SRGB, c.flags, 1, 1,
                                                data, pitches);
            const D3D11_TEXTURE2D_DESC description = DescriptionOf(texture);
            // The flags are printed on failure, since otherwise the message would not tell which
            // row of the table went wrong.
            EXPECT_EQ(description.Usage, c.usage) << uint32_t(c.flags);
            EXPECT_EQ(description.BindFlags, c.binding) << uint32_t(c.flags);
            EXPECT_EQ(description.CPUAccessFlags, c.access) << uint32_t(c.flags);
            EXPECT_EQ(description.Format, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
            // A view can exist only if the resource has the matching bind flag, so each view must
            // be present exactly when its flag is.
            EXPECT_EQ(Of(texture)->ShaderResourceView() != nullptr, (c.binding & D3D11_BIND_SHADER_RESOURCE) != 0);
            EXPECT_EQ(Of(texture)->RenderTargetView() != nullptr, (c.binding & D3D11_BIND_RENDER_TARGET) != 0);
            EXPECT_EQ(texture->GetSize(), (core::Vector2<unsigned>{2, 2}));
            EXPECT_EQ(texture->GetFormat(), TextureFormat::R8G8B8A8);
            EXPECT_EQ(texture->GetArraySize(), 1);
            EXPECT_EQ(texture->GetMipCount(), 1);
        }
    }

    TEST(Textures, FailuresAreLoggedAndRaisedWithoutAMessage)
    {
        {
            // Each block has its own sink, so the whole log can be compared and an extra line also
            // fails the test.
            CaptureSink log;
            ScopedSink scope(log);
            // The exception's text is its type name and nothing more. The cause is found only in
            // the log.
            EXPECT_EQ(ThrownText<GraphicsException>(
                          [] { Plain({4, 4}, TextureFormat::D24S8, ColourSpace::Raw,
                                     TextureFlags::RenderTarget | TextureFlags::DepthStencil); }),
                      "GraphicsException");
            EXPECT_EQ(log.Lines(), std::vector<std::string>{"1 Texture creation failed: InvalidArgument"});
        }
        {
            CaptureSink log;
            ScopedSink scope(log);
            EXPECT_EQ(ThrownText<GraphicsException>(
                          [] { Plain({4, 4}, TextureFormat::R8G8B8A8, ColourSpace::ExtendedLinear,
                                     TextureFlags::RenderTarget); }),
                      "GraphicsException");
            // Two lines are expected in this order: the format lookup reports the pair it could
            // not translate, then the creation reports that it failed.
            EXPECT_EQ(log.Lines(), (std::vector<std::string>{"1 unsupported or invalid texture format 3 cs:2",
                                                             "1 Texture creation failed: InvalidArgument"}));
        }
        {
            // Direct3D's own refusal: a texture of no pixels.
            CaptureSink log;
            ScopedSink scope(log);
            EXPECT_EQ(ThrownText<GraphicsException>(
                          [] { Plain({0, 0}, TextureFormat::R8G8B8A8, ColourSpace::Linear, TextureFlags::RenderTarget); }),
                      "GraphicsException");
            // The wording of a Windows error is not fixed by this code, so the test checks that
            // there is one line and how it starts.
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_TRUE(HasLineStarting(log, "1 Texture creation failed: WindowsHResult: "));
        }
    }

    TEST(Textures, AFullChainTakesOneLevelPerHalving)
    {
        // 256 x 64 has levels down to 1 x 1: nine of them.
        std::vector<std::vector<uint32_t>> levels;
        // These point into the inner vectors of levels. When levels grows it moves those vectors
        // without moving their pixels, so pointers taken earlier stay valid.
        std::vector<const void*> data;
        std::vector<uint64_t> pitches;
        // The longer side decides the count: 256 halves eight times before it reaches 1, and the
        // first level makes nine.
        for (unsigned level = 0; level < 9; ++level)
        {
            const unsigned width = 256u >> level;
            // The shorter side reaches 1 at level 6 and has to stay there. At level 7 the shift
            // alone would give 0, and the level would have no pixels.
            const unsigned height = (64u >> level) > 0 ? (64u >> level) : 1u;
            levels.emplace_back(width * height, Rgba(level * 20, 0, 0, 255));
            data.push_back(levels.back().data());
            // The pitch shrinks with the level: 1024 bytes for the first and 4 for the last.
            pitches.push_back(width * 4);
        }
        EXPECT_EQ(d3d11::FullMipChainLength({256, 64}), 9u);
        // An empty size still counts as one level, so the function does not return 0.
        EXPECT_EQ(d3d11::FullMipChainLength({0, 0}), 1u);
        EXPECT_EQ(d3d11::FullMipChainLength({1, 1}), 1u);
        core::Ptr<ITexture> texture =
            Plain({256, 64}, TextureFormat::R8G8B8A8, ColourSpace::Linear, TextureFlags::None, 1, 0, data.data(),
                  pitches.data());
        EXPECT_EQ(DescriptionOf(texture).MipLevels, 9u);
        // The texture reports the count it was asked for, and 0 meant the full chain. The real
        // number comes from the resource or from LevelCount.
        EXPECT_EQ(texture->GetMipCount(), 0);
        EXPECT_EQ(Of(texture)->LevelCount(), 9u);

        // Data for the first level alone is refused rather than read past.
        data[1] = nullptr;
        // Installed after the successful creation above, so it captures the refusal only.
        CaptureSink log;
        ScopedSink scope(log);
        EXPECT_EQ(ThrownText<GraphicsException>(
                      [&] { Plain({256, 64}, TextureFormat::R8G8B8A8, ColourSpace::Linear, TextureFlags::None, 1, 0,
                                  data.data(), pitches.data()); }),
                  "GraphicsException");
        // The caller sees a bare GraphicsException, while the reason, with its original type, goes
        // to the log.
        EXPECT_TRUE(HasLine(log, "1 Texture creation failed: InvalidArgument: A texture given initial data has data "
                                 "for every mip level, not for the first alone."));
    }

    TEST(Textures, DepthBuffersGetTypelessStorageWhenSampled)
    {
        // A sampled depth buffer is seen in two ways, as depth by the output stage and as a
        // colour-like value by shaders. One typed format cannot serve both, so the storage is
        // typeless and each view names its own format.
        core::Ptr<ITexture> sampled = Plain({8, 8}, TextureFormat::D24S8, ColourSpace::Raw,
                                            TextureFlags::DepthStencil | TextureFlags::ShaderResource);
        EXPECT_EQ(DescriptionOf(sampled).Format, DXGI_FORMAT_R24G8_TYPELESS);
        D3D11_SHADER_RESOURCE_VIEW_DESC shaderView;
        Of(sampled)->ShaderResourceView()->GetDesc(&shaderView);
        // Shaders read the 24 depth bits as a normalised number, and the 8 stencil bits are left
        // out of this view.
        EXPECT_EQ(shaderView.Format, DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
        D3D11_DEPTH_STENCIL_VIEW_DESC depthView;
        Of(sampled)->DepthStencilView()->GetDesc(&depthView);
        EXPECT_EQ(depthView.Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
        EXPECT_EQ(depthView.ViewDimension, D3D11_DSV_DIMENSION_TEXTURE2D);
        // No flags means that depth and stencil can both be written through this view.
        EXPECT_EQ(depthView.Flags, 0u);
        // The read-only view lets the texture stay bound for depth testing while a shader samples
        // it. The description is overwritten as a whole, so the variable can be used again.
        Of(sampled)->ReadOnlyDepthStencilView()->GetDesc(&depthView);
        EXPECT_EQ(depthView.Flags, UINT(D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL));

        // Without ShaderResource there is no second way of looking at the data, so the storage
        // keeps its depth format and no shader view is made.
        core::Ptr<ITexture> depthOnly =
            Plain({8, 8}, TextureFormat::D32F, ColourSpace::Raw, TextureFlags::DepthStencil);
        EXPECT_EQ(DescriptionOf(depthOnly).Format, DXGI_FORMAT_D32_FLOAT);
        EXPECT_EQ(Of(depthOnly)->ShaderResourceView(), nullptr);
        Of(depthOnly)->ReadOnlyDepthStencilView()->GetDesc(&depthView);
        // D32F has no stencil part, so the stencil flag seen on the D24S8 view must be absent
        // here.
        EXPECT_EQ(depthView.Flags, UINT(D3D11_DSV_READ_ONLY_DEPTH));

        // Depth formats exist only in the raw colour space.
        EXPECT_THROW(Plain({8, 8}, TextureFormat::D24S8, ColourSpace::Linear, TextureFlags::DepthStencil),
                     GraphicsException);
    }

    TEST(Textures, MultisampledTexturesGetMultisampleViews)
    {
        core::Ptr<ITexture> target = MakeRenderTarget(4, 4, TextureFormat::R8G8B8A8, ColourSpace::Linear, 4);
        const D3D11_TEXTURE2D_DESC description = DescriptionOf(target);
        EXPECT_EQ(description.SampleDesc.Count, 4u);
        // Targets and depth buffers that are bound together must agree in sample count and
        // quality, so the quality comes from one place, the device.
        EXPECT_EQ(description.SampleDesc.Quality, Device().MultisampleQuality());
        D3D11_RENDER_TARGET_VIEW_DESC renderView;
        Of(target)->RenderTargetView()->GetDesc(&renderView);
        // Views of multisampled storage have their own dimensions in Direct3D, and the render,
        // shader and depth views each have to use them.
        EXPECT_EQ(renderView.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DMS);
        D3D11_SHADER_RESOURCE_VIEW_DESC shaderView;
        Of(target)->ShaderResourceView()->GetDesc(&shaderView);
        EXPECT_EQ(shaderView.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2DMS);

        // The depth format takes the same path: four samples asked for, and a multisample view
        // expected.
        core::Ptr<ITexture> depth = Plain({4, 4}, TextureFormat::D24S8, ColourSpace::Raw, TextureFlags::DepthStencil, 4);
        D3D11_DEPTH_STENCIL_VIEW_DESC depthView;
        Of(depth)->DepthStencilView()->GetDesc(&depthView);
        EXPECT_EQ(depthView.ViewDimension, D3D11_DSV_DIMENSION_TEXTURE2DMS);

        // Textures that are neither targets nor depth buffers keep one sample.
        const uint32_t pixels[16] = {};
        // Initial data goes with a single sample, as Direct3D takes none for multisampled
        // textures. The four samples asked for below must be reduced for this creation to succeed.
        const void* data[1] = {pixels};
        const uint64_t pitches[1] = {16};
        core::Ptr<ITexture> plain =
            Plain({4, 4}, TextureFormat::R8G8B8A8, ColourSpace::Linear, TextureFlags::None, 4, 1, data, pitches);
        EXPECT_EQ(DescriptionOf(plain).SampleDesc.Count, 1u);

        // Multisampled arrays name all their slices.
        core::Ptr<ITexture> array(Device().CreateTextureArray({4, 4}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                              TextureFlags::RenderTarget | TextureFlags::ShaderResource,
                                                              4, 3, 1, nullptr));
        Of(array)->RenderTargetView()->GetDesc(&renderView);
        EXPECT_EQ(renderView.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY);
        // The view must cover the three slices the array was made with; a smaller number would
        // leave some out of reach.
        EXPECT_EQ(renderView.Texture2DMSArray.ArraySize, 3u);
        // The shader view is checked separately, since it is a different object with its own slice
        // count.
        Of(array)->ShaderResourceView()->GetDesc(&shaderView);
        EXPECT_EQ(shaderView.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY);
        EXPECT_EQ(shaderView.Texture2DMSArray.ArraySize, 3u);
    }

    TEST(Textures, ImagesGiveOneLevelEach)
    {
        // The sizes halve from 4 to 2 to 1, and each level has its own colour, so reading the
        // wrong level would show at once.
        vyr::graphics::Image level0 = Solid(4, 4, Rgba(10, 20, 30, 255));
        vyr::graphics::Image level1 = Solid(2, 2, Rgba(40, 50, 60, 255));
        vyr::graphics::Image level2 = Solid(1, 1, Rgba(70, 80, 90, 255));
        vyr::graphics::IImage* images[3] = {&level0, &level1, &level2};
        // This overload takes one image for each level, here three for the three levels asked for.
        core::Ptr<ITexture> texture(Device().CreateTexture({4, 4}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                           TextureFlags::None, 1, 3, images));
        EXPECT_EQ(DescriptionOf(texture).MipLevels, 3u);
        // The colour is that of level0, so ReadPixels returns the first level.
        for (uint32_t pixel : ReadPixels(texture.Get()))
            EXPECT_EQ(pixel, Rgba(10, 20, 30, 255));

        // A view that owns a copy of its pixels is as good as an image.
        vyr::graphics::MemoryImageView copied = level0.CopyRect(0, 0, 4, 4);
        // The array's element type is the common interface, so a view can stand where an image did
        // in the case above.
        vyr::graphics::IImage* viewed[1] = {&copied};
        core::Ptr<ITexture> fromView(Device().CreateTexture({4, 4}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                            TextureFlags::None, 1, 1, viewed));
        for (uint32_t pixel : ReadPixels(fromView.Get()))
            EXPECT_EQ(pixel, Rgba(10, 20, 30, 255));

        // The refusals come before any construction and are not wrapped.
        images[1] = nullptr;
        // The missing second image is reported as an InvalidArgument with its text, whereas
        // failures during construction reach the caller as a bare GraphicsException.
        EXPECT_EQ(ThrownText<core::InvalidArgument>(
                      [&] { Device().CreateTexture({4, 4}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                   TextureFlags::None, 1, 3, images); }),
                  "InvalidArgument: a texture given images has one for every mip");
        // A full chain asked for with images would read levels never given.
        EXPECT_EQ(ThrownText<core::InvalidArgument>(
                      [&] { Device().CreateTexture({4, 4}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                   TextureFlags::None, 1, 0, images); }),
                  "InvalidArgument: a texture given images for a full mip chain has one for every mip: give the "
                  "level count");
        // The array holds three pointers, so the count has to be refused before 17 entries are
        // walked. The text proves that order: the entry at index 1 is null and would otherwise
        // have given the other message.
        EXPECT_EQ(ThrownText<core::InvalidArgument>(
                      [&] { Device().CreateTexture({4, 4}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                   TextureFlags::None, 1, 17, images); }),
                  "InvalidArgument: a texture given images has at most 16 mip levels");
        // One pixel has a chain of one level, which one image fills.
        vyr::graphics::IImage* single[1] = {&level2};
        core::Ptr<ITexture> tiny(Device().CreateTexture({1, 1}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                        TextureFlags::None, 1, 0, single));
        // The same level count of 0 was refused for 4 x 4 above. At 1 x 1 the full chain is one
        // level, so the single image covers it.
        EXPECT_EQ(ReadPixels(tiny.Get()), std::vector<uint32_t>{Rgba(70, 80, 90, 255)});
    }

    TEST(Textures, MipGenerationStartsFromTheFirstLevel)
    {
        vyr::graphics::Image image = Solid(8, 8, Rgba(200, 100, 50, 255));
        // A single image with a level count of 0 is allowed here although it is refused without
        // GenerateMips, because the other levels are computed and not read from the array.
        vyr::graphics::IImage* images[1] = {&image};
        core::Ptr<ITexture> texture(Device().CreateTexture({8, 8}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                           TextureFlags::GenerateMips, 1, 0, images));
        const D3D11_TEXTURE2D_DESC description = DescriptionOf(texture);
        // 8, 4, 2 and 1 make four levels.
        EXPECT_EQ(description.MipLevels, 4u);
        EXPECT_NE(description.MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS, 0u);
        // An immutable texture could not have its lower levels written after creation, so the
        // usage must be the default one even though initial data is given.
        EXPECT_EQ(description.Usage, D3D11_USAGE_DEFAULT);
        for (uint32_t pixel : ReadPixels(texture.Get()))
            EXPECT_EQ(pixel, Rgba(200, 100, 50, 255));

        CaptureSink log;
        ScopedSink scope(log);
        // Without data there is nothing to compute the lower levels from. The same settings
        // succeeded above with an image.
        EXPECT_EQ(ThrownText<GraphicsException>(
                      [] { Plain({8, 8}, TextureFormat::R8G8B8A8, ColourSpace::Linear, TextureFlags::GenerateMips, 1,
                                 0); }),
                  "GraphicsException");
        EXPECT_TRUE(HasLine(log, "1 Texture creation failed: InvalidArgument: A texture that generates its mip levels "
                                 "needs data for its first level."));
    }

    TEST(Textures, CubesAndArraysHaveTheirSlices)
    {
        // Six faces without data: one level, no initial contents.
        core::Ptr<ITexture> cube(Device().CreateCubeTextureFromFaces(
            {16, 16}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
            TextureFlags::RenderTarget | TextureFlags::ShaderResource, 1, nullptr, nullptr));
        // Direct3D stores a cube as a 2D array of six slices with a flag that allows it to be
        // viewed as a cube.
        D3D11_TEXTURE2D_DESC description = DescriptionOf(cube);
        EXPECT_EQ(description.ArraySize, 6u);
        EXPECT_EQ(description.MipLevels, 1u);
        EXPECT_NE(description.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE, 0u);
        EXPECT_EQ(cube->GetArraySize(), 6);
        EXPECT_EQ(cube->GetMipCount(), 1);
        D3D11_SHADER_RESOURCE_VIEW_DESC shaderView;
        Of(cube)->ShaderResourceView()->GetDesc(&shaderView);
        EXPECT_EQ(shaderView.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
        D3D11_RENDER_TARGET_VIEW_DESC renderView;
        Of(cube)->RenderTargetView()->GetDesc(&renderView);
        // Direct3D 11 has no cube kind of render target view, so the faces are rendered to as the
        // slices of an array, while shaders see a cube.
        EXPECT_EQ(renderView.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DARRAY);
        EXPECT_EQ(renderView.Texture2DArray.ArraySize, 6u);

        // Six faces with data, one level each.
        std::vector<uint32_t> faces[6];
        const void* faceData[6];
        uint64_t facePitches[6];
        for (int face = 0; face < 6; ++face)
        {
            // Each face has four pixels and its own shade of red, from 0 for the first to 200 for
            // the last. The pointer is taken after the vector is filled, because filling it may
            // move its pixels.
            faces[face].assign(4, Rgba(uint32_t(face) * 40, 0, 0, 255));
            faceData[face] = faces[face].data();
            facePitches[face] = 8;
        }
        core::Ptr<ITexture> filled(Device().CreateCubeTextureFromFaces({2, 2}, TextureFormat::R8G8B8A8,
                                                                       ColourSpace::Linear, TextureFlags::None, 1,
                                                                       faceData, facePitches));
        EXPECT_EQ(DescriptionOf(filled).ArraySize, 6u);
        // Red is 0 only on the first face, so this shows that ReadPixels returns that face and
        // that its data was not mixed up with another's.
        EXPECT_EQ(ReadPixels(filled.Get()), std::vector<uint32_t>(4, Rgba(0, 0, 0, 255)));
        // Cubes make no mip chains of their own.
        EXPECT_THROW(Device().CreateCubeTextureFromFaces({2, 2}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                         TextureFlags::GenerateMips, 1, faceData, facePitches),
                     GraphicsException);

        vyr::graphics::Image first = Solid(2, 2, Rgba(1, 2, 3, 255));
        vyr::graphics::Image second = Solid(2, 2, Rgba(4, 5, 6, 255));
        // The images are given in two steps, first by slice and then by mip level. With one level
        // each, the inner arrays have a single entry.
        vyr::graphics::IImage* slice0[1] = {&first};
        vyr::graphics::IImage* slice1[1] = {&second};
        vyr::graphics::IImage* const* slices[2] = {slice0, slice1};
        core::Ptr<ITexture> array(Device().CreateTextureArray({2, 2}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                              TextureFlags::None, 1, 2, 1, slices));
        // The numbers passed above are one sample, two slices and one level, so an array size of 2
        // also shows that slices and levels were not exchanged.
        EXPECT_EQ(array->GetArraySize(), 2);
        Of(array)->ShaderResourceView()->GetDesc(&shaderView);
        EXPECT_EQ(shaderView.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2DARRAY);
        EXPECT_EQ(shaderView.Texture2DArray.ArraySize, 2u);
        // Only the first slice is read back, hence the colour of the first image alone.
        EXPECT_EQ(ReadPixels(array.Get()), std::vector<uint32_t>(4, Rgba(1, 2, 3, 255)));

        // Here a whole slice is missing, not an image within one. The outer pointer must therefore
        // be checked before it is followed.
        slices[1] = nullptr;
        EXPECT_EQ(ThrownText<core::InvalidArgument>(
                      [&] { Device().CreateTextureArray({2, 2}, TextureFormat::R8G8B8A8, ColourSpace::Linear,
                                                        TextureFlags::None, 1, 2, 1, slices); }),
                  "InvalidArgument: a texture array given images has one for every slice and mip");
    }

    TEST(Samplers, FilterCombinationsAndAddressModes)
    {
        // Three separate choices on the way in become a single combined filter value in Direct3D.
        struct Case
        {
            FilterMode min, mag, mip;
            D3D11_FILTER filter;
        };
        // Point and Linear can be mixed freely, which gives 2 x 2 x 2 = 8 rows. Anisotropic
        // appears only where all three filters ask for it.
        const Case cases[] = {
            {FilterMode::Point, FilterMode::Point, FilterMode::Point, D3D11_FILTER_MIN_MAG_MIP_POINT},
            {FilterMode::Point, FilterMode::Point, FilterMode::Linear, D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR},
            {FilterMode::Point, FilterMode::Linear, FilterMode::Point, D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT},
            {FilterMode::Point, FilterMode::Linear, FilterMode::Linear, D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR},
            {FilterMode::Linear, FilterMode::Point, FilterMode::Point, D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT},
            {FilterMode::Linear, FilterMode::Point, FilterMode::Linear, D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR},
            {FilterMode::Linear, FilterMode::Linear, FilterMode::Point, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT},
            {FilterMode::Linear, FilterMode::Linear, FilterMode::Linear, D3D11_FILTER_MIN_MAG_MIP_LINEAR},
            {FilterMode::Anisotropic, FilterMode::Anisotropic, FilterMode::Anisotropic, D3D11_FILTER_ANISOTROPIC},
        };
        for (const Case& c : cases)
        {
            SamplerDescription description;
            description.minFilter = c.min;
            description.magFilter = c.mag;
            description.mipFilter = c.mip;
            // Each axis has a different mode, so two axes exchanged in the translation would be
            // noticed.
            description.addressU = AddressMode::Wrap;
            description.addressV = AddressMode::Mirror;
            description.addressW = AddressMode::MirrorOnce;
            description.maxAnisotropy = 4;
            description.borderColour[2] = 0.5f;
            core::Ptr<ISampler> sampler(Device().CreateSampler(&description));
            D3D11_SAMPLER_DESC state;
            static_cast<d3d11::Sampler*>(sampler.Get())->State()->GetDesc(&state);
            EXPECT_EQ(state.Filter, c.filter);
            EXPECT_EQ(state.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
            EXPECT_EQ(state.AddressV, D3D11_TEXTURE_ADDRESS_MIRROR);
            EXPECT_EQ(state.AddressW, D3D11_TEXTURE_ADDRESS_MIRROR_ONCE);
            // (Wine reports the anisotropy only for anisotropic filtering.)
            if (c.filter == D3D11_FILTER_ANISOTROPIC)
            {
                EXPECT_EQ(state.MaxAnisotropy, 4u);
            }
            // Comparison is off, and the function is then expected to be Never.
            EXPECT_EQ(state.ComparisonFunc, D3D11_COMPARISON_NEVER);
            // The range was not set, so it has to be practically unlimited. Its ends are compared
            // with a bound just inside the largest float, about 3.403e38, and not with one exact
            // value.
            EXPECT_LE(state.MinLOD, -3.4e38f);
            EXPECT_GE(state.MaxLOD, 3.4e38f);
        }

        SamplerDescription mixed;
        mixed.minFilter = FilterMode::Point;
        mixed.magFilter = FilterMode::Linear;
        // Direct3D has no filter that is anisotropic for the mip levels alone, so this combination
        // cannot be translated and must be refused, not replaced by a similar one.
        mixed.mipFilter = FilterMode::Anisotropic;
        EXPECT_EQ(ThrownText<FilterModeNotSupported>([&] { Device().CreateSampler(&mixed); }),
                  "FilterModeNotSupported");
        SamplerDescription badAddress;
        // Only the V axis is wrong, so each axis has to be checked and not just the first. This
        // refusal carries no text beyond the type name.
        badAddress.addressV = AddressMode(5);
        EXPECT_EQ(ThrownText<core::InvalidArgument>([&] { Device().CreateSampler(&badAddress); }), "InvalidArgument");
        // The border colour matters only to an axis in Border mode, so it is checked on a sampler
        // that has one. Border and Clamp are also the two modes the table above leaves out.
        SamplerDescription border;
        border.addressU = AddressMode::Border;
        border.addressV = AddressMode::Clamp;
        border.borderColour[2] = 0.5f;
        core::Ptr<ISampler> sampler(Device().CreateSampler(&border));
        D3D11_SAMPLER_DESC state;
        static_cast<d3d11::Sampler*>(sampler.Get())->State()->GetDesc(&state);
        EXPECT_EQ(state.AddressU, D3D11_TEXTURE_ADDRESS_BORDER);
        EXPECT_EQ(state.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
        EXPECT_EQ(state.BorderColor[2], 0.5f);
    }
    }
}
