// The Direct3D 11 device: creation, adapters, properties and the frame loop.

#include "vyr/tests/g3d/G3DTestSupport.h"

#include "core/WideString.h"
#include "vyr/g3d/d3d11/Direct3D.h"

namespace vyr::g3d::test
{
    namespace device_tests
    {
    namespace
    {
        // The first adapter's identity as DXGI reports it.
        AdapterLuid FirstAdapterLuid()
        {
            // gtest's ASSERT_ macros return without a value, so a function that returns one, as
            // this does, has to check with EXPECT_.
            core::ComPtr<IDXGIFactory1> factory;
            EXPECT_TRUE(SUCCEEDED(
                CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()))));
            core::ComPtr<IDXGIAdapter> adapter;
            // Index 0 is the adapter that DXGI enumerates first. The tests below hold the device's
            // choice and its log lines against this one.
            EXPECT_TRUE(SUCCEEDED(factory->EnumAdapters(0, adapter.ReleaseAndGetAddressOf())));
            DXGI_ADAPTER_DESC description;
            EXPECT_TRUE(SUCCEEDED(adapter->GetDesc(&description)));
            // DXGI splits the 64-bit id into an unsigned low half and a signed high half, and the
            // pair keeps both signs as they are.
            return AdapterLuid{description.AdapterLuid.LowPart, int32_t(description.AdapterLuid.HighPart)};
        }
    }

    TEST(Device, CreationLogsEachAdapterAndTheDirect3D11Point1State)
    {
        // The sink has to be in place before the device is made, because the lines checked here
        // are written while the constructor runs. Each captured line starts with a number: 0 on
        // these reports, 1 on the failures and 2 on the adapter fallback in the tests below.
        CaptureSink log;
        ScopedSink scope(log);
        d3d11::Graphics3D device(OffscreenDescription());
        const AdapterLuid luid = FirstAdapterLuid();
        EXPECT_TRUE(HasLineStarting(log, "0 adapter 0 (id " + std::to_string(luid.Value()) + "): '"));
        // The space after the 1 belongs to the prefix. Without it a line about adapter 10 would
        // match as well.
        EXPECT_FALSE(HasLineStarting(log, "0 adapter 1 "));
        EXPECT_TRUE(HasLine(log, device.Device1() != nullptr ? "0 D3D11.1 is enabled" : "0 D3D11.1 not supported"));
        // The feature level constants grow with the level, so a plain numeric comparison is
        // enough.
        EXPECT_GE(device.FeatureLevel(), uint32_t(D3D_FEATURE_LEVEL_10_0));
        // Rectangle clears go through ClearView, which belongs to the 11.1 interfaces, so the
        // feature implies a Device1. The reverse does not hold: with a Device1 but no feature, the
        // log must say why. With neither, the line checked above already tells the whole story.
        if (device.Supports(Feature::RectangleClears))
        {
            EXPECT_NE(device.Device1(), nullptr);
        }
        else if (device.Device1() != nullptr)
        {
            // The 11.1 interfaces are there but ClearView does nothing (as under Wine).
            EXPECT_TRUE(HasLine(log, "0 D3D11.1 ClearView has no effect here; rectangle clears are not offered"));
        }
        if (RunningUnderWine())
        {
            EXPECT_FALSE(device.Supports(Feature::RectangleClears));
        }
    }

    // Each half has its own sink and its own device, so a line logged by one cannot satisfy or
    // spoil the check of the other.
    TEST(Device, ANamedAdapterIsUsedAndAMissingOneFallsBackToTheFirst)
    {
        const AdapterLuid first = FirstAdapterLuid();
        {
            CaptureSink log;
            ScopedSink scope(log);
            Graphics3DDescription description = OffscreenDescription();
            description.explicitAdapter = true;
            description.adapterLuid = first;
            d3d11::Graphics3D device(description);
            // This is the beginning of the fallback message that the second half expects, so its
            // absence shows that the lookup by id succeeded.
            EXPECT_FALSE(HasLineStarting(log, "2 adapter luid"));
            DXGI_ADAPTER_DESC chosen;
            // ASSERT_ stops the test here, since after a failed GetDesc the description would be
            // read uninitialised.
            ASSERT_TRUE(SUCCEEDED(device.Adapter()->GetDesc(&chosen)));
            EXPECT_EQ(chosen.AdapterLuid.LowPart, first.low);
        }
        {
            CaptureSink log;
            ScopedSink scope(log);
            Graphics3DDescription description = OffscreenDescription();
            description.explicitAdapter = true;
            // The shifted low half stands for an id that no adapter has. It is unsigned, so the
            // addition wraps round instead of overflowing.
            description.adapterLuid = AdapterLuid{first.low + 12345u, first.high};
            d3d11::Graphics3D device(description);
            EXPECT_TRUE(HasLine(log, "2 adapter luid " + std::to_string(description.adapterLuid.Value()) +
                                         " was explicitly specified, but was not found by enumerating adapters. "
                                         "falling back to default adapter."));
            DXGI_ADAPTER_DESC chosen;
            ASSERT_TRUE(SUCCEEDED(device.Adapter()->GetDesc(&chosen)));
            EXPECT_EQ(chosen.AdapterLuid.LowPart, first.low);
        }
    }

    // A sample count of 0 makes the constructor fail. The caller sees a GraphicsException whose
    // message is the text of the inner exception, here "InvalidArgument", and the log gets the
    // same text behind a fixed prefix.
    TEST(Device, CreationFailuresAreLoggedAndWrappedWithTheirText)
    {
        CaptureSink log;
        ScopedSink scope(log);
        Graphics3DDescription description = OffscreenDescription();
        description.sampleCount = 0;
        EXPECT_EQ(ThrownText<GraphicsException>([&] { d3d11::Graphics3D device(description); }),
                  "GraphicsException: InvalidArgument");
        // The whole log is compared, not just one line. The adapter lines of a successful creation
        // must therefore be missing too, which means the refusal comes before they are written.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"1 D3D11 graphics creation failed: InvalidArgument"});
    }

    // Asking for a property through the getter of another type is not an error: the string getter
    // answers with an empty string and the number getters with 0.
    TEST(Device, PropertiesAnswerOnlyTheirOwnType)
    {
        d3d11::Graphics3D& device = Device();
        EXPECT_EQ(device.GetBackend(), 11);
        EXPECT_TRUE(device.Supports(Feature(3)));
        // The failure message prints the code as an int because a uint8_t would be streamed as a
        // character.
        for (uint8_t code : {0, 1, 2, 9, 11})
            EXPECT_TRUE(device.Supports(Feature(code))) << int(code);
        // Codes without support, even one as far out as 200, answer false and do not raise.
        for (uint8_t code : {12, 13, 200})
            EXPECT_FALSE(device.Supports(Feature(code))) << int(code);

        DXGI_ADAPTER_DESC adapter;
        ASSERT_TRUE(SUCCEEDED(device.Adapter()->GetDesc(&adapter)));
        EXPECT_EQ(Std(device.GetString(Property::AdapterName).View()), Std(core::Utf16ToUtf8(adapter.Description).View()));
        // Rules out that the comparison above passed with two empty names.
        EXPECT_FALSE(device.GetString(Property::AdapterName).View().Length() == 0);
        // The memory size is a 64-bit value and is answered only by GetInt64. GetInt gives 0 for
        // it, not a truncated number.
        EXPECT_EQ(device.GetInt64(Property::VideoMemory), uint64_t(adapter.DedicatedVideoMemory));
        EXPECT_TRUE(device.GetString(Property::MaxSampleCount).View().Length() == 0);
        EXPECT_TRUE(device.GetString(Property::VideoMemory).View().Length() == 0);
        EXPECT_EQ(device.GetInt(Property::AdapterName), 0);
        EXPECT_EQ(device.GetInt(Property::VideoMemory), 0);
        EXPECT_EQ(device.GetInt64(Property::AdapterName), 0u);
    }

    TEST(Device, MaxSampleCountNeedsABackBufferFormat)
    {
        // A device without a window has no back-buffer format to ask about.
        CaptureSink log;
        ScopedSink scope(log);
        // The shared device was described without back-buffer formats, so the query ends up
        // mapping format 0 in colour space 0, which the format mapping refuses and logs.
        EXPECT_EQ(ThrownText<core::InvalidArgument>([] { Device().GetInt(Property::MaxSampleCount); }),
                  "InvalidArgument");
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"1 unsupported or invalid texture format 0 cs:0"});

        Graphics3DDescription description = OffscreenDescription();
        description.backBufferFormats.PushBack(TextureFormat::R8G8B8A8);
        d3d11::Graphics3D device(description);
        const int32_t samples = device.GetInt(Property::MaxSampleCount);
        EXPECT_GE(samples, 1);
        EXPECT_LE(samples, 32);
        // Unlike the memory size, the sample count is answered by both number getters, with the
        // same value.
        EXPECT_EQ(device.GetInt64(Property::MaxSampleCount), uint64_t(samples));
        UINT levels = 0;
        // Direct3D reports 0 quality levels for a sample count that the format does not support. A
        // count above 0 therefore confirms the answer independently of the device class.
        ASSERT_TRUE(SUCCEEDED(device.Device()->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
                                                                             UINT(samples), &levels)));
        EXPECT_GT(levels, 0u);
    }

    TEST(Device, AWindowlessDeviceHasNoSwapChainOrDepthBuffer)
    {
        Graphics3DDescription description = OffscreenDescription();
        // A depth format alone creates nothing: without a window there is no depth buffer either.
        description.depthFormats.PushBack(TextureFormat::D24S8);
        d3d11::Graphics3D device(description);
        EXPECT_EQ(device.GetSwapChain(), nullptr);
        EXPECT_EQ(device.GetBackBuffer(), nullptr);
        EXPECT_EQ(device.GetDepthBuffer(), nullptr);
        // Resizing without a window must neither raise nor create a swap chain.
        device.Resize();
        EXPECT_EQ(device.GetSwapChain(), nullptr);
    }

    TEST(Device, FramesAreCountedOnlyWhenTheFunctionReturns)
    {
        // The test needs a device of its own, because each successful Render on the shared one
        // moves its frame number.
        d3d11::Graphics3D device(OffscreenDescription());
        EXPECT_EQ(device.GetFrameNumber(), 1u);
        IRenderContext* seen = nullptr;
        device.Render([&](IRenderContext* context) { seen = context; });
        EXPECT_NE(seen, nullptr);
        EXPECT_EQ(device.GetFrameNumber(), 2u);
        // Render lets the exception through with its type and text unchanged and leaves the count
        // alone: it goes from 1 to 2 after the first call and is still 2 after this one.
        EXPECT_EQ(ThrownText<core::LogicError>(
                      [&] { device.Render([](IRenderContext*) { throw core::LogicError("frame failed"); }); }),
                  "LogicError: frame failed");
        EXPECT_EQ(device.GetFrameNumber(), 2u);
    }

    TEST(Device, DestructionAsksForLiveObjectsWithoutRaising)
    {
        // Without the debug layer the report is refused; the device still goes quietly.
        CaptureSink log;
        ScopedSink scope(log);
        Graphics3DDescription description = OffscreenDescription();
        description.flags = Graphics3DDescription::ReportLiveObjects;
        // The device lives on the heap so that Reset destroys it while the sink is still
        // capturing, before the log is read.
        auto device = core::MakePtr<d3d11::Graphics3D>(description);
        device.Reset();
        const std::string refusal = "1 Live objects cannot be reported without the debug layer: ";
        // The loop accepts both outcomes. With the debug layer there need be no failure line at
        // all; without it the refusal is the only failure line allowed. Just its beginning is
        // compared, as the reason follows the colon.
        for (const std::string& line : log.Lines())
        {
            if (line.compare(0, 2, "1 ") == 0)
            {
                EXPECT_EQ(line.compare(0, refusal.size(), refusal), 0) << line;
            }
        }
    }
    }
}
