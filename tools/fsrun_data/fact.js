function Fact(n) { if (n <= 1) return 1; return n * Fact(n - 1); }
