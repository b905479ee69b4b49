/*
 * Checks the exception family's size, texts, kinds, catch behaviour and message ownership. An
 * exception carries a kind and an optional message, and Text() joins them. The tables store their
 * objects as plain core::Exception, so they also prove that kind and message survive the copy to
 * the base class. CaughtAs throws a copy and reports whether a given catch clause takes it, which
 * tests the real base classes instead of the kind string. The last test derives new exceptions
 * with two macros in a namespace outside core.
 */
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace exception_tests
{
using core::StringView;
using namespace core::literals;

namespace
{
    std::string Bytes(StringView view)
    {
        // The length comes from the view, so zero bytes inside the text survive.
        return std::string(view.Begin(), view.Length());
    }

    // True when an exception thrown as Thrown is caught by a catch of Caught.
    template <typename Caught, typename Thrown>
    bool CaughtAs(const Thrown& exception)
    {
        try
        {
            // The thrown copy has the static type Thrown, so the clause is chosen by the type the
            // caller passes in. What doesn't match ends in the catch-all and gives false instead
            // of escaping.
            throw exception;
        }
        catch (const Caught&)
        {
            return true;
        }
        catch (...)
        {
            return false;
        }
    }
}

TEST(Exceptions, RecordIsThreeWords)
{
    // Three 8-byte words. The derived classes checked here add no data of their own, so slicing
    // one to core::Exception, as the tables below do, loses nothing.
    static_assert(sizeof(core::Exception) == 24);
    static_assert(sizeof(core::FileNotFound) == 24);
    static_assert(sizeof(core::WindowsHResult) == 24);
}

TEST(Exceptions, TextIsKindOrKindColonMessage)
{
    struct Case
    {
        core::Exception exception;
        std::string text;
    };
    // An empty message still gets the colon and the space, which sets it apart from no message.
    // The last case has a zero byte in its message: "Exception: " is 11 bytes and the message 3,
    // so the expected string is built with an explicit length of 14.
    const Case cases[] = {
        {core::InvalidArgument(), "InvalidArgument"},
        {core::InvalidArgument("x"), "InvalidArgument: x"},
        {core::InvalidArgument(""), "InvalidArgument: "},
        {core::Exception(), "Exception"},
        {core::Exception("something failed"), "Exception: something failed"},
        {core::LogicError("Can't save a zero-sized image"), "LogicError: Can't save a zero-sized image"},
        {core::Exception("a\0b"_sv), std::string("Exception: a\0b", 14)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Bytes(c.exception.Text()), c.text);
    }
}

TEST(Exceptions, EmptyMessageDiffersFromNoMessage)
{
    const core::FileNotFound none;
    const core::FileNotFound empty("");
    EXPECT_FALSE(none.HasMessage());
    EXPECT_TRUE(empty.HasMessage());
    // No message shows as a view with null pointers, so code that passes Begin() on has to ask
    // HasMessage() first.
    EXPECT_EQ(none.Message().Begin(), nullptr);
    EXPECT_EQ(none.Message().End(), nullptr);
    EXPECT_EQ(empty.Message().Length(), 0u);
    EXPECT_EQ(Bytes(empty.Text()), "FileNotFound: ");
}

TEST(Exceptions, KindsOfTheFamily)
{
    struct Case
    {
        core::Exception exception;
        const char* kind;
    };
    // Kind() leaves out the namespace: the vdf and json errors both read "ParseError", and
    // deflate's base reads "Exception" like the core one. Code that must tell them apart has to
    // catch by type.
    const Case cases[] = {
        {core::InvalidFormatString(), "InvalidFormatString"},
        {core::LogicError("m"), "LogicError"},
        {core::ElementAlreadyExists(), "ElementAlreadyExists"},
        {core::ElementDoesNotExist("Not a child of this node"), "ElementDoesNotExist"},
        {core::OutOfBounds(), "OutOfBounds"},
        {core::ResourceLimitExceeded(), "ResourceLimitExceeded"},
        {core::DivisionByZero(), "DivisionByZero"},
        {core::NotImplemented(), "NotImplemented"},
        {core::FeatureNotSupported(), "FeatureNotSupported"},
        {core::FunctionNotCopyable(), "FunctionNotCopyable"},
        {core::TimeOutOfBounds(), "TimeOutOfBounds"},
        {core::IOException(), "IOException"},
        {core::FileNotFound(), "FileNotFound"},
        {core::FileAlreadyExists(), "FileAlreadyExists"},
        {core::PathNotFound(), "PathNotFound"},
        {core::EndOfStream(), "EndOfStream"},
        {core::StreamNotReadable(), "StreamNotReadable"},
        {core::StreamNotWritable(), "StreamNotWritable"},
        {core::StreamNotSeekable(), "StreamNotSeekable"},
        {core::StreamLengthUnknown(), "StreamLengthUnknown"},
        {core::StreamNotTruncateable(), "StreamNotTruncateable"},
        {core::StreamNotAsync(), "StreamNotAsync"},
        {core::InvalidPath("Attempted to traverse past root of an absolute path with .."), "InvalidPath"},
        {core::SystemError(), "SystemError"},
        {core::WindowsError(), "WindowsError"},
        {core::ThreadDetached(), "ThreadDetached"},
        {core::EventDestroyed(), "EventDestroyed"},
        {core::vdf::ParseError(), "ParseError"},
        {core::json::ParseError(), "ParseError"},
        {core::deflate::Exception(), "Exception"},
        {core::deflate::StreamEnded(), "StreamEnded"},
        {core::deflate::BadFormat(), "BadFormat"},
        {core::deflate::NeedDictionary(), "NeedDictionary"},
        {core::brotli::StreamEnded(), "StreamEnded"},
        {core::brotli::BadFormat("bad"), "BadFormat"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.exception.Kind(), c.kind);
}

TEST(Exceptions, OutOfMemoryIsAnExceptionWithAFixedMessage)
{
    const core::OutOfMemory oom;
    // The kind is the base's, not the class's own name; that name is the message instead.
    EXPECT_STREQ(oom.Kind(), "Exception");
    EXPECT_EQ(Bytes(oom.Message()), "OutOfMemory");
    EXPECT_EQ(Bytes(oom.Text()), "Exception: OutOfMemory");
    EXPECT_TRUE(CaughtAs<core::Exception>(oom));
    // One catch of std::bad_alloc takes it beside the standard library's refusals.
    EXPECT_TRUE(CaughtAs<std::bad_alloc>(oom));
    // what() gives the message alone, without the kind that Text() puts before it.
    EXPECT_STREQ(oom.what(), "OutOfMemory");

    // Copies share nothing that their destruction could take from the original.
    {
        const core::OutOfMemory copy(oom);
        EXPECT_EQ(Bytes(copy.Text()), "Exception: OutOfMemory");
    }
    EXPECT_EQ(Bytes(oom.Text()), "Exception: OutOfMemory");
}

TEST(Exceptions, CatchClausesSelectOnTheBases)
{
    EXPECT_TRUE(CaughtAs<core::InvalidIndex>(core::ElementAlreadyExists()));
    EXPECT_TRUE(CaughtAs<core::LogicError>(core::ElementAlreadyExists()));
    EXPECT_TRUE(CaughtAs<core::Exception>(core::ElementAlreadyExists()));
    EXPECT_TRUE(CaughtAs<core::IOException>(core::FileNotFound("a.txt")));
    EXPECT_TRUE(CaughtAs<core::InvalidArgument>(core::TimeOutOfBounds()));
    EXPECT_TRUE(CaughtAs<core::InvalidArgument>(core::FunctionNotCopyable()));
    EXPECT_TRUE(CaughtAs<core::SystemError>(core::WindowsError("Access is denied.")));
    static_assert(std::is_base_of_v<core::SystemError, core::WindowsHResult>);

    EXPECT_FALSE(CaughtAs<core::IOException>(core::InvalidArgument()));
    EXPECT_FALSE(CaughtAs<core::InvalidIndex>(core::ResourceLimitExceeded()));
    // CoroutineAborted stands outside the family, so a handler for core::Exception doesn't stop
    // it.
    EXPECT_FALSE(CaughtAs<core::Exception>(core::CoroutineAborted()));
}

TEST(Exceptions, SameKindInTwoNamespacesIsCaughtSeparately)
{
    const core::deflate::StreamEnded deflateEnd;
    const core::brotli::StreamEnded brotliEnd;
    // The kinds are equal strings, so only the types separate the two: a handler for one codec's
    // base lets the other's exception pass.
    EXPECT_STREQ(deflateEnd.Kind(), brotliEnd.Kind());
    EXPECT_TRUE(CaughtAs<core::deflate::Exception>(deflateEnd));
    EXPECT_FALSE(CaughtAs<core::brotli::Exception>(deflateEnd));
    EXPECT_TRUE(CaughtAs<core::brotli::Exception>(brotliEnd));
    EXPECT_FALSE(CaughtAs<core::deflate::Exception>(brotliEnd));
}

TEST(Exceptions, CopiesOwnTheirMessages)
{
    const core::IOException original("the disk is full");
    {
        const core::IOException copy(original);
        // Different addresses prove that the copy has its own buffer; the check after the block
        // shows that destroying the copy left the original's text intact.
        EXPECT_NE(copy.Message().Begin(), original.Message().Begin());
        EXPECT_EQ(Bytes(copy.Text()), "IOException: the disk is full");
    }
    EXPECT_EQ(Bytes(original.Message()), "the disk is full");

    core::Exception assigned("old");
    // Assigning through the base takes over the kind as well as the message: an object made as
    // "Exception" reads as "IOException" afterwards.
    assigned = original;
    EXPECT_EQ(Bytes(assigned.Text()), "IOException: the disk is full");
    EXPECT_EQ(Bytes(original.Message()), "the disk is full");
}

TEST(Exceptions, MovingTakesTheMessage)
{
    core::PathNotFound source("C:\\missing");
    // The address is noted before the move. Finding it again in the target proves that the buffer
    // was handed over, not copied; the source keeps its kind but has no message.
    const char* text = source.Message().Begin();
    const core::PathNotFound target(std::move(source));
    EXPECT_EQ(target.Message().Begin(), text);
    EXPECT_FALSE(source.HasMessage());
    EXPECT_EQ(Bytes(source.Text()), "PathNotFound");
}

TEST(Exceptions, ThrowInvalidArgumentHasNoMessage)
{
    try
    {
        core::ThrowInvalidArgument();
        FAIL() << "nothing raised";
    }
    catch (const core::InvalidArgument& e)
    {
        EXPECT_FALSE(e.HasMessage());
        EXPECT_EQ(Bytes(e.Text()), "InvalidArgument");
    }
}

namespace outside
{
    // The kind is passed as text, and the base may itself be a class made by these macros, as in
    // the next line. The leading :: makes core resolve from the global namespace.
    CORE_EXCEPTION_WITH_MESSAGE(GraphicsException, ::core::Exception, "GraphicsException");
    CORE_EXCEPTION_NO_MESSAGE(DeviceLost, GraphicsException, "DeviceLost");
}

TEST(Exceptions, OtherNamespacesDeriveTheirOwnMembers)
{
    EXPECT_EQ(Bytes(outside::GraphicsException("no adapter").Text()), "GraphicsException: no adapter");
    EXPECT_EQ(Bytes(outside::DeviceLost().Text()), "DeviceLost");
    // DeviceLost lies two levels below core::Exception, and handlers at both levels take it.
    EXPECT_TRUE(CaughtAs<outside::GraphicsException>(outside::DeviceLost()));
    EXPECT_TRUE(CaughtAs<core::Exception>(outside::DeviceLost()));
}
}
