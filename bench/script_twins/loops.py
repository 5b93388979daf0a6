# The Python 3 twins of the script benchmark's loops: python3 loops.py NAME
# prints the result and the loop's own time in seconds.
import sys
import time


def loop_sum():
    s = 0
    for i in range(1, 2000001):
        s = s + (i % 7) * 3
    return s


def loop_chars():
    t = ""
    for i in range(1, 20001):
        if i % 10 == 7:
            t = t + "7"
        else:
            t = t + "-"
    n = 0
    for i in range(len(t)):
        if t[i] == "7":
            n = n + 1
    return n


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def loop_fib():
    return fib(25)


def loop_array():
    a = [0] * 1000000
    for i in range(1000000):
        a[i] = i % 1000
    s = 0
    for i in range(1000000):
        s = s + a[i]
    return s


class Counter:
    def __init__(self):
        self.n = 0

    def add(self, x):
        self.n = self.n + 1
        return self.n


def loop_counter():
    c = Counter()
    r = 0
    for i in range(1, 1000001):
        r = c.add(i % 3)
    return r


loops = {"sum": loop_sum, "chars": loop_chars, "fib": loop_fib, "array": loop_array, "counter": loop_counter}
start = time.perf_counter()
result = loops[sys.argv[1]]()
print(result, time.perf_counter() - start)
