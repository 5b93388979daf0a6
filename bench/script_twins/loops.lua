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

local loops = {sum = loop_sum, chars = loop_chars, fib = loop_fib, array = loop_array, counter = loop_counter}
local start = os.clock()
local result = loops[arg[1]]()
print(string.format("%d %.6f", result, os.clock() - start))
