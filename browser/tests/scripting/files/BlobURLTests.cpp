// The engine's blob URLs: lookups without the fragment, held URLs that outlive their revocation,
// the store emptied with the main page's document, a script element reading a blob script, and
// which windows may read local files.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/dom/Document.h"
#include "browser/dom/Element.h"
#include "browser/storage/ByteSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace blob_url_tests
{
using scripting_tests::BindingFixture;

namespace
{
    // Keeps its own copy of the text, up to the first NUL, so the caller's string need not outlive
    // it. Read checks no bounds: offset + length has to stay within Size().
    class MemorySource final : public browser::ByteSource
    {
    public:
        explicit MemorySource(const char* text) : m_text(text) {}
        uint64_t Size() const noexcept override { return m_text.size(); }
        bool Read(uint64_t offset, uint8_t* destination, uint64_t length) override
        {
            for (uint64_t i = 0; i < length; ++i)
                destination[i] = static_cast<uint8_t>(m_text[offset + i]);
            return true;
        }

    private:
        std::string m_text;
    };

    class BlobURLTest : public BindingFixture
    {
    protected:
        // A null owner registers the URL for no window. The value handed over is a bare empty
        // object, because an entry whose value is no object reads as missing; the bytes and type
        // come from the other arguments.
        void Register(const char* url, const char* text, const char* type,
                      const browser::scripting::ScriptEngine::Window* owner)
        {
            const browser::BlobData parts =
                browser::BlobData::FromSource(core::RCPtr<browser::ByteSource>(new MemorySource(text)));
            engine.RegisterBlobURL(core::StringView(url), Evaluate("({})"), owner, parts, core::StringView(type));
        }

        // "type|bytes" of a read, or "no blob".
        std::string Read(const char* url)
        {
            core::Array<uint8_t> bytes;
            core::String type;
            if (!engine.ReadBlobURLFor(window, core::StringView(url), bytes, type))
                return "no blob";
            // Lengths are passed explicitly because the bytes carry no terminator. An empty type
            // still leaves the bar, so "m" without a type would read as "|m".
            return std::string(type.Data(), type.Length()) + "|" +
                   std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
        }
    };

    TEST_F(BlobURLTest, LookupsIgnoreTheFragment)
    {
        Register("blob:https://a.test/1", "hello", "text/plain", window);
        // Everything from the # on is dropped before the comparison, even when nothing follows it.
        // A query is part of the key, so "/1?q" names a different, unregistered URL.
        const struct
        {
            const char* url;
            const char* expected;
        } cases[] = {
            {"blob:https://a.test/1", "text/plain|hello"},
            {"blob:https://a.test/1#part", "text/plain|hello"},
            {"blob:https://a.test/1#", "text/plain|hello"},
            {"blob:https://a.test/2", "no blob"},
            {"blob:https://a.test/1?q", "no blob"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Read(c.url), c.expected) << c.url;
        // Revoking through the engine drops the fragment too, so "#other" removes the entry for
        // "/1". The result tells whether an entry was removed, hence false the second time.
        EXPECT_TRUE(engine.RevokeBlobURL("blob:https://a.test/1#other"));
        EXPECT_EQ(Read("blob:https://a.test/1"), "no blob");
        EXPECT_FALSE(engine.RevokeBlobURL("blob:https://a.test/1"));
    }

    TEST_F(BlobURLTest, AHeldURLReadsUntilItsHoldIsReleased)
    {
        Register("blob:null/held", "x = 1", "text/javascript", window);
        engine.HoldBlobURL("blob:null/held");
        engine.RevokeBlobURL("blob:null/held");
        EXPECT_EQ(Read("blob:null/held"), "text/javascript|x = 1");
        // Held URLs compare whole texts.
        EXPECT_EQ(Read("blob:null/held#f"), "no blob");
        engine.ReleaseHeldBlobURL("blob:null/held");
        EXPECT_EQ(Read("blob:null/held"), "no blob");
    }

    TEST_F(BlobURLTest, AValueThatIsNoObjectReadsNothing)
    {
        // An entry that read as an empty blob would give "text/plain|", so "no blob" means the
        // lookup itself failed.
        const browser::BlobData parts;
        engine.RegisterBlobURL("blob:null/n", javascript::Value(), window, parts, "text/plain");
        EXPECT_EQ(Read("blob:null/n"), "no blob");
    }

    TEST_F(BlobURLTest, TheMainPagesNextDocumentEmptiesTheStore)
    {
        Register("blob:null/mine", "m", "", window);
        // With no owning window, this entry could not be found by matching owners, so its
        // disappearance shows that the whole store goes.
        Register("blob:null/nobody", "n", "", nullptr);
        EXPECT_EQ(engine.BlobURLCount(), 2u);
        page->LoadHTML("<p>next</p>");
        // Read passes this member to the engine, so it is looked up again for the document just
        // loaded.
        window = engine.FindWindowOfPage(page.Get());
        EXPECT_EQ(Read("blob:null/mine"), "no blob");
        EXPECT_EQ(Read("blob:null/nobody"), "no blob");
        EXPECT_EQ(engine.BlobURLCount(), 0u);
    }

    TEST_F(BlobURLTest, AScriptElementReadsItsBlobThroughTheEngine)
    {
        Register("blob:null/script", "var fromBlob = 'ran'", "text/javascript", window);
        core::Ptr<browser::dom::Element> script(new browser::dom::Element("script", browser::dom::HTMLNamespace));
        script->SetAttribute("src", "blob:null/script#x");
        // Detach hands the element from the local pointer to the one passed in. The null reference
        // node places it last in the body.
        engine.InsertBefore(page->document->Body(), core::Ptr<browser::dom::Node>(script.Detach()), nullptr);
        engine.PrepareInsertedScripts(false);
        engine.RunDueTasks();
        EXPECT_EQ(Run("typeof fromBlob == 'string' ? fromBlob : 'not run'"), "ran");
    }

    TEST_F(BlobURLTest, LocalFilesAreForLocalDocuments)
    {
        const struct
        {
            const char* url;
            bool may;
        } cases[] = {
            {"file:///c:/page.html", true},
            {"FILE:///c:/page.html", true},
            {"https://a.test/", false},
            {"about:blank", false},
        };
        // One window serves all cases and the page's URL alone changes, so the answer must follow
        // the current URL. The scheme matches in upper case as well.
        for (const auto& c : cases)
        {
            page->SetURL(c.url);
            EXPECT_EQ(engine.MayReadLocalFiles(*window), c.may) << c.url;
        }
    }
}
}
