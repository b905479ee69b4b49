/*
 * Gives script the methods that read and edit the data of text-like nodes, plus splitText,
 * wholeText and normalize. A native function checks its receiver, converts its arguments from left
 * to right, and then reads the node or hands the change to the ScriptEngine, whose refusal becomes
 * an IndexSizeError. Offsets and counts are in UTF-16 units while nodes store a byte encoding, so
 * text is converted on the way in and out. DefineCharacterDataMembers hangs the functions on a
 * window's prototypes.
 */
#include "browser/dom/Document.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/mutation/MutationSteps.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/ranges/Range.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "core/WideString.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <algorithm>

namespace browser::scripting
{
    namespace character_data_members
    {
        namespace
        {
            constexpr uint8_t AccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;

            // Returns the node, not its data, because the engine's editing calls take the node. A
            // node for which CharacterDataOf finds nothing, such as an element, is refused.
            dom::Node* UnwrapCharacterData(const javascript::CallContext& context)
            {
                dom::Node* node = UnwrapNode(context);
                if (CharacterDataOf(node) == nullptr)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return node;
            }

            // Stricter than UnwrapCharacterData: the node type itself must be Text, so another
            // kind of node is refused even if it carries character data.
            dom::Node* UnwrapText(const javascript::CallContext& context)
            {
                dom::Node* node = UnwrapNode(context);
                if (node->nodeType != dom::TextNodeType)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return node;
            }

            // Serves for counts as well as offsets. ToUint32 drops the fraction and wraps modulo
            // 2^32: 1.9 gives 1, NaN gives 0 and -1 gives 4294967295, which is past the end of any
            // shorter data. The conversion can run script, through valueOf for example.
            uint64_t Offset(const javascript::CallContext& context, uint64_t index)
            {
                return static_cast<uint32_t>(
                    javascript::ToUint32(javascript::ToNumber(context.runtime, *context.Argument(index))));
            }

            core::String Data(const javascript::CallContext& context, uint64_t index)
            {
                return CharacterDataText(context.runtime, *context.Argument(index));
            }

            // Marked noreturn so that callers can go on as if the offset were in range, with no
            // return after the call.
            [[noreturn]] void ThrowPastData(javascript::Runtime* runtime, uint64_t offset)
            {
                ThrowDOMException(runtime, "IndexSizeError",
                                  core::FormatToString("The offset {0} is past the end of the data", offset));
            }

            // One path for insert, delete and replace: an insertion passes a count of 0, a
            // deletion passes empty data. A false result from the engine is reported as a bad
            // offset, and the count is not mentioned in the error.
            void ReplaceDataOrThrow(const javascript::CallContext& context, dom::Node* node, uint64_t offset,
                                    uint64_t count, core::StringView data)
            {
                if (!EngineOfRuntime(context.runtime).ReplaceData(node, offset, count, data))
                    ThrowPastData(context.runtime, offset);
            }

            void SubstringDataMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapCharacterData(*context);
                CheckArgumentCount(*context, 2, "substringData", "CharacterData");
                // Both arguments convert, left to right, before the data is measured.
                const uint64_t offset = Offset(*context, 0);
                uint64_t count = Offset(*context, 1);
                // Measured in UTF-16 units because script counts that way: U+00E9 takes two bytes
                // in UTF-8 but is one unit, and U+1F600 takes four bytes but is two units.
                const core::WideString now = core::Utf8ToUtf16(CharacterDataOf(node)->View());
                // An offset equal to the length is allowed and leads to the empty string below.
                if (offset > now.Length())
                    ThrowPastData(context->runtime, offset);
                const uint64_t start = offset;
                // Compares with what is left instead of adding start and count; the check above
                // keeps the subtraction from going below zero. With 5 units, offset 3 and count
                // 10, the count becomes 2.
                if (count > now.Length() - start)
                    count = now.Length() - start;
                if (count == 0)
                {
                    *out = StringValue(context->runtime, core::StringView());
                    return;
                }
                // Built from the UTF-16 units, so that a cut through a surrogate pair keeps its half.
                const javascript::StringRef piece = javascript::PrimitiveString::New(
                    reinterpret_cast<const char16_t*>(now.Data()) + start, count);
                *out = javascript::Value::FromStringRef(piece);
            }

            void AppendDataMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapCharacterData(*context);
                CheckArgumentCount(*context, 1, "appendData", "CharacterData");
                // Converted before the engine is called, since an object's toString can run script
                // and can throw. A throw here leaves the node unchanged.
                const core::String data = Data(*context, 0);
                EngineOfRuntime(context->runtime).AppendData(node, data.View());
                *out = javascript::Value();
            }

            // The offset is converted before the data. Script can observe that order when both
            // arguments are objects.
            void InsertDataMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapCharacterData(*context);
                CheckArgumentCount(*context, 2, "insertData", "CharacterData");
                const uint64_t offset = Offset(*context, 0);
                const core::String data = Data(*context, 1);
                // A count of 0 removes nothing, so the data is placed in front of the unit at the
                // offset.
                ReplaceDataOrThrow(*context, node, offset, 0, data.View());
                *out = javascript::Value();
            }

            void DeleteDataMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapCharacterData(*context);
                CheckArgumentCount(*context, 2, "deleteData", "CharacterData");
                // Left to right, as every operation converts its arguments.
                const uint64_t offset = Offset(*context, 0);
                const uint64_t count = Offset(*context, 1);
                // The empty view puts nothing in place of the removed units.
                ReplaceDataOrThrow(*context, node, offset, count, core::StringView());
                *out = javascript::Value();
            }

            // The general form: all three conversions are finished before the node is touched, so
            // a conversion that throws leaves its data as it was.
            void ReplaceDataMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapCharacterData(*context);
                CheckArgumentCount(*context, 3, "replaceData", "CharacterData");
                const uint64_t offset = Offset(*context, 0);
                const uint64_t count = Offset(*context, 1);
                const core::String data = Data(*context, 2);
                ReplaceDataOrThrow(*context, node, offset, count, data.View());
                *out = javascript::Value();
            }

            void SplitTextMethod(javascript::Value* out, javascript::CallContext* context)
            {
                // Comes first, so a call over the limit ends before a node is made or an argument
                // is converted.
                RefuseNewNodesPastTheLimit(*context);
                dom::Node* node = UnwrapText(*context);
                const uint64_t offset = Offset(*context, 0);
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                dom::Node* made = engine.SplitText(node, offset);
                // The engine answers null when it could not split at the offset; made is
                // dereferenced below, so the throw has to come first.
                if (made == nullptr)
                    ThrowDOMException(context->runtime, "IndexSizeError",
                                      core::FormatToString("The offset {0} is past the end of the text", offset));
                // A split inside a tree leaves the new node with a parent, and its wrapper is
                // obtained as for any tree node. Without a parent, WrapNewNode needs the document,
                // which is looked up through the original node.
                dom::Document* document =
                    made->parent != nullptr ? nullptr : engine.DocumentOfNode(node, CurrentWindowOf(context->runtime));
                *out = made->parent != nullptr ? engine.GetWrapper(made) : engine.WrapNewNode(made, document);
            }

            // Joins the unbroken run of Text siblings around the receiver. For the children "a",
            // "b", a br element and "c", asking at "b" gives "ab".
            void WholeTextGetter(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapText(*context);
                dom::Node* first = node;
                // Goes back to the start of the run first, so the answer is the same whichever
                // node of the run is asked.
                while (first->previousSibling != nullptr && first->previousSibling->nodeType == dom::TextNodeType)
                    first = first->previousSibling;
                core::String text;
                for (dom::Node* step = first; step != nullptr && step->nodeType == dom::TextNodeType;
                     step = step->nextSibling)
                    dom::AppendGrowing(text, static_cast<dom::Text*>(step)->data.View());
                *out = StringValue(context->runtime, text.View());
            }

            // Takes any node, unlike the other members here.
            void NormalizeMethod(javascript::Value* out, javascript::CallContext* context)
            {
                dom::Node* node = UnwrapNode(*context);
                EngineOfRuntime(context->runtime).Normalize(node);
                *out = javascript::Value();
            }
        }
    }

    // Encodes UTF-16 units as UTF-8 in two passes: the first adds up the exact byte count, the
    // second writes. Both use isPair, so they agree on where pairs are.
    core::String CharacterDataFromUnits(const char16_t* begin, const char16_t* end)
    {
        // The test against end stands before the read of p[1], so a high surrogate in last place
        // counts as unpaired and nothing past the range is read.
        const auto isPair = [end](const char16_t* p) {
            return p[0] >= 0xD800 && p[0] <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
        };
        uint64_t count = 0;
        for (const char16_t* p = begin; p < end; ++p)
        {
            if (isPair(p))
            {
                // A pair is one code point of four bytes, and the extra step passes over its
                // second unit.
                count += 4;
                ++p;
            }
            else
                count += *p < 0x80 ? 1 : *p < 0x800 ? 2 : 3;
        }
        core::String result;
        // With the whole size reserved up front, appending the chunks need not grow the string
        // again.
        result.Reserve(count);
        // Written through a chunk on the stack, so that a long text costs a call a chunk, not a unit.
        char chunk[512];
        uint64_t used = 0;
        for (const char16_t* p = begin; p < end; ++p)
        {
            // Four bytes is the longest sequence, so the chunk is emptied once more than 508 of
            // its 512 bytes are used.
            if (used + 4 > sizeof chunk)
            {
                result.AppendView(core::StringView(chunk, chunk + used));
                used = 0;
            }
            if (*p < 0x80)
            {
                // A run of ASCII, a byte a unit.
                const char16_t* stop = p + std::min<uint64_t>(static_cast<uint64_t>(end - p), sizeof chunk - used);
                // Bounded by the input left and the room left in the chunk, whichever is smaller,
                // so the run needs no flush check for each byte.
                for (; p < stop && *p < 0x80; ++p)
                    chunk[used++] = static_cast<char>(*p);
                // The outer loop steps forward again; without this step back it would skip the
                // unit that ended the run.
                --p;
                continue;
            }
            char* bytes = chunk + used;
            uint32_t length = 0;
            const uint32_t unit = *p;
            if (isPair(p))
            {
                // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 is 0x1F600, written as F0 9F 98
                // 80.
                const uint32_t codePoint = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
                bytes[0] = static_cast<char>(0xF0 | (codePoint >> 18));
                bytes[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
                bytes[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
                bytes[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
                length = 4;
                ++p;
            }
            else if (unit < 0x800)
            {
                // U+00E9, for example, becomes C3 A9.
                bytes[0] = static_cast<char>(0xC0 | (unit >> 6));
                bytes[1] = static_cast<char>(0x80 | (unit & 0x3F));
                length = 2;
            }
            else
            {
                // An unpaired surrogate is written as any other unit of its range would be.
                bytes[0] = static_cast<char>(0xE0 | (unit >> 12));
                // A lone D800 comes out as ED A0 80, so it stays distinct and is not turned into a
                // replacement character.
                bytes[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                bytes[2] = static_cast<char>(0x80 | (unit & 0x3F));
                length = 3;
            }
            used += length;
        }
        // Writes what the last, partly filled chunk holds. For an empty range that is nothing.
        result.AppendView(core::StringView(chunk, chunk + used));
        return result;
    }

    core::String CharacterDataText(javascript::Runtime* runtime, const javascript::Value& value)
    {
        // The reference is kept in a local while the raw unit pointers taken from it are read.
        const javascript::StringRef text = javascript::ToString(runtime, value);
        return CharacterDataFromUnits(text->Data(), text->Data() + text->Length());
    }

    // A block is skipped when the window has no prototype for its interface. The number after each
    // function matches the argument count that the CharacterData methods check for.
    void DefineCharacterDataMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace character_data_members;
        if (javascript::Object* data = InterfacePrototype(window, InterfaceId::CharacterData))
        {
            DefineMethod(runtime, data, "substringData", &SubstringDataMethod, 2);
            DefineMethod(runtime, data, "appendData", &AppendDataMethod, 1);
            DefineMethod(runtime, data, "insertData", &InsertDataMethod, 2);
            DefineMethod(runtime, data, "deleteData", &DeleteDataMethod, 2);
            DefineMethod(runtime, data, "replaceData", &ReplaceDataMethod, 3);
        }
        if (javascript::Object* text = InterfacePrototype(window, InterfaceId::Text))
        {
            DefineMethod(runtime, text, "splitText", &SplitTextMethod, 1);
            // The null setter makes wholeText read-only.
            runtime->DefineNativeAccessor(text, "wholeText", &WholeTextGetter, nullptr, AccessorAttributes, nullptr);
        }
        if (javascript::Object* node = InterfacePrototype(window, InterfaceId::Node))
            DefineMethod(runtime, node, "normalize", &WithCEReactions<&NormalizeMethod>, 0);
    }
}
