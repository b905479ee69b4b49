// Samplers' comparison function and level-of-detail range and bias, and the
// device-removed query of a working device.

#include "vyr/tests/g3d/G3DTestSupport.h"

#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/Texture.h"

namespace vyr::g3d::test
{
    namespace sampler_range_tests
    {
    // Both tests use the shared device. Samplers are made through the public interface and then
    // asked for their Direct3D state, so the checks see what Direct3D holds rather than what was
    // requested.
    TEST(Samplers, ComparisonAndLevelOfDetailRange)
    {
        // One filter serves for minification, magnification and mip levels together, and the last
        // two fields are what Direct3D must report for it.
        struct Case
        {
            FilterMode filter;
            CompareFunction function;
            D3D11_FILTER expectedFilter;
            D3D11_COMPARISON_FUNC expectedFunction;
        };
        const Case cases[] = {
            {FilterMode::Point, CompareFunction::LessEqual, D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
             D3D11_COMPARISON_LESS_EQUAL},
            {FilterMode::Linear, CompareFunction::Greater, D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR,
             D3D11_COMPARISON_GREATER},
            {FilterMode::Linear, CompareFunction::Never, D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR,
             D3D11_COMPARISON_NEVER},
        };
        for (const Case& c : cases)
        {
            SamplerDescription description;
            description.minFilter = description.magFilter = description.mipFilter = c.filter;
            description.comparison = true;
            description.comparisonFunction = c.function;
            // All three numbers have exact float values, so they can be compared below without a
            // tolerance.
            description.minLod = 1.0f;
            description.maxLod = 3.5f;
            description.lodBias = -0.5f;
            core::Ptr<ISampler> sampler(Device().CreateSampler(&description));
            D3D11_SAMPLER_DESC state;
            // The cast is unchecked and relies on the device handing out d3d11::Sampler objects.
            static_cast<d3d11::Sampler*>(sampler.Get())->State()->GetDesc(&state);
            EXPECT_EQ(state.Filter, c.expectedFilter);
            EXPECT_EQ(state.ComparisonFunc, c.expectedFunction);
            EXPECT_EQ(state.MinLOD, 1.0f);
            EXPECT_EQ(state.MaxLOD, 3.5f);
            EXPECT_EQ(state.MipLODBias, -0.5f);
        }

        SamplerDescription badFunction;
        badFunction.comparison = true;
        // The same value 8 is used again below with comparison left off, where creation succeeds.
        // The two cases together show that the flag decides whether the function is looked at.
        badFunction.comparisonFunction = CompareFunction(8);
        EXPECT_EQ(ThrownText<core::InvalidArgument>([&] { Device().CreateSampler(&badFunction); }),
                  "InvalidArgument: invalid sampler comparison");
        // Without comparison the function is not read.
        SamplerDescription plain;
        plain.comparisonFunction = CompareFunction(8);
        EXPECT_NE(core::Ptr<ISampler>(Device().CreateSampler(&plain)).Get(), nullptr);
    }

    TEST(Device, AWorkingDeviceIsNotLost)
    {
        EXPECT_FALSE(Device().IsDeviceLost());
    }
    }
}
