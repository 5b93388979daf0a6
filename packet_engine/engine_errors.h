#pragma once
// The engine's result codes, their texts, its exception classes and the rule
// by which an exception inside an interface operation becomes a result code.
// Every interface operation returns a DBResult: 0 for success, otherwise one
// of the codes below in the low 16 bits.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/exceptions.h"

using DBResult = uint32_t;

constexpr DBResult DBERR_NONE = 0;
constexpr DBResult DBERR_BOF = 8705;                   // "Beginning of table"
constexpr DBResult DBERR_EOF = 8706;                   // "End of table"
constexpr DBResult DBERR_NOCURRREC = 8709;             // "No current record"
constexpr DBResult DBERR_RECNOTFOUND = 8710;           // "Record was not found"
constexpr DBResult DBERR_KEYVIOL = 9729;               // "Key violation"
constexpr DBResult DBERR_REQDERR = 9732;               // "Field value required"
constexpr DBResult DBERR_INVALIDMODIFYREQUEST = 9996;  // "Invalid modify request"
constexpr DBResult DBERR_NOSUCHINDEX = 9997;           // "Index does not exist"
constexpr DBResult DBERR_INVALIDFLDTYPE = 10000;       // "Invalid field type"
constexpr DBResult DBERR_NAMENOTUNIQUE = 10009;        // "Name not unique in this context"
constexpr DBResult DBERR_INDEXNAMEREQUIRED = 10010;    // "Index name required"
constexpr DBResult DBERR_ACTIVEINDEX = 10035;          // "Index is being used to order table"
constexpr DBResult DBERR_INVALIDLINKEXPR = 10040;      // "Invalid linked cursor expression"
constexpr DBResult DBERR_INVALIDFILTERHANDLE = 10050;  // "Filter handle is invalid"
constexpr DBResult DBERR_FIELDREADONLY = 10502;        // "Trying to modify read-only field"
constexpr DBResult DBERR_NOTSUPPORTED = 10756;         // "Operation not applicable"
constexpr DBResult DBERR_NOASSOCINDEX = 10757;         // "Table is not indexed"
constexpr DBResult DBERR_TABLEREADONLY = 10763;        // "Table is read only"
constexpr DBResult DBERR_INDEXREADONLY = 10767;        // "Index is read only"
constexpr DBResult DBERR_NOMEMORY = 11016;             // "Not enough memory"
constexpr DBResult DBERR_INVALIDHNDL = 11017;          // "Invalid memory block address"
constexpr DBResult DBERR_OPTPARAMMISSING = 11521;      // "Required optional parameter missing"
constexpr DBResult DBERR_BADOPTPARAM = 11522;          // "Optional param out-of-range or bad"
constexpr DBResult DBERR_CONSTRAINTFAILED = 11950;     // "Record or field constraint failed"
constexpr DBResult DBERR_NOTCAPABLE = 12289;           // "Capability not supported"
constexpr DBResult DBERR_NOTIMPLEMENTED = 12290;       // "Not implemented yet"
constexpr DBResult DBERR_DELTAISEMPTY = 16385;         // "Delta is empty"
constexpr DBResult DBERR_NOTHINGTOUNDO = 16386;        // "Nothing to undo"
constexpr DBResult DBERR_NOMETADATA = 16387;           // "Datapacket contains no meta data"
constexpr DBResult DBERR_CANNOTAPPEND = 16388;         // "Trying to append data to a non-partial"
constexpr DBResult DBERR_DATAPACKETMISMATCH = 16389;   // "Mismatch in datapacket"
constexpr DBResult DBERR_ABORTED = 16390;              // "Operation was aborted"
constexpr DBResult DBERR_CANCELLED = 16391;            // "Operation was cancelled"
constexpr DBResult DBERR_NEWERVERSIONREQ = 16392;      // "Newer version required"
constexpr DBResult DBERR_BLOBNOTFETCHED = 16393;       // "Blob has not been fetched"
constexpr DBResult DBERR_DETAILSNOTFETCHED = 16394;    // "Details has not been fetched"
constexpr DBResult DBERR_NOMASTERRECORD = 16395;       // "No corresponding master record found"
constexpr DBResult DBERR_LINKFIELDSNOTUNIQUE = 16396;  // "Linkfields must be unique"
constexpr DBResult DBERR_FLYAWAY_WRONGORDER = 16397;   // "Special case: wrong order of updates for fly-away"
constexpr DBResult DBERR_NOCASCADEDUPDATES = 16398;    // "Cascaded updates is not enabled"
constexpr DBResult DBERR_XMLNOTSUPPORTED = 16416;      // "Data type not supported in XML"

// The engine's failure: carries a result code and no message text of its own
// (the text is asked for with EngineErrorText when it is to be shown).
class ETNDBError : public Exception {
  ZARVO_CLASS(ETNDBError, Exception)
  explicit ETNDBError(DBResult code) : FErrorCode(static_cast<int16_t>(code)) {}
  // The code as stored (signed 16-bit), read as unsigned.
  DBResult ErrorCode() const { return static_cast<uint16_t>(FErrorCode); }

 private:
  int16_t FErrorCode;
};

// A move past either end of a table (8705, 8706), so that callers can tell it
// from other failures.
class ETNDBNavigation : public ETNDBError {
  ZARVO_CLASS(ETNDBNavigation, ETNDBError)
  using ETNDBError::ETNDBError;
};

// What the engine raises where the platform would meet a hardware fault: a
// missing pointer, a bad handle or a buffer that cannot hold what it must.
// It crosses the interface as 11017.
class EEngineFault : public Exception {
  ZARVO_CLASS(EEngineFault, Exception)
  using Exception::Exception;
};

// ETNDBNavigation for 8705 and 8706, ETNDBError otherwise.
[[noreturn]] void RaiseEngineError(DBResult code);
// Raises the code in the low 16 bits of result when it is not 0; returns result.
DBResult CheckEngineResult(DBResult result);
// Raises EEngineFault "Access violation: <what>" when p is null.
void CheckEnginePointer(const void* p, const char* what);

// The result code of the exception being handled (call it inside a catch):
// an engine error gives its code, an allocation failure 11016, a fault
// (EEngineFault, EInvalidPointer) 11017. Any other exception is not turned
// into a code: EInvalidOperation with the same message is raised instead.
DBResult ExceptionToResultCode();

// Runs an interface operation's body under the rule above.
template <class Body>
DBResult EngineCall(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return ExceptionToResultCode();
  }
}

// The text of a code; "No information available (N)" for a code without one.
std::string EngineErrorText(DBResult code);
