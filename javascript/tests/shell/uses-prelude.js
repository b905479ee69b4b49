if (preludeValue() !== 7) throw new Error("no prelude");
