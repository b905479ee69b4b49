/*
 * Checks the log line written for a HID device: a label, the device path with its ASCII letters in
 * capitals, and the flags. HidDeviceLine builds it from a buffer, a length and the flags, so it
 * can be fed made-up paths; LogHIDDevices lists the machine's real devices, so only the form of
 * its lines is checked.
 */
#include "vyr/foundation/HidDevices.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hid_devices_tests
{
namespace
{
    namespace detail = vyr::foundation::detail;

    TEST(HidDevices, DevicePathsAreLoggedInCapitals)
    {
        const struct
        {
            std::wstring path;
            uint32_t flags;
            const char* expected;
        } cases[] = {
            {L"\\\\?\\hid#vid_046d&pid_c52b&mi_00#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", 1,
             "HID device: \\\\?\\HID#VID_046D&PID_C52B&MI_00#7&1A2B3C&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}"
             "  flags 1"},
            // Digits, punctuation and letters beyond ASCII stay as they are.
            {L"\\\\?\\hid#caf\u00e9_\u00df\u0127#0123-{}", 5,
             "HID device: \\\\?\\HID#CAF\xC3\xA9_\xC3\x9F\xC4\xA7#0123-{}  flags 5"},
            {L"", 0, "HID device:   flags 0"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.expected, core::test::Std(detail::HidDeviceLine(c.path.data(), c.path.size(), c.flags)));
    }

    TEST(HidDevices, ThePathEndsAtItsFirstNul)
    {
        const wchar_t path[] = L"\\\\?\\hid#a\0junk";
        // The 14 characters are 9 of path, the NUL and "junk"; the line must stop at the NUL.
        EXPECT_EQ("HID device: \\\\?\\HID#A  flags 2", core::test::Std(detail::HidDeviceLine(path, 14, 2)));
        // Nor is more read than the record holds.
        EXPECT_EQ("HID device: \\\\?\\H  flags 2", core::test::Std(detail::HidDeviceLine(path, 5, 2)));
    }

    // Whatever devices the machine has, the listing reports no failure and
    // logs nothing but device lines in capitals.
    TEST(HidDevices, ListingLogsOnlyDevices)
    {
        // Outlives the sink scope below, so the lines can be read after capturing has ended.
        core::test::CaptureSink log;
        {
            core::test::ScopedSink scope(log);
            vyr::foundation::LogHIDDevices();
        }
        for (const std::string& line : log.Lines())
        {
            ASSERT_EQ(0u, line.find("0 HID device: ")) << line;
            // The label "0 HID device: " is 14 characters long. Searching for the flags from the
            // end keeps a path that contains the same text whole.
            const std::string path = line.substr(14, line.rfind("  flags ") - 14);
            for (char c : path)
                EXPECT_FALSE(c >= 'a' && c <= 'z') << line;
        }
    }
}
}
