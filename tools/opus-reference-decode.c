/* Decodes Opus test-vector files (the RFC 6716 opus_demo format: per packet a 4-byte big-endian
   length, the encoder's 4-byte final range, the packet) with Debian's libopus into 32-bit float
   samples at 48 kHz, interleaved, of the given channel count, one .f32 file per input, and checks
   libopus's own final range against the stored one. A test tool of the build, never part of the
   product: the Opus conformance tests compare the program's decoder with these samples.
   Usage: opus-reference-decode CHANNELS OUTPUT_FOLDER FILE.bit... */
#include <opus/opus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned long be32(const unsigned char *p)
{
    return ((unsigned long)p[0] << 24) | ((unsigned long)p[1] << 16) | ((unsigned long)p[2] << 8) | p[3];
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "Usage: opus-reference-decode CHANNELS OUTPUT_FOLDER FILE.bit...\n");
        return 2;
    }
    int channels = atoi(argv[1]);
    if (channels != 1 && channels != 2) {
        fprintf(stderr, "opus-reference-decode: the channel count must be 1 or 2\n");
        return 2;
    }
    static float pcm[5760 * 2];
    static unsigned char packet[65536];
    int status = 0;
    for (int f = 3; f < argc; ++f) {
        FILE *in = fopen(argv[f], "rb");
        if (!in) {
            fprintf(stderr, "opus-reference-decode: cannot open %s\n", argv[f]);
            return 1;
        }
        const char *base = strrchr(argv[f], '/');
        base = base ? base + 1 : argv[f];
        char name[4096];
        snprintf(name, sizeof name, "%s/%.*s-%d.f32", argv[2], (int)(strcspn(base, ".")), base, channels);
        FILE *out = fopen(name, "wb");
        if (!out) {
            fprintf(stderr, "opus-reference-decode: cannot write %s\n", name);
            return 1;
        }
        int error = 0;
        OpusDecoder *decoder = opus_decoder_create(48000, channels, &error);
        if (!decoder) {
            fprintf(stderr, "opus-reference-decode: %s\n", opus_strerror(error));
            return 1;
        }
        unsigned char head[8];
        long packets = 0, mismatches = 0;
        while (fread(head, 1, 8, in) == 8) {
            unsigned long length = be32(head), range = be32(head + 4);
            if (length > sizeof packet || fread(packet, 1, length, in) != length) {
                fprintf(stderr, "opus-reference-decode: %s is cut short\n", argv[f]);
                status = 1;
                break;
            }
            int n = opus_decode_float(decoder, length ? packet : NULL, (opus_int32)length, pcm, 5760, 0);
            if (n < 0) {
                fprintf(stderr, "opus-reference-decode: %s packet %ld: %s\n", argv[f], packets, opus_strerror(n));
                status = 1;
                break;
            }
            opus_uint32 final = 0;
            opus_decoder_ctl(decoder, OPUS_GET_FINAL_RANGE(&final));
            if (final != range)
                ++mismatches;
            fwrite(pcm, sizeof(float), (size_t)n * channels, out);
            ++packets;
        }
        if (mismatches)
            fprintf(stderr, "opus-reference-decode: %s: %ld of %ld final ranges differ\n", argv[f], mismatches, packets);
        opus_decoder_destroy(decoder);
        fclose(out);
        fclose(in);
    }
    return status;
}
