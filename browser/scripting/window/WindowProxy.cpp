/*
 * Keeps one stable script object for a page while the windows behind it come and go, and decides,
 * as a property is asked for, how much the running code may see through it. An operation finds the
 * page's present window, then who is asking: a live window, a departed realm with a recorded
 * origin, or the engine itself. Same-origin callers are forwarded to the window's global; others
 * get a short table of members, served as wrapper functions kept by realm. A wrapper runs the
 * target's own member under a one-call pass that CheckWindowCall takes. The engine's list holds
 * one proxy for a page until it is discarded, after which the proxy answers as a closed window.
 * SetUpCrossOriginAccess and RecordRealmOrigin must have run for the wrappers and the
 * departed-realm checks to find their state.
 */
#include "browser/scripting/window/WindowProxy.h"

#include "browser/Page.h"
#include "browser/page/Sandboxing.h"
#include "browser/net/PublicSuffix.h"
#include "browser/net/URL.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace window_proxy_impl
    {
        namespace
        {
            // Only the address counts: the constructor stores it as the object's extension and
            // AsWindowProxy compares it before downcasting, so no other class may use this tag.
            const uint8_t WindowProxyClassTag = 0;

            // The members a window of another origin may reach.
            struct CrossOriginRow
            {
                const char* name;
                // A row with neither getter nor setter is a method, given as a data property whose
                // function takes the row's length. With either one it is an accessor; its wrappers
                // have the lengths 0 and 1, and the row's length is not read.
                bool getter;
                bool setter;
                int32_t length;
                // False withholds the row when the two sides are on different sites under site
                // isolation: reading the name then raises SecurityError, as for a name that is not
                // in the table.
                bool allowedWhenIsolated;
            };
            // Only "location" has a setter, so it is the one name a cross-origin Set can succeed
            // for. Under isolation four of the thirteen rows remain: window, self, closed and
            // postMessage. SetUpCrossOriginAccess walks the same table, so a row added here is
            // also copied to the holder the wrappers look in.
            const CrossOriginRow WindowRows[] = {
                {"window", true, false, 0, true},       {"self", true, false, 0, true},
                {"location", true, true, 0, false},     {"close", false, false, 0, false},
                {"closed", true, false, 0, true},       {"focus", false, false, 0, false},
                {"blur", false, false, 0, false},       {"frames", true, false, 0, false},
                {"length", true, false, 0, false},      {"top", true, false, 0, false},
                {"opener", true, false, 0, false},      {"parent", true, false, 0, false},
                {"postMessage", false, false, 1, true},
            };

            // The kind is captured in the wrapper as a number and cast back in
            // CrossOriginWrapperCall, where it picks the descriptor's value, getter or setter.
            enum WrapperKind : uint8_t
            {
                MethodWrapper = 0,
                GetterWrapper = 1,
                SetterWrapper = 2,
            };

            // Null stands both for an unknown name and for a withheld one, so callers treat the
            // two alike. With isolated true, "closed" gives its row and "length" gives null.
            const CrossOriginRow* FindRow(core::StringView name, bool isolated) noexcept
            {
                for (const CrossOriginRow& row : WindowRows)
                    if (name == core::StringView(row.name))
                        return isolated && !row.allowedWhenIsolated ? nullptr : &row;
                return nullptr;
            }

            // Symbols are ruled out first, so ArrayIndex is asked of string keys only. A key like
            // "0" means a child frame by position; "length" goes on as an ordinary name.
            bool IsIndexKey(javascript::PrimitiveString* key) noexcept
            {
                return !key->IsSymbol() && key->ArrayIndex() != javascript::PrimitiveString::NotAnArrayIndex;
            }

            // Callers lean on the noreturn: Set ends in this call without a return value, and
            // Fallback goes on below it as for a permitted key.
            [[noreturn]] void ThrowAccessError(javascript::Runtime* runtime, javascript::PrimitiveString* key)
            {
                ThrowCrossOriginAccessError(runtime, key);
            }

            // The window member a cross-origin wrapper is calling, while it does. The pass names that
            // one function: a flag would also let through whatever the member's argument conversions
            // or clones run meanwhile, such as a getter of the caller's that reads the target's
            // document with a member of its own realm.
            thread_local const javascript::Object* crossOriginCallee = nullptr;

            // Puts the earlier pass back on leaving, by return or by exception, so nested wrapper
            // calls unwind in order. If CheckWindowCall has already taken the outer pass, an inner
            // scope saves null and restores null, and the member does not regain its pass.
            class WrapperCallScope
            {
            public:
                explicit WrapperCallScope(const javascript::Object* callee) noexcept : m_saved(crossOriginCallee)
                {
                    crossOriginCallee = callee;
                }
                // A copy would restore the saved pass a second time, possibly while another call's
                // pass is in force.
                WrapperCallScope(const WrapperCallScope&) = delete;
                WrapperCallScope& operator=(const WrapperCallScope&) = delete;
                ~WrapperCallScope() { crossOriginCallee = m_saved; }

            private:
                const javascript::Object* m_saved;
            };

            void CrossOriginWrapperCall(javascript::Value* out, javascript::CallContext* context);
            // Stands in for the methods of a discarded window: undefined, whatever the receiver
            // and arguments.
            void DiscardedMethod(javascript::Value* out, javascript::CallContext*) { *out = javascript::Value(); }

            // Keeps no copy of the window's properties; the overrides look the window up afresh
            // and split into three cases: no window, same origin, another origin. The split
            // depends on the running realm, so one object may answer two callers differently at
            // the same moment.
            class WindowProxyObject final : public javascript::Object
            {
            public:
                // The base class gets a null prototype. GetPrototypeOf answers from the current
                // window instead, since the real prototype changes with the window and is hidden
                // from other origins.
                WindowProxyObject(javascript::Runtime* runtime, ScriptEngine& owner, Page* shown)
                    : javascript::Object(runtime, nullptr), engine(owner), page(shown)
                {
                    MarkExotic();
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&WindowProxyClassTag));
                }

                // An entry's realm and key are not visited: the realm is only compared, and the
                // key is held by the entry's function, which captures it.
                void Trace(javascript::Visitor& visitor) override
                {
                    javascript::Object::Trace(visitor);
                    for (const WrapperEntry& entry : m_wrappers)
                        if (entry.function.IsObject())
                            visitor.VisitCell(entry.function.AsCell());
                    for (const javascript::Value& method : m_discardedMethods)
                        if (method.IsObject())
                            visitor.VisitCell(method.AsCell());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    DropWrappers();
                    for (javascript::Value& method : m_discardedMethods)
                    {
                        // The value is moved to a local and its slot emptied before the local
                        // dies, so anything its release sets off finds the slot already undefined.
                        javascript::Value doomed(static_cast<javascript::Value&&>(method));
                        method = javascript::Value();
                    }
                }

                // Wrappers capture this proxy, so the list and the proxy refer to each other in a
                // ring; emptying the list breaks it. Functions that script still holds go on
                // working through their captures.
                void DropWrappers() noexcept
                {
                    while (!m_wrappers.IsEmpty())
                    {
                        // Taken out of the array before it is destroyed at the end of the round,
                        // so a release that leads back here sees a list without the entry.
                        javascript::Value doomed(
                            static_cast<javascript::Value&&>(m_wrappers[m_wrappers.Count() - 1].function));
                        m_wrappers.RemoveAt(m_wrappers.Count() - 1);
                    }
                }

                core::StringView ClassName() override { return "Window"; }
                // No key can be answered from the object's own storage, which does not hold the
                // window's properties; all of them have to go through the overrides.
                bool IsExoticKey(javascript::PrimitiveString*) override { return true; }
                bool MayHaveIndexedProperties() override { return true; }
                // Both answers are for the proxy itself, whatever the global would say: it
                // outlives the window it shows, so closing it to new properties would bind the
                // page's later documents too.
                bool IsExtensible() override { return true; }
                bool PreventExtensions() override { return false; }

                // An empty reference, which script sees as null, for another origin and for a page
                // with no window.
                javascript::CellRef GetPrototypeOf() override
                {
                    ScriptWindow* target = Target();
                    if (target == nullptr || IsCrossOrigin(target))
                        return javascript::CellRef();
                    return target->GlobalObject()->GetPrototypeOf();
                }

                // Never changes anything: it succeeds only when the prototype asked for is the one
                // GetPrototypeOf reports. For a cross-origin caller that is null, so setting null
                // succeeds and any object fails.
                bool SetPrototypeOf(javascript::Object* prototype) override
                {
                    return prototype == GetPrototypeOf().As<javascript::Object>();
                }

                // For a cross-origin caller this either fills the descriptor or throws and never
                // returns false; HasProperty, Get and Set build on that. Results are configurable,
                // because the window behind the proxy can change and a fixed property could not be
                // kept.
                bool GetOwnProperty(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out) override
                {
                    ScriptWindow* target = Target();
                    if (target == nullptr)
                    {
                        javascript::Value value;
                        if (!DiscardedAnswer(key, value))
                            return false;
                        out = javascript::PropertyDescriptor::Data(value, javascript::PropertyAttribute::Configurable);
                        return true;
                    }
                    const bool cross = IsCrossOrigin(target);
                    if (IsIndexKey(key))
                    {
                        // Under isolation the frame is not even looked up, so an existing index
                        // and a missing one raise the same error.
                        const bool isolated = cross && IsSiteIsolated(*target);
                        Page* child = isolated ? nullptr : engine.ChildFrameAt(*target, key->ArrayIndex());
                        javascript::Value proxy = child != nullptr ? engine.GetWindowProxy(child) : javascript::Value();
                        if (proxy.IsObject())
                        {
                            out = javascript::PropertyDescriptor::Data(proxy,
                                                                       javascript::PropertyAttribute::Enumerable |
                                                                           javascript::PropertyAttribute::Configurable);
                            return true;
                        }
                        // Same-origin callers see a missing index as an absent property, while
                        // others get SecurityError. With two child frames, index 1 gives a proxy
                        // to both and index 2 tells them apart.
                        if (cross)
                            ThrowAccessError(GetRuntime(), key);
                        return false;
                    }
                    if (!cross)
                        return target->GlobalObject()->GetOwnProperty(key, out);
                    const bool isolated = IsSiteIsolated(*target);
                    // Table members come before child frame names, so a frame named "close" does
                    // not hide the close method.
                    if (CrossOriginOwnProperty(key, isolated, out))
                        return true;
                    if (!isolated && !key->IsSymbol())
                    {
                        const core::String name = key->ToUtf8();
                        Page* child = engine.ChildFrameByName(*target, name.View());
                        ScriptWindow* childWindow = child != nullptr ? engine.FindWindowOfPage(child) : nullptr;
                        // A child is reachable by name only if it shares the target's origin. One
                        // of another origin falls through to Fallback, so its name is not
                        // disclosed to the caller.
                        if (childWindow != nullptr && IsSameOriginWindow(*childWindow, *target))
                        {
                            out = javascript::PropertyDescriptor::Data(engine.GetWindowProxy(child),
                                                                       javascript::PropertyAttribute::Configurable);
                            return true;
                        }
                    }
                    return Fallback(key, out);
                }

                bool DefineOwnProperty(javascript::PrimitiveString* key,
                                       const javascript::PropertyDescriptor& descriptor) override
                {
                    ScriptWindow* target = Target();
                    if (target == nullptr)
                        return false;
                    if (IsCrossOrigin(target))
                        ThrowAccessError(GetRuntime(), key);
                    // Index positions follow the child frames, so script cannot define one, not
                    // even on a window of its own origin.
                    if (IsIndexKey(key))
                        return false;
                    return target->GlobalObject()->DefineOwnProperty(key, descriptor);
                }

                // Follows the rule that deletion succeeds when nothing is left: true with no
                // window, and for an index only if no child frame stands there. With two frames,
                // deleting "1" fails and deleting "5" succeeds.
                bool Delete(javascript::PrimitiveString* key) override
                {
                    ScriptWindow* target = Target();
                    if (target == nullptr)
                        return true;
                    if (IsCrossOrigin(target))
                        ThrowAccessError(GetRuntime(), key);
                    if (IsIndexKey(key))
                        return engine.ChildFrameAt(*target, key->ArrayIndex()) == nullptr;
                    return target->GlobalObject()->Delete(key);
                }

                // A same-origin list comes whole from the global. For others it is built in a
                // fixed order: frame indices, table names, "then", three symbols. With two frames
                // that makes 2 + 13 + 4 = 19 keys; under isolation the frames are left out and 4 +
                // 4 = 8 remain.
                void OwnPropertyKeys(javascript::StringArray& out) override
                {
                    ScriptWindow* target = Target();
                    if (target == nullptr)
                        return;
                    if (!IsCrossOrigin(target))
                    {
                        target->GlobalObject()->OwnPropertyKeys(out);
                        return;
                    }
                    javascript::Runtime* runtime = GetRuntime();
                    const bool isolated = IsSiteIsolated(*target);
                    if (!isolated)
                    {
                        const uint64_t frames = engine.ChildFrameCount(*target);
                        for (uint64_t i = 0; i < frames; ++i)
                            out.PushBack(runtime->InternIndex(static_cast<uint32_t>(i)));
                    }
                    for (const CrossOriginRow& row : WindowRows)
                        if (!isolated || row.allowedWhenIsolated)
                            out.PushBack(runtime->Intern(core::StringView(row.name)));
                    // These four keys are listed because Fallback answers them with undefined
                    // instead of throwing.
                    out.PushBack(runtime->Intern("then"));
                    for (const javascript::WellKnown symbol :
                         {javascript::WellKnown::SymbolToStringTag, javascript::WellKnown::SymbolHasInstance,
                          javascript::WellKnown::SymbolIsConcatSpreadable})
                        out.PushBack(javascript::StringRef(runtime->WellKnownName(symbol)));
                }

                // A cross-origin "in" test does not yield false for an unlisted name:
                // GetOwnProperty throws for it.
                bool HasProperty(javascript::PrimitiveString* key) override
                {
                    ScriptWindow* target = Target();
                    if (target == nullptr)
                    {
                        javascript::Value ignored;
                        return DiscardedAnswer(key, ignored);
                    }
                    if (!IsCrossOrigin(target))
                        return target->GlobalObject()->HasProperty(key);
                    javascript::PropertyDescriptor descriptor;
                    return GetOwnProperty(key, descriptor);
                }

                void Get(javascript::Value& out, javascript::PrimitiveString* key,
                         const javascript::Value& receiver) override
                {
                    ScriptWindow* target = Target();
                    if (target == nullptr)
                    {
                        if (!DiscardedAnswer(key, out))
                            out = javascript::Value();
                        return;
                    }
                    // The receiver is passed on unchanged, so a getter on the global may be handed
                    // this proxy; WindowOfMemberReceiver turns it back into the window.
                    if (!IsCrossOrigin(target))
                    {
                        target->GlobalObject()->Get(out, key, receiver);
                        return;
                    }
                    javascript::PropertyDescriptor descriptor;
                    // The result needs no test: in the cross-origin case a return means the
                    // descriptor is filled.
                    GetOwnProperty(key, descriptor);
                    if (descriptor.IsAccessor())
                    {
                        // An accessor without a getter is an access error here, not undefined.
                        if (!descriptor.getter.IsObject())
                            ThrowAccessError(GetRuntime(), key);
                        javascript::Object* getter = static_cast<javascript::Object*>(descriptor.getter.AsCell());
                        if (!getter->IsCallable())
                            ThrowNotAFunction(descriptor.getter);
                        getter->Call(out, receiver, nullptr, 0);
                        return;
                    }
                    out = descriptor.value;
                }

                // False reports a refused assignment: no window, or an index on a same-origin
                // window. For another origin there is no quiet refusal: a setter is called or
                // SecurityError is thrown.
                bool Set(javascript::PrimitiveString* key, const javascript::Value& value,
                         const javascript::Value& receiver) override
                {
                    ScriptWindow* target = Target();
                    if (target == nullptr)
                        return false;
                    if (!IsCrossOrigin(target))
                    {
                        if (IsIndexKey(key))
                            return false;
                        return target->GlobalObject()->Set(key, value, receiver);
                    }
                    javascript::PropertyDescriptor descriptor;
                    // GetOwnProperty throws by itself for unlisted names. A listed one without a
                    // setter, such as "closed", comes back and reaches the throw at the end.
                    GetOwnProperty(key, descriptor);
                    if (descriptor.IsAccessor() && descriptor.setter.IsObject())
                    {
                        javascript::Object* setter = static_cast<javascript::Object*>(descriptor.setter.AsCell());
                        if (!setter->IsCallable())
                            ThrowNotAFunction(descriptor.setter);
                        javascript::Value ignored;
                        setter->Call(ignored, receiver, &value, 1);
                        return true;
                    }
                    ThrowAccessError(GetRuntime(), key);
                }

                // The global to use in the proxy's place, only when the running code may have all
                // of it. The answer holds for the current realm and the current window, so it must
                // not be kept across a navigation or a change of realm.
                javascript::Object* GetForwardTarget() override
                {
                    ScriptWindow* target = Target();
                    return target != nullptr && !IsCrossOrigin(target) ? target->GlobalObject() : nullptr;
                }

                // Looked up on each call and not stored, which is what lets a navigation swap the
                // window without touching the proxy. Null after Discard, and while the page has no
                // window.
                ScriptWindow* Target() const noexcept
                {
                    return page != nullptr ? engine.FindWindowOfPage(page) : nullptr;
                }

                // Script may keep the object long after this. Clearing the page makes Target null
                // for good, and the flag turns on the closed-window answers.
                void Discard() noexcept
                {
                    page = nullptr;
                    discarded = true;
                    DropWrappers();
                }

                ScriptEngine& engine;
                // Not owned. DiscardWindowProxyOf has to run before the page is freed, as the
                // pointer is used for lookups until then.
                Page* page;
                // Tells a closed window from a page that merely has no window now: only with this
                // set does DiscardedAnswer reply; otherwise properties read as absent.
                bool discarded = false;

            private:
                struct WrapperEntry
                {
                    // Part of the cache key and only compared, so that two realms get separate
                    // functions for one member.
                    const javascript::Realm* realm;
                    // Compared by address. The function beside it captures the same string and so
                    // keeps it alive as long as the entry.
                    javascript::PrimitiveString* key;
                    uint8_t kind;
                    javascript::Value function;
                };

                [[noreturn]] void ThrowNotAFunction(const javascript::Value& value)
                {
                    const core::String text = javascript::DescribeValue(GetRuntime(), value);
                    GetRuntime()->ThrowTypeError(core::FormatToString("{0} is not a function", text.View()));
                }

                bool IsCrossOrigin(ScriptWindow* target) const { return IsCrossOriginAccess(engine, target); }
                bool IsSiteIsolated(const ScriptWindow& target) const { return IsSiteIsolatedFrom(engine, target); }

                // Returns false, leaving the output untouched, for symbols, for names not listed
                // and while the proxy is not discarded. Script holding a closed popup can thus
                // still read "closed" as true, "length" as 0 and "opener" as null, with no window
                // behind them.
                bool DiscardedAnswer(javascript::PrimitiveString* key, javascript::Value& out)
                {
                    if (!discarded || key->IsSymbol())
                        return false;
                    const core::String name = key->ToUtf8();
                    const core::StringView text = name.View();
                    if (text == core::StringView("closed"))
                        out = javascript::Value::Boolean(true);
                    else if (text == core::StringView("window") || text == core::StringView("self") ||
                             text == core::StringView("frames"))
                        out = javascript::Value::FromCell(this);
                    else if (text == core::StringView("length"))
                        out = javascript::Value::Number(0);
                    else if (text == core::StringView("top") || text == core::StringView("parent") ||
                             text == core::StringView("opener") || text == core::StringView("frameElement"))
                        out = javascript::Value::Null();
                    else if (text == core::StringView("name"))
                        out = javascript::Value::FromStringRef(GetRuntime()->Intern(core::StringView()));
                    else
                    {
                        // The order ties three things together: the loop bound, the slots of
                        // m_discardedMethods, and index 3, which gives postMessage its length of
                        // 1. A name added here needs a slot there too.
                        static const char* const Methods[] = {"close", "focus", "blur", "postMessage"};
                        for (uint32_t i = 0; i < 4; ++i)
                            if (text == core::StringView(Methods[i]))
                            {
                                // Made on first use and kept, so two reads of one method give the
                                // same function.
                                if (!m_discardedMethods[i].IsObject())
                                {
                                    javascript::CellRef method = GetRuntime()->NewNativeFunction(
                                        Methods[i], &DiscardedMethod, i == 3 ? 1 : 0, nullptr);
                                    m_discardedMethods[i] = javascript::Value::FromCell(method.Get());
                                }
                                out = m_discardedMethods[i];
                                return true;
                            }
                        return false;
                    }
                    return true;
                }

                // Returns the one function for this realm, key and kind, so that repeated reads
                // compare equal within a realm while two realms never share a function object. The
                // search is linear, over at most the table's members for each realm that has
                // asked.
                javascript::Value Wrapper(javascript::PrimitiveString* key, uint8_t kind, core::StringView name,
                                          int32_t length)
                {
                    javascript::Runtime* runtime = GetRuntime();
                    const javascript::Realm* realm = runtime->CurrentRealm();
                    for (const WrapperEntry& entry : m_wrappers)
                        if (entry.realm == realm && entry.key == key && entry.kind == kind)
                            return entry.function;
                    javascript::StringRef functionName = runtime->Intern(name);
                    // The three slots are filled just below with the proxy, the key and the kind,
                    // in the order CrossOriginWrapperCall reads them.
                    javascript::CellRef made = javascript::ClosureFunction::New(runtime, nullptr, functionName.Get(),
                                                                                &CrossOriginWrapperCall, 3);
                    javascript::ClosureFunction* closure = static_cast<javascript::ClosureFunction*>(made.Get());
                    *closure->Captured(0) = javascript::Value::FromCell(this);
                    *closure->Captured(1) = javascript::Value::FromStringRef(javascript::StringRef(key));
                    *closure->Captured(2) = javascript::Value::Number(kind);
                    // A closure starts with length 1: the row's length stands instead.
                    closure->DefineOwnProperty(runtime->WellKnownName(javascript::WellKnown::Length),
                                               javascript::PropertyDescriptor::Data(
                                                   javascript::Value::Number(length),
                                                   javascript::PropertyAttribute::Configurable));
                    const javascript::Value function = javascript::Value::FromCell(made.Get());
                    m_wrappers.PushBack(WrapperEntry{realm, key, kind, function});
                    return function;
                }

                // Turns a table row into a descriptor made of wrappers; the target's own functions
                // are never handed out. For "location" that means two functions, "get location"
                // and "set location"; for "postMessage" one, of length 1.
                bool CrossOriginOwnProperty(javascript::PrimitiveString* key, bool isolated,
                                            javascript::PropertyDescriptor& out)
                {
                    if (key->IsSymbol())
                        return false;
                    const core::String name = key->ToUtf8();
                    const CrossOriginRow* row = FindRow(name.View(), isolated);
                    if (row == nullptr)
                        return false;
                    if (!row->getter && !row->setter)
                    {
                        out =
                            javascript::PropertyDescriptor::Data(Wrapper(key, MethodWrapper, name.View(), row->length),
                                                                 javascript::PropertyAttribute::Configurable);
                        return true;
                    }
                    // Left undefined where the row lacks that half, which is how Get and Set later
                    // see that an access is not allowed.
                    javascript::Value getter;
                    javascript::Value setter;
                    if (row->getter)
                        getter = Wrapper(key, GetterWrapper, core::FormatToString("get {0}", name.View()).View(), 0);
                    if (row->setter)
                        setter = Wrapper(key, SetterWrapper, core::FormatToString("set {0}", name.View()).View(), 1);
                    out = javascript::PropertyDescriptor::Accessor(getter, setter,
                                                                   javascript::PropertyAttribute::Configurable);
                    return true;
                }

                // The last resort for a cross-origin key. The four quiet keys read as undefined
                // because the language itself looks them up: resolving a promise with a window
                // reads "then", and a throw there would reject the promise.
                bool Fallback(javascript::PrimitiveString* key, javascript::PropertyDescriptor& out)
                {
                    javascript::Runtime* runtime = GetRuntime();
                    const bool quiet = key == runtime->Intern("then").Get() ||
                                       key == runtime->WellKnownName(javascript::WellKnown::SymbolToStringTag) ||
                                       key == runtime->WellKnownName(javascript::WellKnown::SymbolHasInstance) ||
                                       key == runtime->WellKnownName(javascript::WellKnown::SymbolIsConcatSpreadable);
                    if (!quiet)
                        ThrowAccessError(runtime, key);
                    out = javascript::PropertyDescriptor::Data(javascript::Value(),
                                                               javascript::PropertyAttribute::Configurable);
                    return true;
                }

                core::Array<WrapperEntry> m_wrappers;
                javascript::Value m_discardedMethods[4];
            };

            // Null for a null object or one of another class. The tag is compared before the cast,
            // so any object may be passed in.
            WindowProxyObject* AsWindowProxy(const javascript::Object* object) noexcept
            {
                return object != nullptr && object->Extension() == &WindowProxyClassTag
                           ? const_cast<WindowProxyObject*>(static_cast<const WindowProxyObject*>(object))
                           : nullptr;
            }

            // Runs when a caller of another origin uses a table member. It finds the real member
            // of the window shown now, not of the one shown when the wrapper was made, so a
            // wrapper kept across a navigation acts on the new window.
            void CrossOriginWrapperCall(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::ClosureFunction* self = static_cast<javascript::ClosureFunction*>(context->callee);
                const javascript::Value target = *self->Captured(0);
                const javascript::Value keyValue = *self->Captured(1);
                const uint8_t kind = static_cast<uint8_t>(self->Captured(2)->AsNumber());
                // The receiver must be the very proxy the wrapper was made for: a method taken off
                // its window and called bare, or called on another window, raises TypeError.
                if (!context->thisValue->IsObject() || !target.IsObject() ||
                    context->thisValue->AsCell() != target.AsCell())
                    context->runtime->ThrowTypeError("Illegal invocation");
                *out = javascript::Value();
                WindowProxyObject* proxy = AsWindowProxy(static_cast<javascript::Object*>(target.AsCell()));
                ScriptWindow* window = proxy != nullptr ? proxy->Target() : nullptr;
                // The output is already undefined, so a wrapper kept after its window closed does
                // nothing and throws nothing.
                if (window == nullptr)
                    return;
                // The holder has the members as they stood at set-up, so what the target's scripts
                // later put on their global does not change what other origins reach. The global
                // is used only when no holder was made.
                javascript::Object* lookup = window->crossOriginProperties.As<javascript::Object>();
                if (lookup == nullptr)
                    lookup = window->GlobalObject();
                javascript::PrimitiveString* key = keyValue.AsString();
                javascript::PropertyDescriptor descriptor;
                bool found = false;
                // The loop stops at the nearest object with the key. The holder has no prototype
                // and ends it after one step; the global may need its whole chain.
                for (javascript::Object* object = lookup; object != nullptr && !found; object = object->Prototype())
                    found = object->GetOwnProperty(key, descriptor);
                if (!found)
                    return;
                // A member the table calls a getter may be a plain data property on the target;
                // its value is then the answer, with nothing to call.
                if (kind == GetterWrapper && !descriptor.IsAccessor())
                {
                    *out = descriptor.value;
                    return;
                }
                const javascript::Value& callable = kind == MethodWrapper   ? descriptor.value
                                                    : kind == GetterWrapper ? descriptor.getter
                                                                            : descriptor.setter;
                if (!callable.IsObject() || !static_cast<javascript::Object*>(callable.AsCell())->IsCallable())
                    return;
                javascript::Object* function = static_cast<javascript::Object*>(callable.AsCell());
                // Names exactly this function as allowed to pass CheckWindowCall, and has to stand
                // before the call below.
                const WrapperCallScope scope(function);
                if (kind == SetterWrapper)
                {
                    // The conversion may run the caller's script, so it is finished before the
                    // member starts, and the member gets a plain string and never an object of the
                    // caller's.
                    const javascript::Value text =
                        javascript::Value::FromStringRef(javascript::ToString(context->runtime, *context->Argument(0)));
                    function->Call(*out, target, &text, 1);
                    return;
                }
                function->Call(*out, target, context->arguments, context->count);
            }
        }
    }

    // A symbol has no plain name to print, so it appears as "a symbol". Reading "document" gives:
    // Blocked a frame from accessing the property 'document' of a frame of another origin.
    void ThrowCrossOriginAccessError(javascript::Runtime* runtime, javascript::PrimitiveString* key)
    {
        const core::String name =
            key->IsSymbol() ? core::String("a symbol") : core::FormatToString("'{0}'", key->ToUtf8().View());
        ThrowDOMException(runtime, "SecurityError",
                          core::FormatToString("Blocked a frame from accessing the property {0} of a frame of another "
                                               "origin.",
                                               name.View()));
    }

    namespace window_proxy_impl
    {
        namespace
        {
            // The origin of an origin page's document as text: "null" for an opaque one (sandboxed,
            // or an address without a tuple origin) and for none.
            core::String SerializedOriginOf(Page* originPage)
            {
                return originPage != nullptr ? originPage->SerializedOrigin() : core::String("null");
            }

            // Two opaque origins have the same text without being the same origin, so this has to
            // be asked before two serialized origins are compared.
            bool IsOpaque(const core::String& serialized) { return serialized.View() == core::StringView("null"); }

            // The code that asks: its window while that shows its document, else the origin its
            // realm recorded (a departed realm); neither for the engine's own code.
            struct Asker
            {
                ScriptWindow* window = nullptr;
                const RealmOrigin* departed = nullptr;
            };

            // A forgotten window does not count as live: its realm is judged by the origin
            // recorded for it. With no realm, or no record, both fields stay null, which the
            // callers take as the engine's own code.
            Asker CurrentAsker(ScriptEngine& engine)
            {
                javascript::Runtime* runtime = engine.GetRuntime();
                javascript::Realm* realm = runtime != nullptr ? runtime->CurrentRealm() : nullptr;
                Asker asker;
                ScriptWindow* window = ScriptEngine::WindowOfRealm(realm);
                if (window != nullptr && !window->forgotten)
                    asker.window = window;
                else if (realm != nullptr)
                    asker.departed = RealmOriginOf(realm->GlobalObject());
                return asker;
            }

            // Whether the document the origin page shows now is of the recorded origin. An opaque one
            // is only its own document's, while the window that held it still shows that document.
            bool SameOriginAsRecorded(ScriptEngine& engine, const RealmOrigin& recorded, Page* originPage)
            {
                if (originPage == nullptr)
                    return false;
                // A tuple origin is compared by text. For an opaque one that would make any two
                // match, so the window's id decides instead.
                if (!IsOpaque(recorded.serialized))
                    return SerializedOriginOf(originPage).View() == recorded.serialized.View();
                // An id of 0 means no holder was found at recording, and then nothing matches.
                // Once the origin page shows another window the ids differ, and the departed realm
                // loses its access.
                const ScriptWindow* shown = recorded.opaqueWindow != 0 ? engine.FindWindowOfPage(originPage) : nullptr;
                return shown != nullptr && !shown->forgotten && shown->id == recorded.opaqueWindow;
            }
        }
    }

    // Stores the origin with the global so that code outliving its window can still be judged,
    // which CurrentAsker and SameOriginAsRecorded rely on. Workers and windows without a page get
    // no record.
    void RecordRealmOrigin(ScriptEngine& engine, ScriptWindow& window)
    {
        if (window.IsWorker() || window.page == nullptr)
            return;
        Page* originPage = OriginPage(window);
        RealmOrigin origin;
        origin.serialized = window_proxy_impl::SerializedOriginOf(originPage);
        if (window_proxy_impl::IsOpaque(origin.serialized))
        {
            // A window may take its origin from another page; the id kept is then that of the
            // window holding the opaque origin, not of this one.
            const ScriptWindow* holder = originPage == window.page ? &window : engine.FindWindowOfPage(originPage);
            origin.opaqueWindow = holder != nullptr ? holder->id : 0;
        }
        SetRealmOrigin(window.GlobalObject(), origin);
    }

    // Needs both a window that is gone or forgotten and a recorded origin. A realm that never had
    // a record is not departed, merely without a window.
    bool IsDepartedRealm(const javascript::Realm* realm)
    {
        if (realm == nullptr)
            return false;
        const ScriptWindow* window = ScriptEngine::WindowOfRealm(realm);
        return (window == nullptr || window->forgotten) && RealmOriginOf(realm->GlobalObject()) != nullptr;
    }

    // Policy 0 turns the check off, 2 treats any other page as foreign even when the origins
    // match, and other values compare origins. So two frames of one origin reach each other under
    // 1 but not under 2.
    bool IsCrossOriginAccess(ScriptEngine& engine, const ScriptWindow* target)
    {
        if (target == nullptr || engine.crossOriginPolicy == 0)
            return false;
        const window_proxy_impl::Asker asker = window_proxy_impl::CurrentAsker(engine);
        // Under policy 2 a departed realm is always foreign: it has no page of its own left to
        // compare.
        if (asker.departed != nullptr)
            return engine.crossOriginPolicy == 2 ||
                   !window_proxy_impl::SameOriginAsRecorded(engine, *asker.departed, OriginPage(*target));
        // The engine's own code, with no window and no record, is never held back.
        if (asker.window == nullptr)
            return false;
        if (engine.crossOriginPolicy == 2)
            return asker.window->page != target->page;
        return !IsSameOriginWindow(*asker.window, *target);
    }

    // The same policies asked about a page, but with the opposite default: with no asking window
    // and no recorded origin the answer is no, where IsCrossOriginAccess would let the access
    // pass.
    bool CurrentWindowMayReach(ScriptEngine& engine, Page* page)
    {
        const window_proxy_impl::Asker asker = window_proxy_impl::CurrentAsker(engine);
        if (page == nullptr)
            return false;
        if (asker.departed != nullptr)
            return engine.crossOriginPolicy == 0 ||
                   (engine.crossOriginPolicy != 2 &&
                    window_proxy_impl::SameOriginAsRecorded(engine, *asker.departed, OriginPageOfPage(page)));
        const ScriptWindow* current = asker.window;
        if (current == nullptr || current->page == nullptr)
            return false;
        if (engine.crossOriginPolicy == 0)
            return true;
        if (engine.crossOriginPolicy == 2)
            return current->page == page;
        return IsSameOriginPage(current->page, page);
    }

    // Decides between the full member table and its isolated part. Where a site cannot be worked
    // out the answer is true, the narrower choice.
    bool IsSiteIsolatedFrom(ScriptEngine& engine, const ScriptWindow& target)
    {
        if (engine.siteIsolation == 0)
            return false;
        const window_proxy_impl::Asker asker = window_proxy_impl::CurrentAsker(engine);
        if (asker.window == nullptr && asker.departed == nullptr)
            return false;
        Page* mine = asker.window != nullptr ? OriginPage(*asker.window) : nullptr;
        Page* theirs = OriginPage(target);
        // Comes before the sandbox tests, so two windows sharing one sandboxed origin page are not
        // isolated from each other.
        if (mine != nullptr && mine == theirs)
            return false;
        // An opaque origin is a site of its own; a departed realm's site is that of its recorded origin.
        const core::String myAddress = asker.window == nullptr ? asker.departed->serialized
                                       : mine != nullptr       ? mine->OriginAddress()
                                                               : core::String();
        // A live window is opaque if it has no origin page or that page's origin is sandboxed; a
        // departed realm goes by its recorded text.
        const bool myOpaque = asker.window != nullptr ? mine == nullptr || mine->IsSandboxed(SandboxOrigin)
                                                      : window_proxy_impl::IsOpaque(asker.departed->serialized);
        URL myURL;
        URL theirURL;
        // The opaque and null tests stand first because the parsing after them reads theirs.
        if (myOpaque || theirs == nullptr || theirs->IsSandboxed(SandboxOrigin) ||
            !URL::Parse(myAddress.View(), nullptr, &myURL) ||
            !URL::Parse(theirs->OriginAddress().View(), nullptr, &theirURL))
            return true;
        const core::String site = SiteOfURL(myURL);
        if (site.IsEmpty() || site.View() == core::StringView("null"))
            return true;
        // Two different origins on one site give false here, so such a caller keeps all thirteen
        // members and the child frames, not just the four.
        return SiteOfURL(theirURL).View() != site.View();
    }

    Page* OriginPage(const ScriptWindow& window) { return OriginPageOfPage(window.page); }

    Page* OriginPageOfPage(Page* page) { return page != nullptr ? page->OriginPage() : nullptr; }

    namespace window_proxy_impl
    {
        namespace
        {
            // Two origin pages (already resolved) are of one origin. Two opaque origins are never the
            // same, whatever the documents' URLs.
            bool SameOriginOfPages(Page* first, Page* second)
            {
                return first != nullptr && second != nullptr && first->IsSameOriginWith(*second);
            }
        }
    }

    bool IsSameOriginWindow(const ScriptWindow& a, const ScriptWindow& b)
    {
        if (&a == &b)
            return true;
        Page* first = OriginPage(a);
        Page* second = OriginPage(b);
        // One shared origin page is enough. This comes before the comparison of origins because
        // two opaque ones never compare equal, and windows under the same opaque page would be
        // parted.
        if (first == second)
            return true;
        return window_proxy_impl::SameOriginOfPages(first, second);
    }

    // A null page, or one without an origin page, matches nothing.
    bool IsSameOriginPage(Page* a, Page* b)
    {
        return window_proxy_impl::SameOriginOfPages(OriginPageOfPage(a), OriginPageOfPage(b));
    }

    // Makes a new object on each call. Code that needs the page's one proxy has to use
    // GetWindowProxy, or two references to a window would not compare equal.
    javascript::Value NewWindowProxy(ScriptEngine& engine, javascript::Runtime* runtime, Page* page)
    {
        return javascript::Value::FromCell(
            runtime->GetHeap().NewCell<window_proxy_impl::WindowProxyObject>(runtime, engine, page));
    }

    bool IsWindowProxyObject(const javascript::Object* object) noexcept
    {
        return window_proxy_impl::AsWindowProxy(object) != nullptr;
    }

    // Null both for an object that is no window proxy and for a discarded proxy;
    // IsWindowProxyObject tells them apart.
    Page* PageOfWindowProxy(const javascript::Object* object) noexcept
    {
        window_proxy_impl::WindowProxyObject* proxy = window_proxy_impl::AsWindowProxy(object);
        return proxy != nullptr ? proxy->page : nullptr;
    }

    void DiscardWindowProxy(javascript::Object* object) noexcept
    {
        if (window_proxy_impl::WindowProxyObject* proxy = window_proxy_impl::AsWindowProxy(object))
            proxy->Discard();
    }

    // Makes the realm's global "this" the proxy and not the global object, so a reference script
    // takes to its own window equals the one other windows hold and stays good after a navigation.
    // Does nothing without a realm or a page.
    void SetUpWindowProxy(ScriptEngine& engine, ScriptWindow& window)
    {
        javascript::Realm* realm = window.realm.As<javascript::Realm>();
        if (realm == nullptr || window.page == nullptr)
            return;
        const javascript::Value proxy = engine.GetWindowProxy(window.page);
        if (proxy.IsObject())
            realm->SetGlobalThis(static_cast<javascript::Object*>(proxy.AsCell()));
    }

    // Copies the table's members from the global and its prototypes into a holder of their own. It
    // has to run before page script can alter them, as the wrappers trust whatever is found here.
    // A name not found is left out, and its wrapper then returns undefined.
    void SetUpCrossOriginAccess(ScriptWindow& window, javascript::Runtime* runtime)
    {
        javascript::Object* global = window.GlobalObject();
        if (global == nullptr)
            return;
        javascript::Object* holder = javascript::Object::New(runtime, nullptr);
        // Keeps the new object alive while the loop interns strings and defines properties, until
        // the window takes it over.
        const javascript::CellRef held(holder);
        for (const window_proxy_impl::CrossOriginRow& row : window_proxy_impl::WindowRows)
        {
            javascript::StringRef key = runtime->Intern(core::StringView(row.name));
            javascript::PropertyDescriptor descriptor;
            bool found = false;
            for (javascript::Object* object = global; object != nullptr && !found; object = object->Prototype())
                found = object->GetOwnProperty(key.Get(), descriptor);
            if (found)
                holder->DefineOwnProperty(key.Get(), descriptor);
        }
        window.crossOriginProperties = held;
    }

    // The same page gives the same object until it is discarded, which is what window identity in
    // script rests on. The page needs no window yet, as the proxy looks for one only when used.
    // Null without a page or a runtime.
    javascript::Value ScriptEngine::GetWindowProxy(Page* page)
    {
        if (page == nullptr || !m_runtime)
            return javascript::Value::Null();
        for (const WindowProxyEntry& entry : m_windowProxies)
            if (entry.page == page)
                return entry.proxy;
        javascript::Value proxy = NewWindowProxy(*this, m_runtime.Get(), page);
        m_windowProxies.PushBack(WindowProxyEntry{page, proxy});
        return proxy;
    }

    // Must run as the page goes: were the entry to stay, a new page at the same address would be
    // given the old window's proxy. Script's own references stay valid and see a closed window.
    void ScriptEngine::DiscardWindowProxyOf(Page* page) noexcept
    {
        for (uint64_t i = 0; i < m_windowProxies.Count(); ++i)
            if (m_windowProxies[i].page == page)
            {
                if (m_windowProxies[i].proxy.IsObject())
                    DiscardWindowProxy(static_cast<javascript::Object*>(m_windowProxies[i].proxy.AsCell()));
                // Moved out first, so the list no longer has the entry when this reference is
                // released at the return.
                javascript::Value doomed(static_cast<javascript::Value&&>(m_windowProxies[i].proxy));
                m_windowProxies.RemoveAt(i);
                return;
            }
    }

    // Each round removes the entry it names, as that page is certain to be in the list, so the
    // loop ends.
    void ScriptEngine::DiscardWindowProxies() noexcept
    {
        while (!m_windowProxies.IsEmpty())
            DiscardWindowProxyOf(m_windowProxies[m_windowProxies.Count() - 1].page);
    }

    // Finds the window a native member is called on, given either its proxy or its global, and
    // checks the caller's access in the same step. Null means the receiver is no known window and
    // is left to the member; a receiver of another origin throws.
    ScriptWindow* WindowOfMemberReceiver(const javascript::CallContext& context)
    {
        ScriptEngine* engine = ScriptEngineOf(context);
        const javascript::Value& receiver = *context.thisValue;
        // The cell kind is tested before the cast, since the receiver can be whatever script chose
        // to pass.
        if (engine == nullptr || !receiver.IsObject() || receiver.AsCell()->GetCellKind() != javascript::CellKind::Object)
            return nullptr;
        javascript::Object* object = static_cast<javascript::Object*>(receiver.AsCell());
        ScriptWindow* window = IsWindowProxyObject(object) ? engine->FindWindowOfPage(PageOfWindowProxy(object))
                                                           : engine->FindWindow(object);
        if (window != nullptr)
            CheckWindowCall(context, *window);
        return window;
    }

    // Guards members called directly, for instance the caller's own realm's function applied to a
    // foreign window. It returns when the call is allowed and throws SecurityError otherwise.
    void CheckWindowCall(const javascript::CallContext& context, const ScriptWindow& target)
    {
        // The null test matters: a call without a callee would otherwise equal the empty pass. The
        // pass is used up here, so a second check during the same call goes by origin.
        if (context.callee != nullptr && context.callee == window_proxy_impl::crossOriginCallee)
        {
            // Only the member the wrapper calls is let through, not what that member calls in turn.
            window_proxy_impl::crossOriginCallee = nullptr;
            return;
        }
        ScriptEngine* engine = ScriptEngineOf(context);
        // A live window calling its own member is the common case and skips the origin comparison.
        if (engine == nullptr || (engine->CurrentWindow() == &target && !target.forgotten) ||
            !IsCrossOriginAccess(*engine, &target))
            return;
        // The function's own name goes into the message, such as 'focus'; it stays empty if there
        // is no callee or its name is not a string.
        javascript::Value name;
        if (context.callee != nullptr)
            context.callee->GetByName(name, "name");
        const core::String text = name.IsString() ? name.AsString()->ToUtf8() : core::String();
        ThrowDOMException(context.runtime, "SecurityError",
                          core::FormatToString("Blocked a frame from calling '{0}' on a frame of another origin.",
                                               text.View()));
    }
}
