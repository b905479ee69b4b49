// The console namespace: every method turns its arguments into one line of text, indented by the
// open groups, and hands it with a level to the engine's console. Counters, timers and the group
// depth live in the window record.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/window/ConsoleMessage.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstdlib>

namespace browser::scripting
{
    namespace
    {
        using ConsoleLevel = uint8_t;

        // The bytes of the view from start, count of them (to the end when more).
        core::StringView Bytes(core::StringView text, uint64_t start, uint64_t count = UINT64_MAX) noexcept
        {
            // A start past the end is pulled back to the end first, so the subtraction below
            // cannot wrap below zero: from "abc", start 5 becomes 3 and the result is empty.
            if (start > text.Length())
                start = text.Length();
            // The count is compared with what is left rather than added to start, because the
            // default count of UINT64_MAX would overflow in a sum.
            if (count > text.Length() - start)
                count = text.Length() - start;
            return core::StringView::FromPointerAndLength(text.Data() + start, count);
        }

        // Besides the space, the codes 9 to 13 are tab, line feed, vertical tab, form feed and
        // carriage return.
        bool IsNumberSpace(char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

        // The number a %d or %i directive shows: parseInt with radix 10 of the text.
        double ParseIntegerPrefix(core::StringView text) noexcept
        {
            uint64_t i = 0;
            while (i < text.Length() && IsNumberSpace(text[i]))
                ++i;
            double sign = 1;
            // A sign is consumed whichever it is, and only a minus changes the result. For "-12px"
            // the sign becomes -1, the loop below collects 12 and stops at the "p", and the result
            // is -12.
            if (i < text.Length() && (text[i] == '+' || text[i] == '-'))
                sign = text[i++] == '-' ? -1 : 1;
            double value = 0;
            // Tells a real zero from a text without digits: "0" gives 0, while "px", a lone "-"
            // and blank text leave this false and give NaN.
            bool any = false;
            // Summing in a double means that a very long run of digits loses precision instead of
            // overflowing an integer.
            for (; i < text.Length() && text[i] >= '0' && text[i] <= '9'; ++i, any = true)
                value = value * 10 + (text[i] - '0');
            return any ? sign * value : NAN;
        }

        // The number a %f directive shows: parseFloat of the text (its longest decimal prefix).
        double ParseFloatPrefix(core::StringView text)
        {
            uint64_t i = 0;
            while (i < text.Length() && IsNumberSpace(text[i]))
                ++i;
            // Marks the place before the sign, so that the slice handed to strtod at the end still
            // carries it.
            const uint64_t start = i;
            if (i < text.Length() && (text[i] == '+' || text[i] == '-'))
                ++i;
            // Bytes clamps, so a shorter text compares unequal instead of being read past its end.
            // A match also proves that text[start] exists, and it is the sign if there was one.
            if (Bytes(text, i, 8) == core::StringView("Infinity"))
                return text[start] == '-' ? -INFINITY : INFINITY;
            uint64_t digits = 0;
            for (; i < text.Length() && text[i] >= '0' && text[i] <= '9'; ++i)
                ++digits;
            // Digits on both sides of the point go into one total, so ".5" and "5." are both
            // numbers while a lone "." has none and becomes NaN.
            if (i < text.Length() && text[i] == '.')
                for (++i; i < text.Length() && text[i] >= '0' && text[i] <= '9'; ++i)
                    ++digits;
            if (digits == 0)
                return NAN;
            if (i < text.Length() && (text[i] == 'e' || text[i] == 'E'))
            {
                // The exponent is scanned with a cursor of its own, and i moves only once a digit
                // has followed. "1.5e3px" therefore yields the prefix "1.5e3", or 1500, while
                // "2e+" falls back to "2".
                uint64_t e = i + 1;
                if (e < text.Length() && (text[e] == '+' || text[e] == '-'))
                    ++e;
                if (e < text.Length() && text[e] >= '0' && text[e] <= '9')
                {
                    while (e < text.Length() && text[e] >= '0' && text[e] <= '9')
                        ++e;
                    i = e;
                }
            }
            // strtod takes no length, so it gets a copy that ends where the scan ended. The scan
            // also keeps out forms that strtod accepts but parseFloat does not: "0x10" is cut to
            // "0" instead of being read as hexadecimal 16.
            const core::String prefix(Bytes(text, start, i - start));
            return std::strtod(prefix.Data(), nullptr);
        }

        core::String NumberText(javascript::Runtime* runtime, double number)
        {
            return javascript::NumberToString(runtime, number)->ToUtf8();
        }

        core::String OneLine(javascript::Runtime* runtime, const javascript::Value& value)
        {
            return javascript::DescribeValue(runtime, value);
        }

        // The Console standard's formatter and printer in one pass over the arguments.
        core::String Format(javascript::Runtime* runtime, const javascript::Value* arguments, uint64_t count)
        {
            core::String line;
            // Index of the first argument not yet shown. It stays 0 when there is no format
            // string, and the closing loop then prints every argument.
            uint64_t next = 0;
            // A string on its own is not a format: without a second argument there is nothing to
            // substitute, so it goes to the closing loop and its directives are not read.
            if (count >= 2 && arguments[0].IsString())
            {
                const core::String format = arguments[0].AsString()->ToUtf8();
                const core::StringView text = format.View();
                next = 1;
                // Start of the format text not yet moved to the line. Text is copied in stretches,
                // when a directive is replaced and once more after the loop.
                uint64_t copied = 0;
                // The scan stops when the arguments run out, so surplus directives stay as
                // written: "%s %s" with just "a" gives "a %s". The i + 1 test keeps a "%" in last
                // place from reading past the end.
                for (uint64_t i = 0; next < count && i + 1 < text.Length(); ++i)
                {
                    if (text[i] != '%')
                        continue;
                    const char directive = text[i + 1];
                    const javascript::Value& argument = arguments[next];
                    core::String replacement;
                    switch (directive)
                    {
                        case 'o':
                        case 'O':
                            replacement = OneLine(runtime, argument);
                            break;
                        // Uses up its argument, a style, and shows nothing: the replacement stays
                        // empty, yet the code after the switch still steps over both the directive
                        // and the argument.
                        case 'c':
                            break;
                        case 'd':
                        case 'i':
                        case 'f':
                        {
                            double number = NAN;
                            // ToString throws a TypeError for a symbol, so a symbol skips the
                            // conversion and is shown as NaN.
                            if (!argument.IsSymbol())
                            {
                                // The number is parsed from the argument's text, so %d shows 3.9
                                // as 3 and "42px" as 42. For an object this conversion can run the
                                // page's own toString, which may throw or call the console again;
                                // the line being built is local and has not been sent yet.
                                const core::String argumentText = javascript::ToString(runtime, argument)->ToUtf8();
                                number = directive == 'f' ? ParseFloatPrefix(argumentText.View())
                                                          : ParseIntegerPrefix(argumentText.View());
                            }
                            replacement = NumberText(runtime, number);
                            break;
                        }
                        case 's':
                            // A symbol is described instead of converted, since ToString would
                            // throw for it.
                            replacement = argument.IsSymbol() ? OneLine(runtime, argument)
                                                              : javascript::ToString(runtime, argument)->ToUtf8();
                            break;
                        default:
                            // An unknown letter, as in "%x", consumes no argument. This continues
                            // the for loop, skipping the copying below, so the two characters
                            // remain part of the pending text.
                            continue;
                    }
                    // Example with "a%sb" and "X": at i = 1 this adds "a", then "X" follows and
                    // copied becomes 3. The append after the loop adds the "b", giving "aXb".
                    line.AppendView(Bytes(text, copied, i - copied));
                    line.Append(replacement);
                    copied = i + 2;
                    ++next;
                    // Steps onto the directive's letter, and the loop's own increment then moves
                    // past it, so i lines up with copied again.
                    ++i;
                }
                line.AppendView(Bytes(text, copied));
            }
            for (; next < count; ++next)
            {
                // The space separates an argument from what precedes it. Only argument 0, which
                // gets here when no format was used, starts the line without one.
                if (next != 0)
                    line.AppendView(" ");
                line.Append(OneLine(runtime, arguments[next]));
            }
            return line;
        }

        void Emit(const javascript::CallContext& context, ConsoleLevel level, core::StringView text)
        {
            // The indentation belongs to the current window, so each window has its own group
            // depth. It is read here, after the caller has built its text, and so includes groups
            // opened by script that ran during that work.
            ScriptWindow& window = CurrentWindowOrThrow(context);
            core::String line;
            // Two spaces for each open group, put once before the text: line breaks inside the
            // text get no indentation of their own.
            for (int32_t i = 0; i < window.consoleGroupDepth; ++i)
                line.AppendView("  ");
            line.AppendView(text);
            EngineOfRuntime(context.runtime).LogFromScript(level, line.View());
        }

        // The label of count, time and their kin: the first argument as text, else "default".
        core::String Label(const javascript::CallContext& context)
        {
            const javascript::Value& first = *context.Argument(0);
            // An explicit undefined selects the default label too, but null does not: it becomes
            // the label "null".
            if (first.IsUndefined())
                return core::String("default");
            // May run script and may throw, for instance for a symbol. The callers fetch the label
            // before they look into the window's counters or timers, so no pointer into those
            // lists is held across it.
            return javascript::ToString(context.runtime, first)->ToUtf8();
        }

        void LogWith(javascript::Value* out, javascript::CallContext* context, ConsoleLevel level)
        {
            *out = javascript::Value();
            // A call without arguments logs nothing, not even an empty line; trace and group print
            // their own name instead.
            if (context->count == 0)
                return;
            const core::String line = Format(context->runtime, context->arguments, context->count);
            Emit(*context, level, line.View());
        }

        // Serves log, debug, info and dirxml alike, so these four arrive at the engine with the
        // same level.
        void LogMethod(javascript::Value* out, javascript::CallContext* context)
        {
            LogWith(out, context, ConsoleMessageKind::Plain);
        }

        void WarnMethod(javascript::Value* out, javascript::CallContext* context)
        {
            LogWith(out, context, ConsoleMessageKind::Warning);
        }

        void ErrorMethod(javascript::Value* out, javascript::CallContext* context)
        {
            LogWith(out, context, ConsoleMessageKind::Error);
        }

        // table and dir: the first argument's one-line text only.
        void FirstArgumentMethod(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            if (context->count == 0)
                return;
            // Goes around Format, so a string argument's % directives are not acted on.
            const core::String line = OneLine(context->runtime, context->arguments[0]);
            Emit(*context, ConsoleMessageKind::Plain, line.View());
        }

        void TraceMethod(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            const core::String line = context->count == 0 ? core::String("console.trace")
                                                          : Format(context->runtime, context->arguments, context->count);
            Emit(*context, ConsoleMessageKind::Plain, line.View());
        }

        void AssertMethod(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            // A condition that holds ends the call before any other argument is converted, so a
            // passing assert runs none of the page's toString methods.
            if (javascript::ToBoolean(*context->Argument(0)))
                return;
            javascript::Runtime* runtime = context->runtime;
            // The arguments without the condition, in a list of their own because the prefix has
            // to be joined to them before formatting.
            core::Array<javascript::Value> data;
            for (uint64_t i = 1; i < context->count; ++i)
                data.PushBack(context->arguments[i]);
            const javascript::Value prefix = StringValue(runtime, "Assertion failed");
            // Three cases: no data leaves the prefix alone; a leading string is merged with it;
            // any other value is pushed back by it. In the last case the prefix becomes Format's
            // first string, so assert(false, 5, 6) reads "Assertion failed 5 6".
            if (data.IsEmpty())
                data.PushBack(prefix);
            else if (data[0].IsString())
            {
                // Merging keeps the page's string in first place, where Format looks for
                // directives: assert(false, "n is %d", 3) gives "Assertion failed: n is 3".
                core::String first("Assertion failed: ");
                first.Append(data[0].AsString()->ToUtf8());
                data[0] = StringValue(runtime, first.View());
            }
            else
                data.Insert(0, prefix);
            const core::String line = Format(runtime, data.Data(), data.Count());
            Emit(*context, ConsoleMessageKind::Error, line.View());
        }

        void ClearMethod(javascript::Value* out, javascript::CallContext* context)
        {
            // Only the indentation is reset here; counters and running timers keep their values.
            CurrentWindowOrThrow(*context).consoleGroupDepth = 0;
            *out = javascript::Value();
        }

        void CountMethod(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            const core::String label = Label(*context);
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            ScriptWindow::ConsoleCounter* counter = nullptr;
            for (ScriptWindow::ConsoleCounter& listed : window.consoleCounters)
                if (listed.label.View() == label.View())
                    counter = &listed;
            if (counter == nullptr)
            {
                // A new counter starts at 0 because the shared increment below raises it, so the
                // first call prints "default: 1".
                window.consoleCounters.PushBack(ScriptWindow::ConsoleCounter{label, 0});
                // The pointer is taken after the insertion, since growing the list can move its
                // elements.
                counter = &window.consoleCounters[window.consoleCounters.Count() - 1];
            }
            counter->total += 1;
            const core::String line = core::FormatToString("{0}: {1}", label.View(),
                                                           NumberText(context->runtime, counter->total).View());
            Emit(*context, ConsoleMessageKind::Plain, line.View());
        }

        void CountResetMethod(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            const core::String label = Label(*context);
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            for (ScriptWindow::ConsoleCounter& listed : window.consoleCounters)
                if (listed.label.View() == label.View())
                {
                    // The counter is zeroed, not removed. The next count prints 1, and a second
                    // reset finds the label again and gives no warning.
                    listed.total = 0;
                    return;
                }
            Emit(*context, ConsoleMessageKind::Warning,
                 core::FormatToString("Count for '{0}' does not exist", label.View()).View());
        }

        void GroupMethod(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            const core::String line = context->count == 0 ? core::String("console.group")
                                                          : Format(context->runtime, context->arguments, context->count);
            // The heading is printed before the depth grows, so it stands at the outer level and
            // only what follows is indented. If formatting throws, the depth is left unchanged.
            Emit(*context, ConsoleMessageKind::Plain, line.View());
            ++CurrentWindowOrThrow(*context).consoleGroupDepth;
        }

        void GroupEndMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            // A groupEnd without an open group is ignored; a negative depth would swallow the
            // indentation of later groups.
            if (window.consoleGroupDepth > 0)
                --window.consoleGroupDepth;
            *out = javascript::Value();
        }

        // The timer of the label, or null.
        ScriptWindow::ConsoleTimer* FindTimer(ScriptWindow& window, core::StringView label, uint64_t* index = nullptr)
        {
            // The first match is the only one, because TimeMethod refuses a label already in the
            // list. The returned pointer and index hold only until the list changes.
            for (uint64_t i = 0; i < window.consoleTimers.Count(); ++i)
                if (window.consoleTimers[i].label.View() == label)
                {
                    if (index != nullptr)
                        *index = i;
                    return &window.consoleTimers[i];
                }
            return nullptr;
        }

        void TimeMethod(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value();
            const core::String label = Label(*context);
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            // A second start under the same label warns and leaves the running timer's start time
            // as it was.
            if (FindTimer(window, label.View()) != nullptr)
            {
                Emit(*context, ConsoleMessageKind::Warning,
                     core::FormatToString("Timer '{0}' already exists", label.View()).View());
                return;
            }
            window.consoleTimers.PushBack(ScriptWindow::ConsoleTimer{label, core::Clock::Now()});
        }

        // "{label}: {elapsed} ms", milliseconds with three decimals.
        core::String ElapsedLine(javascript::Runtime* runtime, core::StringView label, uint64_t start)
        {
            const float seconds =
                static_cast<float>(core::Clock::Now() - start) / static_cast<float>(core::Clock::Frequency);
            // Seconds become microseconds, are rounded to a whole number and then divided into
            // milliseconds: 0.0123456 s is 12345.6, rounded to 12346, shown as 12.346. Trailing
            // zeros are not padded, so half a second reads "500 ms".
            const double elapsed = std::round(static_cast<double>(seconds) * 1000000.0) / 1000.0;
            return core::FormatToString("{0}: {1} ms", label, NumberText(runtime, elapsed).View());
        }

        void TimeLogOrEnd(javascript::Value* out, javascript::CallContext* context, bool end)
        {
            *out = javascript::Value();
            const core::String label = Label(*context);
            ScriptWindow& window = CurrentWindowOrThrow(*context);
            // Filled in by FindTimer when the label is found, and needed for the removal, which
            // works by position.
            uint64_t index = 0;
            ScriptWindow::ConsoleTimer* timer = FindTimer(window, label.View(), &index);
            if (timer == nullptr)
            {
                Emit(*context, ConsoleMessageKind::Warning,
                     core::FormatToString("Timer '{0}' does not exist", label.View()).View());
                return;
            }
            // The line is built before the timer is removed, because timer points into the list
            // and must not be read afterwards.
            core::String line = ElapsedLine(context->runtime, label.View(), timer->start);
            // timeEnd drops the timer and ignores further arguments. timeLog leaves it running and
            // appends them, starting at 1 because argument 0 is the label.
            if (end)
                window.consoleTimers.RemoveAt(index);
            else
                for (uint64_t i = 1; i < context->count; ++i)
                {
                    line.AppendView(" ");
                    line.Append(OneLine(context->runtime, context->arguments[i]));
                }
            Emit(*context, ConsoleMessageKind::Plain, line.View());
        }

        void TimeLogMethod(javascript::Value* out, javascript::CallContext* context) { TimeLogOrEnd(out, context, false); }
        void TimeEndMethod(javascript::Value* out, javascript::CallContext* context) { TimeLogOrEnd(out, context, true); }
    }

    void InstallConsole(javascript::Runtime* runtime, javascript::Object* global)
    {
        // The objects are made from the runtime's current realm, so the realm that global belongs
        // to must be the current one when this is called.
        javascript::Realm* realm = runtime->CurrentRealm();
        javascript::Object* objectPrototype = realm->Fixed(javascript::FixedIntrinsic::ObjectPrototype);
        // An empty object sits between console and Object.prototype, as the Console standard asks
        // of the namespace object's prototype.
        const javascript::CellRef between(javascript::Object::New(runtime, objectPrototype));
        const javascript::CellRef console(javascript::Object::New(runtime, between.As<javascript::Object>()));
        javascript::Object* target = console.As<javascript::Object>();
        struct Method
        {
            const char* name;
            javascript::NativeCallback callback;
        };
        // Names that behave alike share one callback, so a change to LogMethod, GroupMethod or
        // FirstArgumentMethod reaches several console methods.
        static const Method Methods[] = {
            {"assert", &AssertMethod},   {"clear", &ClearMethod},       {"debug", &LogMethod},
            {"error", &ErrorMethod},     {"info", &LogMethod},          {"log", &LogMethod},
            {"table", &FirstArgumentMethod}, {"trace", &TraceMethod},   {"warn", &WarnMethod},
            {"dir", &FirstArgumentMethod}, {"dirxml", &LogMethod},      {"count", &CountMethod},
            {"countReset", &CountResetMethod}, {"group", &GroupMethod}, {"groupCollapsed", &GroupMethod},
            {"groupEnd", &GroupEndMethod}, {"time", &TimeMethod},       {"timeLog", &TimeLogMethod},
            {"timeEnd", &TimeEndMethod},
        };
        for (const Method& method : Methods)
            DefineMethod(runtime, target, method.name, method.callback, 0);
        DefineToStringTag(runtime, target, "console");
        // Writable and configurable lets a page replace or delete console; leaving out Enumerable
        // keeps it from showing up when script enumerates the global object.
        global->DefineOwnProperty(runtime->Intern("console").Get(),
                                  javascript::PropertyDescriptor::Data(
                                      javascript::Value::FromCell(target),
                                      javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable));
    }
}
