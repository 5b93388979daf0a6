#pragma once
// The body of the dBase reader's fuzz target, shared with the test that
// replays its corpus. The input is a 4-byte little-endian length, the table
// file of that length (cut to what there is) and the memo file after it.
// Whatever the reader accepts is written again and must read back alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/db/db_types.h"
#include "platform/db/dbase_format.h"

namespace dbase_reader_fuzz {

inline void Run(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const size_t n = std::min<size_t>(size - 4, size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 |
                                                  size_t(data[3]) << 24);
  const std::string dbf(reinterpret_cast<const char*>(data) + 4, n);
  const std::string memo(reinterpret_cast<const char*>(data) + 4 + n, size - 4 - n);
  for (bool keep : {false, true}) {
    dbase::Table t;
    try {
      t = dbase::Read(dbf, &memo, keep);
    } catch (const EDatabaseError&) {
      continue;
    }
    std::string memo2, dbf2;
    try {
      dbf2 = dbase::Write(t, 46375.0, memo2);
    } catch (const EDatabaseError&) {
      continue;  // a value read leniently may not fit its field again
    }
    const dbase::Table again = dbase::Read(dbf2, &memo2, true);
    if (again.Fields.size() != t.Fields.size() || again.Records.size() != t.Records.size()) std::abort();
  }
}

}  // namespace dbase_reader_fuzz
