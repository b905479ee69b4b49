#pragma once

// The application's small functions on URL text: split it into components,
// resolve a reference against a base (RFC 3986 section 5.2.2, non-strict),
// percent-encode and decode, find the local file behind a "file:" address,
// bring an address into the HTTP client's form, and turn what the user typed
// into the address field into an address, a fallback and a search.
//
// Nothing here builds the engine's full URL record (only ToClientURL checks
// its outcome with the client's parser). Scheme, host and keyword comparisons
// fold only A to Z. Every function is pure, never throws of its own (only
// core::OutOfMemory passes through) and may run on any thread.

#include "core/Function.h"
#include "core/String.h"

namespace core
{
    class Uri;
}

namespace browser::dom
{
    class Node;
}

namespace veskarind
{
    // Views into the split text.
    struct URLParts
    {
        core::StringView scheme;
        bool hasAuthority = false;
        core::StringView authority;
        core::StringView path;
        bool hasQuery = false;
        core::StringView query;
        bool hasFragment = false;
        core::StringView fragment;
    };

    struct TypedAddress
    {
        // Empty when nothing can be loaded.
        core::String address;
        // A second address to try when the first fails (host-like text only).
        core::String fallback;
        // The text was taken as a search.
        bool search = false;
        // The text is a path on this machine that is not absolute (see
        // IsTypedLocalPath): the caller makes it absolute first, and nothing
        // is loaded or searched for it as it stands.
        bool relativePath = false;
    };

    URLParts SplitURL(core::StringView text);
    // "http", "https" and "file".
    bool IsSpecialScheme(core::StringView scheme) noexcept;
    // The URL's own scheme equals the given one (ASCII case-insensitively).
    bool URLHasScheme(core::StringView url, core::StringView scheme);
    // Outer controls and spaces dropped, tabs and line breaks removed, and,
    // for a special scheme, backslashes before the query made "/".
    core::String CleanURLText(core::StringView text, core::StringView defaultScheme);
    // "." and ".." segments removed.
    core::String NormalizePath(core::StringView path);
    core::String ResolveURLText(core::StringView base, core::StringView reference);
    // Appends the text, keeping valid "%XX" escapes and the bytes for which
    // keep is true; every other byte as "%XX" in upper-case hexadecimal.
    void PercentEncodeAppend(core::String& target, core::StringView text, const core::Function<bool(uint8_t)>& keep);
    core::String PercentDecode(core::StringView text);
    // The host of the text's authority, brackets kept; empty without one.
    core::StringView HostOfURLText(core::StringView text);
    // The http or https address in the client's form: tabs and line breaks
    // dropped, scheme and authority lowered, path and query percent-encoded,
    // fragment dropped. False for
    // other schemes, a missing or empty authority, or user information.
    bool ToClientURL(core::StringView text, core::Uri* record);
    // The decoded path of a "file:" address without a host (or "localhost");
    // "/C:/x" becomes "C:/x". False when there is none.
    bool LocalPathOfFileURL(core::StringView text, core::String* path);
    // The href of the document's first "base" element that has one, resolved
    // against the document's address; without one, or without a document,
    // the document's address. Reads the tree, so only on the document's thread.
    core::String DocumentBaseURL(core::StringView documentURL, const browser::dom::Node* document);
    // Whether typed text names a host (with optional port and path); useHttp
    // is set for localhost and IP literals, which rarely speak TLS.
    bool LooksLikeHost(core::StringView text, bool* useHttp);
    // The template with every "%s" replaced by the form-encoded query (or
    // the query appended when there is none).
    core::String MakeSearchURL(core::StringView searchTemplate, core::StringView query);
    // Whether typed text names a path on this machine, never a host or a
    // search: it starts with "./" or "../" (or the same with a backslash), a
    // backslash, or a drive ("C:"), or is "." or "..". Surrounding spaces are
    // ignored.
    bool IsTypedLocalPath(core::StringView text) noexcept;
    // Whether it starts with a drive and a slash or backslash, which names the path whole.
    bool IsTypedDrivePath(core::StringView text) noexcept;
    // Whether it is a drive without a separator after it ("C:", "C:x"): a
    // path from that drive's current folder.
    bool IsTypedDriveRelativePath(core::StringView text) noexcept;
    // A drive path becomes a "file:" address; any other local path gives no
    // address (relativePath set), never a search. An address leaves out the
    // text's tabs and line breaks; a search keeps them.
    TypedAddress ParseTypedAddress(core::StringView text, core::StringView searchTemplate);

    // The bytes kept unchanged in paths, queries and typed drive paths.
    bool IsURLPathByte(uint8_t byte) noexcept;
    bool IsURLQueryByte(uint8_t byte) noexcept;
    bool IsDrivePathByte(uint8_t byte) noexcept;
}
