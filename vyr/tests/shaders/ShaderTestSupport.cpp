/*
 * Holds the devices the shader tests share and the readback of drawn textures. Both devices are
 * function-local statics made by the first call, so a run that asks for just one doesn't make the
 * other. ReadPixels reads through Graphics(), so its texture has to come from that device and not
 * from TestDevice().
 */
#include "vyr/tests/shaders/ShaderTestSupport.h"

#include "core/Windows.h"

#include <d3d11.h>

#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/graphics/LegacyImage.h"

#include <cstring>

namespace vyr::test
{
    ID3D11Device* TestDevice()
    {
        // Made on first use and kept for the whole run, like the program's own device.
        static ID3D11Device* device = [] {
            ID3D11Device* created = nullptr;
            const HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                     D3D11_SDK_VERSION, &created, nullptr, nullptr);
            // On failure the pointer stays null and is kept, as the initialiser runs once.
            EXPECT_TRUE(SUCCEEDED(result)) << "D3D11CreateDevice failed: " << std::hex << result;
            return created;
        }();
        return device;
    }

    g3d::IGraphics3D& Graphics()
    {
        // Never destroyed: it lives as long as the test program.
        static g3d::IGraphics3D* device = [] {
            g3d::Graphics3DDescription description;
            description.version = 1;
            description.sampleCount = 1;
            description.name = core::String("Veskarind shader tests");
            return static_cast<g3d::IGraphics3D*>(new g3d::d3d11::Graphics3D(description));
        }();
        return *device;
    }

    std::vector<uint8_t> ReadPixels(g3d::ITexture* texture)
    {
        std::vector<uint8_t> pixels;
        Graphics().ReadTexture(texture, [&pixels](vyr::graphics::ImageView* view) {
            const core::Vector2<uint32_t> size = view->Size();
            pixels.resize(size_t(size.x) * size.y * 4);
            // Copied row by row because the view's pitch may exceed width * 4; the result is
            // packed, pixel (x, y) starting at (y * width + x) * 4.
            for (uint32_t y = 0; y < size.y; ++y)
                std::memcpy(pixels.data() + size_t(y) * size.x * 4, view->Data() + y * view->Pitch(), size_t(size.x) * 4);
        });
        return pixels;
    }
}
