// The search address of the engine configuration.

#include "core/tests/TestSupport.h"
#include "core/vdf/Node.h"
#include "veskarind/SearchURL.h"
#include "vyr/foundation/EngineConfiguration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskarind::test
{
    namespace search_url_tests
    {
    namespace
    {
        using core::test::Std;

        // Compared whole with the captured log, leading "2 " included, so a change to the logged
        // wording has to be repeated here.
        const std::string MissingLine = "2 The configuration has no Veskarind.SearchURL; what is typed that is no "
                                        "address is not searched for";
        const std::string UnusableLine = "2 Veskarind.SearchURL in the configuration is not an http or https URL; "
                                         "what is typed that is no address is not searched for";

        // Nests the value as the reader looks it up: key SearchURL in a section Veskarind under
        // the root.
        core::vdf::Node Configuration(const char* value)
        {
            core::vdf::Node root = core::vdf::Node::NewSection();
            core::vdf::Node section = core::vdf::Node::NewSection();
            section.Insert("SearchURL", core::vdf::Node(value));
            // The cast does what std::move does; section is not used again after it.
            root.Insert("Veskarind", static_cast<core::vdf::Node&&>(section));
            return root;
        }

        // What one read produced: an empty url means searching is off, and log says why.
        struct Outcome
        {
            std::string url;
            std::vector<std::string> log;
        };

        // The sink has to be installed before ReadSearchURL runs, or its log line would not be
        // captured. Because scoped is declared after sink, it is destroyed first and never
        // outlives the sink it refers to.
        Outcome Read(const core::vdf::Node& configuration)
        {
            core::test::CaptureSink sink;
            core::test::ScopedSink scoped(sink);
            Outcome outcome;
            outcome.url = Std(ReadSearchURL(configuration).View());
            outcome.log = sink.Lines();
            return outcome;
        }
    }

    // The scheme matches in any letter case, yet the text comes back with its case kept. The %s
    // may stand in the query, path or host, or be absent, as in the fourth value.
    TEST(SearchURLTest, HttpAndHttpsAddressesAreTakenUnchanged)
    {
        for (const char* value : {"https://search.example/?q=%s", "http://search.example/find?w=%s&lang=en",
                                  "HTTPS://Search.Example/?q=%s", "hTtP://search.example/?q=",
                                  "https://search.example/%s/results", "https://%s.search.example/"})
        {
            const Outcome outcome = Read(Configuration(value));
            EXPECT_EQ(value, outcome.url);
            EXPECT_TRUE(outcome.log.empty()) << value;
        }
    }

    // A prefix is not enough (https2), a leading space is not trimmed away, and port 99999 is
    // above the highest port, 65535.
    TEST(SearchURLTest, OtherValuesTurnSearchingOff)
    {
        for (const char* value : {"ftp://search.example/?q=%s", "search.example/?q=%s", "12345", "", "https",
                                  " https://search.example/?q=%s", "javascript:alert(1)", "https2://x/",
                                  // Addresses that cannot be parsed.
                                  "https://exa mple.com/?q=%s", "http://[::1/?q=%s", "https://host:99999/?q=%s"})
        {
            const Outcome outcome = Read(Configuration(value));
            EXPECT_EQ("", outcome.url) << value;
            // Comparing with a one-element vector also fails on a repeated or additional line.
            EXPECT_EQ(std::vector<std::string>{UnusableLine}, outcome.log) << value;
        }

        // A value that is no string.
        core::vdf::Node root = core::vdf::Node::NewSection();
        core::vdf::Node section = core::vdf::Node::NewSection();
        // A section stands where the string belongs: the key exists, so this counts as unusable,
        // not missing.
        section.Insert("SearchURL", core::vdf::Node::NewSection());
        root.Insert("Veskarind", static_cast<core::vdf::Node&&>(section));
        const Outcome outcome = Read(root);
        EXPECT_EQ("", outcome.url);
        EXPECT_EQ(std::vector<std::string>{UnusableLine}, outcome.log);
    }

    TEST(SearchURLTest, AMissingSettingTurnsSearchingOff)
    {
        core::vdf::Node empty;
        core::vdf::Node noSection = core::vdf::Node::NewSection();
        noSection.Insert("UI", core::vdf::Node::NewSection());
        core::vdf::Node noKey = core::vdf::Node::NewSection();
        noKey.Insert("Veskarind", core::vdf::Node::NewSection());
        core::vdf::Node notASection = core::vdf::Node::NewSection();
        // Veskarind is itself a string here, so there is no SearchURL inside it and the missing
        // line is expected, though the text is a good address.
        notASection.Insert("Veskarind", core::vdf::Node("https://search.example/?q=%s"));
        // Keys are compared as written.
        core::vdf::Node otherCase = core::vdf::Node::NewSection();
        // Only the outer key differs in case; the inner SearchURL keeps its spelling. The
        // temporary configuration lives until Insert returns.
        otherCase.Insert("veskarind", Configuration("https://search.example/?q=%s").At("Veskarind"));
        for (const core::vdf::Node* configuration : {&empty, &noSection, &noKey, &notASection, &otherCase})
        {
            const Outcome outcome = Read(*configuration);
            EXPECT_EQ("", outcome.url);
            EXPECT_EQ(std::vector<std::string>{MissingLine}, outcome.log);
        }
    }

    TEST(SearchURLTest, TheProcessConfigurationIsRead)
    {
        // A copy, not a reference, since the next line overwrites the global that the overload
        // without arguments reads.
        const core::vdf::Node saved = vyr::foundation::EngineConfiguration;
        vyr::foundation::EngineConfiguration = Configuration("https://search.example/?q=%s");
        EXPECT_EQ("https://search.example/?q=%s", Std(ReadSearchURL().View()));
        // EXPECT_EQ does not leave the test on a mismatch, so later tests in the process still get
        // the old configuration back.
        vyr::foundation::EngineConfiguration = saved;
    }
    }
}
