#pragma once

// A reader of the spec test suite's scripts in their binary form (the
// NAME.bin.wast twins): a tokenizer and s-expression reader for the whole
// script syntax (atoms, strings with their escapes, line and nested block
// comments), and the commands of the binary-script subset, each with the
// parts a runner needs: the module's bytes, its names, the action with its
// arguments, the expected results and the failure text. Reading keeps the
// s-expressions of actions and results, so a runner that executes modules
// takes its values from the same records.

#include <cstdint>
#include <string>
#include <vector>

namespace javascript::wasm::test
{
    struct SExpr
    {
        enum class Kind : uint8_t
        {
            List,
            Atom,
            String,
        };

        Kind kind = Kind::List;
        std::string text; // an atom's text, or a string's bytes with escapes resolved
        std::vector<SExpr> items;
        uint32_t line = 0;

        bool IsAtom(const char* value) const { return kind == Kind::Atom && text == value; }
        // The head atom of a list, or "".
        const std::string& Head() const;
    };

    // Reads every top-level s-expression; false with a message naming the
    // line when the text is not well formed.
    bool ReadSExpressions(const std::string& text, std::vector<SExpr>& out, std::string& error);

    enum class CommandKind : uint8_t
    {
        Module,          // (module $name? binary ...) and (module definition $name? binary ...)
        ModuleQuote,     // text form: not in binary scripts, kept for completeness
        ModuleInstance,  // (module instance $instance? $module?)
        Register,
        Action,          // invoke or get on its own
        AssertReturn,
        AssertTrap,      // of an action
        AssertTrapModule, // a module whose instantiation traps
        AssertExhaustion,
        AssertException,
        AssertMalformed,
        AssertInvalid,
        AssertUnlinkable,
        Other,
    };

    struct WastModule
    {
        std::string name;     // "$name" or empty
        bool definition = false;
        bool binary = false;
        // (module instance $instance? $module?) inside an assertion: no bytes.
        bool instance = false;
        std::string instanceOf;
        std::string bytes;    // the concatenated strings
    };

    struct WastAction
    {
        bool invoke = true;   // false for get
        std::string module;   // "$name" or empty for the latest
        std::string field;
        std::vector<SExpr> arguments;
    };

    struct WastCommand
    {
        CommandKind kind = CommandKind::Other;
        uint32_t line = 0;
        WastModule module;        // module commands and module assertions
        WastAction action;        // actions and action assertions
        std::vector<SExpr> expected; // result patterns of assert_return
        std::string failure;      // the failure text of assertions
        std::string registerName; // register: the name; instance: the module name
        std::string instanceName;
    };

    bool ReadScript(const std::string& text, std::vector<WastCommand>& commands, std::string& error);
}
