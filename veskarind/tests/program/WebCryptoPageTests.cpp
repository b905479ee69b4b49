// The real program shows a page in a secure context (a loopback server and a "file:" address) that
// hashes, encrypts, signs, derives and wraps keys through crypto.subtle: each step turns its box
// green and writes its result beside it, or turns it red with the error; a step that never ends
// leaves its box grey. The picture the program writes is checked pixel by pixel.

#include "core/FileStream.h"
#include "core/PathName.h"
#include "core/WideString.h"
#include "core/tests/TestSupport.h"
#include "veskarind/tests/support/ProgramTestSupport.h"
#include "vyr/graphics/LegacyImage.h"
#include "vyr/graphics/png/Decoder.h"
#include "vyr/tests/support/HttpTestServer.h"

#include "core/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace veskarind::test
{
    namespace web_crypto_page_tests
    {
    namespace
    {
        // Known answers where the step is deterministic (FIPS 180 "abc", the GCM paper's second
        // case, RFC 6070's first PBKDF2 case, RFC 3394's first wrap); round trips where it is not.
        const char* const CryptoPage = R"(<!DOCTYPE html><title>Crypto</title>
<style>
body { margin: 0; font: 14px sans-serif }
.row { position: relative; height: 40px }
.box { position: absolute; left: 0; top: 5px; width: 60px; height: 30px; background: #888 }
.text { position: absolute; left: 70px; top: 12px; white-space: nowrap }
</style>
<body>
<script>
"use strict";
const subtle = crypto.subtle;
const hex = buffer => Array.from(new Uint8Array(buffer), b => b.toString(16).padStart(2, "0")).join("");
const bytes = text => Uint8Array.from(text.match(/../g), h => parseInt(h, 16));
const ascii = text => new TextEncoder().encode(text);
const steps = [
  ["SHA-256", async () => {
    const digest = hex(await subtle.digest("SHA-256", ascii("abc")));
    return [digest === "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", digest];
  }],
  ["AES-GCM", async () => {
    const key = await subtle.importKey("raw", new Uint8Array(16), "AES-GCM", false, ["encrypt", "decrypt"]);
    const iv = new Uint8Array(12);
    const sealed = await subtle.encrypt({ name: "AES-GCM", iv }, key, new Uint8Array(16));
    const opened = await subtle.decrypt({ name: "AES-GCM", iv }, key, sealed);
    return [hex(sealed) === "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf" &&
            hex(opened) === "00".repeat(16), hex(sealed)];
  }],
  ["ECDSA P-256", async () => {
    const pair = await subtle.generateKey({ name: "ECDSA", namedCurve: "P-256" }, false, ["sign", "verify"]);
    const algorithm = { name: "ECDSA", hash: "SHA-256" };
    const signature = await subtle.sign(algorithm, pair.privateKey, ascii("message"));
    const good = await subtle.verify(algorithm, pair.publicKey, signature, ascii("message"));
    const bad = await subtle.verify(algorithm, pair.publicKey, signature, ascii("massage"));
    return [good && !bad && signature.byteLength === 64, "signed and verified, " + hex(signature).slice(0, 32) + "..."];
  }],
  ["ECDH P-384", async () => {
    const algorithm = { name: "ECDH", namedCurve: "P-384" };
    const a = await subtle.generateKey(algorithm, false, ["deriveBits"]);
    const b = await subtle.generateKey(algorithm, false, ["deriveBits"]);
    const ab = hex(await subtle.deriveBits({ name: "ECDH", public: b.publicKey }, a.privateKey, 384));
    const ba = hex(await subtle.deriveBits({ name: "ECDH", public: a.publicKey }, b.privateKey, 384));
    return [ab === ba && ab.length === 96, "both sides derived " + ab.slice(0, 32) + "..."];
  }],
  ["PBKDF2", async () => {
    const key = await subtle.importKey("raw", ascii("password"), "PBKDF2", false, ["deriveBits"]);
    const bits = hex(await subtle.deriveBits({ name: "PBKDF2", hash: "SHA-1", salt: ascii("salt"), iterations: 1 }, key, 160));
    return [bits === "0c60c80f961f0e71f3a9b524af6012062fe037a6", bits];
  }],
  ["AES-KW", async () => {
    const kek = await subtle.importKey("raw", bytes("000102030405060708090a0b0c0d0e0f"), "AES-KW", false, ["wrapKey", "unwrapKey"]);
    const key = await subtle.importKey("raw", bytes("00112233445566778899aabbccddeeff"), "AES-CBC", true, ["encrypt"]);
    const wrapped = hex(await subtle.wrapKey("raw", key, kek, "AES-KW"));
    const unwrapped = await subtle.unwrapKey("raw", bytes(wrapped), kek, "AES-KW", "AES-CBC", true, ["encrypt"]);
    const raw = hex(await subtle.exportKey("raw", unwrapped));
    return [wrapped === "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5" && raw === "00112233445566778899aabbccddeeff", wrapped];
  }],
];
for (const [name, run] of steps) {
  const row = document.createElement("div");
  row.className = "row";
  row.innerHTML = "<div class=box></div><div class=text></div>";
  document.body.appendChild(row);
  const show = (passed, text) => {
    row.firstChild.style.background = passed ? "#0f0" : "#f00";
    row.lastChild.textContent = name + ": " + text;
  };
  run().then(([passed, text]) => show(passed, text), error => show(false, error.name + ": " + error.message));
}
</script>
)";

        // Must equal the number of entries in the page's steps array, which C++ cannot count. A
        // step added only to the page would put a coloured box at y 336 (76 + 40 * 6 + 20), where
        // the last check wants white.
        constexpr int StepCount = 6;

        // Whether some pixel of the box is far from white: text is drawn there.
        bool HasInk(const Picture& picture, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height)
        {
            // Both ends are exclusive: the call for row 0, (70, 84, 300, 26), reads columns 70 to
            // 369 and rows 84 to 109. The caller keeps the rectangle inside the picture and inside
            // one row, or a neighbour's text would count.
            for (uint32_t y = y0; y < y0 + height; ++y)
                for (uint32_t x = x0; x < x0 + width; ++x)
                {
                    const uint8_t* p = picture.At(x, y);
                    // All three channels must be dark, so a box can't pass for text: green and red
                    // each have a channel at 255, and the waiting grey #888 is 136 in each. One
                    // dark pixel is enough, as the edges of letters are blended towards white.
                    if (p[0] < 128 && p[1] < 128 && p[2] < 128)
                        return true;
                }
            return false;
        }
    }

    // The served page exists only in memory, while the copy for the "file:" address, the program's
    // picture and its output all lie in the test's temporary folder.
    class WebCryptoPageTest : public core::test::TemporaryFolderTest
    {
    protected:
        WebCryptoPageTest() : TemporaryFolderTest("wcp") {}

        // Shows the address in the program and reads the picture it writes.
        Picture Show(const std::string& address)
        {
            // A function that returns a value can't use ASSERT, so a failed run is recorded and
            // the picture is still read; the caller's ASSERT on the width is what ends the test.
            // The program's output is read only when the check fails.
            EXPECT_EQ(0u, RunForScreenshot(root, address)) << ReadFileText(At("stdout.txt"));
            return ReadPicture(At("shot.png"));
        }
    };

    // The page's script judges the cryptography and reports it as a colour; the C++ side compares
    // no digest or signature, only pixels. A wrong result and a thrown error both show red, and
    // the text in the row tells them apart.
    TEST_F(WebCryptoPageTest, EveryStepOfTheSecurePageShowsItsResult)
    {
        // The handler below holds this string by reference. It is declared before the server, so
        // it is destroyed after it, and no request can outlive the text it is answered with.
        const std::string page = CryptoPage;
        vyr::test::HttpTestServer server([&page](const vyr::test::HttpRequest& request, vyr::test::HttpExchange& exchange) {
            if (request.target == "/crypto.html")
                exchange.Respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
            else
                exchange.Respond(404, {}, "");
        });
        // The same bytes as the server sends, so the two runs differ only in their address. The
        // stream is a temporary that ends with this statement, before the program is started on
        // the file.
        core::FileStream(At("crypto.html"), core::FileMode::Write | core::FileMode::Truncate).WriteAll(page.data(), page.size());
        const core::String native = At("crypto.html").ToNativeString();
        std::string fileAddress = "file:///" + std::string(native.View().Begin(), native.View().End());
        for (char& c : fileAddress)
            if (c == '\\')
                c = '/';

        // Each address gets its own run of the program, and both must give the same picture:
        // crypto.subtle exists only in a secure context, so an address not taken for one would
        // leave the steps without it.
        for (const std::string& address : {server.Url("/crypto.html"), fileAddress})
        {
            SCOPED_TRACE(address);
            const Picture p = Show(address);
            // An ASSERT, because the fixed coordinates below mean nothing in a picture of another
            // size, and a picture that could not be read must not be probed for pixels.
            ASSERT_EQ(800u, p.width);
            // The page area starts 76 pixels down; row i's box is 60 by 30 at (0, 40 i + 5).
            for (int i = 0; i < StepCount; ++i)
            {
                SCOPED_TRACE(i);
                // Row 0 starts at 76 and row 5 at 276. Within a row the box covers columns 0 to 59
                // and lines top + 5 to top + 34.
                const uint32_t top = 76 + 40 * i;
                // The middle of the box, then a point one pixel inside its top left corner and one
                // inside its bottom right. Green at all three shows that the step passed and that
                // the box has its full size; red and grey both fail here.
                EXPECT_TRUE(IsColour(p, 30, top + 20, 0, 255, 0));
                EXPECT_TRUE(IsColour(p, 1, top + 6, 0, 255, 0));
                EXPECT_TRUE(IsColour(p, 58, top + 33, 0, 255, 0));
                // Column 61 lies between the box, which ends at 59, and the text, which starts at
                // 70, so a box that came out too wide is caught.
                EXPECT_TRUE(IsColour(p, 61, top + 20, 255, 255, 255));
                // Only the presence of text is checked, not its words: signatures and derived
                // secrets differ from run to run. An error's text would count as well, but the
                // green box has already ruled that out.
                EXPECT_TRUE(HasInk(p, 70, top + 8, 300, 26)) << "the step's text";
            }
            // Nothing below the last row.
            EXPECT_TRUE(IsColour(p, 30, 76 + 40 * StepCount + 20, 255, 255, 255));
        }
    }
    }
}
