#include "packet_engine/engine_errors.h"

#include <exception>
#include <new>
#include <stdexcept>

[[noreturn]] void RaiseEngineError(DBResult code) {
  if (code == DBERR_BOF || code == DBERR_EOF) throw ETNDBNavigation(code);
  throw ETNDBError(code);
}

DBResult CheckEngineResult(DBResult result) {
  if ((result & 0xFFFF) != 0) RaiseEngineError(result & 0xFFFF);
  return result;
}

void CheckEnginePointer(const void* p, const char* what) {
  if (!p) throw EEngineFault(std::string("Access violation: ") + what);
}

DBResult ExceptionToResultCode() {
  try {
    throw;
  } catch (const ETNDBError& e) {
    return e.ErrorCode();
  } catch (const EEngineFault&) {
    return DBERR_INVALIDHNDL;
  } catch (const EInvalidPointer&) {
    return DBERR_INVALIDHNDL;
  } catch (const EOutOfMemory&) {
    return DBERR_NOMEMORY;
  } catch (const std::bad_alloc&) {
    return DBERR_NOMEMORY;
  } catch (const std::length_error&) {
    // A container asked for more than can ever be allocated.
    return DBERR_NOMEMORY;
  } catch (const std::exception& e) {
    throw EInvalidOperation(e.what());
  }
}

std::string EngineErrorText(DBResult code) {
  code &= 0xFFFF;
  switch (code) {
    case DBERR_BOF: return "Beginning of table";
    case DBERR_EOF: return "End of table";
    case DBERR_NOCURRREC: return "No current record";
    case DBERR_RECNOTFOUND: return "Record was not found";
    case DBERR_KEYVIOL: return "Key violation";
    case DBERR_REQDERR: return "Field value required";
    case DBERR_INVALIDMODIFYREQUEST: return "Invalid modify request";
    case DBERR_NOSUCHINDEX: return "Index does not exist";
    case DBERR_INVALIDFLDTYPE: return "Invalid field type";
    case DBERR_NAMENOTUNIQUE: return "Name not unique in this context";
    case DBERR_INDEXNAMEREQUIRED: return "Index name required";
    case DBERR_ACTIVEINDEX: return "Index is being used to order table";
    case DBERR_INVALIDLINKEXPR: return "Invalid linked cursor expression";
    case DBERR_INVALIDFILTERHANDLE: return "Filter handle is invalid";
    case DBERR_FIELDREADONLY: return "Trying to modify read-only field";
    case DBERR_NOTSUPPORTED: return "Operation not applicable";
    case DBERR_NOASSOCINDEX: return "Table is not indexed";
    case DBERR_TABLEREADONLY: return "Table is read only";
    case DBERR_INDEXREADONLY: return "Index is read only";
    case DBERR_NOMEMORY: return "Not enough memory";
    case DBERR_INVALIDHNDL: return "Invalid memory block address";
    case DBERR_OPTPARAMMISSING: return "Required optional parameter missing";
    case DBERR_BADOPTPARAM: return "Optional param out-of-range or bad";
    case DBERR_CONSTRAINTFAILED: return "Record or field constraint failed";
    case DBERR_NOTCAPABLE: return "Capability not supported";
    case DBERR_NOTIMPLEMENTED: return "Not implemented yet";
    case DBERR_DELTAISEMPTY: return "Delta is empty";
    case DBERR_NOTHINGTOUNDO: return "Nothing to undo";
    case DBERR_NOMETADATA: return "Datapacket contains no meta data";
    case DBERR_CANNOTAPPEND: return "Trying to append data to a non-partial";
    case DBERR_DATAPACKETMISMATCH: return "Mismatch in datapacket";
    case DBERR_ABORTED: return "Operation was aborted";
    case DBERR_CANCELLED: return "Operation was cancelled";
    case DBERR_NEWERVERSIONREQ: return "Newer version required";
    case DBERR_BLOBNOTFETCHED: return "Blob has not been fetched";
    case DBERR_DETAILSNOTFETCHED: return "Details has not been fetched";
    case DBERR_NOMASTERRECORD: return "No corresponding master record found";
    case DBERR_LINKFIELDSNOTUNIQUE: return "Linkfields must be unique";
    case DBERR_FLYAWAY_WRONGORDER: return "Special case: wrong order of updates for fly-away";
    case DBERR_NOCASCADEDUPDATES: return "Cascaded updates is not enabled";
    case DBERR_XMLNOTSUPPORTED: return "Data type not supported in XML";
    default: return "No information available (" + std::to_string(code) + ")";
  }
}
