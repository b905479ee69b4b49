print("before");
throw new TypeError("bad");
