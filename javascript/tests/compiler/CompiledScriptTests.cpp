/*
 * Checks two duties of a CompiledScript: moving the strings in its nodes from one runtime to
 * another, and owning the objects in its template caches. The first test builds nodes by hand
 * instead of parsing, fills their string slots with atoms of one runtime and then looks at the
 * same slots after AdoptStrings. The second follows reference counts while a script is alive and
 * after it is gone.
 */
#include "javascript/compiler/CompiledScript.h"

#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript
{
    namespace compiled_script_tests
    {
    // A script parsed on one runtime's atoms and adopted by another: every
    // atom the nodes hold becomes the new runtime's atom of the same text.
    TEST(JavaScriptCompiledScript, AdoptingStringsReplacesEveryAtomByTheNewRuntimes)
    {
        Runtime parsedOn;
        Runtime runsOn;
        const auto atom = [&](const char* text) { return parsedOn.Intern(core::StringView(text)); };

        // Every slot under test, with the text it must keep.
        std::vector<std::pair<StringRef*, std::string>> slots;
        // Stores an atom of the first runtime in the slot and remembers the slot's address. An
        // array element must therefore exist before it is tracked, and its array must not grow
        // afterwards, since that could move the element and leave the address dangling.
        const auto track = [&](StringRef& slot, const char* text) {
            slot = atom(text);
            slots.emplace_back(&slot, text);
        };

        CompiledScript* script = new CompiledScript(core::StringView("source"), core::StringView("a.js"));
        // Keeps the script alive to the end of the test, as the raw node pointers below are used
        // until then.
        CompiledScriptRef hold(script);
        Identifier* identifier = script->NewNode<Identifier>(1, 1);
        track(identifier->name, "x");
        MemberExpression* member = script->NewNode<MemberExpression>(1, 3);
        track(member->name, "length");
        StringLiteral* literal = script->NewNode<StringLiteral>(1, 5);
        track(literal->value, "text");
        TemplateLiteral* templateLiteral = script->NewNode<TemplateLiteral>(2, 1);
        templateLiteral->cooked.PushBack(StringRef());  // an invalid escape stays null
        templateLiteral->cooked.PushBack(StringRef());
        track(templateLiteral->cooked[1], "cooked");
        templateLiteral->raw.PushBack(StringRef());
        track(templateLiteral->raw[0], "raw\\u");
        ObjectPattern* pattern = script->NewNode<ObjectPattern>(3, 1);
        pattern->properties.PushBack(PatternElement{});
        track(pattern->properties[0].name, "p");
        BreakStatement* breakStatement = script->NewNode<BreakStatement>(4, 1);
        track(breakStatement->label, "outer");
        ForOfStatement* forOf = script->NewNode<ForOfStatement>(5, 1);
        track(forOf->name, "item");
        FunctionNode* function = script->NewNode<FunctionNode>(6, 1);
        track(function->name, "f");
        function->parameters.PushBack(Parameter{});
        track(function->parameters[0].name, "a");
        function->scope.varNames.PushBack(StringRef());
        track(function->scope.varNames[0], "v");
        function->scope.lexicals.PushBack(LexicalDeclaration{});
        track(function->scope.lexicals[0].name, "c");
        ClassNode* classNode = script->NewNode<ClassNode>(7, 1);
        classNode->elements.PushBack(ClassElement{});
        track(classNode->elements[0].name, "#secret");
        Program* program = script->NewNode<Program>(1, 1);
        script->program = program;
        program->requests.PushBack(ModuleRequest{});
        track(program->requests[0].specifier, "./m.js");
        program->requests[0].attributes.PushBack(ImportAttribute{});
        track(program->requests[0].attributes[0].key, "type");
        track(program->requests[0].attributes[0].value, "json");
        program->imports.PushBack(ImportEntry{});
        track(program->imports[0].localName, "m");
        program->localExports.PushBack(ExportEntry{});
        track(program->localExports[0].exportName, "default");

        // This reference is counted as well, so it keeps the old atom alive for the second
        // reading. Adoption should take away one count, the one held by the identifier's name.
        StringRef oldX = atom("x");
        const int32_t oldCount = oldX->Count();
        script->AdoptStrings(&runsOn);

        for (const auto& [slot, text] : slots)
        {
            ASSERT_TRUE(*slot) << text;
            // Interning the same text again yields the same atom, so equal pointers prove that the
            // slot holds the new runtime's own atom and not just a string with equal text.
            EXPECT_EQ(slot->Get(), runsOn.Intern(core::StringView(text.c_str())).Get()) << text;
            EXPECT_EQ(std::string((*slot)->ToUtf8().Data()), text);
        }
        // Empty slots must be passed over and stay null, not turn into atoms of empty text.
        EXPECT_FALSE(templateLiteral->cooked[0]);
        EXPECT_FALSE(program->imports[0].importName) << "a namespace import has none";
        EXPECT_EQ(oldX->Count(), oldCount - 1) << "the old atom was let go";
        // Adopting twice changes nothing.
        PrimitiveString* adopted = identifier->name.Get();
        // The slots already hold atoms of this runtime, so a second pass must end at the same
        // pointer.
        script->AdoptStrings(&runsOn);
        EXPECT_EQ(identifier->name.Get(), adopted);
    }

    TEST(JavaScriptCompiledScript, TemplateCachesHoldTheirObjectsUntilTheScriptGoes)
    {
        // Declared first and so destroyed last, after the cells made on it.
        Runtime runtime;
        CellRef realm(Object::New(&runtime, nullptr));
        CellRef templateObject(Object::New(&runtime, nullptr));
        {
            // The inner block sets the script's lifetime; the counts are read again once it has
            // closed.
            CompiledScriptRef script(new CompiledScript(core::StringView("t`a`; t`b`"), core::StringView("t.js")));
            EXPECT_EQ(std::string(script->DisplayName().Data()), "t.js");
            EXPECT_FALSE(script->isBuiltinsScript);
            EXPECT_EQ(script->AddTemplateSite(), 0);
            EXPECT_EQ(script->AddTemplateSite(), 1);
            EXPECT_EQ(script->TemplateSiteCount(), 2);
            // Each site has its own list of entries, which pair a realm with a template object.
            // The entry's reference raises the object's count from 1 to 2, and site 0 stays empty.
            script->TemplateCacheAt(1).PushBack(TemplateCacheEntry{realm, templateObject});
            EXPECT_TRUE(script->TemplateCacheAt(0).IsEmpty());
            EXPECT_EQ(templateObject->Count(), 2);
        }
        // The script's end released its cache entries, which leaves just the two references held
        // by this test.
        EXPECT_EQ(templateObject->Count(), 1);
        EXPECT_EQ(realm->Count(), 1);
    }
    }
}
