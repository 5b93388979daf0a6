#pragma once
// The published members (platform class information) that the script
// library's bindings rely on and that no lower layer files: the client
// dataset's index, packet and provider properties and its fetch-progress and
// reconcile-error events (typed for the adapters), the document definition's description fields and the request
// and response entities' body, headers, encoding and text; and the class
// registry entries through which scripts create the byte buffer, the
// entities and the log.

// Once per process.
void PublishScriptLibraryClasses();
