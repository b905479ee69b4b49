// URL and URLSearchParams tied both ways, and TextEncoder and TextDecoder with streaming, the byte
// order mark, fatal decoding and encodeInto's whole-character rule.

#include "browser/scripting/fetch/EncodingBindings.h"
#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace url_and_encoding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using URLBindingTest = BindingFixture;
    using EncodingBindingTest = BindingFixture;

    // One script and the text its last expression must give. A table runs from top to bottom in
    // one engine, so a row may use the variables of the rows above it; moving or removing a row
    // can break later ones.
    struct Case
    {
        const char* source;
        const char* result;
    };

    TEST_F(URLBindingTest, AttributesAndParsing)
    {
        // The third row still works on the "u" of the first: setting a port without digits is
        // ignored and leaves 8080. A failed parse gives null, which join writes as empty text,
        // hence the leading comma. An undefined base counts as no base at all. webkitURL is the
        // same constructor under a second name, but it must not show up among the enumerable keys
        // of the window.
        const Case cases[] = {
            {"var u = new URL('https://user:pw@example.com:8080/a/b?x=1#f'); [u.href, u.origin, u.protocol, "
             "u.username, u.password, u.host, u.hostname, u.port, u.pathname, u.search, u.hash].join(' ')",
             "https://user:pw@example.com:8080/a/b?x=1#f https://example.com:8080 https: user pw example.com:8080 "
             "example.com 8080 /a/b ?x=1 #f"},
            {"[URL.parse('x'), URL.canParse('x', undefined), URL.canParse('/p', 'https://a.test/'),"
             " URL.parse('/q', 'https://a.test/').href, String(new URL('y', 'https://a.test/d/'))].join()",
             ",false,true,https://a.test/q,https://a.test/d/y"},
            {"u.port = 'letters'; u.port", "8080"},
            {"JSON.stringify({u: new URL('https://a.test')})", "{\"u\":\"https://a.test/\"}"},
            {"webkitURL === URL && !Object.keys(window).includes('webkitURL')", "true"},
        };
        // EXPECT_EQ lets the table go on after a mismatch, so one broken row can make later rows
        // that rely on its variables fail too. The first failure is the one to look at.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // The base "a" is no valid URL either, but the message quotes the first argument.
        EXPECT_EQ(Thrown("new URL('b', 'a')"), "TypeError: Failed to construct 'URL': Invalid URL 'b'");
        // Unlike undefined, null is not taken as a missing base: it becomes the text "null", which
        // cannot serve as one.
        EXPECT_EQ(Thrown("new URL('x', null)"), "TypeError: Failed to construct 'URL': Invalid URL 'x'");
        EXPECT_EQ(Thrown("URL('x')"), "TypeError: Failed to construct 'URL': Please use the 'new' operator.");
        EXPECT_EQ(Thrown("new URL()"), "TypeError: Failed to construct 'URL': 1 argument required, but only 0 present.");
        // The getter is called on a plain object, so it has to check what it was called on before
        // it reads any URL state.
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(URL.prototype, 'href').get.call({})"),
                  "TypeError: Illegal invocation");
    }

    // Two directions are covered. Editing the list rewrites the query of its URL, and setting
    // search or href refills the same list object, so the "p" taken in the first row stays valid
    // to the end.
    TEST_F(URLBindingTest, TheListAndTheQueryFollowEachOther)
    {
        // A rejected href changes neither the URL nor the list. Setting search keeps the text
        // nearly as given, so "b" stays without an equals sign and a space becomes %20. An edit of
        // the list writes the whole query anew in form encoding: a space becomes a plus and the
        // tilde %7E. An empty list removes the question mark as well, which is why sorting the
        // list of "/p?" gives "/p". The malformed escape %zz is kept as it stands.
        const Case cases[] = {
            {"var u = new URL('https://a.test/?a=1'); var p = u.searchParams; p === u.searchParams", "true"},
            {"try { u.href = 'nope'; } catch (e) { var hrefError = e.message; } [hrefError, u.href, p.get('a')].join()",
             "Failed to set the 'href' property on 'URL': Invalid URL,https://a.test/?a=1,1"},
            {"p.delete('a'); u.href", "https://a.test/"},
            {"u.search = '?a=1&b'; [p.size, p.get('b'), u.href].join()", "2,,https://a.test/?a=1&b"},
            {"u.search = ''; [p.size, u.href].join()", "0,https://a.test/"},
            {"var v = new URL('https://a.test/p?'); v.searchParams.sort(); v.href", "https://a.test/p"},
            {"u.href = 'https://b.test/?z=2&y=3'; [...p.keys()].join()", "z,y"},
            {"p.append('a b', 'c&d~'); u.search", "?z=2&y=3&a+b=c%26d%7E"},
            // The list is made when first asked for: from the query as it is by then.
            {"var l = new URL('https://a.test/?a=1'); l.search = '?b=2&c=3'; l.href = l.href + '&d=4';"
             "[...l.searchParams.keys()].join()",
             "b,c,d"},
            {"JSON.stringify(new URL('https://a.test/?x=%20y+z').searchParams.get('x'))", "\" y z\""},
            {"var n = new URL('https://a.test/'); n.search = 'k=%zz&j=a b';"
             "[n.searchParams.get('k'), n.searchParams.get('j'), n.search].join()",
             "%zz,a b,?k=%zz&j=a%20b"},
            {"var c = URL.parse('https://a.test/?r=5'); [c.searchParams.get('r'), c.searchParams.size].join()", "5,1"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    TEST_F(URLBindingTest, SearchParamsConstructionAndEdits)
    {
        // In the first row the leading question mark and the empty piece between the ampersands
        // are dropped, leaving two pairs. Sorting compares UTF-16 code units: U+1F308 starts with
        // the unit D83C, which is below FB03, so it goes first although its code point is larger.
        // Deleting with a value removes just the pairs that match both, while an undefined value
        // counts as none given. Setting a name keeps the place of its first pair and drops the
        // others.
        const Case cases[] = {
            {"var q = new URLSearchParams('?a=b+c&&d=%zz'); [q.size, q.get('a'), q.get('d')].join()", "2,b c,%zz"},
            {"new URLSearchParams({a: 1, b: 2}).toString()", "a=1&b=2"},
            // Keys that convert to one name: the later value replaces the earlier at its place.
            {"new URLSearchParams({'\\uD800': 1, b: 2, '\\uDC00': 3}).toString()", "%EF%BF%BD=3&b=2"},
            // A record of many keys is filled in time linear in its size.
            {"var r = {}; for (var i = 0; i < 200000; ++i) r['k' + i] = i; var p = new URLSearchParams(r);"
             " [p.size, p.get('k199999')].join()",
             "200000,199999"},
            {"new URLSearchParams(new URLSearchParams('a=1&a=2&b=3')).toString()", "a=1&a=2&b=3"},
            {"new URLSearchParams([['x', 'y'], ['x', 'z']]).getAll('x').join()", "y,z"},
            {"var s = new URLSearchParams('z=1&a=2&z=3'); s.sort(); s.toString()", "a=2&z=1&z=3"},
            {"var e = new URLSearchParams([['\\uFB03', 1], ['\\u{1F308}', 2]]); e.sort(); [...e.values()].join()",
             "2,1"},
            // ASCII against non-ASCII at the same place, prefixes, and a supplementary character
            // ordering by its surrogates (below U+FFFF).
            {"var o = new URLSearchParams([['a\\u00e9', 1], ['ab', 2], ['a', 3], ['\\u00e9', 4], ['\\uFFFF', 5],"
             " ['\\u{10000}', 6], ['~', 7], ['ab', 8]]); o.sort(); [...o.values()].join()",
             "3,2,8,1,7,4,6,5"},
            // Equal names keep their order in a list long enough to be merged, not insertion-sorted.
            {"var t = new URLSearchParams(); for (var i = 0; i < 40; ++i) t.append(['b', 'a', '\\u00e9'][i % 3], i);"
             " t.sort(); [...t.values()].join()",
             "1,4,7,10,13,16,19,22,25,28,31,34,37,0,3,6,9,12,15,18,21,24,27,30,33,36,39,2,5,8,11,14,17,20,23,26,29,32,35,38"},
            {"var d = new URLSearchParams('a=1&a=2&b=1'); d.delete('a', undefined); d.toString()", "b=1"},
            {"var f = new URLSearchParams('a=1&a=2&a=1'); f.delete('a', '1'); [f.toString(), f.has('a', '2'),"
             " f.has('a', '3')].join()",
             "a=2,true,false"},
            {"var g = new URLSearchParams('a=1&b=2&a=3'); g.set('a', 'x'); g.toString()", "a=x&b=2"},
            {"var h = new URLSearchParams('a=1'); var it = h.entries(); it.next(); var done = it.next().done;"
             "h.append('b', '2'); [done, it.next().value.join(':')].join()",
             "true,b:2"},
            {"var seen = []; var k = new URLSearchParams('a=1'); k.forEach(function (v, n) { seen.push(n);"
             " if (seen.length < 3) k.append('n' + seen.length, v); }); seen.join()",
             "a,n1,n2"},
            {"new URLSearchParams('*-._ \\u00e9').toString()", "*-._+%C3%A9="},
        };
        // The iterator rows depend on live positions. After "a=1" the entries iterator stands at
        // index 1 and reports done, then yields "b:2" once a pair exists there. forEach likewise
        // visits the pairs its callback appends, until the script stops adding at three.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // An array is read as a sequence of pairs, so each element must itself be a sequence,
        // which the number 5 is not.
        EXPECT_EQ(Thrown("new URLSearchParams([['a', 'b'], 5])"),
                  "TypeError: Failed to construct 'URLSearchParams': The provided value cannot be converted to a "
                  "sequence.");
        EXPECT_EQ(Thrown("new URLSearchParams([['a']])"),
                  "TypeError: Failed to construct 'URLSearchParams': Sequence initializer must only contain pair "
                  "elements");
        // A symbol key cannot be turned into a string. The comparison covers the ten characters of
        // "TypeError:", so the rest of the message is left open.
        EXPECT_EQ(Thrown("var o = {}; o[Symbol('s')] = 1; new URLSearchParams(o)").substr(0, 10), "TypeError:");
        EXPECT_EQ(Thrown("new URLSearchParams().append('a')"),
                  "TypeError: Failed to execute 'append' on 'URLSearchParams': 2 arguments required, but only 1 "
                  "present.");
        // The list is empty and the callback would not be called, yet the argument is still
        // checked.
        EXPECT_EQ(Thrown("new URLSearchParams().forEach(1)"),
                  "TypeError: Failed to execute 'forEach' on 'URLSearchParams': parameter 1 is not of type "
                  "'Function'.");
    }

    // encodeInto reports two different counts: "read" is in UTF-16 units of the source and
    // "written" in bytes of the destination. They part as soon as a character is not ASCII.
    TEST_F(EncodingBindingTest, EncoderWritesUTF8AndWholeCharacters)
    {
        // For "a", U+1F600 and "b", four bytes of room take just the "a", because the next
        // character needs four and three are left. Five bytes take both, with read at 1 + 2 = 3
        // units. encode treats undefined as no argument, while encodeInto turns it into the nine
        // letters of the word. A lone surrogate is written as U+FFFD, the bytes 239, 191, 189. A
        // view on a transferred buffer has no room, so both counts are 0.
        const Case cases[] = {
            {"var enc = new TextEncoder(); [enc.encoding, enc.encode().length, enc.encode(undefined).length,"
             " enc.encode(null).join()].join(' ')",
             "utf-8 0 0 110,117,108,108"},
            {"enc.encode('\\uD800A').join()", "239,191,189,65"},
            {"var r = enc.encodeInto('a\\u{1F600}b', new Uint8Array(4)); [r.read, r.written].join()", "1,1"},
            {"var r5 = enc.encodeInto('a\\u{1F600}b', new Uint8Array(5)); [r5.read, r5.written].join()", "3,5"},
            {"var r0 = enc.encodeInto(undefined, new Uint8Array(20)); [r0.read, r0.written].join()", "9,9"},
            {"Object.keys(enc.encodeInto('x', new Uint8Array(1))).join()", "read,written"},
            {"var gone = new ArrayBuffer(4); var gv = new Uint8Array(gone); gone.transfer();"
             "var rd = enc.encodeInto('abc', gv); [rd.read, rd.written].join()",
             "0,0"},
            // Long ASCII runs stop at the destination's room and at the first other unit, and the bytes
            // past what was written stay as they were.
            {"var dst = new Uint8Array(21).fill(7); var rl = enc.encodeInto('x'.repeat(40), dst);"
             "[rl.read, rl.written, dst[19], dst[20]].join()",
             "21,21,120,120"},
            {"var dm = new Uint8Array(24).fill(7); var rm = enc.encodeInto('y'.repeat(20) + '\u00e9z', dm);"
             "[rm.read, rm.written, dm[19], dm[20], dm[21], dm[22], dm[23]].join()",
             "22,23,121,195,169,122,7"},
            {"var dn = new Uint8Array(21).fill(7); var rn = enc.encodeInto('y'.repeat(20) + '\u00e9', dn);"
             "[rn.read, rn.written, dn[20]].join()",
             "20,20,7"},
        };
        // The buffers filled with 7 show stray writes. Twenty letters, a two-byte character and
        // "z" make 23 bytes, so index 23 must still be 7. With 21 bytes of room the two-byte
        // character does not fit, and index 20 keeps its 7.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        // The clamped array also holds bytes, but it is a different type and is refused.
        EXPECT_EQ(Thrown("new TextEncoder().encodeInto('a', new Uint8ClampedArray(2))"),
                  "TypeError: Failed to execute 'encodeInto' on 'TextEncoder': parameter 2 is not of type "
                  "'Uint8Array'.");
        EXPECT_EQ(Thrown("new TextEncoder().encodeInto('a')"),
                  "TypeError: Failed to execute 'encodeInto' on 'TextEncoder': 2 arguments required, but only 1 "
                  "present.");
    }

    TEST_F(EncodingBindingTest, DecoderLabelsOptionsAndByteOrderMarks)
    {
        // Labels are trimmed and matched without regard to case, and several of them name one
        // encoding. ignoreBOM set to true means that the mark is kept in the output, as 65279. The
        // three lengths 2, 3 and 1 count replacement characters: C0 can start nothing and ED may
        // not be followed by A0, so each of those bytes is replaced alone, while F0 9F 98 is a
        // good start cut short and becomes one.
        const Case cases[] = {
            {"[new TextDecoder(' UTF8 ').encoding, new TextDecoder('latin1').encoding,"
             " new TextDecoder('utf-16').encoding].join()",
             "utf-8,windows-1252,utf-16le"},
            {"var bom = new Uint8Array([0xEF, 0xBB, 0xBF, 0x41]); new TextDecoder().decode(bom)", "A"},
            {"new TextDecoder('utf-8', {ignoreBOM: true}).decode(bom).charCodeAt(0)", "65279"},
            {"Array.from(new TextDecoder('windows-1252').decode(bom), c => c.charCodeAt(0)).join()", "239,187,191,65"},
            {"[new TextDecoder().decode(new Uint8Array([0xC0, 0x80])).length,"
             " new TextDecoder().decode(new Uint8Array([0xED, 0xA0, 0x80])).length,"
             " new TextDecoder().decode(new Uint8Array([0xF0, 0x9F, 0x98])).length].join()",
             "2,3,1"},
            {"new TextDecoder().decode(new Uint8Array(0)) === '' && new TextDecoder().decode(new Uint8Array([0x61]), 5)",
             "a"},
            // Long ASCII runs with other bytes on each side of the 16- and 32-byte blocks, and at the end.
            {"var e = new TextEncoder(), d = new TextDecoder(), out = [];"
             " for (var n of [15, 16, 17, 31, 32, 33, 64, 70]) for (var tail of ['', '\\u00e9', '\\u20ac!', '\\ud83d\\ude00'])"
             " { var s = 'x'.repeat(n) + tail + 'y'.repeat(n % 7) + tail; var b = e.encode(s);"
             " out.push(d.decode(b) === s && d.decode(b.subarray(0, b.length - 1)).length <= s.length); }"
             " out.every(Boolean) + ',' + out.length + ',' + d.decode(e.encode('a'.repeat(40) + '\\xff')).length",
             "true,32,41"},
            {"Array.from(new TextDecoder().decode(new Uint8Array([0x41, 0xFF, 0x42, 0x80, 0xE2, 0x82].concat(new Array(40).fill(0x43)))),"
             " c => c.charCodeAt(0)).slice(0, 7).join()",
             "65,65533,66,65533,65533,67,67"},
        };
        // The long row makes 8 lengths times 4 tails, 32 checks. In the last row E2 82 is cut off
        // by a letter and gives a single 65533, so the seven codes end with two letters.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
        EXPECT_EQ(Thrown("new TextDecoder('bogus')"),
                  "RangeError: Failed to construct 'TextDecoder': The encoding label provided ('bogus') is invalid.");
        // Both arguments are bad, and the error is about the options: they are converted before
        // the label is looked up, which would have given a RangeError.
        EXPECT_EQ(Thrown("new TextDecoder('bogus', 5)"),
                  "TypeError: Failed to construct 'TextDecoder': The provided value is not of type "
                  "'TextDecoderOptions'.");
        // null is refused, although leaving the argument out is allowed and serves to end a
        // stream.
        EXPECT_EQ(Thrown("new TextDecoder().decode(null)"),
                  "TypeError: Failed to execute 'decode' on 'TextDecoder': The provided value is not of type "
                  "'(ArrayBuffer or ArrayBufferView or SharedArrayBuffer)'.");
    }

    // A call with stream set keeps an unfinished character for the next call. A call without it
    // ends the stream: what is still held back becomes a replacement character, or an error in a
    // fatal decoder, and the decoder starts afresh.
    TEST_F(EncodingBindingTest, StreamingHoldsBackIncompleteCharacters)
    {
        // The first three rows share one decoder, so each also shows that the row before left
        // nothing behind. The byte order mark is recognized even when split as EF BB and BF. In
        // UTF-16 the units D83D and DE00 arrive in separate calls and join to 128512, which is
        // U+1F600. The fatal decoder must drop its held bytes when it throws, or the "A" after it
        // would fail too. windows-1252 maps all 256 byte values, while iso-8859-6 has nothing at
        // A1.
        const Case cases[] = {
            {"var d = new TextDecoder(); [d.decode(new Uint8Array([0xEF, 0xBB]), {stream: true}),"
             " d.decode(new Uint8Array([0xBF, 0x41]))].join('|')",
             "|A"},
            {"[d.decode(new Uint8Array([0xE2, 0x82]), {stream: true}), d.decode(new Uint8Array([0xAC]))].join('|')",
             "|\u20ac"},
            {"[d.decode(new Uint8Array([0xE2, 0x82]), {stream: true}), d.decode().charCodeAt(0)].join('|')", "|65533"},
            {"var w = new TextDecoder('utf-16le'); [w.decode(new Uint8Array([0x3D, 0xD8]), {stream: true}),"
             " w.decode(new Uint8Array([0x00, 0xDE])).codePointAt(0)].join('|')",
             "|128512"},
            {"var f = new TextDecoder('utf-8', {fatal: true}); f.decode(new Uint8Array([0xE2, 0x82]), {stream: true});"
             "var msg; try { f.decode(); } catch (e) { msg = e.message; } [msg, f.decode(new Uint8Array([0x41]))].join('|')",
             "Failed to execute 'decode' on 'TextDecoder': The encoded data was not valid.|A"},
            {"var all = new Uint8Array(256).map((v, i) => i); new TextDecoder('windows-1252', {fatal: true}).decode(all).length",
             "256"},
            {"try { new TextDecoder('iso-8859-6', {fatal: true}).decode(new Uint8Array([0xA1])); 'no' } catch (e) { e.name }",
             "TypeError"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // ASCII runs are copied 16 at a time: a character of another kind at every position of the first
    // blocks, in both directions, must land exactly where the one-at-a-time path puts it.
    TEST_F(EncodingBindingTest, AsciiBlocksMeetOtherCharactersAtEveryPosition)
    {
        // The first row defines the helpers and decoders for the rest. In bytesAt the total counts
        // bytes; in around it counts the middle as one character however long it is. A four-byte
        // sequence in 40 bytes therefore matches around with 40 - 4 + 1 = 37. firstBad returns the
        // failing position instead of "all", so the mismatch names it. Its limit of 36 leaves room
        // for a four-byte sequence at the last position tried, 35; further on, set would throw a
        // RangeError.
        const Case cases[] = {
            {"function around(p, total, middle) { return 'a'.repeat(p) + middle + 'a'.repeat(total - p - 1); }"
             "function bytesAt(p, total, seq) { var b = new Uint8Array(total).fill(0x61); b.set(seq, p); return b; }"
             "function firstBad(check) { for (var p = 0; p < 36; p++) if (!check(p)) return p; return 'all'; }"
             "var dec = new TextDecoder(), fatal = new TextDecoder('utf-8', {fatal: true}), enc = new TextEncoder();"
             "firstBad(p => dec.decode(bytesAt(p, 40, [0xC3, 0xA9])) === around(p, 39, '\\u00e9'))",
             "all"},
            {"firstBad(p => dec.decode(bytesAt(p, 40, [0xF0, 0x9F, 0x98, 0x80])) === around(p, 37, '\\u{1F600}'))", "all"},
            {"firstBad(p => dec.decode(bytesAt(p, 40, [0xFF])) === around(p, 40, '\\uFFFD'))", "all"},
            {"firstBad(p => dec.decode(bytesAt(p, 40, [0xE2, 0x82])) === around(p, 39, '\\uFFFD'))", "all"},
            {"firstBad(p => { try { fatal.decode(bytesAt(p, 40, [0x80])); return false; } catch (e) { return e instanceof TypeError; } })",
             "all"},
            {"firstBad(p => fatal.decode(bytesAt(p, 40, [0xE2, 0x82, 0xAC])) === around(p, 38, '\\u20ac'))", "all"},
            // A sequence split between two streamed calls at every position of a block.
            {"firstBad(p => { var s = new TextDecoder(), all = bytesAt(p, 40, [0xF0, 0x9F, 0x98, 0x80]);"
             " return s.decode(all.subarray(0, p + 2), {stream: true}) + s.decode(all.subarray(p + 2)) === around(p, 37, '\\u{1F600}'); })",
             "all"},
            {"dec.decode(bytesAt(0, 40, [0xEF, 0xBB, 0xBF])) === 'a'.repeat(37) && dec.decode(bytesAt(16, 40, [0xEF, 0xBB, 0xBF])).charCodeAt(16)",
             "65279"},
            {"firstBad(p => enc.encode(around(p, 40, '\\u00e9')).join() === Array.from(bytesAt(p, 41, [0xC3, 0xA9])).join())", "all"},
            {"firstBad(p => enc.encode(around(p, 40, '\\uD800')).join() === Array.from(bytesAt(p, 42, [0xEF, 0xBF, 0xBD])).join())",
             "all"},
            {"firstBad(p => enc.encode(around(p, 39, '\\u{1F600}')).join() === Array.from(bytesAt(p, 42, [0xF0, 0x9F, 0x98, 0x80])).join())",
             "all"},
            {"firstBad(p => { var out = new Uint8Array(50); var r = enc.encodeInto(around(p, 40, '\\u20ac'), out);"
             " return r.read === 40 && r.written === 42 && Array.from(out.subarray(0, 42)).join() === Array.from(bytesAt(p, 42, [0xE2, 0x82, 0xAC])).join(); })",
             "all"},
            // The room ends inside or just after a block: whole characters only.
            {"[16, 17, 31, 32, 33].map(n => { var r = enc.encodeInto('b'.repeat(40), new Uint8Array(n)); return r.read + '/' + r.written; }).join()",
             "16/16,17/17,31/31,32/32,33/33"},
            {"var r = enc.encodeInto('a'.repeat(15) + '\\u20ac' + 'b'.repeat(20), new Uint8Array(17)); [r.read, r.written].join()", "15,15"},
            {"var big = new Uint8Array(40); var r = enc.encodeInto('c'.repeat(30), big.subarray(3, 20)); [r.read, r.written, big[2], big[3], big[19], big[20]].join()",
             "17,17,0,99,99,0"},
            {"enc.encode('x'.repeat(100000)).length + dec.decode(new Uint8Array(100000).fill(0x7A)).length", "200000"},
        };
        // A byte order mark is dropped at the very start only; at position 16 it is an ordinary
        // character. In the row with 17 bytes of room, 15 letters leave two bytes, too few for the
        // three of U+20AC, so both counts stop at 15. The subarray row checks the bytes on either
        // side of the view, at 2 and 20, for writes beyond it.
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }

    // Long ASCII runs go 64 bytes a step with 256-bit registers where the processor has them, else 32
    // and 16 at a time: every case runs through both forms. Another character at every position over
    // several steps, every length around the steps at every start of a view (so every alignment),
    // ill-formed bytes, a sequence split between streamed calls, empty calls between and the byte
    // order mark before a long run.
    TEST_F(EncodingBindingTest, LongAsciiRunsDecodeAlikeInBothRegisterWidths)
    {
        // The limits follow from the 200 bytes: a sequence of length k fits at 201 - k positions,
        // so 199 for two bytes and 197 for four. The letters run through 94 printable values in
        // steps of 7, so neighbours differ and a block copied to the wrong place shows. The
        // largest view ends at 33 + 200 = 233, inside the 240 bytes. The empty call between two
        // streamed halves must not flush the held bytes, whereas an empty call without stream
        // must.
        const Case cases[] = {
            {"function run(p, total, middle) { return 'a'.repeat(p) + middle + 'a'.repeat(total - p - 1); }"
             "function at(p, total, seq) { var b = new Uint8Array(total).fill(0x61); b.set(seq, p); return b; }"
             "function worst(n, check) { for (var p = 0; p < n; p++) if (!check(p)) return p; return 'all'; }"
             "var dec = new TextDecoder(), fatal = new TextDecoder('utf-8', {fatal: true});"
             "worst(199, p => dec.decode(at(p, 200, [0xC3, 0xA9])) === run(p, 199, '\\u00e9'))",
             "all"},
            {"worst(197, p => dec.decode(at(p, 200, [0xF0, 0x9F, 0x98, 0x80])) === run(p, 197, '\\u{1F600}'))", "all"},
            {"worst(198, p => dec.decode(at(p, 200, [0xE2, 0x82, 0xAC])) === run(p, 198, '\\u20ac'))", "all"},
            {"worst(200, p => dec.decode(at(p, 200, [0x80])) === run(p, 200, '\\uFFFD'))", "all"},
            {"worst(200, p => { try { fatal.decode(at(p, 200, [0xFF])); return false; } catch (e) { return e instanceof TypeError; } })",
             "all"},
            // Every length from 0 to 200 at every start from 0 to 33 of one buffer.
            {"var letters = new Uint8Array(240); for (var i = 0; i < 240; i++) letters[i] = 0x21 + (i * 7) % 94;"
             "var text = String.fromCharCode.apply(null, letters); var wrong = [];"
             "for (var o = 0; o < 34; o++) for (var n = 0; n <= 200; n++)"
             " if (dec.decode(letters.subarray(o, o + n)) !== text.substr(o, n)) wrong.push(o + '+' + n);"
             "wrong.length === 0 ? 'all' : wrong.slice(0, 5).join()",
             "all"},
            // The last byte of a step, and the first of the next, not ASCII.
            {"[63, 64, 127, 128].map(p => dec.decode(at(p, 192, [0xFF])).charCodeAt(p).toString(16)).join()", "fffd,fffd,fffd,fffd"},
            {"worst(196, p => { var s = new TextDecoder(), all = at(p, 200, [0xF0, 0x9F, 0x98, 0x80]);"
             " return s.decode(all.subarray(0, p + 2), {stream: true}) + s.decode(all.subarray(p + 2, p + 2), {stream: true}) +"
             " s.decode(all.subarray(p + 2)) === run(p, 197, '\\u{1F600}'); })",
             "all"},
            {"var s = new TextDecoder(); s.decode(at(128, 130, [0xE2, 0x82]), {stream: true}).length + '/' +"
             " s.decode(new Uint8Array(0)).charCodeAt(0).toString(16)",
             "128/fffd"},
            {"var b = at(0, 203, [0xEF, 0xBB, 0xBF]); [dec.decode(b) === 'a'.repeat(200),"
             " new TextDecoder('utf-8', {ignoreBOM: true}).decode(b).charCodeAt(0)].join()",
             "true,65279"},
        };
        // Back to the processor check however the test ends, so that later tests decode as the
        // program does.
        struct NarrowStepsOff
        {
            // The setting outlives this test's fixture, and a destructor also runs when the test
            // is left early or by an exception.
            ~NarrowStepsOff() { browser::scripting::detail::UseNarrowAsciiSteps(false); }
        } narrowStepsOff;
        // Read once, before the loop changes the setting, because the labels below must tell what
        // the processor offers.
        const bool wide = browser::scripting::detail::HasWideAsciiSteps();
        RecordProperty("wide_ascii_steps", wide ? "yes" : "no");
        // The trace is attached to each failure reported while it is in scope, so a log shows
        // whether the wide form was exercised at all.
        const testing::ScopedTrace widthTrace(__FILE__, __LINE__,
                                              wide ? "The processor has AVX2: the first pass takes the 256-bit steps."
                                                   : "The processor has no AVX2: both passes take the 128-bit steps.");
        // The first pass leaves the choice to the processor check and the second forces the narrow
        // form. Without AVX2 the two passes do the same work.
        for (const bool narrow : {false, true})
        {
            browser::scripting::detail::UseNarrowAsciiSteps(narrow);
            const char* form = narrow ? "128-bit: " : wide ? "256-bit: " : "128-bit (no 256-bit steps here): ";
            // The whole table runs twice in one engine, so its scripts declare globals with var
            // and function. A top-level let or const would throw on the second pass.
            for (const Case& entry : cases)
                EXPECT_EQ(Run(entry.source), entry.result) << form << entry.source;
        }
    }

    // Without options the bytes are read where they lie: views keep their offset and length, a detached
    // buffer reads as nothing, and options or held-back bytes still take the copying road.
    TEST_F(EncodingBindingTest, DecoderReadsViewsWhereTheyLie)
    {
        // "whole" holds the bytes of "a", U+00E9, "b" and "c", and the later rows use it again.
        // The subarray from 1 to 4 starts at the two-byte character and the DataView at offset 3
        // covers "bc", so ignoring an offset or a length would change the text. Cutting after the
        // second byte leaves C3 alone: streamed, it waits for its other half; in a fatal decoder
        // without stream it throws.
        const Case cases[] = {
            {"var d = new TextDecoder(); var whole = new Uint8Array([0x61, 0xC3, 0xA9, 0x62, 0x63]);"
             "[d.decode(whole.subarray(1, 4)), d.decode(new DataView(whole.buffer, 3)), d.decode(whole.buffer)].join('|')",
             "\u00e9b|bc|a\u00e9bc"},
            {"var gone = new ArrayBuffer(3); var gv = new Uint8Array(gone); gone.transfer(); '[' + d.decode(gone) + d.decode(gv) + ']'",
             "[]"},
            {"var s = new TextDecoder(); [s.decode(whole.subarray(0, 2), {stream: true}), s.decode(whole.subarray(2)),"
             " s.decode(whole, {stream: false})].join('|')",
             "a|\u00e9bc|a\u00e9bc"},
            {"var f = new TextDecoder('utf-8', {fatal: true}); var m; try { f.decode(whole.subarray(0, 2)); } catch (e) { m = e.name; } m",
             "TypeError"},
        };
        for (const Case& entry : cases)
            EXPECT_EQ(Run(entry.source), entry.result) << entry.source;
    }
}
}
