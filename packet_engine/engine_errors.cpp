/*
 * Moves failures between the engine's two forms, result codes and exceptions, and supplies the
 * text of a code. CheckEngineResult and RaiseEngineError turn a code into an exception on the
 * calling side; EngineCall catches what an operation's body throws and has ExceptionToResultCode
 * turn it back into a code. Only the low 16 bits of a result count as the code in either
 * direction.
 */
#include "packet_engine/engine_errors.h"

#include <exception>
#include <new>
#include <stdexcept>

[[noreturn]] void RaiseEngineError(DSResult code) {
  if (code == errBOF || code == errEOF) throw ETNDBNavigation(code);
  throw ETNDBError(code);
}

// High bits alone are no failure: 0x10000 is returned unchanged, while 0x12201 has 0x2201 = 8705
// in its low half and is raised as ETNDBNavigation.
DSResult CheckEngineResult(DSResult result) {
  if ((result & 0xFFFF) != 0) RaiseEngineError(result & 0xFFFF);
  return result;
}

void RaiseEngineNullPointer(const char* what) { throw EEngineFault(std::string("Access violation: ") + what); }

DSResult ExceptionToResultCode() {
  try {
    // Rethrows the exception in flight so that the handlers below can sort it by type. With no
    // exception being handled, a bare throw ends the program through std::terminate.
    throw;
  } catch (const ETNDBError& e) {
    // ETNDBNavigation lands here too, as a derived class, so 8705 and 8706 come back as their own
    // codes.
    return e.ErrorCode();
  } catch (const EEngineFault&) {
    return errInvalidBlock;
  } catch (const EInvalidPointer&) {
    return errInvalidBlock;
  } catch (const EOutOfMemory&) {
    return errNoMemory;
  } catch (const std::bad_alloc&) {
    return errNoMemory;
  } catch (const std::length_error&) {
    // A container asked for more than can ever be allocated.
    return errNoMemory;
  } catch (const std::exception& e) {
    // This handler has to stay last, because std::bad_alloc and std::length_error also derive from
    // std::exception and would be caught here instead of giving 11016. The new exception leaves
    // EngineCall as well, since a throw from inside its catch block is not caught by the same try.
    // A caller of an operation must therefore be ready for an exception besides a code.
    throw EInvalidOperation(e.what());
  }
}

std::string EngineErrorText(DSResult code) {
  // Cut to the same 16 bits that CheckEngineResult tests, so 0x12201 finds the text of 8705.
  code &= 0xFFFF;
  switch (code) {
    case errBOF:
      return "Beginning of table";
    case errEOF:
      return "End of table";
    case errNoCurrentRecord:
      return "No current record";
    case errRecordNotFound:
      return "Record was not found";
    case errKeyViolation:
      return "Key violation";
    case errFieldRequired:
      return "Field value required";
    case errInvalidModify:
      return "Invalid modify request";
    case errNoSuchIndex:
      return "Index does not exist";
    case errInvalidFieldType:
      return "Invalid field type";
    case errNameNotUnique:
      return "Name not unique in this context";
    case errIndexNameRequired:
      return "Index name required";
    case errActiveIndex:
      return "Index is being used to order table";
    case errInvalidLinkExpr:
      return "Invalid linked cursor expression";
    case errInvalidFilterHandle:
      return "Filter handle is invalid";
    case errFieldReadOnly:
      return "Trying to modify read-only field";
    case errNotApplicable:
      return "Operation not applicable";
    case errNotIndexed:
      return "Table is not indexed";
    case errTableReadOnly:
      return "Table is read only";
    case errIndexReadOnly:
      return "Index is read only";
    case errNoMemory:
      return "Not enough memory";
    case errInvalidBlock:
      return "Invalid memory block address";
    case errOptParamMissing:
      return "Required optional parameter missing";
    case errBadOptParam:
      return "Optional param out-of-range or bad";
    case errConstraintFailed:
      return "Record or field constraint failed";
    case errNotCapable:
      return "Capability not supported";
    case errNotImplemented:
      return "Not implemented yet";
    case errDeltaIsEmpty:
      return "Delta is empty";
    case errNothingToUndo:
      return "Nothing to undo";
    case errNoMetaData:
      return "Datapacket contains no meta data";
    case errCannotAppend:
      return "Trying to append data to a non-partial";
    case errPacketMismatch:
      return "Mismatch in datapacket";
    case errAborted:
      return "Operation was aborted";
    case errCancelled:
      return "Operation was cancelled";
    case errNewerVersionRequired:
      return "Newer version required";
    case errBlobNotFetched:
      return "Blob has not been fetched";
    case errDetailsNotFetched:
      return "Details has not been fetched";
    case errNoMasterRecord:
      return "No corresponding master record found";
    case errLinkFieldsNotUnique:
      return "Linkfields must be unique";
    case errWrongUpdateOrder:
      return "Special case: wrong order of updates for fly-away";
    case errNoCascadedUpdates:
      return "Cascaded updates is not enabled";
    case errNotInXML:
      return "Data type not supported in XML";
    default:
      // Success ends here too, as "No information available (0)"; the number shown is the code
      // after the cut to 16 bits.
      return "No information available (" + std::to_string(code) + ")";
  }
}
