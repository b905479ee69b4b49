/*
 * Turns argument values into a function object in one pass: convert to strings, join, parse,
 * instantiate, then set the prototype. CreateDynamicFunction does the whole job for each kind, and
 * FunctionConstructor enters it with kind 0. The order of the stages is visible to scripts, since
 * argument conversion and the prototype lookup can both run script and throw. The result is
 * written only at the very end, so an exception at any stage leaves the caller's value untouched.
 */
#include "javascript/builtins/DynamicFunction.h"

#include "core/Array.h"
#include "core/String.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/Parser.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/ScriptFunction.h"

namespace javascript
{
    namespace
    {
        // Longer than any prefix and the two joints the parser adds.
        constexpr uint64_t DynamicFunctionFrameUnits = 32;
        // The limit counts UTF-16 units, while the parser is given UTF-8, where one unit can take
        // up to three bytes; the buffers built below can therefore be larger than this number.
        constexpr uint64_t DynamicFunctionTextLimit = uint64_t(1) << 28;

        // Used only when new.target supplies no prototype object of its own. Kind 0 and any value
        // outside 1 to 3 take the plain function prototype.
        Object* DynamicFunctionFallbackPrototype(Realm* realm, int32_t kind)
        {
            switch (kind)
            {
            case 1:
                return realm->Intrinsic(Realm::GeneratorFunctionPrototypeSlot);
            case 2:
                return realm->Intrinsic(Realm::AsyncFunctionPrototypeSlot);
            case 3:
                return realm->Intrinsic(Realm::AsyncGeneratorFunctionPrototypeSlot);
            default:
                return realm->Fixed(FixedIntrinsic::FunctionPrototype);
            }
        }
    }

    void CreateDynamicFunction(Value* out, CallContext* context, int32_t kind)
    {
        Runtime* runtime = context->runtime;
        const uint64_t count = context->count;

        // Every argument converted in order, the joined length counted before
        // anything is appended.
        core::Array<StringRef> texts;
        // Starts from the frame allowance and adds one unit per argument for its separator.
        // Arguments of lengths 3 and 10 give 32 + 4 + 11 = 47. Testing inside the loop means that
        // an oversized argument stops the conversion of the later ones, and the sum stays far from
        // overflow.
        uint64_t units = DynamicFunctionFrameUnits;
        for (uint64_t i = 0; i < count; ++i)
        {
            StringRef text = ToString(runtime, context->arguments[i]);
            units += text->Length() + 1;
            if (units > DynamicFunctionTextLimit)
                runtime->ThrowRangeError(core::StringView("Invalid string length"));
            texts.PushBack(static_cast<StringRef&&>(text));
        }
        core::String parameters;
        core::String body;
        // Written as i + 1 < count because count is unsigned: with no arguments count - 1 would
        // wrap round. For the arguments "a", "b", "return a" the parameters become "a,b" and the
        // body "return a"; a single argument is all body.
        for (uint64_t i = 0; i + 1 < count; ++i)
        {
            if (i > 0)
                parameters.AppendView(core::StringView(","));
            parameters.AppendView(texts[i]->ToUtf8().View());
        }
        if (count > 0)
            body = texts[count - 1]->ToUtf8();

        // Parsed with the room every host's parse has, so that the text
        // nests as deep wherever the constructor is called.
        Parser parser(runtime->Atoms());
        // Script and parser both live outside the callback, so that the result and the error
        // message are still there once it has returned.
        CompiledScriptRef script;
        core::Function<void()> parse = [&]
        {
            // The address of a local marks how deep the stack is where the parse really begins, so
            // it has to be taken inside the callback and not in the enclosing function.
            const char marker = 0;
            parser.LimitStackToRoom(runtime->ParseFloor(reinterpret_cast<uintptr_t>(&marker)));
            script = parser.ParseDynamicFunction(parameters.View(), body.View(), kind);
        };
        runtime->RunWithStackRoom(parse, Parser::StackRoom);
        // A null script is the sign of a failed parse.
        if (!script)
            runtime->ThrowSyntaxError(parser.GetError().message.View());

        // Stack lines and import() inside the function name the calling script.
        ScriptRunner* runner = runtime->GetScriptRunner();
        script->SetSourceName(runner != nullptr ? runner->CallerSourceName().View() : core::StringView());
        script->isDynamicCode = true;

        Realm* realm = runtime->CurrentRealm();
        auto* global = realm != nullptr ? static_cast<Environment*>(realm->GlobalEnvironment()) : nullptr;
        // A missing realm also leaves global null, so past this check realm can be dereferenced.
        if (global == nullptr)
            runtime->ThrowTypeError(core::StringView("The current realm has no global environment."));
        // The casts rely on the parser's promise that a successful result holds exactly one
        // function declaration as its first statement.
        FunctionNode* node = static_cast<FunctionDeclaration*>(script->program->body[0])->function;
        CellRef function =
            ScriptFunction::New(runtime, ScriptFunction::PrototypeFor(runtime, node), script.Get(), node, global);
        // Reading the prototype from new.target can run a getter, so the new function is held in a
        // CellRef meanwhile. The prototype it was created with is then replaced by this one.
        CellRef prototype = runtime->GetPrototypeFromConstructor(*context, DynamicFunctionFallbackPrototype(realm, kind));
        function.As<Object>()->SetPrototypeOf(prototype.As<Object>());
        *out = Value::FromCell(function.Get());
    }

    void FunctionConstructor(Value* out, CallContext* context) { CreateDynamicFunction(out, context, 0); }
}
