#pragma once
// The start-up work of the script library, called from the program's
// start-up function after the documents layer's (and from test set-up).

// Registers the 23 event adapters, then appends the eight registrator
// classes to the session's registrator list in their fixed order: TJ3RTTI,
// TJ3ExpImpRTTI, TJ3FileSystemRTTI, TJ3DbfRTTI, TJ3RegExRTTI, TJ3XmlRTTI,
// TJ3HttpRTTI, TJ3CryptAPIRTTI; every session made afterwards has one of
// each. Files the published members the bindings rely on. Calling it again
// adds nothing that is still registered (the adapters and the list come
// back after the script engine's or the session layer's shutdown).
void StartScriptLibraryUnit();
