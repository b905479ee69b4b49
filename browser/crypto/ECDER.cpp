/*
 * Writes and reads elliptic-curve keys as DER: public keys as SubjectPublicKeyInfo and private
 * keys as PKCS#8 around an EC private key. Encoding works from the inside out, since a header
 * states its content's length: inner elements are gathered in a temporary array, then wrapped.
 * Decoding works from the outside in: ReadElement takes one element off a DerReader and yields a
 * second reader over its content, and the decoders check that nothing is left over. Both
 * directions share the algorithm identifier, which maps to the curve numbers 0, 1 and 2. The
 * outputs of a decoder are meaningful only when it returns true.
 */
#include "browser/crypto/EC.h"

#include <cstring>

namespace browser::crypto
{
    namespace
    {
        constexpr uint8_t TagInteger = 0x02;
        constexpr uint8_t TagBitString = 0x03;
        constexpr uint8_t TagOctetString = 0x04;
        constexpr uint8_t TagObjectIdentifier = 0x06;
        constexpr uint8_t TagSequence = 0x30;
        // Context-specific constructed tags [0] and [1], which mark the two optional fields at the
        // end of an EC private key.
        constexpr uint8_t TagParameters = 0xA0;
        constexpr uint8_t TagPublicKey = 0xA1;

        // Object identifier contents.
        constexpr uint8_t IdEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
        constexpr uint8_t Prime256v1[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
        constexpr uint8_t Secp384r1[] = {0x2B, 0x81, 0x04, 0x00, 0x22};
        constexpr uint8_t Secp521r1[] = {0x2B, 0x81, 0x04, 0x00, 0x23};

        bool ContentIs(const DerReader& content, const uint8_t* bytes, uint64_t length) noexcept
        {
            // The length is compared first, so memcmp never reads past a shorter content.
            return content.remaining == length && std::memcmp(content.data, bytes, length) == 0;
        }

        // The curve of a named-curve identifier, or -1.
        int32_t CurveOfIdentifier(const DerReader& content) noexcept
        {
            // These numbers must agree with the ones DerAppendEcAlgorithm writes, or a key would
            // come back on another curve.
            if (ContentIs(content, Prime256v1, sizeof(Prime256v1)))
                return 0;
            if (ContentIs(content, Secp384r1, sizeof(Secp384r1)))
                return 1;
            if (ContentIs(content, Secp521r1, sizeof(Secp521r1)))
                return 2;
            return -1;
        }

        void AppendBytes(core::Array<uint8_t>& out, const uint8_t* bytes, uint64_t length)
        {
            if (length != 0)
                out.InsertRange(out.end(), bytes, bytes + length);
        }

        void AppendHeader(core::Array<uint8_t>& out, uint8_t tag, uint64_t length)
        {
            out.PushBack(tag);
            // Takes the shortest length form, as DER demands: 65 becomes 41, 200 becomes 81 C8,
            // and 300 becomes 82 01 2C. The two-byte form holds lengths up to 65535.
            if (length < 128)
                out.PushBack(uint8_t(length));
            else if (length < 256)
            {
                out.PushBack(0x81);
                out.PushBack(uint8_t(length));
            }
            else
            {
                out.PushBack(0x82);
                out.PushBack(uint8_t(length >> 8));
                out.PushBack(uint8_t(length));
            }
        }
    }

    // Takes one element with the given tag off the front. On failure neither this reader nor
    // content has changed, so a caller may try another tag. The content points into the same bytes
    // without a copy, so the buffer must outlive it.
    bool DerReader::ReadElement(uint8_t tag, DerReader& content) noexcept
    {
        if (remaining < 2 || data[0] != tag)
            return false;
        uint64_t length = data[1];
        uint64_t header = 2;
        if (length >= 128)
        {
            // In the long form the low seven bits count the length bytes that follow: 82 01 2C
            // gives count 2, length 300 and header 4. A count of zero, the indefinite form, is
            // refused, and so is a leading zero byte. The test of remaining comes before data[2]
            // is read.
            const uint64_t count = length & 0x7F;
            if (count < 1 || count > 4 || remaining < 2 + count || data[2] == 0)
                return false;
            length = 0;
            for (uint64_t i = 0; i < count; ++i)
                length = (length << 8) | data[2 + i];
            // A length below 128 belongs in the short form, so 81 7F is refused; each length has
            // just one accepted encoding.
            if (length < 128)
                return false;
            header = 2 + count;
        }
        // The header is known to fit, so the subtraction cannot wrap, whereas header + length is
        // never formed from an unchecked length.
        if (length > remaining - header)
            return false;
        content.data = data + header;
        content.remaining = length;
        data += header + length;
        remaining -= header + length;
        return true;
    }

    void DerAppend(core::Array<uint8_t>& out, uint8_t tag, const uint8_t* content, uint64_t length)
    {
        AppendHeader(out, tag, length);
        AppendBytes(out, content, length);
    }

    void DerAppendBitString(core::Array<uint8_t>& out, const uint8_t* bytes, uint64_t length)
    {
        // The extra byte is the count of unused bits, zero for whole bytes: a 65-byte point gives
        // 03 42 00 and then the point.
        AppendHeader(out, TagBitString, length + 1);
        out.PushBack(0);
        AppendBytes(out, bytes, length);
    }

    // Appends a sequence of two identifiers, the key type and the curve. For curve 0 the content
    // is 9 + 10 = 19 bytes, so it opens with 30 13. Any value but 0 and 1 selects the last
    // identifier, so curve must already be valid.
    void DerAppendEcAlgorithm(core::Array<uint8_t>& out, int32_t curve)
    {
        core::Array<uint8_t> content;
        DerAppend(content, TagObjectIdentifier, IdEcPublicKey, sizeof(IdEcPublicKey));
        if (curve == 0)
            DerAppend(content, TagObjectIdentifier, Prime256v1, sizeof(Prime256v1));
        else if (curve == 1)
            DerAppend(content, TagObjectIdentifier, Secp384r1, sizeof(Secp384r1));
        else
            DerAppend(content, TagObjectIdentifier, Secp521r1, sizeof(Secp521r1));
        DerAppend(out, TagSequence, content.Data(), content.Count());
    }

    bool DerReadEcAlgorithm(DerReader& reader, int32_t& curve) noexcept
    {
        // ReadElement moves the reader past the sequence before its content is judged, so the
        // position is kept and put back on failure. The curve is written only on success.
        DerReader saved = reader;
        DerReader sequence, algorithm, named;
        if (!reader.ReadElement(TagSequence, sequence) || !sequence.ReadElement(TagObjectIdentifier, algorithm) ||
            !ContentIs(algorithm, IdEcPublicKey, sizeof(IdEcPublicKey)) ||
            !sequence.ReadElement(TagObjectIdentifier, named) || sequence.remaining != 0)
        {
            reader = saved;
            return false;
        }
        const int32_t found = CurveOfIdentifier(named);
        if (found < 0)
        {
            reader = saved;
            return false;
        }
        curve = found;
        return true;
    }

    void EncodeSpki(core::Array<uint8_t>& out, int32_t curve, const core::Array<uint8_t>& publicKey)
    {
        core::Array<uint8_t> content;
        DerAppendEcAlgorithm(content, curve);
        DerAppendBitString(content, publicKey.Data(), publicKey.Count());
        // Cleared only once content holds a copy of the key, so out replaces its old bytes instead
        // of growing.
        out.Clear();
        DerAppend(out, TagSequence, content.Data(), content.Count());
    }

    bool DecodeSpki(const uint8_t* bytes, uint64_t length, int32_t& curve, core::Array<uint8_t>& publicKey)
    {
        DerReader whole{bytes, length};
        DerReader spki, bits;
        if (!whole.ReadElement(TagSequence, spki) || whole.remaining != 0)
            return false;
        if (!DerReadEcAlgorithm(spki, curve))
            return false;
        // The first content byte must exist and be zero, meaning no unused bits; the bytes after
        // it go to DecodePublicPoint.
        if (!spki.ReadElement(TagBitString, bits) || spki.remaining != 0 || bits.remaining < 1 || bits.data[0] != 0)
            return false;
        return DecodePublicPoint(curve, bits.data + 1, bits.remaining - 1, publicKey);
    }

    void EncodePkcs8(core::Array<uint8_t>& out, int32_t curve, const core::Array<uint8_t>& privateKey,
                     const core::Array<uint8_t>& publicKey)
    {
        // The two version numbers: 1 for the inner EC private key, 0 for the outer PKCS#8
        // structure.
        static constexpr uint8_t one = 1, zero = 0;
        core::Array<uint8_t> tagged;
        DerAppendBitString(tagged, publicKey.Data(), publicKey.Count());
        core::Array<uint8_t> ecContent;
        // The inner key omits the optional curve parameters, since the outer algorithm identifier
        // already names the curve; DecodePkcs8 accepts either form.
        DerAppend(ecContent, TagInteger, &one, 1);
        DerAppend(ecContent, TagOctetString, privateKey.Data(), privateKey.Count());
        DerAppend(ecContent, TagPublicKey, tagged.Data(), tagged.Count());
        core::Array<uint8_t> ecPrivateKey;
        DerAppend(ecPrivateKey, TagSequence, ecContent.Data(), ecContent.Count());

        core::Array<uint8_t> content;
        DerAppend(content, TagInteger, &zero, 1);
        DerAppendEcAlgorithm(content, curve);
        DerAppend(content, TagOctetString, ecPrivateKey.Data(), ecPrivateKey.Count());
        out.Clear();
        DerAppend(out, TagSequence, content.Data(), content.Count());
    }

    // Reads the outer structure, then the EC private key inside its octet string. The public key
    // returned is derived from the scalar; one stored in the input is only compared with it. The
    // output arguments may already be overwritten when a later check fails.
    bool DecodePkcs8(const uint8_t* bytes, uint64_t length, int32_t& curve, core::Array<uint8_t>& privateKey,
                     core::Array<uint8_t>& publicKey)
    {
        DerReader whole{bytes, length};
        DerReader info, version, octets;
        if (!whole.ReadElement(TagSequence, info) || whole.remaining != 0 || info.remaining < 2)
            return false;
        if (!info.ReadElement(TagInteger, version) || version.remaining != 1 || version.data[0] != 0)
            return false;
        if (!DerReadEcAlgorithm(info, curve))
            return false;
        if (!info.ReadElement(TagOctetString, octets) || octets.remaining < 2)
            return false;

        DerReader ec, ecVersion, scalar;
        if (!octets.ReadElement(TagSequence, ec) || octets.remaining != 0 || ec.remaining < 2)
            return false;
        if (!ec.ReadElement(TagInteger, ecVersion) || ecVersion.remaining != 1 || ecVersion.data[0] != 1)
            return false;
        const CurveParameters& parameters = GetNamedCurve(curve);
        const uint64_t l = parameters.byteLength;
        if (!ec.ReadElement(TagOctetString, scalar) || scalar.remaining < 1 || scalar.remaining > l)
            return false;
        // A short scalar is padded on the left with zeros to the curve's full length, keeping its
        // big-endian value: with l = 32, a 30-byte scalar lands at offset 2. The check above keeps
        // l - scalar.remaining from wrapping.
        privateKey.Resize(l);
        std::memset(privateKey.Data(), 0, l - scalar.remaining);
        std::memcpy(privateKey.Data() + (l - scalar.remaining), scalar.data, scalar.remaining);
        if (!DerivePublicKey(curve, privateKey.Data(), l, publicKey))
            return false;
        // Both trailing fields are optional, so a key may end right after its scalar.
        if (ec.remaining == 0)
            return true;

        DerReader parameterContent, parameterId;
        if (ec.remaining >= 1 && ec.data[0] == TagParameters)
        {
            // If parameters are present they must name the same curve as the outer identifier,
            // with nothing after the name.
            if (!ec.ReadElement(TagParameters, parameterContent) ||
                !parameterContent.ReadElement(TagObjectIdentifier, parameterId) || parameterContent.remaining != 0 ||
                CurveOfIdentifier(parameterId) != curve)
                return false;
            if (ec.remaining == 0)
                return true;
        }

        DerReader tagged, bits;
        // Whatever remains must be exactly one public key field; an unknown tag or trailing bytes
        // fail here.
        if (!ec.ReadElement(TagPublicKey, tagged) || ec.remaining != 0 || tagged.remaining < 2)
            return false;
        if (!tagged.ReadElement(TagBitString, bits) || tagged.remaining != 0 || bits.remaining < 1 ||
            bits.data[0] != 0)
            return false;
        core::Array<uint8_t> given;
        if (!DecodePublicPoint(curve, bits.data + 1, bits.remaining - 1, given))
            return false;
        // Comparing the counts first keeps memcmp within both arrays. A stored key that differs
        // from the derived one rejects the whole input.
        return given.Count() == publicKey.Count() &&
               std::memcmp(given.Data(), publicKey.Data(), given.Count()) == 0;
    }
}
