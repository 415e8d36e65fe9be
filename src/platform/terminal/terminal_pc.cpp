// The terminal PC: being built.
