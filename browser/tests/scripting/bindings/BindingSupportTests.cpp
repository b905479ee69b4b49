// The layer the bindings share, seen from script: DOMException and QuotaExceededError, method and
// accessor definitions, receiver and node-argument checks, the argument-count message.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"

#include <gtest/gtest.h>

namespace binding_support_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using BindingSupportTest = BindingFixture;

    // The Run calls of this test share one script global, so the e assigned by the second call is
    // the one the later lines inspect. Their order matters.
    TEST_F(BindingSupportTest, ADOMExceptionCarriesItsNameCodeAndMessage)
    {
        // With no arguments the name falls back to "Error", which has no legacy code, so code
        // reads 0.
        EXPECT_EQ(Run("var e = new DOMException(); [e.message === '', e.name, e.code].join()"), "true,Error,0");
        EXPECT_EQ(Run("e = new DOMException('gone', 'NotFoundError'); [e.message, e.name, e.code].join()"),
                  "gone,NotFoundError,8");
        // Names without a legacy number, such as OperationError, are valid and give code 0.
        // DataCloneError has the number 25.
        EXPECT_EQ(Run("new DOMException('x', 'OperationError').code"), "0");
        EXPECT_EQ(Run("new DOMException('x', 'DataCloneError').code"), "25");
        EXPECT_EQ(Run("e instanceof DOMException && e instanceof Error"), "true");
        EXPECT_EQ(Run("Object.getPrototypeOf(DOMException.prototype) === Error.prototype"), "true");
        // Own properties, writable and configurable, not enumerable.
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(e, 'code'); [d.writable, d.enumerable, "
                      "d.configurable].join()"),
                  "true,false,true");
        // The stack text opens with the exception's own name, not with "DOMException" or "Error".
        EXPECT_EQ(Run("e.stack.startsWith('NotFoundError')"), "true");
        EXPECT_EQ(Thrown("DOMException('x')"),
                  "TypeError: Failed to construct 'DOMException': Please use the 'new' operator.");
        // The legacy constants are read once from the interface object and once from the
        // prototype, since they have to sit on both.
        EXPECT_EQ(Run("[DOMException.NOT_FOUND_ERR, DOMException.prototype.DATA_CLONE_ERR].join()"), "8,25");
    }

    TEST_F(BindingSupportTest, AQuotaExceededErrorChecksItsOptions)
    {
        struct Case
        {
            const char* source;
            const char* outcome;
        };
        // The rows separate two stages. NaN and the primitive 5 fail while the options are
        // converted, giving a TypeError; -1, -2 and the pair 10 and 5 convert well and then fail
        // the range checks, giving a RangeError. A negative quota is refused even when requested
        // is omitted.
        const Case cases[] = {
            {"new QuotaExceededError('m', {quota: 10, requested: 5})",
             "RangeError: Failed to construct 'QuotaExceededError': The requested cannot be less than the quota."},
            {"new QuotaExceededError('m', {quota: -1})",
             "RangeError: Failed to construct 'QuotaExceededError': The quota cannot be negative."},
            {"new QuotaExceededError('m', {requested: -2})",
             "RangeError: Failed to construct 'QuotaExceededError': The requested cannot be negative."},
            {"new QuotaExceededError('m', {quota: NaN})",
             "TypeError: Failed to construct 'QuotaExceededError': Failed to read the 'quota' property from "
             "'QuotaExceededErrorOptions': The provided double value is non-finite."},
            {"new QuotaExceededError('m', 5)",
             "TypeError: Failed to construct 'QuotaExceededError': The provided value is not of type "
             "'QuotaExceededErrorOptions'."},
            {"QuotaExceededError()",
             "TypeError: Failed to construct 'QuotaExceededError': Please use the 'new' operator."},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Thrown(entry.source), entry.outcome) << entry.source;

        // Equal values mark the boundary of the comparison: requested 5 is not less than quota 5,
        // so construction succeeds.
        EXPECT_EQ(Run("var q = new QuotaExceededError('m', {quota: 5, requested: 5}); [q.quota, q.requested, q.code, "
                      "q.name].join()"),
                  "5,5,22,QuotaExceededError");
        // Negative zero is not below zero, so it passes the negative check and must keep its sign.
        // Object.is is needed because === treats -0 and 0 as equal.
        EXPECT_EQ(Run("Object.is(new QuotaExceededError('m', {quota: -0}).quota, -0)"), "true");
        // join writes both null and undefined as empty text, so ",,22,true" alone cannot tell them
        // apart; the next check on the same q settles that they are null.
        EXPECT_EQ(Run("q = new QuotaExceededError(); [q.quota, q.requested, q.code, q instanceof DOMException].join()"),
                  ",,22,true");
        EXPECT_EQ(Run("q.quota === null && q.requested === null"), "true");
    }

    // A native that throws the DOMException its arguments name, as the engine's bindings do.
    void ThrowNamed(javascript::Value*, javascript::CallContext* context)
    {
        const core::String name = javascript::ToString(context->runtime, *context->Argument(0))->ToUtf8();
        browser::scripting::ThrowDOMException(context->runtime, name.View(), "Made by the engine.");
    }

    // Writes no result. The caller only observes whether CheckArgumentCount has thrown.
    void CountTwo(javascript::Value*, javascript::CallContext* context)
    {
        browser::scripting::CheckArgumentCount(*context, 2, "pair", "Thing");
    }

    TEST_F(BindingSupportTest, EngineExceptionsTakeTheWindowsPrototypes)
    {
        // DefineMethod is passed a runtime and an object but no realm, so the window's realm is
        // entered first. The scope lasts until the end of the test and covers the script calls
        // too.
        javascript::RealmScope scope(Runtime(), window->realm.As<javascript::Realm>());
        // The last argument becomes the function's length as script sees it. It is 2 here although
        // ThrowNamed reads only its first argument.
        browser::scripting::DefineMethod(Runtime(), window->GlobalObject(), "throwNamed", &ThrowNamed, 2);
        browser::scripting::DefineMethod(Runtime(), window->GlobalObject(), "pair", &CountTwo, 2);
        EXPECT_EQ(Run("[throwNamed.length, throwNamed.name].join()"), "2,throwNamed");
        // Methods are enumerable, unlike the own properties of a DOMException.
        EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(globalThis, 'throwNamed'); [d.writable, d.enumerable, "
                      "d.configurable].join()"),
                  "true,true,true");
        // Throwing by name alone must still yield the derived interface, with quota and requested
        // null because the engine gave no numbers. The empty second field is e.quota passing
        // through join.
        EXPECT_EQ(Run("try { throwNamed('QuotaExceededError') } catch (e) { [e instanceof QuotaExceededError, e.quota, "
                      "e.requested === null, e.code].join() }"),
                  "true,,true,22");
        EXPECT_EQ(Run("try { throwNamed('HierarchyRequestError') } catch (e) { [e instanceof DOMException, e.code, "
                      "e.message].join() }"),
                  "true,3,Made by the engine.");
        // The message is built from the count and the two names CountTwo passes, not from the
        // receiver: pair is called here as a plain function. Exactly two arguments pass.
        EXPECT_EQ(Thrown("pair(1)"), "TypeError: Failed to execute 'pair' on 'Thing': 2 arguments required, but only 1 present.");
        EXPECT_EQ(Thrown("pair(1, 2)"), "no exception");
    }

    TEST_F(BindingSupportTest, ReceiversAndNodeArgumentsAreChecked)
    {
        // The argument is a real node, so the error can only come from the receiver check.
        EXPECT_EQ(Thrown("document.appendChild.call({}, document.body)"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("document.body.appendChild(null)"), "TypeError: Argument 1 is not a node");
        // The first argument is valid, which shows that the message numbers arguments from 1 and
        // names the one that failed.
        EXPECT_EQ(Thrown("document.body.insertBefore(document.createElement('i'), 5)"),
                  "TypeError: Argument 2 is not a node");
        // A function is an object too, so this shows that the receiver must be a node and not
        // merely an object.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(Node.prototype, 'firstChild').get.call(document.createElement)"),
                  "TypeError: Illegal invocation");
        // Element-only members refuse other nodes.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(Element.prototype, 'tagName').get.call(document)"),
                  "TypeError: Illegal invocation");
        // Accessors are named "get x" and "set x", with lengths 0 and 1.
        EXPECT_EQ(Run("var a = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent'); [a.get.name, a.get.length, "
                      "a.set.name, a.set.length, a.enumerable, a.configurable].join()"),
                  "get textContent,0,set textContent,1,true,true");
    }

    // A nullable interface argument converts undefined to null, as it does null itself.
    TEST_F(BindingSupportTest, NullableInterfaceArgumentsTakeUndefinedAsNull)
    {
        struct Case
        {
            const char* source;
            const char* result;
        };
        const Case cases[] = {
            {"document.body.contains(undefined)", "false"},
            {"document.body.contains(null)", "false"},
            {"document.body.contains(document.body)", "true"},
            {"var p = document.createElement('p'); p.append('a'); p.insertBefore(document.createElement('i'), "
             "undefined); p.lastChild.nodeName",
             "I"},
            {"var t = document.createElement('table'); t.createCaption(); t.createTHead(); t.createTFoot(); "
             "t.caption = undefined; t.tHead = undefined; t.tFoot = undefined; t.children.length",
             "0"},
            {"var s = document.createElement('select'); s.add(new Option('a')); s.add(new Option('b')); "
             "s.options[0] = undefined; s.length + s.options[0].text",
             "1b"},
            {"document.body.append(document.createElementNS(null, 'q')); "
             "document.getElementsByTagNameNS(undefined, 'q').length",
             "1"},
            {"var f = document.createElement('input'); f.type = 'file'; f.files = undefined; f.files.length", "0"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // Anything else that is no node still fails.
        EXPECT_EQ(Thrown("document.body.contains({})"), "TypeError: Argument 1 is not a node");
        // Zero is falsy but neither null nor undefined, so it is not converted to null.
        EXPECT_EQ(Thrown("document.body.contains(0)"), "TypeError: Argument 1 is not a node");
    }

    TEST_F(BindingSupportTest, ACutWrapperSaysItsDocumentIsGone)
    {
        // The global variable keeps the wrapper reachable from script after the engine has dropped
        // its link to the node.
        Evaluate("var kept = document.body;");
        engine.ForgetWrappers(page->document.Get());
        EXPECT_EQ(Thrown("kept.firstChild"), "TypeError: The document of the node is gone");
        // The error names the argument, so the receiver has passed its check: document.body works
        // again after the cut, while the old wrapper of that element no longer counts as a node.
        EXPECT_EQ(Thrown("document.body.appendChild(kept)"), "TypeError: Argument 1 is not a node");
    }

    // Nothing is cloned here; IsDOMException is asked directly. It must accept the derived
    // QuotaExceededError and refuse a plain Error, even though DOMException.prototype inherits
    // from Error.prototype.
    TEST_F(BindingSupportTest, StructuredCloneTellsDOMExceptionsApart)
    {
        // The casts below rely on each expression evaluating to an object, as AsCell is used
        // without a type check.
        const javascript::Value exception = Evaluate("new DOMException('m', 'AbortError')");
        const javascript::Value derived = Evaluate("new QuotaExceededError('q')");
        const javascript::Value error = Evaluate("new Error('e')");
        EXPECT_TRUE(engine.IsDOMException(static_cast<javascript::Object*>(exception.AsCell())));
        EXPECT_TRUE(engine.IsDOMException(static_cast<javascript::Object*>(derived.AsCell())));
        EXPECT_FALSE(engine.IsDOMException(static_cast<javascript::Object*>(error.AsCell())));
    }
}
}
