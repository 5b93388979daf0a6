#pragma once
// Locks set through ILock and the operation log written through Add2Log,
// kept in the catalogue tables ss_locks and ss_log of the data file.
//
// A lock holds a text (a document key, say) over a period; two locks
// conflict when their texts are equal (letter case ignored) and their
// periods overlap, a missing or zero date leaving the period open at that
// end. A session's locks go with the session.
#include <cstdint>
#include <string>

#include "platform/variant.h"

class TDataConnection;

// The lock's id, or [id, lock text, user] of the lock that another session
// holds over the text and period.
Variant SetLock(TDataConnection& db, int64_t session, const std::string& user, const std::string& param,
                const Variant& dateBeg, const Variant& dateEnd);
// Clears a lock of this session; an id it does not hold is refused.
void ClearLock(TDataConnection& db, int64_t session, const Variant& lockId);
void ReleaseSessionLocks(TDataConnection& db, int64_t session);

// entry: the nine items [session, work date, severity, code, message,
// object type, object OID, object id, extra text].
void AddLogEntry(TDataConnection& db, int64_t session, const Variant& entry);
