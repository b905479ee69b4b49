#include "core/SystemError.h"

#include "core/Exception.h"
#include "core/WideString.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include "core/Windows.h"

#include <string>

namespace system_error_tests
{
namespace
{
    using core::test::Std;
}

TEST(SystemErrorTests, Win32NamesMatchExactCodesOnly)
{
    const struct
    {
        uint32_t code;
        const char* name;
    } cases[] = {
        {2, "ERROR_FILE_NOT_FOUND"},
        {258, "WAIT_TIMEOUT"},
        {1784, "ERROR_INVALID_USER_BUFFER"},
        {0x80070002, "(unknown error)"}, // no masking of an HRESULT form
        {5, "(unknown error)"},          // access denied is not in the table
        {0, "(unknown error)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Std(core::ErrorNames::Win32(c.code)), c.name) << c.code;
}

TEST(SystemErrorTests, HResultNamesMatchExactCodesOnly)
{
    const struct
    {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0x00000000, "S_OK"},
        {0x00000001, "S_FALSE"},
        {0x80004005, "E_FAIL"},
        {0x80070057, "E_INVALIDARG"},
        {0x800704C7, "ERROR_CANCELLED"},
        {0x8007112B, "ERROR_REPARSE_POINT_ENCOUNTERED"},
        {0x887A0001, "DXGI_ERROR_INVALID_CALL"},
        {0x887A0036, "DXGI_ERROR_ALREADY_EXISTS"},
        {0x887C0004, "D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD"},
        {0x80070005, "(unknown)"},
        {0x887A0008, "(unknown)"}, // a gap among the DXGI codes
        {0x000704C7, "(unknown)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Std(core::ErrorNames::HResult(static_cast<int32_t>(c.code))), c.name) << std::hex << c.code;
}

TEST(SystemErrorTests, WinsockNamesMatchExactCodesOnly)
{
    const struct
    {
        uint32_t code;
        const char* name;
    } cases[] = {
        {10054, "WSAECONNRESET"},
        {997, "WSA_IO_PENDING"},
        {6, "WSA_INVALID_HANDLE"},
        {11024, "WSA_QOS_EUNKOWNPSOBJ"},
        {11031, "WSA_QOS_RESERVED_PETYPE"},
        {10000, "(unknown)"},
        {2, "(unknown)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Std(core::ErrorNames::Winsock(c.code)), c.name) << c.code;
}

TEST(SystemErrorTests, SystemMessageLosesOnlyItsLineBreak)
{
    // Compared with the system's own answer, so the test holds whatever the
    // wording of this system is.
    wchar_t raw[1024];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                             0, raw, 1024, nullptr);
    ASSERT_GT(n, 0u);
    while (n > 0 && (raw[n - 1] == L'\r' || raw[n - 1] == L'\n'))
        --n;
    const std::string message = Std(core::ErrorNames::FormatMessage(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(message, Std(core::Utf16ToUtf8(raw, raw + n)));
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.back(), '\n');
    EXPECT_NE(message.back(), '\r');
}

TEST(SystemErrorTests, CodeWithoutSystemMessageGivesTheEmptyText)
{
    EXPECT_TRUE(core::ErrorNames::FormatMessage(0x2FFFFFFF).IsEmpty());
    EXPECT_TRUE(core::ErrorNames::FormatMessage(0xFFFFFFFF).IsEmpty());
}

// Messages with inserts ("%1 is not ...") are read without arguments.
TEST(SystemErrorTests, MessagesWithInsertsAreReadSafely)
{
    for (uint32_t code : {34u, 193u, 1931u})
    {
        const std::string message = Std(core::ErrorNames::FormatMessage(code));
        if (!message.empty())
        {
            EXPECT_NE(message.back(), '\n') << code;
        }
    }
}

TEST(SystemErrorTests, HResultTextNamesTheCodeInEightDigits)
{
    EXPECT_EQ(Std(core::ErrorNames::HResultText(S_FALSE)), "S_FALSE (00000001)");
    EXPECT_EQ(Std(core::ErrorNames::HResultText(E_FAIL)), "E_FAIL (80004005)");
    EXPECT_EQ(Std(core::ErrorNames::HResultText(static_cast<int32_t>(0x887A0004))),
              "DXGI_ERROR_UNSUPPORTED (887a0004)");
    EXPECT_EQ(Std(core::ErrorNames::HResultText(static_cast<int32_t>(0x80070005))), "(unknown) (80070005)");
}

TEST(SystemErrorTests, WindowsHResultNamesItsCodeInItsMessage)
{
    const core::WindowsHResult empty(static_cast<int32_t>(0x80070057), "");
    EXPECT_STREQ(empty.Kind(), "WindowsHResult");
    EXPECT_EQ(Std(empty.Message()), ": E_INVALIDARG (80070057)");
    EXPECT_EQ(Std(empty.Text()), "WindowsHResult: : E_INVALIDARG (80070057)");

    const core::WindowsHResult unsupported(static_cast<int32_t>(0x887A0004), "");
    const std::string message = Std(unsupported.Message());
    EXPECT_EQ(message.substr(0, 2), ": ");
    EXPECT_EQ(message.substr(message.size() - 33), "DXGI_ERROR_UNSUPPORTED (887a0004)");

    try
    {
        throw core::WindowsHResult(static_cast<int32_t>(0x80070005), "CreateSwapChain");
    }
    catch (const core::SystemError& e)
    {
        EXPECT_EQ(Std(e.Text()), "WindowsHResult: CreateSwapChain: (unknown) (80070005)");
    }
}

TEST(SystemErrorTests, WindowsErrorCarriesACopyOfItsMessage)
{
    std::string text = "The specified module could not be found.";
    const core::WindowsError error(core::TStringView<core::UTF8>(text.data(), text.data() + text.size()));
    text[0] = 'X';
    EXPECT_STREQ(error.Kind(), "WindowsError");
    EXPECT_EQ(Std(error.Message()), "The specified module could not be found.");
    EXPECT_FALSE(core::WindowsError().HasMessage());
    EXPECT_STREQ(core::WindowsError().Kind(), "WindowsError");
}

TEST(SystemErrorTests, FailureLineNamesTheCallCodeNameAndMessage)
{
    const std::string expected = "ReadFile() failed, code 2 (ERROR_FILE_NOT_FOUND), message: \"" +
                                 Std(core::ErrorNames::FormatMessage(2)) + "\"";
    EXPECT_EQ(Std(core::Win32FailureText("ReadFile", 2)), expected);
    EXPECT_EQ(Std(core::Win32FailureText("CloseHandle", 0x2FFFFFFF)),
              "CloseHandle() failed, code 805306367 ((unknown error)), message: \"\"");
}
}
