#include "browser/scripting/animations/AnimationBindings.h"

#include "browser/css/Shorthands.h"
#include "browser/dom/Element.h"
#include "browser/css/Token.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/Page.h"
#include "browser/scripting/view/ViewGeometry.h"
#include "browser/style/ApplyDeclaration.h"
#include "browser/scripting/streams/StreamsBindings.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace animations_impl
    {
        namespace
        {
            const char* const EasingKeywords[] = {"linear", "ease", "ease-in", "ease-out", "ease-in-out"};
            const char* const StepPositions[] = {"jump-start", "jump-end", "jump-none", "jump-both", "start", "end"};
            // Shorthands hold shorthands only a level or two deep (border holds border-width);
            // the bound keeps a faulty table from recursing for ever.
            constexpr int MostShorthandNesting = 4;
            // The computed direction value of right-to-left text.
            constexpr uint8_t RightToLeftDirection = 1;

            core::String LowerAscii(core::StringView text)
            {
                core::String lower;
                for (uint64_t i = 0; i < text.Length(); ++i)
                {
                    const char c = static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i]);
                    lower += core::StringView(&c, &c + 1);
                }
                return lower;
            }

            bool OneOf(core::StringView text, const char* const* names, uint64_t count)
            {
                for (uint64_t i = 0; i < count; ++i)
                    if (text == core::StringView(names[i]))
                        return true;
                return false;
            }

            using Group = core::Array<const css::Token*>;

            // The arguments of a function token of that name, split at commas; false when the
            // tokens are not exactly one such function without nesting or with an empty argument.
            bool FunctionGroups(const core::Array<const css::Token*>& tokens, core::StringView name,
                                core::Array<Group>& groups)
            {
                if (tokens.Count() < 2 || !tokens[0]->Is(css::TokenKind::Function) ||
                    LowerAscii(tokens[0]->value.View()).View() != name ||
                    !tokens[tokens.Count() - 1]->Is(css::TokenKind::CloseParen))
                    return false;
                groups.Clear();
                groups.PushBack(Group());
                for (uint64_t i = 1; i + 1 < tokens.Count(); ++i)
                {
                    const css::Token* token = tokens[i];
                    if (token->Is(css::TokenKind::Function) || token->Is(css::TokenKind::OpenParen) ||
                        token->Is(css::TokenKind::CloseParen))
                        return false;
                    if (token->Is(css::TokenKind::Comma))
                    {
                        groups.PushBack(Group());
                        continue;
                    }
                    groups[groups.Count() - 1].PushBack(token);
                }
                for (const Group& group : groups)
                    if (group.IsEmpty())
                        return false;
                return true;
            }

            bool ParseCubicBezier(const core::Array<const css::Token*>& tokens, EasingParse& out)
            {
                core::Array<Group> groups;
                if (!FunctionGroups(tokens, "cubic-bezier", groups) || groups.Count() != 4)
                    return false;
                for (uint64_t i = 0; i < 4; ++i)
                {
                    if (groups[i].Count() != 1 || !groups[i][0]->Is(css::TokenKind::Number))
                        return false;
                    out.bezier[i] = groups[i][0]->number;
                }
                if (out.bezier[0] < 0 || out.bezier[0] > 1 || out.bezier[2] < 0 || out.bezier[2] > 1)
                    return false;
                out.kind = core::String("cubic-bezier");
                return true;
            }

            bool ParseSteps(const core::Array<const css::Token*>& tokens, EasingParse& out)
            {
                core::Array<Group> groups;
                if (!FunctionGroups(tokens, "steps", groups) || groups.Count() > 2)
                    return false;
                const Group& count = groups[0];
                if (count.Count() != 1 || !count[0]->Is(css::TokenKind::Number) || !count[0]->isInteger ||
                    !(count[0]->number >= 1) || count[0]->number > 4294967295.0)
                    return false;
                out.steps = static_cast<uint32_t>(count[0]->number);
                out.position = core::String("end");
                if (groups.Count() == 2)
                {
                    if (groups[1].Count() != 1 || !groups[1][0]->Is(css::TokenKind::Ident))
                        return false;
                    const core::String position = LowerAscii(groups[1][0]->value.View());
                    if (!OneOf(position.View(), StepPositions, 6))
                        return false;
                    if (position.View() == core::StringView("jump-none") && out.steps < 2)
                        return false;
                    out.position = position;
                }
                out.kind = core::String("steps");
                return true;
            }

            bool ParseLinear(const core::Array<const css::Token*>& tokens, EasingParse& out)
            {
                core::Array<Group> groups;
                if (!FunctionGroups(tokens, "linear", groups))
                    return false;
                core::Array<double> outputs;
                core::Array<double> inputs; // NaN: no input written
                for (const Group& group : groups)
                {
                    double number = 0;
                    uint32_t numbers = 0;
                    double percentages[2] = {0, 0};
                    uint32_t percentageCount = 0;
                    for (const css::Token* token : group)
                    {
                        if (token->Is(css::TokenKind::Number))
                        {
                            number = token->number;
                            ++numbers;
                        }
                        else if (token->Is(css::TokenKind::Percentage) && percentageCount < 2)
                            percentages[percentageCount++] = token->number;
                        else
                            return false;
                    }
                    if (numbers != 1)
                        return false;
                    // Two percentages stand together: the group's second token is one of them.
                    if (percentageCount == 2 && !group[1]->Is(css::TokenKind::Percentage))
                        return false;
                    if (percentageCount == 0)
                    {
                        outputs.PushBack(number);
                        inputs.PushBack(std::nan(""));
                    }
                    for (uint32_t i = 0; i < percentageCount; ++i)
                    {
                        outputs.PushBack(number);
                        inputs.PushBack(percentages[i] / 100);
                    }
                }
                const uint64_t count = outputs.Count();
                if (count < 2)
                    return false;
                double largest = -INFINITY;
                for (uint64_t i = 0; i < count; ++i)
                    if (!std::isnan(inputs[i]))
                    {
                        if (inputs[i] < largest)
                            inputs[i] = largest;
                        largest = inputs[i];
                    }
                if (std::isnan(inputs[0]))
                    inputs[0] = 0;
                if (std::isnan(inputs[count - 1]))
                    inputs[count - 1] = largest > 1 ? largest : 1;
                for (uint64_t i = 1; i < count;)
                {
                    if (!std::isnan(inputs[i]))
                    {
                        ++i;
                        continue;
                    }
                    uint64_t end = i;
                    while (std::isnan(inputs[end]))
                        ++end;
                    const double from = inputs[i - 1];
                    const double to = inputs[end];
                    const double span = static_cast<double>(end - (i - 1));
                    for (uint64_t k = i; k < end; ++k)
                        inputs[k] = from + (to - from) * static_cast<double>(k - (i - 1)) / span;
                    i = end;
                }
                for (uint64_t i = 1; i < count; ++i)
                    if (inputs[i] < inputs[i - 1])
                        inputs[i] = inputs[i - 1];
                out.points.Clear();
                for (uint64_t i = 0; i < count; ++i)
                {
                    out.points.PushBack(outputs[i]);
                    out.points.PushBack(inputs[i]);
                }
                out.kind = core::String("linear-function");
                return true;
            }

            javascript::Value NumberValue(double number) { return javascript::Value::Number(number); }

            void AppendItem(javascript::Runtime* runtime, javascript::Object* array, uint32_t index,
                            const javascript::Value& value)
            {
                array->DefineOwnProperty(runtime->InternIndex(index).Get(),
                                         javascript::PropertyDescriptor::Data(value, javascript::PropertyAttribute::Default));
            }

            void ParseEasingNative(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                const core::String text = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
                EasingParse parse;
                if (!ParseEasingText(text.View(), parse))
                {
                    *out = javascript::Value::Null();
                    return;
                }
                javascript::CellRef made = runtime->NewArray();
                javascript::Object* array = made.As<javascript::Object>();
                AppendItem(runtime, array, 0, StringValue(runtime, parse.kind.View()));
                if (parse.kind.View() == core::StringView("cubic-bezier"))
                    for (uint32_t i = 0; i < 4; ++i)
                        AppendItem(runtime, array, i + 1, NumberValue(parse.bezier[i]));
                else if (parse.kind.View() == core::StringView("steps"))
                {
                    AppendItem(runtime, array, 1, NumberValue(parse.steps));
                    AppendItem(runtime, array, 2, StringValue(runtime, parse.position.View()));
                }
                else if (parse.kind.View() == core::StringView("linear-function"))
                {
                    javascript::CellRef pointsMade = runtime->NewArray();
                    javascript::Object* points = pointsMade.As<javascript::Object>();
                    for (uint64_t i = 0; i + 1 < parse.points.Count(); i += 2)
                    {
                        javascript::CellRef pairMade = runtime->NewArray();
                        javascript::Object* pair = pairMade.As<javascript::Object>();
                        AppendItem(runtime, pair, 0, NumberValue(parse.points[i]));
                        AppendItem(runtime, pair, 1, NumberValue(parse.points[i + 1]));
                        AppendItem(runtime, points, static_cast<uint32_t>(i / 2), javascript::Value::FromCell(pair));
                    }
                    AppendItem(runtime, array, 1, javascript::Value::FromCell(points));
                }
                *out = javascript::Value::FromCell(array);
            }

            // The library's own animate of the window the element belongs to, when that is not the
            // calling window (a frame's element animated from its parent): what animate makes
            // belongs to the element's window. Undefined otherwise, or when that window has no
            // library.
            void AnimateOfNative(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value();
                dom::Node* node = NodeOfValue(*context->Argument(0));
                if (node == nullptr)
                    return;
                ScriptEngine& engine = EngineOfRuntime(context->runtime);
                ScriptWindow* owner = engine.WrapperWindowOf(node);
                if (owner == nullptr || owner == CurrentWindowOf(context->runtime) || !owner->animations ||
                    !owner->realm || owner->closed)
                    return;
                owner->animations.As<javascript::Object>()->GetByName(*out, core::StringView("animate"));
            }

            // The longhands a property name stands for: itself when it is no shorthand, else its
            // shorthand's longhands with the nested shorthands among them opened in turn, so that
            // "margin" and "margin-left" can be seen to animate the same thing.
            void AddLonghands(core::StringView name, core::Array<core::String>& out, int depth)
            {
                const css::ShorthandInfo* shorthand = depth < MostShorthandNesting ? css::FindShorthand(name) : nullptr;
                if (shorthand == nullptr)
                {
                    for (const core::String& seen : out)
                        if (seen.View() == name)
                            return;
                    out.PushBack(core::String(name));
                    return;
                }
                for (core::StringView longhand : shorthand->longhands)
                    AddLonghands(longhand, out, depth + 1);
            }

            void LonghandsOfNative(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                const core::String name = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
                core::Array<core::String> longhands;
                AddLonghands(name.View(), longhands, 0);
                javascript::CellRef made = runtime->NewArray();
                javascript::Object* array = made.As<javascript::Object>();
                for (uint64_t i = 0; i < longhands.Count(); ++i)
                    AppendItem(runtime, array, static_cast<uint32_t>(i), StringValue(runtime, longhands[i].View()));
                *out = javascript::Value::FromCell(array);
            }

            // The physical longhand a flow-relative one stands for on the element (its direction
            // picks the side); any other name, or no element to ask, gives the name itself read
            // left to right.
            void PhysicalLonghandNative(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                const core::String name = javascript::ToString(runtime, *context->Argument(0))->ToUtf8();
                core::String physical;
                if (!style::MapLogicalProperty(name.View(), false, physical))
                {
                    *out = *context->Argument(0);
                    return;
                }
                const javascript::Value& target = *context->Argument(1);
                if (IsNodeWrapper(target))
                {
                    dom::Node* node = static_cast<NodeWrapper*>(target.AsCell())->node;
                    ScriptEngine& engine = EngineOfRuntime(runtime);
                    Page* page = node != nullptr && dom::IsElement(node) ? PageOfNode(engine, node) : nullptr;
                    if (page != nullptr &&
                        page->ComputedStyleOf(static_cast<dom::Element*>(node), 0).direction == RightToLeftDirection)
                        style::MapLogicalProperty(name.View(), true, physical);
                }
                *out = StringValue(runtime, physical.View());
            }

            // The library tells when its update is due (the performance time, or Infinity), so
            // that the tab's animation step knows when a frame has animation work.
            void UpdateDueNative(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value();
                ScriptWindow* window = CurrentWindowOf(context->runtime);
                if (window == nullptr)
                    return;
                const double due = javascript::ToNumber(context->runtime, *context->Argument(0));
                window->animationUpdateDue = std::isnan(due) ? INFINITY : due;
            }
        }
    }

    bool ParseEasingText(core::StringView text, EasingParse& out)
    {
        using namespace animations_impl;
        const css::TokenVector all = css::Tokenize(text);
        core::Array<const css::Token*> tokens;
        for (const css::Token& token : all)
            if (!token.Is(css::TokenKind::Whitespace) && !token.Is(css::TokenKind::End))
                tokens.PushBack(&token);
        if (tokens.Count() == 1 && tokens[0]->Is(css::TokenKind::Ident))
        {
            const core::String name = LowerAscii(tokens[0]->value.View());
            if (OneOf(name.View(), EasingKeywords, 5))
            {
                out.kind = name;
                return true;
            }
            if (name.View() == core::StringView("step-start") || name.View() == core::StringView("step-end"))
            {
                out.kind = core::String("steps");
                out.steps = 1;
                out.position = core::String(name.View() == core::StringView("step-start") ? "start" : "end");
                return true;
            }
            return false;
        }
        return ParseCubicBezier(tokens, out) || ParseSteps(tokens, out) || ParseLinear(tokens, out);
    }

    void InstallAnimations(ScriptEngine& engine, ScriptWindow& window, javascript::Runtime* runtime)
    {
        using namespace animations_impl;
        javascript::Completion completion;
        engine.RunEmbeddedScript(completion, window, "animations", [] { return AnimationsScriptSource(); });
        javascript::Object* natives =
            javascript::Object::New(runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
        const javascript::CellRef held(natives);
        if (completion.threw || completion.stopped)
        {
            engine.ReportException(completion.value, &window);
            return;
        }
        DefineMethod(runtime, natives, "parseEasing", &ParseEasingNative, 1);
        DefineTypeTests(runtime, natives);
        DefineMethod(runtime, natives, "updateDue", &UpdateDueNative, 1);
        DefineMethod(runtime, natives, "animateOf", &AnimateOfNative, 1);
        DefineMethod(runtime, natives, "longhandsOf", &LonghandsOfNative, 1);
        DefineMethod(runtime, natives, "physicalLonghand", &PhysicalLonghandNative, 2);
        const javascript::Value arguments[2] = {javascript::Value::FromCell(window.GlobalObject()),
                                                javascript::Value::FromCell(natives)};
        javascript::Completion call;
        {
            ScriptEngine::EntryDeadline deadline(engine);
            runtime->TryCall(call, completion.value, javascript::Value(), arguments, 2);
            runtime->FinishHostCall(call);
        }
        if (call.threw || call.stopped)
        {
            engine.ReportException(call.value, &window);
            return;
        }
        window.animations = held;
    }

    namespace animations_impl
    {
        namespace
        {
            bool UpdateDue(const ScriptWindow& window, double& now) noexcept
            {
                // A hidden document's animations wait for its next frame, once it is shown.
                if (!window.animations || !window.realm || window.page == nullptr || window.IsWorker() ||
                    ScriptEngine::IsHidden(window))
                    return false;
                now = CoarseMillisecondsBetween(window.timeOrigin, core::Clock::Now());
                return window.animationUpdateDue <= now;
            }
        }
    }

    bool HasAnimationWork(const ScriptEngine& engine) noexcept
    {
        double now = 0;
        for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
            if (animations_impl::UpdateDue(*window, now))
                return true;
        return false;
    }

    uint8_t StepAnimations(ScriptEngine& engine, core::Array<uint64_t>& changedKeys)
    {
        changedKeys.Clear();
        javascript::Runtime* runtime = engine.GetRuntime();
        if (runtime == nullptr)
            return 0;
        // Copies: a frame hook may open or close windows.
        core::Array<ScriptWindow*> due;
        core::Array<double> times;
        for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
        {
            double now = 0;
            if (animations_impl::UpdateDue(*window, now))
            {
                due.PushBack(window.Get());
                times.PushBack(now);
            }
        }
        bool moved = false;
        for (uint64_t i = 0; i < due.Count(); ++i)
        {
            ScriptWindow* window = due[i];
            bool listed = false;
            for (const core::Ptr<ScriptWindow>& live : engine.PageWindows())
                listed = listed || live.Get() == window;
            if (!listed || window->page == nullptr || !window->animations)
                continue;
            Page* page = window->page;
            const uint64_t before = page->layoutGeneration;
            // Taken once: a hook that never ran again would otherwise be asked every frame.
            window->animationUpdateDue = INFINITY;
            // The host steps outside every task: what the memory limit refuses in one window's frame
            // (its time, its hook's lookup) is said on the console, and the other windows step.
            engine.RunWithinMemory([&] {
                javascript::RealmScope scope(runtime, window->realm.As<javascript::Realm>());
                ScriptEngine::EntryDeadline deadline(engine);
                javascript::Value frame;
                try
                {
                    window->animations.As<javascript::Object>()->GetByName(frame, core::StringView("frame"));
                }
                catch (const javascript::ThrownValue& thrown)
                {
                    frame = javascript::Value();
                    engine.ReportException(thrown.GetValue(), window);
                }
                if (frame.IsObject() && static_cast<javascript::Object*>(frame.AsCell())->IsCallable())
                {
                    const javascript::Value time = javascript::Value::Number(times[i]);
                    javascript::Completion completion;
                    runtime->TryCall(completion, frame, javascript::Value(), &time, 1);
                    runtime->FinishHostCall(completion);
                    if (completion.threw || completion.stopped)
                        engine.ReportException(completion.value, window);
                }
                if (!runtime->RunMicrotasks())
                    engine.ReportException(javascript::Value(runtime->NewStopError()), window);
            });
            engine.UpdatePages();
            moved = moved || page->layoutGeneration != before;
        }
        return moved ? 2 : 0;
    }
}
