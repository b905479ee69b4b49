#pragma once

// A runtime whose first realm has every family the runtime sets up, for
// tests written as scripts: Run evaluates a script, drains the job queue
// and answers the global "log" as text (or "throws: " and the message of a
// script exception). Unhandled rejections and exceptions escaping jobs are
// recorded through the runtime's error hook.

#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <string>
#include <vector>

namespace javascript::testing
{
    class ScriptRealm
    {
    public:
        ScriptRealm() : m_scope(&runtime, runtime.FirstRealm()) { runtime.SetErrorHook(RecordError, this); }

        // The script's completion when it throws, else the global "log"
        // after the checkpoint.
        std::string Run(const std::string& source)
        {
            Completion completion;
            runtime.Evaluate(completion, core::StringView(source.data(), source.data() + source.size()),
                             core::StringView("test.js"));
            if (completion.threw)
                return "throws: " + Describe(completion.value);
            runtime.RunMicrotasks();
            Value log;
            Global()->GetByName(log, core::StringView("log"));
            return Text(log);
        }

        Object* Global() const { return runtime.CurrentRealm()->GlobalObject(); }

        // An error's message, else a string's text.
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

        static std::string Text(const Value& value)
        {
            return value.IsString() ? std::string(value.AsString()->ToUtf8().Data()) : std::string("(not a string)");
        }

        Runtime runtime;
        // What the error hook received: "unhandled: " with the reason for a
        // rejection, "job: " for an exception escaping a job.
        std::vector<std::string> reports;

    private:
        static void RecordError(Runtime*, const Value* thrown, Object* promise, void* context)
        {
            static_cast<ScriptRealm*>(context)->reports.push_back((promise != nullptr ? "unhandled: " : "job: ") +
                                                                  Describe(*thrown));
        }

        RealmScope m_scope;
    };
}
