// Character data keeps what script gave it: unpaired surrogates and the halves of a pair cut
// apart are stored (as WTF-8) and read back unchanged, and halves that meet again are one pair.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace character_data_surrogate_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using CharacterDataSurrogateTest = BindingFixture;

    // Character data keeps what script gave it: unpaired surrogates, and the halves of a pair cut
    // apart, which join again when they meet.
    TEST_F(CharacterDataSurrogateTest, HalvesOfPairsAreKeptAndRejoined)
    {
        struct Case
        {
            const char* script;
            const char* expected;
        };
        const Case cases[] = {
            // A lone high surrogate through data, nodeValue, textContent and the constructors.
            {"var t = document.createTextNode('a\\ud800b'); [t.length, t.data.charCodeAt(1).toString(16)].join()",
             "3,d800"},
            {"t.nodeValue = '\\udfff'; t.data.charCodeAt(0).toString(16)", "dfff"},
            {"t.textContent = 'x\\ud83d'; t.data.charCodeAt(1).toString(16)", "d83d"},
            {"new Text('\\ud800').data.charCodeAt(0).toString(16) + new Comment('\\udc00').data.charCodeAt(0)"
             ".toString(16)",
             "d800dc00"},
            {"document.createComment('\\ud800').data.length", "1"},
            // Appending the low half after the high one makes one pair again.
            {"var s = document.createTextNode('\\ud83d'); s.appendData('\\ude00'); [s.length, s.data === '\\ud83d\\ude00']"
             ".join()",
             "2,true"},
            // Splitting a pair keeps both halves; normalize joins them.
            {"var p = document.createElement('p'); var u = document.createTextNode('\\ud83d\\ude00'); p.appendChild(u);"
             "var rest = u.splitText(1); [u.data.charCodeAt(0).toString(16), rest.data.charCodeAt(0).toString(16)]"
             ".join()",
             "d83d,de00"},
            {"p.normalize(); [p.childNodes.length, p.firstChild.data === '\\ud83d\\ude00'].join()", "1,true"},
            {"var q = document.createTextNode('\\ud83d\\ude00z'); [q.substringData(1, 1).charCodeAt(0).toString(16), "
             "q.substringData(0, 1).length].join()",
             "de00,1"},
            {"q.deleteData(0, 1); q.data.charCodeAt(0).toString(16) + q.length", "de002"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Run(c.script), c.expected) << c.script;
    }
}
}
