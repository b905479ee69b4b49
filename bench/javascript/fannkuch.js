// Array element traffic: the most pancake flips over all permutations, with the checksum.
function fannkuch(n) {
    var perm = new Array(n), perm1 = new Array(n), count = new Array(n);
    var maxFlips = 0, checksum = 0, permutation = 0, r = n, i;
    for (i = 0; i < n; i++)
        perm1[i] = i;
    while (true) {
        while (r !== 1) {
            count[r - 1] = r;
            r--;
        }
        for (i = 0; i < n; i++)
            perm[i] = perm1[i];
        var flips = 0, k;
        while ((k = perm[0]) !== 0) {
            for (var lo = 0, hi = k; lo < hi; lo++, hi--) {
                var t = perm[lo];
                perm[lo] = perm[hi];
                perm[hi] = t;
            }
            flips++;
        }
        if (flips > maxFlips)
            maxFlips = flips;
        checksum += permutation % 2 === 0 ? flips : -flips;
        while (true) {
            if (r === n)
                return checksum + " " + maxFlips;
            var first = perm1[0];
            for (i = 0; i < r; i++)
                perm1[i] = perm1[i + 1];
            perm1[r] = first;
            if (--count[r] > 0)
                break;
            r++;
        }
        permutation++;
    }
}
print(fannkuch(benchQuick ? 7 : 9));
