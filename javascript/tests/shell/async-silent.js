print("never");
