/*
 * Turns Windows error numbers into readable text for logs and exception messages. Three switch
 * tables map exact Win32, HRESULT and Winsock codes to names, and FormatMessage asks the system
 * for its own wording of a code. The other functions combine these: HResultText adds hexadecimal
 * digits to a name, Win32FailureText puts number, name and system wording into one line, and the
 * WindowsHResult constructor builds the message it hands to its base class. The caller chooses the
 * table, because a bare number does not tell which family it belongs to. No state is kept between
 * calls.
 */
#include "core/SystemError.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "core/WideString.h"

#include "core/Windows.h"
#include <winsock2.h>

namespace core
{
    // Each case returns the name of the header constant it is written with,
    // so a name always stands for the value Windows' headers give it.
#define CORE_ERROR_NAME_(name)                                                                                         \
    case name:                                                                                                         \
        return #name

    TStringView<UTF8> ErrorNames::Win32(uint32_t code) noexcept
    {
        switch (code)
        {
            // The # operator takes the macro's argument before expansion, so the returned text is
            // the identifier, while the case label expands to its number: code 2 gives
            // "ERROR_FILE_NOT_FOUND". Two constants with the same value cannot both be listed,
            // since duplicate case labels do not compile.
            CORE_ERROR_NAME_(ERROR_FILE_NOT_FOUND);
            CORE_ERROR_NAME_(ERROR_PATH_NOT_FOUND);
            CORE_ERROR_NAME_(ERROR_INVALID_HANDLE);
            CORE_ERROR_NAME_(ERROR_BAD_LENGTH);
            CORE_ERROR_NAME_(ERROR_SHARING_VIOLATION);
            CORE_ERROR_NAME_(ERROR_FILE_EXISTS);
            CORE_ERROR_NAME_(ERROR_INVALID_PARAMETER);
            CORE_ERROR_NAME_(ERROR_BROKEN_PIPE);
            CORE_ERROR_NAME_(ERROR_INSUFFICIENT_BUFFER);
            CORE_ERROR_NAME_(ERROR_INVALID_NAME);
            CORE_ERROR_NAME_(ERROR_NEGATIVE_SEEK);
            CORE_ERROR_NAME_(ERROR_BAD_EXE_FORMAT);
            CORE_ERROR_NAME_(ERROR_NO_DATA);
            // WAIT_TIMEOUT (258) is what a wait function returns, numbered among the error codes,
            // so such a result can be looked up here just like a GetLastError value.
            CORE_ERROR_NAME_(WAIT_TIMEOUT);
            CORE_ERROR_NAME_(ERROR_DIRECTORY);
            CORE_ERROR_NAME_(ERROR_NOT_FOUND);
            CORE_ERROR_NAME_(ERROR_INVALID_USER_BUFFER);
        default:
            return "(unknown error)";
        }
    }

    // Compares the whole signed 32-bit value; failure codes have the top bit set and so arrive as
    // negative numbers. Win32 codes wrapped in an HRESULT are not unwrapped: 0x80070002 gives
    // "(unknown)" although Win32(2) has a name. A wrapped code needs its own case here to be
    // named.
    TStringView<UTF8> ErrorNames::HResult(int32_t code) noexcept
    {
        switch (code)
        {
            // Success codes are listed too, so a call that returned S_FALSE (1) is not shown as
            // unknown.
            CORE_ERROR_NAME_(S_OK);
            CORE_ERROR_NAME_(S_FALSE);
            CORE_ERROR_NAME_(E_NOTIMPL);
            CORE_ERROR_NAME_(E_POINTER);
            CORE_ERROR_NAME_(E_FAIL);
            CORE_ERROR_NAME_(E_UNEXPECTED);
            CORE_ERROR_NAME_(DISP_E_BADINDEX);
            CORE_ERROR_NAME_(REGDB_E_CLASSNOTREG);
            CORE_ERROR_NAME_(MK_E_UNAVAILABLE);
            CORE_ERROR_NAME_(CO_E_NOTINITIALIZED);
            CORE_ERROR_NAME_(E_OUTOFMEMORY);
            CORE_ERROR_NAME_(E_INVALIDARG);
        // The HRESULT forms of two Win32 codes (1223 and 4395), named as the Win32 codes.
        case static_cast<int32_t>(0x800704C7):
            // 1223 is 0x4C7, and the HRESULT form puts 0x8007 above it. The literal is unsigned
            // and too large for int32_t, so without the cast the label would be a narrowing
            // conversion, which does not compile.
            return "ERROR_CANCELLED";
        case static_cast<int32_t>(0x8007112B):
            return "ERROR_REPARSE_POINT_ENCOUNTERED";
            CORE_ERROR_NAME_(DXGI_ERROR_INVALID_CALL);
            CORE_ERROR_NAME_(DXGI_ERROR_NOT_FOUND);
            CORE_ERROR_NAME_(DXGI_ERROR_MORE_DATA);
            CORE_ERROR_NAME_(DXGI_ERROR_UNSUPPORTED);
            CORE_ERROR_NAME_(DXGI_ERROR_DEVICE_REMOVED);
            CORE_ERROR_NAME_(DXGI_ERROR_DEVICE_HUNG);
            CORE_ERROR_NAME_(DXGI_ERROR_DEVICE_RESET);
            CORE_ERROR_NAME_(DXGI_ERROR_WAS_STILL_DRAWING);
            CORE_ERROR_NAME_(DXGI_ERROR_FRAME_STATISTICS_DISJOINT);
            CORE_ERROR_NAME_(DXGI_ERROR_GRAPHICS_VIDPN_SOURCE_IN_USE);
            CORE_ERROR_NAME_(DXGI_ERROR_DRIVER_INTERNAL_ERROR);
            CORE_ERROR_NAME_(DXGI_ERROR_NONEXCLUSIVE);
            CORE_ERROR_NAME_(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
            CORE_ERROR_NAME_(DXGI_ERROR_REMOTE_CLIENT_DISCONNECTED);
            CORE_ERROR_NAME_(DXGI_ERROR_REMOTE_OUTOFMEMORY);
            CORE_ERROR_NAME_(DXGI_ERROR_ACCESS_LOST);
            CORE_ERROR_NAME_(DXGI_ERROR_WAIT_TIMEOUT);
            CORE_ERROR_NAME_(DXGI_ERROR_SESSION_DISCONNECTED);
            CORE_ERROR_NAME_(DXGI_ERROR_RESTRICT_TO_OUTPUT_STALE);
            CORE_ERROR_NAME_(DXGI_ERROR_CANNOT_PROTECT_CONTENT);
            CORE_ERROR_NAME_(DXGI_ERROR_ACCESS_DENIED);
            CORE_ERROR_NAME_(DXGI_ERROR_NAME_ALREADY_EXISTS);
            CORE_ERROR_NAME_(DXGI_ERROR_SDK_COMPONENT_MISSING);
            CORE_ERROR_NAME_(DXGI_ERROR_ALREADY_EXISTS);
            // The low 16 bits repeat between families: DXGI_ERROR_NOT_FOUND is 0x887A0002 and
            // D3D11_ERROR_FILE_NOT_FOUND is 0x887C0002. Only the full code tells them apart.
            CORE_ERROR_NAME_(D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS);
            CORE_ERROR_NAME_(D3D11_ERROR_FILE_NOT_FOUND);
            CORE_ERROR_NAME_(D3D11_ERROR_TOO_MANY_UNIQUE_VIEW_OBJECTS);
            CORE_ERROR_NAME_(D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD);
        default:
            return "(unknown)";
        }
    }

    // Some numbers are shared with Win32 and get their Winsock name here: 6 gives
    // "WSA_INVALID_HANDLE", where Win32 gives "ERROR_INVALID_HANDLE". Use this table for codes
    // that came from a socket call.
    TStringView<UTF8> ErrorNames::Winsock(uint32_t code) noexcept
    {
        switch (code)
        {
            CORE_ERROR_NAME_(WSA_INVALID_HANDLE);
            CORE_ERROR_NAME_(WSA_NOT_ENOUGH_MEMORY);
            CORE_ERROR_NAME_(WSA_INVALID_PARAMETER);
            CORE_ERROR_NAME_(WSA_OPERATION_ABORTED);
            CORE_ERROR_NAME_(WSA_IO_INCOMPLETE);
            CORE_ERROR_NAME_(WSA_IO_PENDING);
            CORE_ERROR_NAME_(WSAEINTR);
            CORE_ERROR_NAME_(WSAEBADF);
            CORE_ERROR_NAME_(WSAEACCES);
            CORE_ERROR_NAME_(WSAEFAULT);
            CORE_ERROR_NAME_(WSAEINVAL);
            CORE_ERROR_NAME_(WSAEMFILE);
            CORE_ERROR_NAME_(WSAEWOULDBLOCK);
            CORE_ERROR_NAME_(WSAEINPROGRESS);
            CORE_ERROR_NAME_(WSAEALREADY);
            CORE_ERROR_NAME_(WSAENOTSOCK);
            CORE_ERROR_NAME_(WSAEDESTADDRREQ);
            CORE_ERROR_NAME_(WSAEMSGSIZE);
            CORE_ERROR_NAME_(WSAEPROTOTYPE);
            CORE_ERROR_NAME_(WSAENOPROTOOPT);
            CORE_ERROR_NAME_(WSAEPROTONOSUPPORT);
            CORE_ERROR_NAME_(WSAESOCKTNOSUPPORT);
            CORE_ERROR_NAME_(WSAEOPNOTSUPP);
            CORE_ERROR_NAME_(WSAEPFNOSUPPORT);
            CORE_ERROR_NAME_(WSAEAFNOSUPPORT);
            CORE_ERROR_NAME_(WSAEADDRINUSE);
            CORE_ERROR_NAME_(WSAEADDRNOTAVAIL);
            CORE_ERROR_NAME_(WSAENETDOWN);
            CORE_ERROR_NAME_(WSAENETUNREACH);
            CORE_ERROR_NAME_(WSAENETRESET);
            CORE_ERROR_NAME_(WSAECONNABORTED);
            CORE_ERROR_NAME_(WSAECONNRESET);
            CORE_ERROR_NAME_(WSAENOBUFS);
            CORE_ERROR_NAME_(WSAEISCONN);
            CORE_ERROR_NAME_(WSAENOTCONN);
            CORE_ERROR_NAME_(WSAESHUTDOWN);
            CORE_ERROR_NAME_(WSAETOOMANYREFS);
            CORE_ERROR_NAME_(WSAETIMEDOUT);
            CORE_ERROR_NAME_(WSAECONNREFUSED);
            CORE_ERROR_NAME_(WSAELOOP);
            CORE_ERROR_NAME_(WSAENAMETOOLONG);
            CORE_ERROR_NAME_(WSAEHOSTDOWN);
            CORE_ERROR_NAME_(WSAEHOSTUNREACH);
            CORE_ERROR_NAME_(WSAENOTEMPTY);
            CORE_ERROR_NAME_(WSAEPROCLIM);
            CORE_ERROR_NAME_(WSAEUSERS);
            CORE_ERROR_NAME_(WSAEDQUOT);
            CORE_ERROR_NAME_(WSAESTALE);
            CORE_ERROR_NAME_(WSAEREMOTE);
            CORE_ERROR_NAME_(WSASYSNOTREADY);
            CORE_ERROR_NAME_(WSAVERNOTSUPPORTED);
            CORE_ERROR_NAME_(WSANOTINITIALISED);
            CORE_ERROR_NAME_(WSAEDISCON);
            CORE_ERROR_NAME_(WSAENOMORE);
            CORE_ERROR_NAME_(WSAECANCELLED);
            CORE_ERROR_NAME_(WSAEINVALIDPROCTABLE);
            CORE_ERROR_NAME_(WSAEINVALIDPROVIDER);
            CORE_ERROR_NAME_(WSAEPROVIDERFAILEDINIT);
            CORE_ERROR_NAME_(WSASYSCALLFAILURE);
            CORE_ERROR_NAME_(WSASERVICE_NOT_FOUND);
            CORE_ERROR_NAME_(WSATYPE_NOT_FOUND);
            // Not a repeat of WSAENOMORE: that is 10102 and this is 10110. The two cancelled codes
            // differ in the same way.
            CORE_ERROR_NAME_(WSA_E_NO_MORE);
            CORE_ERROR_NAME_(WSA_E_CANCELLED);
            CORE_ERROR_NAME_(WSAEREFUSED);
            CORE_ERROR_NAME_(WSAHOST_NOT_FOUND);
            CORE_ERROR_NAME_(WSATRY_AGAIN);
            CORE_ERROR_NAME_(WSANO_RECOVERY);
            // WSANO_ADDRESS has the same value in the headers, so it cannot have a case of its own
            // and is reported under this name.
            CORE_ERROR_NAME_(WSANO_DATA);
            CORE_ERROR_NAME_(WSA_QOS_RECEIVERS);
            CORE_ERROR_NAME_(WSA_QOS_SENDERS);
            CORE_ERROR_NAME_(WSA_QOS_NO_SENDERS);
            CORE_ERROR_NAME_(WSA_QOS_NO_RECEIVERS);
            CORE_ERROR_NAME_(WSA_QOS_REQUEST_CONFIRMED);
            CORE_ERROR_NAME_(WSA_QOS_ADMISSION_FAILURE);
            CORE_ERROR_NAME_(WSA_QOS_POLICY_FAILURE);
            CORE_ERROR_NAME_(WSA_QOS_BAD_STYLE);
            CORE_ERROR_NAME_(WSA_QOS_BAD_OBJECT);
            CORE_ERROR_NAME_(WSA_QOS_TRAFFIC_CTRL_ERROR);
            CORE_ERROR_NAME_(WSA_QOS_GENERIC_ERROR);
            CORE_ERROR_NAME_(WSA_QOS_ESERVICETYPE);
            CORE_ERROR_NAME_(WSA_QOS_EFLOWSPEC);
            CORE_ERROR_NAME_(WSA_QOS_EPROVSPECBUF);
            CORE_ERROR_NAME_(WSA_QOS_EFILTERSTYLE);
            CORE_ERROR_NAME_(WSA_QOS_EFILTERTYPE);
            CORE_ERROR_NAME_(WSA_QOS_EFILTERCOUNT);
            CORE_ERROR_NAME_(WSA_QOS_EOBJLENGTH);
            CORE_ERROR_NAME_(WSA_QOS_EFLOWCOUNT);
        // Spelled as the headers spell it.
        case WSA_QOS_EUNKNOWNPSOBJ:
            return "WSA_QOS_EUNKOWNPSOBJ";
            CORE_ERROR_NAME_(WSA_QOS_EPOLICYOBJ);
            CORE_ERROR_NAME_(WSA_QOS_EFLOWDESC);
            CORE_ERROR_NAME_(WSA_QOS_EPSFLOWSPEC);
            CORE_ERROR_NAME_(WSA_QOS_EPSFILTERSPEC);
            CORE_ERROR_NAME_(WSA_QOS_ESDMODEOBJ);
            CORE_ERROR_NAME_(WSA_QOS_ESHAPERATEOBJ);
            CORE_ERROR_NAME_(WSA_QOS_RESERVED_PETYPE);
        default:
            return "(unknown)";
        }
    }

#undef CORE_ERROR_NAME_

    // Fills a fixed stack buffer and converts the result to UTF-8, so a failed lookup simply ends
    // as an empty string. The system call may change the thread's last error, so callers must have
    // read their code before they come here.
    TString<UTF8> ErrorNames::FormatMessage(uint32_t code)
    {
        // The system's messages may hold inserts such as %1; without
        // arguments to fill them they must be left as they are, or the call
        // would read arguments that were never passed.
        wchar_t buffer[1024];
        // The size counts wchar_t units, not bytes, and the returned length leaves out the
        // terminating null. Language 0 lets the system choose by its own search order, so the
        // wording may differ between machines and should not be compared. A text too long for the
        // buffer makes the call fail with 0.
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      buffer, 1024, nullptr);
        // Keeps the index below inside the buffer whatever length was reported; 0 skips the loop.
        if (length > 1024)
            length = 0;
        // Only the line break that ends the system's messages goes; a message
        // without one keeps all its characters.
        while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r'))
            --length;
        // The end pointer is one past the last character kept. For code 2 in English the system
        // gives "The system cannot find the file specified." and a line break, 44 units, of which
        // 42 remain.
        return Utf16ToUtf8(buffer, buffer + length);
    }

    TString<UTF8> ErrorNames::HResultText(int32_t code)
    {
        // The cast shows the code's bit pattern instead of a negative number: E_FAIL is
        // -2147467259 as int32_t and prints as 80004005. A code without a name still shows its
        // digits.
        return FormatToString("{0} ({1xw8})", HResult(code), static_cast<uint32_t>(code));
    }

    TString<UTF8> Win32FailureText(TStringView<UTF8> call, uint32_t code)
    {
        // The format adds the parentheses, so the call is passed as a bare name. Because
        // FormatMessage drops the closing line break, the last quote stays on the same line; a
        // code without system text gives an empty pair of quotes.
        return FormatToString("{0}() failed, code {1} ({2}), message: \"{3}\"", call, code, ErrorNames::Win32(code),
                              ErrorNames::FormatMessage(code));
    }

    // The whole message is made before the base class is constructed: "Present" with 0x887A0005
    // becomes "Present: DXGI_ERROR_DEVICE_REMOVED (887a0005)". The formatted string is a temporary
    // that lives until the base constructor returns, so the view passed to it is valid only during
    // that call.
    WindowsHResult::WindowsHResult(int32_t code, TStringView<UTF8> message)
        : SystemError(KindTag{}, "WindowsHResult",
                      FormatToString("{0}: {1} ({2xw8})", message, ErrorNames::HResult(code),
                                     static_cast<uint32_t>(code))
                          .View())
    {
    }
}
