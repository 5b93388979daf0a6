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


def loop_format():
    n = 0
    for i in range(1, 200001):
        t = "%d-%s" % (i % 1000, "ab")
        n = n + len(t)
    return n


# A dataset of 1,000 rows with a cursor, walked as the script walks its own.
class Field:
    def __init__(self, ds, index):
        self.ds = ds
        self.index = index

    @property
    def as_integer(self):
        return self.ds.rows[self.ds.recno][self.index]

    @property
    def as_string(self):
        return str(self.ds.rows[self.ds.recno][self.index])


class DataSet:
    def __init__(self, names, rows):
        self.rows = rows
        self.recno = 0
        self.fields = {name: Field(self, i) for i, name in enumerate(names)}

    def first(self):
        self.recno = 0

    @property
    def eof(self):
        return self.recno >= len(self.rows)

    def next(self):
        self.recno = self.recno + 1

    def field_by_name(self, name):
        return self.fields[name]


def loop_fields():
    ds = DataSet(["N", "S"], [(i % 100, "row") for i in range(1000)])
    s = 0
    for _ in range(100):
        ds.first()
        while not ds.eof:
            s = s + ds.field_by_name("N").as_integer + len(ds.field_by_name("S").as_string)
            ds.next()
    return s


loops = {"sum": loop_sum, "chars": loop_chars, "fib": loop_fib, "array": loop_array, "counter": loop_counter,
         "format": loop_format, "fields": loop_fields}
start = time.perf_counter()
result = loops[sys.argv[1]]()
print(result, time.perf_counter() - start)
