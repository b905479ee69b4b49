// f64 arithmetic: the product of two 128x128 matrices, n times.
#include "Kernel.h"

#define N 128
static double a[N][N], b[N][N], c[N][N];

KERNEL_EXPORT(run) u32 run(u32 n)
{
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
        {
            // Both divisors are powers of two, so the inputs are exact; a runs from 0 to
            // 16383/16384.
            a[i][j] = (double)(i * N + j) / (N * N);
            b[i][j] = (double)(j - i) / N;
        }
    double trace = 0;
    for (u32 round = 0; round < n; ++round)
    {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
            {
                double sum = 0;
                for (int k = 0; k < N; ++k)
                    sum += a[i][k] * b[k][j];
                c[i][j] = sum;
            }
        for (int i = 0; i < N; ++i)
            trace += c[i][i];
        // Changes one diagonal element so that the next product differs; the index wraps after 128
        // rounds.
        a[round % N][round % N] += 1.0 / (round + 1);
    }
    // Going through long long lets a large trace wrap to 32 bits.
    return (u32)(long long)(trace * 1000.0);
}
