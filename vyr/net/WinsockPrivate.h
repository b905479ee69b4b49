#pragma once

// Private to the networking layer's .cpp files: the Winsock headers, the
// Registered I/O declarations (the cross compiler's headers lack them; these
// follow the system's documented ABI), the extension-function loaders and the
// one way a failed call is reported.

#include "core/Windows.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include "core/String.h"

#include <cstdint>

namespace vyr::net::rio
{
    using BufferId = struct BufferIdTag*;
    using CompletionQueueHandle = struct CompletionQueueTag*;
    using RequestQueueHandle = struct RequestQueueTag*;

    inline const BufferId InvalidBufferId = reinterpret_cast<BufferId>(static_cast<uintptr_t>(0xFFFFFFFFu));
    inline constexpr ULONG CorruptQueue = 0xFFFFFFFFu;

    inline constexpr DWORD MessageDontNotify = 0x1;
    inline constexpr DWORD MessageDefer = 0x2;
    inline constexpr DWORD MessageWaitAll = 0x4;
    inline constexpr DWORD MessageCommitOnly = 0x8;

    struct Buf
    {
        BufferId bufferId;
        ULONG offset;
        ULONG length;
    };
    static_assert(sizeof(Buf) == 16);

    struct Result
    {
        LONG status;
        ULONG bytesTransferred;
        ULONGLONG socketContext;
        ULONGLONG requestContext;
    };
    static_assert(sizeof(Result) == 24);

    inline constexpr int IocpCompletion = 2;

    struct NotificationCompletion
    {
        int type;
        union
        {
            struct
            {
                HANDLE eventHandle;
                BOOL notifyReset;
            } event;
            struct
            {
                HANDLE iocpHandle;
                PVOID completionKey;
                PVOID overlapped;
            } iocp;
        };
    };

    struct FunctionTable
    {
        DWORD size;
        BOOL(PASCAL* receive)(RequestQueueHandle, Buf*, ULONG, DWORD, PVOID);
        int(PASCAL* receiveEx)(RequestQueueHandle, Buf*, ULONG, Buf*, Buf*, Buf*, Buf*, DWORD, PVOID);
        BOOL(PASCAL* send)(RequestQueueHandle, Buf*, ULONG, DWORD, PVOID);
        BOOL(PASCAL* sendEx)(RequestQueueHandle, Buf*, ULONG, Buf*, Buf*, Buf*, Buf*, DWORD, PVOID);
        void(PASCAL* closeCompletionQueue)(CompletionQueueHandle);
        CompletionQueueHandle(PASCAL* createCompletionQueue)(DWORD, NotificationCompletion*);
        RequestQueueHandle(PASCAL* createRequestQueue)(SOCKET, ULONG, ULONG, ULONG, ULONG, CompletionQueueHandle,
                                                       CompletionQueueHandle, PVOID);
        ULONG(PASCAL* dequeueCompletion)(CompletionQueueHandle, Result*, ULONG);
        void(PASCAL* deregisterBuffer)(BufferId);
        int(PASCAL* notify)(CompletionQueueHandle);
        BufferId(PASCAL* registerBuffer)(PCHAR, DWORD);
        BOOL(PASCAL* resizeCompletionQueue)(CompletionQueueHandle, DWORD);
        BOOL(PASCAL* resizeRequestQueue)(RequestQueueHandle, DWORD, DWORD);
    };
    static_assert(sizeof(FunctionTable) == 112, "the RIO extension table is 112 bytes");

    // SIO_GET_MULTIPLE_EXTENSION_FUNCTION_POINTER and WSAID_MULTIPLE_RIO.
    inline constexpr DWORD GetMultipleExtensionFunctionPointer = 0xC8000024u;
    inline const GUID MultipleRioId = {0x8509e081, 0x96dd, 0x4005, {0xb1, 0x65, 0x9e, 0x2e, 0xe8, 0xc7, 0x9e, 0x3f}};

    // The process's table, loaded once; null where the system has none.
    const FunctionTable* Functions();
}

namespace vyr::net::detail
{
    // The process's ConnectEx, loaded once.
    LPFN_CONNECTEX ConnectExFunction();

    // Logs Format(pattern, code, Winsock name of code) at the ERROR level (when
    // enabled) and raises core::Exception without a message.
    [[noreturn]] void FailWinsock(const char* pattern, uint32_t code);
    // The same with the Win32 name of the code.
    [[noreturn]] void FailWin32(const char* pattern, uint32_t code);
    // Patterns whose first argument is a text (an address) before code and name.
    [[noreturn]] void FailWinsockAt(const char* pattern, core::StringView text, uint32_t code);
}
