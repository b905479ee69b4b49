// Run before the memory scripts: each idiom grows until the limit refuses it, and its line says
// whether the script caught the RangeError.
function attempt(name, grow) {
    try {
        grow();
        print(name + ": finished");
    } catch (e) {
        print(name + ": " + (e instanceof RangeError ? "RangeError" : "not a RangeError: " + e));
    }
}
