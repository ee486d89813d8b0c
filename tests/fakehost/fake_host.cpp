// The fake host that core tests run against.
