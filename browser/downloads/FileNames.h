#pragma once

// The file name a download is saved under: taken from the response's
// Content-Disposition, the name the starter of the download suggested, or
// the last segment of the address; cleaned so that Windows can create it and
// the shell will not treat it as something else, and given an extension
// that fits the MIME type when it has none. Nothing here fails: what cannot
// be decoded falls back to the next source, and an empty name becomes
// "download".

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace browser::downloads
{
    struct ContentDisposition
    {
        // Any disposition type but "inline".
        bool attachment = false;
        core::String filename;
    };

    // The file name for a download (see above).
    core::String DownloadFileName(core::StringView address, core::StringView contentDisposition,
                                  core::StringView suggestedName, core::StringView mimeType);

    // The disposition type and the decoded file name of a Content-Disposition
    // value. A value that starts with a parameter yields its name, with
    // attachment false.
    ContentDisposition ParseContentDisposition(core::StringView value);

    // The name made safe to create; never empty.
    core::String SanitizeFileName(core::StringView name);

    // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with a
    // superscript digit), in any letter case, before the first dot.
    bool IsReservedDeviceName(core::StringView name);

    // The last path segment of a parsed address, percent-decoded; empty for
    // an address that does not parse, has an opaque path, ends in "/" or is
    // a blob: or data: address.
    core::String FileNameFromURL(core::StringView address);

    // The usual extension of a MIME type, without its dot; empty when none
    // is known.
    core::String ExtensionForType(core::StringView mimeType);

    // The type that the known-extension table gives for a file name's last
    // extension (ASCII letters compared without case); empty when none.
    core::String TypeForFileName(core::StringView fileName);

    // The decoders behind the name rules.
    // "%" and two hexadecimal digits become that byte; all else is copied.
    core::String PercentDecode(core::StringView text);
    // Valid UTF-8 as it is; anything else read as windows-1252.
    core::String BytesToText(core::StringView bytes);
    // The bytes in the named charset; false for invalid UTF-8 under "utf-8"
    // and for an unknown charset.
    bool DecodeCharset(core::StringView charset, core::StringView bytes, core::String& out);
    // charset'language'value with a percent-encoded value (RFC 5987).
    bool DecodeExtValue(core::StringView value, core::String& out);
    // One RFC 2047 word: encoding "B" (base64) or "Q".
    bool DecodeEncodedWord(core::StringView charset, char encoding, core::StringView text, core::String& out);
    // Every RFC 2047 word in the text; false when there is none or one fails.
    bool DecodeEncodedWords(core::StringView text, core::String& out);
    // A plain "filename" parameter: encoded words, else percent-encoded
    // UTF-8, else the bytes as text.
    core::String DecodeFilenameParameter(core::StringView value);

    // Code points dropped from both ends of a name.
    bool IsTrimmedInName(uint32_t codePoint) noexcept;
    // Invisible code points replaced inside a name (joiners and variation
    // selectors are kept).
    bool IsHiddenInName(uint32_t codePoint) noexcept;
}
