// Base64 of 1 MB both ways, five times: Uint8Array's toBase64 and fromBase64 where the engine has them,
// else Node's Buffer.
const bytes = new Uint8Array(1 << 20);
let seed = 42;
for (let i = 0; i < bytes.length; i++) {
    seed = (seed * 3877 + 29573) % 139968;
    bytes[i] = seed >> 9;
}
let encode, decode;
if (typeof bytes.toBase64 === "function") {
    encode = b => b.toBase64();
    decode = s => Uint8Array.fromBase64(s);
} else if (typeof Buffer === "function") {
    encode = b => Buffer.from(b.buffer, b.byteOffset, b.length).toString("base64");
    decode = s => Buffer.from(s, "base64");
}
if (encode === undefined) {
    throw new Error("This engine has neither Uint8Array.prototype.toBase64 nor Buffer.");
} else {
    let check = 0;
    for (let round = 0; round < 5; round++) {
        const text = encode(bytes);
        const back = decode(text);
        check += text.length + back[back.length - 1];
    }
    print("base64 " + check);
}
