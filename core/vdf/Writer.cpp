#include "core/vdf/Writer.h"

#include "core/Exception.h"
#include "core/NumberText.h"

namespace core::vdf
{
    namespace
    {
        // Texts that the reader would take apart if they stood bare: token
        // ends (whitespace, braces), list and quote starts, a "]" that closes
        // a list, a "}" that closes a section, and comment openers.
        bool NeedsQuotes(TStringView<UTF8> text) noexcept
        {
            for (const char c : text)
            {
                switch (c)
                {
                case ' ':
                case '\t':
                case '\n':
                case '\r':
                case '"':
                case '{':
                case '}':
                case '[':
                case ']':
                    return true;
                default:
                    break;
                }
            }
            return text.Length() >= 2 && text[0] == '/' && (text[1] == '/' || text[1] == '*');
        }

        bool HoldsQuote(TStringView<UTF8> text) noexcept
        {
            for (const char c : text)
                if (c == '"')
                    return true;
            return false;
        }

        // The string reserves exactly what it is asked for; the whole text
        // grows in one string, so room is made in doubling steps.
        void MakeRoom(TString<UTF8>& out, uint64_t more)
        {
            const uint64_t needed = out.Length() + more;
            if (needed >= out.Capacity())
            {
                const uint64_t doubled = out.Capacity() * 2;
                out.Reserve(doubled > needed ? doubled : needed);
            }
        }

        void Put(TString<UTF8>& out, TStringView<UTF8> text)
        {
            MakeRoom(out, text.Length());
            out.AppendView(text);
        }

        void AppendIndent(TString<UTF8>& out, uint32_t depth)
        {
            MakeRoom(out, depth);
            for (uint32_t i = 0; i < depth; ++i)
                out.AppendView("\t");
        }

        void WriteInto(TString<UTF8>& out, const Node& node, uint32_t depth);

        // The opening line(s) have been written by the caller; the body one
        // level deeper and the closing bracket follow.
        void WriteBody(TString<UTF8>& out, const Node& child, uint32_t depth)
        {
            const bool list = child.IsList();
            AppendIndent(out, depth);
            Put(out, list ? "[\n" : "{\n");
            WriteInto(out, child, depth + 1);
            AppendIndent(out, depth);
            Put(out, list ? "]\n" : "}\n");
        }

        void WriteInto(TString<UTF8>& out, const Node& node, uint32_t depth)
        {
            if (node.IsSection())
            {
                for (const auto& entry : node.Children())
                {
                    // The reader refuses an empty key in any form; writing one
                    // would make the whole file unreadable.
                    if (entry.key.IsEmpty())
                        throw InvalidArgument("A configuration key is empty, and an empty key cannot be written.");
                    AppendIndent(out, depth);
                    Put(out, Quote(entry.key));
                    if (entry.value.IsString())
                    {
                        Put(out, " ");
                        Put(out, Quote(entry.value.Text()));
                        Put(out, "\n");
                    }
                    else
                    {
                        Put(out, "\n");
                        WriteBody(out, entry.value, depth);
                    }
                }
            }
            else if (node.IsList())
            {
                for (const Node& item : node.Items())
                {
                    AppendIndent(out, depth);
                    if (item.IsString())
                    {
                        Put(out, Quote(item.Text()));
                        Put(out, "\n");
                    }
                    else
                    {
                        Put(out, "\n");
                        WriteBody(out, item, depth);
                    }
                }
            }
        }
    }

    TString<UTF8> Quote(TStringView<UTF8> text)
    {
        if (text.IsEmpty())
            return TString<UTF8>("\"\"");
        TString<UTF8> escaped = BackslashEscape(text);
        if (!NeedsQuotes(text))
            return escaped;
        // Inside quotes the reader ends the token at a bare double quote.
        if (HoldsQuote(text))
            escaped = escaped.ReplaceAll("\"", "\\\"");
        TString<UTF8> quoted;
        quoted.Reserve(escaped.Length() + 2);
        quoted.AppendView("\"");
        quoted.Append(escaped);
        quoted.AppendView("\"");
        return quoted;
    }

    TString<UTF8> Write(const Node& node, uint32_t depth)
    {
        TString<UTF8> out;
        WriteInto(out, node, depth);
        return out;
    }
}
