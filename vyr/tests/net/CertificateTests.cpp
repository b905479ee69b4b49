#include "vyr/net/Certificates.h"
#include "vyr/tests/support/TestPki.h"

#include "core/Exception.h"

#include "core/Windows.h"

#include <mbedtls/sha1.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace certificate_tests
{
using namespace vyr;
using vyr::test::Pki;
using vyr::test::TestCertificate;

class CertificateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!vyr::test::TrustTestRoot(&why))
            GTEST_SKIP() << why;
    }
};

core::Ptr<net::SystemCertificate> Wrap(const TestCertificate& certificate)
{
    return net::SystemCertificate::FromEncoded(certificate.der.data(), certificate.der.size());
}

std::vector<uint8_t> Bytes(const net::ICertificate& certificate)
{
    return std::vector<uint8_t>(certificate.EncodedData(), certificate.EncodedData() + certificate.EncodedSize());
}

int s_opens = 0;
void* FailingOpener()
{
    ++s_opens;
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

TEST_F(CertificateTest, ChainsAreJudgedByTheRootStore)
{
    const vyr::test::TestPki& pki = Pki();
    struct Case
    {
        const char* what;
        const TestCertificate* server;
        const TestCertificate* presented;  // the further certificate the server sent, if any
        uint8_t verdict;
        const TestCertificate* issuer;
    };
    const Case cases[] = {
        {"chain through the intermediate", &pki.server, &pki.intermediate, net::ChainTrusted, &pki.intermediate},
        {"intermediate missing", &pki.server, nullptr, net::ChainPartial, nullptr},
        {"trusted self-signed", &pki.trustedSelfSigned, nullptr, net::ChainTrusted, &pki.trustedSelfSigned},
        {"self-signed, not in the store", &pki.selfSigned, nullptr, net::ChainNotTrusted, nullptr},
        {"expired", &pki.expiredServer, &pki.intermediate, net::ChainNotTrusted, nullptr},
        {"not for server authentication", &pki.clientOnlyServer, &pki.intermediate, net::ChainNotTrusted, nullptr},
        {"untrusted root", &pki.untrustedServer, &pki.untrustedCA, net::ChainNotTrusted, nullptr},
    };
    net::SystemCertificateStore& store = net::SystemCertificateStore::Instance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        core::Ptr<net::SystemCertificate> server = Wrap(*c.server);
        std::vector<core::Ptr<net::SystemCertificate>> others;
        if (c.presented != nullptr)
            others.push_back(Wrap(*c.presented));
        std::vector<const net::ICertificate*> view;
        for (auto& other : others)
            view.push_back(other.Get());
        core::Ptr<net::ICertificate> issuer(Wrap(pki.root).Detach());  // cleared by the call
        const uint8_t verdict = store.VerifyChain(server.Get(), view.data(), view.data() + view.size(), issuer);
        EXPECT_EQ(c.verdict, verdict);
        if (c.issuer != nullptr)
        {
            ASSERT_TRUE(issuer);
            EXPECT_EQ(c.issuer->der, Bytes(*issuer));
        }
        else
            EXPECT_FALSE(issuer);
    }
}

TEST_F(CertificateTest, CertificatesAreFoundByThumbprint)
{
    const TestCertificate& root = Pki().root;
    uint8_t thumbprint[20];
    ASSERT_EQ(0, mbedtls_sha1(root.der.data(), root.der.size(), thumbprint));
    core::Ptr<net::ICertificate> found(net::SystemCertificateStore::Instance().FindCertificate(thumbprint));
    ASSERT_TRUE(found);
    EXPECT_EQ(root.der, Bytes(*found));

    uint8_t unknown[20] = {1, 2, 3};
    EXPECT_EQ(nullptr, net::SystemCertificateStore::Instance().FindCertificate(unknown));
}

TEST(SystemCertificateTest, FromEncodedRefusesWhatIsNoCertificate)
{
    const uint8_t garbage[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    EXPECT_THROW(net::SystemCertificate::FromEncoded(garbage, sizeof garbage), core::Exception);
    EXPECT_THROW(net::SystemCertificate::FromEncoded(garbage, uint64_t{1} << 32), core::Exception);

    const TestCertificate& root = Pki().root;
    core::Ptr<net::SystemCertificate> certificate = Wrap(root);
    EXPECT_EQ(root.der.size(), certificate->EncodedSize());
    EXPECT_EQ(root.der, Bytes(*certificate));
}

TEST(SystemCertificateStoreTest, AFailedOpenIsTriedAgain)
{
    s_opens = 0;
    net::detail::SetRootStoreOpenerForTesting(&FailingOpener);
    EXPECT_THROW(net::SystemCertificateStore::Instance(), core::WindowsError);
    EXPECT_THROW(net::SystemCertificateStore::Instance(), core::WindowsError);
    EXPECT_EQ(2, s_opens);
    net::detail::SetRootStoreOpenerForTesting(nullptr);
    net::SystemCertificateStore& store = net::SystemCertificateStore::Instance();
    EXPECT_NE(nullptr, store.Handle());
    EXPECT_EQ(&store, &net::SystemCertificateStore::Instance());
}
}
