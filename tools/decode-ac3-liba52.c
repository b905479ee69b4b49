/* A native test tool, never part of the product: decodes an AC-3 file with Debian's liba52 into
   raw 32-bit float samples (f32le, interleaved) in the channel order of our decoder's output:
   front left, front right, centre, LFE, left surround, right surround, each present one in that
   order. Dynamic range words are applied in full; no downmix, level 1, bias 0.
   Built by tools/make-audio-fixtures: cc decode-ac3-liba52.c -la52 -lm
   Usage: decode-ac3-liba52 IN.ac3 OUT.f32 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <a52dec/a52.h>

/* The output positions of liba52's channels, per acmod, LFE (position 3) first when present. */
static const int positions[8][5] = {
    {0, 1}, {2}, {0, 1}, {0, 2, 1}, {0, 1, 4}, {0, 2, 1, 4}, {0, 1, 4, 5}, {0, 2, 1, 4, 5},
};
static const int counts[8] = {2, 1, 2, 3, 3, 4, 4, 5};

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: decode-ac3-liba52 IN OUT\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[2], "wb");
    if (!in || !out) {
        perror("decode-ac3-liba52");
        return 1;
    }
    /* The whole file, however long. */
    size_t size = 0, capacity = 1 << 20;
    uint8_t* data = malloc(capacity);
    for (;;) {
        if (data == NULL) {
            fprintf(stderr, "decode-ac3-liba52: out of memory\n");
            return 1;
        }
        size += fread(data + size, 1, capacity - size, in);
        if (size < capacity)
            break;
        capacity *= 2;
        data = realloc(data, capacity);
    }
    a52_state_t* state = a52_init(0);
    size_t pos = 0;
    while (pos + 7 <= size) {
        int flags = 0, rate = 0, bitrate = 0;
        int length = a52_syncinfo(data + pos, &flags, &rate, &bitrate);
        if (length == 0 || pos + (size_t)length > size) {
            ++pos;
            continue;
        }
        const int acmod = flags & A52_CHANNEL_MASK;
        const int mode = acmod == A52_CHANNEL ? 0 : acmod;
        const int lfe = (flags & A52_LFE) != 0;
        sample_t level = 1;
        int outflags = flags & (A52_CHANNEL_MASK | A52_LFE);
        if (a52_frame(state, data + pos, &outflags, &level, 0) != 0) {
            fprintf(stderr, "decode-ac3-liba52: a52_frame refused the syncframe at %zu\n", pos);
            return 1;
        }
        /* Ascending output positions and where each liba52 channel goes. */
        int n = counts[mode] + lfe;
        int position[6];
        int k = 0;
        if (lfe)
            position[k++] = 3;
        for (int c = 0; c < counts[mode]; ++c)
            position[k++] = positions[mode][c];
        int rank[6];
        for (int c = 0; c < n; ++c) {
            rank[c] = 0;
            for (int d = 0; d < n; ++d)
                if (position[d] < position[c])
                    ++rank[c];
        }
        for (int block = 0; block < 6; ++block) {
            if (a52_block(state) != 0) {
                fprintf(stderr, "decode-ac3-liba52: a52_block failed at %zu\n", pos);
                return 1;
            }
            const sample_t* samples = a52_samples(state);
            float frame[256 * 6];
            for (int c = 0; c < n; ++c)
                for (int i = 0; i < 256; ++i)
                    frame[i * n + rank[c]] = (float)samples[c * 256 + i];
            fwrite(frame, sizeof(float), (size_t)256 * n, out);
        }
        pos += (size_t)length;
    }
    a52_free(state);
    free(data);
    fclose(out);
    fclose(in);
    return 0;
}
