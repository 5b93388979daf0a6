#pragma once
// The reads of a cursor that the client-dataset layer makes in one step
// where the cursor is the engine's own (TDSCursor), declared apart from
// cursor.h, whose table-store names the dataset layer has its own of. The
// cursor stays owned by whoever holds its IDSCursor.
#include <cstdint>
#include <memory>

#include "packet_engine/engine_errors.h"

class IDSCursor;
class TDSCursor;

// The engine's own cursor behind Cursor; nil for another implementation.
TDSCursor* EngineCursorOf(const std::shared_ptr<IDSCursor>& Cursor);
// Cursor->GetCurrentRecordAndBookMark(RecBuf, Bookmark).
DSResult GetCurrentRecordAndBookMark(TDSCursor* Cursor, uint8_t* RecBuf, uint8_t* Bookmark);
