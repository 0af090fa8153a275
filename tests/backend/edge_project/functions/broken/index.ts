// A function that fails while it loads, before it serves anything.
throw new Error("broken on purpose");
