-- The Lua 5.4 twins of the script benchmark's loops: lua5.4 loops.lua NAME
-- prints the result and the loop's own time in seconds.
local function loop_sum()
  local s = 0
  for i = 1, 2000000 do s = s + (i % 7) * 3 end
  return s
end

local function loop_chars()
  local t = ""
  for i = 1, 20000 do
    if i % 10 == 7 then t = t .. "7" else t = t .. "-" end
  end
  local n = 0
  for i = 1, #t do
    if string.sub(t, i, i) == "7" then n = n + 1 end
  end
  return n
end

local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local function loop_fib() return fib(25) end

local function loop_array()
  local a = {}
  for i = 0, 999999 do a[i] = i % 1000 end
  local s = 0
  for i = 0, 999999 do s = s + a[i] end
  return s
end

local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({n = 0}, Counter) end
function Counter:add(x)
  self.n = self.n + 1
  return self.n
end

local function loop_counter()
  local c = Counter.new()
  local r = 0
  for i = 1, 1000000 do r = c:add(i % 3) end
  return r
end

local function loop_format()
  local n = 0
  for i = 1, 200000 do
    local t = string.format("%d-%s", i % 1000, "ab")
    n = n + #t
  end
  return n
end

-- A dataset of 1,000 rows with a cursor, walked as the script walks its own.
local Field = {}
Field.__index = Field
function Field:as_integer() return self.ds.rows[self.ds.recno][self.index] end
function Field:as_string() return tostring(self.ds.rows[self.ds.recno][self.index]) end

local DataSet = {}
DataSet.__index = DataSet
function DataSet.new(names, rows)
  local ds = setmetatable({rows = rows, recno = 1, fields = {}}, DataSet)
  for i, name in ipairs(names) do ds.fields[name] = setmetatable({ds = ds, index = i}, Field) end
  return ds
end
function DataSet:first() self.recno = 1 end
function DataSet:eof() return self.recno > #self.rows end
function DataSet:next() self.recno = self.recno + 1 end
function DataSet:field_by_name(name) return self.fields[name] end

local function loop_fields()
  local rows = {}
  for i = 0, 999 do rows[#rows + 1] = {i % 100, "row"} end
  local ds = DataSet.new({"N", "S"}, rows)
  local s = 0
  for _ = 1, 100 do
    ds:first()
    while not ds:eof() do
      s = s + ds:field_by_name("N"):as_integer() + #ds:field_by_name("S"):as_string()
      ds:next()
    end
  end
  return s
end

local loops = {sum = loop_sum, chars = loop_chars, fib = loop_fib, array = loop_array, counter = loop_counter,
               format = loop_format, fields = loop_fields}
local start = os.clock()
local result = loops[arg[1]]()
print(string.format("%d %.6f", result, os.clock() - start))
