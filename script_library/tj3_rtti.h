#pragma once
// TJ3RTTI: the core registrator of every session. It publishes, in this
// order: (1) "RaiseLastOSError" and the record TRect; (2) the ISO
// conversions and checksums; (3) the log, dataset and access types and
// constants; (4) J3SessionComObject and the classes of the log, connection
// parameters, document definitions and the session, J3Session, the client
// dataset classes; (5) the dictionaries, the text encodings, the byte buffer
// and the request/response entities; (6) the global functions, with a few
// types and TJ3Globals in their places among them.
//
// Each step lives in a file of its own: tj3_rtti_values.cpp (1, 3, 5 and the
// value types of 6), tj3_rtti_session.cpp (4), tj3_rtti_functions*.cpp (2
// and 6). Register only calls the steps in order.
#include <cstdint>
#include <memory>

#include "platform/types.h"
#include "platform/variant.h"
#include "session/session_registries.h"

class TJ3Binding;
class TDataObject;

class TJ3RTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3RTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Register() override;

  // Step 1.
  void RegisterOSErrorAndRect(TJ3Binding& B);
  // Step 2 (tj3_rtti_functions*.cpp).
  void RegisterConversionsAndChecksums(TJ3Binding& B);
  // Step 3.
  void RegisterTypesAndConstants(TJ3Binding& B);
  // Step 4 (tj3_rtti_session.cpp).
  void RegisterSessionClasses(TJ3Binding& B);
  // Step 5.
  void RegisterValueClasses(TJ3Binding& B);
  // Step 6 (tj3_rtti_functions*.cpp): calls the five below in their places.
  void RegisterGlobalFunctions(TJ3Binding& B);

  // Items of the value classes that step 6 registers among its functions.
  void RegisterDatePartFormat(TJ3Binding& B);       // type TDatePartFormat
  void RegisterContexInfoItem(TJ3Binding& B);       // type TContexInfoItem
  void RegisterDecimalRoundingCtrl(TJ3Binding& B);  // type TDecimalRoundingCtrl
  void RegisterAttType(TJ3Binding& B);              // type TAttType
  void RegisterJ3Globals(TJ3Binding& B);            // class TJ3Globals
  void RegisterHashAlgorithm(TJ3Binding& B);        // type THashAlgorithm
};

// The buffer behind the value TDataObject.Data gave a script (the buffer
// object's handle): Size bytes of it must exist. With Size 0 nil (nothing
// is read); else a 0, a dead handle, an object of another class, a negative
// Size or one beyond the buffer raises, so a script can never make the
// checksums read memory it does not own.
const uint8_t* DataObjectBytes(const Variant& Data, Integer Size);
