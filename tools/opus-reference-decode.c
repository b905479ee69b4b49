/* A test tool, never part of the product: decodes the packets of a file in the test vectors' format
 * (each packet as a 4-byte big-endian length, the encoder's 4-byte big-endian final range, then its
 * bytes) with Debian's libopus at a chosen output rate and channel count, and writes the samples as
 * 16-bit little-endian PCM, interleaved, or with --float as 32-bit floats. With --ranges it rewrites
 * the file's final ranges with the decoder's, for a file whose packets came from an Ogg file without
 * them; otherwise a final range other than the stored one is an error.
 * Built natively by tools/make-audio-fixtures and by the build for the Opus vector test (the test
 * vectors at 48 kHz in floats): gcc opus-reference-decode.c -lopus
 * Usage: opus-reference-decode RATE CHANNELS IN.bit OUT [--ranges] [--float] */
#include <opus/opus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned long BigEndian32(const unsigned char* p)
{
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

int main(int argc, char** argv)
{
    if (argc < 5)
    {
        fprintf(stderr, "usage: opus-reference-decode RATE CHANNELS IN.bit OUT [--ranges] [--float]\n");
        return 2;
    }
    const int rate = atoi(argv[1]);
    const int channels = atoi(argv[2]);
    int rewriteRanges = 0;
    int floats = 0;
    for (int i = 5; i < argc; ++i)
    {
        if (strcmp(argv[i], "--ranges") == 0)
            rewriteRanges = 1;
        else if (strcmp(argv[i], "--float") == 0)
            floats = 1;
    }
    FILE* in = fopen(argv[3], rewriteRanges ? "r+b" : "rb");
    FILE* out = fopen(argv[4], "wb");
    if (!in || !out)
    {
        fprintf(stderr, "opus-reference-decode: cannot open the files\n");
        return 1;
    }
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(rate, channels, &error);
    if (error != OPUS_OK)
    {
        fprintf(stderr, "opus-reference-decode: %s\n", opus_strerror(error));
        return 1;
    }
    static unsigned char packet[1 << 16];
    static short pcm[5760 * 2];
    static float pcmFloat[5760 * 2];
    unsigned char head[8];
    long packets = 0;
    long mismatches = 0;
    while (fread(head, 1, 8, in) == 8)
    {
        const unsigned long length = BigEndian32(head);
        const unsigned long range = BigEndian32(head + 4);
        if (length > sizeof packet || fread(packet, 1, length, in) != length)
        {
            fprintf(stderr, "opus-reference-decode: a packet runs past the end of the file\n");
            return 1;
        }
        const int samples = floats ? opus_decode_float(decoder, packet, (opus_int32)length, pcmFloat, 5760, 0)
                                   : opus_decode(decoder, packet, (opus_int32)length, pcm, 5760, 0);
        if (samples < 0)
        {
            fprintf(stderr, "opus-reference-decode: packet %ld: %s\n", packets, opus_strerror(samples));
            return 1;
        }
        opus_uint32 finalRange = 0;
        opus_decoder_ctl(decoder, OPUS_GET_FINAL_RANGE(&finalRange));
        if (rewriteRanges)
        {
            const unsigned char bytes[4] = {(unsigned char)(finalRange >> 24), (unsigned char)(finalRange >> 16),
                                            (unsigned char)(finalRange >> 8), (unsigned char)finalRange};
            fseek(in, -(long)length - 4, SEEK_CUR);
            fwrite(bytes, 1, 4, in);
            fseek(in, (long)length, SEEK_CUR);
        }
        else if (finalRange != range)
            ++mismatches;
        if (floats)
            fwrite(pcmFloat, sizeof(float), (size_t)samples * channels, out);
        for (int i = 0; !floats && i < samples * channels; ++i)
        {
            const unsigned char le[2] = {(unsigned char)(pcm[i] & 255), (unsigned char)((unsigned short)pcm[i] >> 8)};
            fwrite(le, 1, 2, out);
        }
        ++packets;
    }
    opus_decoder_destroy(decoder);
    fclose(in);
    fclose(out);
    if (mismatches)
    {
        fprintf(stderr, "opus-reference-decode: %ld of %ld packets end in another range\n", mismatches, packets);
        return 1;
    }
    return 0;
}
