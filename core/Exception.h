#pragma once

// The exception family. Every member is the same three words: the virtual
// table, a static kind text and an owned message string (null when the
// exception was made without one; an empty message is not "no message").
// Exceptions are thrown by value and caught by reference; classes exist so
// that catch clauses can select on them and add no state of their own.

#include "core/String.h"

#include <cstdint>
#include <new>

namespace core
{
    class Exception
    {
    public:
        Exception() noexcept : m_kind("Exception"), m_message(nullptr) {}
        explicit Exception(TStringView<UTF8> message) : Exception(KindTag{}, "Exception", message) {}
        Exception(const Exception& other);
        Exception(Exception&& other) noexcept : m_kind(other.m_kind), m_message(other.m_message)
        {
            other.m_message = nullptr;
        }
        Exception& operator=(const Exception& other);
        Exception& operator=(Exception&& other) noexcept;
        virtual ~Exception();

        // "kind: message", or the kind alone when there is no message.
        TString<UTF8> Text() const;
        // The message; the empty view (both pointers null) when there is none.
        TStringView<UTF8> Message() const noexcept;
        bool HasMessage() const noexcept { return m_message != nullptr; }
        const char* Kind() const noexcept { return m_kind; }

    protected:
        struct KindTag
        {
        };
        Exception(KindTag, const char* kind) noexcept : m_kind(kind), m_message(nullptr) {}
        Exception(KindTag, const char* kind, TStringView<UTF8> message);

    private:
        friend class OutOfMemory;

        const char* m_kind;
        TString<UTF8>* m_message;
    };

    // Raises core::InvalidArgument without a message.
    [[noreturn]] void ThrowInvalidArgument();

    // Thrown through an abandoned coroutine to unwind its stack; outside the
    // family and never caught as a core::Exception.
    struct CoroutineAborted
    {
    };
}

// Members of the family, here and in other namespaces, are declared with these
// macros. Each gives its class exactly the constructors its kind allows: none
// public (a base only), without a message, with one, or both; plus the
// protected pair through which derived classes set their own kind.
//   CORE_EXCEPTION_NO_MESSAGE(Name, Base, "Kind")      Name()
//   CORE_EXCEPTION_WITH_MESSAGE(Name, Base, "Kind")    Name() and Name(view)
//   CORE_EXCEPTION_ALWAYS_MESSAGE(Name, Base, "Kind")  Name(view)
//   CORE_EXCEPTION_BASE_ONLY(Name, Base)                made only as a base
#define CORE_EXCEPTION_BASE_ONLY(Name, Base)                                                                          \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
    protected:                                                                                                         \
        Name(KindTag tag, const char* kind) noexcept : Base(tag, kind) {}                                              \
        Name(KindTag tag, const char* kind, ::core::TStringView<::core::UTF8> message) : Base(tag, kind, message) {}   \
    }

#define CORE_EXCEPTION_BODY_(Name, Base)                                                                               \
protected:                                                                                                             \
    Name(KindTag tag, const char* kind) noexcept : Base(tag, kind) {}                                                  \
    Name(KindTag tag, const char* kind, ::core::TStringView<::core::UTF8> message) : Base(tag, kind, message) {}       \
                                                                                                                       \
public:

#define CORE_EXCEPTION_NO_MESSAGE(Name, Base, KindText)                                                               \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
        CORE_EXCEPTION_BODY_(Name, Base)                                                                               \
        Name() noexcept : Base(KindTag{}, KindText) {}                                                                 \
    }

#define CORE_EXCEPTION_WITH_MESSAGE(Name, Base, KindText)                                                             \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
        CORE_EXCEPTION_BODY_(Name, Base)                                                                               \
        Name() noexcept : Base(KindTag{}, KindText) {}                                                                 \
        explicit Name(::core::TStringView<::core::UTF8> message) : Base(KindTag{}, KindText, message) {}               \
    }

#define CORE_EXCEPTION_ALWAYS_MESSAGE(Name, Base, KindText)                                                           \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
        CORE_EXCEPTION_BODY_(Name, Base)                                                                               \
        explicit Name(::core::TStringView<::core::UTF8> message) : Base(KindTag{}, KindText, message) {}               \
    }

namespace core
{
    // Every failed allocation, operator new's among them. Its text is
    // "Exception: OutOfMemory"; making one never allocates. It is a member of
    // the family and a std::bad_alloc too (the one class with a second base,
    // outside the three words): a catch of core::Exception takes it as
    // before, and one catch of std::bad_alloc takes every refusal, also the
    // standard library's own.
    class OutOfMemory : public Exception, public std::bad_alloc
    {
    public:
        OutOfMemory() noexcept;
        const char* what() const noexcept override;
    };

    CORE_EXCEPTION_WITH_MESSAGE(InvalidArgument, Exception, "InvalidArgument");
    CORE_EXCEPTION_NO_MESSAGE(InvalidFormatString, Exception, "InvalidFormatString");
    CORE_EXCEPTION_ALWAYS_MESSAGE(LogicError, Exception, "LogicError");
    CORE_EXCEPTION_BASE_ONLY(InvalidIndex, LogicError);
    CORE_EXCEPTION_NO_MESSAGE(ElementAlreadyExists, InvalidIndex, "ElementAlreadyExists");
    CORE_EXCEPTION_WITH_MESSAGE(ElementDoesNotExist, InvalidIndex, "ElementDoesNotExist");
    CORE_EXCEPTION_NO_MESSAGE(OutOfBounds, InvalidIndex, "OutOfBounds");
    CORE_EXCEPTION_NO_MESSAGE(ResourceLimitExceeded, LogicError, "ResourceLimitExceeded");
    CORE_EXCEPTION_NO_MESSAGE(DivisionByZero, LogicError, "DivisionByZero");
    CORE_EXCEPTION_WITH_MESSAGE(NotImplemented, Exception, "NotImplemented");
    CORE_EXCEPTION_WITH_MESSAGE(FeatureNotSupported, Exception, "FeatureNotSupported");
    CORE_EXCEPTION_NO_MESSAGE(FunctionNotCopyable, InvalidArgument, "FunctionNotCopyable");
    CORE_EXCEPTION_NO_MESSAGE(TimeOutOfBounds, InvalidArgument, "TimeOutOfBounds");
    CORE_EXCEPTION_WITH_MESSAGE(IOException, Exception, "IOException");
    CORE_EXCEPTION_WITH_MESSAGE(FileNotFound, IOException, "FileNotFound");
    CORE_EXCEPTION_NO_MESSAGE(FileAlreadyExists, IOException, "FileAlreadyExists");
    CORE_EXCEPTION_WITH_MESSAGE(PathNotFound, IOException, "PathNotFound");
    CORE_EXCEPTION_NO_MESSAGE(EndOfStream, IOException, "EndOfStream");
    CORE_EXCEPTION_NO_MESSAGE(StreamNotReadable, IOException, "StreamNotReadable");
    CORE_EXCEPTION_NO_MESSAGE(StreamNotWritable, IOException, "StreamNotWritable");
    CORE_EXCEPTION_NO_MESSAGE(StreamNotSeekable, IOException, "StreamNotSeekable");
    CORE_EXCEPTION_NO_MESSAGE(StreamLengthUnknown, IOException, "StreamLengthUnknown");
    CORE_EXCEPTION_NO_MESSAGE(StreamNotTruncateable, IOException, "StreamNotTruncateable");
    CORE_EXCEPTION_NO_MESSAGE(StreamNotAsync, IOException, "StreamNotAsync");
    CORE_EXCEPTION_ALWAYS_MESSAGE(InvalidPath, Exception, "InvalidPath");
    CORE_EXCEPTION_NO_MESSAGE(SystemError, Exception, "SystemError");
    CORE_EXCEPTION_WITH_MESSAGE(WindowsError, SystemError, "WindowsError");
    CORE_EXCEPTION_NO_MESSAGE(ThreadDetached, Exception, "ThreadDetached");
    CORE_EXCEPTION_NO_MESSAGE(EventDestroyed, Exception, "EventDestroyed");

    // A failed call that returned an HRESULT. The code lives only in the
    // message, "{0}: {1} ({2xw8})" (the caller's message, the code's symbolic
    // name, the code); the constructor is defined with the system error texts.
    class WindowsHResult : public SystemError
    {
    public:
        WindowsHResult(int32_t code, TStringView<UTF8> message);

    protected:
        WindowsHResult(KindTag tag, const char* kind, TStringView<UTF8> message) : SystemError(tag, kind, message) {}
    };

    namespace vdf
    {
        CORE_EXCEPTION_WITH_MESSAGE(ParseError, ::core::Exception, "ParseError");
    }

    namespace json
    {
        CORE_EXCEPTION_NO_MESSAGE(ParseError, ::core::Exception, "ParseError");
    }

    namespace deflate
    {
        CORE_EXCEPTION_NO_MESSAGE(Exception, ::core::Exception, "Exception");
        CORE_EXCEPTION_NO_MESSAGE(StreamEnded, Exception, "StreamEnded");
        CORE_EXCEPTION_NO_MESSAGE(BadFormat, Exception, "BadFormat");
        CORE_EXCEPTION_NO_MESSAGE(NeedDictionary, Exception, "NeedDictionary");
    }

    namespace brotli
    {
        CORE_EXCEPTION_BASE_ONLY(Exception, ::core::Exception);
        CORE_EXCEPTION_NO_MESSAGE(StreamEnded, Exception, "StreamEnded");
        CORE_EXCEPTION_WITH_MESSAGE(BadFormat, Exception, "BadFormat");
    }
}
