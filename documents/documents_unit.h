#pragma once
// The start-up work of the documents layer, called once from the program's
// start-up function (and from test set-up); it may be called again.

// Files the published properties and events of the SAX parser, the two XML
// importers and their roots and mappings, and of the document import
// (its table source and options), for the script bindings.
// Registers the document services (script host, documents, the document
// error), the script error reader and the trigger services (definitions and
// builders).
void StartDocumentsUnit();
