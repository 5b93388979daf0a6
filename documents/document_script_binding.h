#pragma once
// TJ3DocumentRTTI: publishes TDocument, its aggregate modes, the flags of
// GetDocumentAt and the template procedures to every session's script. The
// documents layer's start-up lists it before every other registrator, so
// the script library's registrators see its items.
//
// Each handler forwards to the document operation of the same name; what a
// handler adds (the flags it passes, the arrays it rebuilds) is written
// beside it. Errors of the operations reach the script unchanged.
#include "platform/variant.h"
#include "session/session_registries.h"

class TJ3DocumentRTTI : public TJ3SessionRTTIRegistrator {
  ZARVO_CLASS(TJ3DocumentRTTI, TJ3SessionRTTIRegistrator)
  using TJ3SessionRTTIRegistrator::TJ3SessionRTTIRegistrator;
  void Register() override;
};

// Lists TJ3DocumentRTTI first in the process-wide registrator list (once).
void RegisterDocumentRTTI();

// A script's parameter array as the document takes it: a new 0-based
// Variant array of the same values; a value that is no array gives Empty.
Variant ZeroBasedCopy(const Variant& Params);
// An array of arrays, each element rebuilt as a 0-based copy inside a new
// 0-based array; a value that is no array is passed unchanged.
Variant ZeroBasedArrayOfArrays(const Variant& AttArray);
