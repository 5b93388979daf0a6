#pragma once
// The engine's result codes, their texts, its exception classes and the rule
// by which an exception inside an interface operation becomes a result code.
// Every interface operation returns a DSResult: 0 for success, otherwise one
// of the codes below in the low 16 bits.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/exceptions.h"

using DSResult = uint32_t;

constexpr DSResult errNone = 0;
constexpr DSResult errBOF = 8705;                    // "Beginning of table"
constexpr DSResult errEOF = 8706;                    // "End of table"
constexpr DSResult errNoCurrentRecord = 8709;        // "No current record"
constexpr DSResult errRecordNotFound = 8710;         // "Record was not found"
constexpr DSResult errKeyViolation = 9729;           // "Key violation"
constexpr DSResult errFieldRequired = 9732;          // "Field value required"
constexpr DSResult errInvalidModify = 9996;          // "Invalid modify request"
constexpr DSResult errNoSuchIndex = 9997;            // "Index does not exist"
constexpr DSResult errInvalidFieldType = 10000;      // "Invalid field type"
constexpr DSResult errNameNotUnique = 10009;         // "Name not unique in this context"
constexpr DSResult errIndexNameRequired = 10010;     // "Index name required"
constexpr DSResult errActiveIndex = 10035;           // "Index is being used to order table"
constexpr DSResult errInvalidLinkExpr = 10040;       // "Invalid linked cursor expression"
constexpr DSResult errInvalidFilterHandle = 10050;   // "Filter handle is invalid"
constexpr DSResult errFieldReadOnly = 10502;         // "Trying to modify read-only field"
constexpr DSResult errNotApplicable = 10756;         // "Operation not applicable"
constexpr DSResult errNotIndexed = 10757;            // "Table is not indexed"
constexpr DSResult errTableReadOnly = 10763;         // "Table is read only"
constexpr DSResult errIndexReadOnly = 10767;         // "Index is read only"
constexpr DSResult errNoMemory = 11016;              // "Not enough memory"
constexpr DSResult errInvalidBlock = 11017;          // "Invalid memory block address"
constexpr DSResult errOptParamMissing = 11521;       // "Required optional parameter missing"
constexpr DSResult errBadOptParam = 11522;           // "Optional param out-of-range or bad"
constexpr DSResult errConstraintFailed = 11950;      // "Record or field constraint failed"
constexpr DSResult errNotCapable = 12289;            // "Capability not supported"
constexpr DSResult errNotImplemented = 12290;        // "Not implemented yet"
constexpr DSResult errDeltaIsEmpty = 16385;          // "Delta is empty"
constexpr DSResult errNothingToUndo = 16386;         // "Nothing to undo"
constexpr DSResult errNoMetaData = 16387;            // "Datapacket contains no meta data"
constexpr DSResult errCannotAppend = 16388;          // "Trying to append data to a non-partial"
constexpr DSResult errPacketMismatch = 16389;        // "Mismatch in datapacket"
constexpr DSResult errAborted = 16390;               // "Operation was aborted"
constexpr DSResult errCancelled = 16391;             // "Operation was cancelled"
constexpr DSResult errNewerVersionRequired = 16392;  // "Newer version required"
constexpr DSResult errBlobNotFetched = 16393;        // "Blob has not been fetched"
constexpr DSResult errDetailsNotFetched = 16394;     // "Details has not been fetched"
constexpr DSResult errNoMasterRecord = 16395;        // "No corresponding master record found"
constexpr DSResult errLinkFieldsNotUnique = 16396;   // "Linkfields must be unique"
constexpr DSResult errWrongUpdateOrder = 16397;      // "Special case: wrong order of updates for fly-away"
constexpr DSResult errNoCascadedUpdates = 16398;     // "Cascaded updates is not enabled"
constexpr DSResult errNotInXML = 16416;              // "Data type not supported in XML"

// The engine's failure: carries a result code and no message text of its own
// (the text is asked for with EngineErrorText when it is to be shown).
class ETNDBError : public Exception {
  ZARVO_CLASS(ETNDBError, Exception)
  explicit ETNDBError(DSResult code) : FErrorCode(static_cast<int16_t>(code)) {}
  // The code as stored (signed 16-bit), read as unsigned.
  DSResult ErrorCode() const { return static_cast<uint16_t>(FErrorCode); }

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
[[noreturn]] void RaiseEngineError(DSResult code);
// Raises the code in the low 16 bits of result when it is not 0; returns result.
DSResult CheckEngineResult(DSResult result);
// Raises EEngineFault "Access violation: <what>".
[[noreturn]] void RaiseEngineNullPointer(const char* what);
// Raises EEngineFault "Access violation: <what>" when p is null (inline: it
// guards every value read and stored).
inline void CheckEnginePointer(const void* p, const char* what) {
  if (!p) [[unlikely]]
    RaiseEngineNullPointer(what);
}

// The result code of the exception being handled (call it inside a catch):
// an engine error gives its code, an allocation failure 11016, a fault
// (EEngineFault, EInvalidPointer) 11017. Any other exception is not turned
// into a code: EInvalidOperation with the same message is raised instead.
DSResult ExceptionToResultCode();

// Runs an interface operation's body under the rule above.
template <class Body>
DSResult EngineCall(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return ExceptionToResultCode();
  }
}

// The text of a code; "No information available (N)" for a code without one.
std::string EngineErrorText(DSResult code);
