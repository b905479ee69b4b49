/*
 * Turns a failed load into the heading and explanation shown to the user. The kind of failure
 * alone picks the text, and the address only fills in a name: the host for network failures, the
 * local path for files and folders. Nothing is kept between calls, and each kind, known or not,
 * yields a heading and an explanation.
 */
#include "veskarind/ErrorPage.h"

#include "core/Format.h"
#include "veskarind/FetchResult.h"
#include "veskarind/Tab.h"
#include "veskarind/URLText.h"

namespace veskarind
{
    namespace
    {
        // The path of a "file:" address as Windows writes it (backslashes between its parts); the address
        // itself when it has none.
        core::String LocalPathForDisplay(core::StringView address)
        {
            // Filled only when the address converts to a local path. The fragment is cut off
            // first, so that it does not become part of the file name.
            core::String path;
            if (!LocalPathOfFileURL(AddressWithoutFragment(address), &path))
                return URLForDisplay(AddressWithoutFragment(address));
            // A path of C:/Docs/a.txt is shown as C:\Docs\a.txt.
            return path.ReplaceAll("/", "\\");
        }
    }

    ErrorPageText DescribeLoadError(const LoadError& error)
    {
        // An address may have no host to name. The address without its fragment then stands in, so
        // that the sentences below do not begin with a gap.
        core::String host = HostOfAddress(error.url.View());
        if (host.IsEmpty())
            host = core::String(AddressWithoutFragment(error.url.View()));
        // The status here is a failure kind, not an HTTP status number. Several kinds share a
        // heading, so the explanation is what tells them apart.
        switch (error.status)
        {
        case FetchErrorKind::HostNotFound:
            return {"This site can't be found",
                    core::FormatToString(
                        "Veskarind could not find the server of {0}. Check the address for typing mistakes.",
                        host.View())};
        case FetchErrorKind::NoResponse:
            return {"This site can't be reached",
                    core::FormatToString(
                        "{0} did not answer. It may be down for now, or the connection may have been lost.",
                        host.View())};
        case FetchErrorKind::ConnectionRefused:
            return {"This site can't be reached",
                    core::FormatToString("{0} refused the connection: nothing is listening at that address, or a "
                                         "firewall turned the connection away.",
                                         host.View())};
        // Resending could repeat an order or a payment, so the text leaves that decision to the
        // user.
        case FetchErrorKind::FormNotResent:
            return {"This page came from a form",
                    "It was the answer to a form you sent. Send the form again to see it: the site may repeat "
                    "what the form did, such as an order or a payment."};
        // The server did answer in HTTP here, but with an error and no content; BadResponse below
        // has the same heading for an answer that is not HTTP at all.
        case FetchErrorKind::ErrorStatus:
            return {"This page isn't working",
                    core::FormatToString("{0} answered with an error, and nothing to show for it.", host.View())};
        case FetchErrorKind::CannotLoad:
            return {"This address can't be opened", "It is not an address Veskarind can load."};
        case FetchErrorKind::FileNotReadable:
            // The path string is a temporary that lives until the end of the full expression, so
            // its view is still valid while the sentence is formatted.
            return {"This file can't be opened",
                    core::FormatToString("Veskarind could not open {0}. It may have been moved or deleted, or it "
                                         "cannot be read.",
                                         LocalPathForDisplay(error.url.View()).View())};
        case FetchErrorKind::Folder:
            return {"This is a folder",
                    core::FormatToString("{0} is a folder, and Veskarind shows only files. Open one of the files "
                                         "in it instead.",
                                         LocalPathForDisplay(error.url.View()).View())};
        case FetchErrorKind::TooLarge:
            return {"This page is too large",
                    core::FormatToString("{0} sent more than Veskarind takes in one response.", host.View())};
        case FetchErrorKind::BadResponse:
            return {"This page isn't working",
                    core::FormatToString("{0} answered with something that is not an HTTP response.", host.View())};
        // Catches any kind without a case of its own, so a newly added kind gets this general text
        // until it is given one.
        default:
            return {"Something went wrong", "Veskarind could not load this page."};
        }
    }
}
