#pragma once
// The script library's event adapters: a script procedure assigned to the
// fetch-progress or reconcile-error event of a client dataset, to the event
// of the SAX-to-dataset parser or to a callback of the SAX parser component.
// Each adapter keeps its event type's declaration text and argument order;
// var arguments (Cancel, Action) go back to the host after the procedure.

// Registers the 23 adapters by their event type names, in their fixed
// order. A name registered already raises the registry's duplicate error.
void RegisterScriptEventAdapters();
