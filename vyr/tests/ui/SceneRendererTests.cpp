// The scene renderer drawing real frames: materials from the sprite program,
// sorting by layer, material and texture with stable order among equals,
// batching past 16,384 sprites, rotation about the pivot, and the scene's
// bookkeeping.

#include "vyr/tests/support/UiTestSupport.h"

#include "vyr/engine/SceneMaterial.h"
#include "vyr/g3d/Shader.h"
#include "vyr/ui/SceneRenderer.h"

#include "core/MemoryStream.h"

#include <cstring>

namespace vyr::ui::test
{
    namespace scene_renderer_tests
    {
    namespace
    {
        constexpr float QuarterTurn = 1.5707964f;

        struct Scene : ::testing::Test
        {
            SceneRenderer renderer{&Device()};
            SceneRenderer::Material* straight = nullptr;
            SceneRenderer::Material* opaque = nullptr;
            core::Ptr<g3d::ITexture> red = Solid(255, 0, 0, 255);
            core::Ptr<g3d::ITexture> blue = Solid(0, 0, 255, 255);
            core::Ptr<g3d::ITexture> halfGreen = Solid(0, 255, 0, 128);

            Scene()
            {
                g3d::SamplerDescription point;
                point.minFilter = point.magFilter = point.mipFilter = g3d::FilterMode::Point;
                straight = renderer.CreateMaterial(SpriteShader(), 0, point);
                opaque = renderer.CreateMaterial(SpriteShader(), 3, point);
                renderer.SetDefaultMaterial(straight);
            }

            static core::Ptr<g3d::ITexture> Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
            {
                return MakeTexture(1, 1, {r, g, b, a}, g3d::ColourSpace::Linear);
            }

            static SpriteSubmission Sprite(g3d::ITexture* texture, float x, float y, float w, float h)
            {
                SpriteSubmission sprite;
                sprite.texture = texture;
                sprite.x = x;
                sprite.y = y;
                sprite.width = w;
                sprite.height = h;
                return sprite;
            }

            // Runs one scene into a new target of the size.
            template <typename Submit>
            Pixels Draw(unsigned width, unsigned height, Submit submit)
            {
                const core::Ptr<g3d::ITexture> target = MakeTarget(width, height);
                Device().Render([&](g3d::IRenderContext* context) {
                    const core::Ptr<g3d::ICommandList> list(context->CreateCommandList());
                    g3d::ITexture* targets[1] = {target.Get()};
                    list->SetRenderTargets(targets, 1, nullptr);
                    const float clear[4] = {0, 0, 0, 0};
                    list->ClearRenderTarget(clear);
                    context->Execute(list.Get());
                    const float viewport[4] = {0, 0, float(width), float(height)};
                    renderer.Begin(context, viewport, target.Get());
                    submit();
                    renderer.End();
                });
                return ReadPixels(target.Get());
            }
        };

        TEST_F(Scene, MaterialsAreNumberedAndRefuseProgramsWithoutTheProjection)
        {
            EXPECT_EQ(renderer.GetMaterialCount(), 2u);
            EXPECT_EQ(straight->order, 0u);
            EXPECT_EQ(opaque->order, 1u);
            EXPECT_EQ(straight->sceneBufferIndex, 0u);
            EXPECT_EQ(straight->viewProjectionIndex, 0u);
            // The vertex-colour program has the scene buffer but no texture:
            // good enough for a material; a program without g_ViewProj is not.
            CaptureSink log;
            ScopedSink scope(log);
            const char* vertexSource = R"(
cbuffer c_Scene : register(b0) { float4x4 g_Other; };
float4 Main(float2 position : POSITION, float2 uv : TEXCOORD0, float4 colour : COLOR0) : SV_POSITION
{ return mul(float4(position, 0.0, 1.0), g_Other) + float4(uv, 0.0, 0.0) * colour.x; }
)";
            core::MemoryStream source(vertexSource, std::strlen(vertexSource));
            const core::Ptr<g3d::IVertexShader> vertex(Device().CreateVertexShader(
                &source, "no projection", g3d::ShaderLanguage::HLSL50,
                [](const core::PathName&) -> core::Ptr<core::Stream> { return nullptr; }));
            const core::Ptr<g3d::IShader> program(Device().CreateShader(vertex.Get(), nullptr));
            g3d::SamplerDescription sampler;
            EXPECT_THROW(renderer.CreateMaterial(program.Get(), 0, sampler), core::InvalidArgument);
            EXPECT_EQ(renderer.GetMaterialCount(), 2u);
            ASSERT_FALSE(log.messages.empty());
            EXPECT_EQ(log.messages.back().text, "cbuf 0 has no variable g_ViewProj");
        }

        TEST_F(Scene, SpritesDrawTheirTexturesTintedAndBlended)
        {
            const Pixels pixels = Draw(8, 4, [&] {
                renderer.Submit(Sprite(red.Get(), 0, 0, 4, 4));
                SpriteSubmission tinted = Sprite(red.Get(), 4, 0, 2, 4);
                tinted.colour = {1, 1, 1, 0.5f};
                renderer.Submit(tinted);
                renderer.Submit(Sprite(halfGreen.Get(), 6, 0, 2, 4));
                renderer.SetMaterial(opaque);
                renderer.Submit(Sprite(halfGreen.Get(), 7, 0, 1, 4));
            });
            EXPECT_EQ(pixels.Rgba(1, 1), (std::vector<int>{255, 0, 0, 255}));
            // Straight alpha: colour times its alpha; alpha one plus one minus source.
            EXPECT_TRUE(Near(pixels.Rgba(4, 1), {188, 0, 0, 128}, 2));
            EXPECT_TRUE(Near(pixels.Rgba(6, 1), {0, 188, 0, 128}, 2));
            // Opaque: drawn over it as it is (later material, later in the sort).
            EXPECT_TRUE(Near(pixels.Rgba(7, 1), {0, 255, 0, 128}, 1));
            EXPECT_EQ(renderer.GetLastSpriteCount(), 4u);
            EXPECT_FALSE(renderer.InScene());
        }

        TEST_F(Scene, SortingGroupsTexturesAndKeepsOrderAmongEquals)
        {
            // Alternating textures, all overlapping: unsorted, the last
            // submitted (blue) would be on top; sorted, the red ones (first
            // texture met) come first and blue draws last.
            const Pixels pixels = Draw(4, 4, [&] {
                for (int i = 0; i < 6; ++i)
                    renderer.Submit(Sprite(i % 2 == 0 ? red.Get() : blue.Get(), 0, 0, 4, 4));
                // Equal keys keep their order: the later red quad is drawn later.
                SpriteSubmission late = Sprite(red.Get(), 0, 0, 2, 2);
                late.colour = {0.5f, 0.5f, 0.5f, 1};
                renderer.Submit(late);
            });
            EXPECT_EQ(renderer.GetDrawCalls(), 2u);
            EXPECT_EQ(pixels.Rgba(3, 3), (std::vector<int>{0, 0, 255, 255}));
            // The tinted red quad came after the plain ones, but blue is later still.
            EXPECT_EQ(pixels.Rgba(0, 0), (std::vector<int>{0, 0, 255, 255}));

            // Layers sort before everything: a red sprite on layer 1 is on top.
            const Pixels layered = Draw(4, 4, [&] {
                renderer.SetLayer(1);
                renderer.Submit(Sprite(red.Get(), 0, 0, 4, 4));
                renderer.SetLayer(0);
                renderer.Submit(Sprite(blue.Get(), 0, 0, 4, 4));
            });
            EXPECT_EQ(layered.Rgba(2, 2), (std::vector<int>{255, 0, 0, 255}));

            // Without sorting, submission order rules and runs split.
            renderer.SetSortSprites(false);
            const Pixels unsorted = Draw(4, 4, [&] {
                for (int i = 0; i < 6; ++i)
                    renderer.Submit(Sprite(i % 2 == 0 ? blue.Get() : red.Get(), 0, 0, 4, 4));
            });
            EXPECT_EQ(renderer.GetDrawCalls(), 6u);
            EXPECT_EQ(unsorted.Rgba(2, 2), (std::vector<int>{255, 0, 0, 255}));
        }

        TEST_F(Scene, SixteenThousandThreeHundredEightyFiveSpritesTakeTwoBatches)
        {
            const Pixels pixels = Draw(128, 129, [&] {
                for (int i = 0; i < 16385; ++i)
                {
                    const int x = i % 128, y = i / 128;
                    renderer.Submit(Sprite(i == 16384 ? blue.Get() : red.Get(), float(x), float(y), 1, 1));
                }
            });
            EXPECT_EQ(renderer.GetVertexBufferMaps(), 2u);
            EXPECT_EQ(renderer.GetDrawCalls(), 2u);
            EXPECT_EQ(renderer.GetLastSpriteCount(), 16385u);
            EXPECT_EQ(pixels.Rgba(127, 127), (std::vector<int>{255, 0, 0, 255}));
            EXPECT_EQ(pixels.Rgba(0, 128), (std::vector<int>{0, 0, 255, 255}));
            EXPECT_EQ(pixels.Rgba(1, 128), (std::vector<int>{0, 0, 0, 0}));
        }

        TEST_F(Scene, ARotatedSpriteKeepsItsCentre)
        {
            const Pixels pixels = Draw(20, 20, [&] {
                SpriteSubmission wide = Sprite(red.Get(), 2, 8, 16, 4);
                wide.angle = QuarterTurn;
                wide.pivot = {0.5f, 0.5f};
                renderer.Submit(wide);
            });
            // Now 4 wide and 16 high about (10, 10).
            EXPECT_EQ(pixels.Rgba(10, 3), (std::vector<int>{255, 0, 0, 255}));
            EXPECT_EQ(pixels.Rgba(9, 16), (std::vector<int>{255, 0, 0, 255}));
            EXPECT_EQ(pixels.Rgba(3, 10), (std::vector<int>{0, 0, 0, 0}));
            EXPECT_EQ(pixels.Rgba(16, 10), (std::vector<int>{0, 0, 0, 0}));
            EXPECT_EQ(pixels.Rgba(12, 10), (std::vector<int>{0, 0, 0, 0}));

            // About its top-left corner, a quarter turn clockwise swings it left of x.
            const Pixels corner = Draw(20, 20, [&] {
                SpriteSubmission bar = Sprite(red.Get(), 10, 2, 8, 2);
                bar.angle = QuarterTurn;
                renderer.Submit(bar);
            });
            EXPECT_EQ(corner.Rgba(9, 6), (std::vector<int>{255, 0, 0, 255}));
            EXPECT_EQ(corner.Rgba(12, 2), (std::vector<int>{0, 0, 0, 0}));
        }

        TEST_F(Scene, AnEmptySceneRecordsNothingAndSubmittingOutsideIsRefused)
        {
            Device().Render([&](g3d::IRenderContext* context) {
                const float viewport[4] = {0, 0, 4, 4};
                renderer.Begin(context, viewport, nullptr);
                EXPECT_TRUE(renderer.InScene());
                renderer.End();
            });
            EXPECT_EQ(renderer.GetDrawCalls(), 0u);
            EXPECT_EQ(renderer.GetVertexBufferMaps(), 0u);
            EXPECT_FALSE(renderer.InScene());
            EXPECT_THROW(renderer.Submit(Sprite(red.Get(), 0, 0, 1, 1)), core::LogicError);
            // Without a material there is nothing to draw with.
            SceneRenderer bare(&Device());
            Device().Render([&](g3d::IRenderContext* context) {
                const float viewport[4] = {0, 0, 4, 4};
                bare.Begin(context, viewport, nullptr);
                EXPECT_THROW(bare.Submit(Sprite(red.Get(), 0, 0, 1, 1)), core::LogicError);
                bare.End();
            });
        }

        TEST_F(Scene, TheProjectionIsTheCanvasOne)
        {
            Draw(300, 150, [] {});
            const float* m = renderer.GetProjection();
            EXPECT_EQ(m[0], 2.0f / 300);
            EXPECT_EQ(m[5], -2.0f / 150);
            EXPECT_EQ(m[12], -1.0f);
            EXPECT_EQ(m[13], 1.0f);
        }
    }
    }
}
