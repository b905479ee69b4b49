#include "core/Exception.h"

#include <cstring>
#include <new>

namespace core
{
    namespace
    {
        // The message of every core::OutOfMemory: static, shared by all of them
        // and by their copies, so that reporting an exhausted heap never needs it.
        char g_outOfMemoryText[] = "OutOfMemory";

    }

    struct OutOfMemoryMessage
    {
        // Never destroyed: the union's destructor leaves the string alone.
        union Holder
        {
            TString<UTF8> text;
            Holder() noexcept
                : text(TString<UTF8>::StaticTextTag{}, g_outOfMemoryText, sizeof(g_outOfMemoryText) - 1)
            {
            }
            ~Holder() {}
        };

        static TString<UTF8>* Get() noexcept
        {
            static Holder holder;
            return &holder.text;
        }
    };

    namespace
    {
        TString<UTF8>* NewMessage(TStringView<UTF8> text)
        {
            auto* message = new (std::nothrow) TString<UTF8>();
            if (message == nullptr)
                detail::ThrowOutOfMemory();
            try
            {
                message->AssignView(text);
            }
            catch (...)
            {
                delete message;
                throw;
            }
            return message;
        }
    }

    Exception::Exception(KindTag, const char* kind, TStringView<UTF8> message) : m_kind(kind), m_message(nullptr)
    {
        m_message = NewMessage(message);
    }

    Exception::Exception(const Exception& other) : m_kind(other.m_kind), m_message(nullptr)
    {
        if (other.m_message == nullptr)
            return;
        if (other.m_message == OutOfMemoryMessage::Get())
            m_message = other.m_message;
        else
            m_message = NewMessage(other.m_message->View());
    }

    Exception& Exception::operator=(const Exception& other)
    {
        if (this != &other)
        {
            Exception copy(other);
            *this = static_cast<Exception&&>(copy);
        }
        return *this;
    }

    Exception& Exception::operator=(Exception&& other) noexcept
    {
        if (this != &other)
        {
            TString<UTF8>* const old = m_message;
            m_kind = other.m_kind;
            m_message = other.m_message;
            other.m_message = old;
        }
        return *this;
    }

    Exception::~Exception()
    {
        if (m_message != nullptr && m_message != OutOfMemoryMessage::Get())
            delete m_message;
    }

    TString<UTF8> Exception::Text() const
    {
        const TStringView<UTF8> kind(m_kind);
        TString<UTF8> text;
        if (m_message == nullptr)
        {
            text.AssignView(kind);
            return text;
        }
        const TStringView<UTF8> message = m_message->View();
        if (message.Length() > UINT64_MAX - 3 - kind.Length())
            detail::ThrowOutOfMemory();
        text.Reserve(kind.Length() + 2 + message.Length());
        text.AppendView(kind);
        text.AppendView(TStringView<UTF8>(": "));
        text.AppendView(message);
        return text;
    }

    TStringView<UTF8> Exception::Message() const noexcept
    {
        return m_message == nullptr ? TStringView<UTF8>::Empty : m_message->View();
    }

    OutOfMemory::OutOfMemory() noexcept : Exception(KindTag{}, "Exception")
    {
        m_message = OutOfMemoryMessage::Get();
    }

    const char* OutOfMemory::what() const noexcept { return g_outOfMemoryText; }

    void ThrowInvalidArgument()
    {
        throw InvalidArgument();
    }

    namespace detail
    {
        void ThrowOutOfMemory()
        {
            throw OutOfMemory();
        }
    }
}
