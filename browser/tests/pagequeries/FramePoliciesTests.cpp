// Admission of a page's loads and frame features: the local-resource rule,
// document address spaces, the request policy record, Local Network Access
// refusals, local-network grants and an iframe's "allow" attribute.

#include "browser/page/FramePolicies.h"
#include "browser/dom/Element.h"
#include "browser/net/Permissions.h"
#include "browser/net/ResourceLoader.h"

#include <gtest/gtest.h>

#include <string>

namespace frame_policies_tests
{
using browser::AddressSpace;

namespace
{
    // Building from the two end pointers needs no terminator, and a std::string lets the checks
    // compare by content and print both sides on failure.
    std::string Std(core::StringView view) { return std::string(view.Begin(), view.End()); }
}

TEST(FramePolicies, LocalResourceRule)
{
    // A file URL is admitted only when the asking document is itself a file document. The scheme
    // matches in any letter case, so "FILE:" is refused as "file:" is, while "fil:" falls short of
    // the scheme and passes even from a document that is not a file.
    struct Case
    {
        const char* resolved;
        bool fileDocument;
        bool allowed;
    } cases[] = {
        {"file:///C:/page.html", true, true},
        {"file:///C:/page.html", false, false},
        {"FILE:///C:/page.html", false, false},
        {"https://a.test/x.css", false, true},
        {"fil:", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::LocalResourceAllowed(c.resolved, c.fileDocument), c.allowed) << c.resolved;
    // The warning carries the address exactly as it was passed in, capitals included.
    EXPECT_EQ(Std(browser::LocalResourceWarning("FILE:secret.txt").View()),
              "Not allowed to load local resource: FILE:secret.txt");
    // The colon belongs to the scheme: "BLOB:" matches in any case, but the bare word "blob" does
    // not.
    EXPECT_TRUE(browser::StartsWithBlobScheme("BLOB:https://a.test/1"));
    EXPECT_FALSE(browser::StartsWithBlobScheme("blob"));
}

TEST(FramePolicies, DocumentAddressSpaces)
{
    struct Case
    {
        const char* url;
        // Empty means that no space came with the document, which leaves the URL or the creator to
        // decide.
        core::Optional<AddressSpace> delivered;
        core::Optional<AddressSpace> creator;
        AddressSpace space;
    } cases[] = {
        {"file:///C:/a.html", AddressSpace::Public, {}, AddressSpace::Loopback},
        {"https://a.test/", AddressSpace::Local, {}, AddressSpace::Local},
        {"blob:https://a.test/1", {}, AddressSpace::Local, AddressSpace::Local},
        {"blob:https://a.test/1", {}, {}, AddressSpace::Public}, // a top-level blob: by its URL
        {"http://127.0.0.1:8080/", {}, {}, AddressSpace::Loopback},
        {"http://192.168.1.20/", {}, AddressSpace::Public, AddressSpace::Local},
        {"http://app.localhost/", {}, {}, AddressSpace::Loopback},
        {"https://example.test/", {}, AddressSpace::Loopback, AddressSpace::Public},
        {"about:blank", {}, {}, AddressSpace::Public},
        // No host of their own: the creator's space, whatever the URL holds.
        {"about:blank", {}, AddressSpace::Loopback, AddressSpace::Loopback},
        {"about:srcdoc", {}, AddressSpace::Local, AddressSpace::Local},
        {"data:text/html,<img src=http://127.0.0.1/>", {}, AddressSpace::Public, AddressSpace::Public},
        {"DATA:text/html,x", {}, AddressSpace::Loopback, AddressSpace::Loopback},
        {"data:text/html,x", {}, {}, AddressSpace::Public},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::DocumentAddressSpace(c.url, c.delivered, c.creator), c.space) << c.url;
}

TEST(FramePolicies, RequestRecordsAndLocalNetworkAdmission)
{
    // The second argument tells whether the page is secure, and it chooses between two refusals
    // for the same loopback target: this record gets the "not secure" warning, the next one gets
    // the warning that names the permission it lacks.
    const browser::LocalNetworkAccessPolicy insecurePublic =
        browser::MakeRequestPolicyRecord(AddressSpace::Public, false, false, false);
    const browser::LocalNetworkAccessPolicy securePublic =
        browser::MakeRequestPolicyRecord(AddressSpace::Public, true, false, false);
    // The last two arguments are the grants. Both are set here, so that a refusal under this
    // record can only come from something other than a missing permission.
    const browser::LocalNetworkAccessPolicy granted =
        browser::MakeRequestPolicyRecord(AddressSpace::Public, true, true, true);
    const browser::LocalNetworkAccessPolicy loopbackPage =
        browser::MakeRequestPolicyRecord(AddressSpace::Loopback, false, false, false);

    struct Case
    {
        const char* what;
        browser::LocalNetworkAccessPolicy record;
        const char* origin;
        const char* url;
        core::Optional<AddressSpace> declared;
        const char* refusal; // a word of the warning, or null when admitted
    } cases[] = {
        {"public to loopback, not secure", insecurePublic, "http://a.test", "http://127.0.0.1/x", {}, "not secure"},
        {"public to loopback, secure without grant", securePublic, "https://a.test", "http://127.0.0.1/x", {},
         "loopback-network"},
        {"public to local, secure without grant", securePublic, "https://a.test", "http://10.0.0.2/x", {},
         "local-network"},
        {"public to loopback with the grant", granted, "https://a.test", "http://127.0.0.1/x", {}, nullptr},
        {"declared space differs, whatever the grants", granted, "https://a.test", "http://127.0.0.1/x",
         AddressSpace::Local, "was to reach"},
        {"own secure origin on loopback", securePublic, "https://127.0.0.1:8443", "https://127.0.0.1:8443/api", {},
         nullptr},
        {"unknown target space", insecurePublic, "http://a.test", "http://intranet.test/", {}, nullptr},
        {"loopback page to public", loopbackPage, "http://127.0.0.1", "http://8.8.8.8/", {}, nullptr},
        {"loopback page to loopback", loopbackPage, "http://127.0.0.1", "http://[::1]/", {}, nullptr},
    };
    for (const Case& c : cases)
    {
        browser::ResourceRequest request;
        request.url = core::String(c.url);
        if (c.declared.HasValue())
        {
            request.localNetworkAccess.targetSpaceDeclared = 1;
            request.localNetworkAccess.targetSpace = *c.declared;
        }
        // The refusal below reads the origin and the record from the request alone, so this call
        // must come first; a request without a record is admitted.
        browser::FillRequestPolicyFrom(request, c.origin, c.record, c.url);
        EXPECT_EQ(Std(request.initiatorOrigin.View()), c.origin) << c.what;
        const core::Optional<core::String> refusal = browser::LocalNetworkRefusal(request, c.url);
        EXPECT_EQ(refusal.HasValue(), c.refusal != nullptr) << c.what;
        // Both conditions are needed: an empty optional must not be dereferenced, and find must
        // not be given a null pointer. A row where only one of them holds has already failed the
        // check above.
        if (refusal.HasValue() && c.refusal != nullptr)
        {
            // Only a telling fragment is searched for, so the rest of the warning can be reworded
            // without touching the table.
            EXPECT_NE(Std(refusal->View()).find(c.refusal), std::string::npos) << c.what << ": " << Std(refusal->View());
        }
    }

    // A request without a record passes; one with a record keeps it and its origin.
    browser::ResourceRequest bare;
    EXPECT_FALSE(browser::LocalNetworkRefusal(bare, "http://127.0.0.1/").HasValue());
    browser::ResourceRequest admitted;
    admitted.initiatorOrigin = core::String("https://frame.test");
    admitted.localNetworkAccess = granted;
    // The request already carries an origin and a granted, secure record, so the other origin and
    // the insecure record passed here must leave no trace. Had they been copied, secureContext
    // would read 0 below.
    browser::FillRequestPolicyFrom(admitted, "https://other.test", insecurePublic, "http://127.0.0.1/");
    EXPECT_EQ(Std(admitted.initiatorOrigin.View()), "https://frame.test");
    EXPECT_EQ(admitted.localNetworkAccess.secureContext, 1);

    // Without a declaration the URL's implied target is declared.
    browser::ResourceRequest printer;
    // A host name ending in .local is enough to imply the Local space; no address has to be known.
    browser::FillRequestPolicyFrom(printer, "https://a.test", securePublic, "http://printer.local/");
    EXPECT_EQ(printer.localNetworkAccess.targetSpaceDeclared, 1);
    EXPECT_EQ(printer.localNetworkAccess.targetSpace, AddressSpace::Local);
    browser::ResourceRequest site;
    browser::FillRequestPolicyFrom(site, "https://a.test", securePublic, "https://b.test/");
    // An ordinary host name implies no space, so the target stays undeclared. The rest of the
    // record is still filled in, as the initiator's space shows.
    EXPECT_EQ(site.localNetworkAccess.targetSpaceDeclared, 0);
    EXPECT_EQ(site.localNetworkAccess.initiatorSpace, AddressSpace::Public);
}

TEST(FramePolicies, LocalNetworkGrants)
{
    browser::GrantedPermissions store;
    store.Grant("local-network-access", "https://a.test");
    store.Grant("loopback-network", "https://b.test");
    // A grant of "local-network-access" answers for both narrower names as well as for itself, yet
    // not for "camera". A narrower grant stays narrow: b.test holds "loopback-network" and is
    // still denied "local-network". Grants belong to one origin, so c.test has none.
    struct Case
    {
        const char* name;
        const char* origin;
        bool granted;
    } cases[] = {
        {"local-network", "https://a.test", true},
        {"loopback-network", "https://a.test", true},
        {"local-network-access", "https://a.test", true},
        {"camera", "https://a.test", false},
        {"loopback-network", "https://b.test", true},
        {"local-network", "https://b.test", false},
        {"local-network", "https://c.test", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::StoreGrantsLocalNetwork(&store, c.name, c.origin), c.granted) << c.name << " " << c.origin;
    // A null store is a valid argument and grants nothing.
    EXPECT_FALSE(browser::StoreGrantsLocalNetwork(nullptr, "local-network", "https://a.test"));
}

TEST(FramePolicies, FrameAllowAttribute)
{
    const char* parent = "https://parent.test";
    // Relative sources resolve against the parent's address.
    const core::Function<core::String(core::StringView)> againstParent = [](core::StringView src) {
        const std::string text = Std(src);
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        if (text.rfind("https://", 0) == 0)
            return core::String(src);
        // The joined std::string is a temporary that lives until the end of this return statement,
        // long enough for the core::String to be built from it.
        return core::String(core::StringView(("https://parent.test/" + text).c_str()));
    };

    // Without an "allow" attribute, only a frame of the parent's own origin gets the feature. A
    // directive without sources stands for the origin of src, so a frame that has since moved to
    // elsewhere.test loses it. The opaque origin "null" is matched by the star alone. On an
    // element other than an iframe, "allow" has no effect, even with a star.
    struct Case
    {
        const char* what;
        const char* element;
        const char* allow; // null: no attribute
        const char* src;
        bool srcdoc;
        const char* frameOrigin;
        bool allowed;
    } cases[] = {
        {"cross-origin, no allow", "iframe", nullptr, "https://frame.test/", false, "https://frame.test", false},
        {"same origin, no allow", "iframe", nullptr, "page.html", false, "https://parent.test", true},
        {"opaque origin, no allow", "iframe", nullptr, "", false, "null", false},
        {"feature alone grants the src origin", "iframe", "camera", "https://frame.test/a", false,
         "https://frame.test", true},
        {"feature alone, frame navigated elsewhere", "iframe", "camera", "https://frame.test/a", false,
         "https://elsewhere.test", false},
        {"srcdoc frame: 'src' is the parent", "iframe", "camera 'src'", "https://frame.test/", true,
         "https://parent.test", true},
        {"relative src resolves against the parent", "iframe", "camera", " page.html ", false, "https://parent.test",
         true},
        {"allow names another feature", "iframe", "microphone *", "https://frame.test/", false, "https://frame.test",
         false},
        {"star grants an opaque origin", "iframe", "camera *", "", false, "null", true},
        {"allow on a frame that is not an iframe", "frame", "camera *", "https://frame.test/", false,
         "https://frame.test", false},
    };
    for (const Case& c : cases)
    {
        browser::dom::Element element(c.element, browser::dom::HTMLNamespace);
        // A null entry leaves the attribute off altogether, which is the case that falls back to
        // the same-origin default.
        if (c.allow != nullptr)
            element.SetAttribute("allow", c.allow);
        element.SetAttribute("src", c.src);
        // The presence of srcdoc changes what 'src' means: the src attribute still says
        // frame.test, but the feature goes to parent.test.
        if (c.srcdoc)
            element.SetAttribute("srcdoc", "<p>x");
        EXPECT_EQ(browser::FrameFeatureAllowed(&element, "camera", c.frameOrigin, parent, againstParent), c.allowed)
            << c.what;
    }
    // With no frame element there is no attribute to consult, and a page of the parent's origin
    // keeps the feature.
    EXPECT_TRUE(browser::FrameFeatureAllowed(nullptr, "camera", parent, parent, againstParent));
}
}
