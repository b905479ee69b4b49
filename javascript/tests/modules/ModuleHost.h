/*
 * Lets a test fill a table of module texts, run code and compare one returned string. The loader
 * maps specifiers to names and names to texts, and records what it was asked for, while the host
 * owns the runtime and turns each completion into that string. All calls on one host share the
 * runtime, the module table and the global log, so log text piles up from call to call until
 * ResetLog. Thrown values stay available in lastThrown, and those passed to the error hook are
 * kept as text in reports.
 */
#pragma once

// A runtime with every built-in family and an in-memory module loader: the
// modules are a name-to-text table, specifiers resolve to themselves (a
// leading "./" dropped), and import.meta gets "url" as "mem:" and the name.
// Run evaluates a module text named "main" (or imports a named module),
// drains the jobs and answers the global "log", or "throws: " and the
// message (an error) or text of what came back as the completion's thrown
// value.

#include "javascript/builtins/PromiseObject.h"
#include "javascript/modules/ModuleRecord.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <map>
#include <string>
#include <vector>

namespace javascript::testing
{
    // Besides serving texts it can fail on purpose, make texts on demand or put off imports, as
    // its public fields are set by a test.
    class MemoryModuleLoader : public ModuleLoader
    {
    public:
        bool FetchModule(core::StringView referrer, core::StringView specifier, core::String& resolved,
                         core::String& error) override
        {
            (void)referrer;
            std::string name(specifier.Data(), specifier.Data() + specifier.Length());
            // Both "./a" and "a" become "a" and so share one entry. The referrer plays no part, so
            // names are not resolved against the importing module.
            if (name.rfind("./", 0) == 0)
                name = name.substr(2);
            // Names with this prefix fail in resolution, which gives tests an error distinct from
            // a name that resolves but has no text.
            if (name.rfind("unresolvable", 0) == 0)
            {
                error = core::String(core::StringView("no such place"));
                return false;
            }
            resolved = core::String(core::StringView(name.data(), name.data() + name.size()));
            return true;
        }

        bool FindModule(core::StringView name, core::String& text, core::String& error) override
        {
            const std::string key(name.Data(), name.Data() + name.Length());
            // Noted before the lookup, so failed requests count too; tests read this list to prove
            // that a module was not asked for again.
            finds.push_back(key);
            const auto found = modules.find(key);
            if (found == modules.end())
            {
                // The table is consulted first, so the generator is asked just for names that have
                // no entry there.
                if (generator != nullptr)
                {
                    std::string generated;
                    if (generator(key, generated))
                    {
                        text = core::String(core::StringView(generated.data(), generated.data() + generated.size()));
                        return true;
                    }
                }
                error = core::String(core::StringView("not found"));
                return false;
            }
            text = core::String(core::StringView(found->second.data(), found->second.data() + found->second.size()));
            return true;
        }

        void InitializeImportMeta(Runtime* runtime, core::StringView name, Object* meta) override
        {
            const std::string url = "mem:" + std::string(name.Data(), name.Data() + name.Length());
            meta->DefineDataProperty(core::StringView("url"),
                                     Value(runtime->NewString(core::StringView(url.data(), url.data() + url.size()))),
                                     7);
        }

        bool ImportLater(core::StringView name, ModuleType type, Object* continuation) override
        {
            (void)type;
            // Returning false keeps nothing and leaves the import to the runtime; returning true
            // means the test has to call the stored continuation itself.
            if (!deferImports)
                return false;
            deferred.push_back(std::string(name.Data(), name.Data() + name.Length()));
            continuations.push_back(Value::FromCell(continuation));
            return true;
        }

        std::map<std::string, std::string> modules;
        // Names in the order FindModule was asked for them, repeats included.
        std::vector<std::string> finds;
        // Makes the text of modules missing from the table.
        bool (*generator)(const std::string& name, std::string& text) = nullptr;
        bool deferImports = false;
        // Runs parallel to continuations: the same index belongs to the same import.
        std::vector<std::string> deferred;
        // Held as values so that the functions stay alive until the test calls them or the host
        // goes.
        std::vector<Value> continuations;
    };

    // Member order matters: the runtime is declared before what holds its values, so it is
    // destroyed after them.
    class ModuleHost
    {
    public:
        ModuleHost() : m_scope(&runtime, runtime.FirstRealm())
        {
            runtime.SetModuleLoader(&loader);
            // The host itself is the hook's context, which RecordError casts back.
            runtime.SetErrorHook(RecordError, this);
            // The log has to be a string before any code runs, since modules append to it with +=
            // and strict code may not touch an undeclared name.
            ResetLog();
        }
        // The destructor's body runs before any member is destroyed, so the stored functions are
        // let go while the realm scope and the runtime are still there.
        ~ModuleHost() { loader.continuations.clear(); }

        void ResetLog() { Global()->SetByName(core::StringView("log"), Value(runtime.Intern(core::StringView("")))); }

        // The log is not cleared first: after a run that answered "no;" a second one that logs
        // "true;" answers "no;true;".
        std::string Run(const std::string& source, const char* name = "main")
        {
            Completion completion;
            runtime.EvaluateModule(completion, core::StringView(source.data(), source.data() + source.size()),
                                   core::StringView(name));
            return Outcome(completion);
        }

        // A classic script named "script.js", then the checkpoint.
        std::string RunScript(const std::string& source)
        {
            Completion completion;
            runtime.Evaluate(completion, core::StringView(source.data(), source.data() + source.size()),
                             core::StringView("script.js"));
            // Without this step the promise reactions of the script would not yet have written to
            // the log when it is read.
            runtime.FinishHostCall(completion);
            return Outcome(completion);
        }

        // Takes the text from the loader by name, whereas Run is handed the text itself.
        std::string Import(const std::string& name)
        {
            Completion completion;
            runtime.ImportModule(completion, core::StringView(name.data(), name.data() + name.size()));
            return Outcome(completion);
        }

        std::string Log()
        {
            Value log;
            Global()->GetByName(log, core::StringView("log"));
            return Text(log);
        }

        Object* Global() const { return runtime.CurrentRealm()->GlobalObject(); }

        // Objects are described by their message alone; name and stack have to be checked by the
        // script.
        static std::string Describe(const Value& value)
        {
            if (value.IsObject())
            {
                Value message;
                static_cast<Object*>(value.AsCell())->GetByName(message, core::StringView("message"));
                return Text(message);
            }
            return Text(value);
        }

        // Nothing is converted: a thrown 7 becomes "(not a string)", and the number itself has to
        // be read from lastThrown.
        static std::string Text(const Value& value)
        {
            return value.IsString() ? std::string(value.AsString()->ToUtf8().Data()) : std::string("(not a string)");
        }

        Runtime runtime;
        MemoryModuleLoader loader;
        // Filled by the error hook in the order of its calls; an empty list shows that nothing
        // went unhandled.
        std::vector<std::string> reports;
        // Keeps the value of the latest failed call; a later success leaves it as it was.
        Value lastThrown;

    private:
        // A throw hides the log, so whatever was logged before it is absent from the answer.
        std::string Outcome(const Completion& completion)
        {
            if (completion.threw)
            {
                lastThrown = completion.value;
                return "throws: " + Describe(completion.value);
            }
            return Log();
        }

        static void RecordError(Runtime*, const Value* thrown, Object* promise, void* context)
        {
            // A promise marks a rejection without a handler; without one the error came from a
            // job.
            static_cast<ModuleHost*>(context)->reports.push_back((promise != nullptr ? "unhandled: " : "job: ") +
                                                                 Describe(*thrown));
        }

        // Declared last so that it is built when the runtime already exists and is destroyed
        // before it.
        RealmScope m_scope;
    };
}
