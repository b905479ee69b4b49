// The monitors of the test display (Xvfb under Wine: one screen at 96 dpi).

#include "vyr/foundation/Monitors.h"

#include "core/Pointer.h"
#include "core/Windows.h"

#include <dxgi.h>

#include <gtest/gtest.h>

namespace monitor_tests
{
namespace
{
    TEST(MonitorTests, ListsTheDisplayWithItsRectangleScaleAndColour)
    {
        const core::Array<vyr::foundation::MonitorInfo> monitors = vyr::foundation::EnumerateMonitors();
        // The system's own count is the reference, so the test does not depend on how many screens
        // the machine has.
        ASSERT_EQ(monitors.Count(), static_cast<uint64_t>(GetSystemMetrics(SM_CMONITORS)));
        ASSERT_GE(monitors.Count(), 1u);
        // The primary monitor has its top left corner at 0,0 of the virtual screen, so this point
        // finds it.
        const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        bool foundPrimary = false;
        for (uint64_t i = 0; i < monitors.Count(); ++i)
        {
            const vyr::foundation::MonitorInfo& info = monitors[i];
            MONITORINFO system{};
            // GetMonitorInfoW fails unless cbSize tells it which structure it was given.
            system.cbSize = sizeof(system);
            ASSERT_TRUE(GetMonitorInfoW(info.monitor, &system));
            EXPECT_EQ(info.left, system.rcMonitor.left);
            EXPECT_EQ(info.top, system.rcMonitor.top);
            // The system gives edges while MonitorInfo holds sizes. A monitor spanning 1920 to
            // 3840 has left 1920 and width 1920.
            EXPECT_EQ(info.width, system.rcMonitor.right - system.rcMonitor.left);
            EXPECT_EQ(info.height, system.rcMonitor.bottom - system.rcMonitor.top);
            EXPECT_GT(info.width, 0);
            EXPECT_GT(info.height, 0);
            EXPECT_TRUE(info.name.IsEmpty());
            UINT dpiX = 0;
            UINT dpiY = 0;
            // The effective DPI the system gives the monitor, over 96.
            using DpiFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
            // GetModuleHandleW does not load the library, so it must already be in the process.
            // The ASSERT stops the test before a null module is used.
            const HMODULE shcore = GetModuleHandleW(L"shcore.dll");
            ASSERT_NE(shcore, nullptr);
            const auto getDpi = reinterpret_cast<DpiFunction>(
                reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
            ASSERT_EQ(getDpi(info.monitor, 0, &dpiX, &dpiY), S_OK);
            // The factor is 1/96 as a float: 96 dpi gives 1.0 and 144 dpi gives 1.5. The
            // comparison is exact, so dividing by 96 on either side could differ in the last bit.
            EXPECT_EQ(info.scale, static_cast<float>(dpiX) * 0.010416667f);
            EXPECT_EQ(info.hdr, 0);
            EXPECT_GE(info.bitsPerColour, 8);
            EXPECT_LE(info.bitsPerColour, 16);
            if (info.monitor == primary)
                foundPrimary = true;
        }
        EXPECT_TRUE(foundPrimary);
    }

    // The handles agree between two calls but the storage does not, so a caller may change its
    // array without affecting the result of another call.
    TEST(MonitorTests, EveryCallGivesAnArrayOfItsOwn)
    {
        core::Array<vyr::foundation::MonitorInfo> first = vyr::foundation::EnumerateMonitors();
        core::Array<vyr::foundation::MonitorInfo> second = vyr::foundation::EnumerateMonitors();
        ASSERT_EQ(first.Count(), second.Count());
        ASSERT_GE(first.Count(), 1u);
        EXPECT_NE(&first[0], &second[0]);
        EXPECT_EQ(first[0].monitor, second[0].monitor);
        EXPECT_EQ(first[0].width, second[0].width);
        // -1 cannot be a real width, so finding it in the second array would mean shared elements.
        first[0].width = -1;
        EXPECT_NE(second[0].width, -1);
    }

    TEST(MonitorTests, AGivenFactoryListsTheSameMonitors)
    {
        core::ComPtr<IDXGIFactory1> factory;
        // The factory is created here and held by the ComPtr until the test ends, so the raw
        // pointer passed below stays valid during the call.
        ASSERT_TRUE(SUCCEEDED(
            CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()))));
        const core::Array<vyr::foundation::MonitorInfo> own = vyr::foundation::EnumerateMonitors();
        const core::Array<vyr::foundation::MonitorInfo> given = vyr::foundation::EnumerateMonitors(factory.Get());
        ASSERT_EQ(given.Count(), own.Count());
        // Elements are compared index by index, so both ways must list the monitors in the same
        // order. The ASSERT on the counts keeps the index within both arrays.
        for (uint64_t i = 0; i < own.Count(); ++i)
        {
            EXPECT_EQ(given[i].monitor, own[i].monitor);
            EXPECT_EQ(given[i].width, own[i].width);
            EXPECT_EQ(given[i].scale, own[i].scale);
            EXPECT_EQ(given[i].bitsPerColour, own[i].bitsPerColour);
            EXPECT_EQ(given[i].hdr, own[i].hdr);
        }
    }
}
}
