// Wycheproof's ECDH files (the peer's key as SPKI, as a raw point and as a JSON Web Key) and its
// ECDSA files (each group's key imported, every case's raw r||s signature verified) run through
// crypto.subtle in a page of the application, loaded from a loopback server (a secure context) by
// the web-platform-tests runner's page runner. The page reports one result per case; a failing case
// must be listed, with its reason, in data/wycheproof-page-expected-failures.txt.
//
// Only the IEEE P1363 signature files are run: Web Crypto takes raw r||s signatures, and a DER file
// converted to raw form would test the converter, not the verifier (its malformed-encoding cases
// have no raw form at all); the given conformance folder leaves the DER files out for that reason.
// The test is skipped when the conformance folder has no Wycheproof files. Every run runs the
// P-256 files, which reach every import format and operation through the page (about 50 s on one
// core); the P-384 and P-521 files take three times that on top and run only with
// VESKARIND_WEBCRYPTO_ALL=1, while browser_crypto_tests runs all three curves' files on the
// primitives in every run.

#include "core/tests/TestSupport.h"
#include "veskarind/wpt/WptPageRun.h"
#include "veskarind/wpt/WptResults.h"
#include "veskarind/wpt/WptServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace wycheproof_page_tests
{
namespace
{
    using namespace veskarind::wpt;

    const char* const Files[] = {
        "ecdh_secp256r1_test.json",
        "ecdh_secp256r1_ecpoint_test.json",
        "ecdh_secp256r1_webcrypto_test.json",
        "ecdsa_secp256r1_sha256_p1363_test.json",
        "ecdsa_secp256r1_sha512_p1363_test.json",
        "ecdh_secp384r1_test.json",
        "ecdh_secp384r1_ecpoint_test.json",
        "ecdh_secp384r1_webcrypto_test.json",
        "ecdsa_secp384r1_sha384_p1363_test.json",
        "ecdsa_secp384r1_sha512_p1363_test.json",
        "ecdh_secp521r1_test.json",
        "ecdh_secp521r1_ecpoint_test.json",
        "ecdh_secp521r1_webcrypto_test.json",
        "ecdsa_secp521r1_sha512_p1363_test.json",
    };

    std::string ReadText(const std::string& path)
    {
        const std::vector<uint8_t> bytes = core::test::ReadDataFile(path);
        return std::string(bytes.begin(), bytes.end());
    }

    class WycheproofPage : public testing::TestWithParam<const char*>
    {
    protected:
        static void SetUpTestSuite()
        {
            folder = new std::string(core::test::ConformancePath("wycheproof"));
            if (core::test::ReadDataFile(*folder + "/" + Files[0]).empty())
                return;
            server = new WptServer(*folder);
            // The page and its script from the test data; the Wycheproof files from the folder.
            const std::string page = ReadText("data/wycheproof-page/page.html");
            const std::string script = ReadText("data/wycheproof-page/runner.js");
            server->AddHandler("/page.html", [page](const HttpRequest&, WptResponse& response) {
                response.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
                response.body = page;
            });
            server->AddHandler("/runner.js", [script](const HttpRequest&, WptResponse& response) {
                response.headers.push_back({"Content-Type", "text/javascript"});
                response.body = script;
            });
            std::string error;
            if (!server->Start(error))
                startError = new std::string(error);
            expectations = new Expectations();
            expectations->Parse(ReadText("data/wycheproof-page-expected-failures.txt"));
            runner = new PageRunner();
        }

        static void TearDownTestSuite()
        {
            delete runner;
            delete server;
            delete expectations;
            delete startError;
            delete folder;
            runner = nullptr;
            server = nullptr;
            expectations = nullptr;
            startError = nullptr;
            folder = nullptr;
        }

        static std::string* folder;
        static WptServer* server;
        static PageRunner* runner;
        static Expectations* expectations;
        static std::string* startError;
    };

    std::string* WycheproofPage::folder = nullptr;
    WptServer* WycheproofPage::server = nullptr;
    PageRunner* WycheproofPage::runner = nullptr;
    Expectations* WycheproofPage::expectations = nullptr;
    std::string* WycheproofPage::startError = nullptr;

    TEST_P(WycheproofPage, EveryCasePassesOrIsListed)
    {
        const std::string name = GetParam();
        if (server == nullptr)
            GTEST_SKIP() << "The conformance folder has no Wycheproof files: " << *folder;
        ASSERT_EQ(startError, nullptr) << *startError;
        ASSERT_TRUE(expectations->Problems().empty()) << expectations->Problems()[0];
        if (core::test::ReadDataFile(*folder + "/" + name).empty())
            GTEST_SKIP() << name << " is not in the conformance folder";
        const char* all = std::getenv("VESKARIND_WEBCRYPTO_ALL");
        if (name.find("secp256r1") == std::string::npos && (all == nullptr || std::string(all) != "1"))
            GTEST_SKIP() << name << " runs on demand only: set VESKARIND_WEBCRYPTO_ALL=1 to run it";

        const FileResult result =
            runner->Run(server->Url("/page.html?files=" + name), name, 600000);
        ASSERT_TRUE(result.hasReport) << OutcomeName(result.outcome) << ": " << result.note;
        ASSERT_EQ(result.report.status, HarnessStatus::Ok) << result.report.message;
        ASSERT_FALSE(result.report.subtests.empty());
        uint32_t passed = 0;
        for (const Subtest& subtest : result.report.subtests)
        {
            const bool listed = expectations->ListsSubtest(name, subtest.name);
            if (subtest.status == SubtestStatus::Pass)
            {
                ++passed;
                EXPECT_FALSE(listed) << subtest.name << " is listed as failing but passes";
            }
            else
            {
                EXPECT_TRUE(listed) << subtest.name << ": " << subtest.message;
            }
        }
        std::printf("%s %s %u/%u\n", passed == result.report.subtests.size() ? "PASS" : "FAIL", name.c_str(), passed,
                    static_cast<unsigned>(result.report.subtests.size()));
    }

    INSTANTIATE_TEST_SUITE_P(Files, WycheproofPage, testing::ValuesIn(Files),
                             [](const testing::TestParamInfo<const char*>& info) {
                                 std::string name = info.param;
                                 name = name.substr(0, name.find('.'));
                                 return name;
                             });
}
}
