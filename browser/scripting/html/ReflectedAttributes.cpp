// The table-driven reflected content attributes: one generic getter and setter read their row
// from the native function's data word and convert by the row's kind.

#include "browser/scripting/html/HTMLElementBindings.h"

#include "browser/dom/Element.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/components/CustomElements.h"
#include "browser/scripting/dom/ElementAttributes.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace reflection_impl
    {
        // Ties one interface to its block of attribute rows: rows must point at count consecutive
        // entries, since DefineReflectedAttributes walks them by index. The rows have to outlive
        // each accessor made from them, because the accessors keep the row's address and not a
        // copy.
        struct ReflectedInterface
        {
            uint16_t id;
            const ReflectedAttribute* rows;
            uint64_t count;
        };
    }
}

#include "browser/scripting/html/ReflectedAttributeTable.inc"

namespace browser::scripting
{
    namespace reflection_impl
    {
        namespace
        {
            constexpr uint8_t ReflectedAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // Both bounds are 64-bit so they compare directly with a parsed value that may lie far
            // outside 32 bits. LongMaximum is also the upper limit for the unsigned kinds, so
            // their usable range is 0 to 2147483647 and not the full 32 bits.
            constexpr int64_t LongMinimum = -2147483648LL;
            constexpr int64_t LongMaximum = 2147483647LL;

            // Vertical tab is not in the set, so a value that begins with one fails to parse
            // instead of being skipped over.
            bool IsIntegerWhitespace(char c) noexcept
            {
                return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
            }

            // Valid only inside accessors installed by DefineReflectedAttributes, which stores the
            // row's address as the data word. The cast is unchecked, so calling it from a native
            // function with other data would read unrelated memory.
            const ReflectedAttribute& RowOf(const javascript::CallContext& context) noexcept
            {
                return *static_cast<const ReflectedAttribute*>(context.data);
            }

            // The keyword of the list equal to the lowered value, as the list spells it.
            core::StringView MatchKeyword(const char* keywords, core::StringView lowered) noexcept
            {
                // Walks a list separated by single spaces and compares whole words, so "auto" does
                // not match inside "autofocus". The result points into the keyword list and not
                // into the lowered argument, so it stays usable after that string is gone. A view
                // with a null Begin means no match.
                const char* cursor = keywords;
                while (*cursor != '\0')
                {
                    const char* start = cursor;
                    while (*cursor != '\0' && *cursor != ' ')
                        ++cursor;
                    const core::StringView word(start, cursor);
                    if (word == lowered)
                        return word;
                    if (*cursor == ' ')
                        ++cursor;
                }
                return core::StringView();
            }

            // Turns attribute text into the number script sees. Each failure, whether absent,
            // unparsable or out of range, gives the row's default, except that ClampedUnsignedLong
            // pulls a non-negative value to the nearer bound.
            javascript::Value IntegerValue(const ReflectedAttribute& row, core::StringView value)
            {
                int64_t parsed = 0;
                // The null test comes first because an absent attribute has no text to parse. An
                // attribute that is present but empty gets the same default through the failed
                // parse.
                if (value.Begin() == nullptr || !ParseHTMLInteger(value, &parsed))
                    return javascript::Value::Number(row.defaultValue);
                switch (row.kind)
                {
                case ReflectionKind::Long:
                    if (parsed < LongMinimum || parsed > LongMaximum)
                        return javascript::Value::Number(row.defaultValue);
                    break;
                case ReflectionKind::NonNegativeLong:
                case ReflectionKind::UnsignedLong:
                    if (parsed < 0 || parsed > LongMaximum)
                        return javascript::Value::Number(row.defaultValue);
                    break;
                case ReflectionKind::PositiveUnsignedLong:
                    if (parsed < 1 || parsed > LongMaximum)
                        return javascript::Value::Number(row.defaultValue);
                    break;
                default: // ClampedUnsignedLong
                    // Negative input takes the default and is not clamped. With a minimum of 1, a
                    // maximum of 1000 and a default of 1, "0" gives 1 from the minimum, "5000"
                    // gives 1000, and "-3" gives 1 from the default.
                    if (parsed < 0)
                        return javascript::Value::Number(row.defaultValue);
                    if (static_cast<double>(parsed) < row.minimum)
                        return javascript::Value::Number(row.minimum);
                    if (static_cast<double>(parsed) > row.maximum)
                        return javascript::Value::Number(row.maximum);
                    break;
                }
                return javascript::Value::Number(static_cast<double>(parsed));
            }

            void SetDecimal(ScriptEngine& engine, javascript::Runtime* runtime, dom::Element* element,
                            const ReflectedAttribute& row, double number)
            {
                // The text is copied into a native string that lives to the end of the function,
                // so the view handed to the attribute write stays valid throughout.
                const core::String text = javascript::NumberToString(runtime, number)->ToUtf8();
                SetAttributeForScript(engine, element, row.contentName, text.View());
            }
        }
    }

    // Skips leading whitespace, takes one optional sign, then reads digits and ignores whatever
    // follows them: "  +12px" gives 12, while "- 5", "px" and "" fail. On failure out is left
    // untouched, so callers must check the result before using it.
    bool ParseHTMLInteger(core::StringView text, int64_t* out) noexcept
    {
        const char* cursor = text.Begin();
        const char* end = text.End();
        while (cursor != end && reflection_impl::IsIntegerWhitespace(*cursor))
            ++cursor;
        if (cursor == end)
            return false;
        bool negative = false;
        if (*cursor == '+' || *cursor == '-')
        {
            negative = *cursor == '-';
            ++cursor;
        }
        // At least one digit must directly follow the sign. The end test has to come first, as a
        // lone "-" leaves the cursor at the end.
        if (cursor == end || *cursor < '0' || *cursor > '9')
            return false;
        // Past eleven nines the value is out of every range the reflecting kinds accept.
        constexpr int64_t Ceiling = 99999999999LL;
        int64_t value = 0;
        // Digits past the ceiling are still consumed but no longer added. Thirteen nines stop at
        // 999999999999: eleven nines equal the ceiling, so a twelfth digit is let in and the
        // thirteenth is not. The total therefore cannot overflow, negating it is well defined, and
        // it is still outside the 32-bit checks in IntegerValue.
        for (; cursor != end && *cursor >= '0' && *cursor <= '9'; ++cursor)
            if (value <= Ceiling)
                value = value * 10 + (*cursor - '0');
        *out = negative ? -value : value;
        return true;
    }

    void GetReflectedContentAttribute(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace reflection_impl;
        dom::Element* element = UnwrapHTMLElement(*context);
        const ReflectedAttribute& row = RowOf(*context);
        // A null Begin is how an absent attribute is told apart from one that is present and
        // empty. The Boolean, CORSSetting and Enumerated cases depend on that difference.
        const core::StringView value = element->GetAttribute(row.contentName);
        javascript::Runtime* runtime = context->runtime;
        switch (row.kind)
        {
        case ReflectionKind::String:
        case ReflectionKind::StringNullAsEmpty:
            *out = StringValue(runtime, value.Begin() != nullptr ? value : core::StringView());
            return;
        case ReflectionKind::Boolean:
            *out = javascript::Value::Boolean(value.Begin() != nullptr);
            return;
        case ReflectionKind::URL:
        {
            // This kind does its own lookup through GetURLAttribute and ignores the raw value read
            // above.
            const core::String url = GetURLAttribute(*context, element, row.contentName);
            *out = StringValue(runtime, url.View());
            return;
        }
        // An absent attribute is null, and anything present other than "use-credentials" in any
        // letter case reads as "anonymous", including an empty or unknown value.
        case ReflectionKind::CORSSetting:
            if (value.Begin() == nullptr)
                *out = javascript::Value::Null();
            else
                *out = StringValue(runtime, dom::AsciiLowercased(value).View() == core::StringView("use-credentials")
                                                ? "use-credentials"
                                                : "anonymous");
            return;
        case ReflectionKind::Enumerated:
        {
            if (value.Begin() == nullptr)
            {
                *out = StringValue(runtime, row.missingDefault);
                return;
            }
            // Only the attribute's value is lowered, and the match is exact, so the row's keywords
            // must be written in lower case to be found. A hit returns the list's spelling: "LAZY"
            // reads back as "lazy" if the list holds "lazy". With no match, invalidDefault is
            // used, or missingDefault when the row has none.
            const core::String lowered = dom::AsciiLowercased(value);
            const core::StringView keyword = MatchKeyword(row.keywords, lowered.View());
            if (keyword.Begin() != nullptr)
                *out = StringValue(runtime, keyword);
            else
                *out = StringValue(runtime, row.invalidDefault != nullptr ? row.invalidDefault : row.missingDefault);
            return;
        }
        // The integer kinds end up here, and IntegerValue tells them apart by the row's kind.
        default:
            *out = IntegerValue(row, value);
            return;
        }
    }

    void SetReflectedContentAttribute(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace reflection_impl;
        dom::Element* element = UnwrapHTMLElement(*context);
        const ReflectedAttribute& row = RowOf(*context);
        const javascript::Value& value = *context->Argument(0);
        javascript::Runtime* runtime = context->runtime;
        ScriptEngine& engine = EngineOfRuntime(runtime);
        *out = javascript::Value();
        switch (row.kind)
        {
        case ReflectionKind::Boolean:
            // Presence alone carries the value, so true writes an empty attribute and false
            // removes it. Any truthy argument counts, so the string "false" sets the attribute.
            if (javascript::ToBoolean(value))
                SetAttributeForScript(engine, element, row.contentName, core::StringView());
            else
                RemoveAttributeForScript(engine, element, row.contentName);
            return;
        case ReflectionKind::StringNullAsEmpty:
            // Only null becomes the empty string. Undefined leaves the switch and is converted to
            // text like any other value.
            if (value.IsNull())
            {
                SetAttributeForScript(engine, element, row.contentName, core::StringView());
                return;
            }
            break;
        case ReflectionKind::CORSSetting:
            // A nullable string: undefined converts to null as well.
            if (value.IsNullish())
            {
                RemoveAttributeForScript(engine, element, row.contentName);
                return;
            }
            break;
        case ReflectionKind::Long:
            // ToInt32 wraps instead of rejecting, so assigning 4294967295 writes "-1".
            SetDecimal(engine, runtime, element, row, javascript::ToInt32(javascript::ToNumber(runtime, value)));
            return;
        case ReflectionKind::NonNegativeLong:
        {
            // The sign is tested after wrapping, so a large positive argument can be refused too:
            // 2147483648 becomes -2147483648 and throws. The throw must leave the function, since
            // no return separates it from the write below.
            const int32_t number = javascript::ToInt32(javascript::ToNumber(runtime, value));
            if (number < 0)
                ThrowDOMException(runtime, "IndexSizeError",
                                  core::FormatToString("The value provided ({0}) is negative.",
                                                       static_cast<double>(number))
                                      .View());
            SetDecimal(engine, runtime, element, row, number);
            return;
        }
        case ReflectionKind::UnsignedLong:
        case ReflectionKind::ClampedUnsignedLong:
        case ReflectionKind::PositiveUnsignedLong:
        {
            // An unsigned long: the value wraps modulo 2^32 before the range is checked.
            const int64_t number = static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, value)));
            // The zero test also sees wrapped values, so 4294967296 throws just as 0 does.
            if (row.kind == ReflectionKind::PositiveUnsignedLong && number == 0)
                ThrowDOMException(runtime, "IndexSizeError", "The value provided is 0, which is not a legal value.");
            // Values above LongMaximum are replaced by the row's default: -1 wraps to 4294967295
            // and the default is written. Nothing is clamped to the row's minimum or maximum here.
            // A ClampedUnsignedLong row stores 5000 as given, and the getter applies the bounds on
            // reading.
            SetDecimal(engine, runtime, element, row,
                       number > LongMaximum ? row.defaultValue : static_cast<double>(number));
            return;
        }
        // String, URL and Enumerated rows need no special conversion and go on to the plain text
        // write.
        default:
            break;
        }
        // The text is stored as given: keywords are not checked and URLs are not resolved on the
        // way in. That work belongs to the getter, so the content attribute can hold a different
        // string from the one script reads back.
        const Utf8Text text(runtime, value);
        SetAttributeForScript(engine, element, row.contentName, text.View());
    }

    void DefineReflectedAttributes(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace reflection_impl;
        for (const ReflectedInterface& entry : ReflectedInterfaces)
        {
            javascript::Object* prototype = InterfacePrototype(window, entry.id);
            // An interface with no prototype in this window is skipped and the rest are still
            // defined.
            if (prototype == nullptr)
                continue;
            // Every row shares the same two native functions, and only the data word differs. The
            // const_cast is there to fit the data parameter; RowOf restores const, and neither
            // accessor writes to the row. The setter alone goes through WithCEReactions, as only
            // it changes attributes.
            for (uint64_t i = 0; i < entry.count; ++i)
                runtime->DefineNativeAccessor(prototype, entry.rows[i].idlName, &GetReflectedContentAttribute,
                                              &WithCEReactions<&SetReflectedContentAttribute>,
                                              ReflectedAccessorAttributes,
                                              const_cast<ReflectedAttribute*>(&entry.rows[i]));
        }
    }
}
